// Code sets: the process's locale decisions and the character conversions.
#include "common/string/DStringUtils.h"
#include "common/ut/codeset.h"

#include <langinfo.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/fmt/nlsfmt.h"
#include "common/ut/base/clitype.h"
#include "common/ut/trace.h"

// These globals are filled by psEnvInit and read without a lock by the conversions, so psEnvInit
// has to run before psNlsInit and before other threads convert text.
char Locale[PS_NLS_NAME_SIZE];
char Language[PS_NLS_NAME_SIZE];
char CodePage[PS_NLS_NAME_SIZE];
char zorLocale[PS_NLS_NAME_SIZE];
// Starts with the value codePageIdOfCodeSet falls back to; psNlsInit replaces it.
int CodePageId = 367;
dsNLSCode_t actualNLSCode = NLS_UNSUPPORTED;
psNlsInfo_t* psNlsInfo = nullptr;

namespace {

// The value iconv_open returns on failure, so its result can be stored unchecked and tested later.
const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);
// Marks a conversion that is a plain copy. It is no descriptor and must never reach iconv or
// iconv_close.
const iconv_t kNotNeeded = reinterpret_cast<iconv_t>(0);

// iconv descriptors keep state: one conversion at a time.
std::mutex convMutex;

// Whether "UCS-4" of the host's iconv is big-endian (it carries no mark).
bool ucs4BigEndian = true;

const char* const kSupported[] = {"en_US", "cs_CZ", "de_DE", "es_ES", "fr_FR", "hu_HU", "it_IT",
                                  "pl_PL", "pt_BR", "ru_RU", "zh_CN", "zh_TW", "ko_KR", "ja_JP"};
// Compared with case, unlike kSupported: "DE_DE" forces UTF-8, while "de_DE" keeps the code set
// the host reports.
const char* const kUpperForcesUtf8[] = {"CS_CZ", "EN_US", "DE_DE", "ES_ES", "FR_FR", "HU_HU", "IT_IT",
                                        "PL_PL", "PT_BR", "RU_RU", "ZH_CN", "ZH_TW", "KO_KR", "JA_JP"};

bool isAsianMultibyte(const char* lang) {
  return strcmp(lang, "ja_JP") == 0 || strcmp(lang, "ko_KR") == 0 || strcmp(lang, "zh_TW") == 0 ||
         strcmp(lang, "zh_CN") == 0;
}

bool isUtf8Name(const char* cs) {
  return strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf-8") == 0 || strcmp(cs, "utf8") == 0;
}

// The upper half of a single-byte code set in UTF-8; empty when iconv has no
// converter for it or the code set is not single-byte there.
std::string upperHalfAsUtf8(const char* cs) {
  iconv_t cd = iconv_open("UTF-8", cs);
  if (cd == kNotOpen) return {};
  std::string out;
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char buf[8];
    char* ip = &in;
    char* op = buf;
    size_t il = 1, ol = sizeof buf;
    // Each byte is converted on its own from the initial state, so a byte that only starts a
    // longer character fails and marks the code set as not single-byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      out.clear();
      break;
    }
    // The NUL after each character keeps the boundaries in the string, so two tables are equal
    // only if they agree byte for byte.
    out.append(buf, static_cast<size_t>(op - buf)).push_back('\0');
  }
  iconv_close(cd);
  return out;
}

}  // namespace

int codePageIdOfCodeSet(const char* cs) {
  if (cs == nullptr) return 367;
  if (strcasecmp(cs, "ISO8859-1") == 0 || strcasecmp(cs, "ISO-8859-1") == 0) return 819;
  // Code page 850 by the names the C library and iconv give it, or by any other name
  // under which iconv converts exactly as it does for code page 850.
  if (strcasecmp(cs, "CP850") == 0 || strcmp(cs, "850") == 0) return 850;
  if (*cs != '\0') {
    // Built once, on the first name that reaches this point; the table of the other name is built
    // on every call.
    static const std::string cp850 = upperHalfAsUtf8("CP850");
    // Without the test for empty, a missing CP850 converter would equal any other name that failed
    // to convert, and that name would be reported as 850.
    if (!cp850.empty() && upperHalfAsUtf8(cs) == cp850) return 850;
  }
  return 367;
}

