target_link_libraries(admfmt_bench PRIVATE zoradm)
target_include_directories(admfmt_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(admfmt_bench PRIVATE ZOR_NLS_DIR="${ZOR_NLS_DIR}")
add_dependencies(admfmt_bench zorcatalogues)
