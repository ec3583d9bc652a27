// Trace object, classes and aggregates, and the trace line.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ut/trace.h"
#include "common/ut/traceobj.h"
#include "trace_util.h"

namespace {

// Counts classes, not flag values: a flag with any nonzero value adds one.
int countOn() {
  int n = 0;
  for (const TrClass* c = ClassTable; c->name; ++c) n += *c->flag ? 1 : 0;
  return n;
}

// The comparison is exact, so names must be given in upper case. The callers use the result
// without a check, so a name that is not in the table would crash the test.
TrFlag* flagOf(const char* name) {
  for (const TrClass* c = ClassTable; c->name; ++c)
    if (strcmp(c->name, name) == 0) return c->flag;
  return nullptr;
}

// The 28 classes that SERVICE leaves off. The number is also used in the count of enabled classes
// below, so a change here needs the same change there.
const char* const kServiceOff[] = {
    "NLS",      "COMMDETAIL", "COMMFULL",     "DIRDETAIL",     "MEMORY",      "MEMDETAIL",
    "MAC_DETAIL", "INCLEXCL_DETAIL", "CLIENTTYPE", "PROXY_DETAIL", "EXTRC_DETAIL", "DEBUG",
    "PFM_DETAIL", "VM_DETAIL", "VSS_DETAIL",  "XATTR_DETAIL", "FX70312",     "BTREEDB",
    "EDITOR",   "CACHEDB",    "DBPERF",       "EXCLUDECACHE",  "SMSIGNALHANDLER", "FP",
    "FPDETAIL1", "FPDETAIL2", "DEDUPENTER",   "DEDUPDETAIL"};


// Matches text against a pattern where "#" stands for one or more digits and "~" for
// one or more characters other than a blank; everything else is literal.
bool shapeMatch(const char* p, const char* t) {
  // The end of the pattern must meet the end of the text: the whole text has to match, not just
  // its beginning.
  if (!*p) return !*t;
  if (*p == '#' || *p == '~') {
    auto ok = [p](char c) { return *p == '#' ? (c >= '0' && c <= '9') : (c != ' ' && c != '\0'); };
    if (!ok(*t)) return false;
    // Tries the shortest run first and lengthens it until the rest fits. With "~.#" and "a.b.12",
    // stopping at "a" fails because "b" is no digit; going on to "a.b" succeeds.
    for (const char* u = t; *u && ok(*u); ++u)
      if (shapeMatch(p + 1, u + 1)) return true;
    return false;
  }
  return *p == *t && shapeMatch(p + 1, t + 1);
}

}  // namespace

// ---- Tables -------------------------------------------------------------------

TEST(TraceTables, ClassTableHas228RowsWithUniqueNamesAndFlags) {
  // As both sets reach the row count, no name is listed twice and no two names share a flag.
  std::set<std::string> names;
  std::set<TrFlag*> flags;
  int rows = 0;
  for (const TrClass* c = ClassTable; c->name; ++c, ++rows) {
    names.insert(c->name);
    flags.insert(c->flag);
  }
  EXPECT_EQ(228, rows);
  EXPECT_EQ(228u, names.size());
  EXPECT_EQ(228u, flags.size());
  EXPECT_STREQ("ERROR", ClassTable[0].name);
  EXPECT_STREQ("SNAPDIFF_SESSINFO", ClassTable[227].name);
}

TEST(TraceTables, CommunicationMarkersAndRenamedFlags) {
  // Only these five classes count as communication tracing, which trIsCommTracingEnabled reports.
  std::set<std::string> comm;
  for (const TrClass* c = ClassTable; c->name; ++c)
    if (c->comm) comm.insert(c->name);
  EXPECT_EQ((std::set<std::string>{"COMM", "COMMDETAIL", "COMMFULL", "DELTA", "DELTASTAT"}), comm);
  // Rows whose flag variable is not simply TR_ and the class name. FX70312, for instance, switches
  // TR_WARN_FAILED, so deriving one from the other would go wrong.
  struct {
    const char* name;
    TrFlag* flag;
  } renamed[] = {
      {"COMPRESS_DETAIL", &TR_COMPRESSDETAIL}, {"OFSFILENAME", &TR_OFS_FILE_NAME},
      {"LOGREPLACEONREBOOT", &TR_REPLACEONREBOOT}, {"FX70312", &TR_WARN_FAILED},
      {"IMAGETHREAD", &TR_IMAGE_THREAD}, {"JBBSERVICE", &TR_JBBSVC}, {"JBBDAEMON", &TR_JBBD},
      {"NAMEDPIPES", &TR_NPCOMM}, {"RESTFILECOPY", &TR_REST_FILE_COPY},
      {"STATUSLOG", &TR_STATUS_LOG}, {"QUERYSTATS", &TR_BAQSTATS}, {"FMDBNPDB", &TR_FMDB_NPDB},
      {"FMDBFSDB", &TR_FMDB_FSDB}, {"FMDBOBJDB", &TR_FMDB_OBJDB},
  };
  for (auto& r : renamed) EXPECT_EQ(r.flag, flagOf(r.name)) << r.name;
}

