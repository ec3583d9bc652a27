target_link_libraries(vepprops_fuzz PRIVATE libvepcfg libcorekit)
target_include_directories(vepprops_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
