// The fail-over server list of QUERY OPTIONS and the writer table of SHOW SYSTEMSTATE,
// written to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "client/clc/zrcqopt.h"
#include "client/clc/zrcshow.h"
#include "clc_fixture.h"
#include "common/opt/optstore.h"
#include "common/mem/zormem.h"
#include "common/ut/testflag.h"
#include <cstring>

namespace {

using clctest::Shell;

// Rewinds first, since the writer left the position at the end of the file. The character is kept
// in an int so that EOF stays distinct from a byte 0xFF. The stream stays open, and the caller
// closes it.
std::string readBack(FILE* f) {
  std::string s;
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

replSvrConnData_t server(const char* name, int used, replSvrConnData_t* next) {
  replSvrConnData_t r{};
  r.next = next;
  snprintf(r.serverName, sizeof r.serverName, "%s", name);
  snprintf(r.address, sizeof r.address, "10.0.0.%d", used + 1);
  r.tcpPort = 1500;
  r.sslPort = 1543;
  snprintf(r.guid, sizeof r.guid, "g-%s", name);
  r.used = used;
  return r;
}

// The list runs REPL1, SPARE, OFF. OFF has a use count of 0 and is left out. SPARE counts 2 and is
// listed, yet its detail says "Used : no"; only the count 1 of REPL1 reads as "yes".
TEST_F(Shell, TheFailOverListShowsServersInUseWithOrWithoutDetail) {
  // Built from the tail up, because an entry needs the address of the one after it. The three
  // locals must outlive the calls that walk the list.
  replSvrConnData_t off = server("OFF", 0, nullptr);
  replSvrConnData_t spare = server("SPARE", 2, &off);
  replSvrConnData_t first = server("REPL1", 1, &spare);
  struct Row {
    const char* name;
    int namesOnly;
    std::string want;
  } rows[] = {
      // Each line is formatted with its own line end, and a file line gets one more.
      {"names only", 1, "      LBL: REPL1\n\n      LBL: SPARE\n\n"},
      {"full detail", 0,
       "      LBL: REPL1\n\n"
       "       Address    : 10.0.0.2\n\n"
       "          Port    : 1500\n\n"
       "          SSL Port: 1543\n\n"
       "          GUID    : g-REPL1\n\n"
       "          Used    : yes\n\n"
       "      LBL: SPARE\n\n"
       "       Address    : 10.0.0.3\n\n"
       "          Port    : 1500\n\n"
       "          SSL Port: 1543\n\n"
       "          GUID    : g-SPARE\n\n"
       "          Used    : no\n\n"},
  };
  for (const Row& r : rows) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    int lines = 0;
    // With the width 9 the three letters of LBL get six blanks before them, so the label ends in
    // column 9.
    EXPECT_EQ(PrintReplSvrList(&first, &lines, 9, "LBL", f, r.namesOnly), 0) << r.name;
    EXPECT_EQ(readBack(f), r.want) << r.name;
    fclose(f);
  }
}

// The indent is the width and two more blanks: width 4 puts six before the name, width 0 still
// puts two. A null list is no error; it returns 0 and leaves the file empty.
TEST_F(Shell, ThePartitionNodeListIndentsEachNameUnderABlankLabel) {
  char a[] = "NODE_A", b[] = "NODE_B";
  VPNodeList second{nullptr, b};
  VPNodeList first{&second, a};
  struct Row {
    const char* name;
    VPNodeList* list;
    int width;
    std::string want;
  } rows[] = {
      {"two nodes", &first, 4, "      NODE_A\n      NODE_B\n"},
      {"no width", &second, 0, "  NODE_B\n"},
      {"an empty list writes nothing", nullptr, 4, ""},
  };
  for (const Row& r : rows) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    int lines = 0;
    EXPECT_EQ(PrintVPNodes(r.list, &lines, r.width, f), 0) << r.name;
    EXPECT_EQ(readBack(f), r.want) << r.name;
    fclose(f);
  }
}

