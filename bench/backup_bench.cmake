# The backup benchmark starts the stand-in server and reads the message catalogue.
target_compile_definitions(backup_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>"
  ZOR_NLS_DIR="${ZOR_NLS_DIR}")
add_dependencies(backup_bench storage-standin zorcatalogues)
zor_require_pkg_config(ZOR_BACKUP_BENCH_SQLITE3 sqlite3 libsqlite3-dev)
target_link_libraries(backup_bench PRIVATE PkgConfig::ZOR_BACKUP_BENCH_SQLITE3)
