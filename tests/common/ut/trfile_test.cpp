// Trace file: wrapping files, segments, names and refusing symbolic links.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/ut/trace.h"
#include "tests/common/test_wait.h"
#include "common/ut/traceobj.h"
#include "trace_util.h"

namespace {

constexpr size_t kMB = 1048576;
const std::string kEnd = "\nEND OF DATA\n\n";

// Offset recorded in a wrapping file's header.
unsigned long headerOffset(const std::string& bytes) {
  // The header starts with a 12-byte tag, then a 12-byte decimal field padded with blanks. strtoul
  // stops at the first blank, so a field of "142" and nine blanks gives 142.
  return strtoul(bytes.substr(12, 12).c_str(), nullptr, 10);
}

// The maximum is padded to ten columns, enough for any 32-bit number, so the line has the same
// length for 1 MB and 2 MB. That lets a reopened file have it rewritten in place at offset 24
// without moving the text behind it.
std::string maxLine(unsigned mb) {
  char buf[256];
  snprintf(buf, sizeof buf, "%-10u Korvault 7.1.1.0  Build date: %s\n", mb, trBuildDate);
  return buf;
}

// Writes about `bytes` bytes of numbered 100-byte lines.
void fill(size_t bytes, int first = 0) {
  // Eight digits, a blank, 90 x's and the newline make 100 bytes. The tests find lines by this
  // length, so the number must stay within eight digits and no prefix may be added.
  std::string pad(90, 'x');
  for (size_t i = 0; i < bytes / 100; ++i)
    trPrintf(trSrcFile, 1, "%08d %s\n", first + static_cast<int>(i), pad.c_str());
}

// Tests here name local strings "link", which would hide the system call; this wrapper keeps it
// reachable.
int link_(const std::string& from, const std::string& to) { return link(from.c_str(), to.c_str()); }

}  // namespace

class TraceFile : public TraceFixture {
 protected:
  std::string path() { return dir.file("wrap.trc"); }
  // Call this after the size is set and the file is opened: TR_TIMESTAMP comes on during those
  // steps, as BannerLinesOnTheFirstFileOpening shows, and an earlier zero would be lost.
  void enableQuiet() {
    ASSERT_EQ(0, trEnable("FILEOPS", 0));
    TR_TIMESTAMP = TR_PREFIX = 0;
  }
};

TEST_F(TraceFile, WrappingFileLayout) {
  trSetMaxTraceSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "first line\n");
  std::string b = testReadFile(path());
  std::string head = "KVT Trace   ";
  std::string body = maxLine(1) + "\nBEGINNING NEW TRACE\n\nfirst line\n";
  // substr throws when its start lies past the end, so a file shorter than the 24 fixed bytes has
  // to stop the test here.
  ASSERT_GE(b.size(), 24u);
  EXPECT_EQ(head, b.substr(0, 12));
  EXPECT_EQ(body + kEnd, b.substr(24));
  unsigned long off = headerOffset(b);
  // The recorded offset is that of the end marker's first byte, its leading newline. The next
  // write starts there and so replaces the marker.
  EXPECT_EQ(24 + body.size(), off);
  char field[13];
  snprintf(field, sizeof field, "%-12lu", off);
  EXPECT_EQ(field, b.substr(12, 12));
  EXPECT_EQ(kEnd, b.substr(off));
}

TEST_F(TraceFile, EveryLineOverwritesTheEndMarker) {
  trSetMaxTraceSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "a\n");
  trPrint("b");
  trPrintf(trSrcFile, 1, "c\n");
  std::string b = testReadFile(path());
  unsigned long off = headerOffset(b);
  // The 26 bytes before the marker are the 21 of "BEGINNING NEW TRACE" with its two newlines, 2
  // for "a" and 3 for "bc". trPrint adds no newline, so "c" continues the line of "b".
  EXPECT_EQ("BEGINNING NEW TRACE\n\na\nbc\n" + kEnd, b.substr(off - 26));
  // First and last match being the same means that one marker is left in the file.
  EXPECT_EQ(b.find("END OF DATA"), b.rfind("END OF DATA"));
}

