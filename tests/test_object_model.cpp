// Object table, model lookup, boxes, normals, tangents, scaling and the
// material setters. Geometry runs without a GL context on a bare engine record.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "command/clear_scene.h"
#include "core/camera.h"
#include "core/engine.h"
#include "physics/world.h"
#include "scene/object.h"

namespace fs = std::filesystem;

namespace {

// An engine record that never opens a window, with an empty data folder.
struct BareEngine {
    // Held through a pointer, so the engine keeps one address that objects can store for as long
    // as this fixture lives.
    std::unique_ptr<cEngine> e = std::make_unique<cEngine>();
    fs::path root;

    BareEngine() {
        // A random suffix gives each fixture its own folder, so test processes running side by
        // side do not write over or delete each other's models.
        root = fs::temp_directory_path() / ("quorval_obj_" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "Data");
        // The body test below needs a world, and objects that own a body must be deleted while
        // that world still exists.
        createWorld(e.get(), 0, -10, 0);
        // The slash at the end belongs to the stored path. The temporary path behind c_str() lives
        // until this call returns, which is long enough for snprintf to copy the text.
        snprintf(e->dataDir, kPathSize, "%s/", (root / "Data").c_str());
    }
    ~BareEngine() {
        // The scene goes first: deleting an object takes its rigid body out of the world, so the
        // world has to be there still.
        clearScene(e.get());
        destroyWorld(e.get());
        std::error_code ec;
        // The error_code form reports a failed removal through ec instead of throwing, and an
        // exception leaving a destructor would end the whole test run.
        fs::remove_all(root, ec);
    }
};

// One mesh with the given positions (x, y, z triples) and one part of triangles.
Mesh makeMesh(std::vector<float> positions, std::vector<uint16_t> indices, std::vector<float> uv = {}) {
    Mesh m;
    // Counted before the move below empties the argument. Nine floats make three vertices.
    m.vertexCount = int32_t(positions.size() / 3);
    m.positions = std::move(positions);
    // Without uv each vertex gets a (0, 0) pair, so the mesh still counts as having texture
    // coordinates. A test that wants a mesh without them has to clear both the vector and the
    // count.
    m.texCoords = uv.empty() ? std::vector<float>(size_t(m.vertexCount) * 2, 0.0f) : std::move(uv);
    m.texCoordCount = int32_t(m.texCoords.size() / 2);
    MeshPart p;
    // Also taken before its vector is moved away. The division drops an incomplete last triangle,
    // and an empty index list gives a part with no faces, which is enough for the box tests.
    p.faceCount = int32_t(indices.size() / 3);
    p.indices = std::move(indices);
    m.parts.push_back(std::move(p));
    m.partCount = 1;
    return m;
}

void addMesh(cObject& o, Mesh m) {
    o.meshes.push_back(std::move(m));
    // The count is stored apart from the vector, so both must change together.
    o.meshCount = int32_t(o.meshes.size());
}

// The reference definition: for each vertex, scan every triangle of the mesh.
std::vector<float> quadraticNormals(const Mesh& m) {
    std::vector<float> out(size_t(m.vertexCount) * 3, 0.0f);
    for (int v = 0; v < m.vertexCount; ++v) {
        float sum[3] = {0, 0, 0};
        int count = 0;
        for (const MeshPart& p : m.parts)
            for (int f = 0; f < p.faceCount; ++f) {
                // There is no range check here, so this may only be given meshes whose faceCount
                // matches their indices and whose face normals are already built.
                const uint16_t* t = &p.indices[size_t(f) * 3];
                // One test covers all three corners, so a triangle that names the vertex twice is
                // still added and counted once.
                if (t[0] != v && t[1] != v && t[2] != v) continue;
                for (int k = 0; k < 3; ++k) sum[k] += p.faceNormals[size_t(f) * 3 + k];
                ++count;
            }
        // This is a plain average and is not brought back to length 1. Face normals (0,0,1) and
        // (0,0,0) give (0,0,0.5), and a vertex in no triangle gets zero instead of a division by
        // zero.
        for (int k = 0; k < 3; ++k) out[size_t(v) * 3 + k] = count ? sum[k] / float(count) : 0.0f;
    }
    return out;
}

}  // namespace

