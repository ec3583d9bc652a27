target_link_libraries(hwconfig_fuzz PRIVATE scanner_hardware)
target_include_directories(hwconfig_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(hwconfig_fuzz PRIVATE VEPCFG_DATA_DIR="${VEPCFG_DATA_DIR}")