namespace {

// Both markers count as not open; code that treats kNotNeeded as a copy has to test for it first.
bool open_(iconv_t cd) { return cd != kNotOpen && cd != kNotNeeded; }

// Leaves kNotOpen behind, so a second close of the same field does nothing.
void closeCd(iconv_t* cd) {
  if (open_(*cd)) iconv_close(*cd);
  *cd = kNotOpen;
}

// Converts "A" (0x41) and looks at the last four bytes written, which skips a leading byte-order
// mark. 00 00 00 41 is big-endian, 41 00 00 00 little-endian. If the conversion fails, the
// big-endian default stands.
void detectUcs4Order() {
  iconv_t cd = iconv_open("UCS-4", "UTF-8");
  if (cd == kNotOpen) return;
  char in[] = "A";
  unsigned char out[8] = {};
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) {
    size_t n = sizeof out - ol;
    ucs4BigEndian = !(n >= 4 && out[n - 4] == 'A');
  }
  iconv_close(cd);
}

// Put together byte by byte, so p needs no alignment and the host's own byte order does not
// matter. In big-endian order 00 00 30 42 gives 0x3042.
uint32_t readUcs4(const unsigned char* p) {
  return ucs4BigEndian ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                       : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// The inverse of readUcs4: for i = 0 the shift is 24 in big-endian order and 0 in little-endian
// order.
void writeUcs4(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    int shift = ucs4BigEndian ? 24 - 8 * i : 8 * i;
    p[i] = static_cast<unsigned char>(v >> shift);
  }
}

// Runs cd over the whole input; false when iconv stops before its end.
bool convertAll(iconv_t cd, const char* in, size_t inLen, char* out, size_t outSize, size_t* written,
                size_t* irreversible) {
  // The descriptors are shared by successive calls; this drops any shift state that an earlier,
  // perhaps failed, conversion left behind.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t il = inLen, ol = outSize;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  bool ok = r != static_cast<size_t>(-1) && il == 0;
  if (ok) {
    // Stateful code sets such as ISO-2022-JP need an escape back to the initial state at the end,
    // and it has to fit in the output as well.
    size_t f = iconv(cd, nullptr, nullptr, &op, &ol);  // the closing shift sequence
    ok = f != static_cast<size_t>(-1);
  }
  *written = outSize - ol;
  // On success iconv returns the number of characters it converted irreversibly. *written, in
  // contrast, is valid after a failure too and covers the part already converted.
  if (irreversible != nullptr) *irreversible = ok ? r : 0;
  return ok;
}

}  // namespace

