// File-space registration and update: a real local folder registered with the stand-in
// and refreshed, the single-attribute updates, a replica's read-only file space, and
// scripted answers for the cases the stand-in never gives (a type UNKNOWN, an fsInfo of
// another length, two answers for one name, a unicode session).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/fs/fsreg.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/testflag.h"
#include "standin_util.h"
#include "common/com/sessfeat.h"

namespace cutest {
namespace {

struct Record {
  fileSpaceInfo_t rec;
  uint8_t info[513];
  explicit Record(const std::string& name, uint8_t drive = 0) {
    memset(&rec, 0, sizeof rec);
    memset(info, 0, sizeof info);
    snprintf(rec.fsName, sizeof rec.fsName, "%s", name.c_str());
    rec.driveNumber = drive;
    rec.fsInfo = info;
  }
};

class FsRegStandin : public CuFixture {
 protected:
  void TearDown() override {
    if (spec_) fmDeleteFileSpec(spec_);
    fsSetStatFn(nullptr);
    CuFixture::TearDown();
  }
  fileSpec_t* specOf(const std::string& fs) {
    if (spec_) fmDeleteFileSpec(spec_);
    spec_ = fmNewFileSpec(fs.c_str(), "", "");
    return spec_;
  }
  // Every file space of the node: name -> record.
  std::vector<fileSpaceInfo_t> all(Session* s) {
    char node[] = "NODE1", star[] = "*";
    std::vector<fileSpaceInfo_t> out;
    if (cuFSQry(s, node, star, 0) != 0) return out;
    for (;;) {
      fileSpaceInfo_t r;
      memset(&r, 0, sizeof r);
      if (cuGetFSQryResp(s, &r, 1025, 33) != 0) break;
      out.push_back(r);
    }
    return out;
  }
  int add(Session* s, const char* name, const char* type = "EXT4") {
    char n[1025], t[33];
    snprintf(n, sizeof n, "%s", name);
    snprintf(t, sizeof t, "%s", type);
    uint8_t info[8] = {};
    return cuFSAdd(s, n, t, info, 8, '/', 0, 100, 50);
  }
  fileSpec_t* spec_ = nullptr;
};

TEST_F(FsRegStandin, RegistersThenRefreshes) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  const std::string fs = tmp_.path();
  fioStatFSInfo local;
  memset(&local, 0, sizeof local);
  ASSERT_EQ(fioStatFS(specOf(fs), &local), 0);

  Record r(fs, 3);
  ASSERT_EQ(fsCheckAdd(s.get(), &r.rec, specOf(fs)), 0) << srv_.Log();
  EXPECT_EQ(r.rec.added, 1);
  EXPECT_NE(r.rec.fsID, 0u);
  EXPECT_EQ(spec_->fsID, r.rec.fsID);
  EXPECT_STREQ(spec_->fsServerCorr, fs.c_str());
  EXPECT_EQ(spec_->fsCsType, 0);
  std::vector<fileSpaceInfo_t> list = all(s.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].fsName, fs.c_str());
  EXPECT_STREQ(list[0].fsType, local.fsTypeName);
  EXPECT_EQ(list[0].fsInfoLen, 8);
  EXPECT_EQ(list[0].dirDelimiter, '/');
  EXPECT_EQ(list[0].capacity, local.fsCapacity);

  // The server's figures go stale; the next registration refreshes them (0xE4).
  uint64_t cap = 1, occ = 2;
  char colon = ':';
  ASSERT_EQ(CUFSUpd(s.get(), r.rec.fsID, 0xE0, nullptr, nullptr, nullptr, 0, &cap, &occ, &colon, 0), 0);
  Record again(fs, 3);
  ASSERT_EQ(fsCheckAdd(s.get(), &again.rec, specOf(fs)), 0) << srv_.Log();
  EXPECT_EQ(again.rec.added, 0);
  EXPECT_EQ(again.rec.fsID, r.rec.fsID);
  list = all(s.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].capacity, local.fsCapacity);
  EXPECT_EQ(list[0].dirDelimiter, '/');
  EXPECT_NE(list[0].occupancy, 2u);
}