// A byte string printed into a wrapping file moves the next write past it and leaves
// no end marker of its own.
TEST_F(TraceFile, APrintedByteStringTakesItsPlaceInAWrappingFile) {
  trSetMaxTraceSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "a\n");
  const unsigned char bytes[] = {0x12, 0xAB};
  trPrintStr(bytes, 2, 2);
  trPrintf(trSrcFile, 1, "c\n");
  std::string b = testReadFile(path());
  unsigned long off = headerOffset(b);
  // The two bytes come out as four hex digits, so 21 + 2 + 6 = 29 bytes lie between the start line
  // and the marker.
  EXPECT_EQ("BEGINNING NEW TRACE\n\na\n12ABc\n" + kEnd, b.substr(off - 29));
  EXPECT_EQ(b.find("END OF DATA"), b.rfind("END OF DATA"));
}

TEST_F(TraceFile, WrapsAtTheLimitAndContinuesAfterTheHeader) {
  trSetMaxTraceSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  // 1053576 / 100 gives 10535 lines, numbered 0 to 10534. Their 1053500 bytes exceed the 1048576
  // allowed, so the file wraps once and the last lines land near its top.
  fill(kMB + 50 * 100);
  std::string b = testReadFile(path());
  EXPECT_LE(b.size(), kMB);
  size_t cont = b.find("\nContinued at beginning of file\n\n");
  ASSERT_NE(std::string::npos, cont);
  unsigned long off = headerOffset(b);
  // After the wrap the write position is near the top, while the notice stays near the end of the
  // file.
  EXPECT_LT(off, cont);
  // Older lines still follow the marker, so just its own length is compared, not the rest of the
  // file.
  EXPECT_EQ(kEnd, b.substr(off, kEnd.size()));
  // The newest line sits right before the marker.
  size_t lines = (kMB + 50 * 100) / 100;
  char last[16];
  snprintf(last, sizeof last, "%08zu ", lines - 1);
  // The newest line is 10534; being 100 bytes long and ending at the marker, it must start at off
  // - 100.
  EXPECT_EQ(off - 100, b.rfind(last, off));
  // The first line after the header follows the last one before the wrap notice.
  size_t lastBefore = b.rfind('\n', cont - 1);
  int before = atoi(b.substr(lastBefore + 1 - 100, 8).c_str());
  // The part that survives a wrap is the 24 fixed bytes, the maximum line and one empty line.
  // "BEGINNING NEW TRACE" lies after it and is overwritten by the first wrapped line.
  size_t headerEnd = 24 + maxLine(1).size() + 1;
  EXPECT_EQ(before + 1, atoi(b.substr(headerEnd, 8).c_str()));
}

TEST_F(TraceFile, ConcurrentWritersAcrossAWrapKeepTheHeaderTrue) {
  trSetMaxTraceSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  std::vector<std::thread> ts;
  // Four threads write 4000 lines each, 1.6 MB in all, which passes the 1 MB limit once. Steps of
  // 100000 keep their line numbers apart.
  for (int t = 0; t < 4; ++t) ts.emplace_back([t] { fill(400000, t * 100000); });
  for (auto& t : ts) t.join();
  std::string b = testReadFile(path());
  EXPECT_LE(b.size(), kMB);
  unsigned long off = headerOffset(b);
  EXPECT_EQ(kEnd, b.substr(off, kEnd.size()));
  EXPECT_EQ(b.find("\nEND OF DATA\n"), b.rfind("\nEND OF DATA\n"));
  EXPECT_NE(std::string::npos, b.find("\nContinued at beginning of file\n\n"));
  // Every line from the header to the marker is whole.
  size_t pos = 24 + maxLine(1).size() + 1;
  size_t lines = 0;
  // Walks from line to line, 99 characters and a newline at a time. A line torn or mixed with
  // another thread's would change a length, and ending exactly on off shows that no bytes are left
  // over.
  while (pos < off) {
    size_t nl = b.find('\n', pos);
    // Without this stop a missing newline would make pos wrap to 0, since npos + 1 is 0, and the
    // loop would start over.
    ASSERT_NE(std::string::npos, nl);
    EXPECT_EQ(99u, nl - pos) << b.substr(pos, 40);
    pos = nl + 1;
    ++lines;
  }
  EXPECT_EQ(off, pos);
  EXPECT_GT(lines, 0u);
}

