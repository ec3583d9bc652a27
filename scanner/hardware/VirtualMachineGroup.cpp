// The VirtualMachine table: one row per guest of the guest file-system table.
#include "scanner/base/MountList.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/VirtualMachineGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

}  // namespace

KelTable* VirtualMachineGroup::getTable() {
  Hw()->traceMidEntry(__LINE__, kUnit, "getTable", "hardware %s", "VirtualMachineGroup");
  GuestFsList guests;
  int n = guests.getCount();
  if (n <= 0) {
    Hw()->traceMidExit(__LINE__, kUnit, "getTable()", "hardware %s", "VirtualMachineGroup");
    return nullptr;
  }
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  for (int i = 0; i < n; ++i) {
    String id = guests.getGuestId(i);
    String mount = guests.getMountPoint(i);
    const char* idText = id;
    const char* mountText = mount;
    KelTableRow* row = new KelTableRow();
    Hw()->traceMAX(__LINE__, kUnit, "getTable", "hardware Virtual Machine %d, Name = %s ", n, idText);
    row->addAttrib(new KelTableAttrib(1, idText));
    Hw()->traceMAX(__LINE__, kUnit, "getTable", "hardware Virtual Machine %d, Number = [%d] ", n, i);
    row->addAttrib(new KelTableAttrib(2, static_cast<unsigned long>(i)));
    Hw()->traceMAX(__LINE__, kUnit, "getTable", "hardware Virtual Machine %d, ID = %s ", n, idText);
    row->addAttrib(new KelTableAttrib(3, idText));
    Hw()->traceMAX(__LINE__, kUnit, "getTable", "hardware Virtual Machine %d, MountPoint = %s ", n, mountText);
    row->addAttrib(new KelTableAttrib(14, mountText));
    table->addRow(row);
  }
  Hw()->traceMidExit(__LINE__, kUnit, "getTable()", "hardware %s", "VirtualMachineGroup");
  return table;
}
