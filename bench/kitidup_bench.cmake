# The GSS-API/IDUP library's protect and unprotect against libcrypto's CMS calls over
# the same bytes and keys in the same program, with the openssl command's figures
# beside them; the keys and key database come from the tests' fixture maker.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
if(NOT TARGET ntxidup_fixture)
  # A tree without the tests makes the fixture maker here.
  add_executable(ntxidup_fixture ${CMAKE_SOURCE_DIR}/tests/kit/idup/fixture/idup_fixture.cpp)
  target_link_libraries(ntxidup_fixture PRIVATE libntx8cms_64)
  add_dependencies(ntxidup_fixture libntx8dbfl_64 libntx8kcrx_64)
  set_target_properties(ntxidup_fixture PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZOR_KIT_LIB_DIR}/../bin
    BUILD_WITH_INSTALL_RPATH TRUE INSTALL_RPATH "$ORIGIN/../lib64")
endif()
target_link_libraries(kitidup_bench PRIVATE ntxidup_static OpenSSL::Crypto)
target_compile_definitions(kitidup_bench PRIVATE IDUP_FIXTURE="$<TARGET_FILE:ntxidup_fixture>")
add_dependencies(kitidup_bench ntxidup_fixture libntx8dbfl_64 libntx8kcrx_64 libntx8valn_64 ntxkit_crx_binding)
