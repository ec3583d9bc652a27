// The local catalog's administrator sign-on and commands, its proxy verbs and the
// acceptor's registration, driven over the client's session layer: the commands go out
// as hand-built command verbs enciphered with the session key, the answers are read
// line by line up to the end verb with its result code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/com/comm.h"
#include "common/com/commglobal.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuauth.h"
#include "common/cu/cucommon.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/vs/server/vsfm.h"
#include "common/vs/server/vsfmmgr.h"
#include "common/vs/server/vsserver.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"
#include "tests/common/test_wait.h"
#include "vscatalog_fixture.h"

namespace {

// rc and result fail independently. A non-zero rc means the exchange broke off, with lines holding
// what had arrived by then. result stays -1 until the end verb is read, so a test that compares it
// with 0 also fails on a broken exchange.
struct Answer {
  int rc = 0;                      // the exchange's own code
  std::vector<std::string> lines;  // the text lines in order
  int result = -1;                 // the end verb's result code
  // The lines are joined without a separator because they carry their own newlines.
  std::string text() const {
    std::string all;
    for (const std::string& l : lines) all += l;
    return all;
  }
};

class VsCatalogAdmin : public vstest::CatalogTest {
 protected:
  VsCatalogAdmin() : CatalogTest("zorvsfmadm_test") {}
  // The administrator sign-on inside a transaction the catalog then ends: 0 or a code.
  static int adminSignOn(Sess_o* s) {
    // Each step runs only while rc is still 0, so the first failure skips the remaining sign-on
    // calls but not the read of the transaction's end below.
    int rc = cuBeginTxn(s);
    if (rc == 0) rc = scSignOnAsAdmin(s, "ADMIN", "", 0);
    if (rc == 0) rc = AuthenticateEx(s);
    int nodeResult = 0, userResult = 0;
    nfDate a{}, b{};
    if (rc == 0) rc = cuGetAuthResultEx(s, &nodeResult, &userResult, &a, &b, nullptr, nullptr);
    if (rc == 0 && nodeResult != 0) rc = RC_AUTH_FAILED;
    uint8_t vote = 0;
    uint16_t reason = 0;
    // This runs after a failed step too; its own code is kept apart in erc so that it cannot hide
    // the earlier one.
    const int erc = cuGetEndTxn(s, &vote, &reason);
    // The earliest failure wins: a step's code, then the code of reading the end, then the vote. A
    // vote other than 1 gives 1000 plus the reason, so reason 104 returns 1104 and an abort with
    // reason 0 still returns a non-zero 1000.
    return rc ? rc : erc ? erc : vote == 1 ? 0 : 1000 + reason;
  }
  // One command verb, enciphered with the session key.
  static int sendCommand(Sess_o* s, const std::string& cmd) {
    // The 64 bytes beyond the longest command leave room for the cipher text to be longer than the
    // plain text. n goes in as the room available and is used afterwards as the length of the
    // cipher text.
    unsigned char cipher[VS_ADMCMD_MAX + 64];
    unsigned n = sizeof cipher;
    int rc = 0;
    // The cipher kind is read from the session, so the command is enciphered the way this session
    // agreed on and not with a fixed method.
    Crypto* c = new_Crypto(static_cast<char>(s->sessGetUint8(SESS_ATTR_PSWD_CIPHER)), &rc);
    if (!c) return rc ? rc : -1;
    unsigned char key[32];
    std::memcpy(key, s->sessGetSignOnKey(), sizeof key);
    // The size alone carries the command's length; no terminating zero is added. The empty command
    // that one test sends becomes a plain text of length 0.
    std::vector<unsigned char> plain(cmd.begin(), cmd.end());
    rc = c->cipherData(1, key, plain.data(), static_cast<unsigned>(plain.size()), cipher, &n);
    // Deleted before rc is looked at, so a failed encipherment does not leak the object.
    delete_Crypto(c);
    if (rc != 0) return rc;
    unsigned char* b = s->sessGetBufferP();
    if (!b) return -1;
    std::memset(b, 0, VS_ADMCMD_FIXED);
    // The descriptor at offset 4 gets offset 0 and length n, because the cipher text starts
    // directly behind the fixed part.
    SetVchar(b + 4, 0, n);
    std::memcpy(b + VS_ADMCMD_FIXED, cipher, n);
    // The header has to follow the memset, which would wipe it. Its length counts the n bytes of
    // cipher text, not the characters of the command.
    SetVerbHdr(b, VB_AdmCmd, VS_ADMCMD_FIXED + n);
    return s->sessSendVerb(b);
  }
  // Sends one command and reads answers until the end verb, a failed receive or an unexpected
  // verb. Reading through to the end verb matters: an answer left unread would be taken for the
  // answer to the session's next request.
  static Answer command(Sess_o* s, const std::string& cmd) {
    Answer a;
    if ((a.rc = sendCommand(s, cmd)) != 0) return a;
    for (;;) {
      unsigned char* v = nullptr;
      if ((a.rc = s->sessRecvVerb(&v)) != 0) return a;
      // The length is checked here, before the bytes at offsets 4 to 6 are read. The -2 marks a
      // verb of the wrong kind or size, as opposed to a failed receive, whose own code stays in
      // rc.
      if (GetVerbCode(v) != VB_AdmCmdResp || GetVerbLen(v) < VS_ADMCMDRESP_FIXED) {
        a.rc = -2;
        return a;
      }
      // The two bytes at offset 5 have two meanings: in the end verb they are the result code, in
      // the other answers the length of the text that follows the fixed part.
      if (v[4] == VS_ADMRESP_END) {
        a.result = GetTwo(v + 5);
        return a;
      }
      // The text is copied with its explicit length before the next receive, so it needs no
      // terminating zero and does not depend on the receive buffer afterwards.
      a.lines.emplace_back(reinterpret_cast<const char*>(v + VS_ADMCMDRESP_FIXED), GetTwo(v + 5));
    }
  }
  // Null means that the plain sign-on failed. A failed administrator sign-on is recorded as a test
  // failure, but the session is still returned and the caller must delete it. EXPECT is needed
  // here, since the ASSERT macros work only in functions that return void.
  Sess_o* admin() {
    Sess_o* s = signOn();
    if (s) {
      EXPECT_EQ(adminSignOn(s), 0) << "administrator sign-on";
    }
    return s;
  }
};

TEST_F(VsCatalogAdmin, HelpListsItsLinesAndEndsWithSuccess) {
  Sess_o* s = admin();
  ASSERT_NE(s, nullptr);
  // The lower-case spelling is deliberate input: the command words are matched without regard to
  // case.
  Answer a = command(s, "*zqm* help");
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.result, 0);
  // This must be an ASSERT, because the lines are indexed up to 38 below.
  ASSERT_EQ(a.lines.size(), 39u);
  EXPECT_EQ(a.lines[0], "\n************** INTERNAL USE ONLY ! **************\n\n");
  EXPECT_EQ(a.lines[5], "                       [VERE=n] [VERD=n] [RETE=n] [RETO=n]\n");
  EXPECT_EQ(a.lines[23], "   QUERY MGMTCLASS domain policyset mgmtclass \n");
  EXPECT_EQ(a.lines[37], "\n************** INTERNAL USE ONLY ! **************\n");
  EXPECT_EQ(a.lines[38], "\nCommand completed successfully.\n");
  std::string all = a.text();
  // The total length covers the lines that are not compared one by one: a change in the length of
  // any of them shows here.
  EXPECT_EQ(all.size(), 1164u) << all;
  delete_SessionObject(s);
}

