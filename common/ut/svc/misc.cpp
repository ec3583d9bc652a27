// Small helpers shared by the client programs.
#include "common/ut/svc/misc.h"

#include <cstring>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/ut/date.h"
#include "common/ut/numfmt.h"

namespace {

constexpr unsigned kArchDescMsg = 11174;

struct CrcTable {
  uint32_t v[256];
  constexpr CrcTable() : v() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      v[i] = c;
    }
  }
};
constexpr CrcTable kTable;

template <typename C>
int anyOf(const C* text, bool all) {
  if (text == nullptr) return 0;
  for (; *text; ++text) {
    auto c = static_cast<unsigned long>(*text);
    if (c == WILD_INTERNAL_MANY || c == WILD_INTERNAL_ONE) return 1;
    if (all && (c == '*' || c == '?')) return 1;
  }
  return 0;
}

}  // namespace

const char validEncryptPwdChars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-+&";
const wchar_t validEncryptPwdCharsW[] =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-+&";

const uint32_t checksum_table[256] = {
#define R(i) kTable.v[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

wchar_t* i64toca(uint64_t value, wchar_t* out, int size, int decimals) {
  if (out == nullptr || size < 1) return nullptr;
  char* tmp = static_cast<char*>(zorMalloc(static_cast<size_t>(size), __FILE_NAME__, __LINE__));
  if (tmp == nullptr) {
    static const char kOom[] = "OUT OF MEMORY";
    int i = 0;
    for (; i < size - 1 && kOom[i]; ++i) out[i] = static_cast<wchar_t>(kOom[i]);
    out[i] = L'\0';
    return nullptr;
  }
  memset(tmp, 0, static_cast<size_t>(size));
  char* r = i64toca(value, tmp, size, decimals);
  int i = 0;
  for (; i < size - 1 && tmp[i]; ++i) out[i] = static_cast<wchar_t>(static_cast<unsigned char>(tmp[i]));
  out[i] = L'\0';
  wchar_t* result = r ? out + (r - tmp) : nullptr;
  zorFree(tmp, __FILE_NAME__, __LINE__);
  return result;
}

void GenDefaultArchDescription(char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  nfDate today{};
  dateLocal(&today);
  char dateText[64] = "";
  char timeText[64] = "";
  dateFmt(&today, dateText, timeText);
  char* text = nullptr;
  int n = nlsprintf(&text, kArchDescMsg, dateText);
  const char* src = (n > 0 && text != nullptr) ? text : dateText;
  // A catalogue text may end in a line break; the description is one line.
  size_t len = strcspn(src, "\n");
  if (len >= outSize) len = outSize - 1;
  memcpy(out, src, len);
  out[len] = '\0';
  if (text) zorFree(text, __FILE_NAME__, __LINE__);
}

int install_sig_handler(int sig, void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_NOCLDSTOP;
  return sigaction(sig, &sa, nullptr);
}

int clmAnyWildCards(const char* text) { return anyOf(text, true); }
int clmAnyWildCards(const wchar_t* text) { return anyOf(text, true); }
int clmAnyInternalWildCards(const char* text) { return anyOf(text, false); }
int clmAnyInternalWildCards(const wchar_t* text) { return anyOf(text, false); }

int CheckSumBuff(const void* buffer, uint32_t length, uint32_t* checksum, uint32_t start) {
  uint32_t v = start;
  const auto* p = static_cast<const unsigned char*>(buffer);
  if (p != nullptr)
    for (uint32_t i = 0; i < length; ++i) v = (v >> 8) ^ checksum_table[(v ^ p[i]) & 0xFF];
  if (checksum) *checksum = v;
  return 0;
}

int isValidEncryptPwd(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  for (; *text; ++text)
    if (strchr(validEncryptPwdChars, *text) == nullptr) return 0;
  return 1;
}

int isValidEncryptPwd(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return 0;
  for (; *text; ++text)
    if (wcschr(validEncryptPwdCharsW, *text) == nullptr) return 0;
  return 1;
}
