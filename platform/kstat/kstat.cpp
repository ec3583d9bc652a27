// Kernel statistics from /proc and /sys.
#include "platform/kstat/kstat.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/hostroot/hostroot.h"

namespace {

// One statistic with the storage its pointers lead to: ks is what callers see, named or raw holds
// the data, and strings holds the text that named entries point at.
struct Record {
  kstat_t ks{};
  std::vector<kstat_named_t> named;
  std::vector<unsigned char> raw;
  std::vector<std::unique_ptr<char[]>> strings;
};

// The handle as kstat_open hands it out.
struct Handle : kstat_ctl_t {
  // Held by pointer so that a Record keeps its address while the vector grows; ks_next and the
  // address comparison in kstat_read depend on that.
  std::vector<std::unique_ptr<Record>> records;
};

void copyName(char* dst, const char* src) {
  // strncpy leaves a long name unterminated, so the last byte is set by hand; names are cut to
  // KSTAT_STRLEN - 1 characters.
  strncpy(dst, src, KSTAT_STRLEN - 1);
  dst[KSTAT_STRLEN - 1] = '\0';
}

// The returned reference stays good when further records are added. The type starts as named;
// kstat_open changes it for raw records.
Record& addRecord(Handle& h, const char* module, int instance, const std::string& name) {
  auto r = std::make_unique<Record>();
  copyName(r->ks.ks_module, module);
  r->ks.ks_instance = instance;
  copyName(r->ks.ks_name, name.c_str());
  r->ks.ks_type = KSTAT_TYPE_NAMED;
  h.records.push_back(std::move(r));
  return *h.records.back();
}

// The reference holds only until the next addNamed on the same record, which may move the vector,
// so the callers fill in the value at once.
kstat_named_t& addNamed(Record& r, const char* name, unsigned char type) {
  kstat_named_t n{};
  copyName(n.name, name);
  n.data_type = type;
  r.named.push_back(n);
  return r.named.back();
}

void addInt32(Record& r, const char* name, int32_t v) { addNamed(r, name, KSTAT_DATA_INT32).value.i32 = v; }
void addUint32(Record& r, const char* name, uint32_t v) { addNamed(r, name, KSTAT_DATA_UINT32).value.ui32 = v; }
void addInt64(Record& r, const char* name, int64_t v) { addNamed(r, name, KSTAT_DATA_INT64).value.i64 = v; }

void addString(Record& r, const char* name, const std::string& text) {
  // The text has a heap block of its own: moving buf into strings below moves the owner, not the
  // characters, so the stored pointer stays valid. The length counts the final zero, so "off-line"
  // has 9.
  auto buf = std::make_unique<char[]>(text.size() + 1);
  memcpy(buf.get(), text.c_str(), text.size() + 1);
  kstat_named_t& n = addNamed(r, name, KSTAT_DATA_STRING);
  n.value.str.addr.ptr = buf.get();
  n.value.str.len = static_cast<uint32_t>(text.size() + 1);
  r.strings.push_back(std::move(buf));
}

// What /proc/cpuinfo says of one processor.
struct CpuText {
  std::string vendor, model;
  // Tells a reported 0 MHz from a missing line.
  bool haveMhz = false;
  double mhz = 0;
};

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The blocks of /proc/cpuinfo by their "processor" number.
std::map<long, CpuText> readCpuinfo() {
  std::map<long, CpuText> out;
  std::string text;
  if (!hostroot::readFile("/proc/cpuinfo", text, 64u << 20)) return out;
  // -1 means that no valid "processor" line is in force, and lines read in that state are dropped.
  long current = -1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Splits at the first colon, so a value may contain more of them. Empty lines have none and
    // are skipped; a block ends only at the next "processor" line.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, colon));
    std::string value = trimmed(line.substr(colon + 1));
    if (key == "processor") {
      char* e = nullptr;
      errno = 0;
      long n = strtol(value.c_str(), &e, 10);
      // The whole value has to be a number from 0 up; "1x" gives -1, which keeps the lines after
      // it from going to the previous processor.
      current = (e != value.c_str() && *e == '\0' && errno == 0 && n >= 0) ? n : -1;
      // Creates the entry even if no other line follows.
      if (current >= 0) out[current];
      continue;
    }
    if (current < 0) continue;
    CpuText& c = out[current];
    if (key == "vendor_id") {
      c.vendor = value;
    } else if (key == "model name") {
      c.model = value;
    } else if (key == "cpu MHz") {
      char* e = nullptr;
      double v = strtod(value.c_str(), &e);
      // Refuses infinity, NaN and huge values, so the later rounding to an integer cannot
      // overflow.
      if (e != value.c_str() && std::isfinite(v) && v >= 0 && v < 1e9) {
        c.haveMhz = true;
        c.mhz = v;
      }
    }
  }
  return out;
}