TEST_F(VsCatalogAdmin, CommandsAnswerTheirResultCodes) {
  Sess_o* s = admin();
  ASSERT_NE(s, nullptr);
  // The rows run in order in one session and build on each other. DEFINE DOMAIN D1 gives 0 and
  // then 10 because the first one made the domain, and the deletions at the end go from copy group
  // up to domain. Moving a row can change the result of later ones.
  struct Row {
    const char* cmd;
    // In this table 10 stands for an object that is already there and 11 for one that is not. The
    // domain name answered with 4 has 33 characters. DEFINE WIDGET X gives 2 but X=1 gives 3, so
    // an equals sign in a name is refused before the object type is looked at.
    int result;
  } rows[] = {
      {"", 2},
      {"*ZQM*", 2},
      {"*ZQM* DE DOMAIN D1", 2},
      {"*ZQM* FROB", 2},
      {"*ZQM* DEFINE WIDGET X", 2},
      {"*ZQM* DEFINE WIDGET X=1", 3},
      {"*ZQM* UPDATE WIDGET X Y", 2},
      {"*ZQM* DEFINE DOMAIN", 3},
      {"*ZQM* DEFINE DOMAIN D1", 0},
      {"*ZQM* DEFINE DOMAIN D1", 10},
      {"*ZQM* UPDATE DOMAIN NOSUCH", 11},
      {"*ZQM* UPDATE DOMAIN D1", 0},
      {"*ZQM* DEFINE POLICYSET D1 P=1", 3},
      {"*ZQM* DEFINE POLICYSET D1 P1", 0},
      {"*ZQM* DEFINE MGMTCLASS D1 P1 default", 3},
      {"*ZQM* DEFINE MGMTCLASS D1 P1 M1", 0},
      {"*ZQM* DEFINE COPYGROUP D1 P1 M1 C1 VERE=NOLIMIT VERD=10001 RETE=30 BOGUS=1 RETO", 0},
      {"*ZQM* UPDATE COPYGROUP D1 P1 M1 NOSUCH", 11},
      {"*ZQM* DEFINE DOMAIN ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG", 4},
      {"*ZQM* QUERY", 3},
      {"*ZQM* QUERY WIDGET", 3},
      {"*ZQM* SHOW VERSION NODE1", 0},
      {"*ZQM* SHOW WIDGET NODE1", 2},
      {"*ZQM* ROLLBACK", 0},
      {"*ZQM* REGISTER NODE", 3},
      {"*ZQM* REGISTER NODE NODE7", 0},
      {"*ZQM* REMOVE NODE NODE7", 0},
      {"*ZQM* DELETE COPYGROUP D1 P1 M1 C1", 0},
      {"*ZQM* DELETE MGMTCLASS D1 P1 M1", 0},
      {"*ZQM* DELETE POLICYSET D1 P1", 0},
      {"*ZQM* DELETE DOMAIN D1", 0},
      {"*ZQM* DELETE DOMAIN", 3},
      {"*ZQM* RECLAIMSPACE", 0},
  };
  for (const Row& r : rows) {
    Answer a = command(s, r.cmd);
    ASSERT_EQ(a.rc, 0) << r.cmd;
    EXPECT_EQ(a.result, r.result) << r.cmd;
    // back() on an empty vector is undefined, so an answer without lines has to stop the test
    // here.
    ASSERT_FALSE(a.lines.empty()) << r.cmd;
    EXPECT_EQ(a.lines.back(), r.result == 0 ? "\nCommand completed successfully.\n" : "\n") << r.cmd;
  }
  std::string many = "*ZQM* QUERY NODE";
  // With the three words already there this makes 263, above the limit of 256. The same command
  // without the extra words succeeds, so the 3 comes from the count. The text is 536 characters
  // long and must still fit the cipher buffer in sendCommand.
  for (int i = 0; i < 260; ++i) many += " X";
  EXPECT_EQ(command(s, many).result, 3) << "more than 256 words";
  delete_SessionObject(s);
}

