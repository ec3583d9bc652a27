// Feeds arbitrary include-exclude statements with option values to the option
// store: each input line is "KEYWORD value ..." and goes through the store's
// validation as a line of the system options file (as INCLEXCL files and server
// option sets give them), then the list answers a question and is listed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/opt/ie/ieoptval.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 32768) return 0;
  clientOptions o;
  if (!o.usable()) return 0;
  o.validMode = VM_SYSFILE;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  int line = 0;
  while (at <= text.size() && line < 400) {
    size_t nl = text.find('\n', at);
    std::string l = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() + 1 : nl + 1;
    ++line;
    l = l.c_str();
    // INCLEXCL would read files the input names: not here.
    if (l.rfind("INCLEXCL", 0) == 0 || l.rfind("DFSINCLEXCL", 0) == 0 || l.rfind("incl", 0) == 0) continue;
    size_t sp = l.find(' ');
    std::string kw = l.substr(0, sp), value = sp == std::string::npos ? "" : l.substr(sp + 1);
    if (kw.empty()) continue;
    // Statements from the server's option set, too.
    o.includeExclude->currentSourceNumber = (line & 1) ? IE_SRC_SERVER : IE_SRC_SYSFILE;
    o.optValidateOption(value.c_str(), kw.c_str(), line, 1, (line & 1) ? SRC_SERVER : SRC_FILE);
  }
  checkIncludeExclude(o.includeExclude->fileInExList, "/home/user/file.txt", IE_FN_ALL, 0, 0);
  checkIncludeExclude(o.includeExclude->fileInExList, "vol/nas", IE_FN_NAS, 1, 0);
  int found = 0;
  checkIncludeExcludeForOptValues(o.includeExclude->fileInExList, "/home", IE_FN_FS, 1, &found);
  FILE* sink = fopen("/dev/null", "w");
  if (sink) {
    DispInclExclList(&o, nullptr, 1, DISPL_IE_BOTH, sink, nullptr);
    fclose(sink);
  }
  TypeFreeInExList(o.includeExclude, SRC_SERVER | SRC_SERVER_FORCED, -1);
  return 0;
}