TEST_F(FsRegStandin, ReplicaFileSpaceIsReadOnlyAndNotRefreshed) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  const std::string fs = tmp_.path();
  Record r(fs);
  ASSERT_EQ(fsCheckAdd(s.get(), &r.rec, specOf(fs)), 0);
  s.reset();
  auto rs = Reconnect(std::string(kFsBits) + "role replica\n");
  ASSERT_TRUE(rs);
  Record ro(fs);
  EXPECT_EQ(fsCheckAdd(rs.get(), &ro.rec, specOf(fs)), RC_FS_READ_ONLY);
  EXPECT_EQ(ro.rec.fsID, r.rec.fsID);
  EXPECT_EQ(spec_->fsID, r.rec.fsID);  // the id is known all the same
  EXPECT_EQ(srv_.Log().find("a change refused on a replica"), std::string::npos);  // no update was tried
}

TEST_F(FsRegStandin, FileSystemInformationFailureIsReturned) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  Record r("/no/such/file/system/here");
  EXPECT_NE(fsCheckAdd(s.get(), &r.rec, specOf("/no/such/file/system/here")), 0);
  EXPECT_TRUE(all(s.get()).empty());
}

TEST_F(FsRegStandin, NameUpdateSendsTheNewName) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/old"), 0);
  std::vector<fileSpaceInfo_t> list = all(s.get());
  ASSERT_EQ(list.size(), 1u);
  const uint32_t id = list[0].fsID;
  EXPECT_EQ(fsNameUpdate(s.get(), id + 1, "/old", "/new"), RC_FS_ID_MISMATCH);
  EXPECT_EQ(fsNameUpdate(s.get(), id, "/missing", "/new"), RC_FS_ID_MISMATCH);
  ASSERT_EQ(fsNameUpdate(s.get(), id, "/old", "/new"), 0);
  list = all(s.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].fsName, "/new");
  EXPECT_EQ(list[0].fsID, id);
}

TEST_F(FsRegStandin, TypeDelimiterAndDateUpdates) {
  auto s = Connect(kFsBits);
  ASSERT_TRUE(s);
  ASSERT_EQ(add(s.get(), "/data"), 0);
  ASSERT_EQ(fsTypeUpdate(s.get(), "/data", "XFS", nullptr), 0);
  EXPECT_EQ(fsTypeUpdate(s.get(), "/none", "XFS", "/hfs"), RC_FS_NO_DELIM_TARGET);
  ASSERT_EQ(fsDirDelimiterUpdate(s.get(), "/data", '\\'), 0);
  EXPECT_EQ(fsDirDelimiterUpdate(s.get(), "/none", '\\'), RC_FS_NO_DELIM_TARGET);
  std::vector<fileSpaceInfo_t> list = all(s.get());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].fsType, "XFS");
  EXPECT_EQ(list[0].dirDelimiter, '\\');
  EXPECT_EQ(GetTwo(list[0].backStartDate.year), 0);

  nfDate when;
  memset(&when, 0, sizeof when);
  ASSERT_EQ(fsIncrDateUpdate(s.get(), list[0].fsID, "/data", 0x08, &when), 0);
  EXPECT_GE(GetTwo(when.year), 2024);
  ASSERT_EQ(fsIncrDateUpdate(s.get(), list[0].fsID, "/data", 0x10, nullptr), 0);
  list = all(s.get());
  EXPECT_GE(GetTwo(list[0].backCompleteDate.year), 2024);
  EXPECT_EQ(fsIncrDateUpdate(s.get(), list[0].fsID, "/data", 0x20, &when), RC_FS_BAD_DATE_ACTION);
  memset(&when, 0x55, sizeof when);
  ASSERT_EQ(fsIncrDateUpdate(s.get(), list[0].fsID, "/data", 0x400, &when), 0);
  EXPECT_EQ(GetTwo(when.year), 0);
}