TEST_F(VsCatalogAdmin, PolicyObjectsAreListedAndUpdatesKeepWhatTheyAreNotGiven) {
  Sess_o* s = admin();
  ASSERT_NE(s, nullptr);
  // Parents come before children, as each definition names the objects above it. P2 stays empty
  // and serves the policy set listing below.
  for (const char* c : {"*ZQM* DEFINE DOMAIN D1", "*ZQM* DEFINE POLICYSET D1 P1", "*ZQM* DEFINE POLICYSET D1 P2",
                        "*ZQM* DEFINE MGMTCLASS D1 P1 M1",
                        "*ZQM* DEFINE COPYGROUP D1 P1 M1 C1 VEREXISTS=NOLIMIT VERDELETED=10001 RETEXTRA=31"})
    ASSERT_EQ(command(s, c).result, 0) << c;
  // NOLIMIT is listed as 10000, the 10001 given for VERDELETED as 1, and RETO, which the command
  // leaves out, as 60. The long keywords are accepted as well as the short ones.
  Answer a = command(s, "*ZQM* QUERY COPYGROUP D1");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.text(), "\nCOPYGROUPS\n--------------------------------------\nD1:P1:M1:C1::VERE=10000,VERD=1,RETE=31,RETO=60\n"
                      "\nCommand completed successfully.\n");
  // An update changes the value given and keeps the others.
  ASSERT_EQ(command(s, "*ZQM* UPDATE COPYGROUP D1 P1 M1 C1 RETO=7").result, 0);
  a = command(s, "*ZQM* QUERY COPYGROUP D1 P1 M1 C1");
  EXPECT_NE(a.text().find("D1:P1:M1:C1::VERE=10000,VERD=1,RETE=31,RETO=7\n"), std::string::npos) << a.text();
  // The query names P1 but P2 is expected too: the listing is narrowed by the domain and not by
  // the policy set.
  a = command(s, "*ZQM* QUERY POLICYSET D1 P1");
  EXPECT_EQ(a.text(), "\nPOLICYSETS\n--------------------------------------\nD1:P1\nD1:P2\n\nCommand completed successfully.\n");
  a = command(s, "*ZQM* QUERY MGMTCLASS D1");
  EXPECT_EQ(a.text(), "\nMGMTCLASS\n--------------------------------------\nD1:P1:M1\n\nCommand completed successfully.\n");
  a = command(s, "*ZQM* QUERY DOMAIN");
  // The newlines on both sides make this match a whole line, so a longer name that contains D1
  // would not do. The position in the list is left open.
  EXPECT_NE(a.text().find("\nD1\n"), std::string::npos) << a.text();
  EXPECT_NE(a.text().find("\nSTANDARD\n"), std::string::npos) << a.text();
  // The default class of the shipped policy keeps its default mark through an update.
  ASSERT_EQ(command(s, "*ZQM* UPDATE MGMTCLASS STANDARD STANDARD STANDARD").result, 0);
  // A manager made in the test reads the same catalog as the server's session, since both live in
  // this process. That lets the effect of the update be checked by a direct call.
  ZccFMVirtualServerSessionManager m;
  char mc[40] = "";
  // DEFAULT is resolved through the class that bears the default mark. Had the update dropped the
  // mark, STANDARD would not come back here.
  EXPECT_EQ(m.GetMCToUse("STANDARD", "DEFAULT", mc, sizeof mc), 0);
  EXPECT_STREQ(mc, "STANDARD");
  delete_SessionObject(s);
}

