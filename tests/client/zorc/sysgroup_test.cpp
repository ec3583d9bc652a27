// The group leaders of the system-object types in this process against the stand-in: a
// type given a file space of the node lists the leaders stored there, active or all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/clctab.h"
#include "client/clc/zrcqgrp.h"
#include "client/clc/zrctop.h"
#include "common/com/sessattrids.h"
#include "common/cu/cubackins.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/opt/console_pty.h"
#include "tests/common/standin_node.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// The one type the test gives a file space, and its name.
unsigned gType = 0;
const char* gFsName = nullptr;
const char* namer(unsigned type) { return type == gType ? gFsName : nullptr; }

class SysObjGroups : public InstalledSuite<SysObjGroups> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcsysgrp", "add_funcbits 33\n");
    auto s = SignOn();
    ASSERT_NE(s, nullptr);
    for (const char* fs : {"SYSOBJ", "EMPTYOBJ", "ASRFS"}) {
      std::string name = fs, type = "SYSTEM";
      ASSERT_EQ(cuFSAdd(s->sess.get(), &name[0], &type[0], nullptr, 0, '/', 0, 100, 10), 0) << fs;
    }
    // The first file space's id is 1: two versions of one leader (the older inactive)
    // and one of another.
    StoreLeader(s->sess.get(), 1, "/grp", "/leaderA");
    StoreLeader(s->sess.get(), 1, "/grp", "/leaderA");
    StoreLeader(s->sess.get(), 1, "/grp", "/leaderB");
    // The third holds one file.
    StoreLeader(s->sess.get(), 3, "/asr", "/disk", "ASRFS", 1);
    s->sess->sessClose();
  }
  static std::unique_ptr<standintest::StandinSession> SignOn() {
    standintest::InstallSessionLayer();
    auto s = std::make_unique<standintest::StandinSession>();
    standintest::StandinOptions(&s->opts);
    snprintf(s->opts.nodeName, sizeof s->opts.nodeName, "%s", "NODE1");
    s->opts.tcpPort = srv_->port();
    snprintf(s->opts.password, sizeof s->opts.password, "%s", "secret1");
    s->sess = std::make_unique<SessionObject>(&s->opts, 1);
    if (!s->sess->constructed() || CheckSession(s->sess.get(), SESS_LOAD_POLICY) != 0) return nullptr;
    return s;
  }
  // A group leader (object type 11, no data; or another object of objType) in a
  // transaction of its own.
  static void StoreLeader(Sess_o* s, uint32_t fsId, const char* hl, const char* ll, const char* fs = "SYSOBJ",
                          uint8_t objType = 11) {
    fileSpec_t* f = fmNewFileSpec(fs, hl, ll);
    fmSetfsID(f, fsId);
    f->bIsFSCaseSensitive = 1;
    attrblock::Hdr h = attrblock::hdr(11, 9, 0, 0);
    h.sizeHi = h.sizeLo = 0;
    h.type = 0x0242;
    attrblock::Bytes block = attrblock::newBlock(h);
    ASSERT_EQ(cuBeginTxn(s), 0);
    ASSERT_EQ(cuBackIns(s, f, objType, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()), 1, 1), 0);
    uint8_t vote = 1;
    uint16_t reason = 0;
    ASSERT_EQ(cuEndTxn(s, &vote, &reason), 0);
    ASSERT_EQ(vote, 1) << reason;
    fmDeleteFileSpec(f);
  }
  void SetUp() override {
    InstalledSuite::SetUp();
    InitZorcCB(&zorcCB, 0);
    unsigned types[34] = {};
    ZrcBuildObjectTypeArray(SUB_SYSTEMOBJECT, types, 33);
    gType = types[0];
    ASSERT_NE(gType, 0u);
  }
  void TearDown() override {
    ZrcSetSysObjFsNamer(nullptr);
    ZrcSetRecoveryFs(nullptr);
    gFsName = nullptr;
  }
  // fn (QueryFileGroup by default) on a fresh session and table; its output into *out
  // and *err.
  int Run(std::string* out, std::string* err, const std::function<int()>& fn = [] {
    return QueryFileGroup(SUB_SYSTEMOBJECT);
  }) {
    auto s = SignOn();
    EXPECT_NE(s, nullptr);
    if (!s) return -12345;
    zorcCB.sess = s->sess.get();
    zorcCB.stable = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    int rc = -12345;
    capturedApart([&] { rc = fn(); }, out, err);
    s->sess->sessClose();
    delete_CorrSTable(zorcCB.stable);
    zorcCB.stable = nullptr;
    zorcCB.sess = nullptr;
    return rc;
  }
};

