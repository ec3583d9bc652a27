// The server file-space table's registration and the joining of file spaces of one
// lower-case name, against the stand-in server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsreg.h"
#include "common/ut/base/byteorder.h"
#include "standin_util.h"

namespace cutest {
namespace {

class FsTableStandin : public CuFixture {
 protected:
  void TearDown() override {
    if (table_) delete_CorrSTable(table_);
    if (spec_) fmDeleteFileSpec(spec_);
    CuFixture::TearDown();
  }
  corrSTable_t* freshTable() {
    if (table_) delete_CorrSTable(table_);
    table_ = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    return table_;
  }
  std::vector<std::string> names(Session* s) {
    char node[] = "NODE1", star[] = "*";
    std::vector<std::string> out;
    if (cuFSQry(s, node, star, 0) != 0) return out;
    for (;;) {
      fileSpaceInfo_t r;
      memset(&r, 0, sizeof r);
      if (cuGetFSQryResp(s, &r, 1025, 33) != 0) break;
      out.push_back(r.fsName);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  int add(Session* s, const char* name) {
    char n[1025], t[33] = "EXT4";
    snprintf(n, sizeof n, "%s", name);
    uint8_t info[8] = {};
    return cuFSAdd(s, n, t, info, 8, '/', 0, 100, 50);
  }
  corrSTable_t* table_ = nullptr;
  fileSpec_t* spec_ = nullptr;
};

TEST_F(FsTableStandin, RegistrationKeepsOneEntryAndReturnsTheId) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  const std::string fs = tmp_.path();
  spec_ = fmNewFileSpec(fs.c_str(), "", "");
  corrSTable_t* t = freshTable();
  ASSERT_NE(t, nullptr);
  uint32_t id = 0;
  ASSERT_EQ(t->ctCheckAddFileSpace(s.get(), fs.c_str(), 0, &id, spec_), 0) << srv_.Log();
  EXPECT_NE(id, 0u);
  ASSERT_EQ(t->ctGetNumEntries(), 1u);
  _CorrSInfo* e = t->ctFindItem(id, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->fsName, fs.c_str());
  // Registering again refreshes and keeps the one entry.
  uint32_t again = 0;
  ASSERT_EQ(t->ctCheckAddFileSpace(s.get(), fs.c_str(), 0, &again, spec_), 0);
  EXPECT_EQ(again, id);
  EXPECT_EQ(t->ctGetNumEntries(), 1u);

  // On a replica the file space is read-only: no entry, but its id.
  s.reset();
  auto rs = Reconnect(std::string(kFsBits) + "role replica\n");
  ASSERT_TRUE(rs);
  corrSTable_t* ro = freshTable();
  uint32_t roId = 0;
  EXPECT_EQ(ro->ctCheckAddFileSpace(rs.get(), fs.c_str(), 0, &roId, spec_), RC_FS_READ_ONLY);
  EXPECT_EQ(roId, id);
  EXPECT_EQ(ro->ctGetNumEntries(), 0u);
}

TEST_F(FsTableStandin, ExactCaseFileSpaceKeepsTheNameTheOthersMoveAside) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  for (const char* n : {"/vm", "/VM", "/Vm"}) ASSERT_EQ(add(s.get(), n), 0);
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  snprintf(info.fsName, sizeof info.fsName, "/vm");
  ASSERT_EQ(fsNameMigrateVMP(s.get(), nullptr, &info), 0) << srv_.Log();
  EXPECT_EQ(names(s.get()), (std::vector<std::string>{"/vm", "/vm_save_01", "/vm_save_02"}));
  // A name with capitals is left alone.
  snprintf(info.fsName, sizeof info.fsName, "/VM");
  EXPECT_EQ(fsNameMigrateVMP(s.get(), nullptr, &info), 0);
}

TEST_F(FsTableStandin, MostRecentlyBackedUpKeepsTheNameForType56) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  for (const char* n : {"/vm", "/VM", "/Vm"}) ASSERT_EQ(add(s.get(), n), 0);
  // /VM was backed up last.
  ASSERT_EQ(fsIncrDateUpdate(s.get(), 2, "/VM", 0x08, nullptr), 0);
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  snprintf(info.fsName, sizeof info.fsName, "/vm");
  info.basicType = 56;
  ASSERT_EQ(fsNameMigrateVMP(s.get(), nullptr, &info), 0) << srv_.Log();
  // The counter rises with every attempt: /vm -> _01, /VM -> /vm, /Vm -> _03.
  EXPECT_EQ(names(s.get()), (std::vector<std::string>{"/vm", "/vm_save_01", "/vm_save_03"}));
}

// For type 56 an exact-case entry that was backed up last is still an attempt: the
// counter rises past it.
TEST_F(FsTableStandin, Type56CountsTheExactCaseEntryBackedUpLast) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  for (const char* n : {"/vm", "/VM", "/Vm"}) ASSERT_EQ(add(s.get(), n), 0);
  ASSERT_EQ(fsIncrDateUpdate(s.get(), 1, "/vm", 0x08, nullptr), 0);
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  snprintf(info.fsName, sizeof info.fsName, "/vm");
  info.basicType = 56;
  ASSERT_EQ(fsNameMigrateVMP(s.get(), nullptr, &info), 0) << srv_.Log();
  EXPECT_EQ(names(s.get()), (std::vector<std::string>{"/vm", "/vm_save_02", "/vm_save_03"}));
}

TEST_F(FsTableStandin, SingleFileSpaceOfAnotherCaseTakesTheName) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/DATA"), 0);
  ASSERT_EQ(add(s.get(), "/other"), 0);
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  snprintf(info.fsName, sizeof info.fsName, "/data");
  ASSERT_EQ(fsNameMigrateVMP(s.get(), nullptr, &info), 0);
  EXPECT_EQ(names(s.get()), (std::vector<std::string>{"/data", "/other"}));
}

// A failure to add the entry to the table is not the call's: the file space is registered
// and its id handed back.
TEST_F(FsTableStandin, FailureToAddTheEntryIsNotTheResult) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  const std::string fs = tmp_.path();
  spec_ = fmNewFileSpec(fs.c_str(), "", "");
  corrSTable_t* t = freshTable();
  const int32_t pool = t->pool;
  t->pool = -1;  // no memory for the entry
  uint32_t id = 0;
  EXPECT_EQ(t->ctCheckAddFileSpace(s.get(), fs.c_str(), 0, &id, spec_), 0);
  t->pool = pool;
  EXPECT_NE(id, 0u);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  EXPECT_EQ(names(s.get()), (std::vector<std::string>{fs}));  // registered on the server all the same
}

TEST_F(FsTableStandin, NotFoundAfterRegistrationGives162) {
  ScriptSess ss;
  clientOptions o;
  ss.options = &o;
  // Not found, registered, and then not found again.
  ss.answers = {Hex("0006 13 A5 02 02"), Hex("0006 13 A5 01 00"), Hex("0006 13 A5 02 02")};
  spec_ = fmNewFileSpec(tmp_.path().c_str(), "", "");
  corrSTable_t* t = freshTable();
  uint32_t id = 77;
  EXPECT_EQ(t->ctCheckAddFileSpace(&ss, tmp_.path().c_str(), 0, &id, spec_), 162);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
}

}  // namespace
}  // namespace cutest
