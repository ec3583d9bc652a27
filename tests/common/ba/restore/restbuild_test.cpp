// The answers of a backup query turned into list entries, from hand-built answer verbs
// over a scripted session: group leaders, the real file space of group members, file
// spaces carried in the high-level name, and the activation files of a
// directory-service restore.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/restore/restbuild.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/com/sessattrids.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/frame/cuverb.h"
#include "common/dc/dcreslst.h"
#include "common/cu/curesp.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/svc/oper.h"
#include "common/ut/testflag.h"
#include "restore_testutil.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/cu/scriptsess.h"
#include "tests/common/test_files.h"

namespace {

using Obj = std::unique_ptr<RestorePrivObject_t, ObjDel>;
using Req = std::unique_ptr<RestoreSpec_t, SpecDel>;

// One answer of the enhanced backup query as the server sends it.
struct Answer {
  std::string hl, ll;
  bool dir = false;
  bool fsInHl = false;  // the attribute block says the file space is in the high-level name
  bool leader = false;  // the reader's group-head mark
  uint8_t groupType = 0;
  uint64_t id = 1;
  uint8_t objType = 0;  // 0: from dir
};

// BackQryRespEnhanced3: fixed part of 131 bytes, variable fields behind it in order.
Bytes answerVerb(const Answer& a) {
  Bytes v(QR_BACKQRYRESPENH3_LEN, 0);
  auto var = [&v](unsigned at, const Bytes& d) {
    SetTwo(v.data() + at, static_cast<unsigned short>(v.size() - QR_BACKQRYRESPENH3_LEN));
    SetTwo(v.data() + at + 2, static_cast<unsigned short>(d.size()));
    v.insert(v.end(), d.begin(), d.end());
  };
  SetFour(v.data() + 4, 9);        // file-space id
  v[8] = a.objType ? a.objType : a.dir ? 2 : 1;  // object type
  var(9, Bytes(a.hl.begin(), a.hl.end()));
  var(13, Bytes(a.ll.begin(), a.ll.end()));
  var(25, {});                     // owner
  SetFour(v.data() + 29, static_cast<uint32_t>(a.id >> 32));
  SetFour(v.data() + 33, static_cast<uint32_t>(a.id));
  v[58] = 1;                       // active
  SetTwo(v.data() + 59, 2020);     // insertion date
  v[61] = 1;
  v[62] = 1;
  attrblock::Hdr h = attrblock::hdr(11, 9, 0, a.fsInHl ? NA_B_REALFS_IN_HL : 0);
  h.sizeHi = 0;
  h.sizeLo = 3;
  h.type = a.dir ? 0x0242 : 0x0241;
  var(74, attrblock::newBlock(h));
  v[78] = a.groupType;
  SetFour(v.data() + 83, 77);      // the group's leader
  var(107, a.objType == 9 ? attrblock::newBlock(h) : Bytes{});  // the base's attributes of a delta
  for (unsigned i = 0; i < 5; i++) SetFour(v.data() + 87 + 4 * i, 20 + i);  // the base's restore order
  v[111] = a.leader ? 1 : 0;
  var(113, {});
  SetTwo(v.data(), static_cast<unsigned short>(v.size()));
  v[2] = VB_BackQryRespEnhanced3;
  v[3] = 0xA5;
  return v;
}

class ListAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(opts.usable());
    o.reset(new_RestoreObj(&sess, 0, nullptr, nullptr));
    s.reset(new_RestoreSpec(-1));
  }
  void TearDown() override {
    fmDeleteFileSpec(s->srcFileSpec);
    fmDeleteFileSpec(s->destFileSpec);
    s->srcFileSpec = s->destFileSpec = nullptr;
  }
  // The request's source and destination (destHl null: none).
  void request(const char* fs, const char* hl, const char* ll, const char* destFs, const char* destHl) {
    fmDeleteFileSpec(s->srcFileSpec);
    fmDeleteFileSpec(s->destFileSpec);
    s->srcFileSpec = fmNewFileSpec(fs, hl, ll);
    s->srcFileSpec->dirDelimiter = '/';
    s->destFileSpec = destHl ? fmNewFileSpec(destFs, destHl, "") : nullptr;
    if (s->destFileSpec) s->destFileSpec->dirDelimiter = '/';
    s->wildcard = 1;
    s->subdir = 1;
  }
  // Reads the answers into the list: the reading's code, and "source -> destination"
  // of each entry.
  int read(const std::vector<Answer>& answers, int func, std::vector<std::string>* got,
           fileSpec_t* filter = nullptr) {
    o->restListCount = 0;
    o->restListLinks = 0;
    sess.answers.clear();
    for (const Answer& a : answers) sess.answers.push_back(answerVerb(a));
    sess.answers.push_back(endTxnVerb(1, 0));
    fileSpec_t* q = fmFileSpecDup(s->srcFileSpec, nullptr);
    const int rc = GetFiles2RestoreRetrieve(o.get(), s.get(), q, s->destFileSpec, nullptr, func, nullptr, nullptr,
                                            filter);
    fmDeleteFileSpec(q);
    for (uint32_t i = 0; i < o->restListCount; ++i) {
      const RestEntry_t* e = o->restList[i];
      got->push_back(std::string(e->srcFs) + e->srcHl + e->srcLl + " -> " + (e->destFs ? e->destFs : "") +
                     (e->destHl ? e->destHl : "") + (e->destLl ? e->destLl : ""));
    }
    return rc;
  }
  clientOptions opts;
  ScriptSess sess{&opts};
  Obj o;
  Req s;
  TestTempDir dir{"restbuild"};
};

