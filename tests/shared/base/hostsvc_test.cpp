// The shared code's services: what the installed services receive, and what the code
// does without them.
#include "shared/base/hostsvc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/compress/cmlzw.h"
#include "shared/dedup/rabin.h"

namespace {

// One call received by the fake services. cls stays -1 except for "log", the only entry that
// records a class.
struct Call {
  std::string what;  // "alloc", "zeroed", "release", "trace", "log", "begin", "end"
  std::string file;
  std::string text;  // formatted text, or the size / category
  int cls = -1;
};
std::vector<Call> gCalls;
// The fake hands out the addresses of these bytes, so a test turns a trace class on or off by
// storing here, without installing anything again.
std::atomic<unsigned char> gSwitch[SHTRACE_CLASSES];
bool gFlagOn = false;
int gFlagValue = 0;
bool gInstrOn = false;

std::string format(const char* f, va_list args) {
  char text[512];
  vsnprintf(text, sizeof text, f, args);
  return text;
}

// The entries are matched by position, so their order must follow the members of shHostSvc.
// Lambdas without captures turn into plain function pointers, which is why everything they record
// or answer lives in globals.
const shHostSvc kFake{
    [](size_t size, const char* file, int) -> void* {
      gCalls.push_back({"alloc", file, std::to_string(size)});
      // Real memory is returned, so the code under test works normally while being recorded.
      return std::malloc(size);
    },
    [](size_t count, size_t size, const char* file, int) -> void* {
      gCalls.push_back({"zeroed", file, std::to_string(count * size)});
      return std::calloc(count, size);
    },
    [](void* block, const char* file, int) {
      gCalls.push_back({"release", file, ""});
      std::free(block);
    },
    [](int cls) -> const std::atomic<unsigned char>* { return cls == SHTRACE_FP_DETAIL2 ? nullptr : &gSwitch[cls]; },
    [](const char* file, unsigned, const char* f, va_list args) {
      // errno is spoiled on purpose, so a test can see whether the calling side puts the old value
      // back.
      errno = EIO;
      gCalls.push_back({"trace", file, format(f, args)});
    },
    [](int cls, const char* file, unsigned, const char* f, va_list args) {
      errno = EIO;
      gCalls.push_back({"log", file, format(f, args), cls});
    },
    [](int flag, int* value) {
      // When the flag is off, value is left alone; the 0 that tests expect then has to come from
      // shTestFlag itself.
      if (flag != SHFLAG_EXPANSION_RETRY_LIMIT || !gFlagOn) return false;
      *value = gFlagValue;
      return true;
    },
    [] { return gInstrOn; },
    [](int category) { gCalls.push_back({"begin", "", std::to_string(category)}); },
    [](int category) { gCalls.push_back({"end", "", std::to_string(category)}); },
};

class HostSvc : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    for (auto& s : gSwitch) s = 0;
    gFlagOn = false;
    gFlagValue = 0;
    gInstrOn = false;
    // Installed last, after the records and switches are cleared, with the replaced services kept
    // for TearDown.
    old_ = shHostInstall(&kFake);
  }
  // Puts back what was there before, also after a test that installed null or stopped at a failed
  // assertion.
  void TearDown() override { shHostInstall(old_); }
  std::vector<Call> callsOf(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : gCalls)
      if (c.what == what) out.push_back(c);
    return out;
  }
  const shHostSvc* old_ = nullptr;
};

int gEvaluated = 0;
// Counts its own calls, which shows whether a macro evaluated its arguments.
int evaluated() { return ++gEvaluated; }

