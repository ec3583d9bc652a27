// Tracers and trace records: the stdout tracer's lines, levels and nesting, the hex dump,
// the error dump, and the checks that stop the process.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/Mutex.h"
#include "wrapper_util.h"

namespace {

using wraptest::WrapperTest;

// The lines written, each without its time stamp (17 characters and a space).
std::vector<std::string> Untimed(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    std::string line = out.substr(start, end - start);
    // A line of 18 characters or fewer is kept whole, so output without a time stamp still shows
    // up in a failed comparison.
    lines.push_back(line.size() > 18 ? line.substr(18) : line);
    // When the last line has no newline, end is npos. Adding 1 to it would wrap to 0 and start the
    // scan again without end, so the size of the text is used to stop the loop.
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// What a line holds after its time stamp.
std::string Line(char level, const char* component, const std::string& method, const std::string& rest);

// The thread field uses the kernel's thread id, padded with zeros to at least four digits: id 57
// gives [0057], id 123456 stays as it is.
std::string Tid() {
  char t[32];
  snprintf(t, sizeof t, "[%04lu]", (unsigned long)gettid());
  return t;
}

std::string Line(char level, const char* component, const std::string& method, const std::string& rest) {
  // Cutting and then resizing makes the method field exactly 30 characters wide: "A::a" gains 26
  // blanks, while a longer name loses its tail.
  std::string field = method.substr(0, 30);
  field.resize(30, ' ');
  return std::string(1, level) + " [" + component + "] " + field + " " + Tid() + " " + rest;
}

// A new tracer stands at LEVEL_FATAL, so the first error is dropped. Raising the level lets the
// information line through. With the warning that has no text, four calls leave two lines. A null
// method must come out as 30 blanks, not as a crash.
TEST_F(WrapperTest, StdoutTracerLevels) {
  ASSERT_EQ(Tracer::initialize(Tracer::TYPE_STDOUT, nullptr), 0);
  Tracer& t = Tracer::getInstance(Tracer::HARDWARE);
  EXPECT_EQ(&t, &Tracer::getInstance(Tracer::HARDWARE));
  EXPECT_EQ(t.getLevel(), Tracer::LEVEL_FATAL);
  testing::internal::CaptureStdout();
  t.logMessage(Tracer::LEVEL_FATAL, "f.cpp", 1, "Hw::run", "fatal");
  t.logMessage(Tracer::LEVEL_ERROR, "f.cpp", 1, "Hw::run", "error");
  t.setLevel(Tracer::LEVEL_INFORMATION);
  t.logMessage(Tracer::LEVEL_INFORMATION, "f.cpp", 1, nullptr, "info");
  t.logMessage(Tracer::LEVEL_WARNING, "f.cpp", 1, "Hw::run", nullptr);  // no text: nothing
  std::vector<std::string> lines = Untimed(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Line('F', "Hardware", "Hw::run", "fatal"));
  EXPECT_EQ(lines[1], Line('I', "Hardware", "", "info"));
}

// The arrows have two dashes for each open entry, and texts are indented by two blanks per entry
// plus two: four inside a, six inside b. With nothing open a text has no indent, as the last line
// shows.
TEST_F(WrapperTest, StdoutTracerNesting) {
  ASSERT_EQ(Tracer::initialize(Tracer::TYPE_STDERR, nullptr), 0);
  Tracer& t = Tracer::getInstance(Tracer::PLUGIN);
  t.setLevel(Tracer::LEVEL_INFORMATION);
  testing::internal::CaptureStderr();
  t.logEntry(Tracer::LEVEL_ERROR, "", 0, "A::a", "");
  t.logMessage(Tracer::LEVEL_ERROR, "", 0, "A::a", "inside a");
  t.logEntry(Tracer::LEVEL_ERROR, "", 0, "B::b", "");
  t.logMessage(Tracer::LEVEL_ERROR, "", 0, "B::b", "inside b");
  t.logExit(Tracer::LEVEL_ERROR, "", 0, "B::b", "");
  t.logExit(Tracer::LEVEL_ERROR, "", 0, "A::a", "");
  t.logMessage(Tracer::LEVEL_ERROR, "", 0, "A::averyveryverylongmethodnameofmorethan30", "out");
  std::vector<std::string> lines = Untimed(testing::internal::GetCapturedStderr());
  // The last expected name has 32 characters. Line() cuts it to 30, so its final "of" plays no
  // part in the comparison.
  std::vector<std::string> expected = {
      Line('E', "Plugin  ", "A::a", "--> ENTRY"),
      Line('E', "Plugin  ", "A::a", "    inside a"),
      Line('E', "Plugin  ", "B::b", "----> ENTRY"),
      Line('E', "Plugin  ", "B::b", "      inside b"),
      Line('E', "Plugin  ", "B::b", "<---- EXIT"),
      Line('E', "Plugin  ", "A::a", "<-- EXIT"),
      Line('E', "Plugin  ", "A::averyveryverylongmethodnameof", "out"),
  };
  EXPECT_EQ(lines, expected);
  // The nesting level is a static member, so entries and exits must balance or later tests would
  // start indented. The unmatched exit below runs in the death test's child process and leaves the
  // count here at 0.
  EXPECT_EQ(StdoutTracer::_nestingLevel, 0);
  EXPECT_DEATH(t.logExit(Tracer::LEVEL_ERROR, "", 0, "A::a", ""), "_nestingLevel > 0");
}

// The component names are padded to eight characters to keep the columns aligned. Index 6 and the
// negative index both give the "Unknown " entry.
TEST(TracerSymbolsTest, Table) {
  const char* components[] = {"Hardware", "Vpd     ", "Com     ", "XSE     ", "FileScan", "Plugin  ", "Unknown "};
  for (int c = 0; c < 7; ++c) EXPECT_STREQ(StdoutTracer::getComponentSymbol(c), components[c]);
  EXPECT_STREQ(StdoutTracer::getComponentSymbol(-1), "Unknown ");
  // Levels 0 to 3 map to F, E, W and I. A level outside them, here 4 and -1, gives a blank.
  EXPECT_EQ(std::string("FEWI  "), std::string({StdoutTracer::getLevelSymbol(0), StdoutTracer::getLevelSymbol(1),
                                                StdoutTracer::getLevelSymbol(2), StdoutTracer::getLevelSymbol(3),
                                                StdoutTracer::getLevelSymbol(4), StdoutTracer::getLevelSymbol(-1)}));
  char when[4];
  StdoutTracer::getTimeString(when, sizeof when);  // does not fit: empty
  EXPECT_STREQ(when, "");
}

TEST_F(WrapperTest, UnknownComponentOrSecondFactoryStopsTheProcess) {
  ASSERT_EQ(Tracer::initialize(Tracer::TYPE_STDOUT, nullptr), 0);
  EXPECT_EQ(Tracer::initialize(Tracer::TYPE_STDERR, nullptr), 0);  // once only
  EXPECT_DEATH(Tracer::getInstance((Tracer::Component)6), "tracer != 0");
  // The factory has to go first: while one exists, initialize returns 0 even for another type,
  // which would hide the refusal of type 7.
  Tracer::cleanup();
  EXPECT_EQ(Tracer::initialize((Tracer::Type)7, nullptr), -1);
  EXPECT_DEATH({ KivoTracer bad((Tracer::Component)6); }, "_logWrapper != NULL");
}

TEST_F(WrapperTest, HexDumpLines) {
  ASSERT_EQ(Tracer::initialize(Tracer::TYPE_STDOUT, nullptr), 0);
  Tracer& t = Tracer::getInstance(Tracer::COMMON);
  t.setLevel(Tracer::LEVEL_INFORMATION);
  // The 17 bytes are one more than a row of the dump holds, which forces a second, partly filled
  // row.
  std::string data = "0123456789abcdef\x01";
  testing::internal::CaptureStdout();
  {
    Trace r(t, "");
    r.hex(data.data(), (unsigned)data.size()) << Trace::endm;
    // A null pointer with a length, and a valid pointer with length 0, must both be survived.
    r.hex(nullptr, 4).hex(data.data(), 0) << Trace::endm;
  }
  std::string out = testing::internal::GetCapturedStdout();
  // The second row holds one byte, so 15 missing bytes of three characters each leave 45 blanks
  // before the text column. The control byte 0x01 is shown as a dot there.
  std::string expected =
      "\n-START DATA-: 17 (0x11) bytes-\n"
      "00000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef\n"
      "00000010: 01 " + std::string(45, ' ') + ".\n"
      "-END DATA-\n";
  // The dump contains newlines of its own, so the block is compared as a whole, starting after the
  // thread field and its blank.
  size_t at = out.find(Tid() + " ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.substr(at + Tid().size() + 1, expected.size()), expected);
  // An empty record of an empty method: a message line with no text, no entry, no exit.
  EXPECT_EQ(out.find("ENTRY"), std::string::npos);
  EXPECT_EQ(out.find("EXIT"), std::string::npos);
}

TEST_F(WrapperTest, StreamedValuesAndFormat) {
  ASSERT_EQ(Tracer::initialize(Tracer::TYPE_STDOUT, nullptr), 0);
  Tracer& t = Tracer::getInstance(Tracer::XSE);
  t.setLevel(Tracer::LEVEL_INFORMATION);
  testing::internal::CaptureStdout();
  {
    // The scope ends the Trace before the output is read, because its destructor writes the exit
    // line. Entry, record and exit make the three lines expected below.
    Trace r(t, L"Wide::method");
    r << true << " " << -5 << " " << 7u << " " << 123456L << " " << 'c' << " " << (const char*)nullptr << " "
      << (const wchar_t*)nullptr << " " << L"wide" << " " << String("str") << " " << (void*)nullptr << " ";
    r << r.format("%05d|%s", 42, "fmt") << Trace::endm;
  }
  std::vector<std::string> lines = Untimed(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 3u);
  // The four leading blanks are the indent of a text inside one open entry.
  EXPECT_EQ(lines[1].substr(lines[1].find(Tid()) + Tid().size() + 1),
            "    true -5 7 123456 c (null) (null) wide str (nil) 00042|fmt");
  // vsprintf takes a va_list, which only a variadic function can produce, hence the lambda. The
  // text it returns belongs to the caller and is released with free.
  char* made = [](const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    char* r = Trace::vsprintf(f, ap);
    va_end(ap);
    return r;
  }("%s-%d", "v", 9);
  EXPECT_STREQ(made, "v-9");
  free(made);
}

TEST_F(WrapperTest, ErrorDumpAfterAFailedLock) {
  ASSERT_EQ(Tracer::initialize(Tracer::TYPE_STDOUT, nullptr), 0);
  Tracer& t = Tracer::getInstance(Tracer::HARDWARE);
  t.setLevel(Tracer::LEVEL_INFORMATION);
  Mutex m;
  // An error-checking mutex taken twice by one thread fails instead of hanging.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  // The mutex is replaced in place while it is still unlocked, since destroying a locked one is
  // undefined.
  pthread_mutex_destroy(m.native());
  pthread_mutex_init(m.native(), &attr);
  pthread_mutexattr_destroy(&attr);
  ASSERT_EQ(m.lock(), 0);
  ASSERT_EQ(m.lock(), -160);
  testing::internal::CaptureStdout();
  {
    Trace r(t, "");
    r.dumpError() << Trace::endm;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n\n----[ ERROR DUMP ]----\nError: -160  File:   Line: 0\n----< call stack >----\n"
                     "Mutex::Lock()\n"),
            std::string::npos)
      << out;
  // The first lock is still held, and it has to be released before m is destroyed.
  m.unlock();
}

}  // namespace
