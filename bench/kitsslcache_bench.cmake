# The SSL library's session cache against a map-and-list baseline.
target_link_libraries(kitsslcache_bench PRIVATE ntxssl_static)
