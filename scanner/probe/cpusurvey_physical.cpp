/*
 * Builds the table of physical processors of a Solaris machine, along with the machine's counts
 * and its zone, pool and processor set names. gatherProcessorInformation is the entry point: it
 * reads the processor leaves, SMBIOS and kstat into PlatformInfo and then has the table built from
 * them. The preferred route binds the probe to each processor in turn and reads the leaves there;
 * if that fails, the table is derived from the kernel's records alone. Both routes rely on
 * info.kstat being filled, and the fallback and fix_HT also on info.cpuInfo, so those reads must
 * come first.
 */
#include "scanner/probe/cpusurvey_physical.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "platform/procbind/procbind.h"
#include "platform/shellcmd/shellcmd.h"
#include "scanner/probe/cpusurvey_ident.h"
#include "scanner/probe/cpusurvey_util.h"
#include "scanner/probe/cpusurvey_x86.h"

namespace {

// The processor that the child of testBind binds to.
int bindTarget = -1;

// The exit status is 1 for a successful bind and 0 for a failed one, the reverse of the shell's
// convention; testBind compares with 1. P_MYID makes the child bind itself, so the probe's own
// binding is not touched.
void bindAndExit() {
  // _exit: the probe's buffered output must not be written a second time by the child.
  _exit(processor_bind(P_PID, P_MYID, bindTarget, nullptr) == 0 ? 1 : 0);
}

// The tally of one chip while the kstat records are walked. Both maps go from core id to the
// number of processors seen on that core, so their sizes are the core counts: processors on cores
// 0, 0, 1, 1 give procs 4 and cores.size() 2.
struct chip_t {
  int procs = 0;
  int activeProcs = 0;
  std::map<int, int> cores;
  std::map<int, int> activeCores;
  std::string brand, vendor;
  int clockMHz = -1;
};

}  // namespace

bool testBind(int cpu) {
  // Must be set before the fork: the child function takes no arguments and finds the processor in
  // its copy of this variable.
  bindTarget = cpu;
  pid_t child = -1;
  int code = execForked(bindAndExit, 5, &child);
  CPUSURVEY_DEBUG("testBind(%d) retval = %d\n", cpu, code);
  if (child > 0) {
    char command[64];
    snprintf(command, sizeof command, "pbind -u %d 2>/dev/null", static_cast<int>(child));
    std::string ignored;
    Toolbox::getCmdValue(command, ignored);
  }
  return code == 1;
}

