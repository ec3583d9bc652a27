// QUERY BACKUP and QUERY ARCHIVE run by the real zorc against the stand-in, over objects
// the test stores there through the client's own verbs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/numfmt.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/standin_node.h"
#include "stored_objects.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// A stored object of the test's file space "/fs".
struct Obj {
  // A listing prints the file space followed by both parts of the name: "/d" and "/a" appear as
  // /fs/d/a.
  const char* hl;
  const char* ll;
  bool dir;
  uint64_t size;
  // A class number from the server configuration in SetUpTestSuite: 1 is STANDARD, 2 SIXSIX, 3
  // kLong29. Objects left at 1 are listed under DEFAULT, not STANDARD, which is why the expected
  // lines use kClass.
  uint32_t mc = 1;
};

const std::string kLong29 = "A_CLASS_NAME_OF_29_CHARACTERS";

// The objects are stored once for the suite and the tests only query them, so the tests may run in
// any order. A new object below /fs/d would change the expected lines and sums of several tests;
// the objects for the class names lie apart, below /fs/e.
class QueryObjects : public InstalledSuite<QueryObjects> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcqry", "class STANDARD 1\nclass SIXSIX 2\nclass " + kLong29 + " 3\n");
    auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    SessionObject& own = *signedOn->sess;
    char fs[] = "/fs", type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(&own, fs, type, nullptr, 0, '/', 0, 100, 10), 0);
    ASSERT_EQ(cuFSQry(&own, nullptr, fs, 0), 0);
    fileSpaceInfo_t info{};
    // Each response overwrites fsId_. The query names one file space, so the id left after the
    // loop is that of "/fs".
    int rc;
    while ((rc = cuGetFSQryResp(&own, &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId_ = info.fsID;
    // 121 is the one code accepted as the end of the responses. Any other stops the set-up here,
    // before an object is stored under an id that was not read properly.
    ASSERT_EQ(rc, 121);
    // Two versions of /fs/d/a: the first becomes inactive.
    for (const Obj& o : {Obj{"/", "d", true, 0}, Obj{"/d", "/a", false, 1023}, Obj{"/d", "/a", false, 1023},
                         Obj{"/d", "/big", false, 100000000000ull}, Obj{"/d/sub", "/c", false, 5}})
      Store(&own, o, nullptr);
    Store(&own, Obj{"/e", "/six", false, 1, 2}, nullptr);
    Store(&own, Obj{"/e", "/long", false, 1, 3}, nullptr);
    // Arrays rather than literals, because Store takes the description as a writable char*. The
    // two archives share names and sizes with backups but add no version to the backup listings:
    // /fs/d/a still has one active and one inactive.
    char first[] = "first set", second[] = "second set";
    Store(&own, Obj{"/d", "/a", false, 1023}, first);
    Store(&own, Obj{"/d", "/big", false, 100000000000ull}, second);
    own.sessClose();
  }
  // A backup, or with a description an archive.
  static void Store(Sess_o* s, const Obj& o, char* descr) {
    StoreObject(s, "/fs", fsId_, o.hl, o.ll, o.dir, o.size, o.mc, descr);
  }
  static Result Query(std::vector<std::string> args) {
    args.insert(args.begin(), "query");
    args.push_back("-password=secret1");
    return inst_->Run(args);
  }
  static inline uint32_t fsId_ = 0;
};

// The client names the policy's default class "DEFAULT"; centred in 30 columns.
const std::string kClass = std::string(11, ' ') + "DEFAULT" + std::string(12, ' ');
// The mask is as wide as a real date, so the columns stay in place. It also matches the patterns
// in Masked, so masking twice gives the same text as masking once, and expected texts may go
// through Masked too.
const char* const kDate = "99/99/9999";
const char* const kTime = "99:99:99";

// One backup line as the listing prints it, with the masked date and time.
std::string BackLine(const std::string& size, char state, const std::string& path, const char* vol = nullptr) {
  char line[512];
  // With a volume the state is followed by four blanks, the volume and two blanks, as in "A
  // 0000  /fs/d/a"; without one, two blanks lead straight to the path.
  if (vol)
    snprintf(line, sizeof line, "%17s  %10s %-9s %-30.30s  %c    %s  %s\n", size.c_str(), kDate, kTime,
             kClass.c_str(), state, vol, path.c_str());
  else
    snprintf(line, sizeof line, "%17s  %10s %-9s %-30.30s  %c  %s\n", size.c_str(), kDate, kTime, kClass.c_str(),
             state, path.c_str());
  return line;
}

// The program's output with every date and time as kDate and kTime.
std::string Masked(const std::string& out) {
  // A time is masked only where it follows a date and one blank. The date that stands alone in an
  // archive line is left to the second pattern.
  static const std::regex dt(R"([0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2})");
  static const std::regex day(R"([0-9]{2}/[0-9]{2}/[0-9]{4})");
  return std::regex_replace(std::regex_replace(out, dt, "99/99/9999 99:99:99"), day, kDate);
}

std::string Head() { return Msg(11017) + Msg(11018); }

TEST_F(QueryObjects, BackupListingsByOption) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;  // after the banner
  };
  // The sizes cover both units: 1023 stays in bytes, while 100000000000 / 1024 = 97,656,250 is
  // printed in KB with no remainder. The older version comes before the active one, and the order
  // of the lines is part of the comparison.
  const std::vector<Case> cases = {
      {"active files of a directory",
       {"backup", "/fs/d/*"},
       Head() + BackLine("1,023  B", 'A', "/fs/d/a") + BackLine("97,656,250 KB", 'A', "/fs/d/big")},
      {"INACTIVE adds the older version",
       {"backup", "/fs/d/*", "-inactive"},
       Head() + BackLine("1,023  B", 'I', "/fs/d/a") + BackLine("1,023  B", 'A', "/fs/d/a") +
           BackLine("97,656,250 KB", 'A', "/fs/d/big")},
      {"SUBDIR lists the subdirectories' objects too",
       {"backup", "/fs/d/*", "-subdir=yes"},
       Head() + BackLine("1,023  B", 'A', "/fs/d/a") + BackLine("97,656,250 KB", 'A', "/fs/d/big") +
           BackLine("5  B", 'A', "/fs/d/sub/c")},
  };
  for (const Case& c : cases) {
    const Result got = Query(c.args);
    EXPECT_EQ(got.code, 0) << c.name << "\n" << got.err;
    const std::string out = Masked(got.out);
    const size_t at = out.find(Masked(Head()));
    // This is fatal because substr with npos would throw. The comparison below runs from the
    // heading to the end of the output: the banner is ignored, but a surplus line after the
    // listing fails the case.
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << got.out;
    EXPECT_EQ(out.substr(at), Masked(c.body)) << c.name << "\n" << got.out;
  }
}

