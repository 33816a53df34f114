// Face adjacency of stencil shadows: for every edge of every triangle of a
// mesh part, the triangle across it. Two edges are the same edge when their
// end positions are equal (exact float equality, in either direction), so
// meshes with split vertices (seams, flat-shaded faces) still link up.
#pragma once

struct Mesh;
struct MeshPart;

// Fills the part's table in O(n log n). Across an edge shared by more than
// two triangles the highest-numbered other triangle wins. Entries of edges
// without a partner keep what they held; a missing table (or one whose size
// no longer matches the part) is first made with every neighbour -1.
void buildPartAdjacency(const Mesh& mesh, MeshPart& part);

// The same table from the pair-by-pair comparison that defines it: every pair
// of triangles a < b, every edge of a against every edge of b, a later match
// overwriting an earlier one. Quadratic; kept for tests, the benchmark and
// the fuzz target.
void buildPartAdjacencyReference(const Mesh& mesh, MeshPart& part);