dsNLSCode_t psEnvInit(int choice) {
  // With any choice but 1 the null argument only queries, so the process keeps its current locale.
  setlocale(LC_ALL, choice == 1 ? "" : nullptr);
  // The locale's separators; the chosen number format is applied later (nlinit).
  const char* thousand = nl_langinfo(THOUSEP);
  const char* radix = nl_langinfo(RADIXCHAR);
  // The separators are single chars, so one that is empty or takes several bytes, such as a
  // no-break space in UTF-8, is replaced by the default.
  thousand_sep = thousand && thousand[0] && !thousand[1] ? thousand[0] : ',';
  decimal_sep = radix && radix[0] && !radix[1] ? radix[0] : '.';
  subsecond_sep = decimal_sep;

  StrCopyCut(CodePage, PS_NLS_NAME_SIZE, nl_langinfo(CODESET));
  const char* lang = getenv("LANG");
  // An unset or empty LANG falls back to the message locale and then to "C".
  if (lang == nullptr || *lang == '\0') lang = setlocale(LC_MESSAGES, nullptr);
  if (lang == nullptr || *lang == '\0') lang = "C";
  StrCopyCut(Locale, PS_NLS_NAME_SIZE, lang);
  StrCopyCut(Language, PS_NLS_NAME_SIZE, Locale);
  // "de_DE.UTF-8" becomes "de_DE" here, while Locale keeps the full text.
  if (char* dot = strchr(Language, '.')) *dot = '\0';

  if (strcmp(Language, "C") == 0 || strcmp(Language, "POSIX") == 0) {
    // The upper-case spelling is deliberate in effect: it matches kUpperForcesUtf8 below, so a "C"
    // or "POSIX" environment ends with CodePage "UTF-8".
    StrCopyCut(Language, PS_NLS_NAME_SIZE, "EN_US");
    if (choice == 1) setlocale(LC_CTYPE, "en_US");
  } else if (strcmp(Language, "ja") == 0 || strcmp(Language, "japanese") == 0) {
    StrCopyCut(Language, PS_NLS_NAME_SIZE, "ja_JP");
  } else if (strcmp(Language, "zh") == 0 || strcmp(Language, "chinese") == 0) {
    StrCopyCut(Language, PS_NLS_NAME_SIZE, "zh_CN");
  } else if (strcmp(Language, "ko") == 0 || strcmp(Language, "korean") == 0) {
    StrCopyCut(Language, PS_NLS_NAME_SIZE, "ko_KR");
  } else if (strcmp(Language, "tchinese") == 0) {
    StrCopyCut(Language, PS_NLS_NAME_SIZE, "zh_TW");
  }

  // Cleared first, so an unsupported language leaves zorLocale empty and CodePage as the host
  // reported it.
  zorLocale[0] = '\0';
  actualNLSCode = NLS_UNSUPPORTED;
  for (const char* s : kSupported) {
    if (strcasecmp(Language, s) != 0) continue;
    StrCopyCut(zorLocale, PS_NLS_NAME_SIZE, Language);
    for (char* p = zorLocale; *p != '\0'; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    bool forced = strcmp(CodePage, "UTF-8") == 0 || strcmp(CodePage, "UTF8") == 0;
    for (const char* u : kUpperForcesUtf8)
      if (strcmp(Language, u) == 0) forced = true;
    // Also turns the spelling "UTF8" into "UTF-8", the only one that the strcmp tests in the
    // conversions recognise.
    if (forced) StrCopyCut(CodePage, PS_NLS_NAME_SIZE, "UTF-8");
    actualNLSCode = NLS_SUPPORTED;
    break;
  }
  return actualNLSCode;
}

int psNlsInit() {
  bool oldClient = (cliTypeGlobal == ctDICAD || cliTypeGlobal == ctDIWebClien);
  // Has to come before the lock is taken: psNlsInitOldConverters locks the same non-recursive
  // mutex and would deadlock.
  if (strcmp(CodePage, "UTF-8") != 0 && oldClient && isAsianMultibyte(Language)) return psNlsInitOldConverters();
  std::lock_guard<std::mutex> g(convMutex);
  if (psNlsInfo != nullptr) return 0;
  auto* info = static_cast<psNlsInfo_t*>(ZORMALLOC(sizeof(psNlsInfo_t)));
  if (info == nullptr) return -1;
  info->utf8ToUcs4 = kNotOpen;
  info->ucs4ToUtf8 = kNotOpen;
  // A converter that cannot be opened does not fail the initialisation; the field holds kNotOpen
  // and the conversion that needs it returns -1.
  info->localToUcs = iconv_open("UCS-2", CodePage);
  info->ucsToLocal = iconv_open(CodePage, "UCS-2");
  CodePageId = codePageIdOfCodeSet(CodePage);
  if (isUtf8Name(CodePage) || strcmp(Language, "en_US") == 0)
    info->utf8ToLocal = kNotNeeded;
  else
    info->utf8ToLocal = iconv_open(CodePage, "UTF-8");
  psNlsInfo = info;
  return 0;
}

int psNlsInitOldConverters() {
  std::lock_guard<std::mutex> g(convMutex);
  if (psNlsInfo != nullptr) return 0;
  auto* info = static_cast<psNlsInfo_t*>(ZORMALLOC(sizeof(psNlsInfo_t)));
  if (info == nullptr) return -1;
  info->utf8ToLocal = kNotNeeded;
  // Here localToUcs and ucsToLocal work through UTF-8, not UCS-2 as in psNlsInit. Wide text is
  // reached in a second step, through the UCS-4 pair.
  info->localToUcs = iconv_open("UTF-8", CodePage);
  info->ucsToLocal = iconv_open(CodePage, "UTF-8");
  info->utf8ToUcs4 = kNotOpen;
  info->ucs4ToUtf8 = kNotOpen;
  if (info->localToUcs != kNotOpen && info->ucsToLocal != kNotOpen) {
    // Must precede any use of readUcs4 or writeUcs4, which interpret the bytes of the converters
    // opened next.
    detectUcs4Order();
    info->utf8ToUcs4 = iconv_open("UCS-4", "UTF-8");
    info->ucs4ToUtf8 = iconv_open("UTF-8", "UCS-4");
    // The four descriptors are kept all together or not at all, since each direction needs two of
    // them. Even then the result is 0 and the conversions report the failure.
    if (info->utf8ToUcs4 == kNotOpen || info->ucs4ToUtf8 == kNotOpen) {
      closeCd(&info->localToUcs);
      closeCd(&info->ucsToLocal);
      closeCd(&info->utf8ToUcs4);
      closeCd(&info->ucs4ToUtf8);
    }
  } else {
    closeCd(&info->localToUcs);
    closeCd(&info->ucsToLocal);
  }
  psNlsInfo = info;
  return 0;
}

int psNlsTerm() {
  std::lock_guard<std::mutex> g(convMutex);
  if (psNlsInfo == nullptr) return 0;
  for (iconv_t* cd : {&psNlsInfo->localToUcs, &psNlsInfo->ucsToLocal, &psNlsInfo->utf8ToUcs4,
                      &psNlsInfo->ucs4ToUtf8, &psNlsInfo->utf8ToLocal})
    if (open_(*cd)) iconv_close(*cd);
  ZORFREE(psNlsInfo);
  // The null pointer lets a later init open the converters again.
  psNlsInfo = nullptr;
  return 0;
}

// ---- Narrow to wide ----------------------------------------------------------

int psLocalToUcs(const char* in, size_t inLength, wchar_t* out, size_t outSize, size_t* bytesOut) {
  if (bytesOut != nullptr) *bytesOut = 0;
  if (in == nullptr || out == nullptr) return -1;
  if (strcmp(CodePage, "UTF-8") != 0 && isAsianMultibyte(Language))
    return psLocalToUcsIconv(in, inLength, out, outSize, bytesOut);
  // outSize counts bytes: 40 bytes hold 10 characters where wchar_t has 4 bytes.
  size_t maxChars = outSize / sizeof(wchar_t);
  mbstate_t st{};
  const char* src = in;
  // Sets src to null when it meets a NUL in the input; n does not count that NUL.
  size_t n = mbsnrtowcs(out, &src, inLength, maxChars, &st);
  // A character cut by the end of the input stops the conversion without an error: it
  // is as invalid as a wrong byte.
  if (n == static_cast<size_t>(-1) || (n < maxChars && src != nullptr && !mbsinit(&st))) {
    if (maxChars > 0) out[0] = L'\0';
    return -1;
  }
  // When the characters fill the buffer exactly there is no room for a terminator, so callers have
  // to rely on bytesOut then.
  if (n < maxChars) out[n] = L'\0';
  if (bytesOut != nullptr) *bytesOut = n * sizeof(wchar_t);
  return 0;
}

int psLocalToUcs(const wchar_t* in, size_t length, wchar_t* out, size_t outSize, size_t* bytesOut) {
  if (bytesOut != nullptr) *bytesOut = 0;
  size_t room = outSize / sizeof(wchar_t);
  if (in == nullptr || out == nullptr || room == 0) return -1;
  // length is in characters and outSize in bytes. Longer text is cut and still returns 0: 5
  // characters into 16 bytes (room 4) copy 3 and report 12 bytes.
  size_t n = length < room - 1 ? length : room - 1;
  wmemcpy(out, in, n);
  out[n] = L'\0';
  if (bytesOut != nullptr) *bytesOut = n * sizeof(wchar_t);
  return 0;
}

int psLocalToUcsIconv(const char* in, size_t inLength, wchar_t* out, size_t outSize, size_t* bytesOut) {
  if (bytesOut != nullptr) *bytesOut = 0;
  size_t room = outSize / sizeof(wchar_t);
  // Empty input succeeds even when no converter is open.
  if (inLength == 0) {
    if (room > 0) out[0] = L'\0';
    return 0;
  }
  std::lock_guard<std::mutex> g(convMutex);
  if (psNlsInfo == nullptr || !open_(psNlsInfo->localToUcs)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "psLocalToUcsIconv(): converter not open\n");
    return -1;
  }
  // Room for a four-byte UTF-8 character per input byte.
  std::vector<char> step1(4 * inLength);
  size_t n1 = 0;
  if (!convertAll(psNlsInfo->localToUcs, in, inLength, step1.data(), step1.size(), &n1, nullptr)) {
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "psLocalToUcsIconv(): first conversion failed, errno = %d\n", errno);
    return -1;
  }
  // Holds 8194 UCS-4 units of 4 bytes, a byte-order mark included; longer text makes the second
  // conversion fail instead of being cut.
  std::vector<char> work(32776);
  size_t n2 = 0;
  if (!open_(psNlsInfo->utf8ToUcs4) ||
      !convertAll(psNlsInfo->utf8ToUcs4, step1.data(), n1, work.data(), work.size(), &n2, nullptr)) {
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "psLocalToUcsIconv(): second conversion failed, errno = %d\n", errno);
    return -1;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(work.data());
  size_t chars = n2 / 4;
  if (chars > 0 && readUcs4(p) == 0xFEFF) {  // a byte-order mark
    p += 4;
    --chars;
  }
  size_t k = 0;
  // Text beyond the caller's room is cut here without an error.
  for (; k < chars && k < room; ++k) out[k] = static_cast<wchar_t>(readUcs4(p + 4 * k));
  if (k < room) out[k] = L'\0';
  // The bytes of the characters written, not 4 per input byte: a multibyte input would
  // report characters that were never written.
  if (bytesOut != nullptr) *bytesOut = k * sizeof(wchar_t);
  return 0;
}