// A byte value of the summary as it prints, leading blanks dropped.
std::string Bytes(uint64_t v) {
  // The program's own formatter makes the text, so the tests check which numbers are shown and not
  // how the formatter writes them.
  char b[40];
  return numFormatUint64ToMegKB(v, b, 16);
}

TEST_F(QueryObjects, QueryDetailShowsTheVolumeAndTheSummary) {
  const Result got = Query({"backup", "/fs/d/*", "-querydetail"});
  EXPECT_EQ(got.code, 0) << got.err;
  // The sum is 100000001023. The mean column takes bytes / 2 = 50000000511, as integer division
  // drops the half byte.
  const uint64_t bytes = 1023 + 100000000000ull;
  char vol[128], totals[128];
  // 0u printed with %04X gives "0000", the same text BackLine gets as the volume of both objects.
  snprintf(vol, sizeof vol, "%10s  %10s  %10s    %10s   %04X  %7s\n", "2", "0", Bytes(bytes / 2).c_str(),
           Bytes(bytes).c_str(), 0u, Msg(25565).c_str());
  // The names come to 4 + 2 + 4 = 10 bytes. With 208 for each of the two objects, the last column
  // of the totals is Bytes(426).
  const uint64_t names = 2 * 2 + 2 + 4;  // "/d" twice, "/a", "/big"
  snprintf(totals, sizeof totals, "%10s  %10s  %10s    %10s  %10s\n", "2", "0", Bytes(bytes / 2).c_str(),
           Bytes(bytes).c_str(), Bytes(names + 2 * 208).c_str());
  const std::string want = Msg(11662) + Msg(11663) + BackLine("1,023  B", 'A', "/fs/d/a", "0000") +
                           BackLine("97,656,250 KB", 'A', "/fs/d/big", "0000") + Msg(8121) + vol + Msg(1775) +
                           Msg(1776) + Msg(1777) + totals + Msg(1778, 1);
  const std::string out = Masked(got.out);
  const size_t at = out.find(Msg(11662));
  ASSERT_NE(at, std::string::npos) << got.out;
  EXPECT_EQ(out.substr(at), want) << got.out;
}

