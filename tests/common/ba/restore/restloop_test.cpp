// The restore loop's tables, the callback helpers and the receiving of hand-built
// retrieve streams over a scripted session.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restdel.h"
#include "common/ba/restore/restloop.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/cu/cuobjfld.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/servattr.h"
#include "common/dc/dcreslst.h"
#include "common/enc/digest.h"
#include "common/fio/fiohandle.h"
#include "common/fio/fsinfo.h"
#include "common/fio/fiostream.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/psproc.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "restore_testutil.h"
#include "tests/common/cu/scriptsess.h"
#include "tests/common/test_files.h"

namespace {

using Obj = std::unique_ptr<RestorePrivObject_t, ObjDel>;
using Req = std::unique_ptr<RestoreSpec_t, SpecDel>;

// Pins the action the loop takes when a whole batch ends with a code. Neighbouring codes can
// differ, so no range can stand in for the table: 158 gives RP_BA_FAIL_FIRST while 159 gives
// RP_BA_REPORT_ONE_BY_ONE, and -250 is listed while -50 falls to RP_BA_OTHER.
TEST(RestLoopTables, BatchResults) {
  const struct {
    int code;
    rpBatchAction_t want;
  } rows[] = {
      {0, RP_BA_DONE},          {1, RP_BA_RETURN},           {101, RP_BA_RETURN},       {126, RP_BA_FAIL_FIRST},
      {2, RP_BA_ONE_BY_ONE},    {104, RP_BA_OTHER},          {105, RP_BA_ONE_BY_ONE},   {112, RP_BA_ONE_BY_ONE},
      {113, RP_BA_OTHER},       {116, RP_BA_ONE_BY_ONE},     {119, RP_BA_ONE_BY_ONE},   {120, RP_BA_OTHER},
      {127, RP_BA_ONE_BY_ONE},  {128, RP_BA_ONE_BY_ONE},     {130, RP_BA_ONE_BY_ONE},     {131, RP_BA_OTHER},        {143, RP_BA_ONE_BY_ONE},
      {163, RP_BA_OTHER},       {164, RP_BA_ONE_BY_ONE},     {166, RP_BA_ONE_BY_ONE},   {167, RP_BA_FAIL_FIRST},
      {-250, RP_BA_ONE_BY_ONE}, {144, RP_BA_FAIL_FIRST},     {6300, RP_BA_FAIL_FIRST},  {4583, RP_BA_FAIL_FIRST},
      {159, RP_BA_REPORT_ONE_BY_ONE}, {196, RP_BA_REPORT_ZERO}, {4581, RP_BA_REPORT_ANSWER},
      {5804, RP_BA_REPORT_ANSWER}, {-50, RP_BA_OTHER}, {158, RP_BA_FAIL_FIRST},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the streamed code
  // names the row that failed.
  for (const auto& r : rows) EXPECT_EQ(rpBatchAction(r.code), r.want) << "code " << r.code;
}

// The server's abort reasons and the other listed codes, each with its action.
TEST(RestLoopTables, EveryListedCodeKeepsItsAction) {
  // Batch and single actions sit side by side because the same code is judged twice: first for the
  // batch, then again when its objects are asked alone. Code 9, for example, first splits the
  // batch (RP_BA_ONE_BY_ONE) and then leads to the media wait (RP_SA_MEDIA). Code 16 shows the
  // fall-through of both tables.
  const struct {
    int code;
    rpBatchAction_t batch;
    rpSingleAction_t single;
  } rows[] = {
      {3, RP_BA_RETURN, RP_SA_KEEP},         {4, RP_BA_ONE_BY_ONE, RP_SA_KEEP},
      {5, RP_BA_ONE_BY_ONE, RP_SA_ZERO},     {6, RP_BA_RETURN, RP_SA_KEEP},
      {7, RP_BA_RETURN, RP_SA_KEEP},         {8, RP_BA_RETURN, RP_SA_KEEP},
      {9, RP_BA_ONE_BY_ONE, RP_SA_MEDIA},    {10, RP_BA_ONE_BY_ONE, RP_SA_KEEP},
      {11, RP_BA_RETURN, RP_SA_KEEP},        {12, RP_BA_RETURN, RP_SA_KEEP},
      {13, RP_BA_RETURN, RP_SA_KEEP},        {14, RP_BA_ONE_BY_ONE, RP_SA_UNAVAILABLE},
      {15, RP_BA_ONE_BY_ONE, RP_SA_KEEP},    {112, RP_BA_ONE_BY_ONE, RP_SA_ZERO},
      {122, RP_BA_ONE_BY_ONE, RP_SA_ZERO},   {129, RP_BA_ONE_BY_ONE, RP_SA_ZERO},
      {137, RP_BA_ONE_BY_ONE, RP_SA_ZERO},   {150, RP_BA_ONE_BY_ONE, RP_SA_ZERO},
      {165, RP_BA_ONE_BY_ONE, RP_SA_ZERO},   {176, RP_BA_ONE_BY_ONE, RP_SA_ZERO},
      {197, RP_BA_FAIL_FIRST, RP_SA_REPORT}, {209, RP_BA_FAIL_FIRST, RP_SA_REPORT},
      {274, RP_BA_ONE_BY_ONE, RP_SA_ZERO},   {288, RP_BA_FAIL_FIRST, RP_SA_REPORT},
      {440, RP_BA_ONE_BY_ONE, RP_SA_ZERO},   {645, RP_BA_ONE_BY_ONE, RP_SA_KEEP},
      {5801, RP_BA_REPORT_ANSWER, RP_SA_REPORT_KEEP}, {5802, RP_BA_REPORT_ANSWER, RP_SA_REPORT_KEEP},
      {5804, RP_BA_REPORT_ANSWER, RP_SA_REPORT_KEEP}, {16, RP_BA_OTHER, RP_SA_OTHER},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(rpBatchAction(r.code), r.batch) << "code " << r.code;
    EXPECT_EQ(rpSingleAction(r.code), r.single) << "code " << r.code;
  }
}

TEST(RestLoopTables, SingleObjectResults) {
  // The single table decides what happens to one object's code, so it has outcomes that the batch
  // table lacks, such as RP_SA_NULL_LINK for 180 and RP_SA_UNAVAILABLE for 14. Code 2 splits a
  // batch but is RP_SA_REPORT_KEEP here.
  const struct {
    int code;
    rpSingleAction_t want;
  } rows[] = {
      {0, RP_SA_ZERO},          {1, RP_SA_KEEP},          {101, RP_SA_KEEP},     {104, RP_SA_KEEP},
      {105, RP_SA_ZERO},        {108, RP_SA_REPORT},      {111, RP_SA_KEEP},     {113, RP_SA_OTHER},
      {115, RP_SA_OTHER},       {116, RP_SA_ZERO},        {119, RP_SA_ZERO},     {120, RP_SA_OTHER},
      {128, RP_SA_REPORT},        {131, RP_SA_OTHER},       {143, RP_SA_KEEP},     {2, RP_SA_REPORT_KEEP},
      {9, RP_SA_MEDIA},         {14, RP_SA_UNAVAILABLE},  {180, RP_SA_NULL_LINK}, {196, RP_SA_REPORT_ZERO_NOW},
      {4581, RP_SA_REPORT_OR_NOW}, {4582, RP_SA_REPORT}, {6300, RP_SA_REPORT}, {-250, RP_SA_ZERO},
      {126, RP_SA_REPORT},      {158, RP_SA_REPORT},
  };
  for (const auto& r : rows) EXPECT_EQ(rpSingleAction(r.code), r.want) << "code " << r.code;
}

// A callback that answers from a list (140 when it runs out) and records kind and code,
// and the names a failure notice carries (as the status output reads them).
struct Answers {
  // Consumed from the front, one per callback of whatever kind. A run through rpDoIt spends the
  // first answer on its start notice, so a script meant for a later question has to begin with an
  // RC_CONTINUE.
  std::vector<int> answers;
  // Pairs of kind and code in the order the callbacks came, so a test can compare the whole
  // sequence or count one pair in it.
  std::vector<std::pair<int, int>> seen;
  std::vector<std::string> failedNames;
};
// The user data must point to an Answers that outlives the restore object holding this callback.
// Recording happens before an answer is chosen, so a callback is seen even when the list has run
// out.
int answerFrom(int kind, rCallBackData* d, void* ud, int code, uint64_t, double, int) {
  auto* a = static_cast<Answers*>(ud);
  a->seen.push_back({kind, code});
  if (kind == RESTCB_FAILED && d) {
    // The destination is used when its file system is set, otherwise the source. The high and low
    // parts are joined without the file system, so an object restored to "/out" as "/f" is
    // recorded as "/out/f"; a null part counts as an empty string.
    const bool dest = d->destFs != nullptr;
    a->failedNames.push_back(std::string(dest ? d->destHl ? d->destHl : "" : d->srcHl ? d->srcHl : "") +
                             (dest ? d->destLl ? d->destLl : "" : d->srcLl ? d->srcLl : ""));
  }
  if (a->answers.empty()) return RC_CONTINUE;
  const int r = a->answers.front();
  a->answers.erase(a->answers.begin());
  return r;
}

// The destination of a record, and nothing else, goes to another.
TEST(RestCallback, CopyCallBackTakesTheDestination) {
  char fs[] = "/dst", hl[] = "/d", ll[] = "/f", src[] = "/src";
  fileSpec_t* fileSpec = fmNewFileSpec(fs, hl, ll);
  rCallBackData from{};
  from.destFs = fs;
  from.destHl = hl;
  from.destLl = ll;
  from.hasDestination = 1;
  from.destFileSpec = fileSpec;
  from.srcFs = src;
  from.fsID = 7;
  from.promptFlag = 1;
  rCallBackData to{};
  CopyCallBack(&to, &from);
  // Comparing char pointers with EXPECT_EQ compares addresses, not text. These checks hold only
  // when the copy shares the caller's strings instead of duplicating them, so the strings must
  // outlive both records.
  EXPECT_EQ(to.destFs, fs);
  EXPECT_EQ(to.destHl, hl);
  EXPECT_EQ(to.destLl, ll);
  EXPECT_EQ(to.hasDestination, 1);
  EXPECT_EQ(to.destFileSpec, fileSpec);
  // The source record has all three of these set (a source name, 7 and 1), so zeros here show that
  // the copy leaves fields outside the destination alone.
  EXPECT_EQ(to.srcFs, nullptr);
  EXPECT_EQ(to.fsID, 0u);
  EXPECT_EQ(to.promptFlag, 0);
  // A null on either side has to be tolerated; there is nothing to compare afterwards, the calls
  // simply must return.
  CopyCallBack(nullptr, &from);
  CopyCallBack(&to, nullptr);
  fmDeleteFileSpec(fileSpec);
}

// Drives the media wait through its remembered state. In the first row, state 908 leads to
// question kind 8, the answer 908 keeps the state, notice kind 15 follows and 907 is returned.
// Answering 909 or 912 instead is stored in the object, and the rows starting from those states
// show that kind 8 is then no longer raised.
TEST(RestCallback, MediaWaitsByStateAndAnswer) {
  const struct {
    const char* name;
    int state;
    std::vector<int> answers;
    // The return value and the new state are separate results: skipping returns 144 while the
    // state becomes 910, and a stop answered to kind 15 returns 101 while the state stays 909.
    int want, wantState;
    std::vector<int> kinds;
  } rows[] = {
      {"asked, wait", 908, {908, 140}, 907, 908, {8, 15}},
      {"asked, wait for all", 908, {909, 140}, 907, 909, {8, 15}},
      {"wait for all is not asked again", 909, {140}, 907, 909, {15}},
      {"asked, skip", 908, {910, 140}, 144, 910, {8, 4}},
      {"skip asks again next time", 910, {912, 140}, 144, 912, {8, 4}},
      {"skip all is not asked", 912, {140}, 144, 912, {4}},
      {"skip this volume", 908, {911}, 907, 911, {8}},
      {"ended", 908, {101}, 101, 101, {8}},
      {"another answer waits", 908, {140}, 907, 908, {8}},
      {"waiting answered with a stop", 909, {101}, 101, 909, {15}},
  };
  for (const auto& r : rows) {
    // Built anew for each row so leftover answers cannot leak into the next, and declared before
    // the object, which keeps a pointer to it and is destroyed first.
    Answers a{r.answers, {}, {}};
    Obj o(new_RestoreObj(nullptr, 0, answerFrom, &a));
    o->mediaWait = r.state;
    // The 9 passed here is the code that the single-object table maps to RP_SA_MEDIA.
    EXPECT_EQ(HandleMediaWaitCallBack(o.get(), 9), r.want) << r.name;
    EXPECT_EQ(o->mediaWait, r.wantState) << r.name;
    std::vector<int> kinds;
    for (auto& s : a.seen) kinds.push_back(s.first);
    EXPECT_EQ(kinds, r.kinds) << r.name;
  }
}

// Message 956 is accepted depending on the object type, and for type 32 only with activateKey set,
// whereas 957 is stored for a plain type 1 as well. Once 957 is stored it stays: type 128 would
// accept 956, yet the last row still reads 957.
TEST(RestCallback, RebootNoticesByObjectType) {
  const struct {
    const char* name;
    uint32_t objType;
    int activateKey, stored, given, want;
  } rows[] = {
      {"956 for a type that needs it", 128, 0, 0, 956, 956},
      {"956 not for plain files", 1, 0, 0, 956, 0},
      {"956 with ACTIVATEKEY only", 32, 0, 0, 956, 0},
      {"956 with ACTIVATEKEY set", 32, 1, 0, 956, 956},
      {"957 replaces 956", 1, 0, 956, 957, 957},
      {"956 leaves 957", 128, 0, 957, 956, 957},
  };
  for (const auto& r : rows) {
    Obj o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    Req s(new_RestoreSpec(-1));
    s->objType = r.objType;
    s->activateKey = r.activateKey;
    // Written directly to start from a message that an earlier object would have left behind; the
    // result is read back through rmGetRebootMsg.
    o->rebootMsg = r.stored;
    SetRebootMsg(o.get(), s.get(), r.given);
    EXPECT_EQ(rmGetRebootMsg(o.get()), r.want) << r.name;
  }
}

// Depth, the number of path levels, outweighs the bytes: "/z" sorts before "/a/b" although 'z' is
// the larger byte, because one level comes before two. Bytes decide only between equal depths, as
// with "/a/b" and "/a/c". The result is exactly -1, 0 or 1.
TEST(RestCallback, NodeCompareByDepthThenBytes) {
  const struct {
    const char* a;
    const char* b;
    int want;
  } rows[] = {
      {"/a/b", "/a", 1}, {"/a", "/a/b", -1}, {"/a/b", "/a/c", -1}, {"/z", "/a/b", -1}, {"/a/b", "/a/b", 0},
  };
  for (const auto& r : rows) {
    fileSpec_t* a = fmNewFileSpec("", "", r.a);
    fileSpec_t* b = fmNewFileSpec("", "", r.b);
    EXPECT_EQ(nodeCompare(a, b), r.want) << r.a << " " << r.b;
    fmDeleteFileSpec(a);
    fmDeleteFileSpec(b);
  }
}

class RestExclude : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(opts.usable());
    opts.validMode = VM_SYSFILE;
  }
  // Feeds one option as if it were read from an options file, each on its own line number. The
  // validator takes the value before the keyword, the reverse of this helper's order. Zero means
  // the option was accepted.
  int add(const char* keyword, const char* value) { return opts.optValidateOption(value, keyword, ++line, 1, SRC_FILE); }
  clientOptions opts;
  int line = 0;
};