// Lines into a plain file while another thread closes and reopens it: no write
// meets a closed stream (the thread sanitizer build checks the accesses), and every
// line that reached the file is whole.
TEST_F(TraceFile, PlainFileWritesMeetingCloseAndReopenStayWhole) {
  const std::string plain = dir.file("plain.trc");
  // No maximum was set, so this is a plain file, with neither an offset field to maintain nor a
  // wrap.
  ASSERT_EQ(0, trBegin(plain.c_str(), 0));
  enableQuiet();
  std::atomic<bool> stop{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < 3; ++t)
    ts.emplace_back([&stop, t] {
      // Each call writes a single line, so the writers test the stop flag between lines and can
      // meet a close at any of them.
      for (int i = 0; !stop.load(); ++i) fill(100, t * 1000000 + i);
    });
  for (int round = 0; round < 200; ++round) {
    trClose(0);
    ASSERT_EQ(0, trBegin(plain.c_str(), 0));
  }
  // The writers may not have run since the last reopen: let one whole line land first.
  const bool wrote = testWaitFor([&plain] {
    const std::string now = testReadFile(plain);
    for (size_t pos = 0, nl; (nl = now.find('\n', pos)) != std::string::npos; pos = nl + 1)
      if (nl - pos == 99) return true;
    return false;
  });
  stop = true;
  for (auto& t : ts) t.join();
  // Checked after the joins: leaving the test with running threads would destroy joinable
  // std::thread objects, which ends the program.
  ASSERT_TRUE(wrote);
  const std::string b = testReadFile(plain);
  size_t whole = 0;
  for (size_t pos = 0; pos < b.size();) {
    const size_t nl = b.find('\n', pos);
    ASSERT_NE(std::string::npos, nl);
    const std::string line = b.substr(pos, nl - pos);
    // A length of 99 marks a writer's line. Anything else must be part of a file header or an
    // empty line, so a fragment of a torn line fails here.
    if (line.size() == 99) ++whole;
    else EXPECT_TRUE(line.empty() || line.rfind("KVT Trace", 0) == 0 || line.rfind("Build Date:", 0) == 0 ||
                     line == "BEGINNING NEW TRACE") << line.substr(0, 40);
    pos = nl + 1;
  }
  EXPECT_GT(whole, 0u);
}

TEST_F(TraceFile, CloseWritesTheCloseMarker) {
  trSetMaxTraceSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "x\n");
  // The offset is taken before the close. The close marker must start at that same place and run
  // to the end of the file, so it has fully covered the shorter "END OF DATA" marker.
  unsigned long off = headerOffset(testReadFile(path()));
  trClose(0);
  std::string b = testReadFile(path());
  EXPECT_EQ("\nEND OF DATA - close\n\n", b.substr(off));
  EXPECT_STREQ("", trGetTraceFileName());
}

TEST_F(TraceFile, ReopenContinuesWhenTheStoredMaximumFits) {
  trSetMaxTraceSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "old text\n");
  // trReset(1) ends the first run without trClose. The stored maximum of 1 MB fits into the new 2
  // MB, so the old text stays, the maximum line is rewritten and new text goes after the old.
  trReset(1);
  trSetMaxTraceSize(2);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "new text\n");
  std::string b = testReadFile(path());
  EXPECT_EQ(maxLine(2), b.substr(24, maxLine(2).size()));
  size_t oldPos = b.find("old text\n");
  ASSERT_NE(std::string::npos, oldPos);
  EXPECT_LT(oldPos, b.find("new text\n"));
  EXPECT_EQ(kEnd, b.substr(headerOffset(b)));
}

