target_link_libraries(vepini_fuzz PRIVATE vepapi_objects)
target_include_directories(vepini_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