TEST(TraceTables, AggregateTableHas26RowsAndEveryMemberResolves) {
  int rows = 0;
  for (const TrAggrClass* a = AggrTable; a->name; ++a, ++rows) {
    // A new object for each row keeps the rows independent. A member that names no class or
    // aggregate would make trEnable return -1.
    ASSERT_EQ(0, new_TraceObject(ctCLBackup, 0, nullptr));
    EXPECT_EQ(0, trEnable(a->name, 1)) << a->name;
    delete_TraceObject();
  }
  EXPECT_EQ(26, rows);
  // Deleting the object does not clear TR_ERROR, so it is reset by hand for the tests that follow.
  TR_ERROR = 0;
}

// ---- Switching classes -------------------------------------------------------------

using TraceEnable = TraceFixture;

TEST_F(TraceEnable, ServiceEnablesAllButItsExclusionsAndLeavesPrefixClasses) {
  ASSERT_EQ(0, trEnable("-TIMESTAMP", 1));  // the first call set both prefix classes
  EXPECT_EQ(1, TR_PREFIX);
  EXPECT_EQ(0, TR_TIMESTAMP);
  // By now the prefix classes are no longer set automatically, so this shows that SERVICE itself
  // touches neither: one stays off, the other on.
  ASSERT_EQ(0, trEnable("service", 0));
  EXPECT_EQ(0, TR_TIMESTAMP);
  EXPECT_EQ(1, TR_PREFIX);
  for (const char* n : kServiceOff) EXPECT_EQ(0, *flagOf(n)) << n;
  EXPECT_EQ(1, TR_ERROR);
  EXPECT_EQ(1, TR_FILEOPS);
  // All 228 less the 2 prefix classes and the 28 exclusions, plus TR_PREFIX, which was already on:
  // 199.
  EXPECT_EQ(228 - 2 - 28 + 1, countOn());
}

TEST_F(TraceEnable, FirstServiceTraceHasTimestampsAndPrefixes) {
  ASSERT_EQ(0, trEnable("SERVICE", 0));
  // Both come from the first trEnable call on a new trace, not from SERVICE.
  EXPECT_EQ(1, TR_TIMESTAMP);
  EXPECT_EQ(1, TR_PREFIX);
}

// The aggregate is defined as SERVICE -TIMESTAMP, so the order matters: the minus has to come
// after the first call has switched time stamps on.
TEST_F(TraceEnable, DevelopIsServiceWithoutTimestamp) {
  ASSERT_EQ(0, trEnable("DEVELOP", 0));
  EXPECT_EQ(0, TR_TIMESTAMP);
  EXPECT_EQ(1, TR_PREFIX);
  EXPECT_EQ(0, TR_NLS);
  EXPECT_EQ(1, TR_SESSION);
}

TEST_F(TraceEnable, SchedulerReusesServiceAndSwitchesInclexclDetailBackOn) {
  ASSERT_EQ(0, trEnable("SCHEDULER", 0));
  // SERVICE leaves this class off, so SCHEDULER must switch it on after applying SERVICE. The next
  // two are the opposite case: they are not among the exclusions of SERVICE but are off here.
  EXPECT_EQ(1, TR_INCLEXCL_DETAIL);
  EXPECT_EQ(0, TR_THREAD_STATUS);
  EXPECT_EQ(0, TR_PFM);
  EXPECT_EQ(0, TR_PFM_DETAIL);
  EXPECT_EQ(0, TR_NLS);
  EXPECT_EQ(1, TR_SESSION);
}

