# The deduplication benchmark signs on to the real stand-in program and hashes its baseline with libcrypto.
zor_require_package(OpenSSL libssl-dev COMPONENTS Crypto)
target_link_libraries(dedup_bench PRIVATE OpenSSL::Crypto)
target_include_directories(dedup_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(dedup_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>" ZOR_NLS_DIR="${ZOR_NLS_DIR}")
add_dependencies(dedup_bench storage-standin zorcatalogues)
