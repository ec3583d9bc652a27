# The HTTP benchmark runs the build's zorcad (beside the agent and zorc) and the stand-in
# from an install folder the tests' helpers lay out.
target_link_libraries(zirhttp_bench PRIVATE zordiagent zorcommon GTest::gtest)
target_include_directories(zirhttp_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/diagent
  ${CMAKE_SOURCE_DIR}/tests/client/zorc)
target_compile_definitions(zirhttp_bench PRIVATE ZOR_NLS_DIR="${ZOR_NLS_DIR}" ZORC_BIN="$<TARGET_FILE:zorc>"
  ZORAGENT_BIN="$<TARGET_FILE:zoragent>" ZORCAD_BIN="$<TARGET_FILE:zorcad>" GUI_STANDIN_BIN="$<TARGET_FILE:gui-standin>"
  STANDIN_BIN="$<TARGET_FILE:storage-standin>")
add_dependencies(zirhttp_bench zorc zoragent zorcad gui-standin storage-standin zorcatalogues zirhelplib)