TEST_F(RestExclude, StateFromTheRestoreRules) {
  ScriptSess sess(&opts);
  fileSpec_t* f = fmNewFileSpec("/fs", "/a", "/x");
  // Case matters on this file system, which is why "/X.TMP" below is expected to stay included
  // although the rule names "*.tmp".
  f->bIsFSCaseSensitive = 1;
  Attrib a;
  memset(&a, 0, sizeof a);
  // The include or exclude state comes back in this attribute field. It is set again before each
  // call so that the state of an earlier call cannot satisfy the next check.
  a.insDateBits = 1;
  EXPECT_EQ(SetRestInclExclStat(&sess, f, "/a", "/x", &a), 0);
  EXPECT_EQ(a.insDateBits, RP_IE_INCLUDED) << "no rule: included";
  // Order matters in this test: the call above has to run before any rule exists, to show the
  // state without one. With both rules added, "/x" matches only the backup rule and stays
  // included, while "/x.tmp" matches the restore rule too.
  ASSERT_EQ(add("EXCLUDE.RESTORE", "/fs/a/*.tmp"), 0);
  ASSERT_EQ(add("EXCLUDE", "/fs/a/*"), 0) << "a backup rule plays no part";
  const struct {
    const char* ll;
    uint8_t want;
  } rows[] = {{"/x.tmp", RP_IE_EXCLUDED}, {"/x", RP_IE_INCLUDED}, {"/X.TMP", RP_IE_INCLUDED}};
  for (const auto& r : rows) {
    a.insDateBits = 1;
    EXPECT_EQ(SetRestInclExclStat(&sess, f, "/a", r.ll, &a), 0);
    EXPECT_EQ(a.insDateBits, r.want) << r.ll;
  }
  a.insDateBits = 1;
  // A null name or a null file specification gives -1 and leaves the attributes as they were, so a
  // caller must check the result before reading the state.
  EXPECT_EQ(SetRestInclExclStat(&sess, f, "/a", nullptr, &a), -1);
  EXPECT_EQ(SetRestInclExclStat(&sess, nullptr, "/a", "/x", &a), -1);
  EXPECT_EQ(a.insDateBits, 1) << "a missing argument changes nothing";
  fmDeleteFileSpec(f);
}

// ---- The loop's edges over a scripted session ----

