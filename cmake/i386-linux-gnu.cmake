# Toolchain of the 32-bit scanner tree: the host compilers with -m32 over Debian's i386
# architecture (multilib runtime, libraries and their CMake and pkg-config files from
# /usr/lib/i386-linux-gnu only).  Configure with
#   cmake -S . -B build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux-gnu.cmake
# and the top-level CMakeLists.txt builds the scanner family alone (cmake/ZorScanner.cmake).
# CC/CXX choose the compilers as usual (gcc by default, clang for the libFuzzer build).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Large-file interfaces stay on: without them statvfs and lstat fail with EOVERFLOW on
# file systems and files past 2^31 blocks or bytes.
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Look for libraries, packages and headers of the i386 architecture only; the amd64
# folders are never searched, so nothing 64-bit can be picked up by accident.
set(CMAKE_IGNORE_PATH
  /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu /usr/local/lib/x86_64-linux-gnu
  /lib64 /usr/lib64
  /usr/lib/x86_64-linux-gnu/cmake /usr/include/x86_64-linux-gnu)
set(CMAKE_IGNORE_PREFIX_PATH /usr/lib/x86_64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Marks the tree for the top-level CMakeLists.txt.
set(ZOR_SCANNER32 ON)