// ---- Wide to narrow ------------------------------------------------------------

int psUcsToLocal(const wchar_t* in, size_t length, char* out, size_t outSize) {
  if (in == nullptr || out == nullptr || outSize == 0) return -1;
  if (strcmp(CodePage, "UTF-8") != 0 && isAsianMultibyte(Language))
    return psUcsToLocalIconv(in, length, out, outSize);
  size_t pos = 0;
  mbstate_t st{};
  char buf[MB_LEN_MAX];
  for (size_t i = 0; i < length && in[i] != L'\0'; ++i) {
    size_t n = wcrtomb(buf, in[i], &st);
    // A character the code set cannot hold becomes "?" and the text goes on: a name cut
    // there would name another file, which a restore would write over.
    if (n == static_cast<size_t>(-1)) {
      buf[0] = '?';
      n = 1;
      // After a failed wcrtomb the shift state is unspecified, so the next character starts from a
      // fresh one.
      st = mbstate_t{};
    }
    // Only whole characters are stored, with one byte kept for the terminator. With outSize 4 and
    // 2 bytes written, a two-byte character no longer fits (2 + 2 > 3) and the text ends there,
    // still with result 0.
    if (pos + n > outSize - 1) break;
    memcpy(out + pos, buf, n);
    pos += n;
  }
  out[pos] = '\0';
  return 0;
}

