// The server file-space table for backup sets: the object-set fill with its volume
// dialogue against the stand-in and over scripted answers, the table-of-contents load
// before a normal fill (over scripted backup-set answers and the stand-in), and the
// setters.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cufs.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/fs/fsbackupset.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "standin_util.h"
#include "tests/common/objset_verbs.h"

namespace cutest {
namespace {

const Bytes kBeginTxn = Hex("000412A5");

// Records what reaches the user and answers with the alternative medium when told.  The
// request arrives through the output's dispatch, as message 57.
class RecordingOutput : public ZccBStatusOutput {
 public:
  struct Seen {
    int function, kind;
    int32_t requestKind;
    std::string volume;
    uint32_t second, answerIn;
  };
  std::vector<Seen> seen;
  bool chooseAlternative = false;
  int ccMsgQueryBackupSetGetVolume(ZccStatusBlock* block, ZccTaskletMsg* msg) override {
    auto* m = dynamic_cast<ZccTaskletMsgBackupset*>(msg);
    if (!m || !m->volume) return -1;
    ZccBackupsetMsgData* d = m->volume;
    seen.push_back({block->funcState, msg->msgId, d->requestKind, d->volumeText, static_cast<uint32_t>(d->secondWord),
                    static_cast<uint32_t>(d->answer)});
    if (chooseAlternative) d->answer = 1;
    return 0;
  }
};

int addFs(Session* s, const char* name) {
  char n[1025], t[33] = "EXT4";
  snprintf(n, sizeof n, "%s", name);
  Bytes info(8, 0);
  return cuFSAdd(s, n, t, info.data(), 8, '/', 0, 0x2000, 0x1000);
}

std::vector<std::string> names(corrSTable_t* t) {
  std::vector<std::string> out;
  for (_CorrSInfo* e = t->ctGetNextItem(nullptr); e; e = t->ctGetNextItem(e)) out.push_back(e->fsName);
  return out;
}

class BackupSetStandin : public CuFixture {
 protected:
  // /home, /data and /other stored, then the server started again with SET1 of /home
  // and /data and the extra configuration.
  std::unique_ptr<Session> WithSet(const std::string& extra) {
    auto s = Connect(kFsBits);
    if (!s) return nullptr;
    for (const char* fs : {"/home", "/data", "/other"})
      if (addFs(s.get(), fs) != 0) return nullptr;
    s.reset();
    return Reconnect(std::string(kFsBits) + "backupset NODE1 SET1 /home /data\n" + extra);
  }
};

TEST_F(BackupSetStandin, TheSetsFileSpacesOnly) {
  auto s = WithSet("");
  ASSERT_TRUE(s) << srv_.Log();
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_NE(t, nullptr);
  // Type 1, a backup set on the server: its name is not case-sensitive.
  ASSERT_EQ(t->ctSetObjSetInfo(1, 0, "set1"), 0);
  ASSERT_EQ(t->ctGetTable(s.get()), 0) << srv_.Log();
  EXPECT_EQ(names(t), (std::vector<std::string>{"/home", "/data"}));
  _CorrSInfo* home = t->ctFindItem(0, "/home");
  ASSERT_NE(home, nullptr);
  EXPECT_STREQ(t->ctGetFilespaceType(home), "EXT4");
  EXPECT_NE(t->ctGetfsID(home), 0u);
  // A set that does not exist: the server's "nothing" ends the fill with an empty table.
  ASSERT_EQ(t->ctSetObjSetInfo(1, 0, "NOSUCH"), 0);
  EXPECT_EQ(t->ctGetTable(s.get()), 0);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  // The session is still in step: a normal fill after switching back.
  ASSERT_EQ(t->ctSetObjSetInfo(0, 0, nullptr), 0);
  EXPECT_EQ(t->ctGetTable(s.get()), 0);
  EXPECT_EQ(t->ctGetNumEntries(), 3u);
  delete_CorrSTable(t);
}

// The server's volume orders 1, 3 and 2 come as 4200, 4201 and 4202: request kinds 1, 3
// and 2; only the last two reach the user, whose answer picks the medium.
struct VolumeRow {
  int order;
  uint8_t dataType;
  bool alternative;
  bool outputCalled;
  uint8_t kind;
  uint32_t preset;
  unsigned sentType;
};

TEST_F(BackupSetStandin, VolumeRequests) {
  const VolumeRow rows[] = {
      {1, 0, false, false, 1, 0, 1}, {1, 2, false, false, 1, 1, 2}, {3, 0, false, true, 3, 0, 1},
      {3, 0, true, true, 3, 0, 2},   {2, 0, false, true, 2, 0, 1},  {2, 2, false, true, 2, 1, 2},
  };
  for (const VolumeRow& r : rows) {
    SCOPED_TRACE("order " + std::to_string(r.order) + " data type " + std::to_string(r.dataType) +
                 (r.alternative ? " alternative" : ""));
    auto s = WithSet("fault get_volume_info " + std::to_string(r.order) + "\n");
    ASSERT_TRUE(s) << srv_.Log();
    RecordingOutput out;
    out.chooseAlternative = r.alternative;
    corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_EQ(t->ctSetObjSetInfo(1, r.dataType, "SET1"), 0);
    t->ctSetBackupSetStatusOutput(&out);
    ASSERT_EQ(t->ctGetTable(s.get()), 0) << srv_.Log();
    EXPECT_EQ(t->ctGetNumEntries(), 2u);
    ASSERT_EQ(out.seen.size(), r.outputCalled ? 1u : 0u);
    if (r.outputCalled) {
      EXPECT_EQ(out.seen[0].function, 5);
      EXPECT_EQ(out.seen[0].kind, 0x39);
      EXPECT_EQ(out.seen[0].requestKind, r.kind);
      EXPECT_EQ(out.seen[0].volume, "SET1");
      EXPECT_EQ(out.seen[0].second, 1u);
      EXPECT_EQ(out.seen[0].answerIn, r.preset);
    }
    EXPECT_NE(srv_.Log().find("volume SET1 of type " + std::to_string(r.sentType) + " named by the client"),
              std::string::npos)
        << srv_.Log();
    delete_CorrSTable(t);
  }
}

TEST_F(BackupSetStandin, MountRequestWithoutAStatusOutput) {
  auto s = WithSet("fault get_volume_info 3\n");
  ASSERT_TRUE(s) << srv_.Log();
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctSetObjSetInfo(2, 0, "SET1"), 0);
  EXPECT_EQ(t->ctGetTable(s.get()), 131);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  delete_CorrSTable(t);
}

// ---- Scripted answers ---------------------------------------------------------------

// GetVolumeInfo (0x10000, 35): version 1, the volume order, volume 1.
Bytes getVolumeInfo(uint8_t order) {
  Bytes v = Hex("0000 08 A5 00010000 00000023 01");
  v.push_back(order);
  v.push_back(1);
  v.resize(35, 0);
  return v;
}

TEST(BackupSetScript, WithoutASetNameNothingIsSent) {
  ScriptSess s;
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctSetObjSetInfo(2, 0, nullptr), 0);
  EXPECT_EQ(t->ctGetTable(&s), 0);
  EXPECT_TRUE(s.sent.empty());
  delete_CorrSTable(t);
}

