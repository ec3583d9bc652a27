# The same benchmarks in a process with one idle thread (see mem_bench.cpp).
add_executable(mem_threads_bench ${CMAKE_CURRENT_LIST_DIR}/mem_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/zorbench_main.cpp)
target_link_libraries(mem_threads_bench PRIVATE zorcommon benchmark::benchmark)
target_compile_definitions(mem_threads_bench PRIVATE MEM_BENCH_IDLE_THREAD=1)