// ---- Scripted answers -------------------------------------------------------------------

class FsRegScript : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.options = &opts_;
    s_.features = {SESS_FUNC_FS_UPD_ENH};
    spec_ = fmNewFileSpec("/x", "", "");
    fsSetStatFn([](fileSpec_t*, fioStatFSInfo* info) {
      info->dirDelimiter = '/';
      info->fsCapacity = 0x10000;
      info->fsOccupancy = 0x8000;
      snprintf(info->fsTypeName, sizeof info->fsTypeName, "%s", gLocalType);
      return 0;
    });
  }
  void TearDown() override {
    fsSetStatFn(nullptr);
    fmDeleteFileSpec(spec_);
    TEST_DISABLEUNICODEFLAG.on = 0;
  }
  // The action vector of the FSUpdEnhanced sent, or -1.
  long sentAction() {
    for (const Bytes& v : s_.sent)
      if (v.size() >= 27 && v[2] == 8 && GetFour(v.data() + 4) == VB_FSUpdEnhanced)
        return static_cast<long>(GetEight(v.data() + 19));
    return -1;
  }
  static const char* gLocalType;
  clientOptions opts_;
  ScriptSess s_;
  fileSpec_t* spec_ = nullptr;
};
const char* FsRegScript::gLocalType = "EXT4";

TEST_F(FsRegScript, RefreshActionVectorDependsOnTheServersType) {
  struct Row {
    const char* server;
    const char* local;
    long action;
  } rows[] = {{"EXT4", "EXT4", 0xE4}, {"UNKNOWN", "NSS", 0xE6}, {"UNKNOWN", "EXT4", 0xE4}, {"EXT4", "NSS", 0xE4}};
  for (const Row& r : rows) {
    s_.sent.clear();
    gLocalType = r.local;
    FsResp resp;
    resp.name = "/x";
    resp.type = r.server;
    s_.answers = {resp.build(), kEndOk, kEndOk};
    Record rec("/x");
    ASSERT_EQ(fsCheckAdd(&s_, &rec.rec, spec_), 0) << r.server << " " << r.local;
    EXPECT_EQ(sentAction(), r.action) << r.server << " " << r.local;
  }
}

TEST_F(FsRegScript, InformationOfAnotherLengthCannotBeRefreshed) {
  struct Row {
    const char* type;
    int rc;
  } rows[] = {{"EXT4", RC_FS_INFO_LEN}, {"API:MYAPP", RC_FS_INFO_LEN_API}};
  for (const Row& r : rows) {
    FsResp resp;
    resp.name = "/x";
    resp.type = r.type;
    resp.info = Bytes(12, 0);
    s_.answers = {resp.build(), kEndOk};
    s_.sent.clear();
    Record rec("/x");
    EXPECT_EQ(fsCheckAdd(&s_, &rec.rec, spec_), r.rc) << r.type;
    EXPECT_EQ(sentAction(), -1);
  }
}

TEST_F(FsRegScript, TwoAnswersForOneNameGive136) {
  FsResp resp;
  resp.name = "/x";
  s_.answers = {resp.build(), resp.build(), kEndOk};
  Record rec("/x");
  EXPECT_EQ(fsCheckAdd(&s_, &rec.rec, spec_), 136);
}