// ---- Table discipline ----

TEST(ObjectTable, CountFollowsTheHighestOccupiedSlot) {
    BareEngine b;
    cEngine* e = b.e.get();
    // A model that cannot be found still yields an object and takes a slot, so no files are needed
    // to fill the table.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(createObject(e, "missing"), i);
    // Leaves slots 0 and 5 occupied with a hole between them. The count stays 6 because it is the
    // highest occupied slot plus one, not the number of objects.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(deleteObject(e, i), 1);
    EXPECT_EQ(e->objectCount, 6);
    EXPECT_EQ(createObject(e, "missing"), 1) << "the lowest empty slot is reused";
    EXPECT_EQ(deleteObject(e, 1), 1);

    // With the top slot gone the count must step back over the four empty slots to slot 0, giving
    // 1 and not 5.
    EXPECT_EQ(deleteObject(e, 5), 1);
    EXPECT_EQ(e->objectCount, 1);
    EXPECT_EQ(deleteObject(e, 0), 1);
    EXPECT_EQ(e->objectCount, 0);
    EXPECT_EQ(deleteObject(e, 0), 1) << "deleting an empty slot still answers 1";
    EXPECT_EQ(deleteObject(e, 5000), 1);
    EXPECT_EQ(deleteObject(e, -3), 1);
    EXPECT_EQ(e->objectCount, 0);
}

TEST(ObjectTable, FullTableCreatesNothing) {
    BareEngine b;
    cEngine* e = b.e.get();
    // ASSERT stops at the first wrong slot, since everything after this relies on a table that is
    // completely full.
    for (int i = 0; i < kTableSize; ++i) ASSERT_EQ(createObject(e, "x"), i);
    EXPECT_EQ(createObject(e, "x"), -1);
    EXPECT_EQ(e->objectCount, kTableSize);
    deleteObject(e, 500);
    EXPECT_EQ(createObject(e, "y"), 500);
    // The new name shows that slot 500 holds the new object and not the deleted one.
    EXPECT_STREQ(e->objects[500]->name, "y");
}

TEST(ObjectTable, NewObjectHasItsDefaults) {
    BareEngine b;
    cEngine* e = b.e.get();
    e->drawMode = 1;
    int slot = createObject(e, "nothing");
    cObject* o = e->objects[slot];
    EXPECT_EQ(o->primitive, 1);
    EXPECT_EQ(o->engine, e);
    EXPECT_EQ(o->active, 0);
    EXPECT_EQ(o->isStatic, 1);
    EXPECT_EQ(o->unlit, 1);
    EXPECT_EQ(o->frontFace, kGlCcw);
    EXPECT_EQ(o->vertexProgram, -1);
    EXPECT_EQ(o->glslProgram, -1);
    EXPECT_EQ(o->moved, 1);
    EXPECT_FLOAT_EQ(o->bumpLevel, 0.008f);
    EXPECT_FLOAT_EQ(o->specularThreshold[0], 0.75f);
    EXPECT_EQ(o->sampleAngle, 120);
    EXPECT_EQ(o->sampleDepth, 1);
}

// ---- Model lookup ----

TEST(ObjectModel, MissingModelLeavesAnEmptyObject) {
    BareEngine b;
    cEngine* e = b.e.get();
    // Files that are not models of their format fall through every reader.
    for (const char* ext : {"gfx", "3ds"}) std::ofstream(b.root / "Data" / (std::string("junk.") + ext)) << "\x01\x02";
    // One name has no file at all and the other has files that the readers reject. Both must end
    // in the same empty state.
    for (const char* name : {"absent", "junk"}) {
        int slot = createObject(e, name);
        ASSERT_GE(slot, 0);
        cObject* o = e->objects[slot];
        EXPECT_STREQ(o->name, name);
        EXPECT_EQ(o->meshCount, 0);
        EXPECT_TRUE(o->meshes.empty());
        EXPECT_EQ(o->cubeMap, 0);
        EXPECT_EQ(o->localBox[0][0], 0.0f) << "boxes are not built";
        EXPECT_EQ(o->modelMatrix[0], 1.0f);
        EXPECT_EQ(o->modelMatrix[12], 0.0f);
        EXPECT_EQ(o->loadModel(name), 0);
    }
}

