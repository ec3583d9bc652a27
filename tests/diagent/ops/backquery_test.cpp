// The GUI's backup-version query of every kind against the stand-in server: for each
// request, what the GUI was sent (each listed version by type and name, then the end
// with its vote and code), the verbs the server received, the handler's return and the
// session's query node and owner afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/ba/plugin/vmback.h"
#include "common/ba/rec/attrnet.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cufs.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/opt/optstore.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/byteorder.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/dicuframe.h"
#include "tests/common/engine_env.h"
#include "tests/common/group_member.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_node.h"
#include "tests/common/test_files.h"
#include "tests/diagent/unit/fakegui.h"

namespace {

// The initialiser runs during static initialisation, so the thread manager environment is
// requested before the first test starts.
enginetest::ThreadMgrEnv* const backQueryEnv = enginetest::TheThreadMgrEnv();

// One request's fields; the rest of the verb is zero.
struct Request {
  // Shown through SCOPED_TRACE when a row fails; it never goes into the verb.
  const char* name;
  // The default 255 is what the row "any kind" sends. Rows that test one kind override it.
  unsigned objType = 255;
  const char* fs = "/fs";
  // Only zero or non-zero matters here: the test replaces a non-zero value with the id the server
  // gave /fs, while 0 is sent as it is, so a row can ask without a file space id.
  uint32_t fsID = 1;
  const char* hl = "/d";
  const char* ll = "/*";
  const char* owner = "*";
  unsigned objState = 1;
  uint32_t vssType = 0;
  bool nas = false;
  // Written into the verb only when it is not 0.
  uint32_t token = 0;  // the table-of-contents token
  // Upper and lower 32 bits of the group leader's object id. Both are overwritten when ofLeader is
  // set, since that id is known only after the store.
  uint32_t groupHi = 0, groupLo = 0;
  // When false, neither year below is written and the window's bytes stay zero.
  bool fromTo = false;
  unsigned fromYear = 0, toYear = 0;
  // 0 means no point in time. Otherwise the year is sent with 1 in each of the two bytes that
  // follow it.
  unsigned pitYear = 0;
  // Not part of the verb: it selects the vmFullType set in the session's options before the
  // handler runs.
  bool vstor = false;     // the storage-API kind of full-VM backups
  bool ofLeader = false;  // the group is the stored leader's
  // Four parts joined by " | ": the handler's return, what the GUI was sent, the verb codes the
  // server received, and the session's node and owner. An empty part leaves two spaces between its
  // bars.
  const char* expected;
};

class BackQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    // The path has to be set before the start, because the server is told of it in its
    // configuration text.
    verbLog_ = tmp_.path() + "/verbs.log";
    ASSERT_TRUE(node_.Start("verb_log " + verbLog_ + "\n", STANDIN_BIN));
    server_ = node_.SignOn();
    ASSERT_NE(server_, nullptr);
    // Runs last because it stores through the session just opened. A fatal failure inside it
    // returns only from Store, but googletest then skips the test body.
    Store();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no session to close.
    if (server_) server_->sessClose();
  }
  // A directory /d and two files of /fs, owned by this user.
  void Store() {
    // The order matters: the file space must exist before its id can be read, the objects need
    // that id, and the group member needs the id of a leader already committed.
    Sess_o* s = server_.get();
    std::string fs = "/fs";
    char type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(s, fs.data(), type, nullptr, 0, '/', 0, 100, 10), 0);
    // The server chooses the id, so it is asked for after the add. The loop reads answers until a
    // non-zero code, and 121 is the one that marks a normal end of the list; another code fails
    // the set-up.
    ASSERT_EQ(cuFSQry(s, nullptr, fs.data(), 0), 0);
    fileSpaceInfo_t info{};
    int rc;
    while ((rc = cuGetFSQryResp(s, &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId_ = info.fsID;
    ASSERT_EQ(rc, 121);
    // The directory and both files go into one transaction, and nothing is queried before its
    // commit has succeeded.
    ASSERT_EQ(cuBeginTxn(s), 0);
    const std::string root = tmp_.path() + "/src";
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/d").c_str(), 0755), 0);
    for (const char* n : {"/a", "/b"}) std::ofstream(root + "/d" + n) << "bytes of " << n << "\n";
    for (const char* rel : {"/d", "/d/a", "/d/b"}) ASSERT_EQ(restorestore::StorePath(s, fsId_, root, rel), 0) << rel;
    ASSERT_EQ(restorestore::CommitTxn(s), 0);
    // A group leader named as system-state components are, and one member of its group.
    fileSpec_t* local = fmNewFileSpec(root.c_str(), "/d", "/a");
    Attrib a{};
    ASSERT_EQ(fioGetAttrib(local, &a, 0), 0);
    fmDeleteFileSpec(local);
    // Zero-filled, so the parts of the block not written below are zero.
    std::vector<unsigned char> block(NA_OBJINFO_FIXED, 0);
    NetAttribHdr* h = reinterpret_cast<NetAttribHdr*>(block.data());
    AttribToNet(h, &a);
    // The inner call writes the dependent attributes behind the header and its result is stored in
    // the header as their size, so the header must already have been converted.
    AttribSetDepAttribSize(h, AttribDepToNetDep(block.data() + NA_HDR_LEN, &a.dep));
    // Its name is under the other delimiter, as the GUI asks for the components.
    fileSpec_t* state = fmNewFileSpec("/fs", "/d", "\\state");
    fmSetfsID(state, fsId_);
    state->bIsFSCaseSensitive = 1;
    // The delimiter is held twice, as a character and as a string, and both are changed so that
    // they agree.
    state->dirDelimiter = '\\';
    state->dirDelimiterStr[0] = '\\';
    ASSERT_EQ(cuBeginTxn(s), 0);
    ASSERT_EQ(cuBackIns(s, state, 1, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()), 0, 1), 0);
    // The leader is committed before its id is looked up by the query that follows.
    ASSERT_EQ(restorestore::CommitTxn(s), 0);
    fmDeleteFileSpec(state);
    // The id is read back with a query for the active version. 0 would mean the leader was not
    // found, and the member would then have no group to belong to.
    leader_ = VersionId(s, "/d", "\\state");
    ASSERT_NE(leader_, 0u);
    fileSpec_t* member = fmNewFileSpec("/fs", "/d", "/m1");
    fmSetfsID(member, fsId_);
    member->bIsFSCaseSensitive = 1;
    // EXPECT rather than ASSERT, so the file spec is still freed when the insert fails.
    EXPECT_EQ(
        grouptestutil::InsertGroupMember(s, member, leader_, 1, block.data(), static_cast<uint32_t>(block.size())), 0);
    fmDeleteFileSpec(member);
  }
  // The object id of the active version of /fs hl ll, 0 when there is none.
  uint64_t VersionId(Sess_o* s, const char* hl, const char* ll) {
    // The file space name is left empty and the id is set directly on the spec.
    fileSpec_t* f = fmNewFileSpec("", hl, ll);
    f->fsID = fsId_;
    // The delimiter is taken from the first character of the name: "\\state" gives a backslash,
    // "/a" would give a slash. An ll must therefore not be empty.
    f->dirDelimiter = ll[0];
    fmSetFSCaseSensitivity(f, 1);
    char owner[65];
    // The match-any owner is copied into a local array, so the query gets a writable buffer.
    snprintf(owner, sizeof owner, "%s", gStrOSAnyMatch);
    uint64_t id = 0;
    int rc = cuBeginTxn(s);
    // A failed begin skips the query, and a failure of either skips the loop, so errors also come
    // out as id 0.
    if (rc == 0) rc = cuBackQry(s, nullptr, f, 255, 0, 0, owner, 1, 0, nullptr, 0);
    // Reads to the end of the answers, whatever code ends them. If several versions matched, the
    // id of the last one would be returned.
    while (rc == 0) {
      uint32_t fs = 0;
      char h[1025], l[256];
      Attrib at{}, base{};
      ServerAttrib sa{};
      int cs = 0;
      rc = cuGetBackQryResp(s, &fs, h, sizeof h, l, sizeof l, &at, &base, &sa, 0, &cs, nullptr, 0, 0, nullptr, nullptr,
                            nullptr);
      if (rc == 0) id = sa.objId;
    }
    fmDeleteFileSpec(f);
    return id;
  }
  // The codes of the verbs the server received, from line `from` of its log on; `from`
  // is moved past them.
  std::string ServerVerbs(size_t* from) {
    // The log is opened and read from its start on each call, and lines already reported are
    // skipped by count.
    std::ifstream in(verbLog_);
    std::string line, out;
    size_t n = 0;
    while (std::getline(in, line)) {
      if (n++ < *from) continue;
      std::istringstream s(line);
      unsigned session = 0, len = 0;
      std::string who, dir, code;
      // Lines that do not parse into the five fields, and those of another direction than "in",
      // are left out of the result.
      if (!(s >> session >> who >> dir >> code >> len) || dir != "in") continue;
      out += (out.empty() ? "" : ",") + code;
    }
    *from = n;
    return out;
  }
  // Builds the request as bytes from a row. The node name is the same for each row, and the
  // optional parts are written only when the row asks for them.
  static fakegui::Bytes Verb(const Request& q) {
    fakegui::Verb v(diverb::BackQry, 113);
    v.u16(12, 1).u16(14, 113).u16(16, 0).text(18, 113, "NODE1").text(22, 113, q.fs).u32(26, q.fsID).u8(30, q.objType);
    v.text(31, 113, q.hl).text(35, 113, q.ll).text(47, 113, q.owner).u8(51, q.objState);
    // For pitYear 2100 this puts 2100 at offset 54 and 1 at offsets 56 and 57.
    if (q.pitYear) v.u16(54, q.pitYear).u8(56, 1).u8(57, 1);
    if (q.token) v.u32(63, q.token);
    v.u32(68, q.groupHi).u32(72, q.groupLo).u32(77, q.vssType).u8(81, q.nas ? 1 : 0).text(84, 113, "");
    // Both ends of the window are written together, each year followed by two bytes of 1, and byte
    // 102 is set along with them.
    if (q.fromTo) v.u16(88, q.fromYear).u8(90, 1).u8(91, 1).u16(95, q.toYear).u8(97, 1).u8(98, 1).u8(102, 1);
    v.u8(103, 1).text(105, 113, "");
    return v.done();
  }
  // What the GUI was sent: "type:hl|ll" per version, then "end vote rc".
  static std::string Sent(const std::vector<fakegui::Bytes>& sent) {
    std::string out;
    for (const fakegui::Bytes& b : sent) {
      if (!out.empty()) out += " ";
      const uint32_t code = diVerbCode(b.data());
      if (code == static_cast<uint32_t>(diverb::EndTxn)) {
        // The code is two bytes, high one first: 906 arrives as 3 and 138, and 3 * 256 + 138 gives
        // 906 again.
        out += "end " + std::to_string(b[16]) + " " + std::to_string(b[17] << 8 | b[18]);
      } else if (code == static_cast<uint32_t>(diverb::BackQryResp)) {
        diReader r(b.data(), diReader::FromDataOffset{});
        char hl[1025] = "", ll[1025] = "";
        r.text(30, hl, sizeof hl, "hl");
        r.text(34, ll, sizeof ll, "ll");
        // The state follows the name, so an active file reads "1:/d|/a st1".
        out += std::to_string(r.u16(28)) + ":" + hl + "|" + ll + " st" + std::to_string(r.u8(79));
      } else {
        // A verb of another kind is kept in the text by its number, so an unexpected message makes
        // the comparison fail instead of passing unnoticed.
        out += "verb " + std::to_string(code);
      }
    }
    return out;
  }
  // An attribute that is not set reads "(null)", which keeps it apart from an empty one and avoids
  // building a string from a null pointer. The last row expects an empty node.
  static std::string Attr(Sess_o* s, int id) {
    const char* v = s->sessGetString(id);
    return v ? v : "(null)";
  }

  standintest::StandinNode node_{"backquery"};
  TestTempDir tmp_{"backquery"};
  // Declared after the node and the directory, so it is destroyed before them.
  std::unique_ptr<SessionObject> server_;
  std::string verbLog_;
  // Filled by Store and put into the requests in place of the rows' own value.
  uint32_t fsId_ = 0;
  uint64_t leader_ = 0;
};

