# The remote agent benchmark runs the built agent, the scripted GUI, zorc and the stand-in
# server, and compares restores with the tests' tree comparator.
target_compile_definitions(diagent_bench PRIVATE ZORC_BIN="$<TARGET_FILE:zorc>"
  ZORAGENT_BIN="$<TARGET_FILE:zoragent>" GUI_STANDIN_BIN="$<TARGET_FILE:gui-standin>"
  STANDIN_BIN="$<TARGET_FILE:storage-standin>" ZOR_NLS_DIR="${ZOR_NLS_DIR}"
  ZOR_HOLEMAP_BIN="$<TARGET_FILE:zorholemap>"
  ZOR_ROUNDTREE_SH="${CMAKE_SOURCE_DIR}/tests/client/zorc/roundtree.sh")
add_dependencies(diagent_bench zorc zoragent gui-standin storage-standin zorcatalogues zorholemap)
