// Feeds arbitrary outside text to the code-set conversions: UTF-8 to the local code set
// (catalogue texts), local to wide characters and back (names and operands), and the
// string family's character decoding.  The first byte chooses the locale (C, C.UTF-8,
// de_DE.UTF-8, de_DE ISO-8859-1) and the second an output size (0: roomy); the rest is
// the text.  Where a conversion is reversible the way back must give the text again, and
// no output may pass its size.
#include <iconv.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/string/strConv.h"
#include "common/ut/codeset.h"

namespace {

struct Env {
  const char* name;
  bool ok = false;
  psNlsInfo_t* info = nullptr;
  char codePage[PS_NLS_NAME_SIZE] = {};
  char language[PS_NLS_NAME_SIZE] = {};
  iconv_t back = reinterpret_cast<iconv_t>(-1);  // local -> UTF-8, the harness's own
};

Env gEnvs[] = {{"C"}, {"C.UTF-8"}, {"de_DE.UTF-8"}, {"de_DE.ISO-8859-1"}};

void setUp() {
  for (Env& e : gEnvs) {
    if (!setlocale(LC_ALL, e.name)) continue;
    setenv("LANG", e.name, 1);
    psNlsInfo = nullptr;
    psEnvInit(1);
    if (!setlocale(LC_ALL, e.name) || psNlsInit() != 0) continue;
    e.info = psNlsInfo;
    std::memcpy(e.codePage, CodePage, sizeof e.codePage);
    std::memcpy(e.language, Language, sizeof e.language);
    e.back = iconv_open("UTF-8", CodePage);
    e.ok = true;
  }
}

void use(const Env& e) {
  setlocale(LC_ALL, e.name);
  psNlsInfo = e.info;
  std::memcpy(CodePage, e.codePage, sizeof CodePage);
  std::memcpy(Language, e.language, sizeof Language);
}

// The harness's own conversion of local text to UTF-8; false when it does not convert.
bool toUtf8(const Env& e, const std::string& local, std::string* out) {
  if (e.back == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(e.back, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buf(local.size() * 4 + 16);
  char* in = const_cast<char*>(local.data());
  size_t inLeft = local.size(), outLeft = buf.size();
  char* o = buf.data();
  if (iconv(e.back, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) return false;
  out->assign(buf.data(), static_cast<size_t>(o - buf.data()));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 16384) return 0;
  static const bool ready = (setUp(), true);
  (void)ready;
  const Env& env = gEnvs[data[0] & 3];
  if (!env.ok) return 0;
  use(env);
  const size_t room = data[1] ? data[1] : 4 * size + 16;
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string upToZero = text.substr(0, strnlen(text.c_str(), text.size()));

  // UTF-8 to local, with a guard byte behind the output.
  {
    std::vector<char> out(room + 1, '\x5a');
    size_t count = 0;
    int rc = psUTF8ToLocal(text.data(), text.size(), out.data(), room, &count);
    if (out[room] != '\x5a' || std::memchr(out.data(), '\0', room) == nullptr) __builtin_trap();
    std::string back;
    if (rc == 0 && count == text.size() && upToZero.size() == text.size()) {
      std::string local(out.data());
      if (env.info->utf8ToLocal == reinterpret_cast<iconv_t>(0) ? local != text
                                                                 : (!toUtf8(env, local, &back) || back != text))
        __builtin_trap();
    }
  }

  // Local to wide and back.
  {
    std::vector<wchar_t> wide(room / sizeof(wchar_t) + 2, L'\x5a5a');
    size_t bytes = 0;
    size_t outSize = room - room % sizeof(wchar_t);
    int rc = psLocalToUcs(upToZero.data(), upToZero.size(), wide.data(), outSize, &bytes);
    if (wide[outSize / sizeof(wchar_t)] != L'\x5a5a' || bytes > outSize) __builtin_trap();
    if (rc == 0 && bytes < outSize) {
      size_t n = bytes / sizeof(wchar_t);
      std::vector<char> narrow(upToZero.size() * 4 + 16);
      if (psUcsToLocal(wide.data(), n, narrow.data(), narrow.size()) != 0) __builtin_trap();
      if (std::string(narrow.data()) != upToZero) __builtin_trap();
    }
  }

  // The string family: character by character, and whole texts both ways.
  {
    const char* p = upToZero.c_str();
    size_t at = 0;
    while (at < upToZero.size()) {
      wchar_t wc = 0;
      int len = zorstr::decodeChar(p + at, &wc);
      if (len != zorstr::charLen(p + at)) __builtin_trap();
      if (len <= 0) break;
      if (static_cast<size_t>(len) > MB_CUR_MAX || at + static_cast<size_t>(len) > upToZero.size()) __builtin_trap();
      at += static_cast<size_t>(len);
    }
    const size_t cap = room / sizeof(wchar_t) + 1;
    std::vector<wchar_t> wide(cap + 1, L'\x5a5a');
    long n = zorstr::toWide(wide.data(), cap, p);
    if (wide[cap] != L'\x5a5a' || n >= static_cast<long>(cap)) __builtin_trap();
    if (n >= 0 && zorstr::wideLen(p) == n) {
      std::vector<char> narrow(upToZero.size() * 4 + 16, '\x5a');
      long m = zorstr::toNarrow(narrow.data(), narrow.size(), wide.data());
      if (m != static_cast<long>(upToZero.size()) || std::string(narrow.data()) != upToZero) __builtin_trap();
      if (zorstr::narrowLen(wide.data()) != m) __builtin_trap();
    }
  }
  return 0;
}
