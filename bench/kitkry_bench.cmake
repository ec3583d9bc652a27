# The crypto layer's own SHA-2 against OpenSSL's libcrypto in the same program, and
# one make operation through the composite provider against the built-in provider.
# The composite's providers are the stand-in plug-ins of the kit's tests.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
target_link_libraries(kitkry_bench PRIVATE libntx8cms_64 OpenSSL::Crypto ${CMAKE_DL_LIBS})
target_compile_definitions(kitkry_bench PRIVATE ZOR_KIT_LAYOUT_DIR="${CMAKE_BINARY_DIR}/kit/layout")
if(TARGET ntxkit_layout_parts)
  add_dependencies(kitkry_bench ntxkit_layout_parts)
endif()
