// The file-mask set of the query language: plain, suffix ("*text") and prefix ("text*")
// masks found by hashing, other wildcard masks matched one by one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scanner/fsscan/fscommon/StaticHashTable.h"

class FileMaskLookup {
 public:
  enum Kind { KIND_PLAIN = 1, KIND_SUFFIX = 2, KIND_PREFIX = 4, KIND_OTHER = 8 };
  enum { MAX_LENGTH = 4095 };

  // The kind the mask went to, or 0 (ignored, or "*" which matches everything).
  int insert(const wchar_t* mask);
  // Inserts every double-quoted part of text; 0.
  int insert_stringlist(const wchar_t* text);
  // Builds the hash tables; find answers only afterwards.
  void commit_transaction(bool caseSensitive);
  bool find(const wchar_t* name);
  int size() const { return inserted_; }

 private:
  bool lookup_nowildcards(const wchar_t* name);
  bool lookup_leftwildcard(const wchar_t* name);
  bool lookup_rightwildcard(const wchar_t* name);
  bool lookup_hardwildcards(const wchar_t* name);

  int kinds_ = 0;
  bool caseSensitive_ = false;
  bool committed_ = false;
  bool matchAll_ = false;
  unsigned char lengths_[MAX_LENGTH + 1] = {};  // KIND_* bits by text length
  std::vector<std::wstring> plain_, suffix_, prefix_, other_;
  std::unique_ptr<StaticHashTable> plainTable_, suffixTable_, prefixTable_;
  int inserted_ = 0;
  size_t nameLength_ = 0;
};
