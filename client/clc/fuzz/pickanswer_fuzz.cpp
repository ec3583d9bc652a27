// Feeds arbitrary answers to the pick window's selection language; the first byte's low
// six bits give the list length (0 to 63), its bit 6 single selection (the list then
// starts unmarked).  Marks stay 0 or 1, nothing past the list changes, the result is 0
// or 10896; without ranges a locked entry keeps its mark, and with single selection at
// most one entry is marked.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/clc/zrcpick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int count = data[0] & 0x3F;
  const int single = (data[0] & 0x40) ? 1 : 0;
  std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
  answer.resize(strlen(answer.c_str()));
  std::vector<pickTextEntry_t> entries(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    entries[static_cast<size_t>(i)].locked = (i % 3) == 2;
    entries[static_cast<size_t>(i)].selected = single ? 0 : (i % 2);
  }
  const int rc = ProcessAnswer(entries.data(), count, answer.c_str(), single);
  if (rc != 0 && rc != 10896) __builtin_trap();
  const bool rangesUsed = answer.find_first_of("+-") != std::string::npos;
  int marked = 0;
  for (int i = 0; i < count; ++i) {
    const pickTextEntry_t& e = entries[static_cast<size_t>(i)];
    if (e.selected != 0 && e.selected != 1) __builtin_trap();
    // Without ranges a locked entry keeps its mark unless single selection cleared it.
    if (!rangesUsed && !single && e.locked && e.selected != (i % 2)) __builtin_trap();
    marked += e.selected;
  }
  if (single && !rangesUsed && marked > 1) __builtin_trap();
  if (entries[static_cast<size_t>(count)].selected != 0) __builtin_trap();
  return 0;
}