// The items of one psData area, (type, value) in order; false when an item's length
// does not end inside the area.
bool psItems(const std::string& area, std::vector<std::pair<unsigned, std::string>>* out) {
  size_t at = 0;
  while (at < area.size()) {
    // An item starts with two bytes of length and two of type, and the length includes these four:
    // a value of 8 characters has length 12.
    if (area.size() - at < 4) return false;
    const unsigned len = GetTwo(reinterpret_cast<const unsigned char*>(area.data()) + at);
    const unsigned type = GetTwo(reinterpret_cast<const unsigned char*>(area.data()) + at + 2);
    // A length below 4 would make len - 4 wrap around, and a length of 0 would also keep the loop
    // on the same item for ever.
    if (len < 4 || at + len > area.size()) return false;
    out->emplace_back(type, area.substr(at + 4, len - 4));
    at += len;
  }
  return true;
}

// The policy query of a node: the policy-set items first, then every class once, in as
// many answers as the 32,728 bytes of psData need, each class whole in one of them.
TEST_F(VsCatalogAdmin, PolicyQueryFillsEachAnswerWithWholeClasses) {
  Sess_o* a = admin();
  ASSERT_NE(a, nullptr);
  // Together with the shipped class this makes 221, so a second answer is needed once a class
  // takes roughly 148 bytes. If classes are ever formatted much smaller, this number has to grow
  // or the check for two answers fails.
  constexpr int kClasses = 220;
  for (int i = 0; i < kClasses; ++i) {
    // Counting from 1000 gives MC1000 to MC1219, names of equal length, so the classes made here
    // take the same space.
    const std::string mc = "MC" + std::to_string(1000 + i);
    ASSERT_EQ(command(a, "*ZQM* DEFINE MGMTCLASS STANDARD STANDARD " + mc).result, 0) << mc;
    ASSERT_EQ(command(a, "*ZQM* DEFINE COPYGROUP STANDARD STANDARD " + mc + " STANDARD").result, 0) << mc;
  }
  delete_SessionObject(a);
  // The administrator's session thread has to be gone before the trace is made: making the trace
  // clears the test flags that such threads read, and the definitions would otherwise run into the
  // traced part.
  ASSERT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  TEST_ENABLEVS.on = 1;
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(cuPSQry(s, "NODE1"), 0);
  std::vector<std::string> replies;
  const unsigned char* items = nullptr;
  size_t length = 0;
  int rc;
  while ((rc = cuGetPSQryResp(s, &items, &length)) == 0) replies.emplace_back(reinterpret_cast<const char*>(items), length);
  EXPECT_EQ(rc, 121) << "the transaction ends committed";
  // With a single answer the checks on how classes spill over would not run at all.
  ASSERT_GE(replies.size(), 2u);
  std::vector<std::vector<std::pair<unsigned, std::string>>> parsed(replies.size());
  for (size_t i = 0; i < replies.size(); ++i) {
    EXPECT_LE(replies[i].size(), 32728u) << i;
    // Each answer is parsed on its own, so an item cut in two at the border between answers is
    // reported here.
    ASSERT_TRUE(psItems(replies[i], &parsed[i])) << "answer " << i << " holds whole items";
  }
  // The policy set, byte for byte.
  const auto& first = parsed[0];
  // Eight policy set items and at least one class; the fixed indices below rely on it.
  ASSERT_GE(first.size(), 9u);
  const unsigned head[] = {2010, 2020, 2030, 2040, 2050, 2060, 2070, 2080};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(first[i].first, head[i]) << i;
  EXPECT_EQ(first[0].second, "STANDARD");
  EXPECT_EQ(first[1].second, "STANDARD");
  EXPECT_EQ(first[2].second, std::string(7, '\0'));
  EXPECT_EQ(first[3].second, "STANDARD");
  // Items 2050 and 2060 are four bytes each and must be equal; their value is not compared with a
  // constant.
  EXPECT_EQ(first[4].second.size(), 4u);
  EXPECT_EQ(first[5].second, first[4].second);
  EXPECT_EQ(first[6].second, std::string(2, '\0'));
  EXPECT_EQ(first[7].second, std::string(2, '\0'));
  // Every class once; a further answer starts with a class, and a class went to it only
  // because it did not fit the answer before.
  std::vector<std::string> names;
  for (size_t r = 0; r < parsed.size(); ++r) {
    // The first answer starts with the eight policy set items checked above, so its classes begin
    // at index 8; in later answers they begin at 0.
    for (size_t i = r == 0 ? 8 : 0; i < parsed[r].size(); ++i) {
      ASSERT_EQ(parsed[r][i].first, 3000u) << r << " " << i;
      std::vector<std::pair<unsigned, std::string>> inner;
      // The value of a class item is itself an area of items in the same layout, so the same
      // parser reads the inner level: the class name first, the copy group last.
      ASSERT_TRUE(psItems(parsed[r][i].second, &inner));
      ASSERT_FALSE(inner.empty());
      EXPECT_EQ(inner[0].first, 3010u);
      names.push_back(inner[0].second);
      EXPECT_EQ(inner.back().first, 4000u) << "the class carries its copy group";
    }
    if (r > 0) {
      ASSERT_FALSE(parsed[r].empty());
      // The 4 is the item header that psItems strips. After an answer of 32,600 bytes, a class
      // with 150 bytes of content passes, as 32,754 is too much; one with 100 bytes would come to
      // 32,704, would have fitted, and fails the test.
      EXPECT_GT(replies[r - 1].size() + 4 + parsed[r][0].second.size(), 32728u) << r;
    }
  }
  // unique finds only neighbouring duplicates, hence the sort. It is done on a copy, so names
  // keeps the order in which the classes arrived.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "no class twice";
  EXPECT_EQ(names.size(), static_cast<size_t>(kClasses) + 1) << "the shipped class and ours";
  delete_SessionObject(s);
  // The session's thread writes to the trace until it ends; reading the text earlier could miss
  // its last lines.
  ASSERT_TRUE(testWaitFor([] { return vsRunningSessionThreads() == 0; }));
  // The policy-set items are written before the classes are formatted, and the answers
  // go out after all of them.
  const std::string t = trace.text();
  // find gives the first occurrence, so the order compared below is that of the first time each
  // message appears.
  const size_t start = t.find("ZccFMVirtualServerSessionManager::DoPSQry(): Starting Policy Information Formatting");
  const size_t format = t.find("ZccFMVirtualServerSessionManager::FormatMgmtClass(): Entered...");
  const size_t extra = t.find("DoPSQry(): Start using extra buffers for mgmt class info.");
  const size_t sendFirst = t.find("DoPSQry(): Sending first response");
  const size_t sendNext = t.find("DoPSQry(): Sending next response");
  ASSERT_NE(start, std::string::npos) << t.substr(0, 2000);
  ASSERT_NE(format, std::string::npos);
  EXPECT_LT(start, format);
  EXPECT_LT(format, extra);
  EXPECT_LT(extra, sendFirst);
  EXPECT_LT(sendFirst, sendNext);
  // npos is the largest size_t, so a missing last message would pass the comparison above. The
  // messages before it stand on the left of a comparison as well, where npos fails.
  EXPECT_NE(sendNext, std::string::npos);
}

