// The hardware scan: calls and their codes, the configuration document, the scanner's
// command line, environment and end, the reading of its document, and a real run of the
// build tree's hwsurvey.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "api_util.h"
#include "scanner/frontends/api/ScannerRun.h"
#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepContext.h"
#include "scanner/frontends/api/VepHw.h"

namespace apitest {
namespace {

using scannertest::ShellQuote;

// Tests the hardware scan mostly against a shell script in the place of hwsurvey, so each test
// decides what the scanner writes, prints and returns. The script saves its arguments, environment
// and configuration file in the test folder, where the tests inspect what VEP_hw_run passed on.
// kHead and kEnd wrap the groups a test supplies into a complete document. The usual course is to
// set switches, install a script, run, and then ask for counts, names and values. The last test
// uses the built scanner instead.
const char kHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hardware>\n";
const char kEnd[] = "\n\n</Hardware>\n";

// Splits at newlines and drops whatever follows the last one: "a", newline, "b" gives just "a".
// The script ends each argument with a newline, so none is lost.
std::vector<std::string> cfgLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start))
    out.push_back(text.substr(start, nl - start));
  return out;
}

// Opens an API context and a scan context inside it for each test. Teardown closes them in the
// reverse order and then checks that no temporary folder is left.
class HwApi : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    ctx = Context();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(VEP_hw_init(ctx, Recorder::Callback, &log, &hw), 0);
  }
  void TearDown() override {
    // hw is null if SetUp stopped early. It goes before ctx because its temporary folder lies
    // inside the context's.
    if (hw) {
      EXPECT_EQ(VEP_hw_free(hw), 0);
    }
    if (ctx) {
      EXPECT_EQ(VEP_free(ctx), 0);
    }
    EXPECT_TRUE(LeftInTmp().empty());
    ApiTest::TearDown();
  }
  // A stand-in hwsurvey: keeps its arguments, environment and configuration document in
  // the test folder, then runs body with $out the output file.
  void Scanner(const std::string& body) {
    // The scanner is called with -c CONFIG -o OUT, so $2 is the configuration file and $4 the
    // output. The configuration is copied because the original lies in the scan's temporary
    // folder, not in the test's.
    Script("hwsurvey", "printf '%s\\n' \"$@\" > " + ShellQuote(dir / "args") + "\nenv > " + ShellQuote(dir / "env") +
                           "\ncp \"$2\" " + ShellQuote(dir / "config.xml") + "\nout=\"$4\"\n" + body);
  }
  // A stand-in that writes the document (between the head and the end unless whole).
  void Writes(const std::string& groups, bool whole = false) {
    // The document is written to a file and copied by the script, which spares quoting XML inside
    // shell code.
    ASSERT_TRUE(scannertest::WriteFile(dir / "doc.xml", whole ? groups : kHead + groups + kEnd));
    Scanner("cp " + ShellQuote(dir / "doc.xml") + " \"$out\"\n");
  }
  int Count(int group) {
    // Folds count and code into one number: 2 instances give 2, code 108 gives -108. The start
    // value -7 would show a call that answered 0 without storing a count.
    int n = -7;
    int rc = VEP_hw_get_group_instances(hw, group, &n);
    return rc == 0 ? n : -rc;
  }
  std::string Value(int group, int instance, const wchar_t* field) {
    const wchar_t* v = nullptr;
    int rc = VEP_hw_get_value(hw, group, instance, field, &v);
    // A failed call gives its code as text, such as "rc 106", so one comparison covers both
    // outcomes.
    return rc == 0 ? Narrow(v) : "rc " + std::to_string(rc);
  }

  VEPCtx* ctx = nullptr;
  VEPHwCtx* hw = nullptr;
};

