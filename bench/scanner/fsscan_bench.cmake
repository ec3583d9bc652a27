target_link_libraries(fsscan_bench PRIVATE libfssurvey z)
