// hwsurvey run from a fixture installation: usage and exit codes, the group selection of
// the configuration, the locked output file, compression, MIF and the plain summary.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "engine_util.h"

namespace enginetest {
namespace {

// Starts the scanner as a separate process in a prepared installation and checks exit code, both
// output streams and the files left behind. Each test writes its own configuration, runs Scanner
// and reads the result back; GroupOrder reduces an XML document to the sequence of its groups, so
// that selection and order can be compared without the host's values. LockHolder supplies a second
// process that holds the output file, and a shell with a file-size limit supplies a disk that
// takes too little.
const char kUsage[] =
    "Usage:  hwsurvey [-c <config_file>] [-o <output_file>] [-m] [-zip]\n"
    "where:\n"
    "  -c <config_file> Specifies the configuration file that lists the components\n"
    "                   to scan for.\n"
    "  -o              Specifies the output file name (default stdout).\n"
    "  -m              Generate the MIF output for hardware scan.\n"
    "  -zip            Compress output file.\n";

// The group element names of a document, in order, one per distinct run.
std::vector<std::string> GroupOrder(const std::string& xml) {
  std::vector<std::string> out;
  // Exactly one tab before the element name and a version attribute after it are required, so more
  // deeply indented lines do not match.
  static const std::regex start("\n\t<([A-Za-z_][A-Za-z0-9_.:-]*) version=");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), start); it != std::sregex_iterator(); ++it)
    if (out.empty() || out.back() != (*it)[1].str()) out.push_back((*it)[1].str());
  return out;
}

class Program : public Installation {};

TEST_F(Program, UsageAndExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    // A stream whose flag is false has to be empty, so each case also proves that the usage did
    // not go to the wrong place.
    bool usageOnOut, usageOnErr;
  } const cases[] = {
      {"help", {"-h"}, 0, true, false},
      {"unknown_option", {"-q"}, 1, false, true},
      {"zip_without_output", {"-zip"}, 1, false, true},
      {"wide_alone", {"-w"}, 1, false, true},
      {"wide_before_plain", {"-w", "-l"}, 1, false, true},
      {"config_without_name", {"-c"}, 1, false, true},
      {"name_of_256_bytes", {"-o", std::string(256, 'x')}, 1, false, true},
      {"config_does_not_parse", {"-c", "BROKEN", "-o", "OUT"}, 2, false, false},
      {"config_missing", {"-c", "MISSING", "-o", "OUT"}, 5, false, false},
      {"output_in_a_missing_folder", {"-c", "GOOD", "-o", "NOWHERE"}, 4, false, false},
  };
  const std::string good = Configuration({"Memory"});
  const std::string broken = dir / "broken.xml";
  // The Hardware element is not closed before its parent ends, so the text is not well-formed XML.
  ASSERT_TRUE(scannertest::WriteFile(broken, "<QRN><VEP><Hardware version=\"1.0\"></VEP></QRN>\n"));
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The words in capitals stand for paths under the test's folder, which is known only at run
    // time and so cannot be in the static part of the table.
    for (std::string& a : args) {
      if (a == "BROKEN") a = broken;
      if (a == "MISSING") a = dir / "missing.xml";
      if (a == "GOOD") a = good;
      if (a == "OUT") a = dir / "out.xml";
      if (a == "NOWHERE") a = dir / "no/such/out.xml";
    }
    // Clears the path first, so that a file found after the run can only come from this case.
    unlink((dir / "out.xml").c_str());
    Run r = Scanner(args);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.usageOnOut ? kUsage : "") << c.name;
    EXPECT_EQ(r.err, c.usageOnErr ? kUsage : "") << c.name;
    struct stat st;
    EXPECT_NE(stat((dir / "out.xml").c_str(), &st), 0) << c.name << ": the output file is not made";
  }
}

