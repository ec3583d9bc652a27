// The client's services for the shared code: its blocks are the checked allocator's, its
// lines go to the trace under the client's classes and to the diagnostic log, the test
// flag limits its retries and the instrumentation measures it.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <ctime>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/base/lowdiag.h"
#include "common/ut/svc/instr.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"
#include "shared/dedup/rabin.h"
#include "tests/common/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A 12-bit stream of the codes 97, 300, 301, 302, 98: three codes out of sequence.
const Bytes kOutOfSequence = {0xF1, 0xD9, 0xCC, 0x61, 0x58, 0xB6, 0x74, 0x29, 0x06};

// Expands all of in: the last result (0 when the stream ended well).
int expand(const Bytes& in) {
  cmExpand_t* e = cmNewExpansion();
  // Without an object, or when its set-up fails, the result is -1, which matches neither the 0 nor
  // the 176 that the tests expect.
  if (e == nullptr || e->cmInitExpand(e, 16) != 0) return -1;
  Bytes out(4096);
  uint32_t act = 0;
  int32_t status = 0;
  int rc = e->cmExpandData(e, in.data(), static_cast<uint32_t>(in.size()), out.data(), 4096, &act, &status);
  // The first call took in all the input, so these calls pass null and length 0 to draw out the
  // rest. Each one overwrites out, since just the result code matters here, and the bound of 100
  // keeps a stream that never ends from hanging the test.
  for (int i = 0; rc == 0 && i < 100; ++i) rc = e->cmExpandData(e, nullptr, 0, out.data(), 4096, &act, &status);
  cmDeleteExpansion(e);
  // 121 is the end of the stream and becomes 0; another code, such as the 176 of the retry limit,
  // passes through unchanged.
  return rc == 121 ? 0 : rc;
}

// Compresses in and expands it again: true when the round trip gave in back.
bool roundTrip(const Bytes& in) {
  cmCompress_t* c = cmNewCompression();
  if (c == nullptr || c->cmInitCompress(c, 12) != 0) return false;
  Bytes packed, buf(4096);
  uint32_t act = 0;
  int32_t status = 0;
  int rc = c->cmCompressData(c, in.data(), static_cast<uint32_t>(in.size()), buf.data(), 4096, &act, &status);
  // Each call fills buf from its start again, so the act bytes it holds must be appended before
  // the next call.
  packed.insert(packed.end(), buf.begin(), buf.begin() + act);
  while (rc == 0) {
    rc = c->cmCompressData(c, nullptr, 0, buf.data(), 4096, &act, &status);
    packed.insert(packed.end(), buf.begin(), buf.begin() + act);
  }
  cmDeleteCompression(c);
  // True rests on two result codes: 121 from the compressor and 0 from expanding the packed bytes.
  return rc == 121 && expand(packed) == 0;
}

// The allocator's memory trace, caught at the ground floor's sink.
std::vector<std::string> gMemLines;
// The first function picks the classes the sink accepts, here the memory class alone, and the
// second keeps the text of each such line.
const lowDiagSink kMemCapture{
    [](int cls) { return cls == LOWDIAG_MEMORY; },
    [](int, bool, const char*, unsigned, const char* text) { gMemLines.push_back(text); },
    nullptr,
    nullptr,
};

// The lines of the memory trace that hold every mark.
size_t memLinesWith(const std::vector<std::string>& marks) {
  size_t n = 0;
  for (const std::string& l : gMemLines) {
    bool all = true;
    for (const std::string& m : marks) all = all && l.find(m) != std::string::npos;
    // A bool adds 0 or 1, so a line counts once however often a mark occurs in it, and the marks
    // may stand in any order.
    n += all;
  }
  return n;
}

