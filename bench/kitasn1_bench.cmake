# The kit's engine against OpenSSL's libcrypto in the same program.
find_package(OpenSSL REQUIRED)
target_link_libraries(kitasn1_bench PRIVATE libntx8cms_64 OpenSSL::Crypto)