TEST_F(HwApi, NullContextIsThreeEverywhere) {
  int n = 0;
  const wchar_t* w = nullptr;
  const wchar_t** names = nullptr;
  VEPHwCtx* out = nullptr;
  EXPECT_EQ(VEP_hw_init(nullptr, nullptr, nullptr, &out), 3);
  EXPECT_EQ(VEP_hw_setopt(nullptr, 1, 1), 3);
  EXPECT_EQ(VEP_hw_run(nullptr), 3);
  EXPECT_EQ(VEP_hw_get_group_instances(nullptr, 2, &n), 3);
  EXPECT_EQ(VEP_hw_get_group_name(nullptr, 2, &w), 3);
  EXPECT_EQ(VEP_hw_get_fields(nullptr, 2, 0, &names, &n), 3);
  EXPECT_EQ(VEP_hw_get_value(nullptr, 2, 0, L"x", &w), 3);
  EXPECT_EQ(VEP_hw_get_returncode(nullptr, &n), 3);
  EXPECT_EQ(VEP_hw_free(nullptr), 3);
  // With a valid context, a missing place for the new scan context is 109; VEP_init answers 3 in
  // the same situation.
  EXPECT_EQ(VEP_hw_init(ctx, nullptr, nullptr, nullptr), 109);
}

TEST_F(HwApi, BeforeARunOnlyNamesAndTheCodeAnswer) {
  int n = 0;
  const wchar_t* w = nullptr;
  const wchar_t** names = nullptr;
  EXPECT_EQ(VEP_hw_get_group_instances(hw, 2, &n), 107);
  EXPECT_EQ(VEP_hw_get_fields(hw, 2, 0, &names, &n), 107);
  EXPECT_EQ(VEP_hw_get_value(hw, 2, 0, L"Index", &w), 107);
  EXPECT_EQ(VEP_hw_get_returncode(hw, &n), 0);
  // -1 stands for "not run yet"; the call itself succeeds.
  EXPECT_EQ(n, -1);
  EXPECT_EQ(VEP_hw_get_returncode(hw, nullptr), 109);
  // Names can be asked for from 1 to 51, but 17, 18 and 33 have none and answer like the numbers
  // outside the range.
  struct Case {
    int id;
    int rc;
    const char* name;
  } const cases[] = {{2, 0, "Processor"},     {4, 0, "OperatingSystem"}, {51, 0, "IPv6Address"},
                     {17, 101, nullptr},       {18, 101, nullptr},          {33, 101, nullptr},
                     {0, 101, nullptr},        {52, 101, nullptr},          {-1, 101, nullptr}};
  for (const Case& c : cases) {
    w = nullptr;
    EXPECT_EQ(VEP_hw_get_group_name(hw, c.id, &w), c.rc) << c.id;
    if (c.name) {
      EXPECT_EQ(Narrow(w), c.name);
    }
  }
}

