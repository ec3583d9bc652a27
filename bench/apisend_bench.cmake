# The API sending benchmark links the library's objects and starts the stand-in server.
target_link_libraries(apisend_bench PRIVATE zorapi_objects)
target_include_directories(apisend_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(apisend_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>" ZOR_NLS_DIR="${ZOR_NLS_DIR}")
add_dependencies(apisend_bench storage-standin zorcatalogues)