// Without -inactive only the active version counts: one object, so mean and total are both 1023.
// The last column is the 4 bytes of "/d" and "/a" plus 208, which is 212. Message 8121, which
// precedes the volume line under -querydetail, must be absent.
TEST_F(QueryObjects, QuerySummaryShowsOnlyTheTotals) {
  const Result got = Query({"backup", "/fs/d/a", "-querysummary"});
  EXPECT_EQ(got.code, 0) << got.err;
  char totals[128];
  snprintf(totals, sizeof totals, "%10s  %10s  %10s    %10s  %10s\n", "1", "0", Bytes(1023).c_str(),
           Bytes(1023).c_str(), Bytes(4 + 208).c_str());
  const std::string out = Masked(got.out);
  EXPECT_EQ(out.find(Msg(8121)), std::string::npos) << got.out;
  const size_t at = out.find(Msg(1775));
  ASSERT_NE(at, std::string::npos) << got.out;
  EXPECT_EQ(out.substr(at), Msg(1775) + Msg(1776) + Msg(1777) + totals + Msg(1778, 1)) << got.out;
}

TEST_F(QueryObjects, DetailAddsTheTimesAndTheDataFacts) {
  const Result got = Query({"backup", "/fs/d/a", "-detail"});
  EXPECT_EQ(got.code, 0) << got.err;
  const std::string out = Masked(got.out);
  const std::string line = BackLine("1,023  B", 'A', "/fs/d/a");
  const size_t at = out.find(line);
  ASSERT_NE(at, std::string::npos) << got.out;
  const std::string d = "99/99/9999 99:99:99";
  // The strings returned by the inner Msg calls live until the end of the full expression, so
  // their c_str() pointers are still valid when the outer Msg reads them.
  const std::string want = line + Masked(Msg(11312, d.c_str(), d.c_str(), d.c_str())) +
                           Msg(11664, Msg(11089).c_str(), Msg(11213).c_str(), Msg(11089).c_str());
  EXPECT_EQ(out.substr(at), want) << got.out;
}

// Refusals and empty answers: the message on standard error, the listing's code.
TEST_F(QueryObjects, NothingListedAndRefusedOperands) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    int code;
  };
  // An empty answer is message 1092 with code 0. An unknown file space ends with 12, and its
  // message differs between backup (1084) and archive (1083). The objects are stored during the
  // run, so a to date in 2000 leaves them all out.
  const std::vector<Case> cases = {
      {"a to date before every object", {"backup", "/fs/d/*", "-todate=01/01/2000"}, Msg(1092), 0},
      {"no match", {"backup", "/fs/none/*"}, Msg(1092), 0},
      {"unknown file space", {"backup", "/nofs/x"}, Msg(1084, "/nofs/x"), 12},
      {"unknown file space, archive", {"archive", "/nofs/x"}, Msg(1083, "/nofs/x"), 12},
  };
  for (const Case& c : cases) {
    const Result got = Query(c.args);
    EXPECT_EQ(got.err, c.err) << c.name;
    EXPECT_EQ(got.code, c.code) << c.name << "\n" << got.out;
    EXPECT_EQ(got.out.find(Msg(11017)), std::string::npos) << c.name << ": no heading without objects";
  }
}

TEST_F(QueryObjects, AFileListQueriesEachEntry) {
  const std::string list = inst_->dir() + "/list.txt";
  // The refused entry stands in the middle on purpose of the check below: the quoted entry after
  // it is still listed, and one heading serves both objects.
  testWriteFile(list, "/fs/d/a\n/fs/d/*\n\"/fs/d/big\"\n");
  const Result got = Query({"backup", "-filelist=" + list});
  EXPECT_EQ(got.err, Msg(1081, "/fs/d/*")) << "a wildcard entry is refused";
  const std::string out = Masked(got.out);
  const size_t at = out.find(Masked(Head()));
  ASSERT_NE(at, std::string::npos) << got.out;
  EXPECT_EQ(out.substr(at), Head() + BackLine("1,023  B", 'A', "/fs/d/a") +
                                BackLine("97,656,250 KB", 'A', "/fs/d/big"));
}

TEST_F(QueryObjects, AWideFileListIsDecodedAndARefusalNamesTheEntry) {
  // UTF-16LE with its mark; the refused entry is named without its quotes.
  const std::string text = "/fs/d/a\r\n\"/fs/d/*\"\r\n";
  // The mark FF FE means low byte first, so each ASCII character is followed by a zero byte: '/'
  // becomes 2F 00. This simple widening is right only for characters below 0x80.
  std::string wide = "\xFF\xFE";
  for (char ch : text) {
    wide.push_back(ch);
    wide.push_back('\0');
  }
  const std::string list = inst_->dir() + "/wide.txt";
  ASSERT_TRUE(testWriteFile(list, wide));
  const Result got = Query({"backup", "-filelist=" + list});
  // The lines of this list end in CR LF; neither the refused name here nor the listed path below
  // may keep the CR.
  EXPECT_EQ(got.err, Msg(1081, "/fs/d/*"));
  const std::string out = Masked(got.out);
  const size_t at = out.find(Masked(Head()));
  ASSERT_NE(at, std::string::npos) << got.out;
  EXPECT_EQ(out.substr(at), Head() + BackLine("1,023  B", 'A', "/fs/d/a"));
}