TEST_F(HwApi, Switches) {
  // Option 0 switches every group and 1 to 51 a single one. Number 17 is accepted although it has
  // no name. The enable value must be 0 or 1; anything else is code 7.
  struct Case {
    int option;
    int enable;
    int rc;
  } const cases[] = {{0, 1, 0}, {1, 0, 0}, {51, 1, 0}, {17, 1, 0}, {52, 1, 101}, {-1, 1, 101}, {2, 2, 7}, {0, 255, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(VEP_hw_setopt(hw, c.option, static_cast<unsigned char>(c.enable)), c.rc) << c.option << "=" << c.enable;
  EXPECT_TRUE(log.Has(2, "VEP_hw_setopt", "Setting all opts: [true]"));
  EXPECT_TRUE(log.Has(2, "VEP_hw_setopt", "Setting opt: [1=false]"));
  // The rows act one after another on the same context: all on, then group 1 off. The rejected
  // values for 2 and for 0 must have changed nothing, so 2 to 51 are still on.
  for (int id = 2; id < 52; ++id) EXPECT_EQ(hw->groupEnabled[id], 1) << id;
  EXPECT_EQ(hw->groupEnabled[1], 0);
}

TEST_F(HwApi, ConfigurationDocument) {
  Writes("");
  // Group 4 is switched on before group 2, yet Processor comes first in the document: the order
  // follows the group numbers, not the calls. Group 17 has no row and adds no line.
  ASSERT_EQ(VEP_hw_setopt(hw, 4, 1), 0);
  ASSERT_EQ(VEP_hw_setopt(hw, 2, 1), 0);
  ASSERT_EQ(VEP_hw_setopt(hw, 17, 1), 0);
  ASSERT_EQ(VEP_hw_run(hw), 0) << log.All();
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<QRN xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vepcli.xsd\">\n"
      "    <VEP>\n\t\t<Hardware version=\"1.0\">\n";
  const std::string end = "\t\t</Hardware>\n    </VEP>\n</QRN>\n";
  // The configuration uses its own spelling, "Operating System" with a blank, while
  // VEP_hw_get_group_name answers "OperatingSystem" for the same number.
  EXPECT_EQ(scannertest::ReadFile(dir / "config.xml"),
            head + "\t\t<Group Name=\"Processor\"/>\n\t\t<Group Name=\"Operating System\"/>\n" + end);
  int status = -1;
  // Checks the document against the schema it names, so a change of layout that a plain text
  // comparison was adjusted to would still be caught.
  std::string lint = scannertest::Shell(std::string(XMLLINT_PATH) + " --noout --schema " +
                                            ShellQuote(std::string(VEPCFG_DATA_DIR) + "/vepcli.xsd") + " " +
                                            ShellQuote(dir / "config.xml") + " 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << lint;
  EXPECT_EQ(Count(17), 0) << "a number without a row is accepted and has no instances";
  // With every group off the document keeps its frame with no Group line in it, and the run still
  // succeeds.
  ASSERT_EQ(VEP_hw_setopt(hw, 0, 0), 0);
  ASSERT_EQ(VEP_hw_run(hw), 0);
  EXPECT_EQ(scannertest::ReadFile(dir / "config.xml"), head + end);
  ASSERT_EQ(VEP_hw_setopt(hw, 0, 1), 0);
  ASSERT_EQ(VEP_hw_run(hw), 0);
  std::string all = scannertest::ReadFile(dir / "config.xml");
  // Checks both ends of the full list: groups 1 and 2 directly after each other, and 51 as the
  // last one before the closing tags.
  EXPECT_NE(all.find("\t\t<Group Name=\"ComponentID\"/>\n\t\t<Group Name=\"Processor\"/>\n"), std::string::npos);
  EXPECT_NE(all.find("\t\t<Group Name=\"VirtualMachineGuest\"/>\n\t\t<Group Name=\"IPv6 Address\"/>\n" + end),
            std::string::npos);
  // The numbers without a name must be skipped, not written as groups with an empty name.
  EXPECT_EQ(all.find("Name=\"\""), std::string::npos);
}

// The configuration file is made or truncated, as a plain open for writing does.
TEST_F(HwApi, ConfigurationFileIsMadeOrTruncated) {
  const std::string path = dir / "taken.xml";
  // The old content is longer than the new document and made of a byte the document never holds,
  // so any remainder that was not cut off would be found.
  ASSERT_TRUE(scannertest::WriteFile(path, std::string(10000, '\x01')));
  ASSERT_EQ(HW_generateHWConfigFile(hw, Wide(path)), 0);
  const std::string written = scannertest::ReadFile(path);
  EXPECT_EQ(written.rfind("<?xml", 0), 0u);
  EXPECT_EQ(written.find('\x01'), std::string::npos);
  ASSERT_EQ(HW_generateHWConfigFile(hw, Wide(dir / "new.xml")), 0);
  EXPECT_EQ(scannertest::ReadFile(dir / "new.xml"), written);
  // A missing parent folder is not created; the call answers 102.
  EXPECT_EQ(HW_generateHWConfigFile(hw, Wide(dir / "missing/x.xml")), 102);
}

// Each library-path entry is rewritten in its place, the library folder first; one is
// added at the end only when there was none.
TEST(ScannerEnvironmentBlock, LibraryPathEntriesInTheirPlaces) {
  // Covers an entry with an empty element in the middle and one with no value at all. "/x::/y"
  // becomes "/lib:/x:/y", and the empty one becomes just "/lib", without a colon behind it.
  char a[] = "A=1", first[] = "LD_LIBRARY_PATH=/x::/y", b[] = "B=2", empty[] = "LD_LIBRARY_PATH=";
  char* several[] = {a, first, b, empty, nullptr};
  char* none[] = {a, b, nullptr};
  char** saved = environ;
  // Swaps the process environment for the block under test. It is put back before the expectations
  // run, so a failure cannot leave it pointing at these local arrays.
  environ = several;
  const std::string inPlace = ScannerEnvironment("/lib");
  environ = none;
  const std::string added = ScannerEnvironment("/lib");
  environ = saved;
  // The lengths are given because the blocks contain zero bytes, at which a plain string
  // constructor would stop. For the second: 4 + 4 + 20 + 4 = 32, where the last 4 are the entry's
  // own terminator and three more zeros.
  EXPECT_EQ(inPlace, std::string("A=1\0LD_LIBRARY_PATH=/lib:/x:/y\0B=2\0LD_LIBRARY_PATH=/lib\0\0\0\0", 59));
  EXPECT_EQ(added, std::string("A=1\0B=2\0LD_LIBRARY_PATH=/lib\0\0\0\0", 32));
}

// Runs the scanner under several values of LD_LIBRARY_PATH and reads back the environment the
// script saw; the arguments of the last run are checked at the end.
TEST_F(HwApi, CommandLineAndEnvironment) {
  Writes("");
  struct Case {
    const char* name;
    const char* old;  // null: not set
    std::string expected;
  } const cases[] = {
      {"unset", nullptr, "LD_LIBRARY_PATH=" + dir / "bin"},
      {"empty_adds_no_empty_element", "", "LD_LIBRARY_PATH=" + dir / "bin"},
      {"kept_after_a_colon", "/opt/a:/opt/b", "LD_LIBRARY_PATH=" + dir / "bin" + ":/opt/a:/opt/b"},
      // An empty element would name the current folder: none is passed on.
      {"empty_elements_dropped", ":/opt/a::/opt/b:", "LD_LIBRARY_PATH=" + dir / "bin" + ":/opt/a:/opt/b"},
      {"only_empty_elements", "::", "LD_LIBRARY_PATH=" + dir / "bin"},
  };
  for (const Case& c : cases) {
    if (c.old)
      setenv("LD_LIBRARY_PATH", c.old, 1);
    else
      unsetenv("LD_LIBRARY_PATH");
    setenv("HW_API_TEST_MARK", "passed on", 1);
    ASSERT_EQ(VEP_hw_run(hw), 0) << c.name << log.All();
    // Removed before the checks, since a failed fatal assertion further down would leave the test
    // with the variables still set.
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("HW_API_TEST_MARK");
    std::string env = scannertest::ReadFile(dir / "env");
    int entries = 0;
    // Counts the entries, because a second LD_LIBRARY_PATH beside the right one would not be
    // noticed by the search below.
    for (size_t at = env.find("LD_LIBRARY_PATH="); at != std::string::npos; at = env.find("LD_LIBRARY_PATH=", at + 1))
      ++entries;
    EXPECT_EQ(entries, 1) << c.name;
    // The newline makes the whole value count; without it "/bin" would also match a longer path.
    EXPECT_NE(env.find(c.expected + "\n"), std::string::npos) << c.name << "\n" << env;
    EXPECT_NE(env.find("HW_API_TEST_MARK=passed on\n"), std::string::npos) << c.name;
  }
  std::vector<std::string> args = cfgLines(scannertest::ReadFile(dir / "args"));
  ASSERT_EQ(args.size(), 4U);
  EXPECT_EQ(args[0], "-c");
  EXPECT_EQ(args[2], "-o");
  const std::string folder = Narrow(hw->tempDir->getBasePath());
  // Finding the prefix at position 0 means the scan's folder lies directly in the context's and
  // its name begins with "hwsurvey".
  EXPECT_EQ(folder.rfind(Narrow(ctx->tempDir->getBasePath()) + "/hwsurvey", 0), 0U) << "inside the API's folder";
  // The arguments arrive without quotation marks, while the logged command line below shows the
  // same paths quoted.
  EXPECT_TRUE(std::regex_match(args[1], std::regex(folder + "/config[0-9]+[0-9A-Za-y]{6,10}\\.xml_[0-9]+"))) << args[1];
  EXPECT_TRUE(std::regex_match(args[3], std::regex(folder + "/out_[0-9]+[0-9A-Za-y]{6,10}\\.xml_[0-9]+"))) << args[3];
  EXPECT_TRUE(log.Has(2, "VEP_hw_run", "Executing VEP [" + dir / "bin/hwsurvey -c \"" + args[1] + "\" -o \"" + args[3] +
                                           "\"]"))
      << log.All();
}

TEST_F(HwApi, ScannerOutputLinesAreLogged) {
  Writes("");
  // Three pieces of output: one ended by CR LF, one by LF, one by nothing. The CR is removed with
  // the line end, and the piece without a line end is not logged.
  Scanner("printf 'first\\r\\nsecond\\nunended' \ncp " + ShellQuote(dir / "doc.xml") + " \"$out\"\n");
  ASSERT_EQ(VEP_hw_run(hw), 0);
  EXPECT_TRUE(log.Has(2, "VEP_hw_run", "STDOUT data: [first]"));
  EXPECT_TRUE(log.Has(2, "VEP_hw_run", "STDOUT data: [second]"));
  EXPECT_FALSE(log.Holds("unended"));
}

// An exit code other than 0 makes the run answer 103 and is kept for VEP_hw_get_returncode. A
// scanner killed by a signal is kept as -1.
TEST_F(HwApi, EndsOfTheScanner) {
  struct Case {
    const char* name;
    std::string body;
    int code;
  } const cases[] = {
      {"exit_code", "exit 5\n", 5},
      {"killed", "kill -9 $$\n", -1},
      {"lock_held", "exit 11\n", 11},
  };
  for (const Case& c : cases) {
    Scanner(c.body);
    EXPECT_EQ(VEP_hw_run(hw), 103) << c.name;
    int rc = 0;
    EXPECT_EQ(VEP_hw_get_returncode(hw, &rc), 0);
    EXPECT_EQ(rc, c.code) << c.name;
    EXPECT_TRUE(log.Has(0, "VEP_hw_run", "Exit code: " + std::to_string(c.code) + " (ERROR)")) << c.name;
    // A failed run leaves no results, so the group answers 107, just as before the first run.
    int n;
    EXPECT_EQ(VEP_hw_get_group_instances(hw, 2, &n), 107) << c.name;
  }
  // Without the program the run fails with the same 103, but the code kept is 255.
  unlink((dir / "bin/hwsurvey").c_str());
  EXPECT_EQ(VEP_hw_run(hw), 103);
  int rc = 0;
  VEP_hw_get_returncode(hw, &rc);
  EXPECT_EQ(rc, 255) << "a program that cannot be run";
}

TEST_F(HwApi, FolderWithABlankIsRefused) {
  mkdir((dir / "my bin").c_str(), 0755);
  // If the command line were split at the blank, the program named "my" would be started and leave
  // the file "ran" behind. The location is replaced in the scan context directly, after
  // VEP_hw_init.
  ASSERT_TRUE(scannertest::WriteFile(dir / "my", "#!/bin/sh\ntouch " + ShellQuote(dir / "ran") + "\n", 0755));
  hw->location = Wide(dir / "my bin");
  EXPECT_EQ(VEP_hw_run(hw), 103);
  EXPECT_NE(access((dir / "ran").c_str(), F_OK), 0) << "the part before the blank was never run";
  EXPECT_TRUE(log.Has(0, "VEP_hw_run", "cannot be passed on a command line"));
}

TEST_F(HwApi, ReadingTheDocument) {
  ASSERT_EQ(VEP_hw_setopt(hw, 0, 1), 0);
  // Memory is switched off here, but the script writes it anyway, which shows what happens to a
  // group nobody asked for.
  ASSERT_EQ(VEP_hw_setopt(hw, 3, 0), 0);
  Writes("\n\n\t<Processor version=\"1\" timestamp=\"5\">\n\t\t<Index IsKey=\"1\">0</Index>\n"
         "\t\t<Family>a&amp;b&#x20;c</Family>\n\t\t<Empty></Empty>\n\t\t<Twice>1</Twice>\n\t\t<Twice>2</Twice>\n\t</Processor>"
         "\n\n\t<Processor version=\"1\">\n\t\t<Index IsKey=\"1\">1</Index>\n\t</Processor>"
         "\n\n\t<Memory version=\"1\">\n\t\t<TotalPhysical>5</TotalPhysical>\n\t</Memory>"
         "\n\n\t<Keyboard version=\"1\"/>");
  ASSERT_EQ(VEP_hw_run(hw), 0) << log.All();
  // Counts group elements, not kinds of group: two Processor, one Memory and one Keyboard. Memory
  // is included although it is switched off.
  EXPECT_TRUE(log.Has(2, "VEP_hw_run", "Parse finish. 4 groups successfully retrieved"));
  EXPECT_EQ(Count(2), 2);
  // A group that is switched on but missing from the document has 0 instances and is not an error.
  EXPECT_EQ(Count(7), 0);
  EXPECT_EQ(Count(3), -108) << "stored but not switched on";
  EXPECT_EQ(Count(0), -101);
  EXPECT_EQ(Value(2, 0, L"Family"), "a&b c") << "a value split by references is joined";
  EXPECT_EQ(Value(2, 0, L"Empty"), "");
  EXPECT_EQ(Value(2, 0, L"Twice"), "1") << "the first of a name";
  EXPECT_EQ(Value(2, 1, L"Index"), "1");
  // Field names are compared with regard to case; an unknown one is code 106 and is logged at
  // level 1.
  EXPECT_EQ(Value(2, 0, L"family"), "rc 106");
  EXPECT_TRUE(log.Has(1, "VEP_hw_get_value", "Field not found [family]"));
  // Two instances are numbered 0 and 1, so 2 is already outside.
  EXPECT_EQ(Value(2, 2, L"Index"), "rc 105");
  EXPECT_EQ(Value(2, -1, L"Index"), "rc 105");
  EXPECT_EQ(Value(52, 0, L"Index"), "rc 101");
  const wchar_t** names = nullptr;
  int n = -1;
  ASSERT_EQ(VEP_hw_get_fields(hw, 2, 0, &names, &n), 0);
  // Both fields called Twice are listed in document order, though a lookup by name reaches the
  // first one alone.
  ASSERT_EQ(n, 5);
  std::string all;
  for (int i = 0; i < n; ++i) all += Narrow(names[i]) + " ";
  EXPECT_EQ(all, "Index Family Empty Twice Twice ");
  EXPECT_EQ(VEP_hw_get_fields(hw, 10, 0, &names, &n), 0);
  EXPECT_EQ(names, nullptr) << "an instance without fields";
  EXPECT_EQ(n, 0);
  EXPECT_EQ(VEP_hw_get_fields(hw, 2, 2, &names, &n), 105);
  EXPECT_EQ(VEP_hw_get_fields(hw, 3, 0, &names, &n), 108);
  EXPECT_EQ(VEP_hw_get_fields(hw, 2, 0, nullptr, &n), 109);
  EXPECT_EQ(VEP_hw_get_value(hw, 2, 0, nullptr, nullptr), 109);
  // A second run replaces what the first one read.
  Writes("\n\n\t<Processor version=\"1\">\n\t\t<Index IsKey=\"1\">9</Index>\n\t</Processor>");
  ASSERT_EQ(VEP_hw_run(hw), 0);
  EXPECT_EQ(Count(2), 1);
  EXPECT_EQ(Value(2, 0, L"Index"), "9");
  // The Keyboard of the first run is gone although its switch is still on: results are replaced as
  // a whole, not merged.
  EXPECT_EQ(Count(10), 0);
  // A switch set again hides the results until the next run.
  ASSERT_EQ(VEP_hw_setopt(hw, 2, 1), 0);
  // Setting a switch, even to the value it already has, returns the groups to the state before a
  // run.
  EXPECT_EQ(Count(2), -107);
}

// The scanner ends well here, but its document is faulty: the run answers 104 while the return
// code stays 0. Unlike after a failed scanner, the groups completed before the error can still be
// read.
TEST_F(HwApi, DocumentsNotReadWhole) {
  ASSERT_EQ(VEP_hw_setopt(hw, 0, 1), 0);
  struct Case {
    const char* name;
    std::string doc;
    bool whole;
    int memory;  // Memory instances served after the error
    const char* message;
  } const cases[] = {
      {"nothing_written", "", true, 0, "Error in line 0: "},
      {"truncated", std::string(kHead) + "\n\n\t<Memory version=\"1\">\n\t\t<TotalPhysical>5</Total", true, 0,
       "Error in line"},
      {"unknown_group", "\n\n\t<Memory version=\"1\"/>\n\n\t<Bogus version=\"1\"/>\n\n\t<Memory version=\"1\"/>", false,
       1, "Error: No such group [Bogus]"},
      {"element_in_a_value", "\n\n\t<Memory version=\"1\"/>\n\n\t<Memory version=\"1\"><TotalPhysical><b>5</b>"
                             "</TotalPhysical></Memory>",
       false, 1, "Error: unrecognized format of value in field [TotalPhysical]"},
      {"text_in_the_root", "\n\n\t<Memory version=\"1\"/>text<Memory version=\"1\"/>", false, 1, nullptr},
      {"text_in_a_group", "\n\n\t<Memory version=\"1\">text</Memory>", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    log.messages.clear();
    // The script ends with 0 and never touches the output file, so there is no document to read.
    if (c.doc.empty())
      Scanner("exit 0\n");
    else
      Writes(c.doc, c.whole);
    EXPECT_EQ(VEP_hw_run(hw), 104) << c.name << log.All();
    int rc = -1;
    VEP_hw_get_returncode(hw, &rc);
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(Count(3), c.memory) << c.name;
    EXPECT_EQ(Count(2), 0) << c.name;
    if (c.message) {
      EXPECT_TRUE(log.Holds(c.message)) << c.name << log.All();
    }
    EXPECT_FALSE(log.Holds("read only in part")) << c.name << log.All();
  }
}

TEST_F(HwApi, ScannerThatFloodsItsErrorStreamEnds) {
  Writes("\n\n\t<Memory version=\"1\"/>");
  // Four million bytes are far more than a pipe holds, so a scanner whose errors nobody read would
  // block here. The cat ends once standard input does, so an input left open would hang the run as
  // well.
  Scanner("head -c 4000000 /dev/zero >&2\ncat > /dev/null\ncp " + ShellQuote(dir / "doc.xml") + " \"$out\"\n");
  ASSERT_EQ(VEP_hw_setopt(hw, 3, 1), 0);
  EXPECT_EQ(VEP_hw_run(hw), 0) << "its input ends at once and its errors are read";
  EXPECT_EQ(Count(3), 1);
}

TEST_F(HwApi, SlowScannerIsWaitedForWithoutTimeLimit) {
  // A background program of the scanner keeps its output open: the run reads on until it ends.
  Writes("\n\n\t<Memory version=\"1\"/>");
  // The script itself ends after about 2 seconds, but the background part keeps the same output
  // open and writes after 3. The "late" line can be logged only if the run reads on to the end of
  // the output and does not stop when the script exits.
  Scanner("(sleep 3; echo late) &\nsleep 2\ncp " + ShellQuote(dir / "doc.xml") + " \"$out\"\n");
  ASSERT_EQ(VEP_hw_setopt(hw, 3, 1), 0);
  EXPECT_EQ(VEP_hw_run(hw), 0) << log.All();
  EXPECT_EQ(Count(3), 1);
  EXPECT_TRUE(log.Has(2, "VEP_hw_run", "STDOUT data: [late]")) << log.All();
}

TEST_F(HwApi, NoTemporaryFolderMeansNoRun) {
  VEPHwCtx* other = nullptr;
  // A file in place of the context's folder: no folder can be made inside it.
  const std::string base = Narrow(ctx->tempDir->getBasePath());
  // Moves the context's folder aside and puts an empty file under its name, so creating a folder
  // inside must fail. VEP_hw_init reports this in the log but still answers 0.
  ASSERT_EQ(rename(base.c_str(), (base + ".aside").c_str()), 0);
  ASSERT_TRUE(scannertest::WriteFile(base, ""));
  ASSERT_EQ(VEP_hw_init(ctx, Recorder::Callback, &log, &other), 0);
  // Put back before the run, so that freeing the context in teardown finds its folder again. The
  // run below still fails, which shows that the missing scan folder is not made later.
  ASSERT_EQ(unlink(base.c_str()), 0);
  ASSERT_EQ(rename((base + ".aside").c_str(), base.c_str()), 0);
  EXPECT_TRUE(log.Has(2, "VEP_hw_init", "Can't create temporary DIR: " + Narrow(ctx->tempDir->getBasePath())));
  Writes("");
  // Without a folder of its own the scan has nowhere to write the configuration, so it stops with
  // 102 although a working script is in place.
  EXPECT_EQ(VEP_hw_run(other), 102);
  EXPECT_TRUE(log.Has(0, "VEP_hw_run", "Config file creation error"));
  EXPECT_EQ(VEP_hw_free(other), 0);
}

// The real scanner of the build tree in the installation's bin folder.
TEST_F(HwApi, RealScanner) {
  // Replaces the fixture's bin by the built one. The old folder is removed first, as cp would
  // otherwise copy into it.
  ASSERT_EQ(system(("rm -rf " + ShellQuote(dir / "bin") + " && cp -a " + ShellQuote(SCANNER_LAYOUT_BIN) + " " +
                    ShellQuote(dir / "bin")).c_str()),
            0);
  mkdir((dir / "config").c_str(), 0755);
  ASSERT_TRUE(scannertest::WriteFile(dir / "config/Vep.properties", "VEP_PROPERTIES_FILE\nconfig_dir=" + dir / "config" + "\n"));
  ASSERT_TRUE(scannertest::WriteFile(dir / "config/VepTrace.properties", scannertest::ReadFile(VEPTRACE_DEFAULT)));
  // Three groups are enough to cover the path from the switches to the values.
  ASSERT_EQ(VEP_hw_setopt(hw, 2, 1), 0);
  ASSERT_EQ(VEP_hw_setopt(hw, 3, 1), 0);
  ASSERT_EQ(VEP_hw_setopt(hw, 44, 1), 0);
  ASSERT_EQ(VEP_hw_run(hw), 0) << log.All();
  // The numbers depend on the machine, so processors and group 44 need at least one instance,
  // while Memory has exactly one.
  EXPECT_GE(Count(2), 1);
  EXPECT_EQ(Count(3), 1);
  EXPECT_GE(Count(44), 1);
  EXPECT_NE(Value(3, 0, L"TotalPhysical"), "0");
  // Value marks a failed call with "rc", so its absence means that the field was really read.
  EXPECT_EQ(Value(2, 0, L"Index").find("rc"), std::string::npos);
}

}  // namespace
}  // namespace apitest