int psUcsToLocal(const wchar_t* in, char* out, size_t outSize) {
  if (in == nullptr) return -1;
  return psUcsToLocal(in, wcslen(in), out, outSize);
}

// No size is passed: out must have room for length + 1 wide characters.
int psUcsToLocal(const wchar_t* in, size_t length, wchar_t* out) {
  if (in == nullptr || out == nullptr) return -1;
  wmemcpy(out, in, length);
  out[length] = L'\0';
  return 0;
}

int psUcsToLocal(const wchar_t* in, wchar_t* out, size_t size) {
  if (in == nullptr || out == nullptr || size == 0) return -1;
  size_t n = 0;
  // size counts wide characters here, not bytes; longer text is cut and returns 0.
  while (n + 1 < size && in[n] != L'\0') {
    out[n] = in[n];
    ++n;
  }
  out[n] = L'\0';
  return 0;
}

int psUcsToLocalIconv(const wchar_t* in, size_t length, char* out, size_t outSize) {
  if (outSize == 0) return -1;
  std::lock_guard<std::mutex> g(convMutex);
  if (psNlsInfo == nullptr || !open_(psNlsInfo->ucs4ToUtf8)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_UNICODE, "psUcsToLocalIconv(): converter not open\n");
    return -1;
  }
  if (length == 0 || in[0] == L'\0') {
    out[0] = '\0';
    return 0;
  }
  if (!open_(psNlsInfo->ucsToLocal)) {
    out[0] = '\0';
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "psUcsToLocalIconv(): second conversion failed\n");
    return -1;
  }
  // The text is written out in the byte order detectUcs4Order found, because iconv gets bytes, not
  // wchar_t values.
  std::vector<unsigned char> ucs4(4 * length);
  for (size_t i = 0; i < length; ++i) writeUcs4(ucs4.data() + 4 * i, static_cast<uint32_t>(in[i]));
  std::vector<char> utf8(4 * length);
  size_t n1 = 0;
  if (!convertAll(psNlsInfo->ucs4ToUtf8, reinterpret_cast<char*>(ucs4.data()), ucs4.size(), utf8.data(),
                  utf8.size(), &n1, nullptr))
    return -1;
  size_t n2 = 0;
  bool ok = convertAll(psNlsInfo->ucsToLocal, utf8.data(), n1, out, outSize - 1, &n2, nullptr);
  // n2 is set on failure too, so out always ends after the part that was converted.
  out[n2] = '\0';
  return ok ? 0 : -1;
}

