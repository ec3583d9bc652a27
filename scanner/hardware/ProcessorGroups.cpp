// The probe client and the collectors of its processor packages and cores.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include <string>

#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/HwUtil.h"
#include "scanner/hardware/Zones.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/probe/vt/vt.h"

namespace {

// Runs the cpusurvey probe, keeps its answer, and builds two tables from the node tree in it.
// ProcessorGroup makes one row per core and gives up on the whole table if a promised package is
// missing, while PhysicalProcessorGroup makes one row per package and fills gaps with defaults.
// Both get the tree from getCpusurveyVT, so they share one result that they must not delete. The
// last part is separate: peer and child ask a firmware device for a neighbouring node through
// Walk, using buffers from opp_zalloc.
const char kUnit[] = "hardware/ProcessorGroups";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

// Owned here and kept between calls. Null means that no usable answer has been stored yet, so the
// next request runs the probe.
VtExecInfo* probeResult = nullptr;

// A row is made per core: a per-package count such as 2000000000 in the probe's response
// would exhaust the memory of the scan.  No host has more processors than this.
const int kMaxProcessors = 65536;

}  // namespace

// An answer with a nonzero result is also kept and returned, so callers must check result and root
// themselves. The pointer stays valid until setCpusurveyVTForTests replaces it. The check and the
// store are not locked.
VtExecInfo* getCpusurveyVT() {
  TraceWrap* hw = Hw();
  if (probeResult) return probeResult;
  VtExecInfo* info = vtExecCommand("cpusurvey");
  // A response without even its header is a run that gave nothing: it is tried again.
  if (info && info->result < 0 && !info->root && !info->message) {
    delete info;
    info = nullptr;
  }
  probeResult = info;
  if (probeResult)
    hw->traceMAX(__LINE__, kUnit, "getCpusurveyVT()", "[I] VT command executed, rc=%d", probeResult->result);
  else
    hw->traceMIN(__LINE__, kUnit, "getCpusurveyVT()", "[E] %s", "Could not execute VT command!");
  return probeResult;
}

// Takes ownership of info and deletes the previous answer, unless both are the same pointer.
// Passing null empties the store, and the next getCpusurveyVT call runs the probe again.
void setCpusurveyVTForTests(VtExecInfo* info) {
  if (info != probeResult) delete probeResult;
  probeResult = info;
}

// Gives either a table covering the full package count or null; a partly filled table is deleted
// before returning.
KelTable* ProcessorGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "ProcessorGroup Group");
  VtExecInfo* vt = getCpusurveyVT();
  if (!vt) {
    Hw()->traceMIN(__LINE__, kUnit, m, "[E] %s", "Cannot execute VT command");
    return nullptr;
  }
  if (vt->result != 0 || !vt->root) {
    Hw()->traceMIN(__LINE__, kUnit, m, "[E] VT command returned %d data=%p", vt->result, static_cast<void*>(vt->root));
    return nullptr;
  }
  const VtNode* table = vtGetNode(vt, "ProcessorTable", 0);
  if (!table) {
    Hw()->traceMIN(__LINE__, kUnit, m, "ERROR: %s", "missing ProcessorTable");
    return nullptr;
  }
  // The default of -1 sends a missing count down the same path as a zero or negative one.
  int packages = table->getValue(nullptr, "TotalPackageCount", -1);
  if (packages <= 0) {
    Hw()->traceMIN(__LINE__, kUnit, m, "[E] Invalid physical package count %d", packages);
    return nullptr;
  }
  KelTable* out = new KelTable(getGroupId(), getGroupVersion());
  unsigned long index = 0;
  for (int p = 0; p < packages; ++p) {
    const VtNode* proc = table->getChild("Processor", p);
    Hw()->traceMAX(__LINE__, kUnit, m, "CPUSURVEY proc %d = %p", p, static_cast<const void*>(proc));
    // TotalPackageCount promised this node, so its absence means the data is inconsistent and the
    // rows made so far are discarded.
    if (!proc) {
      Hw()->traceMIN(__LINE__, kUnit, m, "[E] Failed to read proc #%d from CPUSURVEY data", p);
      delete out;
      return nullptr;
    }
    int cores = proc->getValue(nullptr, "TotalCoreCount", -1);
    // The package's own count is preferred, and the CPUSURVEY value replaces it when it is missing
    // or not positive. If that is missing too, the package counts as having one core.
    if (cores <= 0) cores = proc->getValue("CPUSURVEY", "CorePerPackageCount", 1);
    int threads = proc->getValue(nullptr, "ProcsPerCore", -1);
    if (threads <= 0) threads = proc->getValue("CPUSURVEY", "HtPerCoreCount", 1);
    // Checked before the row loop starts, since each core allocates a row and its attributes.
    if (cores > kMaxProcessors) {
      Hw()->traceMIN(__LINE__, kUnit, m, "[E] Failed to read proc #%d from CPUSURVEY data", p);
      delete out;
      return nullptr;
    }
    std::string manufacturer = proc->getValue(nullptr, "Manufacturer", "");
    int family = proc->getValue("CPUSURVEY", "Family", 0);
    int model = proc->getValue("CPUSURVEY", "Model", 0);
    int stepping = proc->getValue("CPUSURVEY", "Stepping", 0);
    int clock = proc->getValue(nullptr, "CpuClockMHz", 0);
    // The pieces are joined without separators, and their order and the fixed parts belong to the
    // id. Manufacturer "X", clock 2400, family 6, model 85 and stepping 7 give
    // "Xi386024002400006857". Changing a piece gives the same hardware a new id.
    std::string identity = manufacturer + "i386" + "0" + std::to_string(clock) + std::to_string(clock) + "0" + "0" +
                           std::to_string(family) + std::to_string(model) + std::to_string(stepping);
    // One id serves all the cores of the package, so the buffer is freed after the core loop and
    // not inside it. Two packages with equal values get equal ids.
    char* id = md5_checksum(identity.c_str());
    for (int c = 0; c < cores; ++c) {
      KelTableRow* row = new KelTableRow();
      // The number runs on across packages: two packages of four cores give 1 to 8.
      row->addAttrib(new KelTableAttrib(1, ++index));
      row->addAttrib(new KelTableAttrib(2, static_cast<const char*>(id)));
      row->addAttrib(new KelTableAttrib(3, "i386"));
      row->addAttrib(new KelTableAttrib(4, static_cast<unsigned long>(clock)));
      row->addAttrib(new KelTableAttrib(5, static_cast<unsigned long>(clock)));
      row->addAttrib(new KelTableAttrib(6, 0UL));
      row->addAttrib(new KelTableAttrib(7, manufacturer.c_str()));
      row->addAttrib(new KelTableAttrib(8, ""));
      row->addAttrib(new KelTableAttrib(10, static_cast<unsigned long>(family)));
      row->addAttrib(new KelTableAttrib(11, static_cast<unsigned long>(model)));
      row->addAttrib(new KelTableAttrib(12, static_cast<unsigned long>(stepping)));
      // With one thread per core the attribute is left out of the row altogether, not written as
      // an empty text.
      if (threads > 1) row->addAttrib(new KelTableAttrib(42, "H"));
      out->addRow(row);
    }
    free(id);
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "Processor Group");
  return out;
}

