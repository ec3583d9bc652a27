// The machine GUID file and the package interface over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shared/guid/guid.h"

namespace {

// Stores a machine-wide 16-byte GUID in a file as one text header line followed by the raw bytes.
// Reading and writing share the current path and the header constant, so both agree on place and
// layout. Generated bytes are a plain copy of guid_t, so its integer fields are in host byte
// order. The qvl_ functions forward to the ps ones or just return 0.
constexpr size_t kHeaderLen = sizeof kGuidFileHeader - 1;  // 54
constexpr char kInstallPath[] = "/opt/vantor/guid/";

const char* filePath = kGuidFilePath;
std::string filePathStore;

// Directory part of the file's path, with its last "/".
std::string directoryOf(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return ".";
  return std::string(path, static_cast<size_t>(slash - path) + 1);
}

bool writeAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    // An interrupted write is retried; a short write moves p on and the loop sends the rest.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

void psSetGuidFilePath(const char* path) {
  if (path == nullptr) {
    filePath = kGuidFilePath;
    return;
  }
  // filePath points into this copy, so the caller's string need not outlive the call.
  filePathStore = path;
  filePath = filePathStore.c_str();
}

uint32_t psGenerateGuid(unsigned char out[16]) {
  memset(out, 0, 16);
  guid_t g;
  uint32_t status = guid_s_ok;
  guid_create(&g, &status);
  // On failure g may be unset, so out keeps its zeros.
  if (status == guid_s_ok) memcpy(out, &g, 16);
  return status;
}

uint32_t psReadGuid(unsigned char out[16]) {
  int fd;
  do {
    fd = open(filePath, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return guid_s_file_read_error;
  FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    close(fd);
    return guid_s_file_read_error;
  }
  char line[256];
  unsigned char bytes[16];
  // fgets stops after the header's newline, which leaves fread at the first GUID byte. The
  // comparison covers 53 bytes, the header without its newline.
  bool ok = fgets(line, sizeof line, f) != nullptr && strncmp(line, kGuidFileHeader, kHeaderLen - 1) == 0 &&
            fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
  // Closes fd too, which the stream took over from fdopen.
  fclose(f);
  if (ok) {
    static const unsigned char kZero[16] = {};
    ok = memcmp(bytes, kZero, sizeof bytes) != 0;
  }
  if (!ok) return guid_s_file_read_error;
  memcpy(out, bytes, 16);
  return guid_s_ok;
}

// The new file is written beside the old one and renamed over it, so a reader
// never meets a half-written file.
uint32_t psWriteGuid(const unsigned char guid[16]) {
  static const unsigned char kZero[16] = {};
  // The file's GUID is never all zero: such a file would read as malformed.
  if (guid == nullptr || memcmp(guid, kZero, 16) == 0) return guid_s_file_write_error;
  std::string dir = directoryOf(filePath);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return guid_s_file_write_error;
  // Same directory as the target, so the rename stays within one file system.
  std::string tmp = std::string(filePath) + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return guid_s_file_write_error;
  // mkostemp creates the file for its owner only; 0644 lets other users read it. fsync comes
  // before the rename, so the final name is not given to data still unwritten.
  bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, kGuidFileHeader, kHeaderLen) && writeAll(fd, guid, 16) &&
            fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(tmp.c_str(), filePath) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return guid_s_file_write_error;
  }
  return guid_s_ok;
}

int psGetInstallPath(char* out) {
  // The size includes the terminator, so out needs room for 18 bytes.
  memcpy(out, kInstallPath, sizeof kInstallPath);
  return 0;
}

int psSetNlsPath() {
  const char* loc = setlocale(LC_MESSAGES, nullptr);
  if (loc == nullptr || *loc == '\0' || strcmp(loc, "C") == 0) loc = "en_US";
  char lang[128];
  snprintf(lang, sizeof lang, "%s", loc);
  if (setenv("LANG", lang, 1) != 0) return -1;
  // The package's pattern goes first and is searched before the entries already set.
  std::string path = std::string(kInstallPath) + "%L/%N.cat";
  const char* old = secure_getenv("NLSPATH");
  if (old != nullptr) {
    path += ':';
    path += old;
  }
  return setenv("NLSPATH", path.c_str(), 1) != 0 ? -1 : 0;
}

int qvl_guid_init() { return 0; }
int qvl_guid_terminate() { return 0; }
uint32_t qvl_guid_generate(unsigned char out[16]) { return psGenerateGuid(out); }
uint32_t qvl_guid_read(unsigned char out[16]) { return psReadGuid(out); }
uint32_t qvl_guid_write(const unsigned char guid[16]) { return psWriteGuid(guid); }
