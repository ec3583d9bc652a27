// The Operating System table: the system's name, release and version, the probe's
// architecture and kernel mode, and the messages locale.
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "platform/sysinfo/sysinfo.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/probe/vt/vt.h"

namespace {

const char kUnit[] = "hardware/OperatingSystemGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

}  // namespace

unsigned long osTypeFromName(const char* name) {
  const kelAttribDef* type = getAttribDefinitionFromId(getGroupDefinitionFromId(KEL_GROUP_OPERATING_SYSTEM), 2);
  for (const kelEnumDef* e = type && name && *name ? type->enums : nullptr; e && e->value != KEL_END_ID; ++e)
    if (strcasecmp(e->text, name) == 0) return e->value;
  return 1;
}

KelTable* OperatingSystemGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "OperatingSystemGroup");
  char buf[1024];
  std::string name, release, version, major, minor;
  long size = sysinfo(SI_SYSNAME, buf, sizeof buf);
  if (size != -1) {
    name = buf;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "OS_Name :", name.c_str());
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "size :", static_cast<int>(size));
  } else {
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s", "sysinfo SI_SYSNAME failed :", strerror(errno));
  }
  size = sysinfo(SI_RELEASE, buf, sizeof buf);
  if (size != -1) {
    release = buf;
    char* save = nullptr;
    if (char* t = strtok_r(buf, ".", &save)) {
      major = t;
      if ((t = strtok_r(nullptr, ".", &save))) minor = t;
    }
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "OS_Version :", release.c_str());
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "size :", static_cast<int>(size));
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "MajorVersion :", major.c_str());
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "MinorVersion :", minor.c_str());
  } else {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "sysinfo SI_RELEASE failed :", strerror(errno));
  }
  size = sysinfo(SI_VERSION, buf, sizeof buf);
  if (size != -1) {
    version = buf;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "SubVersion :", version.c_str());
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %d", "size :", static_cast<int>(size));
  } else {
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s %s", "sysinfo SI_VERSION failed :", strerror(errno));
  }
  std::string arch, kernelMode;
  VtExecInfo* vt = getCpusurveyVT();
  if (!vt) {
    Hw()->traceMIN(__LINE__, kUnit, m, "ERROR! Failed to execute cpusurvey command");
  } else if (vt->result != 0 || !vt->root) {
    Hw()->traceMIN(__LINE__, kUnit, m, "ERROR! cpusurvey command failed with error=%d data=%p", vt->result,
                   static_cast<void*>(vt->root));
  } else {
    arch = vtGetValue(vt, "ProcessorTable", "OSSystemArch", "");
    kernelMode = vtGetValue(vt, "ProcessorTable", "OSKernelMode", "");
  }
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Arch retrieved=", arch.c_str());
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "Kernel mode retrieved=", kernelMode.c_str());

  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, name.c_str()));
  // The type of the system actually running, by its name (a fixed "SunOS" would be wrong
  // on any other system).
  row->addAttrib(new KelTableAttrib(2, osTypeFromName(name.c_str())));
  row->addAttrib(new KelTableAttrib(3, static_cast<unsigned long>(atol(major.c_str()))));
  row->addAttrib(new KelTableAttrib(4, static_cast<unsigned long>(atol(minor.c_str()))));
  row->addAttrib(new KelTableAttrib(5, version.c_str()));
  row->addAttrib(new KelTableAttrib(10, arch.c_str()));
  row->addAttrib(new KelTableAttrib(11, kernelMode.c_str()));
  const char* locale = setlocale(LC_MESSAGES, "");
  if (!locale) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s", "setlocale returned NULL");
    locale = setlocale(LC_MESSAGES, nullptr);
  }
  row->addAttrib(new KelTableAttrib(15, locale));
  table->addRow(row);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "OperatingSystemGroup");
  return table;
}
