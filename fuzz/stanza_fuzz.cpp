// Feeds arbitrary stanza files to their readers, and arbitrary texts to the
// ${NAME} expander.  The input is written to a private temporary file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/stanza.h"

namespace {

// Must be a writable array, since mkdtemp replaces the six X characters in place.
char gDir[] = "/tmp/zor_fuzz_stanza.XXXXXX";
// The 8 extra bytes hold "/s.ini", six characters; the terminator is already counted in sizeof
// gDir.
char gFile[sizeof gDir + 8];

// The file goes first, because rmdir removes only an empty directory.
void removeFile() {
  unlink(gFile);
  rmdir(gDir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // Runs once per process; later inputs rewrite the same file.
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    snprintf(gFile, sizeof gFile, "%s/s.ini", gDir);
    setenv("ZOR_FUZZ_VAR", "/opt/value", 1);
    atexit(removeFile);
    return true;
  }();
  (void)made;
  // O_TRUNC keeps the tail of a longer earlier input out of this one.
  int fd = open(gFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!ok) return 0;
  const char* file = gFile;

  std::vector<char> value(STANZA_VALUE_BUF);
  GetPrivateProfileString("stats", "port", "dflt", value.data(), file);
  GetPrivateProfileString("a", "k", "", value.data(), file);
  if (char* s = psGetStanzaStringValue("stats", "home", "${ZOR_FUZZ_VAR}/d", file))
    zorFree(s, __FILE__, __LINE__);

  // One slot beyond the limit of 16, so the freeing loop still meets a null pointer when 16 are
  // filled.
  char* values[17] = {};
  uint16_t count = 0;
  if (psGetStanzaStrings(file, "list", values, &count, 16) == 0)
    for (char** v = values; *v; ++v) zorFree(*v, __FILE__, __LINE__);
  char* raw[17] = {};
  int n = GetPrivateProfileSection("list", raw, file, 16);
  for (int i = 0; i < n && i < 17; ++i)
    if (raw[i]) zorFree(raw[i], __FILE__, __LINE__);

  // The raw input has no terminator; the copy adds one.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<char> out(STANZA_VALUE_BUF);
  ExpandEnvironmentStrings(text.c_str(), out.data());
  return 0;
}