TEST_F(TraceFile, ReopenWithASmallerMaximumStartsAnew) {
  // A file written under 3 MB may already reach past the new limit of 2 MB, so it is emptied
  // instead of continued.
  trSetMaxTraceSize(3);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "old text\n");
  trReset(1);
  trSetMaxTraceSize(2);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  std::string b = testReadFile(path());
  EXPECT_EQ(std::string::npos, b.find("old text"));
  EXPECT_EQ(maxLine(2), b.substr(24, maxLine(2).size()));
}

// Headers too short for the maximum line rewritten at offset 24, or without their two
// numbers, are not reused: the file starts anew and its header names the end marker.
TEST_F(TraceFile, DamagedHeadersAreNotReused) {
  // Each text breaks one condition for reuse. In the third, the numbers 30 and 1 sit in their
  // proper columns, but the first line ends one character after offset 24, so rewriting the
  // maximum line there would run over the old text.
  struct Case {
    const char* what;
    std::string old;
  } cases[] = {
      {"no blanks after the tag", "KVT Trace0   1 1\nold text\n"},
      {"one number only", "KVT Trace   12" + std::string(80, ' ') + "\nold text\n"},
      {"first line too short for the maximum line", "KVT Trace   30          1\nold text\n"},
      {"first line without its end", "KVT Trace   30          1 Korvault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testWriteFile(path(), c.old);
    trSetMaxTraceSize(1);
    ASSERT_EQ(0, trBegin(path().c_str(), 0));
    std::string b = testReadFile(path());
    EXPECT_EQ("KVT Trace   ", b.substr(0, 12));
    EXPECT_EQ(maxLine(1), b.substr(24, maxLine(1).size()));
    EXPECT_EQ(std::string::npos, b.find("old text"));
    EXPECT_EQ(kEnd, b.substr(headerOffset(b)));
    // Ends this case's run before the next one writes its own damaged file to the same path.
    trReset(1);
  }
}

// The header is read by its two numbers: blanks after the tag are any white space, as
// the parse takes them.
TEST_F(TraceFile, AHeaderWithOtherBlanksIsContinued) {
  const std::string old = "KVT Trace 12 1" + std::string(80, ' ') + "\nold text\n";
  testWriteFile(path(), old);
  trSetMaxTraceSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "new text\n");
  std::string b = testReadFile(path());
  EXPECT_EQ(maxLine(1), b.substr(24, maxLine(1).size()));
  size_t oldPos = b.find("old text\n");
  ASSERT_NE(std::string::npos, oldPos);
  EXPECT_LT(oldPos, b.find("new text\n"));
  EXPECT_EQ(kEnd, b.substr(headerOffset(b)));
}

// The last segment takes the remainder: 250 MB in segments of 100 gives 100, 100 and 50. An exact
// multiple such as 300 keeps a full last segment of 100, not an empty one. With no segment size
// set, 1500 MB is still split, into 1000 and 500.
TEST_F(TraceFile, SegmentArithmetic) {
  struct Case {
    const char* what;
    unsigned max, seg;
    unsigned count, size, last;
  } cases[] = {
      {"1500 MB splits into 1000 + 500", 1500, 0, 2, 1000, 500},
      {"segments without a maximum are unlimited", 0, 100, UINT_MAX, 100, 100},
      {"segment larger than the maximum", 10, 20, 1, 10, 10},
      {"exact multiple", 300, 100, 3, 100, 100},
      {"remainder", 250, 100, 3, 100, 50},
  };
  for (const Case& c : cases) {
    // Clears the sizes of the case before. The second case sets no maximum and would otherwise
    // still have the 1500 of the first.
    trReset(0);
    if (c.max) trSetMaxTraceSize(c.max);
    if (c.seg) trSetMaxTraceSegSize(c.seg);
    EXPECT_EQ(c.count, traceObj->segCount) << c.what;
    EXPECT_EQ(c.size, traceObj->segSize) << c.what;
    EXPECT_EQ(c.last, traceObj->lastSegSize) << c.what;
    EXPECT_EQ(1, traceObj->wrapOn) << c.what;
  }
}