TEST_F(FsRegScript, UnicodeSessionRegistersWithCodeSet0x7000) {
  s_.unicodeEnabled = 1;
  FsResp back;
  back.name = "/x";
  back.codePage = CU_CODEPAGE_UTF8;
  // Not found twice (plain, unicode), registered, found by the unicode query.
  s_.answers = {Hex("0006 13 A5 02 02"), Hex("0006 13 A5 02 02"), kEndOk, back.build(), kEndOk};
  Record rec("/x", 2);
  ASSERT_EQ(fsCheckAdd(&s_, &rec.rec, spec_), 0);
  const Bytes* addVerb = nullptr;
  for (const Bytes& v : s_.sent)
    if (v[2] == VB_FSAdd) addVerb = &v;
  ASSERT_NE(addVerb, nullptr);
  EXPECT_EQ(GetTwo(addVerb->data() + 17), CU_CODEPAGE_UTF8);
  // The information block carries the drive number in byte 7.
  const unsigned infoOff = GetTwo(addVerb->data() + 12);
  EXPECT_EQ((*addVerb)[35 + infoOff + 7], 2);
  EXPECT_EQ(rec.rec.added, 1);
  EXPECT_EQ(spec_->fsCsType, 1);
  EXPECT_EQ(sentAction(), -1);  // a new file space is not refreshed
}

TEST_F(FsRegScript, RefusalsBeforeAnyVerb) {
  Record rec("/x");
  ScriptSess noOptions;
  EXPECT_EQ(fsCheckAdd(&noOptions, &rec.rec, spec_), RC_FS_NO_OPTIONS);
  TEST_DISABLEUNICODEFLAG.on = 1;
  EXPECT_EQ(fsCheckAdd(&s_, &rec.rec, spec_), RC_FS_REG_REFUSED);
  EXPECT_TRUE(s_.sent.empty());
  EXPECT_EQ(fsDriveUpdate(&s_, "/x", 'C'), RC_UNEXPECTED);
  char label[8] = "keep";
  EXPECT_EQ(fsGetLabel("/x", label), 0);
  EXPECT_STREQ(label, "keep");
}

TEST_F(FsRegScript, AddRefusedByTheServerIsReturned) {
  s_.answers = {Hex("0006 13 A5 02 02"), Hex("0006 13 A5 02 0B")};
  Record rec("/x");
  EXPECT_EQ(fsCheckAdd(&s_, &rec.rec, spec_), 11);
}

// The volume rename: the file space of the old label gets the file system's name.
TEST_F(FsRegScript, VolumeRenameSendsTheNewNameForTheOldId) {
  fioStatFSInfo info;
  memset(&info, 0, sizeof info);
  info.hasOwnName = 1;
  snprintf(info.volumeLabel, sizeof info.volumeLabel, "/oldvol");
  snprintf(info.fsName, sizeof info.fsName, "/newvol");
  FsResp old;
  old.name = "/oldvol";
  old.fsID = 4;
  s_.answers = {old.build(), kEndOk, Hex("0006 13 A5 02 02"), kEndOk};
  ASSERT_EQ(fsNameMigrate(&s_, spec_, &info), 0);
  ASSERT_EQ(s_.sent.size(), 7u);  // two queries (BeginTxn, FSQry), then BeginTxn, FSUpdEnhanced, EndTxn
  const Bytes& upd = s_.sent[5];
  ASSERT_EQ(GetFour(upd.data() + 4), VB_FSUpdEnhanced);
  EXPECT_EQ(GetFour(upd.data() + 15), 4u);
  EXPECT_EQ(GetEight(upd.data() + 19), FS_UPD_NAME);
  EXPECT_EQ(std::string(upd.begin() + 96, upd.end()), "/newvol");

  // A file space of the new name exists already: nothing is renamed.
  FsResp now;
  now.name = "/newvol";
  s_.sent.clear();
  s_.answers = {old.build(), kEndOk, now.build(), kEndOk};
  ASSERT_EQ(fsNameMigrate(&s_, spec_, &info), 0);
  EXPECT_EQ(s_.sent.size(), 4u);
  // A remote file system or one without a name of its own is left alone.
  info.Remote = 1;
  s_.sent.clear();
  EXPECT_EQ(fsNameMigrate(&s_, spec_, &info), 0);
  EXPECT_TRUE(s_.sent.empty());
}

}  // namespace
}  // namespace cutest
