// Where the library's code was loaded from.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/ssl/ntx_envvar.h"

namespace {

TEST(LibraryStart, LoadedFromTheFileThatHoldsTheCode) {
  // Linked statically here: the code is in this program.
  char* path = sslLibraryLoadedFrom();
  ASSERT_NE(path, nullptr);
  char* self = realpath("/proc/self/exe", nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_STREQ(path, self);
  free(self);
  ntx_free(path, nullptr);
}

}  // namespace