TEST_F(VsCatalogAdmin, NodesFileSpacesAndTheirDeletion) {
  // Signing on is enough to make the node known: the test never registers NODE2, yet the node list
  // below shows it.
  Sess_o* n2 = signOn("NODE2");
  ASSERT_NE(n2, nullptr);
  char fs1[] = "/home", fs2[] = "/data", type[] = "EXT4";
  ASSERT_EQ(cuFSAdd(n2, fs1, type, nullptr, 0, '/', 0, 100, 10), 0);
  ASSERT_EQ(cuFSAdd(n2, fs2, type, nullptr, 0, '/', 0, 100, 10), 0);
  delete_SessionObject(n2);
  Sess_o* s = admin();
  ASSERT_NE(s, nullptr);
  Answer a = command(s, "*ZQM* QUERY NODE");
  EXPECT_EQ(a.text(), "\nNodes\n-----------------------------------------\nNODE1\nNODE2\n\nCommand completed successfully.\n");
  // The node name is given in lower case and found as NODE2. The file spaces come back ordered by
  // name, /data first although /home was added before it.
  a = command(s, "*ZQM* QUERY FILESPACE node2");
  EXPECT_EQ(a.text(), "\nFilespaces (NODENAME -- FILESPACE)\n--------------------------------------\nNODE2 -- /data\nNODE2 -- "
                      "/home\n\nCommand completed successfully.\n");
  // No command here grants a proxy rule; the two nodes are nevertheless listed as acting for each
  // other, in both directions.
  a = command(s, "*ZQM* QUERY PROXY");
  EXPECT_NE(a.text().find("NODE1 -- NODE2\n"), std::string::npos) << a.text();
  EXPECT_NE(a.text().find("NODE2 -- NODE1\n"), std::string::npos) << a.text();
  EXPECT_EQ(command(s, "*ZQM* DELETE FILESPACE NODE2 *").result, 0);
  // A list without entries still has its headings and ends with success.
  a = command(s, "*ZQM* QUERY FILESPACE NODE2");
  EXPECT_EQ(a.text(), "\nFilespaces (NODENAME -- FILESPACE)\n--------------------------------------\n\nCommand completed "
                      "successfully.\n");
  delete_SessionObject(s);
}

