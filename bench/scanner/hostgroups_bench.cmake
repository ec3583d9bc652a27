target_link_libraries(hostgroups_bench PRIVATE scanner_hardware)
zor_require_program(ZOR_LSHW_BIN lshw lshw)
target_compile_definitions(hostgroups_bench PRIVATE LSHW_PATH="${ZOR_LSHW_BIN}")
