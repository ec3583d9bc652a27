# The tape volumes are images of the tape emulator, read through its calls.
target_link_libraries(pvrstream_bench PRIVATE ztapeemu)
