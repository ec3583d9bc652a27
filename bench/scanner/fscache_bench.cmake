target_link_libraries(fscache_bench PRIVATE libfssurvey)
# The shared tree maker of the scanner's tests.
target_include_directories(fscache_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