TEST(SharedHost, TheCompressorsTablesAreCheckedBlocks) {
  gMemLines.clear();
  // The sink must be in place before the first allocation, or the lines for the object and its
  // state would be missed. The old one goes back after the last release.
  const lowDiagSink* old = lowDiagInstall(&kMemCapture);
  cmCompress_t* c = cmNewCompression();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(chkSnake(c, __FILE_NAME__, __LINE__), 0);
  EXPECT_EQ(chkSnake(c->priv, __FILE_NAME__, __LINE__), 0);
  ASSERT_EQ(c->cmInitCompress(c, 12), 0);
  cmDeleteCompression(c);
  cmExpand_t* e = cmNewExpansion();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->cmInitExpand(e, 16), 0);
  cmDeleteExpansion(e);
  lowDiagInstall(old);
  struct Case {
    const char* what;
    std::vector<std::string> marks;
    size_t lines;
  } cases[] = {
      {"compressor object and state", {"ZOREM(c+)", "Count 1 File cmlzwcmp.cpp"}, 2},
      {"compressor hash table", {"ZOREM(+)", "Size 20012 File cmlzwcmp.cpp"}, 1},
      {"compressor code table", {"ZOREM(+)", "Size 10006 File cmlzwcmp.cpp"}, 1},
      {"compressor blocks released", {"ZOREM(-)", "File cmlzwcmp.cpp"}, 4},
      {"expander suffix table", {"ZOREM(c+)", "Size 1 Count 65536 File cmlzwexp.cpp"}, 1},
      {"expander prefix table", {"ZOREM(c+)", "Size 2 Count 65536 File cmlzwexp.cpp"}, 1},
      {"expander stack", {"ZOREM(+)", "Size 65536 File cmlzwexp.cpp"}, 1},
      {"expander blocks released", {"ZOREM(-)", "File cmlzwexp.cpp"}, 5},
  };
  // Allocations and releases balance: the compressor takes an object, a state and two tables, and
  // four blocks are released. The expander's count of 65536 is 2 to the power 16, the 16 given to
  // cmInitExpand. The mark "ZOREM(+)" does not occur inside "ZOREM(c+)", so the two kinds of
  // allocation are counted apart.
  for (const Case& k : cases) EXPECT_EQ(memLinesWith(k.marks), k.lines) << k.what;
}

TEST(SharedHost, TheTestFlagLimitsTheExpandersRetries) {
  trClearTestFlags();
  EXPECT_EQ(expand(kOutOfSequence), 0);  // each code out of sequence is replaced, expansion goes on
  // The stream holds three codes out of sequence, so a limit of one is exceeded and the same bytes
  // that expanded before now end in 176. The flag is global state: it has to be cleared for the
  // last expansion to succeed.
  ASSERT_EQ(trProcTestFlags("EXPANSIONRETRYLIMIT:1"), 0);
  EXPECT_EQ(expand(kOutOfSequence), 176);
  trClearTestFlags();
  EXPECT_EQ(expand(kOutOfSequence), 0);
}

// Gives each test a fresh trace object that writes to a file in its own temporary directory, and
// takes both down again so that later tests do not trace into it.
class SharedHostTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    delete_TraceObject();
    ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
    path_ = dir_.file("trace.out");
    ASSERT_EQ(0, trBegin(path_.c_str(), 0));
    TR_TIMESTAMP = 0;
    TR_PREFIX = 1;
    // Must be read after trBegin and before any traced work, because body() cuts off exactly this
    // many characters.
    header_ = testReadFile(path_);
  }
  void TearDown() override {
    trReset(1);
    delete_TraceObject();
    TR_PREFIX = 0;
  }
  // Reads the file anew at each call, so the result grows as tracing goes on.
  std::string body() const { return testReadFile(path_).substr(header_.size()); }
  TestTempDir dir_{"sharedhost"};
  std::string path_, header_;
};

// Runs the shared code once through every trace site the cases name.
void exercise() {
  const Bytes data(3000, 'a');
  EXPECT_TRUE(roundTrip(data));
  RabinInit(0xFFF, 100, 1000);
  _FingerPrintCtlDesc ctl;
  RabinReset(&ctl);
  // The 100 given here is the size that the FPDETAIL1 case looks for in its "file of size 100"
  // line.
  EXPECT_EQ(RabinSetMask(&ctl, 100), 0);
  int32_t found = 0;
  uint32_t offset = 0;
  // 70 bytes are enough to get past the byte 64 that the FPDETAIL2 case looks for.
  EXPECT_EQ(RabinLocateFPSerial(&ctl, data.data(), 70, &found, &offset), 0);
}

