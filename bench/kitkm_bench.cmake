# The key-management library over the key database file plug-in against the store it
# sits on and against libcrypto; its databases come from the format tests' generator.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
zor_require_program(ZOR_PYTHON3_BIN python3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
target_link_libraries(kitkm_bench PRIVATE ntxkm_static libntx8cms_64 OpenSSL::Crypto)
target_compile_definitions(kitkm_bench PRIVATE ZOR_PYTHON3="${ZOR_PYTHON3_BIN}"
  KDBGEN="${CMAKE_SOURCE_DIR}/tests/kit/dbfile/kdbgen.py")
add_dependencies(kitkm_bench libntx8dbfl_64 libntx8kcrx_64 libntx8valn_64 ntxkit_crx_binding)
