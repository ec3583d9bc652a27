// The Scan Info table (maker, version, scan and build time, uptime), the ComponentID table
// (the machine's identity) and the UNIX System Params table (run level and node name).
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <time.h>

#include <string>

#include "platform/sysinfo/sysinfo.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/HwUtil.h"
#include "scanner/hardware/Smbios.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

// Builds three tables of a single row each: facts about the scan, the identity of the machine, and
// the run level with the node name. Each getTable gathers its values first and then writes them
// under fixed column ids. A source that fails does not cancel the table; its values stay zero or
// empty, or are left out of the row. The methods share no data, though the first and the last both
// depend on hostRunLevel.
const char kUnit[] = "hardware/ScanInfoGroups";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

}  // namespace

KelTable* ScanInfoGroup::getTable() {
  const char* m = "getTable()";
  time_t now = time(nullptr);
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "ScanInfoGroup");
  unsigned long uptime = 0;
  std::string line;
  long since = 0;
  // The run-level record of the host's utmp file, the record getutid finds, read through
  // platform/sysinfo so that a fixture host can stand in.
  if (!hostRunLevel(line, since)) {
    Hw()->traceMIN(__LINE__, kUnit, m, "hardware %s", "getutid is NULL: setting uptime to 0");
  } else if (now > 0 && since > 0 && now - since > 0) {
    // Uptime is the time since the run-level record: now 1000600 and since 1000000 give 600. A
    // record dated in the future fails the test above and leaves 0, where the unsigned cast would
    // otherwise give a huge number.
    uptime = static_cast<unsigned long>(now - since);
  }
  time_t scanTime = time(nullptr);
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, "Vantor Systems Inc."));
  // The suffix makes the argument an unsigned long, matching the type used for the other unsigned
  // columns.
  row->addAttrib(new KelTableAttrib(2, 2UL));
  row->addAttrib(new KelTableAttrib(3, 7UL));
  row->addAttrib(new KelTableAttrib(7, 0UL));
  row->addAttrib(new KelTableAttrib(9, 1001UL));
  row->addAttrib(new KelTableAttrib(4, static_cast<long>(scanTime)));
  row->addAttrib(new KelTableAttrib(5, static_cast<const char*>(getBuildDate())));
  row->addAttrib(new KelTableAttrib(6, uptime));
  table->addRow(row);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "ScanInfoGroup");
  return table;
}

KelTable* ComponentIDGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "ComponentIDGroup");
  char type[32];
  // strncpy adds no terminator when the source fills its limit. Zeroing the buffer and copying at
  // most 31 characters keeps the last byte as the terminator.
  memset(type, 0, sizeof type);
  // Starting from null lets the free calls at the end run even when the SMBIOS read has set
  // nothing.
  char *manufacturer = nullptr, *product = nullptr, *machineType = nullptr, *version = nullptr, *serial = nullptr;
  if (SMBIOS_GetSystemInfo(&manufacturer, &product, &machineType, &version, &serial) != -1) {
    // The type buffer holds 31 characters; a longer type is cut.
    if (machineType) strncpy(type, machineType, sizeof type - 1);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Manufacter=<%s>", manufacturer ? manufacturer : "");
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Product=<%s>", product ? product : "");
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Version=<%s>", version ? version : "");
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware SerialNumber=<%s>", serial ? serial : "");
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Type=<%s>", type);
  } else {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware Unable to READ the SMBIOS INFO");
  }
  char buf[1024];
  std::string platform, hwSerial;
  // A result of 0 or less leaves the text empty. The buffer is reused by the next call, so the
  // value is copied out first.
  if (sysinfo(SI_PLATFORM, buf, sizeof buf) > 0) {
    platform = buf;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware si_platform=%s", platform.c_str());
  }
  if (sysinfo(SI_HW_SERIAL, buf, sizeof buf) > 0) {
    hwSerial = buf;
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware si_hwserial=%s", hwSerial.c_str());
  }
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  KelTableRow* row = new KelTableRow();
  // The cast makes the char pointer a const char pointer for the constructor. These pointers can
  // still be null here, while type is at worst an empty text.
  row->addAttrib(new KelTableAttrib(1, static_cast<const char*>(manufacturer)));
  row->addAttrib(new KelTableAttrib(2, static_cast<const char*>(product)));
  row->addAttrib(new KelTableAttrib(4, static_cast<const char*>(serial)));
  row->addAttrib(new KelTableAttrib(7, static_cast<const char*>(type)));
  // This is the serial reported by the operating system; the one from SMBIOS goes into column 4.
  row->addAttrib(new KelTableAttrib(13, hwSerial.c_str()));
  row->addAttrib(new KelTableAttrib(14, platform.c_str()));
  table->addRow(row);
  // Freed only after the row has been built from them. version was used just for the trace, but it
  // still has to be released here.
  free(manufacturer);
  free(product);
  free(serial);
  free(machineType);
  free(version);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware ComponentIDGroup");
  return table;
}

KelTable* UnixSystemParamsGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "UnixSystemParamsGroup");
  struct utsname names;
  // Zeroing the structure makes nodename an empty string, so the trace and the two columns below
  // have valid text.
  if (uname(&names) != 0) memset(&names, 0, sizeof names);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "uname nodename=", names.nodename);
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  KelTableRow* row = new KelTableRow();
  std::string line;
  long since = 0;
  // Without a run-level record, columns 1 and 2 are absent from the row, but the node name is
  // still reported.
  if (hostRunLevel(line, since)) {
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %s", "RUNLEVEL line=", line.c_str());
    time_t t = since;
    struct tm local;
    char when[64] = "";
    // asctime_r needs room for at least 26 bytes. If the conversion to local time fails, the text
    // stays empty, and only the trace is affected.
    if (localtime_r(&t, &local)) asctime_r(&local, when);
    Hw()->traceMAX(__LINE__, kUnit, m, "hardware %s %ld %s", "RUNLEVEL uptime=", since, when);
    // The level is the line's last character as a digit (run-level S gives 35).
    unsigned long level = static_cast<unsigned long>(static_cast<unsigned char>(line.back()) - '0');
    row->addAttrib(new KelTableAttrib(1, since));
    row->addAttrib(new KelTableAttrib(2, level));
  }
  // Columns 3 and 4 both carry the node name from uname.
  row->addAttrib(new KelTableAttrib(3, static_cast<const char*>(names.nodename)));
  row->addAttrib(new KelTableAttrib(4, static_cast<const char*>(names.nodename)));
  table->addRow(row);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "UnixSystemParamsGroup");
  return table;
}