// The listing with its dates as <DATE> and every run of blanks as one.
std::string Lines(const std::string& out) {
  static const std::regex when(R"([0-9]{2}/[0-9]{2}/[0-9]{2} +[0-9]{2}:[0-9]{2}:[0-9]{2})");
  static const std::regex blanks(" +");
  return std::regex_replace(std::regex_replace(out, when, "<DATE>"), blanks, " ");
}

TEST_F(SysObjGroups, ATypeWithAFileSpaceListsItsLeaders) {
  struct Case {
    const char* name;
    const char* fs;  // the type's file space, or none
    bool inactive;
    int pitDays;     // a point in time this many days from now, or none for 0
    std::string lines;
    bool nothing;    // message 1092
  };
  const std::string a = " 0 B <DATE> DEFAULT A SYSOBJ/grp/leaderA\n", b = " 0 B <DATE> DEFAULT A SYSOBJ/grp/leaderB\n";
  const std::string olderA = " 0 B <DATE> DEFAULT I SYSOBJ/grp/leaderA\n";
  const Case cases[] = {
      {"active leaders", "SYSOBJ", false, 0, a + b, false},
      {"INACTIVE adds the older version", "SYSOBJ", true, 0, olderA + a + b, false},
      {"a point in time after the backups", "SYSOBJ", false, 1, a + b, false},
      {"a point in time before the backups", "SYSOBJ", false, -1, "", true},
      {"a file space without leaders", "EMPTYOBJ", false, 0, "", true},
      {"a file space the node does not have", "NOSUCH", false, 0, "", true},
      {"no type has a file space here", nullptr, false, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gFsName = c.fs;
    ZrcSetSysObjFsNamer(c.fs ? namer : nullptr);
    InitZorcCB(&zorcCB, 1);
    zorcCB.inactive = c.inactive ? 1 : 0;
    if (c.pitDays) {
      nfDate now{};
      dateLocal(&now);
      dateIncr(&now, c.pitDays, &zorcCB.pitDate);
      zorcCB.pitDateGiven = 1;
    }
    std::string out, err;
    EXPECT_EQ(Run(&out, &err), 0) << out << err;
    EXPECT_EQ(Lines(out), c.lines) << out;
    EXPECT_EQ(err, c.nothing ? Msg(1092) : "") << out;
  }
}

// The versions of the leaders of the type's file space, as MakeSysObjList lists them,
// within the dates and selector of the command.
TEST_F(SysObjGroups, TheSystemObjectVersionsAreListed) {
  struct Case {
    const char* name;
    const char* fs;
    bool inactive;
    int fromDays, toDays;  // FROMDATE and TODATE this many days from now, or none for 0
    std::vector<std::string> versions;  // "fs hl ll state"
  };
  const std::string a = "SYSOBJ /grp /leaderA 1", b = "SYSOBJ /grp /leaderB 1", olderA = "SYSOBJ /grp /leaderA 2";
  const Case cases[] = {
      {"active versions", "SYSOBJ", false, 0, 0, {a, b}},
      {"INACTIVE adds the older version", "SYSOBJ", true, 0, 0, {olderA, a, b}},
      {"inside the dates", "SYSOBJ", false, -1, 1, {a, b}},
      {"FROMDATE after the backups", "SYSOBJ", false, 1, 0, {}},
      {"TODATE before the backups", "SYSOBJ", false, 0, -1, {}},
      {"a file space without leaders", "EMPTYOBJ", false, 0, 0, {}},
      {"no type has a file space here", nullptr, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gFsName = c.fs;
    ZrcSetSysObjFsNamer(c.fs ? namer : nullptr);
    InitZorcCB(&zorcCB, 1);
    zorcCB.inactive = c.inactive ? 1 : 0;
    nfDate now{};
    dateLocal(&now);
    if (c.fromDays) {
      dateIncr(&now, c.fromDays, &zorcCB.fromDate);
      zorcCB.fromDateGiven = 1;
    }
    if (c.toDays) {
      dateIncr(&now, c.toDays, &zorcCB.toDate);
      zorcCB.toDateGiven = 1;
    }
    auto s = SignOn();
    ASSERT_NE(s, nullptr);
    zorcCB.sess = s->sess.get();
    zorcCB.stable = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    LinkedList_t* list = nullptr;
    int rc = -12345;
    std::string out, err;
    capturedApart([&] { rc = MakeSysObjList(SUB_SYSTEMOBJECT, &list); }, &out, &err);
    EXPECT_EQ(rc, 0) << out << err;
    std::vector<std::string> got;
    ASSERT_NE(list, nullptr);
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
      const auto* v = static_cast<const ZrcSysObjVersion*>(list->llGetData(list, n));
      EXPECT_EQ(v->selected, 0u);
      EXPECT_EQ(dateCmp(&v->insDate, &v->srv.insDate), 0);
      got.push_back(v->fs + " " + v->hl + " " + v->ll + " " + std::to_string(v->srv.objState));
    }
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.versions;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(err, want.empty() ? Msg(1092) : "") << out;
    delete_LinkedList(list);
    s->sess->sessClose();
    delete_CorrSTable(zorcCB.stable);
    zorcCB.stable = nullptr;
    zorcCB.sess = nullptr;
  }
}

// QUERY ASR lists the versions of the recovery file space of the node.
TEST_F(SysObjGroups, TheRecoveryFileSpaceIsListed) {
  struct Case {
    const char* name;
    const char* fs;  // the recovery file space, or none
    int pitDays;     // a point in time this many days from now, or none for 0
    std::string lines;
  };
  const Case cases[] = {
      {"its versions", "ASRFS", 0, " 0 B <DATE> DEFAULT A ASRFS/asr/disk\n"},
      {"a point in time before the backup", "ASRFS", -1, ""},
      {"a file space the node does not have", "NOSUCH", 0, ""},
      {"no recovery file space here", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZrcSetRecoveryFs(c.fs);
    InitZorcCB(&zorcCB, 1);
    if (c.pitDays) {
      nfDate now{};
      dateLocal(&now);
      dateIncr(&now, c.pitDays, &zorcCB.pitDate);
      zorcCB.pitDateGiven = 1;
    }
    std::string out, err;
    EXPECT_EQ(Run(&out, &err, [] { return QueryAsr(); }), 0) << out << err;
    EXPECT_EQ(Lines(out), c.lines) << out;
    EXPECT_EQ(err, c.lines.empty() ? Msg(1092) : "") << out;
  }
}

// The display walk of QUERY ADOBJECTS over objects the test makes.
TEST_F(SysObjGroups, DirectoryObjectsAreShownAttributeByAttribute) {
  nfDate first{}, second{};
  dateLocal(&first);
  dateIncr(&first, -1, &second);
  auto object = [&] {
    auto* o = new ZrcDirObject;
    o->attributes = {{0, "cn", 0, "Some\tOne\x01", {}, false},
                     {0, "distinguishedName", 0, "CN=Some One,DC=example", {}, false},
                     {2, "whenChanged", 2, "", {first, second}, false},
                     {1, "isDeleted", 0, "", {}, true},
                     {1, "isRecycled", 0, "", {}, false},
                     {0, "lastKnownParent", 0, "OU=Gone", {}, false}};
    return o;
  };
  auto dateText = [](const nfDate& d) {
    char day[64] = "", time[64] = "";
    dateFmt(&d, day, time);
    return std::string(day) + " " + time;
  };
  const std::string dates = "whenChanged: " + dateText(first) + ";" + dateText(second) + "\n";
  const std::string flags = "isDeleted: TRUE\nisRecycled: FALSE\n";
  struct Case {
    const char* name;
    int detail;
    std::string out;
  };
  const Case cases[] = {
      {"without DETAIL", 0, "cn: SomeOne\n" + dates + flags + "\n"},
      {"with DETAIL", 1,
       "cn: SomeOne\ndistinguishedName: CN=Some One,DC=example\n" + dates + flags + "lastKnownParent: OU=Gone\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitZorcCB(&zorcCB, 1);
    zorcCB.detail = c.detail;
    LinkedList_t* list = new_LinkedList([](void* p) { delete static_cast<ZrcDirObject*>(p); }, 0);
    ASSERT_NE(list, nullptr);
    list->llInsertAtBottom(list, object());
    list->llInsertAtBottom(list, object());
    std::string out, err;
    int rc = -12345;
    int lines = 0;
    capturedApart([&] { rc = ZrcShowDirObjects(list, &lines); }, &out, &err);
    delete_LinkedList(list);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, c.out + c.out);
    EXPECT_EQ(err, "");
  }
  zorcCB.detail = 0;
}

}  // namespace
}  // namespace zorctest