TEST_F(TraceEnable, MinusAllClearsEveryClassButThePrefixClasses) {
  ASSERT_EQ(0, trEnable("ALL", 0));
  // ALL includes the two prefix classes, but -ALL spares them, so the two are not exact opposites.
  EXPECT_EQ(228, countOn());
  ASSERT_EQ(0, trEnable("-ALL", 0));
  EXPECT_EQ(0, TR_ERROR);
  EXPECT_EQ(1, TR_TIMESTAMP);
  EXPECT_EQ(1, TR_PREFIX);
  EXPECT_EQ(2, countOn());
}

TEST_F(TraceEnable, UnknownNameStopsTheListAndIsPrintedUpperCase) {
  testing::internal::CaptureStdout();
  // Names before the unknown one stay in force and those after it are not reached. The two blanks
  // in a row are no empty name.
  EXPECT_EQ(-1, trEnable("COMM  noSuchClass FILEOPS", 0));
  EXPECT_EQ("Invalid trace flag: NOSUCHCLASS\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, TR_COMM);
  EXPECT_EQ(0, TR_FILEOPS);
  // The communication state is brought up to date even though the call failed.
  EXPECT_EQ(1, trIsCommTracingEnabled());
}

TEST_F(TraceEnable, QuietModePrintsNothing) {
  testing::internal::CaptureStdout();
  // The second argument suppresses the message, not the error code.
  EXPECT_EQ(-1, trEnable("-BOGUS", 1));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(TraceEnable, CommTracingFollowsTheCommunicationClasses) {
  ASSERT_EQ(0, trEnable("DELTASTAT", 0));
  EXPECT_EQ(1, trIsCommTracingEnabled());
  // The state is worked out anew from the flags, so switching off the last communication class
  // ends it.
  ASSERT_EQ(0, trEnable("-DELTASTAT FILEOPS", 0));
  EXPECT_EQ(0, trIsCommTracingEnabled());
}

TEST_F(TraceEnable, NegativeAggregateSwitchesEveryMemberOff) {
  ASSERT_EQ(0, trEnable("MOBILE", 0));
  EXPECT_EQ(1, TR_DELTA);
  EXPECT_EQ(1, TR_ENCRYPT);
  // MOBILE contains -TIMESTAMP, which undoes what the first call had just switched on.
  EXPECT_EQ(0, TR_TIMESTAMP);
  // TIMESTAMP is switched on first, so that the check below shows it being cleared by -MOBILE.
  ASSERT_EQ(0, trEnable("TIMESTAMP -MOBILE", 0));
  EXPECT_EQ(0, TR_DELTA);
  EXPECT_EQ(0, TR_ENCRYPT);
  EXPECT_EQ(0, TR_TIMESTAMP);  // "-TIMESTAMP" inside a switched-off aggregate is off too
}

TEST_F(TraceEnable, NestedAggregatesAndRepeatedBlanks) {
  // A tab and repeated or trailing blanks separate names, and names match in any case.
  ASSERT_EQ(0, trEnable("\tall_proc   orxhw_detail ", 0));
  for (TrFlag* f : {&TR_INCR, &TR_DIROPS, &TR_SESSVERB, &TR_ORX, &TR_IMAGE_THREAD,
                           &TR_SNAPSHOT_DRIVER_DETAIL, &TR_HDW_DETAIL})
    EXPECT_EQ(1, *f);
}

// Aggregates nest as deep as the tables make them.
TEST_F(TraceEnable, ADeepChainOfAggregatesReachesItsClass) {
  // The tables can be supplied by the caller, each ending in a row of nulls, while the flags
  // remain the global ones.
  const TrClass classes[] = {{"ERROR", &TR_ERROR, 0}, {"GENERAL", &TR_GENERAL, 0}, {nullptr, nullptr, 0}};
  std::vector<std::string> names, members;
  for (int i = 0; i < 40; ++i) {
    names.push_back("CHAIN" + std::to_string(i));
    // CHAIN0 names the class and each later link names the one before it, so reaching GENERAL from
    // CHAIN39 takes 40 steps.
    members.push_back(i == 0 ? "GENERAL" : "CHAIN" + std::to_string(i - 1));
  }
  std::vector<TrAggrClass> aggregates;
  // The rows keep bare pointers into the strings, so both vectors must be complete first: growing
  // them would move the strings and leave the pointers dangling.
  for (size_t i = 0; i < names.size(); ++i) aggregates.push_back({names[i].c_str(), members[i].c_str()});
  aggregates.push_back({nullptr, nullptr});
  TR_GENERAL = 0;
  EXPECT_EQ(trEnable("chain39", 0, classes, aggregates.data()), 0);
  EXPECT_EQ(1, TR_GENERAL);
  // The minus has to be carried through all levels down to the class.
  EXPECT_EQ(trEnable("-CHAIN39", 0, classes, aggregates.data()), 0);
  EXPECT_EQ(0, TR_GENERAL);
}

TEST_F(TraceEnable, ResetKeepsErrorAndReArmsThePrefixClasses) {
  ASSERT_EQ(0, trEnable("ERROR FILEOPS", 0));
  // Unlike -ALL, a reset clears the prefix classes as well, and the next trEnable counts as a
  // first call again.
  trReset(0);
  EXPECT_EQ(1, TR_ERROR);
  EXPECT_EQ(0, TR_FILEOPS);
  EXPECT_EQ(0, TR_PREFIX);
  ASSERT_EQ(0, trEnable("FILEOPS", 0));
  EXPECT_EQ(1, TR_PREFIX);
  EXPECT_EQ(1, TR_TIMESTAMP);
}

TEST_F(TraceEnable, EmptyListOnlyMarksTracingActive) {
  EXPECT_EQ(0, trGetTraceState());
  EXPECT_EQ(0, trEnable("", 0));
  // An empty list is accepted and still has the effects of a first call.
  EXPECT_EQ(1, trGetTraceState());
  EXPECT_EQ(2, countOn());  // the prefix classes of the first call
}

TEST_F(TraceEnable, ErrnoIsKept) {
  // Errno must survive a list that fails part way as well as one that succeeds.
  errno = ENOSPC;
  trEnable("FILEOPS BOGUS", 1);
  EXPECT_EQ(ENOSPC, errno);
}

TEST_F(TraceEnable, ErrorProgAndNoStdout) {
  trSetErrorProg("zorc");
  EXPECT_STREQ("zorc", trGetErrorProg());
  EXPECT_EQ(1, traceObj->stdoutOn);
  trSetNoStdout();
  EXPECT_EQ(0, traceObj->stdoutOn);
}

TEST(TraceObjectLife, NewTwiceKeepsTheFirstAndDeleteNullsThePointer) {
  delete_TraceObject();
  EXPECT_EQ(nullptr, traceObj);
  ASSERT_EQ(0, new_TraceObject(ctODBCDriver, 77, nullptr));
  TraceObject* first = traceObj;
  // A second creation reports success but ignores its arguments: the client type and thread below
  // are still those of the first call.
  EXPECT_EQ(0, new_TraceObject(ctCLSpaceMGT, 99, nullptr));
  EXPECT_EQ(first, traceObj);
  EXPECT_EQ(3, traceObj->clientType);
  EXPECT_EQ(77u, traceObj->lastThread);
  TR_FILEOPS = 1;
  TR_ERROR = 1;
  delete_TraceObject();
  EXPECT_EQ(nullptr, traceObj);
  // Deletion clears the class flags except TR_ERROR, which is why this test resets that one
  // itself.
  EXPECT_EQ(0, TR_FILEOPS);
  EXPECT_EQ(1, TR_ERROR);
  TR_ERROR = 0;
}

TEST(TraceQuery, QueryTraceFlagsPrintsBothTables) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, trQueryTraceFlags());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.find("Trace Class Table:\nERROR, ACTIVEDIR, ADMIN, CLIENTTYPE, "));
  // Checks the seam between the tables: no comma after the last class, then one blank line before
  // the aggregates.
  EXPECT_NE(std::string::npos, out.find("SNAPDIFF_INFO, SNAPDIFF_SESSINFO\n\nTrace Aggregate Table:\n"
                                        "ALL_API = API API_DETAIL\n"));
  EXPECT_NE(std::string::npos, out.find("\nDEVELOP = SERVICE -TIMESTAMP\n"));
  // The last aggregate must be followed by exactly one character, its line feed.
  EXPECT_EQ(out.size() - 1, out.rfind("VMKVTVSS VCLOUD\n") + strlen("VMKVTVSS VCLOUD"));
}

