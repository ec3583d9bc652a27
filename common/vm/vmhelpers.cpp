// Helpers of the virtual-machine operations.
#include "common/vm/vmhelpers.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/mem/zormem.h"
#include "common/unx/psproc.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {
// The exit code of the time-out utility for a command it had to kill (124, the number
// that rc.h names RC_FIO_NO_PATH).
constexpr int kKilledAtTimeout = RC_FIO_NO_PATH;

void keep256(std::string& field, const char* text) {
  field.assign(text ? text : "");
  if (field.size() > VM_TEXT_MAX) field.resize(VM_TEXT_MAX);
}
}  // namespace

void vmFileLevelRestoreParameter::SetExportParameter(const char* text) { keep256(m_strExportParameter, text); }
void vmFileLevelRestoreParameter::SetMountPoint(const char* text) { keep256(m_strMountPoint, text); }
void vmFileLevelRestoreParameter::SetMountTag(const char* text) { keep256(m_strMountTag, text); }
void vmFileLevelRestoreParameter::SetISCSIServerAddress(const char* text) { keep256(m_strISCSIServerAddress, text); }

std::string vmFileLevelRestoreParameter::toString() const {
  std::string s = "vmFileLevelRestoreParameter:\n";
  s += "  m_uiOsType              : " + std::to_string(m_uiOsType) + "\n";
  s += "  m_bExportFs (1=bTrue)   : " + std::to_string(m_bExportFs) + "\n";
  s += "  m_strExportParameter    : " + m_strExportParameter + "\n";
  s += "  m_strMountPoint         : " + m_strMountPoint + "\n";
  s += "  m_strISCSIServerAddress : " + m_strISCSIServerAddress + "\n";
  s += "  m_strMountTag           : " + m_strMountTag + "\n";
  return s;
}

int executeLinuxCommandWithTimeout(const char* command, std::string& output, int seconds) {
  const char* fn = "executeLinuxCommandWithTimeout";
  output.clear();
  if (!command) return RC_INVALID_PARM;
  std::string full;
  try {
    full = seconds != 0 ? "timeout " + std::to_string(seconds) + " " + command : std::string(command);
  } catch (const std::bad_alloc&) {
    return RC_NO_MEMORY;
  }
  TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: Full command string: %s\n", fn, full.c_str());
  char* captured = nullptr;
  const int rc = psCmdExecute(full.c_str(), 1, &captured, 1);
  if (captured) {
    output = captured;
    zorFree(captured, trSrcFile, __LINE__);
  }
  if (rc == kKilledAtTimeout) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
             "%s Command %s failed to return and was killed by the OS because the timeout of %d sec was reached.\n",
             fn, command, seconds);
    trLogDiagMsg(trSrcFile, __LINE__, TR_VMGEN,
                 "%s Command %s failed to return and was killed by the OS because the timeout of %d sec was reached.\n",
                 fn, command, seconds);
  }
  TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: Command Output:\n%s\n", fn, output.c_str());
  return rc;
}

std::string ConvertSnapShotDateToString(const char* dateText) {
  nfDate d{};
  if (dateText) dateConvert(dateText, &d);
  char out[VM_TEXT_MAX + 1];
  snprintf(out, sizeof out, "%.4d-%.2d-%.2d-%.2d_%.2d_%.2d", static_cast<int>(GetTwo(d.year)), d.mon, d.day, d.hour,
           d.min, d.sec);
  return out;
}

std::string SanitizeString(const char* text, const char* allowed) {
  std::string out;
  if (!text || !allowed) return out;
  for (const char* p = text; *p; ++p)
    if (strchr(allowed, *p)) out += *p;
  return out;
}

WMIVM::WMIVM() : text256{}, text1025{}, values{0, 1, 0, 1, 0, 0} { dateSetMinusInfinite(&date); }

void WMIVM::Clone(WMIVM* copy) const {
  if (!copy) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s Null pointer copyP=%p\n", "WMIVM::Clone", static_cast<void*>(copy));
    return;
  }
  if (copy == this) return;
  copy->date = date;
  memcpy(copy->values, values, sizeof values);
  copy->name = name;
  copy->caption = caption;
  copy->guid = guid;
  memcpy(copy->text256, text256, sizeof text256);
  memcpy(copy->text1025, text1025, sizeof text1025);
  copy->disks = disks;
}

void psWMIVMDestructor(WMIVM* machine) { delete machine; }

void psWMIVMDestructor(std::vector<WMIVM*>* machines) {
  if (!machines) return;
  for (WMIVM* m : *machines) delete m;
  machines->clear();
  delete machines;
}

int wmiVerifySelectedVMList(std::vector<wmiComponent_t>* components, const std::vector<WMIVM*>* machines,
                            int* selectedCount, std::vector<std::string>* rejected) {
  const char* fn = "wmiVerifySelectedVMList";
  if (!components || !machines || !selectedCount || !rejected) return RC_INVALID_PARM;
  if (*selectedCount == 0) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: No HyperV VMs selected\n", fn);
    return 0;
  }
  for (wmiComponent_t& c : *components) {
    if (!c.selected) continue;
    bool found = false;
    for (const WMIVM* m : *machines)
      if (m && strcasecmp(m->guid.c_str(), c.guid.c_str()) == 0) {
        found = true;
        break;
      }
    if (found) {
      TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: Verified VM guid=%s caption=\"%s\"\n", fn, c.guid.c_str(),
               c.caption.c_str());
      continue;
    }
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: Could not find guid=%s caption=\"%s\"\n", fn, c.guid.c_str(),
             c.caption.c_str());
    c.selected = false;
    if (*selectedCount > 0) --*selectedCount;
    try {
      rejected->push_back(c.caption);
    } catch (const std::bad_alloc&) {
      TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: Out of memory vssCaptionCopy\n", fn);
      break;
    }
  }
  return 0;
}