TEST(ObjectModel, BrokenModelFilesFallThroughToTheNextFormat) {
    BareEngine b;
    cEngine* e = b.e.get();
    std::ofstream(b.root / "Data" / "tri.gfx") << "not a model";
    std::ofstream(b.root / "Data" / "tri.3ds") << "\x4d\x4d\x02";
    // The only readable file of the three. Its coordinates have fractions and mixed signs, so the
    // box checks below also show which way the values are cut.
    std::ofstream(b.root / "Data" / "tri.obj") << "v 2.9 0 0\nv 0 3.5 0\nv 0 0 -1.5\nf 1 2 3\n";
    int slot = createObject(e, "tri");
    cObject* o = e->objects[slot];
    ASSERT_EQ(o->meshCount, 1);
    ASSERT_EQ(o->meshes.size(), 1u);
    EXPECT_EQ(o->meshes[0].vertexCount, 3);
    // Corner 1 holds the largest x, corner 0 the largest y and corner 4 the smallest z: 2.9
    // becomes 2, 3.5 becomes 3 and -1.5 becomes -1.
    EXPECT_EQ(o->localBox[1][0], 2.0f) << "boxes are built";
    EXPECT_EQ(o->localBox[0][1], 3.0f);
    EXPECT_EQ(o->localBox[4][2], -1.0f);
    EXPECT_EQ(o->worldBox[1][0], 2.0f) << "placement is refreshed";
    EXPECT_EQ(o->position[2], 0.0f);
    // -0.0 compares equal to 0.0, so the check above cannot tell them apart and the sign bit has
    // to be read.
    EXPECT_TRUE(std::signbit(o->position[2])) << "z is stored as -0.0";
    EXPECT_TRUE(std::signbit(o->rotation[2]));
    EXPECT_EQ(o->moved, 1);
    EXPECT_EQ(o->cubeMap, 0);
}

TEST(ObjectModel, NamesOutsideTheDataFolderAreRefused) {
    BareEngine b;
    cEngine* e = b.e.get();
    // A valid model, so a refusal below can only come from the name and not from the content.
    std::ofstream(b.root / "outside.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::string absolute = (b.root / "outside").string();
    // Covers a direct step up, a step up hidden behind a subfolder, an absolute path and an empty
    // name. The string named absolute must outlive the loop, because the list holds only its
    // pointer.
    for (const char* name : {"../outside", "sub/../../outside", absolute.c_str(), ""}) {
        // A fresh object for each name, so no result can be left over from the one before.
        cObject o(e);
        EXPECT_EQ(o.loadModel(name), 0) << name;
        EXPECT_EQ(o.meshCount, 0) << name;
    }
    fs::copy_file(b.root / "outside.obj", b.root / "Data" / "inside.obj");
    cObject inside(e);
    EXPECT_EQ(inside.loadModel("inside"), 1) << "the same file inside the data folder loads";
    cObject o(e);
    EXPECT_EQ(o.loadModel(nullptr), 0);
    EXPECT_STREQ(o.name, "");
}

TEST(ObjectModel, OverlongNameIsCutToTheField) {
    BareEngine b;
    std::string name(400, 'n');
    cObject o(b.e.get());
    EXPECT_EQ(o.loadModel(name.c_str()), 0);
    // 400 characters are cut to 255, and strlen finding that length shows that the cut name is
    // still terminated.
    EXPECT_EQ(strlen(o.name), 255u);
}

// ---- Release ----

TEST(ObjectModel, DeleteRemovesTheRigidBodyFromTheWorld) {
    BareEngine b;
    cEngine* e = b.e.get();
    ASSERT_NE(e->world, nullptr);
    int slot = createObject(e, "box");
    cObject* o = e->objects[slot];
    o->shape = new btBoxShape(btVector3(1, 1, 1));
    // Mass 1 makes the body dynamic, so the simulation step at the end would really work on it if
    // it were still in the world.
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, new btDefaultMotionState(), o->shape);
    o->body = new btRigidBody(info);
    e->world->addRigidBody(o->body);
    // Without this check, the zero expected after the deletion would also pass if the body had
    // never been added.
    ASSERT_EQ(e->world->getNumCollisionObjects(), 1);

    EXPECT_EQ(deleteObject(e, slot), 1);
    EXPECT_EQ(e->world->getNumCollisionObjects(), 0);
    EXPECT_EQ(e->objects[slot], nullptr);
    // Stepping walks through the bodies the world still lists, so a freed body left in that list
    // would be used here.
    e->world->stepSimulation(1.0f / 60.0f);  // the world holds no dangling body
}

