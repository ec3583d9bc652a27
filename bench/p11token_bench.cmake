# The software token against SoftHSM2; the token is loaded from the build lib folder.
target_compile_definitions(p11token_bench PRIVATE P11_BENCH_LIB_DIR="${CRXLIB_LIB_DIR}")
target_include_directories(p11token_bench PRIVATE ${CRXS_PKCS11_INCLUDE_DIR}/p11-kit)
target_link_libraries(p11token_bench PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(p11token_bench libntx8crxs_64 crxlib083 crxlib082)
