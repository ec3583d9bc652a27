target_link_libraries(crc_bench PRIVATE z)
