# Extra link dependencies of zorcommon (appended by folder owners).
target_link_libraries(zorcommon PUBLIC zorsec)
target_link_libraries(zorcommon PUBLIC zorvtoc)
# The SSL channel: the kit's SSL library from the kit's library folder, with the
# plug-ins it loads from beside itself (crypto provider, key database, validation).
target_link_libraries(zorcommon PUBLIC libntx8ssl_64)
add_dependencies(zorcommon libntx8kcrx_64 libntx8dbfl_64 libntx8valn_64 libntx8drld_64 libntx8ldap_64)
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
# The shared code's services (common/ut/svc/sharedhost.cpp) are in every program that
# links the library, whether or not it also calls the client code they come from.
target_link_options(zorcommon INTERFACE "LINKER:-u,sharedHostLink")
# The trace's diagnostic services take the message system's and the error log's entries
# from an installer that no code names (common/ut/svc/trmsg.cpp): every program and
# library linking zorcommon links it by its name.
target_link_options(zorcommon INTERFACE "LINKER:-u,trInstallCatalogueEntries")
