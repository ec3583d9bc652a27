# The journal benchmark drives the backup engine through the tests' front end against the
# stand-in server and the stand-in journal daemon.
target_sources(journal_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/ba/engine/engine_util.cpp)
target_link_libraries(journal_bench PRIVATE GTest::gtest)
target_include_directories(journal_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests
  ${CMAKE_SOURCE_DIR}/tests/common/ba/engine)
target_compile_definitions(journal_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>"
  ZOR_NLS_DIR="${ZOR_NLS_DIR}" JOURNAL_STANDIN_BIN="$<TARGET_FILE:journal-standin>")
add_dependencies(journal_bench storage-standin journal-standin zorcatalogues)
zor_require_pkg_config(ZOR_BAE_SQLITE3 sqlite3 libsqlite3-dev)
target_link_libraries(journal_bench PRIVATE PkgConfig::ZOR_BAE_SQLITE3)
