target_link_libraries(hwsurvey_bench PRIVATE libvepapi)
add_dependencies(hwsurvey_bench scanner_layout)
zor_require_program(ZOR_LSHW_BIN lshw lshw)
target_compile_definitions(hwsurvey_bench PRIVATE LSHW_PATH="${ZOR_LSHW_BIN}" SCANNER_LAYOUT_BIN="${SCANNER_LAYOUT_BIN}"
  VEPTRACE_DEFAULT="${CMAKE_SOURCE_DIR}/scanner/logging/VepTrace.properties")