TEST_F(HostSvc, TheCompressorsBlocksComeFromTheServicesUnderItsFileName) {
  cmCompress_t* c = cmNewCompression();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->cmInitCompress(c, 12), 0);
  cmDeleteCompression(c);
  const std::vector<Call> zeroed = callsOf("zeroed"), alloc = callsOf("alloc"), release = callsOf("release");
  ASSERT_EQ(zeroed.size(), 2u);  // the object and its state
  ASSERT_EQ(alloc.size(), 2u);   // the hash table and the code table, 5003 slots at 12 bits
  // That is 5003 * 4 = 20012 bytes for the hash table, and 5003 * 2 = 10006 for the code table on
  // the next line.
  EXPECT_EQ(alloc[0].text, std::to_string(5003 * sizeof(int32_t)));
  EXPECT_EQ(alloc[1].text, std::to_string(5003 * sizeof(uint16_t)));
  // Two zeroed and two plain blocks make four, so everything obtained was given back.
  EXPECT_EQ(release.size(), 4u);
  for (const Call& call : gCalls) EXPECT_EQ(call.file, "cmlzwcmp.cpp") << call.what;
}

// Every need-input and output-full answer of both directions has its trace line, the
// compressor's end and finish answers included.
TEST_F(HostSvc, EveryStatusAnswerIsTraced) {
  gSwitch[SHTRACE_COMPRESS_DETAIL] = 1;
  // Counts the trace lines of one source file that contain the given text, looking through the
  // records afresh at each call.
  auto lines = [&](const char* file, const char* what) {
    size_t n = 0;
    for (const Call& c : callsOf("trace"))
      if (c.file == file && c.text.find(what) != std::string::npos) ++n;
    return n;
  };
  cmCompress_t* c = cmNewCompression();
  ASSERT_EQ(c->cmInitCompress(c, 12), 0);
  unsigned char out[64];
  uint32_t act = 0;
  int32_t status = 0;
  const unsigned char one = 'a';
  ASSERT_EQ(c->cmCompressData(c, &one, 1, out, sizeof out, &act, &status), 0);
  EXPECT_EQ(status, CM_NEED_INPUT);
  EXPECT_EQ(lines("cmlzwcmp.cpp", "CM_NEED_INPUT"), 1u);
  // A null input of length 0 tells the compressor that the data has ended.
  ASSERT_EQ(c->cmCompressData(c, nullptr, 0, out, sizeof out, &act, &status), 0);
  EXPECT_EQ(status, CM_OUTPUT_FULL);
  EXPECT_EQ(lines("cmlzwcmp.cpp", "CM_OUTPUT_FULL"), 1u) << "the end call";
  // Copies the bytes the end call reported in act, before act is used again for the expander.
  const std::vector<unsigned char> stream(out, out + act);
  cmDeleteCompression(c);

  cmExpand_t* e = cmNewExpansion();
  ASSERT_EQ(e->cmInitExpand(e, 16), 0);
  unsigned char back[8];
  // Only the first four bytes are given, too few for the expander to go on, so it asks for more.
  // The next call continues at byte 4.
  ASSERT_EQ(e->cmExpandData(e, stream.data(), 4, back, sizeof back, &act, &status), 0);
  EXPECT_EQ(status, CM_NEED_INPUT);
  EXPECT_EQ(lines("cmlzwexp.cpp", "CM_NEED_INPUT"), 1u) << "the first code waits for its group";
  ASSERT_EQ(e->cmExpandData(e, stream.data() + 4, static_cast<uint32_t>(stream.size() - 4), back, sizeof back, &act,
                            &status),
            0);
  ASSERT_EQ(e->cmExpandData(e, nullptr, 0, back, sizeof back, &act, &status), 0);
  EXPECT_EQ(status, CM_OUTPUT_FULL);
  EXPECT_GE(lines("cmlzwexp.cpp", "CM_OUTPUT_FULL"), 1u) << "the end of the data";
  cmDeleteExpansion(e);
}

TEST_F(HostSvc, TheExpandersTablesComeFromTheServices) {
  cmExpand_t* e = cmNewExpansion();
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->cmInitExpand(e, 16), 0);
  cmDeleteExpansion(e);
  EXPECT_EQ(callsOf("zeroed").size(), 4u);  // object, state, suffix and prefix tables
  ASSERT_EQ(callsOf("alloc").size(), 1u);   // the decode stack
  // The size is 1 << 16, matching the 16 bits passed to cmInitExpand.
  EXPECT_EQ(callsOf("alloc")[0].text, "65536");
  // Four zeroed blocks and the stack make five.
  EXPECT_EQ(callsOf("release").size(), 5u);
  for (const Call& call : gCalls) EXPECT_EQ(call.file, "cmlzwexp.cpp") << call.what;
}