// The ends 2, 42 and 121 keep the entries received so far.
TEST(BackupSetScript, EndCodesKeepTheEntries) {
  const struct {
    const char* what;
    Bytes end;
  } rows[] = {{"vote 1 (121)", kEndOk},
              {"reason 2", Hex("0006 13 A5 02 02")},
              {"reason 42", Hex("0006 13 A5 02 2A")}};
  for (const auto& r : rows) {
    ScriptSess s;
    FsResp a, b;
    b.name = "/data";
    b.fsID = 4;
    s.answers = {a.build(), b.build(), r.end};
    corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_EQ(t->ctSetObjSetInfo(2, 0, "Set1"), 0);
    EXPECT_EQ(t->ctGetTable(&s), 0) << r.what;
    EXPECT_EQ(names(t), (std::vector<std::string>{"/home", "/data"})) << r.what;
    delete_CorrSTable(t);
  }
}

TEST(BackupSetScript, QueryVerbAndFailures) {
  ScriptSess s;
  FsResp a;
  // Another abort reason, after one entry: the table is emptied and the reason returned.
  s.answers = {a.build(), Hex("0006 13 A5 02 0B")};
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctSetObjSetInfo(2, 7, "Set1"), 0);
  EXPECT_EQ(t->ctGetTable(&s), 11);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(s.sent[0], kBeginTxn);
  // FSObjectSetQry (186, data start 49): node, "*", the local set's name as given
  // (case-sensitive), volume type = the data type 7.
  const Bytes& q = s.sent[1];
  ASSERT_EQ(q.size(), 49u + 5 + 1 + 4);
  EXPECT_EQ(q[2], 186);
  // "*" goes out encoded (DOENCODE) as the wildcard byte 0x18.
  EXPECT_EQ(std::string(q.begin() + 49, q.end()), "NODE1" "\x18" "Set1");
  EXPECT_EQ(q[16], 7);
  // A receive failure mid-stream: its code, nothing kept.
  s.answers = {a.build()};
  EXPECT_EQ(t->ctGetTable(&s), -50);
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  // A send failure of the query itself.
  s.sent.clear();
  s.sendRc = -71;
  EXPECT_EQ(t->ctGetTable(&s), -71);
  delete_CorrSTable(t);
}

