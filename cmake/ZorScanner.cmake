# The scanner family: scanner/*, the platform stand-ins named below, tests/scanner,
# fuzz/scanner and bench/scanner.  Its programs and libraries are 32-bit: the tree
# configured with cmake/i386-linux-gnu.cmake builds all of it (zor_scanner_tree) and
# nothing of the client family.  The 64-bit tree builds none of it, except that its
# ThreadSanitizer build (ZOR_TSAN) builds the scanner's thread tests and what they link
# (zor_scanner_thread_tests), because ThreadSanitizer has no i386 runtime.
#
# Conventions:
# - scanner/<dir>/CMakeLists.txt builds that folder's deliverables.  ZOR_SCANNER32 is ON in
#   the 32-bit tree and OFF in the 64-bit ThreadSanitizer build, where the folder is added
#   EXCLUDE_FROM_ALL (only what a thread test links is compiled).  It may define an
#   INTERFACE library scanner_<dir> of what its tests link; a stand-in platform/<name>
#   likewise platform_<name>.
# - tests/scanner/<dir>/... and tests/platform/<name>/... (of a stand-in below): the
#   *_test.cpp and *_util.cpp files of one folder become one GoogleTest program named
#   after the folder (test_scanner_<dir>_...), linking scanner_<dir> or platform_<name>
#   when it exists; a folder with its own CMakeLists.txt builds itself.  A folder whose
#   tests start threads holds a file THREADS (as in the rest of tests/): its tests carry
#   the label "threads" and are also built 64-bit in the ThreadSanitizer build, so they
#   must not depend on ILP32 (such tests go in a folder of their own).
# - fuzz/scanner/NAME_fuzz.cpp with its seed corpus in fuzz/scanner/corpus/NAME/: a
#   libFuzzer program with ZOR_FUZZ and clang, otherwise linked with the corpus-replay
#   driver (fuzz/driver.cpp); either way the test fuzz_NAME_corpus replays the corpus.
#   fuzz/scanner/NAME_fuzz.cmake, when present, adds to the target (links, definitions).
# - bench/scanner/NAME_bench.cpp, with bench/scanner/NAME_bench.cmake when present; linked
#   with the shared main bench/zorbench_main.cpp (no main of its own).
# - Every scanner target links zorscanner (the source root and the thread library).

# Folders of platform/ that stand in for what the scanner's host supplies, one a line.
set(ZOR_SCANNER_PLATFORM_DIRS
  xmlrelay
  hostroot
  kstat
  procbind
  shellcmd
  physmem
  sysinfo
  swapctl
  kbd
  dkio
  prvcache
)
set(ZOR_SCANNER_PLATFORM_PATHS "")
set(ZOR_SCANNER_TEST_ROOTS ${CMAKE_SOURCE_DIR}/tests/scanner)
foreach(name ${ZOR_SCANNER_PLATFORM_DIRS})
  list(APPEND ZOR_SCANNER_PLATFORM_PATHS ${CMAKE_SOURCE_DIR}/platform/${name})
  list(APPEND ZOR_SCANNER_TEST_ROOTS ${CMAKE_SOURCE_DIR}/tests/platform/${name})
endforeach()

# Drops from the list named var the paths below the scanner's test folders (for the
# 64-bit tree's own test discovery).
function(zor_scanner_drop_tests var)
  set(kept "")
  foreach(path ${${var}})
    set(mine FALSE)
    foreach(root ${ZOR_SCANNER_TEST_ROOTS})
      string(FIND "${path}" "${root}/" pos)
      if(pos EQUAL 0)
        set(mine TRUE)
      endif()
    endforeach()
    if(NOT mine)
      list(APPEND kept ${path})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

