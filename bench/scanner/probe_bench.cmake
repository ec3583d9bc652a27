target_link_libraries(probe_bench PRIVATE scanner_probe)
target_compile_definitions(probe_bench PRIVATE CPUSURVEY_PATH="$<TARGET_FILE:cpusurvey>")
add_dependencies(probe_bench cpusurvey)