TEST(BackupSetScript, ConfirmIsAnsweredAndTheFillGoesOn) {
  ScriptSess s;
  FsResp a;
  s.answers = {Hex("0004 09 A5"), a.build(), kEndOk};
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctSetObjSetInfo(2, 0, "S"), 0);
  EXPECT_EQ(t->ctGetTable(&s), 0);
  EXPECT_EQ(t->ctGetNumEntries(), 1u);
  ASSERT_EQ(s.sent.size(), 3u);
  // ConfirmRespNum: yes, next confirm 1.
  EXPECT_EQ(ToHex(s.sent[2]), "000756A5010001");
  delete_CorrSTable(t);
}

// GetVolumeInfoResp (0x10001, data start 38): version 2, the volume type, the name after
// the 16-byte volume information block.  PVRNUMBUFFST:8 alone gives 0, 0, 8, 0.
TEST(BackupSetScript, VolumeAnswerByteForByte) {
  ASSERT_EQ(trProcTestFlags("PVRNUMBUFFST:8"), 0);
  ScriptSess s;
  FsResp a;
  s.answers = {getVolumeInfo(1), a.build(), kEndOk};
  corrSTable_t* t = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctSetObjSetInfo(2, 2, "VOL1"), 0);
  EXPECT_EQ(t->ctGetTable(&s), 0);
  trClearTestFlags();
  EXPECT_EQ(t->ctGetNumEntries(), 1u);
  ASSERT_EQ(s.sent.size(), 3u);
  EXPECT_EQ(ToHex(s.sent[2]), "000008A5" "00010001" "0000003A" "0202" "00100004" "00000010" +
                                  std::string(32, '0') + "00000000" "00000000" "00000008" "00000000" "564F4C31");
  delete_CorrSTable(t);
}

// ---- Table of contents --------------------------------------------------------------

// The backup sets the server answers the query with: one header per set, then the end
// of the stream (reason 0 commits, else an abort with that reason).
struct FakeSets {
  uint8_t reason = 0;
  std::vector<objsetverbs::SetEntry> sets;
};
FakeSets gSets;

// Puts the answer to the backup-set query in front of the script.
void primeSets(ScriptSess* s) {
  std::deque<Bytes> front;
  for (const objsetverbs::SetEntry& e : gSets.sets) front.push_back(objsetverbs::setInsNorm(e));
  front.push_back(objsetverbs::endTxn(gSets.reason ? 2 : 1, gSets.reason));
  s->answers.insert(s->answers.begin(), front.begin(), front.end());
}

// Takes the backup-set queries (BeginTxn and ObjectSetQuery) out of what was sent and
// gives their set-name patterns.
std::vector<std::string> takeSetQueries(std::vector<Bytes>* sent) {
  std::vector<std::string> names;
  for (size_t i = 0; i < sent->size();) {
    const Bytes& v = (*sent)[i];
    if (v.size() >= 90 && v[2] == 0x08 && GetFour(v.data() + 4) == VB_ObjectSetQuery) {
      const unsigned off = GetTwo(v.data() + 21), len = GetTwo(v.data() + 23);
      names.emplace_back(v.begin() + 90 + off, v.begin() + 90 + off + len);
      const bool txn = i > 0 && (*sent)[i - 1] == kBeginTxn;
      sent->erase(sent->begin() + static_cast<long>(txn ? i - 1 : i), sent->begin() + static_cast<long>(i + 1));
      if (txn) --i;
    } else {
      ++i;
    }
  }
  return names;
}

objsetverbs::SetEntry desc(const char* name, uint8_t toc, uint64_t id) {
  objsetverbs::SetEntry d;
  d.name = name;
  d.toc = toc;
  d.id = id;
  return d;
}