// Collects one entry per processor that the probe can bind to. The result is all or nothing: if
// the final check fails, the entries are dropped and the caller turns to the kstat route.
bool getAllCpusurvey(PlatformInfo& info) {
  info.processors.clear();
  std::set<uint32_t> ids;
  const std::vector<ProcData>& procs = info.kstat.procList;
  for (size_t i = 0; i < procs.size(); ++i) {
    const ProcData& p = procs[i];
    CPUSURVEY_DEBUG("checking on PROC #%d: log_id=%d status='%s' chip_id=%d core_id=%d smt_id=%d\n",
                    static_cast<int>(i), p.logical_id, p.state.c_str(), p.chip_id, p.core_id, p.smt_id);
    if (!testBind(p.logical_id)) {
      CPUSURVEY_DEBUG("\t ERROR! prebinding failed for PROC #%d (log_id=%d)\n", static_cast<int>(i), p.logical_id);
      // A processor that cannot be bound adds neither an entry nor an id, so it does not upset the
      // comparison at the end; it is merely absent from info.processors.
      continue;
    }
    processorid_t previous = PBIND_NONE;
    // The leaves describe the processor that executes the instruction, so the probe has to be
    // bound to this one before getCpuSurveyInfo runs. Unbound, it could read the same processor
    // twice.
    int r = processor_bind(P_PID, P_MYID, p.logical_id, &previous);
    if (r != 0) {
      CPUSURVEY_DEBUG("\t binding to PROC #%d (log_id=%d) failed(%d) with errno=%d\n", static_cast<int>(i),
                      p.logical_id, r, errno);
      CPUSURVEY_DEBUG("PROC #%d: offline or not in the active pool\n", static_cast<int>(i));
      continue;
    }
    CPUSURVEY_DEBUG("bound to PROC #%d curr_log_id=%d prev_log_id=%d\n", static_cast<int>(i), p.logical_id, previous);
    info.processors.emplace_back();
    ProcessorInfo& entry = info.processors.back();
    entry.clockMHz = p.clock_MHz;
    if (!getCpuSurveyInfo(entry.cpuInfo, entry.hypervisor, 0, probeReader())) {
      CPUSURVEY_DEBUG("ERROR! getCpuSurveyInfo() failed for proc log_id=%d\n", p.logical_id);
      // The entry has already been added but its id has not, so the sizes below differ, for
      // example 4 entries against 3 ids, and the whole collection is rejected.
      break;
    }
    // The x2APIC id where leaf 0Bh gave one: 8-bit initial ids repeat above 255.
    ids.insert(entry.cpuInfo.topologyId());
  }
  // The set drops repeated ids, so equal sizes mean that each entry has an id and no two share
  // one. Without processors the check passes as 0 == 0, and the caller's chewProcessorsTable gets
  // an empty vector.
  bool ok = ids.size() == info.processors.size();
  if (!ok) {
    CPUSURVEY_DEBUG("ERROR! Sanity check failed: processor count incorrect or APIC ids not unique (%d ids, %d procs)\n",
                    static_cast<int>(ids.size()), static_cast<int>(info.processors.size()));
    info.processors.clear();
  }
  CPUSURVEY_DEBUG("GetAllCpusurvey() FINISHED, ok=%d\n", ok ? 1 : 0);
  return ok;
}

// Lowers a package's processor count to what the kernel reports for the same chip, and never
// raises it. With totalProcs 16, logical_cpus 8 and 8 cores per chip, the package ends with 8
// processors and 1 per core.
void fix_HT(PlatformInfo& info) {
  for (size_t i = 0; i < info.physicalTable.size(); ++i) {
    PhysicalProcessor& pkg = info.physicalTable[i];
    CPUSURVEY_DEBUG("D202411 CHIP#%d chipId=%d totalProcs=%d cpusurvey.numLogicalPerChip=%d\n", static_cast<int>(i),
                    pkg.chipId, pkg.totalProcs, pkg.cpuInfo.numLogicalPerChip);
    for (const KstatInfo::Chip& chip : info.kstat.chipList) {
      if (chip.chip_id != static_cast<uint32_t>(pkg.chipId)) continue;
      CPUSURVEY_DEBUG("D202411 per kstat logical_cpus=%d...\n", static_cast<int>(chip.logical_cpus));
      // The comparison is unsigned, so a negative totalProcs becomes a huge number and is replaced
      // by the kernel's count too.
      if (chip.logical_cpus < static_cast<uint32_t>(pkg.totalProcs)) {
        CPUSURVEY_DEBUG("Warning! D202411 mismatch! Updating per kstat info.\n");
        pkg.totalProcs = static_cast<int>(chip.logical_cpus);
        pkg.cpuInfo.numLogicalPerChip = static_cast<int>(chip.logical_cpus);
        if (info.cpuInfo.numCoresPerChip > 0)
          pkg.cpuInfo.numLogicalPerCore = static_cast<int>(chip.logical_cpus) / info.cpuInfo.numCoresPerChip;
      } else {
        CPUSURVEY_DEBUG("D202411 not applicable.\n");
      }
      break;
    }
  }
}

