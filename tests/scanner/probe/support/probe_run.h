// Running the whole probe on a fixture machine: in a child process whose stand-ins read
// the machine's files, bind to its processors in simulation and answer its leaf tables.
#pragma once

#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "leaves.h"
#include "platform/hostroot/hostroot.h"
#include "platform/procbind/procbind.h"
#include "platform/shellcmd/shellcmd.h"
#include "scanner/probe/cpusurvey_driver.h"
#include "scanner/probe/cpusurvey_util.h"
#include "scanner/probe/vt/vt.h"

namespace probetest {

struct Machine {
  std::vector<FixtureCpu> cpus;
  std::map<int, LeafTable> leaves;  // by processor id
  std::vector<int> pset;            // the process's set; empty: every processor
  std::map<std::string, std::string> answers;  // shell command word -> its output
};

// A fixture machine of identical processors: one leaf table per processor with its APIC
// id, vendor and model text from the table.
inline Machine machineOf(const LeafTable& base, const std::vector<FixtureCpu>& cpus,
                         const std::vector<uint32_t>& apicIds) {
  Machine m;
  m.cpus = cpus;
  CpuSurveyInfo c = decode(base);
  for (size_t i = 0; i < cpus.size(); ++i) {
    m.cpus[i].vendor = c.vendor;
    m.cpus[i].model = c.cpuBrandString;
    LeafTable t = base;
    t.apic(apicIds[i]);
    m.leaves[cpus[i].id] = t;
  }
  return m;
}

// Runs cpusurvey with args on the machine written below root; cwd is its working
// directory (root when empty).
inline ChildResult runProbe(const std::string& root, const Machine& m, const std::vector<std::string>& args = {},
                            const std::string& cwd = "") {
  writeMachine(root, m.cpus);
  return runInChild(root, [&] {
    hostroot::setRoot(root.c_str());
    std::vector<int> set = m.pset;
    if (set.empty())
      for (const FixtureCpu& c : m.cpus) set.push_back(c.id);
    procbindSimulate(&set);
    tables() = m.leaves;
    currentCpu() = -1;
    setProbeReader(tableReader);
    for (const auto& [word, output] : m.answers) shellSetAnswer(word.c_str(), output.c_str());
    debug_on = 0;
    debug_dump_smbios = 0;
    if (chdir((cwd.empty() ? root : cwd).c_str()) != 0) return 99;
    std::vector<std::string> words = {"cpusurvey"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return cpusurveyMain(static_cast<int>(words.size()), argv.data());
  });
}

// A stream over a text.
class StringStream : public VtIStream {
 public:
  explicit StringStream(std::string text) : text_(std::move(text)) {}
  int read(void* buffer, unsigned size) override {
    size_t n = text_.size() - pos_ < size ? text_.size() - pos_ : size;
    memcpy(buffer, text_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// The parsed response of a probe's output (caller deletes).
inline VtExecInfo* parseResponse(const std::string& out) {
  StringStream in(out);
  return vtParseProgramOutput(&in);
}

}  // namespace probetest