TEST_F(HostSvc, ATraceLineIsWrittenOnlyWhileItsSwitchIsOn) {
  // The last three rows have no usable switch: the fake answers null for one class, and the other
  // two lie outside the table. Their on value of 1 must make no difference.
  struct Case {
    const char* name;
    int cls;
    unsigned char on;
    size_t lines;
  } cases[] = {
      {"class on", SHTRACE_COMPRESS_DETAIL, 1, 1},
      {"class off", SHTRACE_COMPRESS_DETAIL, 0, 0},
      {"a class without a switch", SHTRACE_FP_DETAIL2, 1, 0},
      {"a class past the table", SHTRACE_CLASSES, 1, 0},
      {"a negative class", -1, 1, 0},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    gEvaluated = 0;
    // Classes outside the table are not stored, since that would write beyond gSwitch. The fake
    // does not check its index either, so SHTRACE has to refuse such a class before asking for its
    // switch.
    if (c.cls >= 0 && c.cls < SHTRACE_CLASSES) gSwitch[c.cls] = c.on;
    // The fake's trace entry sets EIO, so finding ENOENT afterwards means errno was saved and
    // restored around the call.
    errno = ENOENT;
    SHTRACE(c.cls, "here.cpp", 1, "value %d\n", evaluated());
    EXPECT_EQ(errno, ENOENT) << c.name;
    ASSERT_EQ(gCalls.size(), c.lines) << c.name;
    EXPECT_EQ(gEvaluated, static_cast<int>(c.lines)) << c.name;  // arguments only when written
    if (c.lines > 0) {
      EXPECT_EQ(gCalls[0].file, "here.cpp") << c.name;
      EXPECT_EQ(gCalls[0].text, "value 1\n") << c.name;
    }
    // Turned off again so that the next row starts with every switch at 0.
    if (c.cls >= 0 && c.cls < SHTRACE_CLASSES) gSwitch[c.cls] = 0;
  }
}

TEST_F(HostSvc, TheSwitchIsReadAtEveryLine) {
  RabinInit(0xFFF, 100, 1000);
  _FingerPrintCtlDesc ctl;
  RabinReset(&ctl);
  EXPECT_EQ(RabinSetMask(&ctl, 10), 0);
  EXPECT_TRUE(callsOf("trace").empty());
  // The same call is repeated with nothing but the byte changed. If the switch were read once and
  // remembered, the line would be missing.
  gSwitch[SHTRACE_FP_DETAIL1] = 1;
  EXPECT_EQ(RabinSetMask(&ctl, 10), 0);
  ASSERT_EQ(callsOf("trace").size(), 1u);
  EXPECT_EQ(callsOf("trace")[0].text, "Using Tier 1 for file of size 10\n");
  EXPECT_EQ(callsOf("trace")[0].file, "rabin.cpp");
}

TEST_F(HostSvc, ALogLineKeepsErrnoAndNamesItsClass) {
  errno = ENOENT;
  // Every switch is 0 here and the line still arrives: logging does not depend on the trace
  // switches.
  shLog(SHTRACE_COMPRESS_DETAIL, "there.cpp", 2, "%s %d\n", "code", 7);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(callsOf("log").size(), 1u);
  EXPECT_EQ(callsOf("log")[0].cls, SHTRACE_COMPRESS_DETAIL);
  EXPECT_EQ(callsOf("log")[0].text, "code 7\n");
  EXPECT_EQ(callsOf("log")[0].file, "there.cpp");
}

TEST_F(HostSvc, TestFlagsAnswerWithTheirNumber) {
  // Starting from -1 shows that a flag that is off stores 0 rather than leaving the number
  // untouched.
  int value = -1;
  EXPECT_FALSE(shTestFlag(SHFLAG_EXPANSION_RETRY_LIMIT, &value));
  EXPECT_EQ(value, 0);
  gFlagOn = true;
  gFlagValue = 5;
  EXPECT_TRUE(shTestFlag(SHFLAG_EXPANSION_RETRY_LIMIT, &value));
  EXPECT_EQ(value, 5);
  // A caller that needs only the yes or no may pass null for the number.
  EXPECT_TRUE(shTestFlag(SHFLAG_EXPANSION_RETRY_LIMIT, nullptr));
  // The fake's flag is still on, but only for the retry limit, so another number is answered with
  // false and 0.
  EXPECT_FALSE(shTestFlag(SHFLAG_COUNT, &value));
  EXPECT_EQ(value, 0);
}