// LoadTocResp (0x22300, 56): version 1, token, status, abort reason, percent, delay.
Bytes loadTocResp(uint32_t token, uint8_t status, uint16_t reason, uint16_t delay = 0) {
  Bytes v = Hex("0000 08 A5 00022300 00000038 0001");
  for (int i = 3; i >= 0; i--) v.push_back(static_cast<unsigned char>(token >> (8 * i)));
  v.push_back(status);
  v.push_back(static_cast<unsigned char>(reason >> 8));
  v.push_back(static_cast<unsigned char>(reason));
  v.push_back(0);
  v.push_back(static_cast<unsigned char>(delay >> 8));
  v.push_back(static_cast<unsigned char>(delay));
  v.resize(56, 0);
  return v;
}

uint32_t codeOf(const Bytes& v) {
  if (v.size() >= 8 && v[2] == 0x08) return static_cast<uint32_t>(v[4] << 24 | v[5] << 16 | v[6] << 8 | v[7]);
  return v.size() > 2 ? v[2] : 0;
}

class TocLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    gSets = FakeSets{};
    s_.features = {0x25, 10};
  }
  ScriptSess s_;
};

// Three answers "not complete", then "loaded": one start verb and three polls, the token
// of the answers sent back, and the fill that follows is the enhanced query for the token.
TEST_F(TocLoad, PollsUntilLoadedThenQueriesForTheToken) {
  gSets.sets = {desc("OTHER", 1, 5), desc("weekly", 1, 0x0000000100000002ull)};
  FsResp a;
  s_.answers = {loadTocResp(0x77, 1, 0), loadTocResp(0x77, 1, 0), loadTocResp(0x77, 1, 0),
                loadTocResp(0x77, 2, 0), a.build(), kEndOk};
  primeSets(&s_);
  corrSTable_t* t = new_CorrSTable("NODE1", "WEEKLY", 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctGetTable(&s_), 0);
  EXPECT_EQ(takeSetQueries(&s_.sent), std::vector<std::string>{"WEEKLY"});
  EXPECT_EQ(t->ctGetTocSetToken(), 0x77u);
  EXPECT_EQ(t->ctGetNumEntries(), 1u);
  ASSERT_EQ(s_.sent.size(), 6u);
  // The start: action 5, token 0, the id list {0, 8} with the id high half first.
  const Bytes& start = s_.sent[0];
  EXPECT_EQ(codeOf(start), 0x22200u);
  ASSERT_EQ(start.size(), 64u);
  EXPECT_EQ(start[14], 5);
  EXPECT_EQ(ToHex(Bytes(start.begin() + 15, start.begin() + 23)), "0000000800000000");
  // The data area starts at 55; the verb ends with a zero byte.
  EXPECT_EQ(ToHex(Bytes(start.begin() + 55, start.end())), "000000010000000200");
  for (int i = 1; i <= 3; i++) {
    const Bytes& poll = s_.sent[i];
    EXPECT_EQ(codeOf(poll), 0x22200u) << i;
    ASSERT_EQ(poll.size(), 56u) << i;
    EXPECT_EQ(poll[14], 2) << i;
    EXPECT_EQ(ToHex(Bytes(poll.begin() + 19, poll.begin() + 23)), "00000077") << i;
  }
  // FSQryEnhanced with the token, not FSQry, in a transaction of its own.
  EXPECT_EQ(s_.sent[4], kBeginTxn);
  EXPECT_EQ(codeOf(s_.sent[5]), static_cast<uint32_t>(VB_FSQryEnhanced));
  // Loaded once: a second fill loads nothing and asks for the token again.
  s_.sent.clear();
  s_.answers = {a.build(), kEndOk};
  ASSERT_EQ(t->ctGetTable(&s_), 0);
  ASSERT_EQ(s_.sent.size(), 2u);
  EXPECT_EQ(codeOf(s_.sent[1]), static_cast<uint32_t>(VB_FSQryEnhanced));
  delete_CorrSTable(t);
}

TEST_F(TocLoad, MatchWithoutATableOfContentsSendsNoLoadVerb) {
  gSets.sets = {desc("WEEKLY", 0, 9)};
  FsResp a;
  s_.answers = {a.build(), kEndOk};
  primeSets(&s_);
  corrSTable_t* t = new_CorrSTable("NODE1", "weekly", 0, 0, nullptr, 0);
  ASSERT_EQ(t->ctGetTable(&s_), 0);
  EXPECT_EQ(takeSetQueries(&s_.sent), std::vector<std::string>{"WEEKLY"});
  EXPECT_EQ(t->ctGetTocSetToken(), 0u);
  ASSERT_EQ(s_.sent.size(), 2u);
  EXPECT_EQ(codeOf(s_.sent[1]), static_cast<uint32_t>(VB_FSQry));
  delete_CorrSTable(t);
}

