# Extra link dependencies of zorcommon (appended by folder owners).
target_link_libraries(zorcommon PUBLIC zorsec)
target_link_libraries(zorcommon PUBLIC zorvtoc)
target_link_libraries(zorcommon PUBLIC zorntxssl)
# The crypto API (encryption objects and digests); the library finds the crypto
# library builds beside itself.
target_link_libraries(zorcommon PUBLIC libntx8crxs_64)
add_dependencies(zorcommon crxlib_all)
target_link_libraries(zorcommon PUBLIC crypt)
# The build stamps the client programs and the trusted agent compare.
string(TIMESTAMP ZOR_BUILD_DATE "%b %d %Y" UTC)
string(TIMESTAMP ZOR_BUILD_TIME "%H:%M:%S" UTC)
configure_file(${CMAKE_SOURCE_DIR}/common/ut/buildstamp.cpp.in ${CMAKE_BINARY_DIR}/generated/buildstamp.cpp @ONLY)
target_sources(zorcommon PRIVATE ${CMAKE_BINARY_DIR}/generated/buildstamp.cpp)
