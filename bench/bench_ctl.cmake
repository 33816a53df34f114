# The benchmark runs the real quorvalctl from the build's program folder.
add_dependencies(bench_ctl quorvalctl)
target_compile_definitions(bench_ctl PRIVATE QUORVAL_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