TEST(ObjectModel, ReleaseFreesEveryMesh) {
    BareEngine b;
    cObject o(b.e.get());
    addMesh(o, makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
    o.releaseObject();
    EXPECT_EQ(o.meshCount, 0);
    EXPECT_TRUE(o.meshes.empty());
    o.releaseObject();  // twice is harmless
}

// ---- Boxes ----

TEST(ObjectGeometry, BoxesTruncateCoordinatesTowardZero) {
    BareEngine b;
    cObject o(b.e.get());
    // Boxes need only positions, so there are no indices. Cutting toward zero turns x -3.7 into -3
    // and not -4, and y -0.5 into 0, so a box can be slightly smaller than its mesh.
    addMesh(o, makeMesh({2.9f, -0.5f, 1.2f, -3.7f, 4.0f, 0.2f}, {}));
    addMesh(o, makeMesh({10.5f, 0.9f, -7.9f}, {}));
    addMesh(o, Mesh());  // no vertices: keeps the start values, adds nothing
    o.buildBoxes();

    // The first four corners lie at the largest z and the last four at the smallest. Each group
    // runs min x max y, max x max y, max x min y, min x min y.
    const float expected[8][3] = {{-3, 4, 1}, {2, 4, 1}, {2, 0, 1}, {-3, 0, 1},
                                  {-3, 4, 0}, {2, 4, 0}, {2, 0, 0}, {-3, 0, 0}};
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(o.meshes[0].localBox[c][k], expected[c][k]) << c << "," << k;
    // The start values are inside out, with the minimum at 65535 and the maximum at -65535, so
    // that the first vertex replaces both. Corner 0 shows one of each, as it pairs min x with max
    // y.
    EXPECT_EQ(o.meshes[2].localBox[0][0], 65535.0f);
    EXPECT_EQ(o.meshes[2].localBox[0][1], -65535.0f);
    // Union: x -3..10, y 0..4, z -7..1.
    EXPECT_EQ(o.localBox[7][0], -3.0f);
    EXPECT_EQ(o.localBox[1][0], 10.0f);
    EXPECT_EQ(o.localBox[0][1], 4.0f);
    EXPECT_EQ(o.localBox[2][1], 0.0f);
    EXPECT_EQ(o.localBox[4][2], -7.0f);
    EXPECT_EQ(o.localBox[0][2], 1.0f);
}

// ---- Normals ----

TEST(ObjectGeometry, WindingDecidesTheFaceNormal) {
    BareEngine b;
    cObject o(b.e.get());
    addMesh(o, makeMesh({0, 0, 0, 2, 0, 0, 0, 3, 0}, {0, 1, 2}));
    // The edges (2,0,0) and (0,3,0) have the cross product (0,0,6), which is scaled to (0,0,1).
    o.buildNormals();
    const float* n = o.meshes[0].parts[0].faceNormals.data();
    EXPECT_FLOAT_EQ(n[2], 1.0f);
    EXPECT_FLOAT_EQ(o.meshes[0].normals[2], 1.0f);
    // Changing the field alone leaves the stored normals as they were; they turn only when
    // buildNormals runs again.
    o.frontFace = kGlCw;
    o.buildNormals();
    EXPECT_FLOAT_EQ(o.meshes[0].parts[0].faceNormals[2], -1.0f);
    EXPECT_FLOAT_EQ(o.meshes[0].normals[5], -1.0f);
}

TEST(ObjectGeometry, OppositeTrianglesCancelAtSharedVertices) {
    BareEngine b;
    cObject o(b.e.get());
    // The same triangle in both windings, plus a vertex nothing uses.
    addMesh(o, makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, {0, 1, 2, 0, 2, 1}));
    // Vertices 0 to 2 add (0,0,1) and (0,0,-1) and come to zero. Vertex 3 has a count of zero, and
    // dividing by it would give NaN, which fails the comparison below.
    o.buildNormals();
    const std::vector<float>& n = o.meshes[0].normals;
    ASSERT_EQ(n.size(), 12u);
    for (float v : n) EXPECT_EQ(v, 0.0f);
}

