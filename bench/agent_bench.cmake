# The agent benchmark starts the real program and signs on with the stand-in's own ciphers.
target_link_libraries(agent_bench PRIVATE standin_codec)
target_compile_definitions(agent_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>")
add_dependencies(agent_bench storage-standin)