TEST_F(ListAnswers, GroupMembersTakeTheirRealNames) {
  const std::string d = dir.path();
  ASSERT_EQ(mkdir((d + "/r").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d + "/r/fs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d + "/r/fs/here").c_str(), 0755), 0);
  const struct {
    const char* name;
    bool withDest;
    std::vector<Answer> answers;
    std::vector<std::string> want;
  } rows[] = {
      {"the leader is passed over, a member loses the copy of its file space",
       false,
       {{"/fs/a", "/lead", false, false, true, 2, 5}, {"/fs/a", "/f", false, false, false, 1, 6}},
       {"/fs/a/f -> /fs/a/f"}},
      {"a group head of another group type stays",
       false,
       {{"/fs/a", "/head", false, false, true, 1, 5}},
       {"/fs/a/head -> /fs/a/head"}},
      {"the file space in the high-level name, with a destination",
       true,
       {{"/vol|/d", "/f", false, true, false, 1, 6}},
       {"/fs/d/f -> " + d + "/r/vol/d/f"}},
      {"a member directory that exists at the destination is not added",
       true,
       {{"/fs", "/here", true, false, false, 1, 6}, {"/fs", "/new", true, false, false, 1, 7}},
       {"/fs/new -> " + d + "/r/fs/new"}},
  };
  for (const auto& r : rows) {
    request("/fs", "", "/*", d.c_str(), r.withDest ? "/r" : nullptr);
    s->groupRestore = 1;
    s->preservePath = 2;
    std::vector<std::string> got;
    EXPECT_EQ(read(r.answers, func_Restore, &got), 0) << r.name;
    EXPECT_EQ(got, r.want) << r.name;
  }
}

TEST_F(ListAnswers, AFilterKeepsOnlyItsName) {
  request("/fs", "", "/*", "", nullptr);
  s->groupRestore = 1;
  const std::vector<Answer> answers = {{"/vol|/d", "/keep.txt", false, true, false, 1, 6},
                                       {"/vol|/d", "/other", false, true, false, 1, 7}};
  fileSpec_t* filter = fmNewFileSpec("", "", "/KEEP.TXT");
  std::vector<std::string> got;
  EXPECT_EQ(read(answers, func_Restore, &got, filter), 0);
  fmDeleteFileSpec(filter);
  EXPECT_EQ(got, (std::vector<std::string>{"/vol/d/keep.txt -> /vol/d/keep.txt"}))
      << "the real file space becomes the source's without a destination";
}

// With the selection flag only objects of type 2048 get destination names; without it
// every function but a backup expire does.
TEST_F(ListAnswers, DestinationNamesByFunctionAndSelection) {
  struct Row {
    const char* name;
    int func;
    int selection;
    uint32_t objType;
    bool moved;  // the entry goes to the destination
  } rows[] = {
      {"a restore", func_Restore, 0, 0, true},
      {"a backup expire", func_Backup_Expire, 0, 0, false},
      {"a selection of another type", func_Restore, 1, 0, false},
      {"a selection of type 2048", func_Restore, 1, 2048, true},
      {"a backup expire's selection of type 2048", func_Backup_Expire, 1, 2048, true},
  };
  for (const Row& r : rows) {
    request("/fs", "/d", "/*", "/dst", "/new");
    s->selection = r.selection;
    s->objType = r.objType;
    std::vector<std::string> got;
    EXPECT_EQ(read({{"/d", "/f"}}, r.func, &got), 0) << r.name;
    ASSERT_EQ(got.size(), 1u) << r.name;
    EXPECT_EQ(got[0].find(" -> /dst") != std::string::npos, r.moved) << r.name << ": " << got[0];
  }
}

// A file of a virtual-machine backup comes from its staged copy: the staging directory,
// "vss_staging", the node, the client's address and the machine, parsed as a backup
// operand, give the real names.
TEST_F(ListAnswers, AVirtualMachineFileComesFromItsStagingPath) {
  const std::string stage = dir.path() + "/stage";
  ASSERT_EQ(mkdir(stage.c_str(), 0755), 0);
  snprintf(opts.vssAltStagingDir, sizeof opts.vssAltStagingDir, "%s", stage.c_str());
  ASSERT_EQ(sess.sessSetString(SESS_ATTR_NODENAME, "NODE1"), 0);
  ASSERT_EQ(sess.sessSetString(SESS_ATTR_PEER_ADDRESS, "10.0.0.1"), 0);
  const std::string operand = stage + "\\\\vss_staging\\NODE1\\10.0.0.1\\77\\";
  int prc = 0;
  fileSpec_t* want = parseBackOperand(operand.c_str(), &prc, 0);
  ASSERT_NE(want, nullptr);
  const std::string wantFs = want->fs, wantHl = want->hl;
  fmDeleteFileSpec(want);
  request("/\\VMFULL-vm1", "", "/*", "", nullptr);
  s->groupRestore = 1;
  std::vector<std::string> got;
  EXPECT_EQ(read({{"/d", "/f", false, false, false, 1, 6}}, func_Restore, &got), 0);
  ASSERT_EQ(o->restListCount, 1u);
  EXPECT_EQ(std::string(o->restList[0]->srcFs), wantFs) << "the staged file space becomes the source's";
  EXPECT_EQ(std::string(o->restList[0]->srcHl), wantHl);
  EXPECT_STREQ(o->restList[0]->srcLl, "/f");
}

// A staging path the parser refuses ends the reading with the parser's code.
TEST_F(ListAnswers, AnUnparsableStagingPathEndsTheReading) {
  const std::string stage = "/" + std::string(1000, 's');
  snprintf(opts.vssAltStagingDir, sizeof opts.vssAltStagingDir, "%s", stage.c_str());
  const std::string operand = stage + "\\\\vss_staging\\\\\\77\\";
  int prc = 0;
  fileSpec_t* p = parseBackOperand(operand.c_str(), &prc, 0);
  ASSERT_EQ(p, nullptr) << "the path is longer than a name may be";
  ASSERT_NE(prc, 0);
  request("/\\VMFULL-vm1", "", "/*", "", nullptr);
  s->groupRestore = 1;
  std::vector<std::string> got;
  EXPECT_EQ(read({{"/d", "/f", false, false, false, 1, 6}}, func_Restore, &got), prc);
  EXPECT_TRUE(got.empty());
}

TEST_F(ListAnswers, AFileSpaceInTheHighLevelNameOutsideAGroup) {
  request("/fs", "", "/*", "", nullptr);
  std::vector<std::string> got;
  EXPECT_EQ(read({{"/vol|/d", "/f", false, true}, {"/plain|x", "/g", false, false}}, func_Restore, &got), 0);
  EXPECT_EQ(got, (std::vector<std::string>{"/fs/d/f -> /fs/d/f", "/fs/plain|x/g -> /fs/plain|x/g"}));
}

// A system-state source whose high-level name carries the volume: the kept part of a
// stored name starts where it would once the volume is cut away.
TEST_F(ListAnswers, ASystemStateSourceKeepsItsSubtreeBehindTheVolume) {
  request("\\SystemState\\NULL\\x", "/vol|/a/b", "/*", "/dst", "/r");
  s->preservePath = 1;
  std::vector<std::string> got;
  EXPECT_EQ(read({{"/vol|/a/b/c", "/f", false, true}}, func_Restore, &got), 0);
  EXPECT_EQ(got, (std::vector<std::string>{"\\SystemState\\NULL\\x/a/b/c/f -> /dst/r/b/c/f"}));
}

TEST_F(ListAnswers, ActivationFilesOfADirectoryServiceRestore) {
  const std::string suffix = ".C7483456-A289-439D-8115-601632D005A0";
  const std::string tokensDir =
      "\\Windows\\ServiceProfiles\\NetworkService\\AppData\\Roaming\\Microsoft\\SoftwareProtectionPlatform";
  const std::vector<Answer> answers = {
      {"\\Windows\\System32", "\\x" + suffix, false, false, false, 0, 1},
      {"\\Windows\\Other", "\\x" + suffix, false, false, false, 0, 2},
      {tokensDir, "\\tokens.dat", false, false, false, 0, 3},
      {"\\Windows", "\\tokens.dat", false, false, false, 0, 4},
  };
  const struct {
    bool flag;
    bool asr;  // machine-recovery mode restores them all
    size_t kept;
    std::vector<std::string> lls;
  } rows[] = {
      {false, false, 4, {"\\x" + suffix, "\\x" + suffix, "\\tokens.dat", "\\tokens.dat"}},
      {true, false, 2, {"\\x" + suffix, "\\tokens.dat"}},
      {true, true, 4, {"\\x" + suffix, "\\x" + suffix, "\\tokens.dat", "\\tokens.dat"}},
  };
  for (const auto& r : rows) {
    request("/fs", "", "/*", "", nullptr);
    TEST_EXCLUDEACTIVATIONFILES.on = r.flag ? 1 : 0;
    opts.asrMode = r.asr ? 1 : 0;
    std::vector<std::string> got;
    EXPECT_EQ(read(answers, func_DirServiceRestore, &got), 0);
    TEST_EXCLUDEACTIVATIONFILES.on = 0;
    opts.asrMode = 0;
    ASSERT_EQ(got.size(), r.kept) << "flag " << r.flag << " asr " << r.asr;
    std::vector<std::string> lls;
    for (uint32_t i = 0; i < o->restListCount; ++i) lls.push_back(o->restList[i]->srcLl);
    EXPECT_EQ(lls, r.lls) << "flag " << r.flag << " asr " << r.asr;
  }
}

TEST_F(ListAnswers, ADeltaComesWithItsBase) {
  request("/fs", "", "/*", "", nullptr);
  dcListObj_t* l = new_dcListObj();
  ASSERT_NE(l, nullptr);
  o->dcList = l;
  std::vector<std::string> got;
  EXPECT_EQ(read({{"/d", "/f", false, false, false, 1, 6, 9}}, func_Restore, &got), 0);
  ASSERT_EQ(o->restListCount, 2u);
  const RestEntry_t* delta = o->restList[0];
  const RestEntry_t* base = o->restList[1];
  EXPECT_EQ(delta->objId, 6u);
  EXPECT_EQ(delta->isBase, 0);
  EXPECT_EQ(base->objId, 77u) << "the base's id is the group's";
  EXPECT_EQ(base->isBase, 1);
  EXPECT_EQ(base->attrib.insDateBits, delta->attrib.insDateBits);
  pairType_t pair = pairNone;
  EXPECT_NE(l->findListItem(l, 6, &pair), nullptr) << "the pair is on the sub-file list";
  EXPECT_EQ(pair, pairDelta);
  o->dcList = nullptr;
  delete_dcListObj(l);
}

// A scripted session whose flush sends nothing more.
class FlushingScriptSess : public ScriptSess {
 public:
  using ScriptSess::ScriptSess;
  int sessFlushVerb() override { return 0; }
};

// The queries a request sends, with the subdirectory switch: the named object, then
// everything below it.  A retention event asks the archive in mode 2 for the object and
// in mode 1 below it; a backup delete asks below it with the plain backup query.
TEST(ListQueries, TheQueriesBelowTheNamedDirectory) {
  clientOptions opts;
  ASSERT_TRUE(opts.usable());
  FlushingScriptSess sess{&opts};
  struct Row {
    const char* name;
    int func;
    std::vector<std::string> want;  // "verb" or "verb mode" per query
  } rows[] = {
      {"retention event", func_RetentionEvent, {"arch 2", "arch 1", "arch 1"}},
      {"retrieve", func_Retrieve, {"arch 1", "arch 1", "arch 1"}},
      {"backup delete", func_BackupDelete, {"enh", "plain", "plain"}},
      {"restore without a token", func_Restore, {"enh", "plain", "plain"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Obj o(new_RestoreObj(&sess, 0, nullptr, nullptr));
    Req s(new_RestoreSpec(-1));
    s->srcFileSpec = fmNewFileSpec("/fs", "/a", "/b");
    s->srcFileSpec->dirDelimiter = '/';
    s->subdir = 1;
    s->filesOnly = 1;
    s->func = static_cast<func_t>(r.func);
    sess.sent.clear();
    sess.answers.clear();
    sess.serverBits({15});  // the enhanced backup query
    // A backup object found by each query; the archive has none.
    const bool archive = r.want.front().rfind("arch", 0) == 0;
    for (int i = 0; i < 3; ++i) {
      Answer a;
      a.hl = "/a";
      a.ll = "/b";
      if (!archive) sess.answers.push_back(answerVerb(a));
      sess.answers.push_back(endTxnVerb(1, 0));
    }
    EXPECT_EQ(rpBuildRestList(o.get(), s.get()), 0);
    std::vector<std::string> got;
    for (const Bytes& v : sess.sent) {
      if (v.size() < 12) continue;
      const unsigned code = GetVerbCode(v.data());
      if (code == VB_ArchQry && v.size() > 33) got.push_back("arch " + std::to_string(v[33]));
      else if (code == VB_BackQry) got.push_back("plain");
      else if (code == VB_BackQryEnhanced3) got.push_back("enh");
    }
    EXPECT_EQ(got, r.want);
    fmDeleteFileSpec(s->srcFileSpec);
    s->srcFileSpec = nullptr;
  }
}

TEST_F(ListAnswers, AFunctionWithoutAQuerySendsNothing) {
  request("/fs", "/a", "/*", "", nullptr);
  s->func = func_DirServiceRestore;
  EXPECT_EQ(rpBuildRestList(o.get(), s.get()), 0);
  EXPECT_TRUE(sess.sent.empty()) << "neither a transaction nor a query";
  EXPECT_EQ(o->restListCount, 0u);
}

}  // namespace

namespace {

// A scripted session whose flush fails: the server cannot be asked.
class FailingFlushSess : public ScriptSess {
 public:
  using ScriptSess::ScriptSess;
  int sessFlushVerb() override { return -50; }
};

// The file-space root that cannot be asked for is no failure of the request: the result
// is that of the transaction start.
TEST(ListParents, ARootQueryThatFailsIsNotReported) {
  clientOptions opts;
  ASSERT_TRUE(opts.usable());
  FailingFlushSess sess{&opts};
  Obj o(new_RestoreObj(&sess, 0, nullptr, nullptr));
  Req s(new_RestoreSpec(-1));
  s->srcFileSpec = fmNewFileSpec("/fs", "/a", "/*");
  s->srcFileSpec->dirDelimiter = '/';
  s->func = func_Restore;
  EXPECT_EQ(GetVolInfo(o.get(), s.get()), 0);
  EXPECT_FALSE(sess.sent.empty()) << "the transaction was begun";
  EXPECT_EQ(o->restListCount, 0u);
  sess.sendRc = -51;
  EXPECT_EQ(GetVolInfo(o.get(), s.get()), -51) << "a transaction that cannot begin is reported";
  fmDeleteFileSpec(s->srcFileSpec);
  s->srcFileSpec = nullptr;
}

}  // namespace
