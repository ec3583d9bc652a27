// The backup-set query over hand-built answers: the query verb as sent, the records
// kept, the sets left out, and what each request in the answer is answered with.
#include "common/fs/fsbackupset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccStatusOutput.h"
#include "common/ba/status/ZccTaskletMsg.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/verbcodes.h"
#include "common/mem/mempool.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "tests/common/objset_verbs.h"

namespace {

using namespace objsetverbs;

// Records the volume questions and answers with the alternative medium when told.
class RecordingOutput : public ZccBStatusOutput {
 public:
  // Filled together with volumes, so the same index in both describes one question.
  std::vector<int32_t> kinds;
  std::vector<std::string> volumes;
  // When false, the message's answer field is left as the caller set it.
  bool chooseAlternative = false;
  int ccMsgQueryBackupSetGetVolume(ZccStatusBlock*, ZccTaskletMsg* msg) override {
    auto* m = dynamic_cast<ZccTaskletMsgBackupset*>(msg);
    // A message of another type, or one without a volume, is refused with -1 and leaves no record.
    if (!m || !m->volume) return -1;
    kinds.push_back(m->volume->requestKind);
    volumes.push_back(m->volume->volumeText);
    if (chooseAlternative) m->volume->answer = 1;
    return 0;
  }
};

// Fields other than name and version keep the defaults of SetEntry.
SetEntry set(const std::string& name, uint8_t version = 1) {
  SetEntry e;
  e.name = name;
  e.version = version;
  return e;
}

// rc starts at -1, so a result that was never filled in does not look like success.
struct Listed {
  int rc = -1;
  std::vector<std::string> names;
};

// Runs one query with fixed arguments and returns its code and the set names. The node and pattern
// are in lower case on purpose for the upper-casing test, and "/vol/set1" is the volume the answer
// streams expect back.
Listed query(ScriptedSess* s, RecordingOutput* out, uint8_t deviceType = 1) {
  Listed r;
  const int pool = zorpCreate(1, __FILE__, __LINE__);
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  r.rc = hlQryBackupSet(s, list, pool, "node1", "", "weekly*", HL_OBJSET_BACKUPSET, "*", nullptr, nullptr, nullptr,
                        nullptr, "/vol/set1", deviceType, 0, 0, out);
  // A null position asks for the first item, and a null result ends the walk. Names are copied
  // into strings here, before the list and the pool are released.
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n))
    r.names.push_back(static_cast<backupSetDesc_t*>(n->data)->name);
  delete_LinkedList(list);
  zorpDestroy(pool, __FILE__, __LINE__);
  return r;
}

// The volume answer: its device class and the volume name.
struct VolumeAnswer {
  // Byte 13 of the verb.
  unsigned deviceClass;
  std::string name;
};
// The name is found by an offset and a length, at bytes 14 and 16, counted from byte 38. With
// offset 0 and length 9, "/vol/set1" is bytes 38 to 46.
VolumeAnswer volumeAnswer(const Bytes& v) {
  const unsigned start = 38, off = GetTwo(v.data() + 14), len = GetTwo(v.data() + 16);
  // A verb too short for the name it announces yields "?", which matches no expected volume, so
  // the comparison fails instead of reading past the end.
  if (v.size() < start + off + len) return {v[13], "?"};
  return {v[13], std::string(v.begin() + start + off, v.begin() + start + off + len)};
}

TEST(BackupSetQuery, TheQueryVerbNamesTheSetUpperCasedOverTheFullDateRange) {
  ScriptedSess s;
  s.answers = {setInsNorm(set("WEEKLY.1")), endTxn(1, 0)};
  RecordingOutput out;
  ASSERT_EQ(query(&s, &out).rc, 0);
  ASSERT_EQ(s.sentCodes(), (std::vector<unsigned>{VB_BeginTxn, VB_ObjectSetQuery}));
  const Bytes& q = s.sent[1];
  // The name's offset and length count from byte 90, where the variable part starts. "weekly*" is
  // expected there as seven bytes, the last being the wildcard's code.
  const unsigned off = GetTwo(q.data() + 21), len = GetTwo(q.data() + 23);
  // The wildcard goes in its wire form.
  EXPECT_EQ(std::string(q.begin() + 90 + off, q.begin() + 90 + off + len), "WEEKLY\x18");
  EXPECT_EQ(q[25], HL_OBJSET_BACKUPSET);
  nfDate lo, hi;
  dateSetMinusInfinite(&lo);
  dateSetPlusInfinite(&hi);
  // query() gives no dates, so both ranges must be open: lower bounds at 30 and 44, upper bounds
  // at 37 and 51.
  for (unsigned at : {30u, 44u}) EXPECT_EQ(memcmp(q.data() + at, &lo, sizeof lo), 0) << at;
  for (unsigned at : {37u, 51u}) EXPECT_EQ(memcmp(q.data() + at, &hi, sizeof hi), 0) << at;
}

