/*
 * Sorts file name masks by shape so that plain, prefix and suffix masks are found by hash and the
 * rest by pattern matching. Masks are inserted first, commit_transaction() then builds the tables,
 * and find() returns false until that has happened. find() leaves the name's length in nameLength_
 * for the lookup methods, and lengths_ records which mask lengths occur for each hashed kind, so
 * other lengths cost no hash lookup.
 */
#include "scanner/fsscan/fscommon/FileMask.h"

#include <cwchar>

#include "scanner/fsscan/fscommon/Wildcard.h"

int FileMaskLookup::insert(const wchar_t* mask) {
  if (matchAll_ || !mask) return 0;
  ++inserted_;
  size_t len = wcslen(mask);
  if (len == 0 || len > MAX_LENGTH) return 0;
  size_t wild = 0;
  for (size_t i = 0; i < len; ++i)
    if (mask[i] == L'*' || mask[i] == L'?') ++wild;
  int kind;
  // Tested before the suffix case, which would store "*" as an empty suffix. Once it is set,
  // further masks are ignored.
  if (wild == 1 && len == 1 && mask[0] == L'*') {
    matchAll_ = true;
    return 0;
  } else if (wild == 1 && mask[0] == L'*') {
    suffix_.emplace_back(mask + 1);
    // The length is that of the text without the star: "*.txt" sets lengths_[4].
    lengths_[len - 1] |= KIND_SUFFIX;
    kind = KIND_SUFFIX;
  } else if (wild == 1 && mask[len - 1] == L'*') {
    prefix_.emplace_back(mask, len - 1);
    lengths_[len - 1] |= KIND_PREFIX;
    kind = KIND_PREFIX;
  } else if (wild > 0) {
    other_.emplace_back(mask);
    kind = KIND_OTHER;
  } else {
    plain_.emplace_back(mask);
    lengths_[len] |= KIND_PLAIN;
    kind = KIND_PLAIN;
  }
  kinds_ |= kind;
  return kind;
}

int FileMaskLookup::insert_stringlist(const wchar_t* text) {
  if (!text) return 0;
  for (const wchar_t* p = text; *p; ++p) {
    // Text outside quotes is skipped, and an unclosed quote ends the list.
    if (*p != L'"') continue;
    const wchar_t* end = wcschr(p + 1, L'"');
    if (!end) break;
    std::wstring part(p + 1, end);
    if (part.size() <= MAX_LENGTH) insert(part.c_str());
    p = end;
  }
  return 0;
}

// The tables are built from the lists as they stand, so a plain, prefix or suffix mask inserted
// later needs another call before find().
void FileMaskLookup::commit_transaction(bool caseSensitive) {
  caseSensitive_ = caseSensitive;
  if (kinds_ & KIND_PLAIN) plainTable_ = std::make_unique<StaticHashTable>(plain_, !caseSensitive);
  if (kinds_ & KIND_SUFFIX) suffixTable_ = std::make_unique<StaticHashTable>(suffix_, !caseSensitive);
  if (kinds_ & KIND_PREFIX) prefixTable_ = std::make_unique<StaticHashTable>(prefix_, !caseSensitive);
  committed_ = true;
}

bool FileMaskLookup::lookup_nowildcards(const wchar_t* name) {
  return (lengths_[nameLength_] & KIND_PLAIN) && plainTable_->hash_find(name);
}

bool FileMaskLookup::lookup_leftwildcard(const wchar_t* name) {
  // For "a.txt" and the mask "*.txt", i = 1 leaves 4 characters, lengths_[4] has the suffix bit,
  // and ".txt" is looked up.
  for (size_t i = 0; i < nameLength_; ++i)
    if ((lengths_[nameLength_ - i] & KIND_SUFFIX) && suffixTable_->hash_find(name + i)) return true;
  return false;
}

bool FileMaskLookup::lookup_rightwildcard(const wchar_t* name) {
  std::wstring head(name);
  for (size_t i = 1; i <= nameLength_; ++i) {
    if (!(lengths_[i] & KIND_PREFIX)) continue;
    if (prefixTable_->hash_find(head.substr(0, i).c_str())) return true;
  }
  return false;
}

bool FileMaskLookup::lookup_hardwildcards(const wchar_t* name) {
  for (const std::wstring& m : other_)
    if (wildvccmp(m.c_str(), name, caseSensitive_)) return true;
  return false;
}

bool FileMaskLookup::find(const wchar_t* name) {
  if (!committed_ || !name) return false;
  if (matchAll_) return true;
  nameLength_ = wcslen(name);
  // Names above MAX_LENGTH must not index lengths_, so just the masks in other_ are tried for
  // them.
  if (nameLength_ > MAX_LENGTH) return (kinds_ & KIND_OTHER) && lookup_hardwildcards(name);
  return ((kinds_ & KIND_PLAIN) && lookup_nowildcards(name)) || ((kinds_ & KIND_SUFFIX) && lookup_leftwildcard(name)) ||
         ((kinds_ & KIND_PREFIX) && lookup_rightwildcard(name)) || ((kinds_ & KIND_OTHER) && lookup_hardwildcards(name));
}