// ---- The trace line ------------------------------------------------------------------

class TraceLine : public TraceFileFixture {
 protected:
  void open(const char* classes = "") { openTrace("trace.out", classes); }
};

TEST_F(TraceLine, PlainFileStartsWithItsHeader) {
  open();
  // The heading is kept apart from body(), so the other tests compare only what they wrote
  // themselves.
  EXPECT_EQ(std::string("KVT Trace   Korvault 7.1.1.0 \nBuild Date: ") + trBuildDate +
                "\nBEGINNING NEW TRACE\n\n",
            header);
  EXPECT_EQ(1, trIsStarted());
  EXPECT_EQ(path, trGetTraceFileName());
}

TEST_F(TraceLine, PrefixCases) {
  struct Case {
    const char* what;
    // The switches are set directly, because trEnable would also apply the rules for a first call.
    unsigned char ts, pid, tid, ct, prefix;
    const char* pattern;
  } cases[] = {
      {"nothing", 0, 0, 0, 0, 0, "text\n"},
      {"client type alone adds no separator", 0, 0, 0, 1, 0, "[ctCLBackup  ]text\n"},
      {"source position", 0, 0, 0, 0, 1, "trace_test.cpp      (   7): text\n"},
      {"process id", 0, 1, 0, 0, 0, "[#] : text\n"},
      {"time stamp", 1, 0, 0, 0, 0, "~ ~.# : text\n"},
      {"thread id", 0, 0, 1, 0, 0, "[#] : text\n"},
      {"all of them", 1, 1, 1, 1, 1,
       "~ ~.# [#] [#] [ctCLBackup  ]: trace_test.cpp      (   7): text\n"},
  };
  open();
  for (const Case& c : cases) {
    std::string before = body();
    TR_TIMESTAMP = c.ts;
    TR_PID = c.pid;
    TR_TID = c.tid;
    TR_CLIENTTYPE = c.ct;
    TR_PREFIX = c.prefix;
    // The result counts the 5 characters of the text and not the prefix, whatever the prefix
    // contains.
    EXPECT_EQ(5, trPrintf(trSrcFile, 7, "text\n")) << c.what;
    std::string line = body().substr(before.size());
    // Time, process and thread end in ": ", but the client type alone does not. With everything
    // on, that separator comes before the source position, which has its own. Times and ids change
    // between runs, so the line is matched by shape.
    EXPECT_TRUE(shapeMatch(c.pattern, line.c_str())) << c.what << ": [" << line << "]";
  }
}

