# The tape emulator benchmark reads an image through the emulator's own calls.
target_link_libraries(ztape_bench PRIVATE ztapeemu)
