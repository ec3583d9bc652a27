# The kit's LRU cache, HTTP client and OCSP types against plain baselines and OpenSSL.
zor_require_package(OpenSSL libssl-dev)
target_link_libraries(kitval_bench PRIVATE libntx8cms_64 OpenSSL::Crypto)
