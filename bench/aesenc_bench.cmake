# The baseline calls OpenSSL directly.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
target_link_libraries(aesenc_bench PRIVATE OpenSSL::Crypto)