TEST_F(TraceLine, ClientTypeTags) {
  struct {
    int type;
    // Names are padded to 12 characters so that the lines stay aligned. Values such as 13 and -1
    // get the fallback tag, whose spelling is part of the expected output.
    const char* tag;
  } cases[] = {{1, "[ctCLAdmin   ]"}, {6, "[ctDICAD     ]"}, {12, "[ctDIJavaGUI ]"},
               {13, "[ctUnkown    ]"}, {-1, "[ctUnkown    ]"}};
  open();
  TR_CLIENTTYPE = 1;
  for (auto& c : cases) {
    traceObj->clientType = static_cast<cliType_t>(c.type);
    std::string before = body();
    trPrintf(trSrcFile, 1, "x\n");
    EXPECT_EQ(std::string(c.tag) + "x\n", body().substr(before.size())) << c.type;
  }
}

TEST_F(TraceLine, DisabledTraceVaEvaluatesNothing) {
  open("FILEOPS");
  int calls = 0;
  // Counts how often it is evaluated. TRACE_VA tests the flag first, so arguments with side
  // effects do not run while the class is off.
  auto arg = [&calls]() { return ++calls; };
  TRACE_VA(TR_DIROPS, trSrcFile, __LINE__, "never %d\n", arg());
  EXPECT_EQ(0, calls);
  EXPECT_EQ("", body());
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "value %d\n", arg());
  EXPECT_EQ(1, calls);
  EXPECT_EQ("value 1\n", body());
}

TEST_F(TraceLine, ErrnoIsKeptByEveryEntry) {
  open("FILEOPS");
  // All parts of the prefix are on, so that the work of building them is covered too.
  TR_PREFIX = TR_TIMESTAMP = TR_PID = TR_TID = 1;
  errno = EACCES;
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "a %s\n", "b");
  EXPECT_EQ(EACCES, errno);
  errno = EXDEV;
  trPrintf(trSrcFile, __LINE__, L"wide %ls\n", L"text");
  EXPECT_EQ(EXDEV, errno);
  errno = EPIPE;
  trPrint("piece");
  EXPECT_EQ(EPIPE, errno);
}

TEST_F(TraceLine, WideFormatIsNarrowed) {
  open();
  // The result is the length of the narrowed text: "w=42 abc\n" has 9 characters.
  EXPECT_EQ(9, trPrintf(trSrcFile, 1, L"w=%d %ls\n", 42, L"abc"));
  EXPECT_EQ("w=42 abc\n", body());
}

