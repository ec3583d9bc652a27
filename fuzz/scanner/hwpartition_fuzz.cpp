// The Partition collector's walk over a mount table of any bytes.  Mount points are
// taken below the fuzz folder (an entry's mount point is prefixed with it), so every
// statvfs asks a path of ours.  Properties: a table (the file opens), no more rows than
// lines, every row with its twelve attributes and indices 1, 2, 3 ... in order.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/hardware/Collectors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = zorfuzz::TempDir("hwpartition");
  // Each line's second field gets the folder in front of it.
  std::string text;
  size_t lines = 1;
  for (const std::string& line : zorfuzz::Split(data, size, '\n', 4096)) {
    size_t blank = line.find(' ');
    text += blank == std::string::npos ? line : line.substr(0, blank + 1) + dir + line.substr(blank + 1);
    text += '\n';
    ++lines;
  }
  std::string table = dir + "/mounts";
  if (!zorfuzz::WriteFile(table, text.data(), text.size())) abort();
  PartitionGroup::setMountTablePath(table.c_str());
  PartitionGroup group;
  KelTable* t = group.getTable();
  if (!t) __builtin_trap();
  if (t->getRowCount() > lines) __builtin_trap();
  unsigned long index = 0;
  t->reset();
  while (KelTableRow* row = t->getNext()) {
    if (row->getNumAttribs() != 12) __builtin_trap();
    row->reset();
    KelTableAttrib* first = row->getNext();
    if (!first || first->getId() != 1 || first->getAttribPtr()->value.ul != ++index) __builtin_trap();
  }
  delete t;
  return 0;
}
