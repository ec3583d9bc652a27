// Binding the object of a logical-group request: a group leader's object must be
// readable, and the class numbers the request carries stay the group's.
#include <gtest/gtest.h>

#include <string>

#include "common/ba/rec/baspec.h"
#include "common/ba/scan/bascan.h"
#include "common/ba/txn/baobj.h"
#include "common/filem/fmname.h"
#include "tests/common/test_files.h"

namespace {

// Calls BindGroupPolicy once for each row and compares its success and the request's class numbers
// afterwards. A single file is written to a temporary directory, and a row names either that file
// or one that was never created.
struct Case {
  const char* name;
  dsBackType_t kind;
  bool exists;
  uint32_t mc, cg;
  bool ok;
};

TEST(BindGroupPolicy, ALeaderMustBeReadableAndKeepsTheRequestsClass) {
  TestTempDir dir{"grpbind"};
  ASSERT_TRUE(testWriteFile(dir.file("leader"), "x"));
  const Case cases[] = {
      {"a leader that exists, with the request's class", backType_GroupLeader, true, 7, 9, true},
      {"a leader that exists, without a class", backType_GroupLeader, true, 0, 0, true},
      {"a leader that is gone", backType_GroupLeader, false, 7, 9, false},
      {"a member of a group", backType_GroupFull, false, 7, 9, true},
      {"a member of an incremental group without a class", backType_GroupIncremental, false, 0, 0, true},
      {"a plain selective", backType_Selective, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    // The member and selective rows name the absent file too and must still succeed; a missing
    // object fails the leader alone.
    fileSpec_t* f = fmNewFileSpec("/", dir.path().c_str(), c.exists ? "/leader" : "/gone");
    ASSERT_NE(f, nullptr);
    backupSpec req = baInitDefaultSpec(f, c.kind);
    req.groupMcNum = c.mc;
    req.groupCgNum = c.cg;
    req.inGroup = c.kind != backType_Selective ? 1 : 0;
    const int rc = BindGroupPolicy(&req, nullptr);
    if (c.ok)
      EXPECT_EQ(rc, 0) << c.name;
    else
      EXPECT_NE(rc, 0) << c.name;
    // Checked after a failed bind as well: 7 and 9 must survive it, and a request that came with 0
    // and 0 must not have them filled in.
    EXPECT_EQ(req.groupMcNum, c.mc) << c.name;
    EXPECT_EQ(req.groupCgNum, c.cg) << c.name;
    fmDeleteFileSpec(f);
  }
}

}  // namespace
