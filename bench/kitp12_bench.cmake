# The PKCS#12 store (the provider plug-in loaded by the core from the kit's library
# folder) against OpenSSL's store loader over the same file.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
target_link_libraries(kitp12_bench PRIVATE libntx8cms_64 OpenSSL::Crypto)
add_dependencies(kitp12_bench libntx8kcrx_64 ntxkit_crx_binding)
