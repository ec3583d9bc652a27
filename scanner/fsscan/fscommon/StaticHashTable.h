// A fixed set of wide strings, built once, for fast membership tests.
#pragma once

#include <string>
#include <vector>

class StaticHashTable {
 public:
  // ignoreCase: hash_find compares case-insensitively.
  StaticHashTable(const std::vector<std::wstring>& strings, bool ignoreCase);
  StaticHashTable(const StaticHashTable&) = delete;
  StaticHashTable& operator=(const StaticHashTable&) = delete;

  // Whether text is one of the strings.
  bool hash_find(const wchar_t* text) const;
  // Number of slots: the first of 16, 32, 64, ... above 3 x the string count.
  size_t slotCount() const { return slots_.size(); }

 private:
  void hash_insert(int index);
  unsigned scatter(const wchar_t* text) const;
  std::vector<std::wstring> strings_;
  std::vector<int> slots_;  // indexes into strings_, -1 free
  unsigned mask_;
  unsigned salt_;
  bool ignoreCase_;
};
