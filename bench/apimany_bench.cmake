# The many-objects benchmark links the API library's objects, runs the built zorc and
# starts the stand-in server.
target_link_libraries(apimany_bench PRIVATE zorapi_objects)
target_include_directories(apimany_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(apimany_bench PRIVATE ZORC_BIN="$<TARGET_FILE:zorc>"
  STANDIN_BIN="$<TARGET_FILE:storage-standin>" ZOR_NLS_DIR="${ZOR_NLS_DIR}"
  ZOR_HOLEMAP_BIN="$<TARGET_FILE:zorholemap>"
  ZOR_ROUNDTREE_SH="${CMAKE_SOURCE_DIR}/tests/client/zorc/roundtree.sh")
add_dependencies(apimany_bench zorc storage-standin zorcatalogues zorholemap)