TEST(ObjectGeometry, DegenerateAndBrokenTrianglesAreSafe) {
    BareEngine b;
    cObject o(b.e.get());
    // A zero-area triangle, a triangle naming one vertex twice, and one index
    // beyond the vertices (a broken model must not reach outside the arrays).
    addMesh(o, makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 1, 0, 1, 2, 0, 1, 9}));
    // Twelve indices hold four triangles, so the fifth would be read from beyond the end of the
    // index list.
    o.meshes[0].parts[0].faceCount = 5;  // claims more triangles than it holds
    o.buildNormals();
    const MeshPart& p = o.meshes[0].parts[0];
    // The array is sized by the claimed count, five triangles of three floats, so skipped
    // triangles keep their place and later ones do not shift.
    ASSERT_EQ(p.faceNormals.size(), 15u);
    // Floats 0 to 5 belong to the two triangles without area. Their cross product has length zero,
    // and dividing by that length would give NaN.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(p.faceNormals[size_t(k)], 0.0f);
    EXPECT_FLOAT_EQ(p.faceNormals[8], 1.0f);
    // The triangle with index 9 and the missing fifth one are skipped. The skipped one also names
    // vertex 0 but does not count toward its average, otherwise the result below would be 1/4.
    for (int k = 9; k < 15; ++k) EXPECT_EQ(p.faceNormals[size_t(k)], 0.0f);
    // Vertex 0 is in three triangles, two of them without area: they dilute the average.
    EXPECT_FLOAT_EQ(o.meshes[0].normals[2], 1.0f / 3.0f);
}

TEST(ObjectGeometry, AccumulatedNormalsEqualThePerVertexDefinition) {
    BareEngine b;
    cObject o(b.e.get());
    // The fixed seed gives the same mesh on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-10, 10);
    std::uniform_int_distribution<int> index(0, 39);
    std::vector<float> positions(40 * 3);
    for (float& v : positions) v = coord(rng);
    // makeMesh already adds one part without faces, so the finished mesh has four parts and the
    // empty one is tested along with the rest.
    Mesh m = makeMesh(positions, {});
    for (int part = 0; part < 3; ++part) {
        MeshPart p;
        // Ninety corners drawn from forty vertices make shared vertices certain, within a part and
        // across parts, and may name one vertex twice in a triangle.
        for (int f = 0; f < 30; ++f)
            for (int c = 0; c < 3; ++c) p.indices.push_back(uint16_t(index(rng)));
        p.faceCount = 30;
        m.parts.push_back(std::move(p));
    }
    m.partCount = int32_t(m.parts.size());
    addMesh(o, std::move(m));
    o.buildNormals();
    std::vector<float> expected = quadraticNormals(o.meshes[0]);
    // The comparison is exact, without a tolerance. It relies on both sides adding face normals in
    // the same order, part by part and face by face; another order could change the last bits.
    EXPECT_EQ(o.meshes[0].normals, expected);
}

// ---- Tangents ----

class TangentTest : public ::testing::Test {
protected:
    // Must stay above the object: members are destroyed in reverse order, so the object goes while
    // its engine still exists.
    BareEngine b;
    cObject o{b.e.get()};

    void SetUp() override {
        // Tangents depend on this engine-wide switch as well as the object's own flag, and both
        // have to be set before buildNormals runs.
        b.e->normalMaps = 1;
        o.tangentSpace = 1;
        // Texture coordinates follow x and y, so the tangent runs along +x.
        addMesh(o, makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0, 0, 1, 0, 0, 1}));
    }
    void expectCorners(const std::vector<float>& v, float x, float y, float z) {
        // Three corners of one triangle with three floats each; the basis is stored per corner,
        // not per vertex. A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(v.size(), 9u);
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(v[size_t(c) * 3 + 0], x) << "corner " << c;
            EXPECT_FLOAT_EQ(v[size_t(c) * 3 + 1], y) << "corner " << c;
            EXPECT_FLOAT_EQ(v[size_t(c) * 3 + 2], z) << "corner " << c;
        }
    }
};