TEST_F(TocLoad, NoMatchingSet) {
  corrSTable_t* t = new_CorrSTable("NODE1", "weekly", 0, 0, nullptr, 0);
  // The query finds none (42, and the server's 2): the load answers 2, the fill 42,
  // nothing but the query is sent.
  for (uint8_t reason : {42, 2}) {
    gSets.reason = reason;
    primeSets(&s_);
    EXPECT_EQ(t->LoadToc(&s_), 2) << int{reason};
    primeSets(&s_);
    EXPECT_EQ(t->ctGetTable(&s_), 42) << int{reason};
    EXPECT_EQ(takeSetQueries(&s_.sent).size(), 2u);
    EXPECT_TRUE(s_.sent.empty());
  }
  // The query finds sets, none of this name: 0, and the plain query follows.
  gSets.reason = 0;
  gSets.sets = {desc("DAILY", 1, 3)};
  FsResp a;
  s_.answers = {a.build(), kEndOk};
  primeSets(&s_);
  EXPECT_EQ(t->ctGetTable(&s_), 0);
  EXPECT_EQ(t->ctGetNumEntries(), 1u);
  takeSetQueries(&s_.sent);
  ASSERT_EQ(s_.sent.size(), 2u);
  EXPECT_EQ(codeOf(s_.sent[1]), static_cast<uint32_t>(VB_FSQry));
  // The query fails: its code.
  gSets.reason = 106;
  primeSets(&s_);
  EXPECT_EQ(t->ctGetTable(&s_), 106);
  delete_CorrSTable(t);
}

TEST_F(TocLoad, FailuresOfTheLoad) {
  gSets.sets = {desc("WEEKLY", 1, 3)};
  corrSTable_t* t = new_CorrSTable("NODE1", "WEEKLY", 0, 0, nullptr, 0);
  // Aborted by the server after one poll: 244, the token stays 0.
  s_.answers = {loadTocResp(5, 1, 0), loadTocResp(5, 3, 2)};
  primeSets(&s_);
  EXPECT_EQ(t->ctGetTable(&s_), 244);
  EXPECT_EQ(t->ctGetTocSetToken(), 0u);
  takeSetQueries(&s_.sent);
  EXPECT_EQ(s_.sent.size(), 2u);
  // An answer of another version: the reader's 113.
  Bytes v2 = loadTocResp(5, 2, 0);
  v2[13] = 2;
  s_.answers = {v2};
  primeSets(&s_);
  EXPECT_EQ(t->LoadToc(&s_), 113);
  EXPECT_EQ(t->ctGetTocSetToken(), 0u);
  // No answer at all: the receive's code.
  s_.answers.clear();
  EXPECT_EQ(t->LoadToc(&s_), -50);
  // The server cannot load tables of contents: nothing is sent.
  s_.features.clear();
  s_.sent.clear();
  EXPECT_NE(t->LoadToc(&s_), 0);
  EXPECT_TRUE(s_.sent.empty());
  // Without the backup-set function the query is refused unsent (906).
  s_.features = {0x25};
  EXPECT_EQ(t->LoadToc(&s_), HL_RC_NO_BACKUPSETS);
  EXPECT_TRUE(s_.sent.empty());
  delete_CorrSTable(t);
}

TEST_F(TocLoad, WithoutAPatternNothingIsQueried) {
  corrSTable_t* t = new_CorrSTable("NODE1", "", 0, 0, nullptr, 0);
  EXPECT_EQ(t->LoadToc(&s_), 0);
  ASSERT_EQ(t->ctSetBackupSetNames(nullptr), 0);
  EXPECT_EQ(t->LoadToc(&s_), 0);
  EXPECT_TRUE(takeSetQueries(&s_.sent).empty());
  delete_CorrSTable(t);
}

