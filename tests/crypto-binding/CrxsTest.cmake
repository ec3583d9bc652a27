# The helper libraries of the crypto binding's tests, made once whichever test folder asks
# first (the ThreadSanitizer build configures only the folders marked THREADS):
#   crxs_test_layout   crxlayout.h: a copy of libntx8crxs_64 with chosen crypto library builds
#                      in a temporary folder; linking it makes a test depend on the library and
#                      on every crypto library build and fixture
#   crxs_test_util     crxs_util.h: temporary folders, child programs, hex, files
#   crxs_p11_test_util pkcs11/p11_util.h: a token over a fresh copy, templates, attribute reads
# Other test folders use them with
#   include(${CMAKE_SOURCE_DIR}/tests/crypto-binding/CrxsTest.cmake)
#   target_link_libraries(my_test PRIVATE crxs_test_layout)
if(TARGET crxs_test_layout)
  return()
endif()
set(CRXS_TEST_DIR ${CMAKE_SOURCE_DIR}/tests/crypto-binding)
set(CRXS_TEST_SANITIZER_PRELOAD "")
if(ZOR_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE CRXS_TEST_SANITIZER_PRELOAD OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    set(CRXS_TEST_SANITIZER_PRELOAD "unsupported")
  endif()
endif()
set(CRXS_TEST_SANITIZER_PRELOAD "${CRXS_TEST_SANITIZER_PRELOAD}" CACHE INTERNAL "Sanitizer runtime for peers")
zor_require_path(CRXS_TEST_PKCS11_INCLUDE_DIR p11-kit/pkcs11.h libp11-kit-dev PATH_SUFFIXES p11-kit-1)

add_library(crxs_test_layout STATIC ${CRXS_TEST_DIR}/crxlayout.cpp)
target_include_directories(crxs_test_layout PUBLIC ${CRXS_TEST_DIR} ${CRXS_TEST_PKCS11_INCLUDE_DIR}/p11-kit)
target_compile_definitions(crxs_test_layout PRIVATE CRXS_TEST_LIB_DIR="${CRXLIB_LIB_DIR}"
                           CRXS_TEST_FIXTURE_DIR="${CRXLIB_FIXTURE_DIR}"
                           CRXS_TEST_SANITIZER_PRELOAD="${CRXS_TEST_SANITIZER_PRELOAD}")
target_link_libraries(crxs_test_layout PUBLIC GTest::gtest ${CMAKE_DL_LIBS})
add_dependencies(crxs_test_layout libntx8crxs_64 crxlib_all)

add_library(crxs_test_util STATIC ${CRXS_TEST_DIR}/crxs_util.cpp)
target_include_directories(crxs_test_util PUBLIC ${CRXS_TEST_DIR})
target_include_directories(crxs_test_util PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(crxs_test_util PUBLIC GTest::gtest)

add_library(crxs_p11_test_util STATIC ${CRXS_TEST_DIR}/pkcs11/p11_util.cpp)
target_include_directories(crxs_p11_test_util PUBLIC ${CRXS_TEST_DIR}/pkcs11 ${CMAKE_SOURCE_DIR})
target_link_libraries(crxs_p11_test_util PUBLIC crxs_test_layout crxs_test_util GTest::gtest)
