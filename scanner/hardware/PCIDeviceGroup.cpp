// The PCI Device table: the devices directly below a PCI node of the device tree listing.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/shellcmd/shellcmd.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/PCIDeviceGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

bool Blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

KelTable* PCIDeviceGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "PCIDeviceGroup");
  FILE* f = shellOpen("(sysdef) 2>/dev/null");
  if (!f) {
    Hw()->traceMAX(__LINE__, kUnit, m, "cannot popen sysdef!");
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware PCIDeviceGroup");
    return nullptr;
  }
  KelTable* table = nullptr;
  std::string seen;
  bool inPci = false;
  unsigned long count = 0;
  char line[1024];
  // A line longer than one read comes in pieces; only its first piece is looked at, or
  // text from mid-line would open or close a section or be tabled as a device.
  bool lineStart = true;
  while (fgets(line, sizeof line, f)) {
    bool starts = lineStart;
    size_t len = strlen(line);
    lineStart = len > 0 && line[len - 1] == '\n';
    if (!starts) continue;
    if (!Blank(line[0])) {
      inPci = strncmp(line, "pci", 3) == 0;
      continue;
    }
    if (!inPci) continue;
    const char* p = line;
    while (*p && Blank(*p)) ++p;
    if (!*p || p != line + 1) continue;
    const char* end = p;
    while (*end && !Blank(*end)) ++end;
    std::string name(p, end);
    if (!name.empty() && name.back() == ',') name.pop_back();
    if (name.empty()) continue;
    std::string marker = "_" + name + "-";
    if (seen.find(marker) != std::string::npos) continue;
    ++count;
    if (!table) table = new KelTable(getGroupId(), getGroupVersion());
    KelTableRow* row = new KelTableRow();
    row->addAttrib(new KelTableAttrib(1, count));
    row->addAttrib(new KelTableAttrib(2, name.c_str()));
    table->addRow(row);
    if (seen.size() + marker.size() + 1 < 2048) seen += marker;
  }
  shellClose(f);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware PCIDeviceGroup");
  return table;
}
