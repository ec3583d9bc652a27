# The deduplicated send benchmark signs on to the real stand-in program and hashes its baseline with libcrypto.
zor_require_package(OpenSSL libssl-dev COMPONENTS Crypto)
target_link_libraries(dedupsend_bench PRIVATE OpenSSL::Crypto)
target_include_directories(dedupsend_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(dedupsend_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>" ZOR_NLS_DIR="${ZOR_NLS_DIR}")
add_dependencies(dedupsend_bench storage-standin zorcatalogues)