// All rows run in order over one session, so whatever a query leaves in the session is seen by the
// rows after it. Comparing one text per row checks the answers, the server traffic and the
// session's state together.
TEST_F(BackQuery, EveryKindAnswersAsBefore) {
  // Each row's server codes begin with 0x18,0x12,0xA2,0x12,0xA0, and a kind refused early stops
  // there. File queries go on with 0x12,0x47, queries of a given group with 0x12,0x4E and full-VM
  // ones with 0x12,0xB3. The date window before the versions ends with vote 1 and 121 though
  // nothing is listed, while an owner without versions ends with vote 2 and code 2. The
  // initialisers must keep the order of Request's members.
  const Request rows[] = {
      {.name = "finished system-state kind",
       .vssType = 14,
       .expected = "rc 0 | end 2 0 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "refused system-state kind",
       .vssType = 15,
       .expected = "rc 0 | end 2 906 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "NAS without the API sign-on",
       .nas = true,
       .token = 5,
       .expected = "rc 0 | end 2 906 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "a NAS mark without a token is a file query",
       .nas = true,
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "a NAS kind before a finished system-state kind",
       .objType = 13,
       .vssType = 14,
       .expected = "rc 0 | end 2 906 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "an image kind before a refused system-state kind",
       .objType = 6,
       .vssType = 15,
       .expected = "rc 0 | end 2 4004 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "another node and owner are the query's only",
       .owner = "other",
       .vssType = 14,
       .expected = "rc 0 | end 2 0 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "NAS volume",
       .objType = 13,
       .expected = "rc 0 | end 2 906 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "table image",
       .objType = 14,
       .expected = "rc 0 | end 2 906 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "NAS image", .objType = 253, .expected = "rc 0 | end 2 906 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "kind 6", .objType = 6, .expected = "rc 0 | end 2 4004 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "kind 15", .objType = 15, .expected = "rc 0 | end 2 4004 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "kind 18", .objType = 18, .expected = "rc 0 | end 2 4004 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "kind 252", .objType = 252, .expected = "rc 0 | end 2 4004 | 0x18,0x12,0xA2,0x12,0xA0 | NODE1 ownowner"},
      {.name = "full VM without its file space",
       .fsID = 0,
       .vssType = 99,
       .expected = "rc 0 | end 2 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0xB3 | NODE1 ownowner"},
      {.name = "full VM of the storage API",
       .vssType = 99,
       .vstor = true,
       .expected = "rc 906 |  | 0x18,0x12,0xA2,0x12,0xA0,0x12,0xB3 | NODE1 ownowner"},
      {.name = "any kind",
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "files",
       .objType = 1,
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "directories",
       .objType = 2,
       .hl = "",
       .ll = "/*",
       .expected = "rc 0 | 2:|/d st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 ownowner"},
      {.name = "every kind",
       .objType = 254,
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "the newest version's kind",
       .objType = 251,
       .expected = "rc 0 | end 2 2 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 ownowner"},
      {.name = "active and inactive",
       .objState = 254,
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "an owner",
       .owner = "nobody",
       .expected = "rc 0 | end 2 2 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 ownowner"},
      {.name = "root as the owner",
       .owner = "root",
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "a point in time",
       .pitYear = 2100,
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "a date window before the versions",
       .fromTo = true,
       .fromYear = 1990,
       .toYear = 1991,
       .expected = "rc 0 | end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 ownowner"},
      {.name = "a date window around the versions",
       .fromTo = true,
       .fromYear = 1990,
       .toYear = 2100,
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "the leader's group",
       .ofLeader = true,
       .expected = "rc 0 | 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x4E | NODE1 ownowner"},
      {.name = "system services by name",
       .ll = "\\*",
       .vssType = 1,
       .expected = "rc 0 | 1:/d\\|state st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 ownowner"},
      {.name = "system-state components by name",
       .ll = "\\*",
       .vssType = 3,
       .expected = "rc 0 | 1:/d\\|state st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 ownowner"},
      {.name = "a group",
       .groupLo = 7,
       .expected = "rc 0 | end 2 2 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x4E | NODE1 ownowner"},
      {.name = "system services",
       .vssType = 1,
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "system state",
       .vssType = 3,
       .expected = "rc 0 | 1:/d|/a st1 1:/d|/b st1 1:/d|/m1 st1 end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47 | NODE1 "
                   "ownowner"},
      {.name = "system-state group",
       .ll = "\\*",
       .vssType = 2,
       .expected = "rc 0 | end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47,0x18,0x12,0x4E | NODE1 ownowner"},
      {.name = "a system-state group outside the date window is still kept",
       .ll = "\\*",
       .vssType = 2,
       .fromTo = true,
       .fromYear = 1990,
       .toYear = 1991,
       .expected = "rc 0 | end 1 121 | 0x18,0x12,0xA2,0x12,0xA0,0x12,0x47,0x18,0x12,0x4E | NODE1 ownowner"},
      // Last: the backup node's table is read as that node, which is left in place with
      // the query's owner.
      {.name = "full VM of another node, storage API",
       .vssType = 98,
       .vstor = true,
       .expected = "rc 906 |  | 0x18,0x12,0xA2,0x12,0xA0,0x18,0x12,0xA2,0x12,0xA0,0x12,0xB3 |  *"},
  };
  size_t from = 0;
  // The result is dropped: this call only moves the position past the verbs of the sign-on and the
  // store, so the first row reports its own.
  ServerVerbs(&from);
  // Set once, before the loop, so a query that does not put the node and owner back is visible.
  // "ownowner" differs from the owner in each request, so a leftover owner cannot be mistaken for
  // it.
  server_->sessSetString(SESS_ATTR_FROM_NODE, "NODE1");
  server_->sessSetString(SESS_ATTR_FROM_OWNER, "ownowner");
  for (const Request& row : rows) {
    SCOPED_TRACE(row.name);
    clientOptions* o = server_->sessGetOptions();
    ASSERT_NE(o, nullptr);
    // Set for each row, because the options belong to the session and would otherwise keep the
    // previous row's value.
    o->vmFullType = row.vstor ? VM_FULLTYPE_VSTOR : 1;
    // A new GUI for each row, so its list of sent verbs starts empty.
    fakegui::FakeGui g;
    // The rows are const, so the ids known only at run time go into a copy.
    Request sent = row;
    if (sent.fsID) sent.fsID = fsId_;
    // The comma makes both assignments one statement under the if. A leader id of 0x100000005
    // would be sent as 1 and 5.
    if (sent.ofLeader)
      sent.groupHi = static_cast<uint32_t>(leader_ >> 32), sent.groupLo = static_cast<uint32_t>(leader_);
    const fakegui::Bytes request = Verb(sent);
    // The handler is given no request argument; the verb is placed in the GUI session's buffer
    // before the call.
    std::memcpy(g.sessGetBufferP(), request.data(), request.size());
    const int rc = diBackQuery(server_.get(), &g, nullptr);
    // Built only after the handler has returned, and once per row, because ServerVerbs moves the
    // log position. Skipping it for a row would add that row's verbs to the next one.
    const std::string got = "rc " + std::to_string(rc) + " | " + Sent(g.sent) + " | " + ServerVerbs(&from) + " | " +
                            Attr(server_.get(), SESS_ATTR_FROM_NODE) + " " + Attr(server_.get(), SESS_ATTR_FROM_OWNER);
    // With BACKQUERY_PRINT set to any value, each row's actual text is printed whether it matches
    // or not.
    if (getenv("BACKQUERY_PRINT")) printf("{%s: %s}\n", row.name, got.c_str());
    // EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(row.expected, got);
  }
}

}  // namespace