TEST_F(HostSvc, TheBoundarySearchIsMeasuredOnlyWhileInstrumentationIsOn) {
  RabinInit(0xFFF, 100, 1000);
  _FingerPrintCtlDesc ctl;
  RabinReset(&ctl);
  ASSERT_EQ(RabinSetMask(&ctl, 10), 0);
  std::vector<unsigned char> data(500, 7);
  int32_t found = 0;
  uint32_t offset = 0;
  ASSERT_EQ(RabinLocateFP(&ctl, data.data(), static_cast<int32_t>(data.size()), &found, &offset), 0);
  // Checks the whole record: with instrumentation off, the search neither reports a measurement
  // nor allocates or traces through the services.
  EXPECT_TRUE(gCalls.empty());
  gInstrOn = true;
  ASSERT_EQ(RabinLocateFP(&ctl, data.data(), static_cast<int32_t>(data.size()), &found, &offset), 0);
  std::vector<std::string> seen;
  for (const Call& c : gCalls) seen.push_back(c.what + " " + c.text);
  // The two measurements are nested, so the API category, begun second, ends first.
  const std::vector<std::string> want = {
      "begin " + std::to_string(SHINSTR_DEDUP_FINGERPRINT), "begin " + std::to_string(SHINSTR_API_DEDUP_FINGERPRINT),
      "end " + std::to_string(SHINSTR_API_DEDUP_FINGERPRINT), "end " + std::to_string(SHINSTR_DEDUP_FINGERPRINT)};
  EXPECT_EQ(seen, want);
}

TEST_F(HostSvc, WithoutServicesBlocksComeFromTheCLibraryAndNothingIsWritten) {
  shHostInstall(nullptr);
  for (int cls = 0; cls < SHTRACE_CLASSES; ++cls) {
    // The switch is on but belongs to services no longer installed, so it must not count.
    gSwitch[cls] = 1;
    EXPECT_FALSE(shTracing(cls)) << cls;
  }
  void* a = shMalloc(10, "x.cpp", 1);
  void* b = shCalloc(2, 8, "x.cpp", 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two times eight bytes were asked for, so index 15 is the last one and must be zero.
  EXPECT_EQ(static_cast<unsigned char*>(b)[15], 0);
  shFree(a, "x.cpp", 3);
  shFree(b, "x.cpp", 4);
  // With no services these calls have nowhere to go and must simply return.
  shTraceLine("x.cpp", 5, "line\n");
  shLog(SHTRACE_COMPRESS_DETAIL, "x.cpp", 6, "line\n");
  int value = -1;
  EXPECT_FALSE(shTestFlag(SHFLAG_EXPANSION_RETRY_LIMIT, &value));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(shInstrOn());
  shInstrBegin(SHINSTR_DEDUP_FINGERPRINT);
  shInstrEnd(SHINSTR_DEDUP_FINGERPRINT);
  // The compressor works on its own.
  cmCompress_t* c = cmNewCompression();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->cmInitCompress(c, 12), 0);
  cmDeleteCompression(c);
  // The fake was replaced at the start, so any entry here would mean a call still reached it.
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(HostSvc, AProgramOfSharedCodeAloneHasTheClientsServices) {
  // This program calls no client code; the library's own services are still in place.
  EXPECT_NE(old_, nullptr);
}

TEST_F(HostSvc, InstallingAnswersTheServicesReplaced) {
  // The answer is the set just replaced, which lets a caller restore it later. After null was
  // installed, the next call answers null.
  EXPECT_EQ(shHostInstall(nullptr), &kFake);
  EXPECT_EQ(shHostInstall(&kFake), nullptr);
}

}  // namespace