// The slash between the two values of INSTRUMENT comes back as a blank, and one more blank stands
// before the line end. The width 3 gives five blanks of indent.
TEST_F(Shell, TheTestFlagListAndItsLineBuffers) {
  ASSERT_EQ(trProcTestFlags("INSTRUMENT:DETAIL/DBOPS"), 0);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  int lines = 0;
  EXPECT_EQ(PrintTestFlagList(&lines, 3, f), 0);
  EXPECT_EQ(readBack(f), "     INSTRUMENT:DETAIL DBOPS \n");
  fclose(f);
  // Without a line buffer the flag list ends with 102, and so does the option listing.
  zorSetAllocFailHook([](size_t, const char* file, int) { return file && strstr(file, "zrcqopt") != nullptr; });
  // A new file, so that the check for empty output further down sees only what the two failing
  // calls wrote.
  f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(PrintTestFlagList(&lines, 3, f), 102);
  char* none[] = {nullptr};
  zorcCB.opCount = 0;
  EXPECT_EQ(QueryOptions(none, f), 102);
  // The hook applies to allocations named after zrcqopt until it is taken out, so it goes as soon
  // as both failing calls are done.
  zorSetAllocFailHook(nullptr);
  EXPECT_EQ(readBack(f), "");
  fclose(f);
  // Switches INSTRUMENT off again, so that the flags set at the start do not stay on past this
  // test.
  trClearTestFlags();
}

// Three bits are set in the keyword mask and three lines come out, with the label DOMAIN repeated
// on each of them. The pattern is in lower case and still finds the option.
TEST_F(Shell, EachDomainKeywordSetHasALineOfItsOwn) {
  optionsP->domainKeywords = 0x1 | 0x2 | 0x10;
  optionsP->domainGiven = 1;
  char pattern[] = "domain";
  char* ops[] = {pattern, nullptr};
  zorcCB.opCount = 1;
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QueryOptions(ops, f), 0);
  char line[3][64];
  snprintf(line[0], sizeof line[0], "%25s: %s\n", "DOMAIN", "ALL-LOCAL");
  snprintf(line[1], sizeof line[1], "%25s: %s\n", "DOMAIN", "ALL-NFS");
  snprintf(line[2], sizeof line[2], "%25s: %s\n", "DOMAIN", "ALL-AUTO-LOFS");
  EXPECT_EQ(readBack(f), std::string(line[0]) + line[1] + line[2]);
  fclose(f);
  // The count belongs to the local array ops, so it goes back to 0 before that array is gone.
  zorcCB.opCount = 0;
}

// The byte limit in the unit it was given in; a unit other than K, M or G (an agent's
// record may carry one) shows the plain count with "K".
TEST_F(Shell, TheByteLimitIsShownInItsUnit) {
  // Units 1, 2 and 3 divide the bytes by 1024 once, twice or three times: 307200 shows as 300K,
  // 26214400 as 25M and 2147483648 as 2G. For units 0 and 7 nothing is divided, so 4096 stays
  // 4096.
  struct Row {
    int unit;
    uint64_t bytes;
    const char* want;
  } rows[] = {
      {1, 300 * 1024ull, "300K"},
      {2, 25ull << 20, "25M"},
      {3, 2ull << 30, "2G"},
      {0, 4096, "4096K"},
      {7, 5000, "5000K"},
  };
  for (const Row& r : rows) {
    optionsP->txnByteLimit = r.bytes;
    optionsP->txnByteLimitUnit = r.unit;
    // The pattern is a writable array because ops holds plain char pointers, which a string
    // literal does not convert to.
    char pattern[] = "txnbytelimit";
    char* ops[] = {pattern, nullptr};
    zorcCB.opCount = 1;
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(QueryOptions(ops, f), 0);
    char line[80];
    snprintf(line, sizeof line, "%25s: %s\n", "TXNBYTELIMIT", r.want);
    EXPECT_EQ(readBack(f), line) << "unit " << r.unit;
    fclose(f);
    zorcCB.opCount = 0;
  }
}

// Unlike DOMAIN, the label has a line to itself, ending in the colon with no blank after it. The
// names follow in the order they were appended, each behind 27 blanks: 25 from the empty label and
// two from the format.
TEST_F(Shell, TheMailServerNodesAreListedOneALine) {
  ASSERT_TRUE(optAppendName(&optionsP->vrnNodes, "/etc/one.cfg"));
  ASSERT_TRUE(optAppendName(&optionsP->vrnNodes, "/etc/two.cfg"));
  char pattern[] = "vrnnode";
  char* ops[] = {pattern, nullptr};
  zorcCB.opCount = 1;
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QueryOptions(ops, f), 0);
  char line[3][64];
  snprintf(line[0], sizeof line[0], "%25s:\n", "VRNNODE");
  snprintf(line[1], sizeof line[1], "%25s  %s\n", "", "/etc/one.cfg");
  snprintf(line[2], sizeof line[2], "%25s  %s\n", "", "/etc/two.cfg");
  EXPECT_EQ(readBack(f), std::string(line[0]) + line[1] + line[2]);
  fclose(f);
  zorcCB.opCount = 0;
  // The names hang off the options that optionsP points to and not off a local, so the test that
  // appended them releases them.
  optFreeNameList(&optionsP->vrnNodes);
}