TEST_F(VsCatalogAdmin, DumpAppendsToTheFileNamedFromTheWorkingDirectory) {
  Sess_o* s = admin();
  ASSERT_NE(s, nullptr);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  const std::string work = dir_.path() + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  // The folder is made in upper case because the command's text is folded: sub/other.txt below
  // ends up as SUB/OTHER.TXT.
  ASSERT_EQ(mkdir((work + "/SUB").c_str(), 0700), 0);
  ASSERT_EQ(chdir(work.c_str()), 0);
  // The working directory belongs to the whole process, which is why it reaches the server's
  // thread and why it must be put back. A destructor does that even when an ASSERT leaves the test
  // early. saved is declared before it and so outlives it.
  struct Back {
    const char* to;
    ~Back() { EXPECT_EQ(chdir(to), 0); }
  } back{saved};
  Answer a = command(s, "*ZQM* DUMP");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.lines.front(), "\nDumping KVT Client Virtual Server databases to file 'VSDBDUMP.TXT'...\n");
  std::ifstream in(work + "/VSDBDUMP.TXT");
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_NE(got.str().find("Node Proxy Database Dump"), std::string::npos);
  EXPECT_NE(got.str().find("Filespace Database Dump"), std::string::npos);
  EXPECT_NE(got.str().find("Objects Database Dump"), std::string::npos);
  // A second dump is appended; a name with a folder part is taken from the working directory.
  const size_t first = got.str().size();
  EXPECT_EQ(command(s, "*ZQM* DUMP").result, 0);
  struct stat st;
  ASSERT_EQ(stat((work + "/VSDBDUMP.TXT").c_str(), &st), 0);
  // The size must grow: a dump that replaced the file would leave it at about its first size.
  EXPECT_GT(static_cast<size_t>(st.st_size), first);
  a = command(s, "*ZQM* DUMP sub/other.txt");
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(stat((work + "/SUB/OTHER.TXT").c_str(), &st), 0);
  EXPECT_EQ(command(s, "*ZQM* DUMP NOSUCH/X.TXT").result, 4) << "a file that cannot be made";
  delete_SessionObject(s);
}

