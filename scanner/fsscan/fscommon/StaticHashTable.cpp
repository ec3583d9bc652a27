#include "scanner/fsscan/fscommon/StaticHashTable.h"

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>

#include "scanner/fsscan/fscommon/WideText.h"

namespace {

// Any fixed table spreads the slots; this one is a multiplicative sequence.
struct ScatterTable {
  unsigned v[256];
  ScatterTable() {
    unsigned x = 0x9E3779B9u;
    for (unsigned& e : v) {
      x = x * 1664525u + 1013904223u;
      e = x;
    }
  }
};
const ScatterTable kScatter;

}  // namespace

StaticHashTable::StaticHashTable(const std::vector<std::wstring>& strings, bool ignoreCase)
    : strings_(strings), ignoreCase_(ignoreCase) {
  size_t size = 16;
  while (size <= 3 * strings_.size()) size *= 2;
  slots_.assign(size, -1);
  mask_ = static_cast<unsigned>(size - 1);
  // A salt from the time, drawn without touching the process's own generator.
  unsigned seed = static_cast<unsigned>(time(nullptr));
  salt_ = static_cast<unsigned>(rand_r(&seed));
  for (size_t i = 0; i < strings_.size(); ++i) hash_insert(static_cast<int>(i));
}

unsigned StaticHashTable::scatter(const wchar_t* text) const {
  unsigned value = 0;
  for (const wchar_t* p = text; *p; ++p) {
    wchar_t c = ignoreCase_ ? static_cast<wchar_t>(towlower(static_cast<wint_t>(*p))) : *p;
    value = kScatter.v[static_cast<unsigned>(c) & 0xff] + 2 * value;
  }
  return value;
}

void StaticHashTable::hash_insert(int index) {
  unsigned s = scatter(strings_[static_cast<size_t>(index)].c_str());
  unsigned slot = s & mask_;
  for (unsigned c = 1; slots_[slot] != -1; ++c) slot = (s + c + salt_) & mask_;
  slots_[slot] = index;
}

bool StaticHashTable::hash_find(const wchar_t* text) const {
  if (!text) return false;
  unsigned s = scatter(text);
  unsigned slot = s & mask_;
  // At most every slot once: the table is never full (3 x count < size).
  for (unsigned c = 1; c <= slots_.size(); ++c) {
    int i = slots_[slot];
    if (i < 0) return false;
    const wchar_t* have = strings_[static_cast<size_t>(i)].c_str();
    if (ignoreCase_ ? fscan::wcscasecmp(have, text) == 0 : wcscmp(have, text) == 0) return true;
    slot = (s + c + salt_) & mask_;
  }
  return false;
}