// One logical processor as sysfs shows it.
struct Cpu {
  int id;
  bool online;
  long package = -1;  // -1: not known
  long core = -1;     // Linux's number, within the package
  // Filled in by kstat_open once all processors are known; stays -1 without a core number.
  long systemCore = -1;
};

long topologyValue(int cpu, const char* file) {
  long v = -1;
  std::string p = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/" + file;
  // The upper limit lets callers narrow the result to 32 bits; missing, negative or larger values
  // all become -1, not known.
  if (!hostroot::readInt(p, v) || v < 0 || v > 0x7fffffff) return -1;
  return v;
}

}  // namespace

kstat_ctl_t* kstat_open() {
  std::vector<int> ids = hostroot::cpuIds();
  if (ids.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::vector<Cpu> cpus;
  for (int id : ids) {
    Cpu c{id, hostroot::cpuOnline(id) != 0};
    c.package = topologyValue(id, "physical_package_id");
    c.core = topologyValue(id, "core_id");
    cpus.push_back(c);
  }
  // Core identifiers unique in the system: the rank of (package, core) among all pairs.
  std::map<std::pair<long, long>, long> coreRank;
  // Linux numbers cores per package, so the pair is the key. This pass only collects the distinct
  // pairs; ranks can be given once all are in.
  for (const Cpu& c : cpus)
    if (c.core >= 0) coreRank[{c.package, c.core}] = 0;
  // The map is sorted, so pairs (0,0), (0,1), (1,0), (1,1) get 0, 1, 2, 3: core 0 of package 1
  // becomes 2. Hardware threads of one core share a pair and thus a number.
  long rank = 0;
  for (auto& e : coreRank) e.second = rank++;
  for (Cpu& c : cpus)
    if (c.core >= 0) c.systemCore = coreRank[{c.package, c.core}];

  std::map<long, CpuText> texts = readCpuinfo();
  auto h = std::make_unique<Handle>();
  h->kc_chain = nullptr;

  Record& misc = addRecord(*h, "unix", 0, "system_misc");
  addUint32(misc, "ncpus", static_cast<uint32_t>(cpus.size()));

  std::map<long, std::pair<uint32_t, uint32_t>> chips;  // package -> (processors, online)
  for (const Cpu& c : cpus) {
    // Processors of unknown package count in ncpus but in no chip record.
    if (c.package < 0) continue;
    auto& chip = chips[c.package];
    ++chip.first;
    if (c.online) ++chip.second;
  }
  for (const auto& [package, counts] : chips) {
    Record& r = addRecord(*h, "chip", static_cast<int>(package), "chip" + std::to_string(package));
    addInt32(r, "chip_id", static_cast<int32_t>(package));
    addUint32(r, "logical_cpus", counts.first);
    addUint32(r, "chip_nrunning", counts.second);
  }

  for (const Cpu& c : cpus) {
    Record& r = addRecord(*h, "cpu_info", c.id, "cpu_info" + std::to_string(c.id));
    // Unknown values are left out rather than reported as -1, so a reader has to expect missing
    // names.
    if (c.package >= 0) addInt32(r, "chip_id", static_cast<int32_t>(c.package));
    if (c.systemCore >= 0) addInt32(r, "core_id", static_cast<int32_t>(c.systemCore));
    auto t = texts.find(c.id);
    if (t != texts.end()) {
      if (t->second.haveMhz) addInt64(r, "clock_MHz", static_cast<int64_t>(std::lround(t->second.mhz)));
      if (!t->second.vendor.empty()) addString(r, "vendor_id", t->second.vendor);
      if (!t->second.model.empty()) addString(r, "brand", t->second.model);
    }
    addString(r, "state", c.online ? "on-line" : "off-line");
  }

  std::string stat;
  // Without a readable /proc/stat the handle simply has no cpu_stat records.
  if (hostroot::readFile("/proc/stat", stat, 1u << 20)) {
    for (const CpuTicks& t : cpuTicksFromProcStat(stat)) {
      Record& r = addRecord(*h, "cpu_stat", t.cpu, "cpu_stat" + std::to_string(t.cpu));
      r.ks.ks_type = KSTAT_TYPE_RAW;
      // Zeroed to full size first; only the tick counters at their fixed offset are then filled
      // in.
      r.raw.assign(KSTAT_CPU_STAT_SIZE, 0);
      memcpy(r.raw.data() + KSTAT_CPU_STAT_TICKS, t.ticks, sizeof t.ticks);
    }
  }

  // Done last because ks_ndata needs the final number of entries and ks_next the following record.
  // Named records report a data size of 0, so their size follows from ks_ndata.
  for (size_t i = 0; i < h->records.size(); ++i) {
    Record& r = *h->records[i];
    r.ks.ks_ndata = r.ks.ks_type == KSTAT_TYPE_RAW ? 1 : static_cast<unsigned>(r.named.size());
    r.ks.ks_data_size = r.ks.ks_type == KSTAT_TYPE_RAW ? static_cast<unsigned>(r.raw.size()) : 0;
    r.ks.ks_next = i + 1 < h->records.size() ? &h->records[i + 1]->ks : nullptr;
  }
  h->kc_chain = h->records.empty() ? nullptr : &h->records[0]->ks;
  // Ownership passes to the caller, who gives it back through kstat_close.
  return h.release();
}

int kstat_close(kstat_ctl_t* kc) {
  // Frees the records, data and strings with the handle, so pointers obtained from it end here.
  // The cast requires a handle from kstat_open; null is accepted.
  delete static_cast<Handle*>(kc);
  return 0;
}

// A null module or name and an instance of -1 match anything, and the first hit in chain order
// wins: "cpu_info" with -1 gives the lowest-numbered processor.
kstat_t* kstat_lookup(kstat_ctl_t* kc, const char* module, int instance, const char* name) {
  if (kc) {
    for (kstat_t* k = kc->kc_chain; k; k = k->ks_next) {
      if (module && strcmp(k->ks_module, module) != 0) continue;
      if (instance != -1 && k->ks_instance != instance) continue;
      if (name && strcmp(k->ks_name, name) != 0) continue;
      return k;
    }
  }
  errno = ENOENT;
  return nullptr;
}

int kstat_read(kstat_ctl_t* kc, kstat_t* ksp, void* buf) {
  if (!kc || !ksp) {
    errno = EINVAL;
    return -1;
  }
  Handle* h = static_cast<Handle*>(kc);
  for (auto& r : h->records) {
    // ksp is recognised by address, so a copy of a kstat_t or one from another handle ends in
    // EINVAL.
    if (&r->ks != ksp) continue;
    if (ksp->ks_type == KSTAT_TYPE_RAW) {
      // ks_data points into the handle, not at buf, and is valid until kstat_close.
      ksp->ks_data = r->raw.data();
      if (buf) memcpy(buf, r->raw.data(), r->raw.size());
      return 0;
    }
    ksp->ks_data = r->named.empty() ? nullptr : r->named.data();
    // buf must have room for ks_ndata entries. String entries copied this way still point at text
    // owned by the handle.
    if (buf && !r->named.empty()) memcpy(buf, r->named.data(), r->named.size() * sizeof(kstat_named_t));
    return 0;
  }
  errno = EINVAL;
  return -1;
}

std::vector<CpuTicks> cpuTicksFromProcStat(const std::string& text) {
  std::vector<CpuTicks> out;
  for (const std::string& line : hostroot::lines(text)) {
    // The digit test drops the "cpu" line that sums up all processors.
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    const char* p = line.c_str() + 3;
    char* end = nullptr;
    errno = 0;
    long cpu = strtol(p, &end, 10);
    // A blank must follow the number, so "cpu0x" is refused.
    if (errno || cpu < 0 || cpu > 0x7fffffffL || (*end != ' ' && *end != '\t')) continue;
    // user nice system idle iowait irq softirq: missing trailing fields count 0
    unsigned long long v[7] = {0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    // Stops at the first field that is not a number, or after seven; further columns are ignored.
    for (p = end; n < 7; ++n) {
      while (*p == ' ' || *p == '\t') ++p;
      if (*p < '0' || *p > '9') break;
      v[n] = strtoull(p, &end, 10);
      p = end;
    }
    // Idle is the fourth field, so a shorter line is of no use.
    if (n < 4) continue;
    CpuTicks t{static_cast<int>(cpu), {}};
    // Reorders to idle, user, system, wait: "cpu0 10 5 20 100 3 1 2" gives 100, 10 + 5 = 15, 20 +
    // 1 + 2 = 23 and 3. The casts keep the low 32 bits, so large counters wrap around.
    t.ticks[0] = static_cast<uint32_t>(v[3]);
    t.ticks[1] = static_cast<uint32_t>(v[0] + v[1]);
    t.ticks[2] = static_cast<uint32_t>(v[2] + v[5] + v[6]);
    t.ticks[3] = static_cast<uint32_t>(v[4]);
    out.push_back(t);
  }
  return out;
}
