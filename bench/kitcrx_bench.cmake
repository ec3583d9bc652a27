# The provider plug-in (loaded by the kit's registry from the kit's library folder,
# with the crypto binding and its builds beside it) against OpenSSL's libcrypto in the
# same program.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
target_link_libraries(kitcrx_bench PRIVATE libntx8cms_64 OpenSSL::Crypto)
add_dependencies(kitcrx_bench libntx8kcrx_64 ntxkit_crx_binding)
