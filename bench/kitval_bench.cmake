# The kit's LRU cache, HTTP client, OCSP types, certificate validation and OCSP
# checking and answering against plain baselines and OpenSSL.
zor_require_package(OpenSSL libssl-dev)
target_link_libraries(kitval_bench PRIVATE libntx8cms_64 OpenSSL::Crypto)
add_dependencies(kitval_bench libntx8valn_64 libntx8kcrx_64 ntxkit_crx_binding)
