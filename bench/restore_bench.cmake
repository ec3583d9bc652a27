# The restore benchmark starts the stand-in server, signs on with the message catalogue
# and uses the tests' stand-in and storing helpers.
target_compile_definitions(restore_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>"
  ZOR_NLS_DIR="${ZOR_NLS_DIR}")
target_link_libraries(restore_bench PRIVATE GTest::gtest)
zor_require_pkg_config(ZOR_RESTBENCH_SQLITE3 sqlite3 libsqlite3-dev)
target_link_libraries(restore_bench PRIVATE PkgConfig::ZOR_RESTBENCH_SQLITE3)
add_dependencies(restore_bench storage-standin zorcatalogues)