TEST_F(TangentTest, TangentFollowsUAndBinormalFollowsV) {
    o.buildNormals();  // also builds the tangents
    expectCorners(o.meshes[0].parts[0].tangents, 1, 0, 0);
    expectCorners(o.meshes[0].parts[0].binormals, 0, 1, 0);
}

TEST_F(TangentTest, ClockwiseWindingFlipsTheBasisAgainstTheSameNormals) {
    o.buildNormals();
    // The field is set directly because setCulling would rebuild the normals too, and this test
    // needs the old +z normals to stay.
    o.frontFace = kGlCw;
    o.buildTangents();  // normals still from the counter-clockwise winding
    expectCorners(o.meshes[0].parts[0].tangents, -1, 0, 0);
    expectCorners(o.meshes[0].parts[0].binormals, 0, -1, 0);
}

TEST_F(TangentTest, BasisStaysRightHandedAboutTheRebuiltNormal) {
    // Here the winding and the normals turn together, so the two sign changes cancel and the basis
    // points along +x and +y again, unlike in the test above.
    o.setCulling(1);  // clockwise, normals rebuilt
    EXPECT_FLOAT_EQ(o.meshes[0].normals[2], -1.0f);
    expectCorners(o.meshes[0].parts[0].tangents, 1, 0, 0);
    expectCorners(o.meshes[0].parts[0].binormals, 0, 1, 0);
}

TEST_F(TangentTest, NothingWithoutNormalMaps) {
    // The object's own flag is still 1 from SetUp, so the engine switch alone is what prevents the
    // tangents.
    b.e->normalMaps = 0;
    o.buildNormals();
    EXPECT_TRUE(o.meshes[0].parts[0].tangents.empty());
}

// ---- Scaling ----

