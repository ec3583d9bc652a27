# The GSS-API/IDUP library's protect and unprotect against libcrypto's CMS calls over
# the same bytes and keys in the same program, with the openssl command's figures
# beside them; the keys and key database come from the tests' fixture maker.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
target_link_libraries(kitidup_bench PRIVATE ntxidup_static OpenSSL::Crypto)
target_compile_definitions(kitidup_bench PRIVATE IDUP_FIXTURE="$<TARGET_FILE:ntxidup_fixture>")
add_dependencies(kitidup_bench ntxidup_fixture libntx8dbfl_64 libntx8kcrx_64 libntx8valn_64 ntxkit_crx_binding)
