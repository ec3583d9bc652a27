// File-system exclusion of the include-exclude rules.
#include "common/ba/inclexcl.h"

#include <atomic>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/ut/wild.h"

namespace {
// Holds file-system exclusion patterns as owned copies in a growing array and tests a name against
// them in the order they were added. AddFsExclude fills the object, CheckFsExclude reads it, and
// the atomic pointer below publishes one object to the process without owning it.
std::atomic<inclExclObj*> gInclExcl{nullptr};
}

inclExclObj::~inclExclObj() {
  for (size_t i = 0; i < count_; ++i) ZORFREE(patterns_[i]);
  if (patterns_ != nullptr) ZORFREE(patterns_);
}

int inclExclObj::AddFsExclude(const char* pattern) {
  if (pattern == nullptr || pattern[0] == '\0') return 109;
  size_t n = strlen(pattern) + 1;
  char* copy = static_cast<char*>(ZORMALLOC(n));
  if (copy == nullptr) return 102;
  memcpy(copy, pattern, n);
  // The old array stays valid when growing fails, so patterns_ and count_ change only after
  // success and just the new copy is freed.
  char** grown = static_cast<char**>(ZORREALLOC(patterns_, (count_ + 1) * sizeof(char*)));
  if (grown == nullptr) {
    ZORFREE(copy);
    return 102;
  }
  patterns_ = grown;
  patterns_[count_++] = copy;
  return 0;
}

int inclExclObj::CheckFsExclude(const inclExclObj* object, const char* fsName, int /*flag*/) {
  if (object == nullptr || fsName == nullptr) return FS_NOT_EXCLUDED;
  size_t nameLen = strlen(fsName);
  for (size_t i = 0; i < object->count_; ++i) {
    const char* p = object->patterns_[i];
    if (Match(fsName, nameLen, p, strlen(p), '*', '?', false)) return FS_EXCLUDED;
  }
  return FS_NOT_EXCLUDED;
}

inclExclObj* baGetInclExclObj() { return gInclExcl.load(); }
void baSetInclExclObj(inclExclObj* object) { gInclExcl.store(object); }