TEST_F(TraceFile, ClearingSegmentsWithoutAMaximumStopsWrapping) {
  trSetMaxTraceSegSize(100);
  EXPECT_EQ(1, traceObj->wrapOn);
  trSetMaxTraceSegSize(0);
  EXPECT_EQ(0, traceObj->wrapOn);  // else every line would wrap at a limit of 0 MB
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  enableQuiet();
  trPrintf(trSrcFile, 1, "one\n");
  trPrintf(trSrcFile, 1, "two\n");
  std::string b = testReadFile(path());
  // The two lines are 8 bytes and end the file: a file that does not wrap carries no end marker.
  EXPECT_EQ(b.size() - 8, b.find("one\ntwo\n"));
}

TEST_F(TraceFile, OneSegmentHasNoSuffix) {
  // A segment size above the maximum gives one segment of 10 MB, so the file keeps its plain name.
  trSetMaxTraceSize(10);
  trSetMaxTraceSegSize(20);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  EXPECT_EQ(path(), trGetTraceFileName());
  EXPECT_TRUE(traceFileExists(path()));
  EXPECT_FALSE(traceFileExists(path() + ".1"));
}

TEST_F(TraceFile, SegmentsRotateAndTheFirstIsCreatedAnew) {
  // 2 MB in segments of 1 MB makes two files, with the suffixes .1 and .2, used in turn.
  trSetMaxTraceSize(2);
  trSetMaxTraceSegSize(1);
  ASSERT_EQ(0, trBegin(path().c_str(), 0));
  EXPECT_EQ(path() + ".1", trGetTraceFileName());
  enableQuiet();
  fill(kMB + 10000);  // fills segment 1 and moves to 2
  std::string s1 = testReadFile(path() + ".1");
  EXPECT_NE(std::string::npos, s1.find("\nContinued at beginning of segment 2\n\n"));
  EXPECT_NE(std::string::npos, s1.find("BEGINNING NEW TRACE\n\n"));
  std::string s2 = testReadFile(path() + ".2");
  // A segment has a full header of its own, so its offset field is relative to that file.
  EXPECT_EQ(0u, s2.find("KVT Trace   "));
  EXPECT_NE(std::string::npos, s2.find("\n\nContinued from end of segment 1\n\n"));
  EXPECT_EQ(kEnd, s2.substr(headerOffset(s2)));
  EXPECT_EQ(path() + ".2", trGetTraceFileName());

  // The numbers start at 20000 to stay clear of the first fill, which ends at 10584. Segment 2
  // already holds some lines, so these 1048500 bytes do not fit and the trace moves on to segment
  // 1.
  fill(kMB, 20000);  // fills segment 2 and goes back to a new segment 1
  s2 = testReadFile(path() + ".2");
  EXPECT_NE(std::string::npos, s2.find("\nContinued at beginning of segment 1\n\n"));
  s1 = testReadFile(path() + ".1");
  EXPECT_EQ(std::string::npos, s1.find("BEGINNING NEW TRACE"));
  EXPECT_NE(std::string::npos, s1.find("Continued from end of segment 2\n\n"));
  EXPECT_EQ(std::string::npos, s1.find("00000000 "));  // the old first segment is gone
  EXPECT_EQ(kEnd, s1.substr(headerOffset(s1)));
  EXPECT_LE(s1.size(), kMB);
  EXPECT_LE(s2.size(), kMB);
}