Bytes shortVerb(unsigned code, const Bytes& body) {
  // A short verb has a four-byte header: the total length in bytes 0 and 1, the code in byte 2 and
  // 0xA5 in byte 3. The length counts the header, so an eight-byte id gives 12. The two-byte field
  // limits the body to 65531 bytes.
  Bytes v(4 + body.size(), 0);
  SetTwo(v.data(), static_cast<unsigned short>(v.size()));
  v[2] = static_cast<unsigned char>(code);
  v[3] = 0xA5;
  // An empty vector may hand out a null pointer, which memcpy does not accept even for zero bytes.
  if (!body.empty()) memcpy(v.data() + 4, body.data(), body.size());
  return v;
}
Bytes extVerb(unsigned code, const Bytes& body) {
  // An extended verb has a twelve-byte header: the first two bytes stay zero, byte 2 is 8, byte 3
  // is 0xA5, then a four-byte code at 4 and the total length at 8. Field offsets quoted for a
  // whole verb are therefore 12 higher than the index into the body given here.
  Bytes v(12 + body.size(), 0);
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(v.data() + 4, code);
  SetFour(v.data() + 8, static_cast<uint32_t>(v.size()));
  if (!body.empty()) memcpy(v.data() + 12, body.data(), body.size());
  return v;
}
Bytes idBytes(uint64_t id) {
  // The high half goes first, so 0x0102030405060708 travels as the bytes 1 to 8.
  Bytes b(8);
  SetFour(b.data(), static_cast<uint32_t>(id >> 32));
  SetFour(b.data() + 4, static_cast<uint32_t>(id));
  return b;
}
Bytes beginObj(uint64_t id) { return shortVerb(VB_BeginObjData, idBytes(id)); }
Bytes endObj(uint64_t id, uint8_t code) {
  // The status byte follows the eight-byte id, at offset 12 of the finished verb. A verb built
  // from the id alone, as one row further down does, ends before it.
  Bytes b = idBytes(id);
  b.push_back(code);
  return shortVerb(VB_EndObjData, b);
}
// BeginObjDataEnhanced with the key field (its bytes as they travel).
Bytes beginEnh(uint64_t id, const Bytes& key) {
  // The fixed fields end at verb offset 41, where the key data starts, so the body has 29 fixed
  // bytes plus the key. A seven-byte key gives a 36-byte body and a 48-byte verb. The key's offset
  // and length fields land at verb offsets 21 and 23.
  Bytes b(41 - 12 + key.size(), 0);
  b[0] = 1;                                    // version at 12
  memcpy(b.data() + 1, idBytes(id).data(), 8);  // ids at 13 and 17
  SetTwo(b.data() + 9, 0);                     // key offset in the data area at 41
  SetTwo(b.data() + 11, static_cast<unsigned short>(key.size()));
  if (!key.empty()) memcpy(b.data() + 29, key.data(), key.size());
  return extVerb(VB_BeginObjDataEnhanced, b);
}

// The scripted session, with sends that need no flush.
class LoopSess : public ScriptSess {
 public:
  using ScriptSess::ScriptSess;
  int sessFlushVerb() override { return 0; }
  // The next receive fails with this code (0: none).
  int failNextRecv = 0;
  // The failure is used up by one receive and does not consume a scripted answer. The code is
  // cleared before returning, so the next receive, such as the one of a flush, reads the script
  // from where it stood.
  int sessRecvVerb(unsigned char** verb) override {
    if (const int rc = failNextRecv) {
      failNextRecv = 0;
      return rc;
    }
    return ScriptSess::sessRecvVerb(verb);
  }
};

class LoopScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(opts.usable());
    opts.tapePrompt = 1;
    // The restore object gets the scripted session and the recording callback, so a test steers a
    // run through sess.answers and cb.answers and reads it back from sess.sent and cb.seen. It is
    // new for each test but shared by the rows within one.
    o.reset(new_RestoreObj(&sess, 0, answerFrom, &cb));
    s.reset(new_RestoreSpec(-1));
    s->srcFileSpec = fmNewFileSpec("/fs", "/a", "/*");
    s->destFileSpec = fmNewFileSpec(dir.path().c_str(), "/out", "");
  }
  // The two file specifications are freed here and their pointers cleared, so that the deleter of
  // the restore specification, which runs later with the members, finds no pointer to freed
  // memory.
  void TearDown() override {
    fmDeleteFileSpec(s->srcFileSpec);
    fmDeleteFileSpec(s->destFileSpec);
    s->srcFileSpec = s->destFileSpec = nullptr;
  }
  // Appends one entry to the list, restored as "/out" plus its name under the temporary folder.
  // Type 0x0241 is an ordinary file and 0x0251 a symbolic link; order sets the place in the
  // restore order. The returned pointer is the entry in the list itself, so a test can adjust it,
  // for example mark it done.
  RestEntry_t* add(const char* ll, uint64_t id, uint16_t type = 0x0241, uint64_t size = 3, uint32_t order = 0) {
    Attrib a;
    memset(&a, 0, sizeof a);
    a.type = type;
    a.size = size;
    a.dep.mode = 0100644;
    ServerAttrib sa;
    memset(&sa, 0, sizeof sa);
    sa.objId = id;
    sa.objState = 1;
    sa.restoreOrder.part[4] = order;
    EXPECT_EQ(rpAdd(o.get(), s.get(), 1, "/fs", "/a", ll, nullptr, 0, 0, dir.path().c_str(), "/out", ll, &a, &sa, 0),
              0);
    return o->restList[o->restListCount - 1];
  }
  // Receives the script for the whole list as one batch.
  int receive() {
    // Goes straight to the receiving step without sending a retrieve, so the result is the raw
    // code of the transaction. rpDoIt applies the action tables on top: a wrong digest is 6300
    // here but 0 from rpDoIt, which has reported the object by then.
    RestoreData_t rd;
    rcSetupRestData(o.get(), s.get(), &rd);
    uint32_t at = 0;
    return ReceiveAndProcessVerbs(o.get(), s.get(), &rd, o->restList, o->restListCount, &at);
  }
  // The order of the members matters. The session needs the options, and the restore object points
  // to the session and to the callback's record; since members are destroyed in reverse, the
  // object goes before the things it points to.
  clientOptions opts;
  LoopSess sess{&opts};
  Answers cb;
  Obj o;
  Req s;
  TestTempDir dir{"restloop"};
};

TEST_F(LoopScript, AnEmptyListReturnsAtOnce) {
  EXPECT_EQ(rpDoIt(o.get(), s.get()), 0);
  EXPECT_TRUE(cb.seen.empty());
}

TEST_F(LoopScript, ABusyObjectIsRefused) {
  add("/f", 1);
  // Set by hand to look like a run in progress. The refusal is a code of its own, 113, and comes
  // back to the caller.
  o->busy = 1;
  EXPECT_EQ(rpDoIt(o.get(), s.get()), 113);
  o->busy = 0;
}

TEST_F(LoopScript, AStartEndedByTheUserRunsTheEndSteps) {
  add("/f", 1);
  cb.answers = {101};
  // The result is 980, not the 101 that the callback answered, and it is the same result as for a
  // list whose entries are all done.
  EXPECT_EQ(rpDoIt(o.get(), s.get()), 980);
  ASSERT_EQ(cb.seen.size(), 1u) << "no finished notice";
  EXPECT_EQ(cb.seen[0].first, RESTCB_START);
  EXPECT_EQ(o->busy, 0);
  EXPECT_EQ(o->restListCount, 0u);
  EXPECT_TRUE(sess.sent.empty()) << "nothing asked of the server";
}

TEST_F(LoopScript, EveryEntryDoneAlreadyIsNothingProcessed) {
  add("/f", 1)->done = 1;
  add("/g", 2)->done = 1;
  EXPECT_EQ(rpDoIt(o.get(), s.get()), 980);
  EXPECT_EQ(o->busy, 0);
}

TEST_F(LoopScript, AFailedRunEndsAtOnceAndStillEndsTheList) {
  add("/f", 1);
  add("/g", 2);
  // The server answers the retrieve with an object that was not asked for.
  sess.answers = {beginObj(77), endTxnVerb(1, 0)};
  // Object 77 is neither 1 nor 2, so the stream is rejected with 131. Both tables put 131 under
  // their "other" action, and the run ends with the code instead of going on to single objects.
  const int rc = rpDoIt(o.get(), s.get());
  EXPECT_EQ(rc, 131);
  for (const auto& seen : cb.seen) EXPECT_NE(seen.first, RESTCB_FINISHED) << "a failed run ends at once";
  EXPECT_EQ(o->busy, 0) << "a later request is not refused as busy";
  EXPECT_EQ(o->restListCount, 0u);
  // The list was emptied by the failed run, so this run has nothing to do and gives 0; a busy flag
  // left set would give 113.
  EXPECT_EQ(rpDoIt(o.get(), s.get()), 0) << "the next run starts";
}

TEST_F(LoopScript, RetrieveVerbOfABatch) {
  // Eight different bytes make any swap of halves or bytes visible in the verb compared below.
  add("/f", 0x0102030405060708ull);
  add("/g", 9);
  sess.answers = {endTxnVerb(1, 0)};
  EXPECT_EQ(ProcessBatchList(o.get(), s.get(), o->restList, 2), 0);
  // BeginTxn, then ObjRtrv: repository 11, mount wait "false", the id list's field
  // (offset 0, 16 bytes), the two ids.
  ASSERT_GE(sess.sent.size(), 2u);
  const Bytes& r = sess.sent[1];
  // The length 26 is four header bytes, six bytes of fixed fields and two ids of eight bytes. The
  // ids start at offset 10, and the other tests rely on that when they count the ids of a sent
  // retrieve as (size - 10) / 8.
  const Bytes want = {0, 26, VB_ObjRtrv, 0xA5, 11, 1, 0, 0, 0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 9};
  EXPECT_EQ(r, want);
}

struct BadStream {
  const char* name;
  std::vector<Bytes> verbs;
  int rc;
};