int psUTF8ToLocal(const char* in, size_t inLength, char* out, size_t outSize, size_t* count) {
  if (count != nullptr) *count = 0;
  if (in == nullptr || out == nullptr || outSize == 0) return -1;
  // Also covers the plain copy below, so psNlsTerm cannot free psNlsInfo while its descriptor is
  // being used.
  std::lock_guard<std::mutex> g(convMutex);
  iconv_t cd = psNlsInfo != nullptr ? psNlsInfo->utf8ToLocal : kNotOpen;
  if (cd == kNotNeeded) {  // the local code set is UTF-8 already
    size_t n = inLength < outSize - 1 ? inLength : outSize - 1;
    memcpy(out, in, n);
    out[n] = '\0';
    // Cut text is left terminated in out, but the result is -1 and *count stays 0.
    if (n < inLength) {
      TRACE_VA(TR_NLS, trSrcFile, __LINE__, " inBuf is not completely consumed\n");
      return -1;
    }
    if (count != nullptr) *count = inLength;
    return 0;
  }
  if (cd == kNotOpen) {
    out[0] = '\0';
    return -1;
  }
  size_t written = 0, irreversible = 0;
  bool ok = convertAll(cd, in, inLength, out, outSize - 1, &written, &irreversible);
  out[written] = '\0';
  if (!ok) {
    TRACE_VA(TR_NLS, trSrcFile, __LINE__, " inBuf is not completely consumed\n");
    return -1;
  }
  // Counts input bytes less irreversible conversions, not the length of out: 10 bytes with one
  // character substituted give 9.
  if (count != nullptr) *count = inLength - irreversible;
  return 0;
}

// ---- Terminal characters ---------------------------------------------------------

wint_t psGetwc(FILE* stream) {
  char buf[MB_LEN_MAX];
  int c = getc(stream);
  if (c == EOF) return static_cast<wint_t>(-1);
  buf[0] = static_cast<char>(c);
  wchar_t wc;
  mbstate_t st{};
  size_t r = mbrtowc(&wc, buf, 1, &st);
  // A result of 0 means a NUL character was read, which is returned as such.
  if (r == 1 || r == 0) return static_cast<wint_t>(wc);
  size_t max = MB_CUR_MAX < sizeof buf ? MB_CUR_MAX : sizeof buf;
  for (size_t n = 1; n < max; ++n) {
    c = getc(stream);
    if (c == EOF) break;
    // A newline inside an unfinished character is returned as the line's end and the bytes before
    // it are dropped, so a caller reading a line does not run on into the next.
    if (c == '\n') return L'\n';
    buf[n] = static_cast<char>(c);
    // The whole prefix is decoded again from the start each time, so state left by the shorter
    // attempt must go. For E2 82 AC in UTF-8, two bytes are incomplete and the third gives U+20AC.
    st = mbstate_t{};
    r = mbrtowc(&wc, buf, n + 1, &st);
    if (r != static_cast<size_t>(-1) && r != static_cast<size_t>(-2)) return static_cast<wint_t>(wc);
    if (r == static_cast<size_t>(-1)) break;
  }
  // The same value stands for end of file and for an invalid character.
  return static_cast<wint_t>(-1);
}

void psPutwc(wchar_t c, FILE* stream) {
  char buf[MB_LEN_MAX + 1];
  int n = wctomb(buf, c);
  // A character the locale cannot represent is dropped without a sign to the caller.
  if (n < 0) return;
  buf[n] = '\0';
  fputs(buf, stream);
}

int psSetCodePage(int) { return 0; }
void psOEMToAnsi(char*) {}
// Returns its argument, not a copy, so the caller gets no second buffer to free.
char* psConvertOemString(char* text) { return text; }
int psDoesWcsMapToMbs(const wchar_t*) { return 1; }
