// The one-message catalogue that the message-lookup targets write and read back.  The input
// (up to its first zero byte) becomes the text of message kCatMsgNum in a catalogue written
// in the C library's catalogue format; the message object opens it, reads the message,
// checks what it stored, runs the target's own step and closes it again.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "common/nls/nlcat.h"
#include "fuzz/fuzz_util.h"

namespace zorfuzz {

constexpr unsigned kCatMsgNum = 1234;

inline void CatPut32(std::string* s, uint32_t v, bool big) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// Set 1 with one message: a header of magic, plane size 1 and depth 1, the
// {set, message, offset} table in both byte orders, then the text.
inline std::string OneMessageCatalogue(const std::string& text) {
  std::string c;
  CatPut32(&c, 0x960408deu, false);
  CatPut32(&c, 1, false);
  CatPut32(&c, 1, false);
  for (bool big : {false, true}) {
    CatPut32(&c, 2, big);  // the C library stores set n as n + 1
    CatPut32(&c, kCatMsgNum, big);
    CatPut32(&c, 0, big);
  }
  c += text;
  c.append(16, '\0');
  return c;
}

// Writes the input as the catalogue in a folder named after `name`, opens it and checks
// the looked-up record; `afterLookup(nls)` runs while the catalogue is open.
template <class AfterLookup>
int RunCatalogueMessage(const uint8_t* data, size_t size, const char* name, AfterLookup afterLookup) {
  if (size > 16384) return 0;
  static nlsObject_t* nls = newDefaultNlsGlobalObject();
  if (!nls) return 0;
  const std::string& dir = TempDir(name);
  static const bool made = mkdir((dir + "/EN_US").c_str(), 0700) == 0;
  if (!made) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  std::string raw(text, strnlen(text, size));
  std::string cat = OneMessageCatalogue(raw);
  if (!WriteFile(dir + "/EN_US/zorclientV3.cat", cat.data(), cat.size())) return 0;

  nlsReturnInfo_t info{};
  if (nlinit("en_US", 10, dir.c_str(), ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat") == 0) {
    nlLock();
    if (nlsMsg* m = GetMsg(kCatMsgNum)) {
      // The stored text is the identifier and the body, never longer than the record.
      if (m->number != kCatMsgNum || m->sev > 8 || m->textLen > raw.size() + 16) __builtin_trap();
      if (m->resp[sizeof m->resp - 1] != '\0') __builtin_trap();
    }
    nlUnlock();
    afterLookup(nls);
  }
  destroyNlsGlobalCache();
  nlterm();
  return 0;
}

}  // namespace zorfuzz