TEST_F(TraceFile, BareNameGetsTheCurrentDirectory) {
  char cwd[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  int rc = trBegin("bare.trc", 0);
  std::string name = trGetTraceFileName();
  trClose(0);
  // The working directory belongs to the whole process, so it is restored before the results are
  // checked; the return code and the name were saved for that.
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_EQ(0, rc);
  char real[PATH_MAX];
  // getcwd gives a path with symbolic links resolved. If the temporary folder is reached through a
  // link, the name differs from dir.path(), so both spellings are accepted.
  ASSERT_NE(nullptr, realpath(dir.path().c_str(), real));
  EXPECT_TRUE(name == dir.path() + "/bare.trc" || name == std::string(real) + "/bare.trc") << name;
  EXPECT_TRUE(traceFileExists(dir.file("bare.trc")));
}

TEST_F(TraceFile, QuotedNameIsUnquoted) {
  std::string quoted = "\"" + dir.file("with blank.trc") + "\"";
  ASSERT_EQ(0, trBegin(quoted.c_str(), 0));
  EXPECT_TRUE(traceFileExists(dir.file("with blank.trc")));
}

TEST_F(TraceFile, BadNamesAreRefused) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, trBegin("", 0));
  std::string longName(1025, 'a');
  EXPECT_EQ(-1, trBegin(longName.c_str(), 0));
  EXPECT_EQ("Invalid trace file name\nInvalid trace file name\n",
            testing::internal::GetCapturedStdout());
}

