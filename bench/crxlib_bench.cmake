# The crypto library benchmark opens both builds from the build lib folder and compares them
# with the same calls on OpenSSL directly.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
target_link_libraries(crxlib_bench PRIVATE OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_include_directories(crxlib_bench PRIVATE ${OPENSSL_INCLUDE_DIR})
target_compile_definitions(crxlib_bench PRIVATE CRXLIB_BENCH_LIB_DIR="${CRXLIB_LIB_DIR}")
add_dependencies(crxlib_bench crxlib083 crxlib082)
