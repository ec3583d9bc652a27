// cpusurvey on this host: what it reports against what Linux and its tools say.
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scanner/probe/support/fixture.h"
#include "scanner/probe/vt/vt.h"

namespace {

using probetest::TempDir;
using probetest::trimmed;
using scannertest::Shell;

// The first processor's block of /proc/cpuinfo.
std::map<std::string, std::string> cpuinfo() {
  std::map<std::string, std::string> fields;
  std::istringstream in(probetest::readFile("/proc/cpuinfo"));
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines before the first field are skipped; the first one after it ends the block, so
    // later processors cannot overwrite these values.
    if (trimmed(line).empty()) {
      if (!fields.empty()) break;
      continue;
    }
    // Splits at the first colon only, so a value that contains colons stays whole.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    fields[trimmed(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
  }
  return fields;
}

// Splits at white space into whole words, so that looking up "tm" does not match "tm2".
std::set<std::string> words(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) out.insert(w);
  return out;
}

// The probe in a folder of its own, as the installation lays it out: D/bin/cpusurvey.
class Host : public ::testing::Test {
 protected:
  // The order matters: the copy must be in place and executable, and VEP_HOMEDIR must name the
  // folder, before vtExecCommand is called. A null info is left to the tests, which assert on it
  // before use.
  void SetUp() override {
    std::string bin = dir / "bin";
    probetest::writeFile(bin + "/cpusurvey", probetest::readFile(CPUSURVEY_PATH));
    chmod((bin + "/cpusurvey").c_str(), 0755);
    const char* old = getenv("VEP_HOMEDIR");
    // The text is copied at once because setenv may invalidate the pointer that getenv returned.
    if (old) saved_ = old;
    // Kept apart from the text so that a variable set to an empty string is later restored as
    // empty and not removed.
    hadHome_ = old != nullptr;
    setenv("VEP_HOMEDIR", dir.path().c_str(), 1);
    info = vtExecCommand("cpusurvey");
  }
  // Runs after a failed ASSERT in a test body too, so the environment never leaks into the next
  // test. Deleting a null info is harmless.
  void TearDown() override {
    delete info;
    if (hadHome_)
      setenv("VEP_HOMEDIR", saved_.c_str(), 1);
    else
      unsetenv("VEP_HOMEDIR");
  }
  // Returns null when the table or the entry is absent, so callers must assert before using the
  // result.
  const VtNode* processor(int i) {
    const VtNode* t = vtGetNode(info, "ProcessorTable", 0);
    return t ? t->getChild("Processor", i) : nullptr;
  }
  TempDir dir;
  VtExecInfo* info = nullptr;

 private:
  std::string saved_;
  bool hadHome_ = false;
};

TEST_F(Host, TheProgramIs32BitAndCarriesNoLookups) {
  std::string exe = probetest::readFile(CPUSURVEY_PATH);
  // Makes sure that the identification bytes exist before exe[EI_CLASS] is read.
  ASSERT_GE(exe.size(), static_cast<size_t>(EI_NIDENT));
  EXPECT_EQ(exe.compare(0, 4, ELFMAG), 0);
  EXPECT_EQ(exe[EI_CLASS], ELFCLASS32);
  std::string symbols = Shell(std::string("nm -C ") + CPUSURVEY_PATH + " 2>/dev/null");
  // Guards the two checks that follow: if nm were absent or the symbols stripped, the text would
  // be empty and "not found" would prove nothing.
  ASSERT_NE(symbols.find("vtDumpNode"), std::string::npos);
  EXPECT_EQ(symbols.find("vtGetValue"), std::string::npos);
  EXPECT_EQ(symbols.find("vtGetNode"), std::string::npos);
}

TEST_F(Host, RunsWithNothingOnStandardError) {
  // Two separate pipes, since the test must tell standard error from standard output.
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  // The child does nothing but rewire its descriptors and call execl, which returns only on
  // failure.
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    execl(CPUSURVEY_PATH, "cpusurvey", static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output inherited from the test process; 127 then
    // fails the status check in the parent.
    _exit(127);
  }
  // The parent must drop its own write ends. While any is open, read never reports end of file and
  // the loop would wait for the timeout.
  close(out[1]);
  close(err[1]);
  std::string o, e;
  // Both pipes are watched together: reading one to its end first could block the child once the
  // other pipe is full.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  // The 60 seconds limit each wait without any event, not the whole run.
  while (open > 0 && poll(fds, 2, 60000) > 0) {
    for (pollfd& p : fds) {
      // A closed pipe may report POLLHUP without POLLIN, and it still needs a read to see the end
      // of file.
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        // poll ignores entries with a negative descriptor, so the closed pipe no longer wakes the
        // loop.
        p.fd = -1;
        --open;
      } else {
        (&p == &fds[0] ? o : e).append(buf, static_cast<size_t>(n));
      }
    }
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal must stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(e, "");
  // The 14 characters are the whole first line with its newline: version, result and message.
  // HeaderAndCountsAgreeWithLinux checks the same three after parsing.
  EXPECT_EQ(o.compare(0, 14, "1.0 0 Success\n"), 0) << o.substr(0, 200);
}

