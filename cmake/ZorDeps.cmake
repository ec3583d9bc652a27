# Outside dependencies of the builds and the tests.  Every library, header and program
# the trees use is found through these functions: a missing one stops the configuration
# with the name of the Debian package that brings it (all of them are in scripts/deps.txt),
# so no target is dropped or linked against nothing on a machine that lacks it.

# The Debian package name in this tree: the 32-bit tree takes the i386 library packages;
# programs (TOOL) are the machine's own.
function(zor_debian_package out package)
  if(ZOR_SCANNER32 AND NOT package MATCHES ":" AND NOT "TOOL" IN_LIST ARGN)
    set(package "${package}:i386")
  endif()
  set(${out} ${package} PARENT_SCOPE)
endfunction()

# Every package a tree relies on is in scripts/deps.txt, whether this machine has it or not:
# a fresh machine gets only what the list names.
function(zor_listed package)
  zor_debian_package(package ${package} ${ARGN})
  get_property(listed GLOBAL PROPERTY ZOR_DEPS_LISTED)
  if(NOT listed)
    file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/deps.txt lines REGEX "^[^#]")
    set(listed "")
    foreach(l ${lines})
      string(STRIP "${l}" l)
      list(APPEND listed ${l})
    endforeach()
    set_property(GLOBAL PROPERTY ZOR_DEPS_LISTED "${listed}")
  endif()
  if(NOT package IN_LIST listed)
    message(FATAL_ERROR "the Debian package ${package} is used by this tree but scripts/deps.txt "
      "does not list it: add it there")
  endif()
endfunction()

function(zor_missing what package)
  zor_debian_package(package ${package} ${ARGN})
  message(FATAL_ERROR "${what} not found: install the Debian package ${package} "
    "(scripts/deps.txt lists it; scripts/test installs the list)")
endfunction()

# zor_require_package(NAME DEBIAN_PACKAGE [find_package arguments...])
macro(zor_require_package name package)
  zor_listed(${package})
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    zor_missing("CMake package ${name}" ${package})
  endif()
endmacro()

# zor_require_pkg_config(PREFIX MODULE DEBIAN_PACKAGE): an IMPORTED_TARGET PkgConfig::PREFIX.
macro(zor_require_pkg_config prefix module package)
  zor_listed(${package})
  zor_listed(pkg-config TOOL)
  find_package(PkgConfig QUIET)
  if(NOT PkgConfig_FOUND)
    zor_missing("pkg-config" pkg-config TOOL)
  endif()
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    zor_missing("pkg-config module ${module}" ${package})
  endif()
endmacro()

# zor_require_path(VAR FILE DEBIAN_PACKAGE [find_path arguments...])
function(zor_require_path var file package)
  zor_listed(${package})
  find_path(${var} ${file} ${ARGN})
  if(NOT ${var})
    zor_missing("Header ${file}" ${package})
  endif()
endfunction()

# zor_require_program(VAR PROGRAM DEBIAN_PACKAGE [find_program arguments...])
function(zor_require_program var program package)
  zor_listed(${package} TOOL)
  find_program(${var} ${program} ${ARGN})
  if(NOT ${var})
    zor_missing("Program ${program}" ${package} TOOL)
  endif()
endfunction()

# zor_require_file(PATH DEBIAN_PACKAGE): a file a test loads by its fixed path.
function(zor_require_file path package)
  zor_listed(${package} TOOL)
  if(NOT EXISTS ${path})
    zor_missing("${path}" ${package} TOOL)
  endif()
endfunction()

# The programs the tests run as peers and second readers (tests call them by name, or
# by the path a definition hands them).  Checked in every tree that builds tests.
function(zor_require_test_tools)
  set(tools
    "ZOR_OPENSSL_BIN openssl openssl"
    "ZOR_GETFACL_BIN getfacl acl"
    "ZOR_SETFACL_BIN setfacl acl"
    "ZOR_IPCS_BIN ipcs util-linux"
    "ZOR_ICONV_BIN iconv libc-bin"
    "ZOR_GENCAT_BIN gencat libc-bin"
    "ZOR_CMP_BIN cmp diffutils"
    "ZOR_XMLLINT_BIN xmllint libxml2-utils")
  if(ZOR_SCANNER32 OR ZOR_TSAN)
    list(APPEND tools
      "ZOR_GZIP_BIN gzip gzip"
      "ZOR_ZIP_BIN zip zip"
      "ZOR_LSCPU_BIN lscpu util-linux"
      "ZOR_LSPCI_BIN lspci pciutils"
      "ZOR_IP_BIN ip iproute2"
      "ZOR_SGINQ_BIN sg_inq sg3-utils"
      "ZOR_LSHW_BIN lshw lshw"
      "ZOR_FILE_BIN file file"
      "ZOR_FIND_BIN find findutils"
      "ZOR_FINDMNT_BIN findmnt util-linux"
      "ZOR_MD5SUM_BIN md5sum coreutils")
  endif()
  if(NOT ZOR_SCANNER32)
    list(APPEND tools
      "ZOR_COMPRESS_BIN compress ncompress"
      "ZOR_PKCS11_TOOL_BIN pkcs11-tool opensc"
      "ZOR_XXD_BIN xxd xxd"
      "ZOR_SQLITE3_BIN sqlite3 sqlite3"
      "ZOR_READELF_BIN readelf binutils"
      "ZOR_SOCAT_BIN socat socat"
      "ZOR_RSYNC_BIN rsync rsync"
      "ZOR_GETFATTR_BIN getfattr attr"
      "ZOR_SETFATTR_BIN setfattr attr"
      "ZOR_DIFF_BIN diff diffutils"
      "ZOR_STAT_BIN stat coreutils"
      "ZOR_BASE64_BIN base64 coreutils"
      "ZOR_CURL_BIN curl curl"
      "ZOR_CHROMIUM_BIN chromium chromium")
  endif()
  foreach(t ${tools})
    separate_arguments(t)
    list(GET t 0 var)
    list(GET t 1 program)
    list(GET t 2 package)
    zor_require_program(${var} ${program} ${package})
  endforeach()
  if(ZOR_SCANNER32 OR ZOR_TSAN)
    # The SMBIOS tests compare with dmidecode, which lives in the administrator's folders.
    zor_require_program(ZOR_DMIDECODE_BIN dmidecode dmidecode PATHS /usr/sbin /sbin)
  endif()
  # Debian's interpreter, whose modules the Debian python3-* packages install.
  zor_require_program(ZOR_PYTHON3_BIN python3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT ZOR_SCANNER32)
    zor_require_file(/usr/lib/softhsm/libsofthsm2.so softhsm2)
    zor_listed(python3-pykcs11 TOOL)
    execute_process(COMMAND ${ZOR_PYTHON3_BIN} -c "import PyKCS11"
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
      zor_missing("Python module PyKCS11" python3-pykcs11 TOOL)
    endif()
  endif()
endfunction()