TEST_F(TraceLine, LongLineIsCutToTheBuffer) {
  open();
  std::string big(10000, 'x');
  trPrintf(trSrcFile, 1, "%s", big.c_str());
  // One byte of the buffer goes to the terminator. The cut line gets no line feed of its own.
  EXPECT_EQ(std::string(TR_LINE_SIZE - 1, 'x'), body());
}

TEST_F(TraceLine, NothingIsWrittenBeforeTracingIsActive) {
  path = dir.file("t");
  EXPECT_EQ(0, trCanOutPut());  // no target
  ASSERT_EQ(0, trBegin(path.c_str(), 0));
  // This test opens the trace without openTrace, so it has to record the heading itself for body()
  // to leave out.
  header = testReadFile(path);
  EXPECT_EQ(1, trCanOutPut());  // opening a file makes tracing active
  trStopTracing();
  EXPECT_EQ(0, trCanOutPut());
  EXPECT_EQ(0, trPrintf(trSrcFile, 1, "x\n"));
  EXPECT_EQ("", body());
  // Stopping did not give up the file: output resumes without another trBegin.
  trStartTracing();
  EXPECT_EQ(1, trCanOutPut());
}

TEST_F(TraceLine, ThreadChangeWritesA68CharacterBanner) {
  open();
  TR_TID = 1;
  // The object remembers the thread that wrote last, and a banner appears only when that changes.
  trPrintf(trSrcFile, 1, "main\n");  // the creating thread: no banner
  unsigned other = 0;
  std::thread([&other] {
    // The kernel's thread id, which is what the trace prints. The join below makes it readable
    // here.
    other = static_cast<unsigned>(syscall(SYS_gettid));
    trPrintf(trSrcFile, 2, "other\n");
  }).join();
  std::string tid = "[" + std::to_string(other) + "] : ";
  std::string banner = "\n" + std::string(29, ' ') + "New thread " + std::string(7, ' ') +
                       " 0================>\n";
  // A line feed, 29 blanks, 11 characters of text, the 7-character program tag, here blank, and 20
  // characters of arrow with its line feed.
  EXPECT_EQ(68u, banner.size());
  std::string b = body();
  std::string mainLine = b.substr(0, b.find('\n') + 1);
  EXPECT_EQ(banner + tid + "other\n", b.substr(mainLine.size()));
}

TEST_F(TraceLine, BannerCallbackShowsTheProgramTag) {
  traceObj->clientType = ctDIWebClien;
  char banner[TR_PREFIX_SIZE], tid[32];
  // No thread has id 0, so the next call sees a change and fills in the banner.
  traceObj->lastThread = 0;
  trTIDProc(banner, tid);
  EXPECT_EQ(std::string("\n") + std::string(29, ' ') + "New thread Agent   0================>\n",
            banner);
  // The first call stored this thread, so the second returns an empty banner but still the id.
  trTIDProc(banner, tid);
  EXPECT_STREQ("", banner);
  EXPECT_EQ("[" + std::to_string(syscall(SYS_gettid)) + "] ", std::string(tid));
}

TEST_F(TraceLine, DumpOf20BytesAt16PerLine) {
  open();
  unsigned char bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
  // An unprintable byte, shown as a period in the text column.
  bytes[3] = 0x01;
  trPrintFormattedDump(bytes, 20, 16);
  std::string b = body();
  char addr[32], end[32], next[32];
  snprintf(addr, sizeof addr, "%p", static_cast<void*>(bytes));
  snprintf(end, sizeof end, "%p", static_cast<void*>(bytes + 20));
  // The first line shows the full address, but later lines only its low 32 bits in eight digits.
  snprintf(next, sizeof next, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(bytes + 16)));
  std::string expect = std::string("\nDumping Memory Range ") + addr + " - " + end +
                       " (20 Bytes)\n\n\n\n" + addr + ": " +
                       "41 42 43 01 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50     ABC.EFGHIJKLMNOP" +
                       "\n" + next + ": 51 52 53 54 " + std::string(12 * 3, ' ') + "    QRST\n\n";
  EXPECT_EQ(expect, b);
}

