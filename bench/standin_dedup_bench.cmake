# The chunk-store benchmark starts the real program and hashes its chunks with libcrypto.
zor_require_package(OpenSSL libssl-dev COMPONENTS Crypto)
target_link_libraries(standin_dedup_bench PRIVATE OpenSSL::Crypto)
target_compile_definitions(standin_dedup_bench PRIVATE STANDIN_BIN="$<TARGET_FILE:storage-standin>")
add_dependencies(standin_dedup_bench storage-standin)