namespace {

// Casting a negative number straight to unsigned long would give a huge value, so it becomes 0.
unsigned long NotNegative(int v) { return v > 0 ? static_cast<unsigned long>(v) : 0UL; }

// Replaces an empty text as well as a missing one, since the getValue defaults cover only missing
// values. The text must not be null.
const char* OrUnknown(const char* text) { return strcmp(text, "") == 0 ? "Unknown" : text; }

}  // namespace

// Does not use TotalPackageCount: the rows end at the first position without a Processor node. If
// there is none at position 0, the result is an empty table, while a failed probe gives null.
KelTable* PhysicalProcessorGroup::getTable() {
  const char* m = "getTableLeg()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "PhysicalProcessorGroup");
  // Initialised before the zone queries that follow. What they find is only traced and does not
  // change the table.
  slm_zones_init();
  if (slm_zones_supported()) {
    Hw()->traceMAX(__LINE__, kUnit, m, "zones are supported");
    if (slm_zones_isglobal() == 0) {
      Hw()->traceMAX(__LINE__, kUnit, m, "zone is non-global");
      char pool[100];
      if (slm_zones_getpoolid(pool, sizeof pool) == 0) Hw()->traceMAX(__LINE__, kUnit, m, "shared pool detected (%s)", pool);
    }
  }
  KelTable* out = nullptr;
  VtExecInfo* vt = getCpusurveyVT();
  const VtNode* table = nullptr;
  if (!vt) {
    Hw()->traceMIN(__LINE__, kUnit, m, "[E] %s", "Cannot execute VT command");
  } else if (vt->result != 0) {
    Hw()->traceMIN(__LINE__, kUnit, m, "[E] VT command returned %d", vt->result);
  } else if (!vt->root) {
    Hw()->traceMIN(__LINE__, kUnit, m, "ERROR: %s", "vti->vtData is NULL");
  } else if (!(table = vt->root->getChild("ProcessorTable", 0))) {
    Hw()->traceMIN(__LINE__, kUnit, m, "[E] Failed to get ProcessorTable");
  } else {
    out = new KelTable(getGroupId(), getGroupVersion());
    for (int p = 0;; ++p) {
      const VtNode* proc = table->getChild("Processor", p);
      if (!proc) break;
      Hw()->traceMAX(__LINE__, kUnit, m, "Default values from CPUSURVEY");
      const char* manufacturer = proc->getValue(nullptr, "Manufacturer", "Unknown");
      const char* family = proc->getValue(nullptr, "Family", "Unknown");
      const char* type = proc->getValue(nullptr, "Type", "Unknown");
      int cores = proc->getValue(nullptr, "TotalCoreCount", 0);
      int procs = proc->getValue(nullptr, "TotalProcCount", 0);
      int clock = proc->getValue(nullptr, "CpuClockMHz", 0);
      int l2 = proc->getValue(nullptr, "L2CacheSizeKB", 0);
      int l3 = proc->getValue(nullptr, "L3CacheSizeKB", 0);
      const char* brand = proc->getValue(nullptr, "BrandName", "");
      const char* signature = proc->getValue(nullptr, "Signature", "");
      int is64 = proc->getValue(nullptr, "Is64bit", -1);
      int iem64t = proc->getValue("Features", "IEM64T", -1);
      // The IEM64T value serves as the default for LM. With Is64bit and LM both missing and IEM64T
      // at 1, lm is 1, is64 takes it over, and column 12 shows "Y".
      int lm = proc->getValue("Features", "LM", iem64t);
      int activeProcs = proc->getValue(nullptr, "ActiveProcCount", 0);
      int activeCores = proc->getValue(nullptr, "ActiveCoreCount", 0);
      Hw()->traceMAX(__LINE__, kUnit, m, "CPUSURVEY data retrieved for proc %d", p + 1);
      if (is64 < 0) is64 = lm;
      // Guards against dividing by a missing core count. The division is whole: 16 processors on 8
      // cores give 2.
      int perCore = cores > 0 ? procs / cores : 0;
      char position[16];
      snprintf(position, sizeof position, "%ld", static_cast<long>(p + 1));
      KelTableRow* row = new KelTableRow();
      row->addAttrib(new KelTableAttrib(1, static_cast<const char*>(position)));
      row->addAttrib(new KelTableAttrib(2, NotNegative(cores)));
      row->addAttrib(new KelTableAttrib(3, NotNegative(perCore)));
      row->addAttrib(new KelTableAttrib(4, OrUnknown(manufacturer)));
      row->addAttrib(new KelTableAttrib(5, OrUnknown(family)));
      row->addAttrib(new KelTableAttrib(6, OrUnknown(type)));
      row->addAttrib(new KelTableAttrib(7, NotNegative(clock)));
      row->addAttrib(new KelTableAttrib(8, NotNegative(l2)));
      row->addAttrib(new KelTableAttrib(9, NotNegative(l3)));
      row->addAttrib(new KelTableAttrib(10, OrUnknown(brand)));
      row->addAttrib(new KelTableAttrib(11, OrUnknown(signature)));
      // A value still negative after the fallbacks means unknown and is written as an empty text,
      // distinct from "N".
      row->addAttrib(new KelTableAttrib(12, is64 > 0 ? "Y" : is64 == 0 ? "N" : ""));
      row->addAttrib(new KelTableAttrib(13, NotNegative(activeProcs)));
      row->addAttrib(new KelTableAttrib(14, NotNegative(activeCores)));
      out->addRow(row);
    }
  }
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "PhysicalProcessorGroup");
  return out;
}

