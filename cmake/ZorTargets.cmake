# Test discovery: every folder under tests/ that holds *_test.cpp files becomes one
# GoogleTest executable named after its path (tests/common/mem -> test_common_mem),
# linked with the common library.  A folder with its own CMakeLists.txt builds itself.
#
# A test folder whose tests start threads holds a file named THREADS.  Its tests get
# the ctest label "threads" and its programs join the target zor_thread_tests.  With
# ZOR_TSAN only those folders are configured, and scripts/test builds only
# zor_thread_tests, so the ThreadSanitizer build compiles what the thread tests link.
function(zor_add_test_dirs root)
  add_custom_target(zor_thread_tests)
  # Every test name is readable: parameterised cases carry names, not their bytes.
  add_test(NAME test_names_are_readable
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/ZorCheckTestNames.cmake)
  if(NOT ZOR_TSAN)
    zor_add_single_definition_test()
  endif()
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${root}/*_test.cpp)
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${root}/*/CMakeLists.txt)
  # The scanner's tests belong to its own tree (cmake/ZorScanner.cmake).
  zor_scanner_drop_tests(all_tests)
  zor_scanner_drop_tests(own_lists)
  set(own_dirs "")
  foreach(l ${own_lists})
    get_filename_component(d ${l} DIRECTORY)
    list(APPEND own_dirs ${d})
    if(EXISTS ${d}/THREADS)
      add_subdirectory(${d})
      # Every test of the folder carries the label; every program it builds is a thread-test program.
      set_property(DIRECTORY ${d} PROPERTY LABELS threads)
      get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(NOT type STREQUAL "UTILITY")
          add_dependencies(zor_thread_tests ${t})
        endif()
      endforeach()
    elseif(NOT ZOR_TSAN)
      add_subdirectory(${d})
    endif()
  endforeach()
  set(dirs "")
  foreach(t ${all_tests})
    get_filename_component(d ${t} DIRECTORY)
    set(skip FALSE)
    foreach(o ${own_dirs})
      string(FIND "${d}/" "${o}/" pos)
      if(pos EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    if(NOT skip)
      list(APPEND dirs ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d ${dirs})
    set(props TIMEOUT 300)
    set(threads FALSE)
    if(EXISTS ${d}/THREADS)
      set(threads TRUE)
      list(APPEND props LABELS threads)
    elseif(ZOR_TSAN)
      continue()
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*_test.cpp ${d}/*_util.cpp)
    file(RELATIVE_PATH rel ${root} ${d})
    string(REPLACE "/" "_" name "test_${rel}")
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE zorcommon GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${d} ${root})
    target_compile_definitions(${name} PRIVATE ZOR_TEST_SRC_DIR="${d}" ZOR_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}"
      ZOR_NLS_DIR="${ZOR_NLS_DIR}")
    add_dependencies(${name} zorcatalogues)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES PROPERTIES ${props})
    if(threads)
      add_dependencies(zor_thread_tests ${name})
    endif()
  endforeach()
endfunction()

# Every function and object of our multi-file static libraries has one definition, so no
# program depends on the order of a library's members.
function(zor_add_single_definition_test)
  set(archives "")
  foreach(lib zorcommon standin_core vtruntime vtlookup cpusurvey_core)
    if(TARGET ${lib})
      list(APPEND archives $<TARGET_FILE:${lib}>)
    endif()
  endforeach()
  if(archives)
    add_test(NAME static_libraries_define_each_symbol_once
             COMMAND ${CMAKE_COMMAND} "-DARCHIVES=${archives}" -DNM=${CMAKE_NM}
                     -P ${CMAKE_SOURCE_DIR}/cmake/ZorCheckSingleDefinitions.cmake)
  endif()
endfunction()

# zor_link_all_defined(TARGET): the shared library TARGET leaves no symbol for the loader to
# find (-Wl,--no-undefined).  Not with clang's sanitizers or fuzzer coverage: their runtime
# is linked into the program, so a library's references to it stay open until load time.
function(zor_link_all_defined target)
  # The fuzz trees link every such library once (fuzz-link-check.txt), so a break shows.
  set_property(GLOBAL APPEND PROPERTY ZOR_LINK_ALL_DEFINED ${target})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (ZOR_SANITIZE OR ZOR_TSAN OR ZOR_FUZZ))
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()
