# The key-database tool run as a user runs it, one process per run, against a small
# program making the same library calls, openssl req and openssl version; the 10,000-entry
# database comes from the format tests' generator.
zor_require_program(ZOR_PYTHON3_BIN python3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
zor_require_program(ZOR_OPENSSL_BENCH_BIN openssl openssl)
add_executable(keytool_list_baseline ${CMAKE_SOURCE_DIR}/bench/keytool_list_baseline.cpp)
target_link_libraries(keytool_list_baseline PRIVATE libntx8km_64)
target_include_directories(keytool_list_baseline PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(keytool_list_baseline PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZOR_KIT_LIB_DIR}
  BUILD_WITH_INSTALL_RPATH TRUE INSTALL_RPATH "$ORIGIN")
target_compile_definitions(keytool_bench PRIVATE ZOR_PYTHON3="${ZOR_PYTHON3_BIN}"
  KDBGEN="${CMAKE_SOURCE_DIR}/tests/kit/dbfile/kdbgen.py" KEYTOOL="$<TARGET_FILE:ntx8capicmd_64>"
  LIST_BASELINE="$<TARGET_FILE:keytool_list_baseline>" OPENSSL="${ZOR_OPENSSL_BENCH_BIN}")
add_dependencies(keytool_bench ntx8capicmd_64 keytool_list_baseline)