TEST_F(Host, HeaderAndCountsAgreeWithLinux) {
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->major, 1);
  EXPECT_EQ(info->minor, 0);
  EXPECT_EQ(info->result, 0);
  ASSERT_NE(info->message, nullptr);
  EXPECT_STREQ(info->message, "Success");
  ASSERT_NE(info->root, nullptr);

  // The default of -1 can match no processor count, so a missing value fails instead of passing by
  // chance.
  EXPECT_EQ(vtGetValue(info, "ProcessorTable", "OnlineProcessorCount", -1), std::stoi(Shell("nproc")));
  EXPECT_EQ(vtGetValue(info, "ProcessorTable", "TotalProcessorCount", -1), std::stoi(Shell("nproc --all")));
  std::set<std::string> sockets;
  std::set<std::pair<std::string, std::string>> cores;
  std::istringstream in(Shell("lscpu -p=SOCKET,CORE"));
  std::string line;
  while (std::getline(in, line)) {
    // lscpu -p puts comment lines that start with # before its data.
    if (line.empty() || line[0] == '#') continue;
    size_t comma = line.find(',');
    sockets.insert(line.substr(0, comma));
    cores.insert({line.substr(0, comma), line.substr(comma + 1)});
  }
  ASSERT_FALSE(sockets.empty());
  EXPECT_EQ(vtGetValue(info, "ProcessorTable", "TotalPackageCount", -1), static_cast<int>(sockets.size()));
  EXPECT_EQ(vtGetValue(info, "ProcessorTable", "TotalCoreCount", -1), static_cast<int>(cores.size()));
}

TEST_F(Host, IdentificationAgreesWithProcCpuinfo) {
  ASSERT_NE(info, nullptr);
  const VtNode* p = processor(0);
  ASSERT_NE(p, nullptr);
  std::map<std::string, std::string> ci = cpuinfo();
  std::string vendor = ci["vendor_id"];
  EXPECT_EQ(p->getValue("CPUSURVEY", "VendorId", ""), vendor);
  EXPECT_EQ(trimmed(p->getValue("CPUSURVEY", "BrandString", "")), ci["model name"]);
  int family = std::stoi(ci["cpu family"]), model = std::stoi(ci["model"]);
  // Linux adds the extended family and model; the probe does so for AMD only.
  if (vendor != "AuthenticAMD") {
    // Undoes the kernel's sums. Family 6 with model 158 (9eh) goes back to family 6 and model 14
    // (eh); a family above 15 can come only from the extended field and goes back to 15.
    int base = family < 15 ? family : 15;
    // The extended model sits in the upper four bits of the kernel's number, so keeping the low
    // four leaves the base model.
    if (base == 6 || base == 15) model &= 0xf;
    family = base;
  }
  EXPECT_EQ(p->getValue("CPUSURVEY", "Family", -1), family);
  EXPECT_EQ(p->getValue("CPUSURVEY", "Model", -1), model);
  EXPECT_EQ(p->getValue("CPUSURVEY", "Stepping", -1), std::stoi(ci["stepping"]));
}

