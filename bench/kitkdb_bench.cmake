# The key database file plug-in (loaded by the core from the kit's library folder)
# against read-hash-write floors; its databases come from the format tests' generator.
zor_require_package(OpenSSL libssl-dev)
zor_require_program(ZOR_PYTHON3_BIN python3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
target_link_libraries(kitkdb_bench PRIVATE libntx8cms_64 OpenSSL::Crypto)
target_compile_definitions(kitkdb_bench PRIVATE ZOR_PYTHON3="${ZOR_PYTHON3_BIN}"
  KDBGEN="${CMAKE_SOURCE_DIR}/tests/kit/dbfile/kdbgen.py")
add_dependencies(kitkdb_bench libntx8dbfl_64 libntx8kcrx_64 ntxkit_crx_binding)
