# The image benchmark runs the built zorc and stand-in programs with the image plug-in.
target_include_directories(imagebackup_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/client/zorc)
target_link_libraries(imagebackup_bench PRIVATE GTest::gtest)
target_compile_definitions(imagebackup_bench PRIVATE ZORC_BIN="$<TARGET_FILE:zorc>"
  STANDIN_BIN="$<TARGET_FILE:storage-standin>" ZOR_NLS_DIR="${ZOR_NLS_DIR}"
  ZOR_IMAGE_PLUGIN="$<TARGET_FILE:libPiImage>")
add_dependencies(imagebackup_bench zorc storage-standin zorcatalogues libPiImage)
