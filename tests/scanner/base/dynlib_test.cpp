// Loading shared libraries and resolving their symbols.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scanner/base/DynamicLibrary.h"
#include "scanner/base/ErrorManager.h"

namespace {

// Loads shared libraries and looks up symbols, checking both the returned code and the out
// parameter. A successful load hands over an object that the caller deletes. A failed one sets the
// pointer to null and leaves the function, file and line in the error manager.
TEST(DynamicLibraryTest, LoadAndResolve) {
  DynamicLibrary* lib = nullptr;
  ASSERT_EQ(DynamicLibrary::load(String("libz.so.1"), lib), BASE_OK);
  ASSERT_NE(lib, nullptr);
  void* fn = nullptr;
  ASSERT_EQ(lib->resolveSymbol(String(L"zlibVersion"), fn), BASE_OK);
  ASSERT_NE(fn, nullptr);
  const char* version = reinterpret_cast<const char* (*)()>(fn)();
  EXPECT_EQ(version[0], '1');
  // Starts non-null so that the null check below proves resolveSymbol clears it on failure.
  void* missing = &fn;
  EXPECT_EQ(lib->resolveSymbol(String(L"no_such_symbol_here"), missing), BASE_ERR_LIB_SYMBOL);
  EXPECT_EQ(missing, nullptr);
  delete lib;
}

TEST(DynamicLibraryTest, MissingLibraryIsRecordedWithFileAndLine) {
  // A dummy address, never dereferenced; load has to overwrite it with null.
  DynamicLibrary* lib = reinterpret_cast<DynamicLibrary*>(0x1);
  EXPECT_EQ(DynamicLibrary::load(String("/no/such/libthing.so"), lib), BASE_ERR_LIB_LOAD);
  EXPECT_EQ(lib, nullptr);
  long need = 0;
  // A null buffer asks for the size, terminator included.
  ErrorManager::getStackDump(nullptr, &need);
  std::string dump((size_t)need, '\0');
  ErrorManager::getStackDump(dump.data(), &need);
  EXPECT_STREQ(dump.c_str(), "DynamicLibrary::load()\n");
  const char* file = nullptr;
  int line = 0;
  ErrorManager::getFile(&file);
  ErrorManager::getLine(&line);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(std::strstr(file, "DynamicLibrary"), nullptr);
  EXPECT_GT(line, 0);
}

TEST(DynamicLibraryDeathTest, NullHandleStops) {
  EXPECT_DEATH({ DynamicLibrary lib(String("x"), nullptr); }, "library != NULL_LIBRARY_HANDLE");
  EXPECT_DEATH(DynamicLibrary::unload(nullptr), "i_LibraryHandle != NULL_LIBRARY_HANDLE");
}

}  // namespace
