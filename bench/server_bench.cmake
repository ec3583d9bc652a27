# The stand-in server benchmark starts the real program.
target_compile_definitions(server_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>")
add_dependencies(server_bench storage-standin)