TEST_F(TraceFile, UnopenableFileGives426AndResets) {
  std::string bad = dir.file("missing/dir/t.trc");
  // Switched on first so that the zero checked after the failed opening shows that the classes
  // were reset.
  ASSERT_EQ(0, trEnable("FILEOPS", 0));
  testing::internal::CaptureStdout();
  EXPECT_EQ(426, trBegin(bad.c_str(), 0));
  EXPECT_EQ("Unable to open trace output file " + bad + "\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, TR_FILEOPS);
  EXPECT_EQ(nullptr, traceObj->traceFile);
}

TEST_F(TraceFile, SymlinkedTraceFileIsNotFollowed) {
  struct Case {
    const char* what;
    unsigned max;
  } cases[] = {{"plain", 0}, {"wrapping", 1}};
  for (const Case& c : cases) {
    std::string target = dir.file(std::string("target.") + c.what);
    std::string link = dir.file(std::string("link.") + c.what);
    FILE* f = fopen(target.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("precious\n", f);
    fclose(f);
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    // The reset comes before the size is set because it clears the sizes; the other order would
    // open the wrapping case as a plain file.
    trReset(1);
    if (c.max) trSetMaxTraceSize(c.max);
    testing::internal::CaptureStdout();
    EXPECT_EQ(426, trBegin(link.c_str(), 0)) << c.what;
    EXPECT_EQ("Unable to open trace output file " + link + "\n",
              testing::internal::GetCapturedStdout());
    // The target still has its text, so the refusal came before anything was truncated or written.
    EXPECT_EQ("precious\n", testReadFile(target)) << c.what;
  }
}

// To lstat a hard link looks like an ordinary file, so a test for symbolic links alone would let
// it through. Writing to it would change the other name's contents too.
TEST_F(TraceFile, HardLinkedTraceFileIsRefused) {
  struct Case {
    const char* what;
    unsigned max;
  } cases[] = {{"plain", 0}, {"wrapping", 1}};
  for (const Case& c : cases) {
    std::string target = dir.file(std::string("victim.") + c.what);
    std::string link = dir.file(std::string("hard.") + c.what);
    FILE* f = fopen(target.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs("precious\n", f);
    fclose(f);
    ASSERT_EQ(0, link_(target, link));
    trReset(1);
    if (c.max) trSetMaxTraceSize(c.max);
    testing::internal::CaptureStdout();
    EXPECT_EQ(426, trBegin(link.c_str(), 0)) << c.what;
    // The text is not compared, but the capture must be ended: GoogleTest allows one capture of
    // stdout at a time, and the next case starts another.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("precious\n", testReadFile(target)) << c.what;
  }
}

TEST_F(TraceFile, SetTraceFileNameRemovesASymlinkAndRefusesIt) {
  std::string target = dir.file("target");
  std::string link = dir.file("link");
  FILE* f = fopen(target.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  testing::internal::CaptureStdout();  // messages 1193 and 1190 tell the user
  EXPECT_EQ(959, trSetTraceFileName(link.c_str()));
  testing::internal::GetCapturedStdout();
  // traceFileExists does not follow links, so this shows that the link itself was removed while
  // the file it pointed to remains.
  EXPECT_FALSE(traceFileExists(link));
  EXPECT_TRUE(traceFileExists(target));
  EXPECT_STREQ("", trGetTraceFileName());
}

TEST_F(TraceFile, SetTraceFileNameFirstNameWins) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, trSetTraceFileName(""));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, trSetTraceFileName(dir.file("one").c_str()));
  // A later name is ignored although the call returns 0, so the return value does not tell whether
  // the name was taken. trClose clears the name, after which a new one is accepted.
  EXPECT_EQ(0, trSetTraceFileName(dir.file("two").c_str()));
  EXPECT_EQ(dir.file("one"), trGetTraceFileName());
  trClose(0);
  EXPECT_EQ(0, trSetTraceFileName("StdErr"));
  EXPECT_STREQ("StdErr", trGetTraceFileName());
}

TEST_F(TraceFile, BannerLinesOnTheFirstFileOpening) {
  ASSERT_EQ(0, trEnable("FILEOPS", 0));
  TR_TIMESTAMP = TR_PREFIX = 0;
  // A size of 0 sets no limit but still counts as a size that was set, hence the 0 MB line and the
  // timestamps checked below.
  trSetMaxTraceSize(0);
  ASSERT_EQ(0, trBegin(path().c_str(), 1));
  std::string b = testReadFile(path());
  EXPECT_NE(std::string::npos, b.find("Tracing to file: " + path() + "\n"));
  EXPECT_NE(std::string::npos, b.find("Tracefile maximum length set to 0 MB.\n"));
  EXPECT_NE(std::string::npos, b.find(" - Trace begun.\n"));
  EXPECT_EQ(1, TR_TIMESTAMP);  // a size was set: the prefix classes come on
}

TEST_F(TraceFile, StatusLogWithoutPrefixes) {
  char result[TR_FILENAME_SIZE] = "";
  EXPECT_EQ(109, trInitializeStatusLog(nullptr, "s.log", result));
  EXPECT_EQ(109, trInitializeStatusLog(dir.path().c_str(), nullptr, result));
  ASSERT_EQ(0, trInitializeStatusLog(dir.path().c_str(), "status.log", result));
  EXPECT_EQ(dir.file("status.log"), result);
  EXPECT_EQ(1, TR_STATUS_LOG);
  EXPECT_EQ(0, TR_PREFIX);
  TR_TIMESTAMP = 0;
  TRACE_VA(TR_STATUS_LOG, trSrcFile, 1, "status\n");
  std::string b = testReadFile(dir.file("status.log"));
  EXPECT_EQ(b.size() - 7, b.rfind("status\n"));
  char again[TR_FILENAME_SIZE] = "";
  // A second call succeeds without opening anything: it returns the path of the log already in
  // use, and the name passed in is not created. Callers must therefore use the returned path.
  EXPECT_EQ(0, trInitializeStatusLog(dir.path().c_str(), "other.log", again));
  EXPECT_EQ(dir.file("status.log"), again);
  EXPECT_FALSE(traceFileExists(dir.file("other.log")));
}
