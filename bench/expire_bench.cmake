# The EXPIRE benchmark runs the build's zorc with its catalogue against the stand-in server.
target_compile_definitions(expire_bench PRIVATE ZORC_BIN="$<TARGET_FILE:zorc>" STANDIN_BIN="$<TARGET_FILE:storage-standin>"
  ZOR_NLS_DIR="${ZOR_NLS_DIR}" ZOR_HOLEMAP_BIN="$<TARGET_FILE:zorholemap>"
  ZOR_ROUNDTREE_SH="${CMAKE_SOURCE_DIR}/tests/client/zorc/roundtree.sh")
target_include_directories(expire_bench PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(expire_bench zorc storage-standin zorcatalogues zorholemap)
