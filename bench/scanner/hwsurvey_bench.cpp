// The hardware scanner on this host, as a user runs it: every group of the dictionary
// into an XML file, against lshw -xml of the same host into a file, in the same run; the
// MIF and plain summary forms beside them; and the inventory API's run (configuration
// written, hwsurvey started, its document read into memory) against hwsurvey started
// directly with the same configuration.  Figures depend on the machine.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/zorbench.h"
#include "scanner/frontends/api/vepapi.h"

namespace {

std::string root;  // the installation: bin, config, out
VEPCtx* api = nullptr;
VEPHwCtx* hw = nullptr;

bool Write(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fwrite(text.data(), 1, text.size(), f);
  return fclose(f) == 0;
}

std::string Read(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "r");
  char buf[4096];
  size_t n;
  while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  if (f) fclose(f);
  return out;
}

// Runs a program with its output to out and its errors to /dev/null; its exit status.
int Run(const std::vector<std::string>& args, const std::string& out) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int to = out.empty() ? null : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(to, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

const char* const kGroups[] = {
    "ComponentID", "Processor",  "Memory",    "Operating System", "Storage",  "IP Address", "IPv6 Address",
    "Keyboard",    "Regional",   "UNIX System Params", "Scan Info", "Partition", "Network Adapter", "PCI Device",
    "PhysicalProcessor", "Lpar", "CpuMeter",  "UnixCpuMeter",     "VirtualMachine"};

std::string Config() { return root + "/config/vepConfig.xml"; }
std::string Scanner() { return root + "/bin/hwsurvey"; }

void BM_HwsurveyXml(benchmark::State& state) {
  for (auto _ : state)
    if (Run({Scanner(), "-c", Config(), "-o", root + "/out/hw.xml"}, "") != 0) state.SkipWithError("hwsurvey failed");
  state.counters["bytes"] = static_cast<double>(Read(root + "/out/hw.xml").size());
}
BENCHMARK(BM_HwsurveyXml)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HwsurveyMif(benchmark::State& state) {
  for (auto _ : state)
    if (Run({Scanner(), "-m", "-c", Config(), "-o", root + "/out/hw.mif"}, "") != 0) state.SkipWithError("hwsurvey failed");
}
BENCHMARK(BM_HwsurveyMif)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HwsurveySummary(benchmark::State& state) {
  for (auto _ : state)
    if (Run({Scanner(), "-l", "-o", root + "/out/summary.txt"}, "") != 0) state.SkipWithError("hwsurvey failed");
}
BENCHMARK(BM_HwsurveySummary)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// lshw's listing of the same host, written to a file as hwsurvey writes its document.
void BM_LshwXml(benchmark::State& state) {
  for (auto _ : state)
    if (Run({LSHW_PATH, "-xml"}, root + "/out/lshw.xml") != 0) state.SkipWithError("lshw failed");
  state.counters["bytes"] = static_cast<double>(Read(root + "/out/lshw.xml").size());
}
BENCHMARK(BM_LshwXml)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The API's run of the same configuration, the document read into the context.
void BM_ApiHardwareRun(benchmark::State& state) {
  int instances = 0;
  for (auto _ : state) {
    if (VEP_hw_run(hw) != 0) state.SkipWithError("VEP_hw_run failed");
    int n = 0;
    instances = 0;
    for (int g = 1; g <= 51; ++g)
      if (VEP_hw_get_group_instances(hw, g, &n) == 0) instances += n;
  }
  state.counters["instances"] = instances;
}
BENCHMARK(BM_ApiHardwareRun)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int zorBenchSetUp() {
  char t[] = "/tmp/hwsurvey_bench.XXXXXX";
  if (!mkdtemp(t)) return 1;
  root = t;
  if (system(("cp -a '" + std::string(SCANNER_LAYOUT_BIN) + "' '" + root + "/bin'").c_str()) != 0) return 1;
  mkdir((root + "/config").c_str(), 0755);
  mkdir((root + "/out").c_str(), 0755);
  mkdir((root + "/tmp").c_str(), 0755);
  std::string trace = Read(VEPTRACE_DEFAULT);
  const std::string from = "handlers.traceFile.fileName=/var/log/vep/trace.log";
  size_t at = trace.find(from);
  if (at == std::string::npos) return 1;
  trace.replace(at, from.size(), "handlers.traceFile.fileName=" + root + "/trace.log");
  std::string config =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<QRN xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vepcli.xsd\">\n"
      "    <VEP>\n\t\t<Hardware version=\"1.0\">\n";
  for (const char* g : kGroups) config += std::string("\t\t<Group Name=\"") + g + "\"/>\n";
  config += "\t\t</Hardware>\n    </VEP>\n</QRN>\n";
  if (!Write(root + "/config/Vep.properties", "VEP_PROPERTIES_FILE\nconfig_dir=" + root + "/config\n") ||
      !Write(root + "/config/VepTrace.properties", trace) || !Write(Config(), config))
    return 1;
  std::wstring bin(root.begin(), root.end()), tmp = bin + L"/tmp";
  bin += L"/bin";
  if (VEP_init("hwsurvey_bench", nullptr, nullptr, tmp.c_str(), bin.c_str(), &api) != 0) return 1;
  if (VEP_hw_init(api, nullptr, nullptr, &hw) != 0) return 1;
  // The groups of the dictionary, as the scanner's configuration above names them.
  for (int g : {1, 2, 3, 4, 5, 6, 51, 10, 15, 19, 20, 27, 7, 29, 44, 34, 46, 47, 49})
    if (VEP_hw_setopt(hw, g, 1) != 0) return 1;
  return 0;
}

void zorBenchTearDown() {
  if (hw) VEP_hw_free(hw);
  if (api) VEP_free(api);
  if (!root.empty()) {
    int rc = system(("rm -rf '" + root + "'").c_str());
    (void)rc;
  }
}