TEST(BackupSetQuery, TheRecordCarriesTheAnswersFields) {
  ScriptedSess s;
  SetEntry e = set("WEEKLY.1");
  e.retention = 10000;
  // Both 32-bit halves are nonzero and differ, so a lost or swapped half would show in tocObjId.
  e.id = 0x0000000700000009ull;
  s.answers = {setInsNorm(e), endTxn(1, 0)};
  const int pool = zorpCreate(1, __FILE__, __LINE__);
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  // Called directly because query() keeps just the names, while this test needs the whole record.
  ASSERT_EQ(hlQryBackupSet(&s, list, pool, "NODE1", nullptr, "*", 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                           "*", 1, 255, 0, nullptr),
            0);
  llNode_t* n = list->llGetNextItem(list, nullptr);
  // Stops the test here if the list is empty, before n is dereferenced.
  ASSERT_NE(n, nullptr);
  const auto* d = static_cast<backupSetDesc_t*>(n->data);
  EXPECT_STREQ(d->name, "WEEKLY.1");
  EXPECT_STREQ(d->description, "weekly set");
  EXPECT_EQ(d->retention, 10000u);
  EXPECT_EQ(d->tocExists, 1);
  EXPECT_EQ(d->tocObjId, 0x0000000700000009ull);
  // The year is stored as two bytes, so it is read with GetTwo.
  EXPECT_EQ(GetTwo(d->insDate.year), 2025);
  EXPECT_EQ(d->insDate.hour, 10);
  EXPECT_STREQ(d->nodeName, "NODE1");
  EXPECT_STREQ(d->platform, "Linux");
  EXPECT_STREQ(d->domainName, "STANDARD");
  EXPECT_STREQ(d->fsList, "/home");
  EXPECT_STREQ(d->serverName, "STANDIN");
  EXPECT_STREQ(d->nodeList, "NODE1");
  // An absent text must be an empty string; EXPECT_STREQ would fail on a null pointer.
  EXPECT_STREQ(d->command, "");
  EXPECT_EQ(d->version, 1);
  // Nothing may follow the first record: one answer makes one list entry.
  EXPECT_EQ(list->llGetNextItem(list, n), nullptr);
  delete_LinkedList(list);
  zorpDestroy(pool, __FILE__, __LINE__);
}

