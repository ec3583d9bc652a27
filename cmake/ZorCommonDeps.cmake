# Extra link dependencies of zorcommon (appended by folder owners).
target_link_libraries(zorcommon PUBLIC zorsec)
target_link_libraries(zorcommon PUBLIC zorvtoc)
target_link_libraries(zorcommon PUBLIC zorntxssl)
# The crypto API (encryption objects and digests); the library finds the crypto
# library builds beside itself.
target_link_libraries(zorcommon PUBLIC libntx8crxs_64)
add_dependencies(zorcommon crxlib_all)
target_link_libraries(zorcommon PUBLIC crypt)