TEST_F(Host, FeaturesAgreeWithTheKernelsFlags) {
  ASSERT_NE(info, nullptr);
  const VtNode* p = processor(0);
  ASSERT_NE(p, nullptr);
  const VtNode* features = p->getChild("Features", 0);
  ASSERT_NE(features, nullptr);
  std::map<std::string, std::string> ci = cpuinfo();
  std::string vendor = ci["vendor_id"];
  bool intel = vendor == "GenuineIntel", amd = vendor == "AuthenticAMD";
  std::set<std::string> flags = words(ci["flags"]);
  std::set<std::string> power = words(ci["power management"]);
  // The same word can mean different things in the two lists: "tm" is looked up among the flags
  // for Intel's TM and in the power management line for AMD-APM-TM.
  enum Source { FLAGS, POWER };
  // The vendors for which the probe reports a feature. "lm" needs this, as it shows up as IEM64T
  // on Intel and as LM on AMD.
  enum Who { ALL, INTEL, AMD, INTEL_OR_AMD };
  struct Row {
    const char* feature;
    const char* linux;
    Source source;
    Who who;
  };
  // Pairs the probe's name with the kernel's word, which often differs: SSE3 is pni, DS is dts,
  // HTT is ht and XD is nx.
  const Row table[] = {
      {"FPU", "fpu", FLAGS, ALL},          {"VME", "vme", FLAGS, ALL},         {"DE", "de", FLAGS, ALL},
      {"PSE", "pse", FLAGS, ALL},          {"TSC", "tsc", FLAGS, ALL},         {"MSR", "msr", FLAGS, ALL},
      {"PAE", "pae", FLAGS, ALL},          {"MCE", "mce", FLAGS, ALL},         {"CX8", "cx8", FLAGS, ALL},
      {"APIC", "apic", FLAGS, ALL},        {"SEP", "sep", FLAGS, ALL},         {"MTRR", "mtrr", FLAGS, ALL},
      {"PGE", "pge", FLAGS, ALL},          {"MCA", "mca", FLAGS, ALL},         {"CMOV", "cmov", FLAGS, ALL},
      {"PAT", "pat", FLAGS, ALL},          {"PSE-36", "pse36", FLAGS, ALL},    {"PSN", "pn", FLAGS, ALL},
      {"CLFSH", "clflush", FLAGS, ALL},    {"DS", "dts", FLAGS, ALL},          {"ACPI", "acpi", FLAGS, ALL},
      {"MMX", "mmx", FLAGS, ALL},          {"FXSR", "fxsr", FLAGS, ALL},       {"SSE", "sse", FLAGS, ALL},
      {"SSE2", "sse2", FLAGS, ALL},        {"SS", "ss", FLAGS, ALL},           {"HTT", "ht", FLAGS, ALL},
      {"SSE3", "pni", FLAGS, ALL},         {"CX16", "cx16", FLAGS, ALL},       {"TM", "tm", FLAGS, INTEL},
      {"PBE", "pbe", FLAGS, INTEL},        {"MONITOR", "monitor", FLAGS, INTEL}, {"DS-CPL", "ds_cpl", FLAGS, INTEL},
      {"EST", "est", FLAGS, INTEL},        {"TM2", "tm2", FLAGS, INTEL},       {"CID", "cid", FLAGS, INTEL},
      {"xTPR", "xtpr", FLAGS, INTEL},      {"SYSCALL", "syscall", FLAGS, ALL}, {"XD", "nx", FLAGS, ALL},
      {"IEM64T", "lm", FLAGS, INTEL},      {"AMD-ExtMMX", "mmxext", FLAGS, AMD}, {"AMD-Ext3DNow", "3dnowext", FLAGS, AMD},
      {"AMD-3DNow", "3dnow", FLAGS, AMD},  {"LM", "lm", FLAGS, AMD},           {"AMD-APM-TS", "ts", POWER, AMD},
      {"AMD-APM-FID", "fid", POWER, AMD},  {"AMD-APM-VID", "vid", POWER, AMD}, {"AMD-APM-TTP", "ttp", POWER, AMD},
      {"AMD-APM-TM", "tm", POWER, AMD},    {"AMD-APM-STC", "stc", POWER, AMD}, {"LAHF", "lahf_lm", FLAGS, INTEL_OR_AMD},
  };
  for (const Row& r : table) {
    bool applies = r.who == ALL || (r.who == INTEL && intel) || (r.who == AMD && amd) || (r.who == INTEL_OR_AMD && (intel || amd));
    // Presence alone counts as support; the value behind the name is not looked at.
    bool reported = features->getValue(r.feature) != nullptr;
    // A row for another vendor must be absent even when the kernel lists the flag, so this check
    // never consults the kernel's words.
    if (!applies) {
      EXPECT_FALSE(reported) << r.feature << " is not reported for " << vendor;
      continue;
    }
    bool linux = (r.source == FLAGS ? flags : power).count(r.linux) != 0;
    // Differences the kernel makes on purpose: it hides the serial number, may hide
    // MONITOR/MWAIT (idle=nomwait), and Intel processors report SYSCALL only to 64-bit
    // code, while this program is 32-bit and the kernel 64-bit.
    if ((!reported && linux) && (r.feature == std::string("SYSCALL") && intel)) continue;
    // Excuses one direction only: a PSN or MONITOR that the kernel lists and the probe misses is
    // still an error.
    if ((reported && !linux) && (r.feature == std::string("PSN") || r.feature == std::string("MONITOR"))) continue;
    EXPECT_EQ(reported, linux) << r.feature << " / " << r.linux;
  }
}

TEST_F(Host, HypervisorNodeExactlyWhenTheKernelSaysSo) {
  ASSERT_NE(info, nullptr);
  bool kernel = words(cpuinfo()["flags"]).count("hypervisor") != 0;
  // Compares two booleans, so a node without the flag fails just like a flag without the node.
  EXPECT_EQ(vtGetNode(info, "Hypervisor", 0) != nullptr, kernel);
  EXPECT_NE(vtGetNode(info, "System", 0), nullptr);
  EXPECT_NE(vtGetNode(info, "Lpar", 0), nullptr);
  EXPECT_STREQ(vtGetValue(info, "Lpar", "Zone", ""), "global");
}

}  // namespace