std::string ArchLine(const std::string& size, const std::string& path, const std::string& descr,
                     const std::string& extra = "") {
  char line[512];
  // Unlike in a backup line, the time field is 10 wide and a second date stands between the path
  // and the description. The extra text follows the description directly, before the newline.
  snprintf(line, sizeof line, "%17s  %10s %-10s  %s %s %s%s\n", size.c_str(), kDate, kTime, path.c_str(), kDate,
           descr.c_str(), extra.c_str());
  return line;
}

TEST_F(QueryObjects, ArchiveListings) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // "second*" is matched as a pattern against the description, so "first set" drops out. DETAIL
  // lengthens the object line itself and then adds the same two messages a backup shows under
  // -detail.
  const std::vector<Case> cases = {
      {"every description",
       {"archive", "/fs/d/*"},
       Msg(11015) + Msg(11016) + ArchLine("1,023  B", "/fs/d/a", "first set") +
           ArchLine("97,656,250 KB", "/fs/d/big", "second set")},
      {"one description",
       {"archive", "/fs/d/*", "-description=second*"},
       Msg(11015) + Msg(11016) + ArchLine("97,656,250 KB", "/fs/d/big", "second set")},
      {"DETAIL adds the retention columns",
       {"archive", "/fs/d/big", "-detail"},
       Msg(11015) + Msg(11016) + ArchLine("97,656,250 KB", "/fs/d/big", "second set", "  RetInit:STARTED  ObjHeld:NO") +
           Masked(Msg(11312, "99/99/9999 99:99:99", "99/99/9999 99:99:99", "99/99/9999 99:99:99")) +
           Msg(11664, Msg(11089).c_str(), Msg(11213).c_str(), Msg(11089).c_str())},
  };
  for (const Case& c : cases) {
    const Result got = Query(c.args);
    EXPECT_EQ(got.code, 0) << c.name << "\n" << got.err;
    const std::string out = Masked(got.out);
    const size_t at = out.find(Msg(11015));
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << got.out;
    EXPECT_EQ(out.substr(at), c.body) << c.name << "\n" << got.out;
  }
}

TEST_F(QueryObjects, QuittingAtThePagePromptEndsTheListingQuietly) {
  // With one line to a page the prompt comes while objects are still to be listed. Under -inactive
  // the last of the three lines is /fs/d/big, so its absence shows that the listing stopped.
  Terminal t(*inst_, {"query", "backup", "/fs/d/*", "-inactive", "-password=secret1", "-scrollprompt=yes",
                      "-scrolllines=1"},
             24, 200);
  ASSERT_TRUE(t.Expect(Msg(11320))) << t.output();
  t.Type("q\r");
  // Only the text before the first newline is awaited, since a terminal usually turns a newline
  // into CR LF and a longer text would not match.
  const std::string first = Msg(11323), second = Msg(11324);
  ASSERT_TRUE(t.Expect(first.substr(0, first.find('\n')))) << t.output();
  ASSERT_TRUE(t.Expect(second.substr(0, second.find('\n')))) << t.output();
  // The command ends as refused (-1), which the program's code shows as 12; no message.
  EXPECT_EQ(t.Finish(), 12) << t.output();
  EXPECT_EQ(t.output().find("/fs/d/big"), std::string::npos) << "the rest was not listed\n" << t.output();
  const std::string none = Msg(1092);
  EXPECT_EQ(t.output().find(none.substr(0, none.find('\n'))), std::string::npos) << t.output();
}

TEST_F(QueryObjects, ClassNamesAreCentred) {
  const Result got = Query({"backup", "/fs/e/*"});
  EXPECT_EQ(got.code, 0) << got.err;
  const std::string out = Masked(got.out);
  char six[256], lng[256];
  // The field has 30 columns: 6 characters leave 24 blanks, 12 on each side. With 29 characters
  // the single blank falls on the right. BackLine has kClass built in, so these two lines are made
  // by hand.
  const std::string sixCol = std::string(12, ' ') + "SIXSIX" + std::string(12, ' ');
  snprintf(six, sizeof six, "%17s  %10s %-9s %-30.30s  %c  %s\n", "1  B", kDate, kTime, sixCol.c_str(), 'A',
           "/fs/e/six");
  snprintf(lng, sizeof lng, "%17s  %10s %-9s %-30.30s  %c  %s\n", "1  B", kDate, kTime, kLong29.c_str(), 'A',
           "/fs/e/long");
  EXPECT_NE(out.find(six), std::string::npos) << "12 blanks each side\n" << got.out;
  EXPECT_NE(out.find(lng), std::string::npos) << "29 characters stand alone\n" << got.out;
}

}  // namespace
}  // namespace zorctest
