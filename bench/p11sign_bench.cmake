# Token signatures through the kit's composite provider and the PKCS#11 plug-in against
# OpenSSL's pkcs11 engine on the same module; the tokens come from the plug-in tests'
# two-module fixture.
zor_require_package(OpenSSL libssl-dev 3 COMPONENTS Crypto)
zor_listed(libengine-pkcs11-openssl TOOL)
if(NOT EXISTS /usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so)
  zor_missing("OpenSSL's pkcs11 engine /usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so" libengine-pkcs11-openssl TOOL)
endif()
include(${CMAKE_SOURCE_DIR}/tests/crypto-binding/CrxsTest.cmake)
if(NOT TARGET ntxp11_fixture)
  add_library(ntxp11_fixture STATIC ${CMAKE_SOURCE_DIR}/tests/kit/pkcs11/p11_fixture.cpp)
  target_include_directories(ntxp11_fixture PUBLIC ${CMAKE_SOURCE_DIR}/tests/kit/pkcs11)
  target_link_libraries(ntxp11_fixture PUBLIC crxs_test_layout crxs_test_util GTest::gtest)
endif()
target_link_libraries(p11sign_bench PRIVATE libntx8cms_64 ntxp11_fixture OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_include_directories(p11sign_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/kit/pkcs11)
add_dependencies(p11sign_bench libntx8p11_64 libntx8kcrx_64)
# The module calls a signature are counted through OpenSC's logging module.
if(NOT EXISTS /usr/lib/x86_64-linux-gnu/pkcs11-spy.so)
  zor_missing("OpenSC's logging module /usr/lib/x86_64-linux-gnu/pkcs11-spy.so" opensc TOOL)
endif()