// A node list that runs out of memory fails the dump and the reclamation: the end verb
// still comes (the client waits for it), with the database failure's result.
TEST_F(VsCatalogAdmin, ANodeListOutOfMemoryFailsTheDumpAndTheReclamation) {
  Sess_o* s = admin();
  ASSERT_NE(s, nullptr);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);  // the dump file goes there
  struct Back {
    const char* to;
    ~Back() { EXPECT_EQ(chdir(to), 0); }
  } back{saved};
  // The hook fails just the allocations made from vsfmadm.cpp. The session layer's own allocations
  // still succeed, so the commands and their end verbs can travel.
  zorSetAllocFailHook([](size_t, const char* file, int) { return file && std::strcmp(file, "vsfmadm.cpp") == 0; });
  Answer dump = command(s, "*ZQM* DUMP");
  Answer reclaim = command(s, "*ZQM* RECLAIMSPACE");
  // The hook is taken out before the first check, and both answers are stored until then, so no
  // failing check can leave it set for later tests.
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(dump.rc, 0);
  EXPECT_EQ(dump.result, 4);
  EXPECT_EQ(reclaim.rc, 0);
  EXPECT_EQ(reclaim.result, 4);
  // Shows that the two failed commands left nothing behind, such as a held lock, that would stop
  // the next one.
  EXPECT_EQ(command(s, "*ZQM* RECLAIMSPACE").result, 0) << "with memory again";
  delete_SessionObject(s);
}

TEST_F(VsCatalogAdmin, CommandsRunForAPlainSignOn) {
  Sess_o* s = signOn();
  ASSERT_NE(s, nullptr);
  // sendCommand needs nothing but the session key, and the plain sign-on already provides it.
  Answer a = command(s, "*ZQM* HELP");
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.result, 0);
  ASSERT_EQ(a.lines.size(), 39u);
  EXPECT_EQ(a.lines.back(), "\nCommand completed successfully.\n");
  a = command(s, "*ZQM* DEFINE DOMAIN PLAIN");
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.result, 0);
  // SignOnAsAdmin outside a transaction is not answered; the session goes on.
  ASSERT_EQ(cuSignOnAsAdmin(s, "ADMIN", "", 0), 0);
  EXPECT_EQ(cuPingServer(s), 0) << "the next answer is the ping's";
  a = command(s, "*ZQM* DEFINE DOMAIN PLAIN");
  EXPECT_EQ(a.result, 10) << "the domain is there";
  delete_SessionObject(s);
}

