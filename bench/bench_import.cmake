# Assimp is the baseline the import benchmark measures the engine against.
target_link_libraries(bench_import PRIVATE assimp)
