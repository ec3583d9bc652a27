# A kit fuzz target: it links only the kit's core library.
target_link_libraries(${name} PRIVATE libntx8cms_64)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit)
