# The SSL library's engine against OpenSSL's libssl doing the same work in the same
# program (the baseline only: the library itself links neither).
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS SSL Crypto)
target_link_libraries(kitsslengine_bench PRIVATE ntxssl_static OpenSSL::SSL OpenSSL::Crypto ${CMAKE_DL_LIBS})
add_dependencies(kitsslengine_bench libntx8kcrx_64 libntx8dbfl_64 libntx8valn_64)
