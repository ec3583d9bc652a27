# The API sink benchmark links the library's objects and starts the stand-in server.
target_link_libraries(apisink_bench PRIVATE zorapi_objects)
target_include_directories(apisink_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(apisink_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>" ZOR_NLS_DIR="${ZOR_NLS_DIR}")
add_dependencies(apisink_bench storage-standin zorcatalogues)
