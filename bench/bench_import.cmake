# Assimp is the baseline of the import benchmark only; the engine never links it.
target_link_libraries(bench_import PRIVATE assimp)