# Adds the stand-ins and scanner/*; EXCLUDE_FROM_ALL as the argument for the thread build.
function(zor_scanner_add_folders)
  add_library(zorscanner INTERFACE)
  target_include_directories(zorscanner INTERFACE ${CMAKE_SOURCE_DIR})
  target_link_libraries(zorscanner INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
  foreach(dir ${ZOR_SCANNER_PLATFORM_PATHS})
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir} ${ARGN})
    endif()
  endforeach()
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scanner/*/CMakeLists.txt)
  foreach(l ${lists})
    get_filename_component(dir ${l} DIRECTORY)
    add_subdirectory(${dir} ${ARGN})
  endforeach()
endfunction()

# Marks the test programs of a THREADS folder: ctest label "threads", and in the 64-bit
# tree members of zor_thread_tests (the ThreadSanitizer build's target).
function(zor_scanner_thread_program name)
  if(TARGET zor_thread_tests)
    add_dependencies(zor_thread_tests ${name})
  endif()
endfunction()

# One GoogleTest program of a test folder d: tests/scanner/<dir>/... links scanner_<dir>,
# tests/platform/<name>/... links platform_<name>, where the code folder defines it.
function(zor_scanner_test_program name d)
  add_executable(${name} ${ARGN})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
  string(REGEX MATCH "^[^/]+/[^/]+" code "${rel}")
  string(REPLACE "/" "_" code "${code}")
  target_link_libraries(${name} PRIVATE zorscanner GTest::gtest GTest::gmock GTest::gtest_main)
  # A test folder of a code folder links what that folder offers its tests; a code folder
  # that offers nothing (a dependency missing, a target renamed) stops the configuration.
  string(REGEX MATCH "^[^/]+/[^/]+" code_dir "${rel}")
  if(code AND TARGET ${code})
    target_link_libraries(${name} PRIVATE ${code})
  elseif(code AND EXISTS ${CMAKE_SOURCE_DIR}/${code_dir}/CMakeLists.txt)
    message(FATAL_ERROR "${d}: ${code_dir} defines no target ${code} for its tests to link")
  endif()
  target_include_directories(${name} PRIVATE ${d} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE ZOR_TEST_SRC_DIR="${d}"
    ZOR_TEST_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set(props TIMEOUT 300)
  if(EXISTS ${d}/THREADS)
    list(APPEND props LABELS threads)
    zor_scanner_thread_program(${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES PROPERTIES ${props})
endfunction()

# Test programs of tests/scanner and tests/platform/<stand-in>; THREADS takes only the
# folders marked THREADS.
function(zor_scanner_add_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "THREADS" "" "")
  set(all_tests "")
  set(own_lists "")
  foreach(root ${ZOR_SCANNER_TEST_ROOTS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/*_test.cpp)
    list(APPEND all_tests ${found})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/CMakeLists.txt)
    list(APPEND own_lists ${found})
  endforeach()
  set(own_dirs "")
  foreach(l ${own_lists})
    get_filename_component(d ${l} DIRECTORY)
    list(APPEND own_dirs ${d})
    if(EXISTS ${d}/THREADS)
      add_subdirectory(${d})
      set_property(DIRECTORY ${d} PROPERTY LABELS threads)
      get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t ${targets})
        get_target_property(type ${t} TYPE)
        if(NOT type STREQUAL "UTILITY")
          zor_scanner_thread_program(${t})
        endif()
      endforeach()
    elseif(NOT arg_THREADS)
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
    if(arg_THREADS AND NOT EXISTS ${d}/THREADS)
      set(skip TRUE)
    endif()
    if(NOT skip)
      list(APPEND dirs ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d ${dirs})
    file(GLOB srcs CONFIGURE_DEPENDS ${d}/*_test.cpp ${d}/*_util.cpp)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${d})
    string(REPLACE "/" "_" name "test_${rel}")
    zor_scanner_test_program(${name} ${d} ${srcs})
  endforeach()
  if(NOT arg_THREADS)
    zor_add_single_definition_test()
  endif()
endfunction()

function(zor_scanner_add_fuzz)
  set(dir ${CMAKE_SOURCE_DIR}/fuzz/scanner)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" short ${name})
    # cmake/ZorFuzz.cmake: libFuzzer or corpus replay, the replay test, and coverage of
    # every library the target links (also those its NAME_fuzz.cmake adds).
    zor_add_fuzz_target(${name} SOURCES ${src} LIBS zorscanner CORPUS ${dir}/corpus/${short})
    include(${dir}/${name}.cmake OPTIONAL)
  endforeach()
endfunction()

function(zor_scanner_add_bench)
  set(dir ${CMAKE_SOURCE_DIR}/bench/scanner)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    # The shared main of bench/ repeats every benchmark and reports median, min and max.
    file(STRINGS ${src} own_main REGEX "BENCHMARK_MAIN|int main")
    if(own_main)
      message(FATAL_ERROR "${src}: benchmarks use the shared main of bench/zorbench_main.cpp; drop its own main")
    endif()
    add_executable(${name} ${src} ${CMAKE_SOURCE_DIR}/bench/zorbench_main.cpp)
    target_link_libraries(${name} PRIVATE zorscanner benchmark::benchmark)
    include(${dir}/${name}.cmake OPTIONAL)
  endforeach()
endfunction()

# The whole 32-bit tree.
macro(zor_scanner_tree)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    message(FATAL_ERROR "the scanner tree needs a 32-bit compiler (got ${CMAKE_SIZEOF_VOID_P}-byte pointers)")
  endif()
  if(ZOR_TSAN)
    message(FATAL_ERROR "ThreadSanitizer has no i386 runtime: the scanner's thread tests "
      "run under it in the 64-bit tree's ThreadSanitizer build")
  endif()
  zor_scanner_add_folders()
  if(ZOR_TESTS)
    enable_testing()
    zor_require_test_tools()
    zor_require_package(GTest libgtest-dev)
    include(GoogleTest)
    zor_scanner_add_tests()
    # The scanner's layers as link facts: the objects of this tree against its table.
    add_subdirectory(tools/layercheck)
    add_test(NAME scanner_calls_keep_to_their_layers
             COMMAND zorlayercheck --root ${CMAKE_SOURCE_DIR}
                     --table ${CMAKE_SOURCE_DIR}/tools/layercheck/layers-scanner.txt --objects ${CMAKE_BINARY_DIR})
    # The top folders' table over this tree's objects: the scanner and the stand-ins built on it.
    add_test(NAME top_calls_of_the_scanner_tree_keep_to_their_layers
             COMMAND zorlayercheck --root ${CMAKE_SOURCE_DIR}
                     --table ${CMAKE_SOURCE_DIR}/tools/layercheck/layers-top.txt --objects ${CMAKE_BINARY_DIR})
  endif()
  zor_scanner_add_fuzz()
  if(ZOR_BENCH)
    zor_require_package(benchmark libbenchmark-dev)
    zor_scanner_add_bench()
  endif()
endmacro()

# The scanner's thread tests in the 64-bit ThreadSanitizer build (tests enabled).
function(zor_scanner_thread_tests)
  zor_scanner_add_folders(EXCLUDE_FROM_ALL)
  zor_scanner_add_tests(THREADS)
endfunction()