// ---- the firmware device tree

namespace {

// Requests of the firmware device (no such device on Linux: every request fails).
const unsigned long kOpromNext = ('O' << 8) | 1;
const unsigned long kOpromChild = ('O' << 8) | 2;

// Sends nodeId in oprom_array and reads the answer from the same bytes, so the buffer must hold an
// int. Returns -1 if the allocation or the request fails. doneFormat must take a string and then
// an int, in that order.
int Walk(int nodeId, int fd, unsigned long request, const char* method, const char* failed, const char* done,
         const char* doneFormat) {
  openpromio* r = opp_zalloc(4);
  if (!r) return -1;
  memcpy(r->oprom_array, &nodeId, sizeof nodeId);
  if (ioctl(fd, request, r) < 0) {
    // The error text is taken before opp_free, because a later library call may change errno.
    Hw()->traceMidExit(__LINE__, kUnit, method, "hardware %s %s %s", failed, strerror(errno), "return -1");
    opp_free(r);
    return -1;
  }
  int id = 0;
  memcpy(&id, r->oprom_array, sizeof id);
  opp_free(r);
  Hw()->traceMidExit(__LINE__, kUnit, method, doneFormat, done, id);
  return id;
}

}  // namespace

// The 8 bytes come on top of the requested size, while oprom_size records only the size asked for.
// The memory is zeroed, null is returned when there is none, and the record must go back through
// opp_free.
openpromio* opp_zalloc(unsigned int size) {
  openpromio* r = static_cast<openpromio*>(calloc(1, static_cast<size_t>(size) + 8));
  if (r) r->oprom_size = size;
  return r;
}

void opp_free(openpromio* record) { free(record); }

int peer(int nodeId, int fd) {
  Hw()->traceMidEntry(__LINE__, kUnit, "peer", "hardware %s %08X %s %d", "##### peer nodeid ", nodeId, "fd", fd);
  return Walk(nodeId, fd, kOpromNext, "peer", "ioctl OPROMNEXT failed:", "##### return i= ", "hardware %s %08X");
}

// Differs from peer in the request it sends and in tracing ids with at least four hex digits
// instead of eight.
int child(int nodeId, int fd) {
  Hw()->traceMidEntry(__LINE__, kUnit, "child", "hardware %s %04X %s %d", "Entering child: nodeid", nodeId, "fd", fd);
  return Walk(nodeId, fd, kOpromChild, "child", "ioctl OPROMCHILD failed:", "nodeid return i= ", "hardware %s %04X");
}