TEST_F(TraceLine, PrintStrForms) {
  open();
  // The same bytes read differently by form: 0xC1, 0x81 and 0x40 are "A", "a" and a blank in
  // EBCDIC, while as text only 0x40 prints, as "@".
  const unsigned char bytes[] = {0xC1, 0x81, 0x40, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
  // The EBCDIC form goes through the code-page table, whose values for these bytes
  // are "^", "[", "]" and three that do not print.
  const unsigned char ebcdic[] = {0x5F, 0xAD, 0xBD, 0xB0, 0xBA, 0xBB};
  struct {
    const char* name;
    const unsigned char* bytes;
    int form;
    int len;
    const char* out;
  } cases[] = {
      {"EBCDIC letters, blank, NUL", bytes, 0, 4, "Aa ."},
      {"EBCDIC through the table", ebcdic, 0, 6, "^[]..."},
      {"text", bytes, 1, 4, "..@."},
      {"hexadecimal", bytes, 2, 5, "C181400012"},
      {"hexadecimal dump", bytes, 3, 9, "C1814000 12345678 9A"},
      {"another form value is text", bytes, 7, 4, "..@."},
      {"a negative form value is text", bytes, -1, 4, "..@."},
  };
  for (auto& c : cases) {
    std::string before = body();
    trPrintStr(c.bytes, c.len, c.form);
    EXPECT_EQ(c.out, body().substr(before.size())) << c.name;
  }
  std::string before = body();
  // A length of zero writes nothing, not even a line end.
  trPrintStr(bytes, 0, 2);
  EXPECT_EQ(before, body());
}

TEST_F(TraceLine, PrintStrForm3Breaks32BytesALine) {
  open();
  unsigned char bytes[40] = {};
  trPrintStr(bytes, 40, 3);
  std::string group = "00000000";
  std::string line;
  for (int i = 0; i < 8; ++i) line += (i ? " " : "") + group;
  // 40 bytes make ten groups of four. Eight fill the first line, which keeps the blank after its
  // last group before the break; the final group has no blank after it.
  EXPECT_EQ(line + " \n" + group + " " + group, body());
}

TEST_F(TraceLine, QueryListsTheEnabledClassesAndTheTarget) {
  open("ERROR FILEOPS");
  // Switched off so that the lines of the report carry no prefix.
  TR_TIMESTAMP = TR_PREFIX = 0;
  trQuery();
  EXPECT_EQ("Current trace classes enabled: \n ERROR, FILEOPS\n\nTracing is active to file '" +
                path + "'.\n",
            body());
}

TEST_F(TraceLine, QueryWithNothingOn) {
  open();
  trQuery();
  // A file is open here, but without an enabled class the report calls tracing inactive.
  EXPECT_EQ("Current trace classes enabled: \nNone\n\nTracing not active.\n", body());
}

TEST_F(TraceLine, FailedWriteDisablesTracingAndSaysSo) {
  // Writes to this Linux device fail as if the disk were full. Opening it succeeds, so the failure
  // only comes up later, at the trace line.
  ASSERT_EQ(0, trBegin("/dev/full", 0));
  ASSERT_EQ(0, trEnable("FILEOPS", 0));
  testing::internal::CaptureStdout();
  errno = EINTR;
  TRACE_VA(TR_FILEOPS, trSrcFile, __LINE__, "lost\n");
  EXPECT_EQ(EINTR, errno);
  EXPECT_EQ("Unable to write to trace file /dev/full. Tracing disabled.\n",
            testing::internal::GetCapturedStdout());
  // One failed write gives up the file and clears the classes, so later calls stop at their flag
  // test and do not repeat the message.
  EXPECT_EQ(nullptr, traceObj->traceFile);
  EXPECT_EQ(0, TR_FILEOPS);
  EXPECT_EQ(0, trCanOutPut());
}

TEST_F(TraceLine, StdoutTarget) {
  // Uses up the first call, so that the prefix classes cleared on the next line stay off.
  ASSERT_EQ(0, trEnable("", 0));
  TR_TIMESTAMP = TR_PREFIX = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, trBegin("stdout", 0));
  trPrintf(trSrcFile, 1, "one\n");
  trSetNoStdout();
  // The target is still stdout, but output to it is now forbidden, for trPrintf and
  // trOutTSTrMessage alike.
  EXPECT_EQ(0, trCanOutPut());
  EXPECT_EQ(0, trPrintf(trSrcFile, 1, "two\n"));
  EXPECT_EQ(0, trOutTSTrMessage("three\n"));
  EXPECT_EQ("Tracing to stdout\none\n", testing::internal::GetCapturedStdout());
}

