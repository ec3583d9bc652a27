# The baseline calls OpenSSL directly.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
target_link_libraries(aesenc_bench PRIVATE OpenSSL::Crypto)