// Against the stand-in: without server function 37 nothing is asked or sent and the
// session's reason gives the code.  With it, the backup-set query runs on the server:
// a set of that name without a table of contents loads nothing and the plain fill
// follows; a name the server holds no set for fills nothing (42).
TEST_F(BackupSetStandin, LoadAgainstTheServer) {
  {
    auto s = Connect(kFsBits);
    ASSERT_TRUE(s);
    corrSTable_t* t = new_CorrSTable("NODE1", "weekly", 0, 0, nullptr, 0);
    const int rc = t->ctGetTable(s.get());
    EXPECT_NE(rc, 0);
    EXPECT_NE(rc, 131);
    EXPECT_EQ(srv_.Log().find("LoadToc"), std::string::npos);
    // Without the pattern the plain fill works on the same session.
    ASSERT_EQ(t->ctSetBackupSetNames(nullptr), 0);
    EXPECT_EQ(t->ctGetTable(s.get()), 0) << srv_.Log();
    delete_CorrSTable(t);
    ASSERT_EQ(addFs(s.get(), "/home"), 0);
  }
  auto s = Reconnect("funcbits = 0 1 5 10 18 19 23 37 53\nbackupset NODE1 WEEKLY /home\n");
  ASSERT_TRUE(s) << srv_.Log();
  corrSTable_t* t = new_CorrSTable("NODE1", "weekly", 0, 0, nullptr, 0);
  EXPECT_EQ(t->ctGetTable(s.get()), 0) << srv_.Log();
  EXPECT_EQ(t->ctGetTocSetToken(), 0u);
  EXPECT_EQ(names(t), std::vector<std::string>{"/home"});
  delete_CorrSTable(t);
  t = new_CorrSTable("NODE1", "monthly", 0, 0, nullptr, 0);
  EXPECT_EQ(t->ctGetTable(s.get()), 42) << srv_.Log();
  EXPECT_EQ(t->ctGetNumEntries(), 0u);
  delete_CorrSTable(t);
}

TEST(BackupSetSetters, CopiesAndValues) {
  corrSTable_t* t = new_CorrSTable("NODE1", "A*", 9, 3, "SET0", 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->backupSetNames, "A*");
  EXPECT_EQ(t->ctGetTocSetToken(), 9u);
  char name[] = "SETX";
  ASSERT_EQ(t->ctSetObjSetInfo(1, 2, name), 0);
  name[0] = 'Z';
  EXPECT_STREQ(t->backupSetName, "SETX");
  EXPECT_EQ(t->tableType, 1);
  EXPECT_EQ(t->dataType, 2);
  ASSERT_EQ(t->ctSetObjSetInfo(2, 0, nullptr), 0);
  EXPECT_EQ(t->backupSetName, nullptr);
  EXPECT_EQ(t->tableType, 2);
  ASSERT_EQ(t->ctSetBackupSetNames("B*"), 0);
  EXPECT_STREQ(t->backupSetNames, "B*");
  t->ctSetBackupSetDataType(4);
  EXPECT_EQ(t->backupSetDataType, 4);
  EXPECT_EQ(t->ctSetTocSetToken(12), 0);
  EXPECT_EQ(t->ctGetTocSetToken(), 12u);
  RecordingOutput out;
  t->ctSetBackupSetStatusOutput(&out);
  EXPECT_EQ(t->statusOutput, &out);
  // Emptying the table resets the backup-set data type.
  EXPECT_EQ(t->ctRemTable(), 0);
  EXPECT_EQ(t->backupSetDataType, 0);
  delete_CorrSTable(t);
}

TEST(BackupSetMessage, FieldsStartClearAndTheTextIsACopy) {
  ZccTaskletMsgBackupset m(nullptr, ZCC_MSG_BACKUPSET_QUERY);
  ASSERT_NE(m.volume, nullptr);
  EXPECT_EQ(m.msgId, 0x39);
  EXPECT_EQ(m.volume->answer, 0);
  EXPECT_STREQ(m.volume->volumeText, "");
  std::string text = "VOL9";
  ASSERT_EQ(m.setVolumeText(text.c_str()), 0);
  text[0] = 'X';
  EXPECT_STREQ(m.volume->volumeText, "VOL9");
  ASSERT_EQ(m.setVolumeText(nullptr), 0);
  EXPECT_STREQ(m.volume->volumeText, "");
  // A text longer than the record keeps its first 1,279 characters.
  ASSERT_EQ(m.setVolumeText(std::string(2000, 'v').c_str()), 0);
  EXPECT_EQ(strlen(m.volume->volumeText), 1279u);
  ZccStatusBlock b(5, "set");
  EXPECT_EQ(b.funcState, 5);
  EXPECT_STREQ(b.name, "set");
}

}  // namespace
}  // namespace cutest