TEST_F(LoopScript, BadStreamsEndTheTransactionWithTheirCode) {
  // Five bytes in all: the vote is present but the reason after it is cut off.
  Bytes shortEndTxn = {0, 5, 0x13, 0xA5, 1};
  // One byte over the limit of 84. It consists of marker bytes throughout, so the length is what
  // gets it refused.
  Bytes longKey(85, 0xA5);
  // Four 0xA5 bytes are the marker that has to precede a key; the key itself is the three letters.
  Bytes clearKey = {0xA5, 0xA5, 0xA5, 0xA5, 'k', 'e', 'y'};
  // Starts as a well-formed 48-byte verb so that the length field changed next is its one defect.
  Bytes badVar = beginEnh(1, clearKey);
  SetTwo(badVar.data() + 23, 200);  // the key field's length past the verb
  Bytes shortChunk(18, 0);  // DistDedupChunk: its 20-byte digest outside the verb
  // The 18-byte body makes a 30-byte verb. The data area is said to start at 30 and the digest to
  // take 20 bytes, so it would end at 50.
  SetTwo(shortChunk.data() + 1, 30);
  SetTwo(shortChunk.data() + 9, 20);
  const BadStream rows[] = {
      {"an end without a begin", {endObj(1, 0), endTxnVerb(1, 0)}, 131},
      {"an object not asked for", {beginObj(5), endTxnVerb(1, 0)}, 131},
      {"a begin inside an object", {beginObj(1), beginObj(2), endTxnVerb(1, 0)}, 131},
      {"an end naming another object", {beginObj(1), endObj(2, 0), endTxnVerb(1, 0)}, 131},
      {"a short EndTxn", {shortEndTxn}, 131},
      {"an unknown verb", {shortVerb(0x77, {}), endTxnVerb(1, 0)}, 131},
      {"a short begin", {shortVerb(VB_BeginObjData, {0, 0, 0}), endTxnVerb(1, 0)}, 131},
      {"a key over 84 bytes", {beginEnh(1, longKey), endTxnVerb(1, 0)}, 4580},
      {"a key field outside the verb", {badVar, endTxnVerb(1, 0)}, 131},
      {"a key in the clear without TLS is taken as it stands", {beginEnh(1, clearKey), endTxnVerb(1, 0)}, 0},
      {"an aborted transaction", {endTxnVerb(2, 33)}, 33},
      {"an abort without a reason", {endTxnVerb(2, 0)}, 131},
      {"an MD5 field of the wrong length", {extVerb(0x700, {1, 0, 19, 0, 0, 0, 15}), endTxnVerb(1, 0)}, 131},
      {"an end of data shorter than its fields", {extVerb(0x700, {1, 0}), endTxnVerb(1, 0)}, 131},
      {"a chunk reference shorter than its fields", {extVerb(0x600, Bytes(11, 0)), endTxnVerb(1, 0)}, 131},
      {"a chunk digest field outside the verb", {extVerb(0x600, shortChunk), endTxnVerb(1, 0)}, 131},
  };
  for (const auto& r : rows) {
    // The restore object is shared by the rows. With both counters at zero, add() fills the list
    // from restList[0] again and the ids 1 and 2 are once more the entries of the batch.
    o->restListCount = 0;
    o->restListLinks = 0;
    add("/f", 1);
    add("/g", 2);
    sess.answers.assign(r.verbs.begin(), r.verbs.end());
    EXPECT_EQ(receive(), r.rc) << r.name;
    EXPECT_NE(access((dir.path() + "/out/f").c_str(), F_OK), 0) << r.name << ": nothing left at the name";
  }
}

TEST_F(LoopScript, AGivenUpObjectDoesNotCostTheRestOfItsBatch) {
  add("/f", 1);
  add("/g", 2);
  add("/h", 3);
  // The batch ends with 196 on its first object; the others are then asked one by one.
  sess.answers = {endTxnVerb(2, 196), endTxnVerb(2, 106), endTxnVerb(2, 106)};
  cb.seen.clear();
  // The batch table gives RP_BA_REPORT_ZERO for 196: the first object is reported as failed and
  // counts as handled, and the batch still returns 0. The two aborts with 106 that follow belong
  // to the second and third objects.
  EXPECT_EQ(ProcessBatchList(o.get(), s.get(), o->restList, 3), 0);
  int reported = 0;
  for (auto& k : cb.seen) reported += k.first == RESTCB_FAILED && k.second == 196;
  EXPECT_EQ(reported, 1);
  // The number of ids in each retrieve sent. A 34-byte verb holds (34 - 10) / 8 = 3 ids, so {3, 1,
  // 1} means one batch and then two single requests, with the reported first object not asked
  // again.
  std::vector<size_t> idsAsked;
  for (const Bytes& v : sess.sent)
    if (GetVerbCode(v.data()) == VB_ObjRtrv) idsAsked.push_back((v.size() - 10) / 8);
  EXPECT_EQ(idsAsked, (std::vector<size_t>{3, 1, 1}));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(o->restList[i]->done, 1) << i;
}

// A batch failure reported for its first object goes on object by object whatever the
// answer to that notice.
TEST_F(LoopScript, TheRestOfAFailedBatchIsAskedWhateverTheNoticesAnswer) {
  // The two reasons have different batch actions, RP_BA_FAIL_FIRST for 144 and
  // RP_BA_REPORT_ONE_BY_ONE for 159, yet both must lead to the same requests.
  for (uint8_t reason : {144, 159}) {
    o->restListCount = 0;
    o->restListLinks = 0;
    add("/f", 1);
    add("/g", 2);
    // Sent verbs pile up over the session's life, so the record is cleared to count the requests
    // of this row alone.
    sess.sent.clear();
    sess.answers = {endTxnVerb(2, reason), endTxnVerb(2, 106), endTxnVerb(2, 106)};
    cb.seen.clear();
    // Meant for the failure notice of the first object. In a batch this answer does not stop the
    // second object from being asked, unlike a run over a single object, where answering the
    // failure notice with 101 ends the run.
    cb.answers = {RC_USER_QUIT};
    EXPECT_EQ(ProcessBatchList(o.get(), s.get(), o->restList, 2), 0) << +reason;
    std::vector<size_t> idsAsked;
    for (const Bytes& v : sess.sent)
      if (GetVerbCode(v.data()) == VB_ObjRtrv) idsAsked.push_back((v.size() - 10) / 8);
    EXPECT_EQ(idsAsked, (std::vector<size_t>{2, 1})) << +reason;
  }
}

// -250 is a code below -49 that the batch table names: the batch goes object by object
// instead of back to the loop's reopen.
TEST_F(LoopScript, AHostLookupFailureOfABatchGoesObjectByObject) {
  add("/f", 1);
  add("/g", 2);
  // The failure hits the first receive, before any object is known to be at fault. None is
  // reported, so both objects are asked again and the requests are {2, 1, 1}, not the {2, 1} of a
  // batch whose first object took the blame.
  sess.failNextRecv = -250;
  // The flush after the failure, then one transaction per object.
  sess.answers = {endTxnVerb(2, 1), endTxnVerb(2, 106), endTxnVerb(2, 106)};
  EXPECT_EQ(ProcessBatchList(o.get(), s.get(), o->restList, 2), 0);
  std::vector<size_t> idsAsked;
  for (const Bytes& v : sess.sent)
    if (GetVerbCode(v.data()) == VB_ObjRtrv) idsAsked.push_back((v.size() - 10) / 8);
  EXPECT_EQ(idsAsked, (std::vector<size_t>{2, 1, 1}));
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(o->restList[i]->done, 1) << i;
  // Another code below -49 is the loop's to mend: returned as it is, nothing more asked.
  o->restListCount = 0;
  o->restListLinks = 0;
  add("/h", 3);
  add("/i", 4);
  sess.sent.clear();
  sess.failNextRecv = -60;
  // One answer is enough here: it serves the flush after the failure, and no further transaction
  // is begun.
  sess.answers = {endTxnVerb(2, 1)};
  EXPECT_EQ(ProcessBatchList(o.get(), s.get(), o->restList, 2), -60);
  idsAsked.clear();
  for (const Bytes& v : sess.sent)
    if (GetVerbCode(v.data()) == VB_ObjRtrv) idsAsked.push_back((v.size() - 10) / 8);
  EXPECT_EQ(idsAsked, (std::vector<size_t>{2}));
}

TEST_F(LoopScript, ASymbolicLinkSplitsTheBatch) {
  sess.sessFillSCBsignon(0, 0, 0, 0, 0, 0, 0, 256);  // the sign-on's transaction group limit
  // The ascending order values keep the link in second place, between an entry before it and two
  // after it.
  add("/a", 1, 0x0241, 3, 1);
  add("/b", 2, 0x0251, 3, 2);  // a symbolic link
  add("/c", 3, 0x0241, 3, 3);
  add("/d", 4, 0x0241, 3, 4);
  // Each retrieve ends with 106; the last batch is then asked object by object.
  sess.answers.assign(5, endTxnVerb(2, 106));
  // Five endings are scripted for five retrieves. A batch of one already is a single request, so
  // 106 settles entries 1 and 2 at once; the batch of 3 and 4 ends with 106 as a whole and each of
  // its objects is then asked alone.
  EXPECT_EQ(rpDoIt(o.get(), s.get()), 0);
  std::vector<std::vector<uint64_t>> asked;
  for (const Bytes& v : sess.sent) {
    if (GetVerbCode(v.data()) != VB_ObjRtrv) continue;
    std::vector<uint64_t> ids;
    // Walks the id list, which begins at offset 10 with eight bytes per id; the bound keeps the
    // last read inside the verb.
    for (size_t at = 10; at + 8 <= v.size(); at += 8) ids.push_back(GetEight(v.data() + at));
    asked.push_back(ids);
  }
  // The entry before the link alone, the link alone, then the rest as one batch.
  EXPECT_EQ(asked, (std::vector<std::vector<uint64_t>>{{1}, {2}, {3, 4}, {3}, {4}}));
}

TEST_F(LoopScript, EntriesOfUnknownFormatAreReportedAndNotAsked) {
  // The source specification's words: stop at such an object, end quietly.
  const struct {
    uint32_t stop, quiet;
    // The stop word decides the result, 287 instead of 0. Either word suppresses the finished
    // notice, but quiet alone leaves the result at 0. The failure notice with 287 is expected in
    // all four combinations.
    int result;
    bool finished;
  } rows[] = {{0, 0, 0, true}, {1, 0, 287, false}, {0, 1, 0, false}, {1, 1, 287, false}};
  for (const auto& r : rows) {
    o->restListCount = 0;
    o->restListLinks = 0;
    add("/bad", 1, 0xFFFF);
    // Both words are written for each row, since the source specification is shared and would
    // otherwise keep the values of the row before.
    s->srcFileSpec->frontEndWord[RP_FRONTEND_STOP_ON_BAD] = r.stop;
    s->srcFileSpec->frontEndWord[RP_FRONTEND_QUIET_END] = r.quiet;
    cb.seen.clear();
    sess.sent.clear();
    EXPECT_EQ(rpDoIt(o.get(), s.get()), r.result) << r.stop << r.quiet;
    EXPECT_TRUE(sess.sent.empty()) << "nothing asked of the server";
    bool reported = false, finished = false;
    for (auto& k : cb.seen) {
      reported |= k.first == RESTCB_FAILED && k.second == 287;
      finished |= k.first == RESTCB_FINISHED;
    }
    EXPECT_TRUE(reported) << r.stop << r.quiet;
    EXPECT_EQ(finished, r.finished) << r.stop << r.quiet;
  }
}