TEST_F(SharedHostTrace, LinesAppearUnderTheirClassWithTheirSourceFile) {
  struct Case {
    const char* classes;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"",
       {},
       {"cmlzwcmp.cpp", "cmlzwexp.cpp", "rabin.cpp"}},
      {"COMPRESS_DETAIL",
       {"cmlzwcmp.cpp", "): cmEndCompress: freeing tables.\n", "cmlzwexp.cpp", "): cmEndExpand: freeing tables.\n"},
       {"rabin.cpp"}},
      {"ALL_COMPRESS", {"): cmEndCompress: freeing tables.\n", "): cmEndExpand: freeing tables.\n"}, {"rabin.cpp"}},
      {"FPDETAIL1", {"rabin.cpp", "): Using Tier 1 for file of size 100\n"}, {"cmlzw", "rolled byte"}},
      {"FPDETAIL2", {"rabin.cpp", "): rolled byte 64: fp "}, {"cmlzw", "Using Tier"}},
  };
  for (const Case& c : cases) {
    trReset(0);
    ASSERT_EQ(0, trEnable(c.classes, 0)) << c.classes;
    TR_TIMESTAMP = 0;
    TR_PREFIX = 1;
    // The trace file keeps growing over the cases, so each one looks just at what was added after
    // this point; otherwise lines of an earlier class would break the absent checks.
    const size_t before = body().size();
    exercise();
    const std::string lines = body().substr(before);
    for (const std::string& p : c.present) EXPECT_NE(lines.find(p), std::string::npos) << c.classes << ": " << p;
    for (const std::string& a : c.absent) EXPECT_EQ(lines.find(a), std::string::npos) << c.classes << ": " << a;
  }
}

TEST_F(SharedHostTrace, AnExpanderFailureIsADiagnosticLogLine) {
  // With the compression classes off, the line comes from the diagnostic log's copy.
  ASSERT_EQ(0, trEnable("ERROR", 0));
  TR_TIMESTAMP = 0;
  TR_PREFIX = 1;
  EXPECT_EQ(expand(kOutOfSequence), 0);
  const std::string lines = body();
  EXPECT_NE(lines.find("cmlzwexp.cpp"), std::string::npos) << lines;
  // The search starts at "th code" and so leaves out the number in front of it.
  EXPECT_NE(lines.find("th code was found to be out of sequence.\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("cmExpandData: state"), std::string::npos) << lines;
}

// The instrumentation's clock: one second per reading.
long long gTick = 0;
// Readings run 1000000000, 1000000001 and so on, so measured times are whole seconds, never zero
// between two readings, and independent of the machine's speed.
void tickClock(struct timeval* tv) {
  tv->tv_sec = 1000000000 + static_cast<time_t>(gTick++);
  tv->tv_usec = 0;
}

TEST(SharedHost, TheBoundarySearchIsMeasuredUnderItsCategories) {
  TestTempDir dir("sharedhost");
  ASSERT_FALSE(dir.path().empty());
  // The clock is set for the whole class, not for one object, so it is replaced before measuring
  // begins and given back with nullptr after the last stop.
  instrObject::setClock(tickClock);
  instrObj.instrInit(dir.file("any").c_str(), instrDETAIL | instrAPI, 0);
  ASSERT_TRUE(instrObj.isOn());
  instrObj.instrStart(instrDETAIL);
  instrObj.instrStart(instrAPI);
  RabinInit(0xFFF, 100, 1000);
  _FingerPrintCtlDesc ctl;
  RabinReset(&ctl);
  ASSERT_EQ(RabinSetMask(&ctl, 100), 0);
  const Bytes data(500, 'b');
  int32_t found = 0;
  uint32_t offset = 0;
  ASSERT_EQ(RabinLocateFP(&ctl, data.data(), static_cast<int32_t>(data.size()), &found, &offset), 0);
  instrObj.instrStop(instrAPI);
  instrObj.instrStop(instrDETAIL);
  instrObject::setClock(nullptr);
  // The report lies in the directory of the path given to instrInit, but under its own name with
  // the process id, not as "any".
  const std::string report = testReadFile(dir.file("zorinstr.report.p" + std::to_string(getpid())));
  // The leading line break ties the match to the start of a line; without it the "API Dedup
  // fingerprint" line would satisfy this check as well.
  EXPECT_NE(report.find("\nDedup fingerprint "), std::string::npos) << report;
  EXPECT_NE(report.find("\nAPI Dedup fingerprint "), std::string::npos) << report;
}

}  // namespace
