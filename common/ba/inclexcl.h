// File-system exclusion of the include-exclude rules (EXCLUDE.FS).
#pragma once

#include <cstddef>

class inclExclObj {
 public:
  enum { FS_EXCLUDED = 1, FS_NOT_EXCLUDED = 3 };

  inclExclObj() = default;
  ~inclExclObj();
  inclExclObj(const inclExclObj&) = delete;
  inclExclObj& operator=(const inclExclObj&) = delete;

  // Adds one EXCLUDE.FS pattern ('*' any run, '?' one character): 0, 109 or 102.
  int AddFsExclude(const char* pattern);

  // FS_NOT_EXCLUDED (3) when no EXCLUDE.FS rule of object matches fsName (also for a
  // null object or name), else FS_EXCLUDED.  flag is 1 for file-system checks.
  static int CheckFsExclude(const inclExclObj* object, const char* fsName, int flag);

 private:
  char** patterns_ = nullptr;  // checked allocator
  size_t count_ = 0;
};

// The include-exclude object of the process that the option store holds (null: none).
inclExclObj* baGetInclExclObj();
void baSetInclExclObj(inclExclObj* object);
