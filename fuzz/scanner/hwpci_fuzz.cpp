// The PCI Device collector over a device tree listing of any bytes (the sysdef answer of
// the command table).  Properties: no more rows than lines, indices 1, 2, 3 ... and
// names without a blank, whose trailing comma (sysdef's separator) is gone.  Only that
// one comma goes: a word "i,," is the name "i," (a comma of its own) and is valid, so a
// name may still end in a comma when the listing has one more after it.
#include <cstdint>
#include <string>

#include "platform/shellcmd/shellcmd.h"
#include "scanner/hardware/Collectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);  // the answer is a C text
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  shellSetAnswer("sysdef", text.c_str());
  PCIDeviceGroup group;
  KelTable* t = group.getTable();
  if (t) {
    if (t->getRowCount() == 0 || t->getRowCount() > lines) __builtin_trap();
    unsigned long index = 0;
    t->reset();
    while (KelTableRow* row = t->getNext()) {
      row->reset();
      KelTableAttrib* i = row->getNext();
      KelTableAttrib* n = row->getNext();
      if (!i || !n || i->getAttribPtr()->value.ul != ++index) __builtin_trap();
      std::wstring name = KelStringChars(&n->getAttribPtr()->value.str);
      if (name.empty() || name.find_first_of(L" \t\n") != std::wstring::npos) __builtin_trap();
      // The name's text is converted (bytes outside ASCII may change): its own comma is
      // known only to have stood before sysdef's, as ",," in the listing.
      if (name.back() == L',' && text.find(",,") == std::string::npos) __builtin_trap();
    }
    delete t;
  }
  return 0;
}
