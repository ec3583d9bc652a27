# Test code in the sanitizer builds: the sources under tests/ and fuzz/ compile without
# optimisation there (the code under test keeps its -O2).  Instrumented -O2 of GoogleTest
# bodies costs several times the compile time of the rest of the tree and finds nothing the
# unoptimised build does not.  The optimised build compiles everything at -O2.
#
# ZOR_UNITY_TESTS compiles a target of test sources only eight files to one translation unit.
#
# Called once at the end of the configuration, when every target exists.
option(ZOR_UNITY_TESTS "Compile test programs a few files to one translation unit" OFF)

function(zor_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    zor_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zor_test_compile_flags)
  zor_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(srcdir ${t} SOURCE_DIR)
    set(test_srcs "")
    set(other_srcs "")
    foreach(s ${srcs})
      if(s MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${s})
        set(s ${srcdir}/${s})
      endif()
      if(s MATCHES "^${CMAKE_SOURCE_DIR}/(tests|fuzz)/")
        list(APPEND test_srcs ${s})
      else()
        list(APPEND other_srcs ${s})
      endif()
    endforeach()
    if(NOT test_srcs)
      continue()
    endif()
    set(unoptimised OFF)
    if((ZOR_SANITIZE OR ZOR_TSAN) AND NOT ZOR_FUZZ)
      set(unoptimised ON)
    endif()
    if(other_srcs)
      # Test and product sources in one target: only the test sources change.
      if(unoptimised)
        set_source_files_properties(${test_srcs} TARGET_DIRECTORY ${t} PROPERTIES COMPILE_OPTIONS -O0)
      endif()
    else()
      # A target of test sources only: unoptimised as a whole, and compiled a few files to
      # one translation unit, so the test framework's headers are read once per batch.
      if(unoptimised)
        target_compile_options(${t} PRIVATE -O0)
      endif()
      if(ZOR_UNITY_TESTS)
        set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      endif()
    endif()
  endforeach()
endfunction()