// Builds the table from the kernel's records, without running on each processor. Earlier contents
// of both tables are cleared first, so a false return leaves them empty. Chip and core ids missing
// from the records are filled in within info.kstat itself, where later readers see them.
bool useKstatInfo(PlatformInfo& info) {
  info.processors.clear();
  info.physicalTable.clear();
  std::map<int, chip_t> chips;
  if (info.kstat.procList.empty()) {
    CPUSURVEY_DEBUG("ERROR! cpuinfo proc table is empty.\n");
    return false;
  }
  CPUSURVEY_DEBUG("Trying with kstat cpuinfo...\n");

  // The processor set of the zone, or of the probe, for the trace: the online state
  // alone decides whether a processor is active.
  psetid_t pset = PS_NONE;
  if (pset_bind(PS_QUERY, P_ZONEID, P_MYID, &pset) != 0 || pset == PS_NONE) pset = PS_MYID;
  processorid_t members[100];
  unsigned count = 100;
  if (pset_info(pset, nullptr, &count, members) != 0) count = 0;
  // On return count is the size of the set, which may exceed the 100 ids that members can hold;
  // the clamp keeps the loop below inside the array.
  if (count > 100) count = 100;

  int lastChip = -1, left = 0;
  for (size_t i = 0; i < info.kstat.procList.size(); ++i) {
    ProcData& p = info.kstat.procList[i];
    CPUSURVEY_DEBUG("PROC#%d chip_id=%d core_id=%d logical_id=%d status='%s'...\n", static_cast<int>(i), p.chip_id,
                    p.core_id, p.logical_id, p.state.c_str());
    if (p.chip_id < 0) {
      // Records without a chip id are dealt out in list order, numLogicalPerChip to a chip. With 4
      // per chip, eight such records get chips 0, 0, 0, 0, 1, 1, 1, 1. If that number is 0 or
      // negative, each of them starts a new chip.
      if (left <= 0) {
        lastChip += 1;
        left = info.cpuInfo.numLogicalPerChip;
        CPUSURVEY_DEBUG("\t chip_id missing, start new chip, chip_id=%d procs_per_chip=%d\n", lastChip, left);
      } else {
        CPUSURVEY_DEBUG("\t chip_id missing, continue last chip, chip_id=%d\n", lastChip);
      }
      p.chip_id = lastChip;
    }
    if (p.core_id < 0) {
      CPUSURVEY_DEBUG("\t core_id missing, suppose single core\n");
      // Processors of one chip that lack a core id thus all fall on core 0 and count as a single
      // core.
      p.core_id = 0;
    }
    for (unsigned k = 0; k < count; ++k)
      if (members[k] == p.logical_id) CPUSURVEY_DEBUG("\t found in active pset\n");
    // P_STATUS only queries the state. A P_NOINTR processor counts as active because it still runs
    // threads and merely takes no device interrupts.
    int status = p_online(p.logical_id, P_STATUS);
    CPUSURVEY_DEBUG("\t p_online status=%d\n", status);
    bool active = status == P_ONLINE || status == P_NOINTR;
    if (active)
      CPUSURVEY_DEBUG("\t is an active processor\n");
    else
      CPUSURVEY_DEBUG("\t is a standby processor or is not in the active pset\n");
    // The first record of a chip supplies its brand, vendor and clock; later records only add to
    // the counts.
    auto it = chips.find(p.chip_id);
    if (it == chips.end()) {
      CPUSURVEY_DEBUG("\t on a new chip\n");
      chip_t& c = chips[p.chip_id];
      c.procs = 1;
      if (active) {
        c.activeProcs = 1;
        c.activeCores[p.core_id] = 1;
      }
      c.cores[p.core_id] = 1;
      c.brand = p.brand;
      c.vendor = p.vendor;
      c.clockMHz = p.clock_MHz;
    } else {
      chip_t& c = it->second;
      c.procs += 1;
      if (active) {
        c.activeProcs += 1;
        if (!c.activeCores.count(p.core_id)) CPUSURVEY_DEBUG("\t and a new active core\n");
        c.activeCores[p.core_id] += 1;
      }
      if (!c.cores.count(p.core_id)) CPUSURVEY_DEBUG("\t on a new core\n");
      c.cores[p.core_id] += 1;
    }
    left -= 1;
  }
  if (chips.empty()) {
    CPUSURVEY_DEBUG("ERROR! Failed to extract any chips from kstat\n");
    return false;
  }
  CPUSURVEY_DEBUG("Done processing kstat info, chips count=%d\n", static_cast<int>(chips.size()));
  for (size_t i = 0; i < info.kstat.chipList.size(); ++i) {
    const KstatInfo::Chip& k = info.kstat.chipList[i];
    CPUSURVEY_DEBUG("CHIP#%d chip_id=%d logical_cpus=%d running_cpus=%d\n", static_cast<int>(i),
                    static_cast<int>(k.chip_id), static_cast<int>(k.logical_cpus), static_cast<int>(k.running_cpus));
    auto it = chips.find(static_cast<int>(k.chip_id));
    if (it == chips.end()) continue;
    // The chip record may know of more processors than procList has: 6 records against
    // logical_cpus 8 give 8. Only the total is raised, so the active and core counts stay as
    // tallied.
    if (static_cast<uint32_t>(it->second.procs) < k.logical_cpus) {
      CPUSURVEY_DEBUG("This chip has total of %d instead of %d per kstat chip info. Using that.\n",
                      static_cast<int>(k.logical_cpus), it->second.procs);
      it->second.procs = static_cast<int>(k.logical_cpus);
    }
  }
  // The map iterates in ascending chip id, which fixes the order of the packages in the table.
  for (const auto& [id, c] : chips) {
    PhysicalProcessor pkg;
    pkg.totalCores = static_cast<int>(c.cores.size());
    pkg.activeCores = static_cast<int>(c.activeCores.size());
    pkg.totalProcs = c.procs;
    pkg.activeProcs = c.activeProcs;
    pkg.cpuClockMHz = pkg.currentCpuClockMHz = c.clockMHz;
    pkg.brandName = c.brand;
    pkg.chipId = id;
    // A vendor text shorter than 12 characters, even an empty one, simply compares unequal.
    // Manufacturer is not assigned for other vendors.
    if (c.vendor.compare(0, 12, "GenuineIntel") == 0)
      pkg.manufacturer = "Intel";
    else if (c.vendor.compare(0, 12, "AuthenticAMD") == 0)
      pkg.manufacturer = "AMD";
    info.physicalTable.push_back(pkg);
  }
  bool same = true;
  for (const PhysicalProcessor& pkg : info.physicalTable)
    if (pkg.brandName != info.physicalTable.front().brandName) same = false;
  // info.cpuInfo was read once for the whole machine, so it is copied to the packages only if they
  // share one brand. Otherwise their cpuInfo keeps its defaults.
  if (same) {
    CPUSURVEY_DEBUG("Using global cpusurvey\n");
    for (PhysicalProcessor& pkg : info.physicalTable) {
      pkg.cpuInfo = info.cpuInfo;
      updateIntAttr(pkg.cpuClockMHz, info.cpuClockMHz, false);
      updateIntAttr(pkg.currentCpuClockMHz, info.cpuClockMHz, false);
      updateIntAttr(pkg.l2CacheSizeKB, info.cpuInfo.L2CacheSize, false);
      updateIntAttr(pkg.l3CacheSizeKB, info.cpuInfo.L3CacheSize, false);
    }
  }
  CPUSURVEY_DEBUG("useKstatInfo() FINISHED, done=%d info.physicalTable size=%d\n", 1,
                  static_cast<int>(info.physicalTable.size()));
  return true;
}

