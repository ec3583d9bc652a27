# The contract NAS plug-in (a real shared library), for every test folder that loads it;
# the thread-checker build configures some of them without this folder.
include_guard(GLOBAL)
add_library(libPiNasContract MODULE ${CMAKE_CURRENT_LIST_DIR}/nascontract.cpp)
set_target_properties(libPiNasContract PROPERTIES PREFIX "" OUTPUT_NAME libPiNasContract
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/common/ba/nas/libs)
target_include_directories(libPiNasContract PRIVATE ${CMAKE_SOURCE_DIR})
