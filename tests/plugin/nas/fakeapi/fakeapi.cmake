# The scripted library of the API's name, for every test folder that loads the NAS
# plug-in against it; the thread-checker build configures the threads folder without
# this one.
include_guard(GLOBAL)
add_library(fakezorapi64 SHARED ${CMAKE_CURRENT_LIST_DIR}/fakeapi.cpp)
set_target_properties(fakezorapi64 PROPERTIES PREFIX "" OUTPUT_NAME libzorapi64
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/plugin/nas/fakeapi
  LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fakeapi.map)
target_include_directories(fakezorapi64 PRIVATE ${CMAKE_SOURCE_DIR})
target_link_options(fakezorapi64 PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/fakeapi.map)