namespace {
// Records what the trace passes to the console. A nonzero openAnswer makes the callback refuse to
// open.
struct ConsoleLog {
  std::vector<std::pair<int, std::string>> calls;
  int openAnswer = 0;
};
int consoleCb(int op, const char* text, void* arg) {
  auto* log = static_cast<ConsoleLog*>(arg);
  // The text may be null, and a std::string must not be built from a null pointer.
  log->calls.emplace_back(op, text ? text : "<null>");
  return op == trConsoleOpen ? log->openAnswer : 0;
}
}  // namespace

TEST_F(TraceLine, ConsoleTargetGetsTheTextWithoutPrefix) {
  ConsoleLog log;
  trInstallConsoleCallback(consoleCb, &log);
  testing::internal::CaptureStdout();
  ASSERT_EQ(0, trBegin("CONSOLE", 0));
  EXPECT_EQ("Tracing to stderr\n", testing::internal::GetCapturedStdout());
  ASSERT_EQ(0, trEnable("FILEOPS", 0));
  TRACE_VA(TR_FILEOPS, trSrcFile, 12, "to console %d\n", 1);
  trClose(0);
  ASSERT_EQ(3u, log.calls.size());
  EXPECT_EQ(trConsoleOpen, log.calls[0].first);
  EXPECT_EQ(trConsoleWrite, log.calls[1].first);
  // The source position is part of the text, but the time stamp is not, although the first
  // trEnable switches on both.
  EXPECT_EQ("trace_test.cpp      (  12): to console 1\n", log.calls[1].second);
  EXPECT_EQ(trConsoleClose, log.calls[2].first);
  EXPECT_EQ(0, traceObj->consoleOn);
  // The callback holds the address of a local object, so it must be removed before the test
  // returns.
  trInstallConsoleCallback(nullptr, nullptr);
}

TEST_F(TraceLine, ConsoleRefusedOrMissingOpensNothing) {
  // No callback is installed at this point. The call reports success, yet there is no target.
  ASSERT_EQ(0, trBegin("console", 0));
  EXPECT_EQ(nullptr, traceObj->traceFile);
  ConsoleLog log;
  log.openAnswer = 5;
  trInstallConsoleCallback(consoleCb, &log);
  // The refusal is not passed on either: the result is 0 and the console stays off.
  ASSERT_EQ(0, trBegin("CONSOLE", 0));
  EXPECT_EQ(nullptr, traceObj->traceFile);
  EXPECT_EQ(0, traceObj->consoleOn);
  trInstallConsoleCallback(nullptr, nullptr);
}

// A console target that opened nothing still counts as started: the trace utility may
// not name a file after it, and a status log joins it instead of opening its own file.
TEST_F(TraceLine, ConsoleWithoutCallbackStillStartsTheTrace) {
  ASSERT_EQ(0, trIsStarted());
  ASSERT_EQ(0, trBegin("CONSOLE", 0));
  EXPECT_EQ(nullptr, traceObj->traceFile);
  EXPECT_EQ(1, trIsStarted());
  char result[TR_FILENAME_SIZE] = "";
  ASSERT_EQ(0, trInitializeStatusLog(dir.path().c_str(), "status.log", result));
  // The status log takes over the name of the running trace in place of the file name it was asked
  // to use.
  EXPECT_STREQ("CONSOLE", result);
  EXPECT_EQ(nullptr, traceObj->traceFile);
  struct stat st;
  // Stat must fail, which proves that the status log file was not created.
  EXPECT_NE(0, stat(dir.file("status.log").c_str(), &st));
}

TEST_F(TraceLine, ConcurrentWritersKeepWholeLines) {
  open("FILEOPS");
  // 4 * 200 = 800 lines, counted at the end so that a lost line is noticed as well as a torn one.
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) TRACE_VA(TR_FILEOPS, trSrcFile, 1, "t%d line %04d\n", t, i);
    });
  for (auto& t : ts) t.join();
  std::string b = body();
  size_t count = 0, pos = 0;
  while (pos < b.size()) {
    size_t nl = b.find('\n', pos);
    // An assertion, because without a line feed the position would wrap round to 0 and the loop
    // would not end.
    ASSERT_NE(std::string::npos, nl);
    std::string l = b.substr(pos, nl - pos);
    EXPECT_TRUE(l.size() == 12 && shapeMatch("t# line #", l.c_str())) << l;
    pos = nl + 1;
    ++count;
  }
  EXPECT_EQ(static_cast<size_t>(kThreads * kLines), count);
}