// Tries the per-processor route first and the kstat route if either of its two steps fails. Each
// route computes the machine's counts in its own way, since the first sees only processors it
// could bind to while the second also has the offline ones in its table.
bool buildPhysicalProcessorTable(PlatformInfo& info) {
  bool done = false;
  if (getAllCpusurvey(info)) {
    handleOpteronMagnyCours(info);
    if (chewProcessorsTable(info.processors, info.physicalTable)) {
      done = true;
      fix_HT(info);
      std::vector<PhysicalProcessor>& table = info.physicalTable;
      info.numActivePackages = info.numTotalPackages = static_cast<int>(table.size());
      // Taken from the kernel because the table lacks processors that could not be bound. The
      // active package count is likewise settled here, before entries for inactive packages are
      // appended.
      info.numTotalProcessors = info.kstat.ncpus;
      info.numActiveProcessors = info.numActiveCores = info.numTotalCores = 0;
      for (const PhysicalProcessor& p : table) {
        info.numActiveProcessors += p.activeProcs;
        info.numActiveCores += p.activeCores;
        info.numTotalCores += p.totalCores;
      }
      auto known = [&](int chip) {
        for (const PhysicalProcessor& p : table)
          if (p.chipId == chip) return true;
        return false;
      };
      int firstEstimate = 0;
      if (!info.kstat.chipList.empty()) {
        CPUSURVEY_DEBUG("Counting inactive packages from kstat...\n");
        for (const KstatInfo::Chip& c : info.kstat.chipList)
          if (!known(static_cast<int>(c.chip_id))) ++firstEstimate;
      }
      if (!info.kstat.procList.empty()) {
        CPUSURVEY_DEBUG("Counting inactive packages and cores from kstat...\n");
        std::set<int> packages, cores;
        for (const ProcData& p : info.kstat.procList) {
          if (p.chip_id < 0 || known(p.chip_id)) continue;
          packages.insert(p.chip_id);
          if (p.core_id >= 0) cores.insert(p.core_id);
        }
        // The chip list's estimate is used only when the processor records name no unknown chip.
        // With chip 0 in the table and records for chips 0 and 1, this gives 1 extra package: 2 in
        // total, 1 active.
        int extraPackages = packages.empty() ? firstEstimate : static_cast<int>(packages.size());
        int extraCores = static_cast<int>(cores.size());
        CPUSURVEY_DEBUG("\t extraTotalPackages=%d\n", extraPackages);
        CPUSURVEY_DEBUG("\t extraTotalCores=%d\n", extraCores);
        info.numTotalPackages += extraPackages;
        info.numTotalCores += extraCores;
        if (!table.empty()) {
          // Inactive packages cannot be read, so each is represented by a copy of the first
          // package with its active counts at zero. The copies keep that package's chipId, so
          // chipId is not unique in the table from here on.
          PhysicalProcessor copy = table.front();
          copy.activeProcs = copy.activeCores = 0;
          for (int k = 0; k < extraPackages; ++k) table.push_back(copy);
        }
      }
    }
  }
  if (!done && useKstatInfo(info)) {
    done = true;
    fix_HT(info);
    const std::vector<PhysicalProcessor>& table = info.physicalTable;
    info.numTotalPackages = static_cast<int>(table.size());
    info.numActivePackages = info.numActiveProcessors = info.numTotalProcessors = 0;
    info.numActiveCores = info.numTotalCores = 0;
    for (const PhysicalProcessor& p : table) {
      // Here a package can be wholly offline, so it counts as active only with at least one active
      // processor.
      if (p.activeProcs >= 1) ++info.numActivePackages;
      info.numActiveProcessors += p.activeProcs;
      info.numTotalProcessors += p.totalProcs;
      info.numActiveCores += p.activeCores;
      info.numTotalCores += p.totalCores;
    }
  }
  CPUSURVEY_DEBUG("buildPhysicalProcessorTable() SUMMARY:\n");
  CPUSURVEY_DEBUG("numActivePackages=%d\n", info.numActivePackages);
  CPUSURVEY_DEBUG("numTotalPackages=%d\n", info.numTotalPackages);
  CPUSURVEY_DEBUG("numActiveCores=%d\n", info.numActiveCores);
  CPUSURVEY_DEBUG("numTotalCores=%d\n", info.numTotalCores);
  CPUSURVEY_DEBUG("numActiveProcessors=%d\n", info.numActiveProcessors);
  CPUSURVEY_DEBUG("numTotalProcessors=%d\n", info.numTotalProcessors);
  CPUSURVEY_DEBUG("buildPhysicalProcessorTable() FINISHED done=%d\n", done ? 1 : 0);
  return done;
}

