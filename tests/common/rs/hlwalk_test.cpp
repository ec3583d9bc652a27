// The subdirectory walks over a local tree and over what the stand-in holds, and the
// helpers answered by hand-built verbs: archive update and the description queries.
#include "common/rs/rssubdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/tree/dirtree.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/curesp.h"
#include "common/ut/base/byteorder.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/fs/fsbackupset.h"
#include "common/rs/rsdescr.h"
#include "common/rs/rsquery.h"
#include "common/ut/llist.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/objset_verbs.h"
#include "tests/common/rs/hl_standin.h"

namespace {

// One step of a walk as the test compares it.
struct Step {
  std::string path, name;
  // depth is 1 for a folder directly below the root of the walk, and last is 1 when no sibling
  // follows it.
  int depth, last;
  bool operator==(const Step& o) const {
    return path == o.path && name == o.name && depth == o.depth && last == o.last;
  }
};
// GoogleTest prints the steps through this operator when two walks differ; without it a failure
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "{" << s.path << "," << s.name << "," << s.depth << "," << s.last << "}";
}

// A temporary folder removed with everything under it.
class TempTree {
 public:
  TempTree() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char t[] = "/tmp/hlwalkXXXXXX";
    root_ = mkdtemp(t);
  }
  ~TempTree() { (void)system(("rm -rf '" + root_ + "'").c_str()); }
  // rel is appended as it stands, so it starts with a slash. mkdir makes a single level, so
  // parents have to be made first.
  void dir(const std::string& rel) { ASSERT_EQ(mkdir((root_ + rel).c_str(), 0700), 0) << rel; }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// The rest of a client walk after its first step.
std::vector<Step> restOfClientWalk(int* endRc) {
  std::vector<Step> out;
  // The walk writes the parent path of each step here, relative to the root it was started on.
  char path[DT_LIST_PATH];
  for (;;) {
    const char* name = nullptr;
    Attrib* a = nullptr;
    int depth = -1, last = -1;
    const int rc = hlGetNextClntSubDir(path, &name, &a, &depth, &last);
    if (rc != 0) {
      *endRc = rc;
      return out;
    }
    out.push_back({path, name, depth, last});
    // Stops a walk that does not end. *endRc then keeps the caller's value, so a check for
    // RC_NO_MORE fails as well.
    if (out.size() > 50) return out;
  }
}

TEST(HlClntSubDir, WalksDepthFirstAndEnds) {
  TempTree t;
  t.dir("/a");
  t.dir("/a/b");
  t.dir("/c");
  for (int pass = 0; pass < 2; ++pass) {  // a second walk after the first ended
    char path[DT_LIST_PATH];
    const char* name = nullptr;
    Attrib* a = nullptr;
    int count = 0;
    ASSERT_EQ(hlGetFirstClntSubDir(nullptr, t.root().c_str(), path, &name, &a, &count), 0) << pass;
    // The first call gives the root itself, with an empty path and name; the folders below it come
    // from the calls that follow.
    EXPECT_STREQ(path, "");
    EXPECT_STREQ(name, "");
    EXPECT_NE(a, nullptr);
    // The root and the three folders below it.
    EXPECT_EQ(count, 4);
    int end = 0;
    // /a/b comes before /c because a folder's children follow it at once. /a is not the last of
    // its level since /c comes after it, while /b is the only child of /a.
    const std::vector<Step> want = {{"", "/a", 1, 0}, {"/a", "/b", 2, 1}, {"", "/c", 1, 1}};
    EXPECT_EQ(restOfClientWalk(&end), want) << pass;
    EXPECT_EQ(end, RC_NO_MORE);
    // Asking again past the end repeats RC_NO_MORE, and the depth and last pointers may be null.
    EXPECT_EQ(hlGetNextClntSubDir(path, &name, &a, nullptr, nullptr), RC_NO_MORE);
  }
}

TEST(HlClntSubDir, APathBeyondItsLimitEndsTheWalk) {
  TempTree t;
  // 201 bytes for each level. The single name stays within the usual 255-byte limit of a file
  // name, so it is the path as a whole that grows too long.
  const std::string part = "/" + std::string(200, 'p');
  std::string rel;
  for (int i = 0; i < 6; ++i) {  // 1,206 bytes below the file space
    rel += part;
    t.dir(rel);
  }
  char path[DT_LIST_PATH];
  const char* name = nullptr;
  Attrib* a = nullptr;
  int count = 0;
  // The first call already reports the error although the root itself is short, so the tree below
  // is read before the first step is handed out.
  EXPECT_EQ(hlGetFirstClntSubDir(nullptr, t.root().c_str(), path, &name, &a, &count), RC_PATH_TOO_LONG);
  // The failed walk left nothing behind.
  EXPECT_EQ(hlGetNextClntSubDir(path, &name, &a, nullptr, nullptr), RC_NO_MORE);
}

