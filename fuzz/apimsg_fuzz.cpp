// Feeds arbitrary raw catalogue records to the API library's message call: the lookup
// (identifier, severity letter, response tag, pseudo-null bytes, the conversion to the
// local code set) and then the text with "*" for each insert that nlapimsg makes in the
// message scratch, in the caller's area of the API's size.  The input (up to its first
// zero byte) becomes the text of message 1234 in a one-message catalogue written in the
// C library's catalogue format; the message object opens it, reads the message, gives
// its API form and closes it again.  The API form stays inside the scratch and leaves
// the message object's other fields as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "fuzz/fuzz_util.h"

namespace {

constexpr unsigned kMsgNum = 1234;

void put32(std::string* s, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// Set 1 with one message: a header of magic, plane size 1 and depth 1, the
// {set, message, offset} table in both byte orders, then the text.
std::string catalogue(const std::string& text) {
  std::string c;
  put32(&c, 0x960408deu, false);
  put32(&c, 1, false);
  put32(&c, 1, false);
  for (bool big : {false, true}) {
    put32(&c, 2, big);  // the C library stores set n as n + 1
    put32(&c, kMsgNum, big);
    put32(&c, 0, big);
  }
  c += text;
  c.append(16, '\0');
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  static nlsObject_t* nls = newDefaultNlsGlobalObject();
  if (!nls) return 0;
  const std::string& dir = zorfuzz::TempDir("apimsg");
  static const bool made = mkdir((dir + "/EN_US").c_str(), 0700) == 0;
  if (!made) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  std::string raw(text, strnlen(text, size));
  std::string cat = catalogue(raw);
  if (!zorfuzz::WriteFile(dir + "/EN_US/zorclientV3.cat", cat.data(), cat.size())) return 0;

  nlsReturnInfo_t info{};
  if (nlinit("en_US", 10, dir.c_str(), ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat") == 0) {
    nlLock();
    if (nlsMsg* m = GetMsg(kMsgNum)) {
      // The stored text is the identifier and the body, never longer than the record.
      if (m->number != kMsgNum || m->sev > 8 || m->textLen > raw.size() + 16) __builtin_trap();
      if (m->resp[sizeof m->resp - 1] != '\0') __builtin_trap();
    }
    nlUnlock();
    const unsigned limit = nls->cacheLimit;
    const nl_catd cat = nls->curCat;
    static char out[NLS_SCRATCH_SIZE + 16];
    for (int english : {0, 1}) {
      std::memset(out, 0x7f, sizeof out);
      nlapimsg(kMsgNum, out, english);
      if (std::strlen(out) >= NLS_SCRATCH_SIZE) __builtin_trap();
      if (nls->cacheLimit != limit || nls->curCat != cat) __builtin_trap();
    }
  }
  destroyNlsGlobalCache();
  nlterm();
  return 0;
}
