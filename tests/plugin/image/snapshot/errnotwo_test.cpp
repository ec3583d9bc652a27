// A program that holds both the plug-in's and the client's errno translations: each
// caller gets its own table.
#include <gtest/gtest.h>

#include <cerrno>

#include "common/unx/errnotrans.h"
#include "plugin/image/unx/psvolume.h"

namespace {

TEST(TwoErrnoTables, EachCallerGetsItsOwnCodes) {
  const struct {
    const char* name;
    int err;
    int plugin, client;
  } rows[] = {
      {"EACCES", EACCES, 4171, 106},
      {"ENOENT", ENOENT, 4181, 104},
      {"ENOSPC", ENOSPC, 4175, 111},
      {"ESTALE", ESTALE, 4177, 171},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(img::TransErrno(r.err, "open"), r.plugin) << r.name;
    EXPECT_EQ(TransErrno(r.err, "open"), r.client) << r.name;
  }
}

}  // namespace