// Finds the processor set of a pool in a pooladm listing. Its block opens with a line such as
// "pool web" and ends at the first blank line; within it, the last "pset" line wins. A null
// listing or an unknown pool gives an empty string. The caller closes the listing.
std::string psetOfPool(FILE* listing, const std::string& pool) {
  std::string pset;
  if (!listing) return pset;
  char line[200];
  bool inBlock = false;
  while (fgets(line, sizeof line, listing)) {
    CPUSURVEY_DEBUG("\t parsing line='%s'", line);
    int pos = 0;
    std::string first = Toolbox::get_token(line, pos);
    std::string second = Toolbox::get_token(line, pos);
    if (!inBlock) {
      if (first == "pool" && second == pool) inBlock = true;
      continue;
    }
    if (strcmp(line, "\n") == 0 || strcmp(line, "\r\n") == 0) break;
    if (first == "pset") pset = second;
  }
  return pset;
}

// Fills info step by step and returns the number of table entries, which is 0 when neither route
// could build a table.
int gatherProcessorInformation(PlatformInfo& info) {
  getCpuSurveyInfo(info.cpuInfo, info.hypervisor, 0, probeReader());
  getSmbiosInfo(info.smbios);
  updateIntAttr(info.cpuClockMHz, info.smbios.cpuClockMHz, false);
  updateIntAttr(info.busClockMHz, info.smbios.busClockMHz, false);
  getKstatInfo(info.kstat);
  if (buildPhysicalProcessorTable(info)) {
    for (size_t i = 0; i < info.physicalTable.size(); ++i) {
      PhysicalProcessor& pkg = info.physicalTable[i];
      updateIntAttr(pkg.busClockMHz, info.busClockMHz, false);
      identifyProcessor(info, pkg, static_cast<int>(i));
    }
  }

  long configured = processorCount(_SC_NPROCESSORS_CONF);
  long online = processorCount(_SC_NPROCESSORS_ONLN);
  // Compares the system's own counts with those derived from the table: 8 configured against 4
  // counted sets the flag. It is only ever set here, not cleared.
  if (online != info.numActiveProcessors || configured != info.numTotalProcessors) info.affinityMismatch = 1;
  info.onlineProcessorCount = static_cast<int>(online);

  std::string line;
  if (Toolbox::getCmdValue("isainfo -k 2>/dev/null", line)) info.osSystemArch = Toolbox::trim(line.c_str());
  line.clear();
  if (Toolbox::getCmdValue("isainfo -b 2>/dev/null", line)) info.osKernelMode = Toolbox::trim(line.c_str());

  std::string zone, pool, pset;
  line.clear();
  if (Toolbox::getCmdValue("zonename 2>/dev/null", line)) zone = Toolbox::trim(line.c_str());
  CPUSURVEY_DEBUG("zone name = '%s'\n", zone.c_str());

  char command[64];
  snprintf(command, sizeof command, "LANG=C; poolbind -q %d 2>/dev/null", static_cast<int>(getpid()));
  line.clear();
  if (Toolbox::getCmdValue(command, line)) {
    CPUSURVEY_DEBUG("poolbind output = %s\n", line.c_str());
    std::string t = Toolbox::trim(line.c_str());
    // The output is the process id, white space and the pool name, so the first word and the gap
    // are skipped: "1234 web" gives "web". With a single word p reaches t.size(), and substr then
    // returns an empty string.
    size_t p = 0;
    while (p < t.size() && !isspace(static_cast<unsigned char>(t[p]))) ++p;
    while (p < t.size() && isspace(static_cast<unsigned char>(t[p]))) ++p;
    pool = t.substr(p);
  }
  CPUSURVEY_DEBUG("pool name = '%s'\n", pool.c_str());
  // Without a pool name there is nothing to look up, so pooladm is not run and the set name stays
  // empty.
  if (!pool.empty()) {
    CPUSURVEY_DEBUG("Executing pooladm\n");
    FILE* f = shellOpen("LANG=C; pooladm 2>/dev/null");
    CPUSURVEY_DEBUG("\t pipe = %d\n", f ? 1 : 0);
    if (f) {
      pset = psetOfPool(f, pool);
      shellClose(f);
    }
    CPUSURVEY_DEBUG("pset name = '%s'\n", pset.c_str());
  }
  info.zoneName = zone;
  info.poolName = pool;
  info.psetName = pset;
  return static_cast<int>(info.physicalTable.size());
}
