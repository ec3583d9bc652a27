target_link_libraries(smbios_fuzz PRIVATE scanner_probe)
target_include_directories(smbios_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
