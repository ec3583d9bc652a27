// Process-level file helpers: open, remove, rename and copy.
#include "common/ut/pkfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"

namespace {

// Converts a wide path into buffer (capacity bytes, the last one for the zero);
// false with errno set when it cannot be converted or does not fit.
bool toLocal(const wchar_t* path, char* buffer, size_t capacity) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  const size_t n = std::wcstombs(buffer, path, capacity);
  if (n == static_cast<size_t>(-1)) {
    errno = EILSEQ;
    return false;
  }
  if (n >= capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

}  // namespace

FILE* pkFopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  return std::fopen(path, mode);
}

FILE* pkFopen(const wchar_t* path, const char* mode) {
  char local[PK_OPEN_PATH_MAX + 1];
  if (!toLocal(path, local, sizeof local)) return nullptr;
  return pkFopen(local, mode);
}

FILE* pkFopen(const wchar_t* path, const wchar_t* mode) {
  char localMode[16];
  if (!toLocal(mode, localMode, sizeof localMode)) return nullptr;
  return pkFopen(path, localMode);
}

unsigned char pkRemove(const char* path) {
  if (path == nullptr) return 1;
  return std::remove(path) == 0 ? 0 : 1;
}

unsigned char pkRemove(const wchar_t* path) {
  char local[PK_OPEN_PATH_MAX + 1];
  if (!toLocal(path, local, sizeof local)) return 1;
  return pkRemove(local);
}

unsigned char pkRename(const char* oldPath, const char* newPath) {
  if (oldPath == nullptr || newPath == nullptr) return 1;
  return std::rename(oldPath, newPath) == 0 ? 0 : 1;
}

unsigned char pkRename(const wchar_t* oldPath, const wchar_t* newPath) {
  char from[PK_RENAME_PATH_MAX + 1];
  char to[PK_RENAME_PATH_MAX + 1];
  if (!toLocal(oldPath, from, sizeof from) || !toLocal(newPath, to, sizeof to)) return 1;
  return pkRename(from, to);
}

// 1 only when every line reached the target: a failed read or write is 0, not a copy.
int pkCopyFile(const char* source, const char* target) {
  FILE* in = pkFopen(source, "r");
  if (in == nullptr) return 0;
  FILE* out = pkFopen(target, "w");
  if (out == nullptr) {
    std::fclose(in);
    return 0;
  }
  char line[512];  // longer lines pass in pieces
  bool ok = true;
  while (ok && std::fgets(line, sizeof line, in) != nullptr) ok = std::fputs(line, out) >= 0;
  if (std::ferror(in)) ok = false;
  if (std::fflush(out) != 0) ok = false;
  if (std::fclose(out) != 0) ok = false;
  std::fclose(in);
  return ok ? 1 : 0;
}

int pkCopyFile(const wchar_t* source, const wchar_t* target) {
  char from[PK_OPEN_PATH_MAX + 1];
  char to[PK_OPEN_PATH_MAX + 1];
  if (!toLocal(source, from, sizeof from) || !toLocal(target, to, sizeof to)) return 0;
  return pkCopyFile(from, to);
}

int pkBinCopyFile(const char* source, const char* target, uint64_t chunkLimit) {
  FILE* in = pkFopen(source, "rb+");
  if (in == nullptr) return RC_OPEN_FAILED;
  FILE* out = pkFopen(target, "wb+");
  if (out == nullptr) {
    std::fclose(in);
    return RC_OPEN_FAILED;
  }
  // A limit of 0 would never move a byte: it means the largest piece.
  const size_t chunk = static_cast<size_t>(chunkLimit == 0 || chunkLimit > PK_COPY_CHUNK_MAX ? PK_COPY_CHUNK_MAX
                                                                                              : chunkLimit);
  auto* buffer = static_cast<unsigned char*>(zorMalloc(chunk, __FILE_NAME__, __LINE__));
  if (buffer == nullptr) {
    std::fclose(out);
    std::fclose(in);
    return RC_NO_MEMORY;
  }
  int rc = 0;
  while (!std::feof(in)) {
    const size_t got = std::fread(buffer, 1, chunk, in);
    if (got == 0) {
      if (!std::feof(in)) rc = RC_READ_FAILED;
      break;
    }
    if (got < chunk && !std::feof(in)) {
      rc = RC_READ_FAILED;
      break;
    }
    if (std::fwrite(buffer, 1, got, out) < got) {
      rc = RC_WRITE_FAILED;
      break;
    }
  }
  if (std::fflush(out) != 0 && rc == 0) rc = RC_WRITE_FAILED;
  if (std::fclose(out) != 0 && rc == 0) rc = RC_WRITE_FAILED;
  std::fclose(in);
  zorFree(buffer, __FILE_NAME__, __LINE__);
  return rc;
}

int pkBinCopyFile(const wchar_t* source, const wchar_t* target, uint64_t chunkLimit) {
  char from[PK_COPY_PATH_MAX + 1];
  char to[PK_COPY_PATH_MAX + 1];
  if (!toLocal(source, from, sizeof from) || !toLocal(target, to, sizeof to)) return RC_OPEN_FAILED;
  return pkBinCopyFile(from, to, chunkLimit);
}

int pkLocateFile(const char*, const char*, const char*, const char*, int* count) {
  if (count != nullptr) *count = 0;
  return 0;
}
