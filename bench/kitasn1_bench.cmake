# The kit's engine against OpenSSL's libcrypto in the same program.
zor_require_package(OpenSSL libssl-dev)
target_link_libraries(kitasn1_bench PRIVATE libntx8cms_64 OpenSSL::Crypto)