// Each answer stream: the result, the sets kept, what was sent after the query, and the
// volume questions the user saw.
TEST(BackupSetQuery, AnswerStreams) {
  struct Row {
    const char* name;
    std::vector<Bytes> answers;
    bool alternative;
    int rc;
    std::vector<std::string> sets;
    std::vector<unsigned> replies;        // verbs sent after the query
    std::vector<VolumeAnswer> volumes;    // the volume answers among them
    std::vector<int32_t> asked;           // volume questions put to the user
  };
  // Sets received before an abort or a broken stream stay in the list, though the call returns an
  // error. Reason 3 becomes RC_USER_QUIT, while 2, 42 and 106 come back unchanged. Of the volume
  // requests, kind 1 is answered without a question and kinds 2 and 3 ask first; choosing the
  // alternative changes the device class in the answer from 1 to 2.
  const Row rows[] = {
      {"two sets, then the end", {setInsNorm(set("A")), setInsNorm(set("B")), endTxn(1, 0)}, false, 0, {"A", "B"},
       {}, {}, {}},
      {"a set of version 8 is left out",
       {setInsNorm(set("NEW", 8)), setInsNorm(set("OLD", 7)), endTxn(1, 0)}, false, 0, {"OLD"}, {}, {}, {}},
      {"nothing matched", {endTxn(2, 2)}, false, 2, {}, {}, {}, {}},
      {"no set of that name", {endTxn(2, 42)}, false, 42, {}, {}, {}, {}},
      {"the user stopped", {setInsNorm(set("A")), endTxn(2, 3)}, false, RC_USER_QUIT, {"A"}, {}, {}, {}},
      {"another abort is returned", {endTxn(2, 106)}, false, 106, {}, {}, {}, {}},
      {"a Confirm is answered and the stream goes on", {confirm(), setInsNorm(set("A")), endTxn(1, 0)}, false, 0,
       {"A"}, {VB_ConfirmRespNum}, {}, {}},
      {"the first volume is answered without asking",
       {getVolumeInfo(1), setInsNorm(set("A")), endTxn(1, 0)}, false, 0, {"A"}, {VB_GetVolumeInfoResp},
       {{1, "/vol/set1"}}, {}},
      {"a volume to mount is asked for",
       {getVolumeInfo(3), setInsNorm(set("A")), endTxn(1, 0)}, false, 0, {"A"}, {VB_GetVolumeInfoResp},
       {{1, "/vol/set1"}}, {ZCC_BSVOL_MOUNT}},
      {"the next volume on the alternative medium",
       {getVolumeInfo(2), setInsNorm(set("A")), endTxn(1, 0)}, true, 0, {"A"}, {VB_GetVolumeInfoResp},
       {{2, "/vol/set1"}}, {ZCC_BSVOL_NEXT}},
      {"the answer breaks off", {setInsNorm(set("A"))}, false, -50, {"A"}, {}, {}, {}},
  };
  for (const Row& row : rows) {
    // A new session and output for each row keep sent verbs and questions from leaking into the
    // next one.
    ScriptedSess s;
    s.answers.assign(row.answers.begin(), row.answers.end());
    RecordingOutput out;
    out.chooseAlternative = row.alternative;
    Listed r = query(&s, &out);
    EXPECT_EQ(r.rc, row.rc) << row.name;
    EXPECT_EQ(r.names, row.sets) << row.name;
    // The first two verbs are the transaction start and the query. Without them begin() + 2 below
    // would run past the end, so the test stops here.
    ASSERT_GE(s.sent.size(), 2u) << row.name;
    std::vector<unsigned> codes = s.sentCodes();
    EXPECT_EQ(std::vector<unsigned>(codes.begin() + 2, codes.end()), row.replies) << row.name;
    size_t v = 0;
    for (size_t i = 2; i < s.sent.size(); ++i) {
      // Other replies, such as the one to a Confirm, carry no volume and are covered by the code
      // comparison above.
      if (codes[i] != VB_GetVolumeInfoResp) continue;
      // Checked before row.volumes is indexed, in case more answers were sent than the row lists.
      ASSERT_LT(v, row.volumes.size()) << row.name;
      VolumeAnswer a = volumeAnswer(s.sent[i]);
      EXPECT_EQ(a.deviceClass, row.volumes[v].deviceClass) << row.name;
      EXPECT_EQ(a.name, row.volumes[v].name) << row.name;
      ++v;
    }
    // Catches the opposite case, fewer volume answers than expected.
    EXPECT_EQ(v, row.volumes.size()) << row.name;
    EXPECT_EQ(out.kinds, row.asked) << row.name;
    for (const std::string& vol : out.volumes) EXPECT_EQ(vol, "/vol/set1") << row.name;
  }
}

TEST(BackupSetQuery, RefusalsBeforeAndDuringTheQuery) {
  // Without the server's backup-set function nothing is sent.
  ScriptedSess s;
  // The session reports this function as lacking, so the query must give up before even the
  // transaction start is sent.
  s.missing = {SESS_FUNC_BACKUP_SETS};
  RecordingOutput out;
  EXPECT_EQ(query(&s, &out).rc, HL_RC_NO_BACKUPSETS);
  EXPECT_TRUE(s.sent.empty());
  // A volume to mount with no output to ask through: 131, no answer sent.
  ScriptedSess t;
  t.answers = {getVolumeInfo(3), endTxn(1, 0)};
  const int pool = zorpCreate(1, __FILE__, __LINE__);
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  // The last argument, the output, is null here, and request kind 3 needs one to ask the user.
  EXPECT_EQ(hlQryBackupSet(&t, list, pool, "NODE1", nullptr, "*", 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                           "/vol/set1", 1, 0, 0, nullptr),
            131);
  EXPECT_EQ(t.sentCodes(), (std::vector<unsigned>{VB_BeginTxn, VB_ObjectSetQuery}));
  delete_LinkedList(list);
  zorpDestroy(pool, __FILE__, __LINE__);
}

}  // namespace