TEST(ObjectGeometry, ScaleMultipliesVerticesAndRebuildsDerivedData) {
    BareEngine b;
    cObject o(b.e.get());
    addMesh(o, makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
    // Written straight to the field, so the world box learns of it only through scaleObject: 3
    // from the scaled mesh plus 10 gives the 13 below.
    o.position[0] = 10;
    // Cleared first so that the 1 at the end must come from scaleObject.
    o.moved = 0;
    o.scaleObject(3, 2, 1);
    const std::vector<float>& p = o.meshes[0].positions;
    EXPECT_EQ(p, (std::vector<float>{0, 0, 0, 3, 0, 0, 0, 2, 0}));
    EXPECT_EQ(o.localBox[1][0], 3.0f);
    EXPECT_EQ(o.localBox[0][1], 2.0f);
    EXPECT_EQ(o.worldBox[1][0], 13.0f) << "placement is refreshed";
    EXPECT_FLOAT_EQ(o.meshes[0].normals[2], 1.0f);
    EXPECT_EQ(o.moved, 1);

    // x goes from 3 to -3 while the index order stays, so the edges (-3,0,0) and (0,2,0) have the
    // cross product (0,0,-6).
    o.scaleObject(-1, 1, 1);  // a mirror reverses the turning of the triangle
    EXPECT_FLOAT_EQ(o.meshes[0].normals[2], -1.0f);
}

// ---- Material setters ----

class MaterialSetterTest : public ::testing::Test {
protected:
    BareEngine b;
    cObject o{b.e.get()};

    void SetUp() override {
        for (int m = 0; m < 2; ++m) {
            Mesh mesh = makeMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
            // Pushing a vector's own element is allowed: push_back has to copy it correctly even
            // when the storage grows.
            mesh.parts.push_back(mesh.parts[0]);
            mesh.partCount = 2;
            addMesh(o, std::move(mesh));
        }
        // Mesh 1 becomes the one without texture coordinates, which setTextureSlot skips.
        o.meshes[1].texCoordCount = 0;
        o.meshes[1].texCoords.clear();
        // Only the record is marked as loaded. There is no GL texture behind it, which is enough
        // because the setters run here without a GL context.
        b.e->textures[7].loaded = 1;
    }
    MeshPart& part(int m, int p) { return o.meshes[size_t(m)].parts[size_t(p)]; }
};

TEST_F(MaterialSetterTest, ColoursReachEveryPart) {
    // A value unlike the default, so the later check can tell a kept alpha from one reset to 1.
    part(1, 1).diffuse[3] = 0.25f;
    o.setDiffuse(0.1f, 0.2f, 0.3f);
    o.setAmbient(0.4f, 0.5f, 0.6f);
    o.setSpecular(0.7f, 0.8f, 0.9f);
    o.setShininess(5, 6, 7);
    for (int m = 0; m < 2; ++m)
        for (int p = 0; p < 2; ++p) {
            MeshPart& q = part(m, p);
            EXPECT_EQ(q.diffuse[2], 0.3f);
            EXPECT_EQ(q.ambient[0], 0.4f);
            EXPECT_EQ(q.specular[1], 0.8f);
            EXPECT_EQ(q.shininess[2], 7.0f);
            EXPECT_EQ(q.shininess[3], 0.0f);
        }
    EXPECT_EQ(part(1, 1).diffuse[3], 0.25f) << "diffuse keeps the alpha";
    EXPECT_EQ(part(1, 1).ambient[3], 1.0f);

    o.setDiffuseRgba(1, 1, 1, 0.5f);
    EXPECT_EQ(part(0, 0).diffuse[3], 0.5f);
    EXPECT_EQ(part(0, 0).transparent, 0) << "RGBA leaves the transparency flags";
    EXPECT_EQ(o.alpha, 0);
}

TEST_F(MaterialSetterTest, OpacityBelowOneMakesTheObjectTransparentForGood) {
    // Exactly 1 is not below the limit, so nothing is marked yet.
    o.setOpacity(1.0f);
    EXPECT_EQ(o.alpha, 0);
    o.setOpacity(0.5f);
    EXPECT_EQ(o.alpha, 1);
    EXPECT_EQ(part(1, 1).transparent, 1);
    // The alpha value returns to 1, but the flags on the parts and on the object stay set: raising
    // the opacity does not undo them.
    o.setOpacity(1.0f);
    EXPECT_EQ(part(0, 0).diffuse[3], 1.0f);
    EXPECT_EQ(part(0, 0).transparent, 1);
    EXPECT_EQ(o.alpha, 1);
}

TEST_F(MaterialSetterTest, PartColourChangesOnlyTheGivenComponents) {
    // A negative component means leave it as it is. Only red changes here, and since alpha is left
    // alone too, the part stays opaque.
    EXPECT_EQ(o.setPartColor(1, 0, 0.5f, -1, -1, -1), 1);
    EXPECT_EQ(part(1, 0).diffuse[0], 0.5f);
    EXPECT_EQ(part(1, 0).diffuse[1], 1.0f);
    EXPECT_EQ(part(0, 0).diffuse[0], 1.0f);
    EXPECT_EQ(part(1, 0).transparent, 0);
    EXPECT_EQ(o.setPartColor(1, 0, -1, -1, -1, 0.3f), 1);
    EXPECT_EQ(part(1, 0).transparent, 1);
    EXPECT_EQ(o.alpha, 1);
    // Two meshes with two parts each make 2 the first index past the end; each pair breaks just
    // one of the two indices.
    for (auto [m, p] : std::initializer_list<std::pair<int, int>>{{2, 0}, {0, 2}, {-1, 0}, {0, -1}})
        EXPECT_EQ(o.setPartColor(m, p, 0, 0, 0, 0), 0) << m << "," << p;
}

TEST_F(MaterialSetterTest, TextureSlotsTakeOnlyLoadedTextures) {
    struct Case {
        int texture, kind;
        // A pointer to member lets one loop check a different field of the part for each kind.
        int16_t MeshPart::*slot;
    };
    // Kind 99 is not one of the known kinds and ends up in the base texture slot.
    const Case cases[] = {{7, 0, &MeshPart::baseTexture}, {7, 1, &MeshPart::envMap},
                          {7, 2, &MeshPart::lightmap},    {7, 3, &MeshPart::embossMap},
                          {7, 4, &MeshPart::normalMap},   {7, 99, &MeshPart::baseTexture}};
    for (const Case& c : cases) {
        // Cleared each round, since kinds 0 and 99 share a slot and a 7 left from the first would
        // hide a failure of the last.
        for (int m = 0; m < 2; ++m)
            for (int p = 0; p < 2; ++p) part(m, p).*c.slot = 0;
        // Answers 1 even though mesh 1 is passed over.
        EXPECT_EQ(o.setTextureSlot(c.texture, c.kind), 1);
        EXPECT_EQ(part(0, 1).*c.slot, 7) << "kind " << c.kind;
        EXPECT_EQ(part(1, 1).*c.slot, 0) << "meshes without texture coordinates stay";
        EXPECT_EQ(part(0, 0).embossInverse, 0);
    }
    for (int bad : {8, 255, -1, 70000}) EXPECT_EQ(o.setTextureSlot(bad, 0), 0) << bad;
}

TEST_F(MaterialSetterTest, NormalMapSlotTurnsTangentSpaceOn) {
    b.e->normalMaps = 1;
    o.buildNormals();
    // The tangents must be there after this call alone, because buildNormals is not run again.
    EXPECT_EQ(o.setTextureSlot(7, 4), 1);
    EXPECT_EQ(o.tangentSpace, 1);
    EXPECT_EQ(part(0, 0).tangents.size(), 9u);
}

TEST_F(MaterialSetterTest, PartTextureAndBlendModeCheckTheirIndices) {
    // Mesh 1 has no texture coordinates and still accepts the texture: unlike setTextureSlot, this
    // setter does not skip such meshes.
    EXPECT_EQ(o.setPartTexture(1, 1, 7), 1);
    EXPECT_EQ(part(1, 1).baseTexture, 7);
    EXPECT_EQ(o.setPartTexture(1, 1, 8), 0);
    EXPECT_EQ(o.setPartTexture(1, 1, 255), 0);
    EXPECT_EQ(o.setPartTexture(2, 0, 7), 0);
    // The refused calls in between must not have disturbed the texture set first.
    EXPECT_EQ(part(1, 1).baseTexture, 7);

    // Mesh -1 stands for all meshes. Mode 9 is refused and changes none of them, while 10 is
    // accepted.
    EXPECT_EQ(o.setBlendMode(-1, 9), 0);
    EXPECT_EQ(o.meshes[0].blendMode, 0);
    EXPECT_EQ(o.setBlendMode(-1, 10), 1);
    EXPECT_EQ(o.meshes[1].blendMode, 10);
    EXPECT_EQ(o.setBlendMode(0, 3), 1);
    EXPECT_EQ(o.meshes[0].blendMode, 3);
    EXPECT_EQ(o.meshes[1].blendMode, 10);
    EXPECT_EQ(o.setBlendMode(2, 3), 0);
    // Only -1 has the special meaning; other negative numbers are bad indices.
    EXPECT_EQ(o.setBlendMode(-2, 3), 0);
}

TEST_F(MaterialSetterTest, CullingSwitchesWindingOrTurnsCullingOff) {
    o.buildNormals();
    o.setCulling(1);
    EXPECT_EQ(o.frontFace, kGlCw);
    EXPECT_FLOAT_EQ(part(0, 0).faceNormals[2], -1.0f);
    EXPECT_EQ(o.frustumTest, 1);
    // The winding in force is now clockwise, so this call switches it back and rebuilds the
    // normals.
    o.setCulling(0);
    EXPECT_EQ(o.frontFace, kGlCcw);
    EXPECT_FLOAT_EQ(part(0, 0).faceNormals[2], 1.0f);
    // The same call gives a different result the second time, so what setCulling does depends on
    // the current state. The frustum test is turned off along with culling.
    o.setCulling(0);  // the winding already in force
    EXPECT_EQ(o.frontFace, kNoCulling);
    EXPECT_EQ(o.frustumTest, 0);
    // With culling off no winding is in force, so asking for one turns culling on again.
    o.setCulling(1);
    EXPECT_EQ(o.frontFace, kGlCw);
    // A value that is neither 0 nor 1 turns culling off whatever the winding was.
    o.setCulling(5);
    EXPECT_EQ(o.frontFace, kNoCulling);
}
