// The options-file editor's readers over an arbitrary file: the removal of a statement
// from an options or include-exclude file (the system file's server stanza or the whole
// file) and from one in UTF-16, and the UTF-16 text reader itself.
//
// First input byte: bit 0 the system file, bit 1 the UTF-16 form, bits 2-4 the keyword.
// Then the pattern up to a line feed; the rest is the file.
//
// Properties: what remains after a removal is no longer than the file and holds no line
// with a line feed; UTF-16 text that reads writes back to the same bytes.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>

#include "common/opt/ie/ieunicode.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "diagent/common/options/ieoptfile.h"

namespace {

const char* const kKeywords[] = {"EXCLUDE",     "INCLUDE",        "EXCLUDE.DIR", "INCLUDE.ARCHIVE",
                                 "EXCLUDE.FS",  "EXCLUDE.BACKUP", "EXCLUDE.FILE", "INCLUDE.FS"};

// The removal from a local-code-set file: the remaining lines come back.
void removeLocal(clientOptions& o, int inSystemFile, char* keyword, std::string pattern, const std::string& file) {
  if (file.empty()) return;
  std::string copy = file;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  if (!f) return;
  int found = 0;
  osListElement_t* rest = nullptr;
  const int rc = searchAndRemoveFromFile(f, &o, inSystemFile, keyword, pattern.data(), found, &rest);
  fclose(f);
  size_t total = 0;
  for (const osListElement_t* e = rest; e; e = e->next) {
    if (!e->text) continue;
    if (std::memchr(e->text, '\n', e->length)) __builtin_trap();
    total += e->length + (e->terminator ? 1 : 0);
  }
  if (rc != 0 && rest) __builtin_trap();
  if (total > file.size()) __builtin_trap();
  listElementListDelete(rest);
}

void unicode(clientOptions& o, int inSystemFile, char* keyword, const std::string& pattern, const std::string& file) {
  const int encoding = ieTextEncoding(file);
  std::string text;
  if (ieDecodeUnicode(file, encoding, &text)) {
    std::string back;
    if (!ieEncodeUnicode(text, encoding, &back) || back != file) __builtin_trap();
  }
  // The same bytes read as the other byte order.
  std::string swapped = file;
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  ieDecodeUnicode(swapped, ieTextEncoding(swapped), &text);

  wchar_t wide[256];
  const size_t n = mbstowcs(wide, pattern.c_str(), 255);
  if (n == static_cast<size_t>(-1)) return;
  wide[n] = L'\0';
  std::string copy = file;
  if (copy.empty()) return;
  FILE* f = fmemopen(copy.data(), copy.size(), "r");
  if (!f) return;
  int found = 0;
  searchAndRemoveFromUnicodeFile(f, &o, inSystemFile, keyword, wide, found);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool localeSet = setlocale(LC_ALL, "C.UTF-8") != nullptr;
  (void)localeSet;
  clientOptions o;
  if (!o.usable()) return 0;
  std::strcpy(o.serverName, "STANDIN");
  const int inSystemFile = data[0] & 1;
  char keyword[32];
  std::snprintf(keyword, sizeof keyword, "%s", kKeywords[(data[0] >> 2) & 7]);
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nl = rest.find('\n');
  if (nl == std::string::npos) return 0;
  const std::string pattern = rest.substr(0, nl);
  const std::string file = rest.substr(nl + 1);
  if (data[0] & 2) unicode(o, inSystemFile, keyword, pattern, file);
  else removeLocal(o, inSystemFile, keyword, pattern, file);
  return 0;
}
