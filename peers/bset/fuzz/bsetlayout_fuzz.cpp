// Feeds arbitrary layout texts to the backup-set layout parser.  data= and objinfo= files
// resolve to a fixed small text, so no file is read.  Whatever the parser accepts has a set
// header first and ids that rise by one.
#include <cstdint>
#include <string>

#include "peers/bset/bsetlayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto load = [](const std::string& path, std::vector<unsigned char>* out) {
    if (path.empty() || path[0] == 'x') return false;
    *out = {'0', 'B', '0', '9'};
    return true;
  };
  std::vector<bset::SetData> sets;
  std::string err;
  if (bset::ParseLayout(text, load, &sets, &err) != 0) return 0;
  uint64_t id = 1;
  for (const bset::SetData& s : sets) {
    if (s.header.size() < 122 || s.header[3] != 0xA5) __builtin_trap();
    for (const bset::Member& m : s.members)
      if (m.obj.id != id++ || m.header.size() < 149) __builtin_trap();
  }
  return 0;
}
