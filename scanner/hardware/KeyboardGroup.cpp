// The Keyboard table: the keyboard device's type and layout as a description.
#include <fcntl.h>
#include <stdio.h>

#include "platform/kbd/kbd.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

namespace {

const char kUnit[] = "hardware/KeyboardGroup";

TraceWrap* Hw() { return TraceWrap::getKivoHw(); }

// Indexed directly by layouts 0 to 14; the range test in keyboardDescription must change along
// with the number of names.
const char* const kType4[] = {"US Unix", "US Unix", "Belgium/France", "French Canadian", "Danish", "German",
                              "Italian", "Dutch", "Norwegian", "Portuguese", "Spanish", "Swedish/Finnish",
                              "Swiss/French", "Swiss/German", "UK"};
// Eighteen names shared by two layout ranges, 33 to 50 and 80 to 97, each reduced to 0 to 17 by
// subtracting its start.
const char* const kType5[] = {"US PC", "US Unix", "French", "Danish", "German", "Italian", "Dutch", "Norwegian",
                              "Portuguese", "Spanish", "Swedish/Finnish", "Swiss/French", "Swiss/German", "UK",
                              "Korean", "Taiwanese", "Nihon-go", "French Canadian"};

}  // namespace

// Fills the caller's buffer, cut to size, and returns that same buffer.
const char* keyboardDescription(int type, int layout, char* buffer, unsigned int size) {
  switch (type) {
    case -1: snprintf(buffer, size, "%s", ""); break;
    case 0: snprintf(buffer, size, "%s", "MS103SD32-2"); break;
    case 1: snprintf(buffer, size, "%s", "Sun VT100"); break;
    case 2: snprintf(buffer, size, "%s", "Sun Type-2"); break;
    case 3: snprintf(buffer, size, "%s", "Sun Type-3"); break;
    case 15: snprintf(buffer, size, "%s", "Generic ASCII Terminal"); break;
    case 101: snprintf(buffer, size, "%s", "Type 101 AT keyboard"); break;
    case 129: snprintf(buffer, size, "%s", "Sun VT220"); break;
    case 130: snprintf(buffer, size, "%s", "Sun VT220i"); break;
    // Type 4 covers several models, told apart by layout: 2 gives "Sun Type-4 Belgium/France", 35
    // gives "Sun Type-5 French", 80 gives "Sun Compact 1 US PC", and 60, which lies in no range,
    // gives "Sun Type-4 Layout 60".
    case 4:
      if (layout >= 0 && layout <= 14) {
        snprintf(buffer, size, "Sun Type-4 %s", kType4[layout]);
      } else if (layout >= 33 && layout <= 50) {
        snprintf(buffer, size, "Sun Type-5 %s", kType5[layout - 33]);
      } else if (layout >= 80 && layout <= 97) {
        snprintf(buffer, size, "Sun Compact 1 %s", kType5[layout - 80]);
      } else {
        snprintf(buffer, size, "Sun Type-4 Layout %d", layout);
      }
      break;
    default:
      // A layout of 0 is left out of the text: type 6 gives "Sun Type-6", and with layout 3 "Sun
      // Type-6 Layout 3".
      if (layout != 0) {
        snprintf(buffer, size, "Sun Type-%d Layout %d", type, layout);
      } else {
        snprintf(buffer, size, "Sun Type-%d", type);
      }
      break;
  }
  return buffer;
}

KelTable* KeyboardGroup::getTable() {
  const char* m = "getTable()";
  Hw()->traceMidEntry(__LINE__, kUnit, m, "hardware %s", "KeyboardGroup");
  int type = -1, layout = 0;
  int fd = kbd_open("/dev/kbd", O_WRONLY);
  // The type is essential: without a device or an answer there is no table, and the caller gets
  // null.
  if (fd <= 0 || kbd_ioctl(fd, KIOCTYPE, &type) < 0) {
    // Descriptor 0 counts as no device, but it was opened here: it is given back too.
    if (fd >= 0) kbd_close(fd);
    Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "KeyboardGroup Return NULL");
    return nullptr;
  }
  // The layout is optional. If the query fails it is set to 0, so a type 4 keyboard is then
  // described as "Sun Type-4 US Unix".
  if (kbd_ioctl(fd, KIOCLAYOUT, &layout) < 0) layout = 0;
  kbd_close(fd);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware Keyboard TYPE= %d", type);
  Hw()->traceMAX(__LINE__, kUnit, m, "hardware Keyboard Layout= %d", layout);
  char text[64];
  keyboardDescription(type, layout, text, sizeof text);
  // One row with one attribute, id 1. Each addition hands ownership on, so deleting the returned
  // table frees them all.
  KelTable* table = new KelTable(getGroupId(), getGroupVersion());
  KelTableRow* row = new KelTableRow();
  row->addAttrib(new KelTableAttrib(1, static_cast<const char*>(text)));
  table->addRow(row);
  Hw()->traceMidExit(__LINE__, kUnit, m, "hardware %s", "KeyboardGroup");
  return table;
}
