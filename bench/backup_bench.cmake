# The backup benchmark runs the built zorc and stand-in server programs and compares
# restores with the tests' tree comparator; zoradmc makes the backup sets.
target_compile_definitions(backup_bench PRIVATE ZORC_BIN="$<TARGET_FILE:zorc>" ZORADMC_BIN="$<TARGET_FILE:zoradmc>"
  STANDIN_BIN="$<TARGET_FILE:storage-standin>" ZOR_NLS_DIR="${ZOR_NLS_DIR}"
  ZOR_HOLEMAP_BIN="$<TARGET_FILE:zorholemap>"
  ZOR_ROUNDTREE_SH="${CMAKE_SOURCE_DIR}/tests/client/zorc/roundtree.sh")
add_dependencies(backup_bench zorc zoradmc storage-standin zorcatalogues zorholemap)
