# Extra link dependencies of zorcommon (appended by folder owners).
target_link_libraries(zorcommon PUBLIC zorsec)
target_link_libraries(zorcommon PUBLIC zorvtoc)
target_link_libraries(zorcommon PUBLIC zorntxssl)