// The session layer comes from the environment of hlquery_test.cpp.
class HlServSubDir : public hltest::StandinFs {
 protected:
  HlServSubDir() : StandinFs("hlwalk", "/fsw") {}
  // Archives the file /fsw/f with the description; its object id.
  uint64_t storeArchive(const char* descrText) {
    fileSpec_t* f = fmNewFileSpec("/fsw", "", "/f");
    fmSetfsID(f, 1);
    attrblock::Hdr h;
    attrblock::Bytes block = attrblock::newBlock(h);
    char descr[256];
    snprintf(descr, sizeof descr, "%s", descrText);
    EXPECT_EQ(cuBeginTxn(sess_.get()), 0);
    EXPECT_EQ(cuArchIns(sess_.get(), f, 1, 1, 2, nullptr, descr, block.data(), static_cast<uint32_t>(block.size()),
                        4, 1),
              0);
    // The object's data: one data verb of four bytes.
    std::vector<unsigned char> data = {0, 0, 8, 0xA5, 0, 0, 1, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a'};
    // The verb carries its own total length: 12 bytes ahead of the data and 4 bytes of data give
    // 16.
    SetFour(data.data() + 8, static_cast<uint32_t>(data.size()));
    unsigned char* b = sess_->sessGetBufferP();
    memcpy(b, data.data(), data.size());
    EXPECT_EQ(sess_->sessSendVerb(b), 0);
    uint8_t vote = 1;
    uint16_t reason = 0;
    EXPECT_EQ(cuEndTxn(sess_.get(), &vote, &reason), 0);
    EXPECT_EQ(vote, 1) << reason;
    // Its id: the newest archive of the name with that description.
    char owner[] = "";
    nfDate lo, hi;
    // Open-ended dates for both ranges keep the query from leaving out an archive because of its
    // dates.
    dateSetMinusInfinite(&lo);
    dateSetPlusInfinite(&hi);
    EXPECT_EQ(cuBeginTxn(sess_.get()), 0);
    EXPECT_EQ(cuArchQry(sess_.get(), nullptr, f, 1, 0, 0, owner, 2, &lo, &hi, &lo, &hi, descr), 0);
    EXPECT_EQ(sess_->sessFlushVerb(), 0);
    // Stays 0 when no archive comes back, which is why the test checks the id before using it.
    uint64_t id = 0;
    // Reads answers until the call returns non-zero. Each answer overwrites id, so the last one
    // read is returned.
    for (;;) {
      char hl[1100], ll[1100];
      uint32_t fsId = 0;
      Attrib a;
      ServerAttrib sa;
      memset(&sa, 0, sizeof sa);
      if (cuGetArchQryResp(sess_.get(), &fsId, hl, sizeof hl, ll, sizeof ll, &a, &sa, nullptr, 0, 0, 0, nullptr) != 0)
        break;
      id = sa.objId;
    }
    fmDeleteFileSpec(f);
    return id;
  }
  std::vector<std::string> descriptions(char* pattern) {
    std::vector<std::string> out;
    const int pool = ZORPCREATE(1);
    LinkedList_t* list = new_LinkedList(nullptr, 0);
    char owner[] = "";
    EXPECT_EQ(hlQryUniqueArchDescr(sess_.get(), list, pool, pattern, nullptr, owner, 0, 0, 0), 0);
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
      const auto* d = static_cast<archDescr_t*>(n->data);
      // Copied out before the list and the pool passed along with it are torn down.
      out.push_back(d->description);
      EXPECT_EQ(d->fsId, 1u);
    }
    delete_LinkedList(list);
    ZORPDESTROY(pool);
    // Sorted so that the tests do not depend on the order in which the descriptions arrive.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(HlServSubDir, OwnBackupWalkOfTheWholeFileSpace) {
  storeDir("", "/a");
  storeDir("/a", "/b");
  storeDir("", "/c");
  char owner[] = "";
  // The second pass shows that a finished walk leaves no state behind that would spoil the next
  // one.
  for (int pass = 0; pass < 2; ++pass) {
    // path is input as well as output: on entry it names where the walk starts, and an empty one
    // means the whole file space.
    char path[DT_LIST_PATH] = "";
    const char* name = nullptr;
    Attrib* a = nullptr;
    ServerAttrib* s = nullptr;
    int count = 0;
    ASSERT_EQ(hlGetFirstServSubDir(sess_.get(), HL_QRY_BACKUP, 1, 1, path, &name, &a, &s, &count, nullptr, owner,
                                   nullptr, 0),
              0)
        << pass;
    EXPECT_STREQ(name, "");
    EXPECT_EQ(count, 4);
    std::vector<Step> got;
    int rc = 0;
    for (;;) {
      int depth = -1, last = -1;
      rc = hlGetNextServSubDir(path, &name, &a, &s, &depth, &last);
      // The cap ends a walk that goes on for ever; rc is then 0 and the check for RC_NO_MORE below
      // fails.
      if (rc != 0 || got.size() > 50) break;
      got.push_back({path, name, depth, last});
      // These folders were all stored, so each step has to bring both sets of attributes.
      EXPECT_NE(a, nullptr) << name;
      EXPECT_NE(s, nullptr) << name;
    }
    const std::vector<Step> want = {{"", "/a", 1, 0}, {"/a", "/b", 2, 1}, {"", "/c", 1, 1}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(rc, RC_NO_MORE);
  }
}

TEST_F(HlServSubDir, WalksBelowAPathAndFindsNothingForAnotherNode) {
  storeDir("", "/a");
  storeDir("/a", "/b");
  storeDir("/a/b", "/c");
  // A neighbour of the start path, stored to prove that the walk leaves it out.
  storeDir("", "/z");
  char owner[] = "", other[] = "OTHERNODE";
  char path[DT_LIST_PATH] = "/a";
  const char* name = nullptr;
  Attrib* a = nullptr;
  ServerAttrib* s = nullptr;
  int count = 0;
  ASSERT_EQ(hlGetFirstServSubDir(sess_.get(), HL_QRY_BACKUP, 1, 1, path, &name, &a, &s, &count, nullptr, owner,
                                 nullptr, 0),
            0);
  // The root of the walk (not stored: no records), then what lies below /a only.
  EXPECT_STREQ(name, "");
  EXPECT_EQ(a, nullptr);
  std::vector<Step> got;
  int depth = -1, last = -1;
  while (hlGetNextServSubDir(path, &name, &a, &s, &depth, &last) == 0 && got.size() < 50)
    got.push_back({path, name, depth, last});
  // Paths still count from the file space, not from /a. /a is marked last although /z was stored
  // too, because /z is not part of this walk. The count of 4 is made up the same way: the root,
  // /a, /b and /c.
  const std::vector<Step> want = {{"", "/a", 1, 1}, {"/a", "/b", 2, 1}, {"/a/b", "/c", 3, 1}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(count, 4);
  // The walk has written over path, so the start is put back before the buffer is used again.
  snprintf(path, sizeof path, "/a");
  EXPECT_EQ(hlGetFirstServSubDir(sess_.get(), HL_QRY_BACKUP, 1, 1, path, &name, &a, &s, &count, other, owner,
                                 nullptr, 0),
            HL_RC_NOT_FOUND);
  // A start that finds nothing leaves no walk to go on with.
  EXPECT_EQ(hlGetNextServSubDir(path, &name, &a, &s, &depth, &last), RC_NO_MORE);
}

TEST_F(HlServSubDir, ArchiveDescriptionsUniquenessAndUpdate) {
  const uint64_t first = storeArchive("first set");
  storeArchive("second set");
  ASSERT_NE(first, 0u);
  // first* matches one of the two descriptions. none* matches neither, which gives an empty list
  // with return code 0 and not an error.
  char all[] = "*", firstOnly[] = "first*", none[] = "none*";
  EXPECT_EQ(descriptions(all), (std::vector<std::string>{"first set", "second set"}));
  EXPECT_EQ(descriptions(firstOnly), (std::vector<std::string>{"first set"}));
  EXPECT_EQ(descriptions(none), std::vector<std::string>{});
  char taken[] = "first set", freeText[] = "third set", owner[] = "";
  // Set to neither answer, so that a call which stores none is caught.
  int unique = -1;
  // The return code says only that the question was answered. The answer is in unique: 0 for a
  // description already in use, 1 for a free one.
  EXPECT_EQ(hlIsDescriptionUnique(sess_.get(), taken, nullptr, owner, 0, &unique), 0);
  EXPECT_EQ(unique, 0);
  EXPECT_EQ(hlIsDescriptionUnique(sess_.get(), freeText, nullptr, owner, 0, &unique), 0);
  EXPECT_EQ(unique, 1);
  // The update renames the first set; an unknown object is refused with the server's reason.
  char renamed[] = "renamed set";
  EXPECT_EQ(hlArchUpdObj(sess_.get(), 4, first, 0, 1, nullptr, nullptr, 0, renamed), 0) << node_.Log();
  EXPECT_EQ(descriptions(all), (std::vector<std::string>{"renamed set", "second set"}));
  EXPECT_NE(hlArchUpdObj(sess_.get(), 4, first + 1000, 0, 1, nullptr, nullptr, 0, renamed), 0);
  // The refused update must leave both descriptions as they were.
  EXPECT_EQ(descriptions(all), (std::vector<std::string>{"renamed set", "second set"}));
}

using objsetverbs::endTxn;
using objsetverbs::ScriptedSess;

// A volume question during the backup-set descriptions is answered with the location
// and device type of the query: the answer carries the device type and the name.
TEST(HlDescriptions, VolumeQuestionsTakeTheQuerysLocationAndDeviceType) {
  ScriptedSess s;
  // The scripted session plays the server: it supplies these answers, and the verbs the code sends
  // are collected in sent.
  s.answers = {objsetverbs::getVolumeInfo(1), endTxn(1, 0)};
  const int pool = ZORPCREATE(1);
  LinkedList_t* list = new_LinkedList(nullptr, 0);
  char pattern[] = "*", node[] = "NODE1", owner[] = "";
  EXPECT_EQ(hlQryUniqueDescription(&s, list, pool, pattern, node, owner, 1, HL_DESCR_BACKUPSET, "VOL1", 2, 0, 0,
                                   nullptr),
            0);
  ASSERT_GE(s.sent.size(), 3u);
  // The reply to the volume question is the last verb sent.
  const objsetverbs::Bytes& answer = s.sent.back();
  ASSERT_GE(answer.size(), 4u);
  // The name ends the reply without a terminating null, so the last four bytes are exactly VOL1.
  EXPECT_EQ(std::string(answer.end() - 4, answer.end()), "VOL1");
  // Version 2, then the volume type.
  EXPECT_EQ(answer[12], 2);
  EXPECT_EQ(answer[13], 2);
  delete_LinkedList(list);
  ZORPDESTROY(pool);
}

TEST(HlDescriptions, MissingFunctionsAndNothingMatched) {
  struct Row {
    const char* name;
    // The one function the session is to report as absent; 0 leaves none out.
    int missing;
    uint8_t setType;
    int rc;
  } rows[] = {
      {"ArchiveWithoutItsFunction", SESS_FUNC_ARCH_DESCR, 0, HL_RC_NO_ARCH_DESCR},
      {"BackupSetsWithoutTheirFunction", SESS_FUNC_BACKUP_SETS, HL_DESCR_BACKUPSET, HL_RC_NO_BACKUPSETS},
      {"ArchiveNothingMatched", 0, 0, 0},
      {"BackupSetNothingMatched", 0, HL_DESCR_BACKUPSET, 0},
  };
  for (const Row& r : rows) {
    ScriptedSess s;
    if (r.missing) s.missing = {r.missing};
    // The end of the transaction is the only answer, so a query that does reach the server matches
    // nothing.
    s.answers = {endTxn(1, 0)};
    const int pool = ZORPCREATE(1);
    LinkedList_t* list = new_LinkedList(nullptr, 0);
    char pattern[] = "*", node[] = "NODE1", owner[] = "";
    EXPECT_EQ(hlQryUniqueDescription(&s, list, pool, pattern, node, owner, 0, r.setType, "", 1, 0, 0, nullptr), r.rc)
        << r.name;
    // The list stays empty in all rows; only the return code tells a lacking function from a query
    // without matches.
    EXPECT_EQ(list->llGetNextItem(list, nullptr), nullptr) << r.name;
    delete_LinkedList(list);
    ZORPDESTROY(pool);
  }
}

TEST(HlDescriptions, AFreeDescriptionIsUnique) {
  ScriptedSess s;
  // With no description among the answers, the text is not in use and counts as free.
  s.answers = {endTxn(1, 0)};
  char descr[] = "monthly", node[] = "NODE1", owner[] = "";
  int unique = -1;
  EXPECT_EQ(hlIsDescriptionUnique(&s, descr, node, owner, 0, &unique), 0);
  EXPECT_EQ(unique, 1);
  ScriptedSess off;
  off.missing = {SESS_FUNC_ARCH_DESCR};
  EXPECT_EQ(hlIsDescriptionUnique(&off, descr, node, owner, 0, &unique), HL_RC_NO_ARCH_DESCR);
  // unique still held 1 from the call above. The failing call has to set it to 0, so that a caller
  // who looks only at unique does not take the description for free.
  EXPECT_EQ(unique, 0);
}

}  // namespace
