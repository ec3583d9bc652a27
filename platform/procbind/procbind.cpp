// Processor binding, processor states and counts over Linux CPU affinity and sysfs.
#include "platform/procbind/procbind.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/hostroot/hostroot.h"

namespace {

// Affinity masks hold this many processors.
constexpr int kMaxCpus = 8192;

struct CpuMask {
  cpu_set_t* set = CPU_ALLOC(kMaxCpus);
  size_t size = CPU_ALLOC_SIZE(kMaxCpus);
  CpuMask() { CPU_ZERO_S(size, set); }
  ~CpuMask() { CPU_FREE(set); }
  CpuMask(const CpuMask&) = delete;
  CpuMask& operator=(const CpuMask&) = delete;
};

std::vector<int> affinity() {
  std::vector<int> cpus;
  CpuMask m;
  if (sched_getaffinity(0, m.size, m.set) != 0) return cpus;
  for (int i = 0; i < kMaxCpus; ++i)
    if (CPU_ISSET_S(i, m.size, m.set)) cpus.push_back(i);
  return cpus;
}

bool simulated = false;
std::vector<int> simSet;
int simBound = PBIND_NONE;

// The process's set as it started (real calls) or as the test gave it.
const std::vector<int>& processSet() {
  static const std::vector<int> start = affinity();
  return simulated ? simSet : start;
}

bool inSet(int cpu) {
  const std::vector<int>& s = processSet();
  return std::binary_search(s.begin(), s.end(), cpu);
}

int setAffinity(const std::vector<int>& cpus) {
  CpuMask m;
  for (int c : cpus)
    if (c >= 0 && c < kMaxCpus) CPU_SET_S(c, m.size, m.set);
  return sched_setaffinity(0, m.size, m.set);
}

int currentBinding() {
  if (simulated) return simBound;
  std::vector<int> now = affinity();
  return now.size() == 1 ? now[0] : PBIND_NONE;
}

bool isSelf(idtype_t idtype, id_t id) {
  return idtype == P_PID && (id == P_MYID || id == static_cast<id_t>(getpid()));
}

// Every online processor lies in the process's set.
bool setCoversOnline() {
  for (int cpu : hostroot::cpuIds())
    if (hostroot::cpuOnline(cpu) == 1 && !inSet(cpu)) return false;
  return true;
}

}  // namespace

int processor_bind(idtype_t idtype, id_t id, processorid_t processor, processorid_t* obind) {
  processSet();
  if (!isSelf(idtype, id)) {
    errno = ESRCH;
    return -1;
  }
  int old = currentBinding();
  if (processor == PBIND_QUERY) {
    if (obind) *obind = old;
    return 0;
  }
  if (processor == PBIND_NONE) {
    if (simulated) {
      simBound = PBIND_NONE;
    } else if (setAffinity(processSet()) != 0) {
      return -1;
    }
    if (obind) *obind = old;
    return 0;
  }
  if (processor < 0 || processor >= kMaxCpus || hostroot::cpuOnline(processor) != 1 || !inSet(processor)) {
    errno = EINVAL;
    return -1;
  }
  if (simulated) {
    simBound = processor;
  } else if (setAffinity({processor}) != 0) {
    return -1;
  }
  if (obind) *obind = old;
  return 0;
}

int p_online(processorid_t processor, int flag) {
  if (flag != P_STATUS) {
    errno = EINVAL;
    return -1;
  }
  switch (hostroot::cpuOnline(processor)) {
    case 1:
      return P_ONLINE;
    case 0:
      return P_OFFLINE;
    default:
      errno = EINVAL;
      return -1;
  }
}

int pset_bind(psetid_t pset, idtype_t idtype, id_t id, psetid_t* opset) {
  bool self = isSelf(idtype, id) || (idtype == P_ZONEID && id == P_MYID);
  if (pset != PS_QUERY || !self) {
    errno = ENOTSUP;
    return -1;
  }
  if (opset) *opset = setCoversOnline() ? PS_NONE : PS_ACTIVE;
  return 0;
}

int pset_info(psetid_t pset, int* type, unsigned* numcpus, processorid_t* cpulist) {
  if (pset != PS_ACTIVE && pset != PS_MYID) {
    errno = EINVAL;
    return -1;
  }
  const std::vector<int>& s = processSet();
  if (type) *type = PS_PRIVATE;
  if (numcpus) {
    unsigned room = *numcpus;
    if (cpulist)
      for (unsigned i = 0; i < room && i < s.size(); ++i) cpulist[i] = s[i];
    *numcpus = static_cast<unsigned>(s.size());
  }
  return 0;
}

long processorCount(int name) {
  std::vector<int> ids = hostroot::cpuIds();
  if (ids.empty() || (name != _SC_NPROCESSORS_CONF && name != _SC_NPROCESSORS_ONLN)) return sysconf(name);
  if (name == _SC_NPROCESSORS_CONF) return static_cast<long>(ids.size());
  long online = 0;
  for (int cpu : ids)
    if (hostroot::cpuOnline(cpu) == 1 && inSet(cpu)) ++online;
  return online;
}

void procbindSimulate(const std::vector<int>* set) {
  processSet();
  simulated = set != nullptr;
  simSet = set ? *set : std::vector<int>();
  std::sort(simSet.begin(), simSet.end());
  simBound = PBIND_NONE;
}

int procbindCurrent() {
  if (simulated) {
    if (simBound != PBIND_NONE) return simBound;
    return simSet.empty() ? -1 : simSet[0];
  }
  return sched_getcpu();
}