TEST_F(Shell, TheWriterTableHasOnlyItsHeadersHere) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  ShowSystemWriters(&sess_, f);
  EXPECT_EQ(readBack(f), "stat  rc    VSS writer (sub command)\n----  ----  ------------------------\n");
  fclose(f);
}

// The rows QUERY OPTIONS shows in a way of their own, one pattern each.
TEST_F(Shell, TheRowsOfTheirOwnAreShownTheirWay) {
  const auto line = [](const char* label, const char* value) {
    char l[200];
    snprintf(l, sizeof l, "%25s: %s\n", label, value);
    return std::string(l);
  };
  // Some rows show a fallback: a log mode of 0 reads as D, an HSM log retention of 10000 as N, and
  // an admin port of 0 takes the value of tcpPort. The setters capture nothing, which lets them
  // convert to plain function pointers. Options are not reset between rows, so a setter assigns
  // what its row depends on.
  const struct {
    const char* pattern;
    void (*set)(clientOptions*);
    std::string want;
  } rows[] = {
      // The label and its colon, then a blank before each word.
      {"hsmlogeventflags", [](clientOptions* o) { o->hsmLogEventFlags = 0x5; },
       line("HSMLOGEVENTFLAGS", "SYSTEM FILE")},
      {"hsmlogeventflags", [](clientOptions* o) { o->hsmLogEventFlags = 0; }, line("HSMLOGEVENTFLAGS", "NONE")},
      {"memoryefficientbackup",
       [](clientOptions* o) { o->memoryEfficientBackup = 1, o->diskCacheMethod = 1; },
       line("MEMORYEFFICIENTBACKUP", "DISKCACHEMETHOD")},
      {"errorlogretention", [](clientOptions* o) { o->errorLogRetention = 7, o->errorLogMode = 'S'; },
       line("ERRORLOGRETENTION", "7, S")},
      {"schedlogretention", [](clientOptions* o) { o->schedLogRetention = 3, o->schedLogMode = 0; },
       line("SCHEDLOGRETENTION", "3, D")},
      {"hsmlogretention", [](clientOptions* o) { o->hsmLogRetention = 10000; }, line("HSMLOGRETENTION", "N")},
      {"tcpadminport", [](clientOptions* o) { o->tcpAdminPort = 0, o->tcpPort = 1500; }, line("TCPADMINPORT", "1500")},
      {"snapshotfsidlewait",
       [](clientOptions* o) {
         // 2000 with unit 4 is shown as 2S, and 250 with unit 0 as 250MS. MINSET repeats the given
         // flag.
         o->snapshotFsIdleWait = 2000, o->fsIdleWaitUnit = 4, o->fsIdleWaitMin = 250, o->fsIdleWaitMinUnit = 0;
         o->fsIdleWaitMinGiven = 1;
       },
       line("SNAPSHOTFSIDLEWAIT", "2S,250MS; MINSET: 1")},
      {"quiet", [](clientOptions* o) { o->verbosity = 0; }, line("QUIET/VERBOSE", "QUIET")},
      {"schedcmdexception",
       [](clientOptions* o) {
         // The first name shares the line of the label; the second stands under it behind 27
         // blanks. Both are put in single quotes, so the blank in "rm -rf" stays readable as part
         // of one name.
         optAppendName(&o->schedCmdException, "rm -rf");
         optAppendName(&o->schedCmdException, "halt");
       },
       line("SCHEDCMDEXCEPTION", "'rm -rf'") + std::string(25, ' ') + "  'halt'\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pattern);
    r.set(optionsP);
    // A string of its own gives QueryOptions a writable pattern that lives until the call is over.
    std::string pattern = r.pattern;
    char* ops[] = {pattern.data(), nullptr};
    zorcCB.opCount = 1;
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(QueryOptions(ops, f), 0);
    EXPECT_EQ(readBack(f), r.want);
    fclose(f);
    zorcCB.opCount = 0;
  }
  optFreeNameList(&optionsP->schedCmdException);
}

}  // namespace
