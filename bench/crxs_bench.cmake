# The binding library's crypto API against OpenSSL directly; the library is loaded from the
# build lib folder with its two crypto library builds beside it.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
target_link_libraries(crxs_bench PRIVATE OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_include_directories(crxs_bench PRIVATE ${OPENSSL_INCLUDE_DIR})
target_compile_definitions(crxs_bench PRIVATE CRXS_BENCH_LIB_DIR="${CRXLIB_LIB_DIR}")
add_dependencies(crxs_bench libntx8crxs_64 crxlib083 crxlib082)