// A file system that answers as FAT.
int statAsFat(fileSpec_t*, uint32_t* basicType, int32_t* caseSensitive) {
  *basicType = FS_BASIC_PCFS;
  *caseSensitive = 0;
  return 0;
}

// Objects the destination cannot hold are reported and never asked of the server.
TEST_F(LoopScript, SizesTheDestinationCannotHold) {
  // 0xFFFFFFFF is 4 GiB minus one byte; 5ull << 30 is 5368709120, past what a 32-bit size can
  // express.
  const uint64_t k4G = 0xFFFFFFFFull, k5G = 5ull << 30;
  const struct {
    const char* name;
    bool fat;
    uint8_t os;
    // 1 << 63 is one more than the largest signed 64-bit file offset, so no file can have that
    // size. UINT64_MAX is taken as "unknown" when the entry's os is 2, and the object is still
    // asked for; with os 12 it counts as a real size and is refused.
    uint64_t size;
    bool refused;
  } rows[] = {
      {"a size no file offset reaches", false, 12, 1ull << 63, true},
      {"5 GiB on the test folder's file system", false, 12, k5G, false},
      {"5 GiB on FAT (its write fails there)", true, 12, k5G, false},
      {"4 GiB - 1 on FAT", true, 12, k4G, false},
      {"the unknown size of another platform", true, 2, UINT64_MAX, false},
      {"all ones from this platform", true, 12, UINT64_MAX, true},
  };
  for (const auto& r : rows) {
    // Null selects the ordinary file system query again. The setting is not tied to this fixture,
    // which is why the test ends by putting null back.
    fmSetStatFSFn(r.fat ? statAsFat : nullptr);
    o->restListCount = 0;
    o->restListLinks = 0;
    RestEntry_t* e = add("/big", 1, 0x0241, r.size);
    e->attrib.os = r.os;
    sess.sent.clear();
    // An abort with 106 counts as done, so an accepted object ends its run with 0 without any
    // data. For a refused object this answer stays unread.
    sess.answers = {endTxnVerb(2, 106)};
    cb.seen.clear();
    EXPECT_EQ(rpDoIt(o.get(), s.get()), 0) << r.name;
    bool exceeded = false, asked = false;
    for (auto& k : cb.seen) exceeded |= k.first == RESTCB_SIZE_EXCEEDED;
    for (const Bytes& v : sess.sent) asked |= GetVerbCode(v.data()) == VB_ObjRtrv;
    EXPECT_EQ(exceeded, r.refused) << r.name;
    EXPECT_EQ(asked, !r.refused) << r.name;
  }
  fmSetStatFSFn(nullptr);
}

// The single-object table over the server's abort reasons.
TEST_F(LoopScript, SingleObjectResultsByReason) {
  const struct {
    const char* name;
    uint8_t reason;
    // Media wait as an example: reason 9 raises the question, the answer 910 skips the object, it
    // is then reported as failed with 159, and the run goes on to its finished notice with 0.
    std::vector<int> answers;  // the callback's answers after the start notice
    int rc;
    std::vector<std::pair<int, int>> notices;  // after the start notice
  } rows[] = {
      {"kept, and returned without the finished notice", 11, {}, 11, {}},
      {"counted as done", 106, {}, 0, {{RESTCB_FINISHED, 0}}},
      {"reported", 144, {}, 0, {{RESTCB_FAILED, 144}, {RESTCB_FINISHED, 0}}},
      {"reported and ended by the user", 144, {101}, 101, {{RESTCB_FAILED, 144}}},
      {"data unavailable", 14, {}, 0, {{RESTCB_DATA_UNAVAILABLE, 14}, {RESTCB_FINISHED, 0}}},
      {"a media wait skipped", 9, {910, 140}, 0, {{RESTCB_MEDIA_WAIT, 9}, {RESTCB_FAILED, 159}, {RESTCB_FINISHED, 0}}},
      {"an empty link target", 180, {}, 0, {{RESTCB_NULL_SYMLINK, 0}, {RESTCB_FINISHED, 0}}},
  };
  for (const auto& r : rows) {
    o->restListCount = 0;
    o->restListLinks = 0;
    // Put back to the asking state for each row, because a skip leaves another state in the object
    // and the next row would start from that.
    o->mediaWait = RC_ANS_MEDIA_WAIT;
    add("/f", 1);
    cb.seen.clear();
    cb.answers = {RC_CONTINUE};
    cb.answers.insert(cb.answers.end(), r.answers.begin(), r.answers.end());
    sess.answers = {endTxnVerb(2, r.reason)};
    EXPECT_EQ(rpDoIt(o.get(), s.get()), r.rc) << r.name;
    // Starts at index 1 to leave out the start notice, and drops the restoring and progress
    // notices, so what remains is the notices that the object's result brought about.
    std::vector<std::pair<int, int>> got;
    for (size_t i = 1; i < cb.seen.size(); ++i)
      if (cb.seen[i].first != RESTCB_RESTORING && cb.seen[i].first != RESTCB_PROGRESS) got.push_back(cb.seen[i]);
    EXPECT_EQ(got, r.notices) << r.name;
  }
}

// Pending events go out after an object's result, except where the result returns at once.
TEST_F(LoopScript, PendingEventsWaitWhereTheResultReturnsAtOnce) {
  const struct {
    const char* name;
    uint8_t reason;
    std::vector<int> answers;
    // The answer can replace the object's own code. For reason 2, RC_ANS_SKIP is returned as it is
    // and the pending event stays unsent, while RC_CONTINUE keeps the 2 as the result and lets the
    // event go out.
    int rc;
    bool sent;
  } rows[] = {
      {"counted as done", 106, {}, 0, true},
      {"reported and kept going", 144, {}, 0, true},
      {"an unreadable name: 0 at once", 196, {}, 0, false},
      {"an empty link target ended by the answer", 180, {RC_ANS_SKIP}, RC_ANS_SKIP, false},
      {"nothing matched, answered otherwise", 2, {RC_ANS_SKIP}, RC_ANS_SKIP, false},
      {"nothing matched, answered go on", 2, {RC_CONTINUE}, 2, true},
  };
  for (const auto& r : rows) {
    o->restListCount = 0;
    o->restListLinks = 0;
    add("/f", 1);
    cb.seen.clear();
    cb.answers = {RC_CONTINUE};
    cb.answers.insert(cb.answers.end(), r.answers.begin(), r.answers.end());
    sess.answers = {endTxnVerb(2, r.reason)};
    sess.sent.clear();
    // Taken from malloc and handed to the session as a pending event; the test does not touch the
    // pointer again after that.
    auto* ev = static_cast<unsigned char*>(malloc(4));
    // A complete short verb without a body, four bytes long with code 0x77. Size and code together
    // identify it among the sent verbs.
    const unsigned char event[4] = {0, 4, 0x77, 0xA5};
    memcpy(ev, event, 4);
    ASSERT_EQ(sess.sessCacheEvent(ev), 0);
    EXPECT_EQ(rpDoIt(o.get(), s.get()), r.rc) << r.name;
    bool sent = false;
    for (const auto& v : sess.sent) sent = sent || (v.size() == 4 && v[2] == 0x77);
    EXPECT_EQ(sent, r.sent) << r.name;
    (void)sess.sessFlushEvent();
  }
}

// The sub-file list as the first failure notice of a run sees it.
struct SubfileSeen {
  // The list is inspected from inside the callback because the run empties it before rpDoIt
  // returns; by then neither the order nor the sorted flag could be checked.
  dcListObj_t* list = nullptr;
  bool seen = false;
  int32_t sorted = 0;
  // Starts at -1, a value no row expects, so a list that was not looked at cannot pass for one.
  int32_t dirKind = -1;
  std::vector<uint32_t> orders;
};
int seeSubfileOrder(int kind, rCallBackData*, void* ud, int, uint64_t, double, int) {
  auto* s = static_cast<SubfileSeen*>(ud);
  // Takes the snapshot at the first failure notice and lets everything else pass, so later notices
  // cannot overwrite it.
  if (kind != RESTCB_FAILED || s->seen) return RC_CONTINUE;
  s->seen = true;
  s->sorted = s->list->sorted;
  s->dirKind = s->list->reconDirKind;
  LinkedList_t* items = s->list->items;
  // A null node asks for the first item, and each node found then leads to the next until null is
  // returned.
  for (llNode_t* n = items->llGetNextItem(items, nullptr); n; n = items->llGetNextItem(items, n))
    s->orders.push_back(static_cast<dcListItem_t*>(items->llGetData(items, n))->baseRestoreOrder.part[4]);
  return RC_CONTINUE;
}