// Without its configuration a run ends at once with the configuration's code and prints
// nothing, the usage included.
TEST_F(Program, OutsideAnInstallationItEndsWithTheConfigurationsCodeSilently) {
  // Even the help option, which otherwise ends with 0 and prints the usage, is then expected to
  // end with 18 and no output.
  ASSERT_EQ(unlink((dir / "config/Vep.properties").c_str()), 0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", dir / "out.xml"}, {"-h"}}) {
    Run r = Scanner(args);
    EXPECT_EQ(r.code, 18) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
}

TEST_F(Program, ConfiguredGroupsInTheirOrder) {
  // The unknown name in the middle is passed over without an error. Memory comes before
  // OperatingSystem in the dictionary, so the expected order can come only from the configuration.
  std::string config = Configuration({"Operating System", "No Such Group", "Memory"});
  Run r = Scanner({"-c", config, "-o", dir / "out.xml"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string xml = scannertest::ReadFile(dir / "out.xml");
  EXPECT_EQ(GroupOrder(xml), (std::vector<std::string>{"OperatingSystem", "Memory"})) << xml;
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hardware>\n", 0), 0U);
  // The closing text is 25 characters long, so this compares exactly the end of the document.
  EXPECT_EQ(xml.substr(xml.size() - 25), "\n\t</Memory>\n\n</Hardware>\n");
  struct stat st;
  ASSERT_EQ(stat((dir / "out.xml").c_str(), &st), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // expected mode is 0664 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0664 & ~mask);
  EXPECT_NE(scannertest::ReadFile(dir / "trace.log").find("hardware return=0"), std::string::npos);
}

TEST_F(Program, WithoutHardwareSectionOrConfigurationEveryGroupInDictionaryOrder) {
  const std::vector<std::string> dictionary = {
      "ComponentID", "Processor",  "Memory",        "OperatingSystem", "Storage",  "IPAddress",  "IPv6Address",
      "Keyboard",    "Regional",   "UNIXSystemParams", "ScanInfo",     "Partition", "NetworkAdapter", "PCIDevice",
      "PhysicalProcessor", "Lpar", "CpuMeter",      "UnixCpuMeter",    "VirtualMachine"};
  std::string noSection = dir / "xse.xml";
  ASSERT_TRUE(scannertest::WriteFile(
      noSection,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<QRN xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vepcli.xsd\">\n"
      "    <VEP>\n\t\t<XSE version=\"1.0\">\n\t\t</XSE>\n    </VEP>\n</QRN>\n"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-c", noSection, "-o", dir / "out.xml"}, std::vector<std::string>{"-o", dir / "out.xml"}}) {
    Run r = Scanner(args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> order = GroupOrder(scannertest::ReadFile(dir / "out.xml"));
    // Groups this host has nothing of write no element; the others keep their places.
    size_t at = 0;
    // The position only moves forward. If Processor came after Memory, the search would start at
    // Memory's place, find no Processor further on and run to the end, which fails the check.
    for (const std::string& g : order) {
      while (at < dictionary.size() && dictionary[at] != g) ++at;
      EXPECT_LT(at, dictionary.size()) << g << " out of dictionary order";
    }
    // A nearly empty document would pass the order check, so a minimum number of groups is asked
    // for as well.
    EXPECT_GE(order.size(), 8U);
  }
}

TEST_F(Program, ToTheStandardOutput) {
  std::string config = Configuration({"Memory"});
  Run r = Scanner({"-c", config});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(GroupOrder(r.out), std::vector<std::string>{"Memory"}) << r.out;
}

// A process of python3 that holds a write lock on the whole file until its input ends.
class LockHolder {
 public:
  // The lock is held by another process because such record locks belong to a process: they do not
  // conflict within one, and closing any descriptor of the file drops them. The test reads the
  // file while it is held, which would release a lock of its own.
  explicit LockHolder(const std::string& path) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The child must not keep the write end of its own input, or it would never see that input
      // end and the destructor would wait for ever.
      close(in[1]);
      close(out[0]);
      // The file is opened for writing, as an exclusive lock needs. If the lock cannot be had at
      // once, python3 ends with an exception before it prints, and locked stays false.
      execl(PYTHON3_PATH, PYTHON3_PATH, "-c",
            "import fcntl, sys\nf = open(sys.argv[1], 'r+')\nfcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
            "print('locked', flush=True)\nsys.stdin.read()\n",
            path.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without running the exit handlers copied from
      // the test process.
      _exit(127);
    }
    close(in[0]);
    // With this end closed here, the read below returns 0 when the child dies early, instead of
    // blocking.
    close(out[1]);
    toChild = in[1];
    // The line may come in more than one piece.
    std::string line;
    char c;
    while (line.size() < 16 && line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line += c;
    close(out[0]);
    locked = line == "locked\n";
  }
  ~LockHolder() {
    // Closing the pipe ends the child's input, so it exits and its lock goes with it. This has to
    // come before waitpid, which returns only when the child is gone; after it the file is free
    // for the next run.
    if (toChild >= 0) close(toChild);
    int status;
    if (pid > 0) waitpid(pid, &status, 0);
  }
  bool locked = false;

 private:
  pid_t pid = -1;
  int toChild = -1;
};

// A document the file system does not take whole (here a file-size limit of 0 or 512
// bytes, a write past it failing as on a full disk) is an error exit naming the file,
// never 0 with a cut document; in XML and in MIF.
TEST_F(Program, ADocumentNotWrittenWholeIsAnError) {
  const std::string out = dir / "out.xml";
  struct Case {
    const char* name;
    const char* limit;  // in blocks of 512 bytes
    bool mif;
  } const cases[] = {
      {"xml, nothing fits", "0", false},
      {"xml, cut after 512 bytes", "1", false},
      {"mif, nothing fits", "0", true},
      {"mif, cut after 512 bytes", "1", true},
  };
  // Every group (no configuration).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(out.c_str());
    std::vector<std::string> args = {"-o", out};
    if (c.mif) args.push_back("-m");
    // Without the limit the document is longer than 512 bytes.
    Run whole = Scanner(args);
    ASSERT_EQ(whole.code, 0) << whole.err;
    ASSERT_GT(scannertest::ReadFile(out).size(), 512U);
    // The signal a write past the limit raises is ignored: the write fails instead.  The
    // standard error goes to the pipe, which the limit does not reach.
    std::string line = std::string("trap '' XFSZ; ulimit -f ") + c.limit + "; " +
                       scannertest::ShellQuote(dir / "bin/hwsurvey");
    for (const std::string& a : args) line += " " + scannertest::ShellQuote(a);
    int code = -1;
    // The order of the redirections matters: standard error is pointed at the pipe first, and only
    // then is standard output sent to /dev/null, so just the errors are returned.
    const std::string err = scannertest::Shell(line + " 2>&1 >/dev/null", &code);
    NoSanitizerReport(err);
    EXPECT_EQ(code, 18) << err;
    EXPECT_EQ(err.find("hwsurvey:"), std::string::npos) << err;
  }
}

TEST_F(Program, HeldOutputFileIsLeftAsItIs) {
  const std::string out = dir / "out.xml";
  ASSERT_TRUE(scannertest::WriteFile(out, "the first scanner's document\n"));
  std::string config = Configuration({"Memory"});
  {
    // The holder lives to the end of this block, so the first two runs meet the lock and the run
    // after the block does not.
    LockHolder holder(out);
    ASSERT_TRUE(holder.locked);
    Run r = Scanner({"-c", config, "-o", out});
    EXPECT_EQ(r.code, 11);
    // The old text must survive whole, which means the file may not be emptied before the lock is
    // obtained.
    EXPECT_EQ(scannertest::ReadFile(out), "the first scanner's document\n");
    // The summary's printer does not take the lock.
    r = Scanner({"-l", "-o", out});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(scannertest::ReadFile(out).find("ram_mbytes:\t"), std::string::npos);
  }
  Run r = Scanner({"-c", config, "-o", out});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(GroupOrder(scannertest::ReadFile(out)), std::vector<std::string>{"Memory"});
}

TEST_F(Program, OutputIsARegularFileReachedWithoutALink) {
  std::string config = Configuration({"Memory"});
  const std::string target = dir / "target.xml";
  ASSERT_TRUE(scannertest::WriteFile(target, "keep\n"));
  ASSERT_EQ(symlink(target.c_str(), (dir / "link.xml").c_str()), 0);
  Run r = Scanner({"-c", config, "-o", dir / "link.xml"});
  EXPECT_EQ(r.code, 4);
  // The refusal must come before anything is written through the link, so the file it points to
  // keeps its text.
  EXPECT_EQ(scannertest::ReadFile(target), "keep\n");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  r = Scanner({"-c", config, "-o", dir / "fifo"});
  EXPECT_EQ(r.code, 11) << "there, readable, but no file to write";
}

TEST_F(Program, CompressedOutput) {
  std::string config = Configuration({"Memory", "Operating System"});
  const std::string out = dir / "out.xml";
  Run r = Scanner({"-c", config, "-o", out, "-zip"});
  ASSERT_EQ(r.code, 0) << r.err;
  int status = -1;
  scannertest::Shell(std::string(GZIP_PATH) + " -t " + scannertest::ShellQuote(out), &status);
  EXPECT_EQ(status, 0);
  std::string xml = scannertest::Shell(std::string(GZIP_PATH) + " -dc " + scannertest::ShellQuote(out));
  EXPECT_EQ(GroupOrder(xml), (std::vector<std::string>{"Memory", "OperatingSystem"}));
  struct stat st;
  EXPECT_NE(stat((out + "_").c_str(), &st), 0) << "the uncompressed copy is gone";
  // A failed group load still compresses the named file; there is none here.
  unlink(out.c_str());
  // The same missing configuration ends with 5 when nothing is to be compressed; here the
  // compression finds no file and its code, 54, is the one returned.
  r = Scanner({"-c", dir / "missing.xml", "-o", out, "-zip"});
  EXPECT_EQ(r.code, 54);
}

TEST_F(Program, MifDocument) {
  std::string config = Configuration({"Memory", "Processor"});
  Run r = Scanner({"-m", "-c", config, "-o", dir / "out.mif"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string mif = scannertest::ReadFile(dir / "out.mif");
  // Memory has no keys, so its ID line is in the group block and it comes first, as configured.
  // Processor is keyed and is looked for by its table block.
  EXPECT_EQ(mif.rfind("Start Component\nName = \"Vantor Hardware Inventory UNIX MIF Generator\"\nStart Group\n"
                      "\tName = \"Memory\"\n\tClass = \"VANTOR|Memory|1\"\n\tID = 3\n",
                      0),
            0U)
      << mif;
  EXPECT_NE(mif.find("\nStart Table\n\tName = \"Processor Table\"\n\tID = 2\n"), std::string::npos);
  EXPECT_EQ(mif.substr(mif.size() - 15), "\nEnd Component\n");
}

TEST_F(Program, PlainSummary) {
  // The summary takes precedence: the configuration named here is never created and -m asks for
  // MIF, yet the run succeeds and prints the summary. -w follows -l because the opposite order is
  // refused.
  Run r = Scanner({"-l", "-c", dir / "ignored.xml", "-m", "-w"});
  ASSERT_EQ(r.code, 0) << r.err;
  static const std::regex line("(cpu_mhertz|scandate|guid|hostname|osType|osVersion|hwPlatform|ram_mbytes|"
                               "hdd_gbytes):\t[^\n]* \n");
  EXPECT_EQ(std::regex_replace(r.out, line, ""), "") << r.out;
  EXPECT_NE(r.out.find("osType:\tLINUX \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ram_mbytes:\t"), std::string::npos) << r.out;
  r = Scanner({"-l", "-o", dir / "no/such/summary.txt"});
  // The summary's code for an output it cannot open is 18, while a document run into a missing
  // folder ends with 4.
  EXPECT_EQ(r.code, 18);
  // Compression applies to the summary as well, and unpacking the file must give back its lines.
  r = Scanner({"-l", "-o", dir / "summary.txt", "-zip"});
  EXPECT_EQ(r.code, 0);
  int status = -1;
  std::string text = scannertest::Shell(std::string(GZIP_PATH) + " -dc " + scannertest::ShellQuote(dir / "summary.txt"),
                                        &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(text.find("osType:\tLINUX \n"), std::string::npos) << text;
}

}  // namespace
}  // namespace enginetest
