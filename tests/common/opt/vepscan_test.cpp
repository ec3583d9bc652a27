// The hardware scanner run: a fixture script stands in for hwsurvey under
// <install>/vep/bin and writes the scanner's own document; the four callers' flags on
// fresh, stale and bad output files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/opt/optstore.h"
#include "common/opt/vepscan.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"

namespace {

// A document exactly as the hardware scanner's writer writes it (the scanner's tests make
// it again from the same tables and compare): two physical processors, whose facts
// stand among other groups' elements of the same names, and two adapters.
std::string GoldenDocument() { return testReadFile(std::string(ZOR_TEST_SRC_DIR) + "/vepscan_golden.xml"); }

// Each test works in its own temporary directory, which serves as the client directory. optionsP
// points the code under test at opts; clientDir decides where the scanner is looked for, and the
// directory of errorLogName where its output goes. Tests steer a run through scanner(), call() and
// the file at output, and count the scans with runs().
class VepScan : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/zorvepXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    ASSERT_EQ(0, mkdir((dir + "/vep").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/vep/bin").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir + "/log").c_str(), 0755));
    ASSERT_FALSE(GoldenDocument().empty());
    ASSERT_TRUE(testWriteFile(dir + "/fixture.xml", GoldenDocument()));
    opts = new clientOptions;
    snprintf(opts->clientDir, sizeof opts->clientDir, "%s", dir.c_str());
    snprintf(opts->errorLogName, sizeof opts->errorLogName, "%s/log/zorerror.log", dir.c_str());
    optionsP = opts;
    output = dir + "/log/vepScanOutput.xml";
    calls = dir + "/calls";
  }
  void TearDown() override {
    // Cleared before the delete so that the global does not point at freed options between tests.
    optionsP = nullptr;
    delete opts;
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(0, system(cmd.c_str()));
  }
  // The scanner script: body decides what it writes; each run is counted.
  void scanner(const std::string& body) {
    // The run is written to calls before the arguments are tested, so a run with wrong arguments
    // is still counted and then ends with 9. The body finds the file to write in $out.
    std::string s = "#!/bin/sh\necho run >> " + calls + "\n[ \"$1\" = -o ] && [ \"$3\" = -c ] || exit 9\nout=\"$2\"\n" + body;
    std::string path = dir + "/vep/bin/hwsurvey";
    ASSERT_TRUE(testWriteFile(path, s));
    ASSERT_EQ(0, chmod(path.c_str(), 0755));
  }
  int runs() {
    std::string s = testReadFile(calls);
    int n = 0;
    for (size_t p = s.find("run"); p != std::string::npos; p = s.find("run", p + 1)) ++n;
    return n;
  }
  int call(uint16_t days, int read, int allow) {
    // Cleared for each call, so a value seen afterwards was set by this call and not left over
    // from the one before.
    memset(v, 0, sizeof v);
    count = 0;
    return executeAndParseVEP(v[0], v[1], v[2], v[3], v[4], v[5], &count, days, read, static_cast<int16_t>(allow),
                              scanDir, outPath);
  }
  std::string dir, output, calls;
  clientOptions* opts = nullptr;
  char v[6][31];
  uint16_t count = 0;
  char scanDir[1024], outPath[1280];
};

TEST_F(VepScan, ScansThenReadsTheFacts) {
  scanner("cp " + dir + "/fixture.xml \"$out\"\n");
  ASSERT_EQ(0, call(115, 1, 1));
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(std::string(outPath), output);
  EXPECT_EQ(std::string(scanDir), dir + "/vep/bin");
  EXPECT_STREQ(v[0], "SecondVendor") << "the last processor's values";
  EXPECT_STREQ(v[1], "Family 7");
  EXPECT_STREQ(v[2], "Model 86");
  EXPECT_STREQ(v[3], "16");
  EXPECT_STREQ(v[4], "00:0B:11:22:33:44") << "the smallest address";
  EXPECT_STREQ(v[5], "") << "the scanner writes no hypervisor type";
  EXPECT_EQ(count, 2);
  struct stat st;
  ASSERT_EQ(0, stat(output.c_str(), &st));
  EXPECT_EQ(st.st_mode & 0002, 0u) << "the output is not made writable for everybody";
  // Fresh output: the next caller does not scan again.
  ASSERT_EQ(0, call(115, 1, 1));
  EXPECT_EQ(runs(), 1);
}

// After the scanner has ended, a second passes before its output is read.
TEST_F(VepScan, ASuccessfulScanIsFollowedByAPause) {
  scanner("cp " + dir + "/fixture.xml \"$out\"\n");
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  ASSERT_EQ(0, call(115, 1, 1));
  clock_gettime(CLOCK_MONOTONIC, &t1);
  EXPECT_EQ(runs(), 1);
  // The nanosecond difference may be negative and the sum is still right: from 1.9 s to 3.0 s it
  // is 2 - 0.9 = 1.1. The monotonic clock keeps a change of the system time out of the result.
  const double waited = static_cast<double>(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  EXPECT_GE(waited, 1.0);
}

TEST_F(VepScan, CallersFlags) {
  scanner("cp " + dir + "/fixture.xml \"$out\"\n");
  struct Row {
    const char* name;
    uint16_t days;
    int read, allow, rc, scans;
  } const rows[] = {
      {"startup_prescan_scans", 115, 0, 1, 0, 1},
      {"signon_response_fresh_file", 30, 0, 1, 0, 0},
      {"enhanced_signon_reads_without_scan", 30, 1, 0, 0, 0},
      {"show_command_reads", 9999, 1, 1, 0, 0},
  };
  int before = 0;
  // The order of the rows matters: the first finds no output and scans, and the file it leaves is
  // fresh enough for the three that follow. The calls file grows over all rows, so before holds
  // the count to subtract.
  for (const Row& r : rows) {
    EXPECT_EQ(call(r.days, r.read, r.allow), r.rc) << r.name;
    EXPECT_EQ(runs() - before, r.scans) << r.name;
    before = runs();
    if (r.read) {
      EXPECT_STREQ(v[0], "SecondVendor") << r.name;
    }
  }
}

TEST_F(VepScan, StaleAndBadFiles) {
  scanner("cp " + dir + "/fixture.xml \"$out\"\n");
  ASSERT_TRUE(testWriteFile(output, GoldenDocument()));
  // Sets the file's times 40 days back. With a limit of 30 that is too old; a limit of 0 turns the
  // age test off, so call(0, 0, 1) starts no scan.
  struct utimbuf old{time(nullptr) - 40 * 86400, time(nullptr) - 40 * 86400};
  ASSERT_EQ(0, utime(output.c_str(), &old));
  EXPECT_EQ(1, xmlFileOld(output.c_str(), 30));
  EXPECT_EQ(0, xmlFileOld(output.c_str(), 0)) << "0 days never makes it old";
  EXPECT_EQ(0, call(0, 0, 1));
  EXPECT_EQ(runs(), 0);
  EXPECT_EQ(0, call(30, 0, 1));
  EXPECT_EQ(runs(), 1) << "a stale file is scanned again";
  // The file is newly written here, so its age cannot be the reason for the scan that follows.
  ASSERT_TRUE(testWriteFile(output, "not xml\n"));
  EXPECT_EQ(0, xmlFileOK(output.c_str(), 9999));
  EXPECT_EQ(0, call(9999, 0, 1));
  EXPECT_EQ(runs(), 2) << "a bad first line is scanned again whatever its age";
}

TEST_F(VepScan, ScannerFailures) {
  struct Row {
    const char* name;
    const char* body;
    int read, allow, rc;
  } const rows[] = {
      {"exits_nonzero", "exit 3\n", 1, 1, -1},
      {"bad_first_line", "echo garbage > \"$out\"\n", 1, 1, 0},
      {"writes_nothing", "exit 0\n", 1, 1, 0},
  };
  // Of these rows, the one whose script exits non-zero gives -1. A scanner that ends with 0 but
  // writes garbage or nothing gives 0, so the caller sees the missing facts by the empty values,
  // not by the return code.
  for (const Row& r : rows) {
    unlink(output.c_str());
    scanner(r.body);
    EXPECT_EQ(call(115, r.read, r.allow), r.rc) << r.name;
    EXPECT_STREQ(v[0], "") << r.name;
  }
  unlink((dir + "/vep/bin/hwsurvey").c_str());
  unlink(output.c_str());
  EXPECT_EQ(-1, call(115, 1, 1)) << "no scanner";
  EXPECT_EQ(-1, call(115, 1, 0)) << "no scanner, no file, scan not allowed";
  TEST_VEPSCANDISABLE.on = 1;
  EXPECT_EQ(-1, call(115, 1, 1));
  // The flag is global and outlives the fixture, so it is put back. The check before it is an
  // EXPECT, which lets this line run even when that check fails.
  TEST_VEPSCANDISABLE.on = 0;
}

// A failed scan names the command line as it reads, each path in double quotes.
TEST_F(VepScan, AFailedScanTracesItsCommandLine) {
  scanner("exit 3\n");
  std::string text;
  {
    TraceCapture cap(dir + "/trace.txt", "GENERAL");
    EXPECT_EQ(-1, call(115, 1, 1));
    text = cap.stop();
  }
  // The traced rc is the script's own exit code, not the raw wait status, which would be 3 * 256 =
  // 768. The fixture creates no vepConfig.xml, and the script tests for -c without opening the
  // path after it.
  const std::string line = "vepScanCmd=\"" + dir + "/vep/bin/hwsurvey\" -o \"" + output + "\" -c \"" + dir +
                           "/vep/vepConfig.xml\": command rc = 3\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
}

// The scanner's messages are traced after every run, none as an empty text.
TEST_F(VepScan, ScanMessagesAreTraced) {
  for (const char* said : {"", "probe done"}) {
    // The closing exit 0 is needed: with an empty message the test before echo fails, and the
    // script would otherwise end with that failure. No output file is written, so the second round
    // has to scan again.
    scanner(std::string("[ -n \"") + said + "\" ] && echo \"" + said + "\" >&2\nexit 0\n");
    std::string text;
    {
      TraceCapture cap(dir + "/trace.txt", "GENERAL");
      EXPECT_EQ(0, call(115, 0, 1)) << said;
      text = cap.stop();
    }
    // echo ends its message with a newline and the trace adds one, hence two after "probe done"
    // and one after the empty message.
    const std::string want = std::string("Scan command messages: ") + said + (*said ? "\n\n" : "\n");
    EXPECT_NE(text.find(want), std::string::npos) << said << ": " << text;
  }
}

TEST_F(VepScan, OutputIsNotFollowedThroughALink) {
  scanner("exit 0\n");
  // The link leads to the valid fixture document, so the refusal comes from the link and not from
  // the content. The script writes nothing, so a value in v[0] would have come through the link.
  ASSERT_EQ(0, symlink((dir + "/fixture.xml").c_str(), output.c_str()));
  EXPECT_EQ(0, xmlFileOK(output.c_str(), 9999));
  EXPECT_EQ(0, call(9999, 1, 1));
  EXPECT_STREQ(v[0], "") << "nothing is read through the link";
}

TEST_F(VepScan, OutputFileLocation) {
  // The return values are ignored, because these calls are made for outPath, which is filled in
  // even with reading and scanning both off. A log name without a directory puts the output in the
  // client directory, an empty name in the current directory, and an absolute one next to the log.
  snprintf(opts->errorLogName, sizeof opts->errorLogName, "zorerror.log");
  call(115, 0, 0);
  EXPECT_EQ(std::string(outPath), dir + "/vepScanOutput.xml");
  opts->errorLogName[0] = '\0';
  call(115, 0, 0);
  EXPECT_EQ(std::string(outPath), "./vepScanOutput.xml");
  snprintf(opts->errorLogName, sizeof opts->errorLogName, "/var/log/zorerror.log");
  call(115, 0, 0);
  EXPECT_EQ(std::string(outPath), "/var/log/vepScanOutput.xml");
}

TEST(ParseVep, ValueRules) {
  char t[] = "/tmp/zorvepparseXXXXXX";
  int fd = mkstemp(t);
  ASSERT_GE(fd, 0);
  // The last Manufacturer stands after the closing tag and must not be taken, so v[0] stays empty
  // although that line has a plain value. Family has 40 letters, of which 30 fit beside the
  // terminating zero.
  const std::string text =
      "<PhysicalProcessor version=\"2\">\n"
      "<Manufacturer><b>x</b></Manufacturer>\n"
      "<Family>" + std::string(40, 'F') + "</Family>\n"
      "<Type></Type>\n"
      "</PhysicalProcessor>\n"
      "<Manufacturer>Outside</Manufacturer>\n";
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
  close(fd);
  FILE* f = fopen(t, "r");
  char v[6][31] = {};
  uint16_t n = 0;
  EXPECT_EQ(0, parseVEP(v[0], v[1], v[2], v[3], v[4], v[5], &n, f));
  fclose(f);
  unlink(t);
  EXPECT_STREQ(v[0], "") << "the empty piece before the nested element is the value";
  EXPECT_EQ(std::string(v[1]), std::string(30, 'F'));
  EXPECT_STREQ(v[2], "") << "an empty element leaves the output";
  EXPECT_EQ(n, 1);
  EXPECT_EQ(-1, parseVEP(v[0], v[1], v[2], v[3], v[4], v[5], &n, nullptr));
}

// The closing line of a processor still gives the hypervisor and the address; an empty
// element is an empty value; the rest of a long line is read as the next line.
TEST(ParseVep, ClosingLinesEmptyValuesAndLongLines) {
  char t[] = "/tmp/zorvepparse2XXXXXX";
  int fd = mkstemp(t);
  ASSERT_GE(fd, 0);
  // The second processor has an empty Type and no Manufacturer, so the type ends up empty in place
  // of T2, while Vendor and hv1 remain from the first. The last line starts with 260 spaces: 249
  // go into the first piece, and the other 11 come with the whole address element in the next.
  // That gives 00:05, smaller than 00:11 and taken although it stands outside a processor.
  const std::string text =
      "<PhysicalProcessor version=\"2\"><Type>T1</Type>\n"
      "<Type>T2</Type>\n"
      "<Manufacturer>Vendor</Manufacturer>\n"
      "<HypervisorType>hv1</HypervisorType></PhysicalProcessor>\n"
      "<PhysicalProcessor version=\"2\">\n"
      "<Type></Type>\n"
      "<PermanentAddress>00:11</PermanentAddress></PhysicalProcessor>\n" +
      std::string(260, ' ') + "<PermanentAddress>00:05</PermanentAddress>\n";
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
  close(fd);
  FILE* f = fopen(t, "r");
  char v[6][31] = {};
  uint16_t n = 0;
  EXPECT_EQ(0, parseVEP(v[0], v[1], v[2], v[3], v[4], v[5], &n, f));
  fclose(f);
  unlink(t);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(v[0], "Vendor");
  EXPECT_STREQ(v[2], "") << "the last processor's empty type";
  EXPECT_STREQ(v[5], "hv1");
  EXPECT_STREQ(v[4], "00:05") << "the address after the first 249 characters is read as a line of its own";
}

}  // namespace