TEST_F(LoopScript, SubFilePairsOfABackupRestoreComeInBaseOrder) {
  const struct {
    // The pairs are added in the order 3, 1, 2. A run of kind 0 sorts them to 1, 2, 3 and sets up
    // the private directory, while kind 1 leaves the order, the flag and the directory as they
    // were.
    const char* name;
    rpType_t kind;
    int32_t sorted;
    int32_t dirKind;  // the private directory's kind: 1 after a query
    std::vector<uint32_t> orders;
  } rows[] = {
      {"a backup restore", 0, 1, 1, {1, 2, 3}},
      {"a retrieve leaves the list alone", 1, 0, 0, {3, 1, 2}},
  };
  for (const auto& r : rows) {
    dcListObj_t* l = new_dcListObj();
    ASSERT_NE(l, nullptr);
    for (uint32_t order : {3u, 1u, 2u}) {
      ServerAttrib sa;
      memset(&sa, 0, sizeof sa);
      sa.objId = 100 + order;
      sa.groupObjId = 200 + order;
      sa.baseRestoreOrder.part[4] = order;
      ASSERT_EQ(l->addListItem(l, &sa, nullptr, 0, 0), 0);
    }
    o->restListCount = 0;
    o->restListLinks = 0;
    o->rpType = r.kind;
    // The list is lent to the restore object for one run. The test still owns it, which is why it
    // takes the pointer back before deleting the list.
    o->dcList = l;
    SubfileSeen seen;
    seen.list = l;
    rmSetCallback(o.get(), seeSubfileOrder, &seen);
    add("/f", 1);
    sess.answers = {endTxnVerb(2, 144)};  // the object fails: one notice
    EXPECT_EQ(rpDoIt(o.get(), s.get()), 0) << r.name;
    EXPECT_TRUE(seen.seen) << r.name;
    EXPECT_EQ(seen.sorted, r.sorted) << r.name;
    EXPECT_EQ(seen.dirKind, r.dirKind) << r.name;
    EXPECT_EQ(seen.orders, r.orders) << r.name;
    // Emptying the list also resets the flag, so that pairs added for a later run are sorted
    // afresh.
    EXPECT_EQ(l->sorted, 0) << r.name << ": the emptied list is no longer sorted";
    o->dcList = nullptr;
    delete_dcListObj(l);
  }
  // The record used by the rows has gone out of scope, so the object must be pointed back to the
  // fixture's own callback and record.
  rmSetCallback(o.get(), answerFrom, &cb);
}

TEST_F(LoopScript, LanFreeStatisticsAtTheEnd) {
  // Session mode 1 is what makes the run ask for statistics at its end.
  sess.sessSetUint8(SESS_ATTR_SESS_MODE, 1);
  add("/f", 1);
  // GetStatsResp: the four counters as high and low halves from byte 13.
  Bytes stats(45 - 12, 0);
  // Writes the low half of each counter. For i = 3 that is body byte 29, which is verb offset 41,
  // the last four bytes of the 45-byte verb. The counters come out as 10, 20, 30 and 40.
  for (int i = 0; i < 4; ++i) SetFour(stats.data() + 1 + 8 * i + 4, static_cast<uint32_t>(10 * (i + 1)));
  sess.answers = {endTxnVerb(2, 106), extVerb(VB_GetStatsResp, stats)};
  cb.seen.clear();
  EXPECT_EQ(rpDoIt(o.get(), s.get()), 0);
  bool reported = false;
  for (auto& k : cb.seen) reported |= k.first == RESTCB_LANFREE_STATS;
  EXPECT_TRUE(reported);
  EXPECT_EQ(o->cbData->lanFree[0], 10u);
  EXPECT_EQ(o->cbData->lanFree[3], 40u);
  ASSERT_FALSE(sess.sent.empty());
  // The statistics request is the last verb sent, so it comes after the transactions have ended.
  EXPECT_EQ(GetVerbCode(sess.sent.back().data()), static_cast<unsigned>(VB_GetStats));
}

// Under LAN-free the answer to the statistics notice ends a run that went well; a
// failed run ends at once with its code, without the statistics.
TEST_F(LoopScript, UnderLanFreeAFailedRunKeepsItsCode) {
  struct StatsAnswer {
    int answer;
    int asked = 0;
  };
  // A lambda without captures converts to the plain function pointer that the callback setter
  // takes; its state travels through the user data instead. Notices of other kinds are answered
  // with go on and not counted.
  auto answer = [](int kind, rCallBackData*, void* ud, int, uint64_t, double, int) {
    auto* a = static_cast<StatsAnswer*>(ud);
    if (kind != RESTCB_LANFREE_STATS) return RC_CONTINUE;
    ++a->asked;
    return a->answer;
  };
  const struct {
    const char* name;
    uint8_t reason;  // the abort reason of the object's transaction
    int statsAnswer;
    int want;
    int asked;  // statistics notices
  } rows[] = {
      {"a failed run ends at once with its code", 1, RC_CONTINUE, 1, 0},
      {"a good run takes the answer", 106, RC_CONTINUE, 0, 1},
      {"the user ends a good run", 106, RC_USER_QUIT, RC_USER_QUIT, 1},
      {"a failed run is not asked", 1, RC_USER_QUIT, 1, 0},
  };
  sess.sessSetUint8(SESS_ATTR_SESS_MODE, 1);
  Bytes stats(45 - 12, 0);
  for (const auto& r : rows) {
    StatsAnswer a{r.statsAnswer};
    rmSetCallback(o.get(), answer, &a);
    // No counters are reset here: each run empties the list at its end, a failed one included, so
    // this entry is the sole one.
    add("/f", 1);
    // For a row that fails, the statistics answer stays unread and is replaced by the script of
    // the next row.
    sess.answers = {endTxnVerb(2, r.reason), extVerb(VB_GetStatsResp, stats)};
    EXPECT_EQ(rpDoIt(o.get(), s.get()), r.want) << r.name;
    EXPECT_EQ(a.asked, r.asked) << r.name;
    EXPECT_EQ(o->busy, 0) << r.name;
  }
  rmSetCallback(o.get(), answerFrom, &cb);
}

TEST_F(LoopScript, OneSignalTransactionPerEntry) {
  sess.serverBits({SESS_FUNC_SIGNAL});
  sess.sessFillSCBsignon(0, 0, 0, 0, 0, 0, 0, 256);  // the sign-on's transaction group limit
  add("/f", 7);
  add("/g", 8);
  s->retentionKind = SIGNAL_HOLD;
  // The first transaction commits and yields a retention event; the second is aborted with 33 and
  // yields a failure notice. The call still returns 0, so a failed signal shows in the notices and
  // not in the result.
  sess.answers = {endTxnVerb(1, 0), endTxnVerb(2, 33)};
  cb.seen.clear();
  EXPECT_EQ(SubmitOneByOne(o.get(), o->restList, 2), 0);
  const std::vector<std::pair<int, int>> want = {{RESTCB_RETENTION_EVENT, 0}, {RESTCB_FAILED, 33}};
  EXPECT_EQ(cb.seen, want);
  int signals = 0;
  for (const Bytes& v : sess.sent) signals += GetVerbCode(v.data()) == VB_ObjectSignal;
  EXPECT_EQ(signals, 2);
}

// ---- Whole objects from hand-built streams ----

// The file layer's backup stream of a file holding text, with the one-byte plain data
// header in front, as the first data of an object carries it.
Bytes objectStream(const std::string& dir, const std::string& text) {
  // The source file exists just long enough to be read through the file layer. It is removed
  // before the function returns, so it cannot be mistaken for something a restore left behind.
  const std::string path = dir + "/stream.src";
  EXPECT_TRUE(testWriteFile(path, text));
  fileSpec_t* f = fmNewFileSpec(dir.c_str(), "", "/stream.src");
  Attrib a;
  memset(&a, 0, sizeof a);
  EXPECT_EQ(fioGetAttrib(f, &a, 0), 0);
  fioStream_t* h = nullptr;
  EXPECT_EQ(fioOpen(f, &a, FIO_OPEN_READ, nullptr, &h), 0);
  // The single zero byte is the plain data header. Callers skip it with begin() + 1 when they need
  // the bytes that are really written.
  Bytes out(1, 0);
  // Cleared once and then passed to each read, because the file layer carries its position between
  // markers in it from one read to the next.
  sendMarkerState sm;
  memset(&sm, 0, sizeof sm);
  unsigned char buf[4096];
  for (;;) {
    uint32_t placed = 0;
    const int rc = fioRead(h, buf, sizeof buf, &placed, &sm);
    // Appended before the result is looked at, since the read that reports the end may have placed
    // bytes as well. Any result other than 0 ends the loop.
    out.insert(out.end(), buf, buf + placed);
    if (rc != 0) break;
  }
  fioClose(h);
  fmDeleteFileSpec(f);
  unlink(path.c_str());
  return out;
}
Bytes md5Of(const Bytes& b) {
  int rc = 0;
  Digest d(cryptoDigestMD5, rc);
  EXPECT_EQ(rc, 0);
  d.DigestInit();
  // DigestData is given a writable pointer, so it works on a copy and leaves the caller's constant
  // bytes alone.
  Bytes copy = b;
  d.DigestData(copy.data(), static_cast<unsigned>(copy.size()));
  cryptoDigestValue v;
  d.DigestFinal(&v);
  // An MD5 digest is 16 bytes, so that many are taken from the value buffer.
  return Bytes(v.value, v.value + 16);
}
// DistDedupChunk: version, data offset 30, the chunk length, the SHA-1 field, not
// compressed.
Bytes chunkVerb(uint32_t len) {
  // The data area starts at verb offset 30 and holds the 20-byte digest, which makes a 38-byte
  // body and a 50-byte verb. The digest itself stays zero, which matters only while the SHA check
  // is switched on.
  Bytes b(30 - 12 + 20, 0);
  b[0] = 1;
  SetTwo(b.data() + 1, 30);
  SetFour(b.data() + 3, len);
  SetTwo(b.data() + 7, 0);
  SetTwo(b.data() + 9, 20);
  return extVerb(VB_DistDedupChunk, b);
}
Bytes endStream(const Bytes& md5) {
  // The fixed fields end at verb offset 19, where the digest begins. A 16-byte MD5 gives a 35-byte
  // verb with offset 0 and length 16 in its field.
  Bytes b(19 - 12, 0);
  b[0] = 1;
  SetTwo(b.data() + 1, 19);
  SetTwo(b.data() + 3, 0);
  SetTwo(b.data() + 5, static_cast<unsigned short>(md5.size()));
  b.insert(b.end(), md5.begin(), md5.end());
  return extVerb(VB_EndDataStream, b);
}