TEST_F(VsCatalogAdmin, ProxyBeginNeedsARuleAndHappensOnce) {
  // NODE2 signs on once so that the catalog knows it; without that, the rows below that expect it
  // to be accepted would be refused like NOSUCH.
  Sess_o* n2 = signOn("NODE2");
  ASSERT_NE(n2, nullptr);
  delete_SessionObject(n2);
  Sess_o* s = signOn("NODE1");
  ASSERT_NE(s, nullptr);
  // The order of the rows counts. The node itself and an unknown node are refused, NODE2 is then
  // accepted, and the same request is refused the second time because the session already acts for
  // a node.
  struct Row {
    const char* target;
    int rc;
  } rows[] = {{"NODE1", CU_PROXY_RC_BASE + 16}, {"NOSUCH", CU_PROXY_RC_BASE + 16}, {"NODE2", 0}, {"NODE2", CU_PROXY_RC_BASE + 16}};
  for (const Row& r : rows) {
    char t[72];
    snprintf(t, sizeof t, "%s", r.target);
    ASSERT_EQ(cuProxyNodeBegin(s, t), 0) << r.target;
    // A refusal arrives in the answer, not in the return code of the request, which is 0 for every
    // row. The 16 added to the base is the operation result that MapRCToOpRet gives for
    // VS_RC_PROXY_REFUSED.
    EXPECT_EQ(cuGetProxyNodeOpResp(s), r.rc) << r.target;
  }
  // Acting for NODE2, the session's file spaces are NODE2's.
  char fs[] = "/proxied", type[] = "EXT4";
  EXPECT_EQ(cuFSAdd(s, fs, type, nullptr, 0, '/', 0, 0, 0), 0);
  delete_SessionObject(s);
  Sess_o* a = admin();
  ASSERT_NE(a, nullptr);
  Answer q = command(a, "*ZQM* QUERY FILESPACE");
  EXPECT_NE(q.text().find("NODE2 -- /proxied\n"), std::string::npos) << q.text();
  EXPECT_EQ(q.text().find("NODE1 -- /proxied\n"), std::string::npos) << q.text();
  delete_SessionObject(a);
}

TEST_F(VsCatalogAdmin, ProxyQueryListsTheNodesActedForWithTheirAddresses) {
  Sess_o* n2 = signOn("NODE2");
  ASSERT_NE(n2, nullptr);
  char hl[] = "", ll[] = "1581";
  // Preset to a value other than 0, so that the check below proves the call has written it.
  unsigned op = 99;
  ASSERT_EQ(cuRegisterZir(n2, hl, ll, &op), 0);
  EXPECT_EQ(op, 0u);
  delete_SessionObject(n2);
  Sess_o* s = signOn("NODE1");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(cuBeginTxn(s), 0);
  char me[] = "NODE1";
  ASSERT_EQ(cuProxyNodeQry(s, 0, me), 0);
  char auth[80], peer[80], h[300], l[300];
  std::vector<std::string> got;
  int rc;
  while ((rc = cuProxyNodeQryResp(s, auth, sizeof auth, peer, sizeof peer, h, sizeof h, l, sizeof l)) == 0)
    got.push_back(std::string(auth) + " " + peer + " " + h + " " + l);
  EXPECT_EQ(rc, RC_NO_MORE);
  // Rules exist in both directions between the two nodes, but the query returns just the one in
  // which NODE1 is the acting node.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "NODE1 NODE2 localhost 1581") << "an empty address is stored as localhost";
  // Another node's rules are not the session's to read.
  ASSERT_EQ(cuBeginTxn(s), 0);
  char other[] = "NODE2";
  ASSERT_EQ(cuProxyNodeQry(s, 0, other), 0);
  EXPECT_EQ(cuProxyNodeQryResp(s, auth, sizeof auth, peer, sizeof peer, h, sizeof h, l, sizeof l), RC_NOT_AUTHORIZED);
  delete_SessionObject(s);
}

// Certain codes are translated, 5702 to 1 for example, while others such as 104 pass through
// unchanged.
TEST(VsCatalogOpRc, CodesMapToOperationResults) {
  EXPECT_EQ(MapRCToOpRet(0), 0);
  EXPECT_EQ(MapRCToOpRet(VS_RC_PROXY_REFUSED), 16);
  EXPECT_EQ(MapRCToOpRet(5702), 1);
  EXPECT_EQ(MapRCToOpRet(104), 104);
}

}  // namespace