struct StreamRow {
  const char* name;
  int rc;
  bool restored;
};

TEST_F(LoopScript, WholeObjectsFromHandBuiltStreams) {
  const std::string text = "hand-built object data";
  const Bytes stream = objectStream(dir.path(), text);
  // Despite its name the first part is one byte, the data header alone; the file data starts in
  // the second verb.
  const Bytes firstHalf(stream.begin(), stream.begin() + 1), rest(stream.begin() + 1, stream.end());
  // The same data behind a data header of version 4 (eleven bytes, nothing transformed).
  Bytes v4{0x80, 4, 0, 0, 41, 0, 0, 0, 0, 0, 0};
  // The eleven-byte header takes the place of the one-byte one, so the file data behind it is the
  // same.
  v4.insert(v4.end(), stream.begin() + 1, stream.end());
  // Cut after six of the eleven header bytes, so the receiver has to keep a partial header until
  // the next data verb completes it.
  const Bytes v4Head(v4.begin(), v4.begin() + 6), v4Rest(v4.begin() + 6, v4.end());
  Bytes badHeader = v4;
  badHeader[1] = 9;  // no such data-header version
  Bytes unknownCipher = v4;
  unknownCipher[3] = 0x40;  // a cipher bit no build knows
  // Laid out with whole-verb offsets; the first twelve bytes are then dropped because extVerb puts
  // its own header there.
  Bytes framedEnd(32, 0);  // EndFramedData: status at 23, both id halves 0 (not compared)
  const Bytes framed = extVerb(VB_EndFramedData, Bytes(framedEnd.begin() + 12, framedEnd.end()));
  // The whole-object digest is of the written data: the stream after its one-byte head.
  const Bytes written(stream.begin() + 1, stream.end());
  Bytes wrongMd5 = md5Of(written);
  // Inverting one byte guarantees a digest that differs from the right one, whatever its value.
  wrongMd5[0] ^= 0xFF;
  const struct {
    const char* name;
    std::vector<Bytes> verbs;
    int rc;
    bool restored;
    bool verifySha = false;  // VERIFYSHAONRESTORE: the chunk's field holds zeros, not its SHA-1
  } rows[] = {
      {"one data verb", {beginObj(1), extVerb(VB_ExtData, stream), endObj(1, 0), endTxnVerb(1, 0)}, 0, true},
      {"the data header alone in the first verb",
       {beginObj(1), extVerb(VB_ExtData, firstHalf), extVerb(VB_ExtData, rest), endObj(1, 0), endTxnVerb(1, 0)},
       0,
       true},
      {"a short data verb", {beginObj(1), shortVerb(VB_Data, stream), endObj(1, 0), endTxnVerb(1, 0)}, 0, true},
      {"an empty data verb first",
       {beginObj(1), extVerb(VB_ExtData, {}), extVerb(VB_ExtData, stream), endObj(1, 0), endTxnVerb(1, 0)},
       0,
       true},
      {"a data header split across verbs",
       {beginObj(1), extVerb(VB_ExtData, v4Head), extVerb(VB_ExtData, v4Rest), endObj(1, 0), endTxnVerb(1, 0)},
       0,
       true},
      {"an end of framed data without ids",
       {beginObj(1), extVerb(VB_ExtData, stream), framed, endTxnVerb(1, 0)},
       0,
       true},
      {"a deduplicated object with its digest",
       {beginObj(1), chunkVerb(static_cast<uint32_t>(stream.size())), extVerb(VB_ExtData, stream),
        endStream(md5Of(written)), endObj(1, 0), endTxnVerb(1, 0)},
       0,
       true},
      {"a deduplicated object with a wrong digest",
       {beginObj(1), chunkVerb(static_cast<uint32_t>(stream.size())), extVerb(VB_ExtData, stream),
        endStream(wrongMd5), endObj(1, 0), endTxnVerb(1, 0)},
       6300,
       false},
      {"a chunk whose SHA-1 differs", {beginObj(1), chunkVerb(static_cast<uint32_t>(stream.size())),
        extVerb(VB_ExtData, stream), endStream(md5Of(written)), endObj(1, 0), endTxnVerb(1, 0)},
       6300,
       false,
       true},
      {"a data header of an unknown version ends the transaction",
       {beginObj(1), extVerb(VB_ExtData, badHeader), endObj(1, 0), endTxnVerb(1, 0)},
       150,
       false},
      {"a data header naming an unknown cipher ends the transaction",
       {beginObj(1), extVerb(VB_ExtData, unknownCipher), endObj(1, 0), endTxnVerb(1, 0)},
       4584,
       false},
      {"the server's abort after the data",
       {beginObj(1), extVerb(VB_ExtData, stream), endObj(1, 4), endTxnVerb(2, 4)},
       4,
       false},
      {"the connection lost inside the object", {beginObj(1), extVerb(VB_ExtData, stream)}, -50, false},
  };
  for (const auto& r : rows) {
    o->restListCount = 0;
    o->restListLinks = 0;
    add("/f", 1, 0x0241, text.size());
    sess.answers.assign(r.verbs.begin(), r.verbs.end());
    // A process-wide switch, turned off again right after the receive so that it cannot affect
    // later rows or tests. With it on, the zero digest in the chunk verb no longer passes, and the
    // object fails with 6300 although its MD5 is right.
    TEST_VERIFYSHAONRESTORE.on = r.verifySha ? 1 : 0;
    EXPECT_EQ(receive(), r.rc) << r.name;
    TEST_VERIFYSHAONRESTORE.on = 0;
    const std::string got = testReadFile(dir.path() + "/out/f");
    EXPECT_EQ(got == text, r.restored) << r.name;
    if (!r.restored) {
      EXPECT_NE(access((dir.path() + "/out/f").c_str(), F_OK), 0) << r.name << ": nothing left";
    }
    EXPECT_EQ(o->restList[0]->done, r.restored ? 1 : 0) << r.name;
    // Removes the restored file so that the next row finds no existing destination at the same
    // name.
    unlink((dir.path() + "/out/f").c_str());
  }
}

// The ways an object of a retrieve ends: restored, made empty, refused, or reported
// under its own name, each leaving the entry done or not and nothing else open.
TEST_F(LoopScript, TheEndsOfAnObject) {
  const std::string text = "end of object";
  const Bytes stream = objectStream(dir.path(), text);
  const Bytes shortEnd = shortVerb(VB_EndObjData, idBytes(1));  // no status byte
  const struct {
    const char* name;
    // The recorded size decides what an object without data means. Begin and end with status 5
    // produce an empty, restored file when the size is 0, but with size 13 the same verbs give
    // result 5, no file and an entry that is not done.
    uint64_t size;  // the entry's recorded size
    std::vector<Bytes> verbs;
    int rc;
    bool done;
    const char* content;  // the file left at the name, or null for none
    int restored;         // restored notices
    // The row with 106 shows that a failure notice and a finished entry can go together: the file
    // stays, the entry is done and the result is 0, but no restored notice is given.
    int failedCode;       // the failure reported under the object's name, or 0
  } rows[] = {
      {"a whole object", text.size(), {beginObj(1), extVerb(VB_ExtData, stream), endObj(1, 0), endTxnVerb(1, 0)},
       0, true, "end of object", 1, 0},
      {"an end shorter than its status", text.size(),
       {beginObj(1), extVerb(VB_ExtData, stream), shortEnd, endTxnVerb(1, 0)}, 131, false, nullptr, 0, 0},
      {"an empty file", 0, {beginObj(1), endObj(1, 5), endTxnVerb(1, 0)}, 0, true, "", 1, 0},
      {"no data for an object that has a size", text.size(), {beginObj(1), endObj(1, 5), endTxnVerb(1, 0)}, 5, false,
       nullptr, 0, 0},
      {"refused at its end", text.size(),
       {beginObj(1), extVerb(VB_ExtData, stream), endObj(1, 106), endTxnVerb(1, 0)}, 0, true, "end of object", 0,
       106},
  };
  for (const auto& r : rows) {
    o->restListCount = 0;
    o->restListLinks = 0;
    add("/f", 1, 0x0241, r.size);
    cb.seen.clear();
    cb.failedNames.clear();
    sess.answers.assign(r.verbs.begin(), r.verbs.end());
    EXPECT_EQ(receive(), r.rc) << r.name;
    EXPECT_EQ(o->restList[0]->done, r.done ? 1 : 0) << r.name;
    const std::string path = dir.path() + "/out/f";
    if (r.content) {
      EXPECT_EQ(testReadFile(path), r.content) << r.name;
    } else {
      EXPECT_NE(access(path.c_str(), F_OK), 0) << r.name << ": nothing left at the name";
    }
    // int{...} makes the pair a pair of ints, the element type of the recorded notices.
    EXPECT_EQ(std::count(cb.seen.begin(), cb.seen.end(), std::make_pair(int{RESTCB_RESTORED}, 0)), r.restored)
        << r.name;
    if (r.failedCode != 0) {
      EXPECT_NE(std::find(cb.seen.begin(), cb.seen.end(), std::make_pair(int{RESTCB_FAILED}, r.failedCode)),
                cb.seen.end())
          << r.name;
      // The name comes from the destination fields of the notice; exactly one failure is allowed,
      // so the object is not reported twice.
      EXPECT_EQ(cb.failedNames, std::vector<std::string>{"/out/f"}) << r.name;
    } else {
      EXPECT_TRUE(cb.failedNames.empty()) << r.name;
    }
    unlink(path.c_str());
  }
}

// The transaction's end records the time since the write state was set up, for an
// aborted transaction too.
TEST_F(LoopScript, TheEndOfTheTransactionRecordsItsTime) {
  // Vote 1 commits and vote 2 aborts with reason 33.
  for (const uint8_t vote : {1, 2}) {
    o->restListCount = 0;
    o->restListLinks = 0;
    add("/f", 1);
    sess.answers = {endTxnVerb(vote, vote == 2 ? 33 : 0)};
    RestoreData_t rd;
    rcSetupRestData(o.get(), s.get(), &rd);
    // Moving the start back makes the expected time independent of how fast the test runs. The
    // lower bound shows that startTime is used, and the upper bound catches an absolute clock
    // value stored in place of a difference.
    rd.startTime.tv_sec -= 5;  // begun five seconds ago
    uint32_t at = 0;
    EXPECT_EQ(ReceiveAndProcessVerbs(o.get(), s.get(), &rd, o->restList, o->restListCount, &at), vote == 2 ? 33 : 0);
    EXPECT_GE(rd.elapsed, 5.0) << +vote;
    EXPECT_LT(rd.elapsed, 3600.0) << +vote;
  }
}

// An empty object whose file exists, under a replace mode of no: skipped at the
// existing-file question, done, and neither restored nor failed; the file stays.
TEST_F(LoopScript, AnEmptyObjectSkippedAtTheExistingFileQuestion) {
  const std::string path = dir.path() + "/out/f";
  // The output folder has to exist before the file is placed in it; finding it already there is
  // fine.
  ASSERT_TRUE(mkdir((dir.path() + "/out").c_str(), 0755) == 0 || errno == EEXIST);
  ASSERT_TRUE(testWriteFile(path, "kept"));
  rcSetReplaceMode(o.get(), REPLACE_MODE_NO);
  add("/f", 1, 0x0241, 0);
  // The same verbs give a restored empty file when the name is free. Here they meet an existing
  // file, so a truncated "kept" would show that the question was passed over.
  sess.answers = {beginObj(1), endObj(1, 5), endTxnVerb(1, 0)};
  EXPECT_EQ(receive(), 0);
  EXPECT_EQ(o->restList[0]->done, 1);
  EXPECT_EQ(testReadFile(path), "kept");
  EXPECT_EQ(std::count(cb.seen.begin(), cb.seen.end(), std::make_pair(int{RESTCB_RESTORED}, 0)), 0);
  EXPECT_TRUE(cb.failedNames.empty());
}

// One object restored without a list, to the destination named, through the loop's
// per-object restore.
TEST_F(LoopScript, OneObjectWithoutAList) {
  const std::string text = "one object";
  const Bytes stream = objectStream(dir.path(), text);
  Attrib a;
  memset(&a, 0, sizeof a);
  a.type = 0x0241;
  a.size = text.size();
  a.dep.mode = 0100644;
  sess.answers = {beginObj(9), extVerb(VB_ExtData, stream), endObj(9, 0), endTxnVerb(1, 0)};
  // The id 9 has to match the one in the begin verb, as in a list. Source "/one" and destination
  // "/renamed" differ, so the file can turn up at the right name only if the destination arguments
  // are used.
  EXPECT_EQ(rpOneFile(o.get(), s.get(), 1, "/a", "/one", dir.path().c_str(), "/out", "/renamed", &a, 9, 0, 0), 0);
  EXPECT_EQ(testReadFile(dir.path() + "/out/renamed"), text);
  EXPECT_EQ(o->restListCount, 0u) << "no list is made";
  // A failing object's code is the result.
  sess.answers = {endTxnVerb(2, 11)};
  // Reason 11 is RP_SA_KEEP in the single table, so it is handed back unchanged.
  EXPECT_EQ(rpOneFile(o.get(), s.get(), 1, "/a", "/two", dir.path().c_str(), "/out", "/two", &a, 10, 0, 0), 11);
  EXPECT_NE(access((dir.path() + "/out/two").c_str(), F_OK), 0);
}

// An object that fails after its data began (a wrong digest) is reported under its own
// name once the transaction has ended and its destination is gone.
TEST_F(LoopScript, AFailureAfterTheDataBeganIsReportedUnderTheObjectsName) {
  const std::string text = "hand-built object data";
  const Bytes stream = objectStream(dir.path(), text);
  Bytes wrongMd5 = md5Of(Bytes(stream.begin() + 1, stream.end()));
  wrongMd5[0] ^= 0xFF;
  add("/damaged", 1, 0x0241, text.size());
  cb.answers = {RC_CONTINUE};
  sess.answers = {beginObj(1), chunkVerb(static_cast<uint32_t>(stream.size())), extVerb(VB_ExtData, stream),
                  endStream(wrongMd5), endObj(1, 0), endTxnVerb(1, 0)};
  // The object is lost but the run goes well: 6300 is RP_SA_REPORT for a single object, which
  // turns it into a notice and lets the run return 0.
  EXPECT_EQ(rpDoIt(o.get(), s.get()), 0);
  ASSERT_EQ(cb.failedNames.size(), 1u);
  EXPECT_EQ(cb.failedNames[0], "/out/damaged");
  EXPECT_NE(std::find(cb.seen.begin(), cb.seen.end(), std::make_pair(int{RESTCB_FAILED}, 6300)), cb.seen.end());
  EXPECT_NE(access((dir.path() + "/out/damaged").c_str(), F_OK), 0);
}

// A destination whose presence cannot be seen (a folder the real user may not search)
// is replaced without a prompt when the process may override permissions, as a
// set-uid program may; without the override it is neither asked about nor touched.
TEST_F(LoopScript, AnUnseenDestinationAndThePermissionOverride) {
  if (!psMayOverridePermissions()) GTEST_SKIP() << "needs the permission-override capability";
  const std::string text = "hand-built object data";
  const Bytes stream = objectStream(dir.path(), text);
  const std::string out = dir.path() + "/out", file = out + "/f";
  // Mode 0700 lets the owner alone search the folder, so for user 65534 the file inside cannot be
  // seen.
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  // Lives on this function's stack, so the pointer in the restore object is cleared before the
  // function ends.
  ZccRestoreGlobalData global;  // the replace mode the writer follows (prompt)
  o->globalData = &global;
  const struct {
    const char* name;
    uid_t effective;  // the real user is always another one
    bool replaced;
  } rows[] = {
      {"the effective user may override", 0, true},
      {"nobody may not", 65534, false},
  };
  for (const auto& r : rows) {
    // Written again for each row, since the row before may have replaced the content.
    ASSERT_TRUE(testWriteFile(file, "old"));
    o->restListCount = 0;
    o->restListLinks = 0;
    RestEntry_t* e = add("/f", 1, 0x0241, text.size());
    sess.answers = {beginObj(1), extVerb(VB_ExtData, stream), endObj(1, 0), endTxnVerb(1, 0)};
    cb.seen.clear();
    // Changing all user ids cannot be undone once the privilege is gone, so each row runs in a
    // child. The child has its own copy of the list, the script and the callback record; what it
    // learns has to come back through its exit status and the file itself.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The real user is 65534 in both rows and the effective one varies. A presence check made
      // for the real user then fails, while opening and replacing go by the effective user.
      if (setresuid(65534, r.effective, r.effective) != 0) _exit(3);
      const int rc = ProcessFile(o.get(), s.get(), e);
      bool prompted = false;
      for (auto& k : cb.seen) prompted |= k.first == RESTCB_FILE_EXISTS;
      // _exit leaves without running the exit handlers and buffered output inherited from the
      // parent. A failing result counts only in the row that expects the file to be replaced; the
      // other row is judged by the unchanged content.
      _exit((prompted ? 1 : 0) | (r.replaced && rc != 0 ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << r.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << r.name << ": 1 prompted, 2 failed, 3 no user change";
    EXPECT_EQ(testReadFile(file), r.replaced ? text : "old") << r.name;
  }
  o->globalData = nullptr;
}

TEST_F(LoopScript, TransparentKeyTakenUnderTls) {
  // The description of a secure connection is what tells the receiver that the key travelled under
  // TLS.
  sess.sessSetString(SESS_ATTR_SECURE_DESC, "TLSv1.3");
  add("/f", 1);
  Bytes key = {0xA5, 0xA5, 0xA5, 0xA5, 'k', 'e', 'y'};
  sess.answers = {beginEnh(1, key), endTxnVerb(1, 0)};
  // Kept here instead of using receive(), because the key has to be inspected after the
  // transaction.
  RestoreData_t rd;
  rcSetupRestData(o.get(), s.get(), &rd);
  uint32_t at = 0;
  // The object stays open: the transaction ends without its end verb.
  EXPECT_EQ(ReceiveAndProcessVerbs(o.get(), s.get(), &rd, o->restList, 1, &at), 0);
  EXPECT_EQ(rd.transparentKey, 0) << "the key is cleared when the transaction ends";
  // The same kind of verb without the four marker bytes. It gets 4580, the code that a key over
  // the length limit gets.
  const Bytes noMark = {1, 2, 3, 4, 'k'};
  sess.answers = {beginEnh(1, noMark), endTxnVerb(1, 0)};
  EXPECT_EQ(receive(), 4580) << "a key without the server's marker";
}

}  // namespace
