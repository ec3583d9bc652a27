// Variable fields of verbs.
#include "common/cu/cumisc.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/com/sess.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/string/DStringUtils.h"
#include "common/ut/codeset.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

const unsigned char cuUtf8Tag[CU_UTF8_TAG_LEN] = {0x01, 0xFF, 0xFE, 0x11, 0xFF, 0xFF, 0xFF, 0xFE};

namespace {

constexpr char kEncAny = 0x18;
constexpr char kEncOne = 0x19;

template <typename C>
void encodeAll(C* t) {
  for (; *t; t++) {
    if (*t == C('*')) *t = C(kEncAny);
    else if (*t == C('?')) *t = C(kEncOne);
  }
}

template <typename C>
void decodeAll(C* t) {
  for (; *t; t++) {
    if (*t == C(kEncAny)) *t = C('*');
    else if (*t == C(kEncOne)) *t = C('?');
  }
}

template <typename C>
void selectiveEncode(C* t, long len) {
  if (len < 1) return;
  if (t[len - 1] == C('*') && (len == 1 || t[len - 2] == C('/'))) {
    t[len - 1] = C(kEncAny);
  } else if (len > 2 && t[len - 1] == C('/') && t[len - 2] == C('*') && t[len - 3] == C('/')) {
    t[len - 2] = C(kEncAny);
  }
}

void applyEncoding(encode_t enc, char* s) {
  if (enc == DOENCODE) encodeAll(s);
  else if (enc == SELECTENCODE) selectiveEncode(s, static_cast<long>(strlen(s)));
}

void applyEncoding(encode_t enc, wchar_t* s) {
  if (enc == DOENCODE) encodeAll(s);
  else if (enc == SELECTENCODE) selectiveEncode(s, static_cast<long>(wcslen(s)));
}

// Kind 8 of a proxy session: any owner but the match string becomes it.
template <typename C>
void proxyOwner(unsigned char kind, C* src, Sess_o* sess) {
  if (kind != 8 || !sess->sessGetBool(SESS_ATTR_PROXY)) return;
  C any[2] = {C(gStrOSAnyMatch[0]), C(0)};
  if (src[0] != any[0] || src[1] != any[1]) {
    src[0] = any[0];
    src[1] = 0;
  }
}

// Wide text to the local form in dest (at most CU_MAX_INSERT_MB bytes); its length,
// 0 when the conversion fails.
unsigned long wideToLocal(const wchar_t* src, char* dest) {
  char tmp[CU_MAX_INSERT_MB + 1];
  if (psUcsToLocal(src, wcslen(src), tmp, sizeof tmp) != 0) return 0;
  size_t n = strnlen(tmp, CU_MAX_INSERT_MB);
  memcpy(dest, tmp, n);
  return n;
}

// The tagged UTF-8 form of a wide text; false when the platform cannot convert.
bool wideToTaggedUtf8(const wchar_t* src, char* dest, unsigned long* length) {
  unsigned char* d = reinterpret_cast<unsigned char*>(dest);
  int n = cvtFromWide(src, d, CU_MAX_INSERT_MB);
  if (n < 0) return false;
  memcpy(d + n, cuUtf8Tag, CU_UTF8_TAG_LEN);
  *length = static_cast<unsigned long>(n) + CU_UTF8_TAG_LEN;
  return true;
}

void insertWide(unsigned char kind, encode_t enc, wchar_t* src, char* dest, unsigned long* length,
                unsigned char unicode, unsigned char cs) {
  applyEncoding(enc, src);
  if (unicode == 1 && KindIsUtf8(kind)) {
    wideToTaggedUtf8(src, dest, length);
    return;
  }
  *length = wideToLocal(src, dest);
  cvtCharSet(CS_ASCII, cs, dest, *length);
}

void insertNarrow(encode_t enc, char* src, char* dest, unsigned long* length, unsigned char cs) {
  applyEncoding(enc, src);
  *length = strlen(src);
  memcpy(dest, src, *length);
  cvtCharSet(CS_ASCII, cs, dest, *length);
}

[[noreturn]] void raise(int rc) { throw rc; }

// A descriptor's offset and length, through the cursor over its four bytes.
uint16_t descriptorWord(const unsigned char* vchar, unsigned at) {
  uint16_t v = 0;
  vbCursor(vchar, sizeof(nfVchar)).From(at).U16(&v);
  return v;
}
unsigned fieldLen(const unsigned char* vchar) { return descriptorWord(vchar, 2); }
unsigned fieldOff(const unsigned char* vchar) { return descriptorWord(vchar, 0); }

// Checks the field and the capacity for a text of length + 1 units.
void checkText(const char* who, const unsigned char* verb, const unsigned char* vchar,
               const unsigned char* dataP, unsigned destSize, const char* fieldName, const char* srcFile,
               unsigned line) {
  if (!cuIsValidVcharFunc(verb, vchar, dataP, srcFile, line)) {
    trLogDiagMsg(srcFile, line, TR_VERBINFO, "%s: verb id 0x%04x invalid nfVchar field %s\n", who, verb[2],
                 fieldName);
    raise(136);
  }
  unsigned len = fieldLen(vchar);
  if (destSize < len + 1) {
    TRACE_VA(TR_VERBINFO, srcFile, line,
             "%s: insufficient buffer:\n  field name : %s\n      length : %u + 1\n buffer size : %u\n"
             " called from : %s:%u\n",
             who, fieldName, len, destSize, srcFile, line);
    raise(136);
  }
}

void extractNarrow(unsigned char cs, const unsigned char* verb, const unsigned char* vchar,
                   const unsigned char* dataP, char* dest, unsigned destSize, const char* fieldName,
                   const char* srcFile, unsigned line, const char* who) {
  checkText(who, verb, vchar, dataP, destSize, fieldName, srcFile, line);
  unsigned len = fieldLen(vchar);
  // The copy is converted, not the received verb: converting the verb in place would
  // convert a field that is extracted twice twice, and give a wrong text.
  memcpy(dest, dataP + fieldOff(vchar), len);
  cvtCharSet(cs, CS_ASCII, dest, len);
  dest[len] = '\0';
}

void extractWide(unsigned char kind, unsigned char cs, unsigned char unicode, const unsigned char* verb,
                 const unsigned char* vchar, const unsigned char* dataP, wchar_t* dest, unsigned destSize,
                 const char* fieldName, const char* srcFile, unsigned line, const char* who) {
  checkText(who, verb, vchar, dataP, destSize, fieldName, srcFile, line);
  unsigned len = fieldLen(vchar);
  const unsigned char* field = dataP + fieldOff(vchar);
  if (unicode == 1 && KindIsUtf8(kind)) {
    if (len < CU_UTF8_TAG_LEN)
      TRACE_VA(TR_UNICODE, srcFile, line, "%s: Length is less than tag\n", who);
    else
      len -= CU_UTF8_TAG_LEN;
    if (len == 0) {
      dest[0] = L'\0';
      return;
    }
    // The platform has no UTF-8 conversion here: the field cannot be read.
    if (cvtToWide(dest, field, static_cast<int>(len)) < 0) raise(136);
    return;
  }
  char* tmp = static_cast<char*>(malloc(len + 1));
  if (tmp == nullptr) raise(102);
  memcpy(tmp, field, len);
  cvtCharSet(cs, CS_ASCII, tmp, len);
  tmp[len] = '\0';
  size_t produced = 0;
  int rc = psLocalToUcs(tmp, len, dest, static_cast<size_t>(destSize) * sizeof(wchar_t), &produced);
  free(tmp);
  if (rc != 0) raise(136);
  size_t chars = produced / sizeof(wchar_t);
  dest[chars < destSize ? chars : destSize - 1] = L'\0';
}

size_t utf8Length(const wchar_t* w) {
  size_t n = 0;
  for (; *w; w++) {
    unsigned c = static_cast<unsigned>(*w);
    n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return n;
}

// UTF-8 length of a local text; false when it cannot be converted.
bool localUtf8Length(const char* s, size_t* out) {
  size_t len = strlen(s);
  wchar_t* w = static_cast<wchar_t*>(malloc((len + 1) * sizeof(wchar_t)));
  if (w == nullptr) return false;
  size_t produced = 0;
  bool ok = psLocalToUcs(s, len, w, (len + 1) * sizeof(wchar_t), &produced) == 0;
  if (ok) {
    w[produced / sizeof(wchar_t) <= len ? produced / sizeof(wchar_t) : len] = L'\0';
    *out = utf8Length(w);
  }
  free(w);
  return ok;
}

}  // namespace

// ---- Insertion --------------------------------------------------------------

int cuInsertVerb(unsigned char kind, encode_t enc, wchar_t* src, char* dest, unsigned long* length,
                 Sess_o* sess, unsigned char unicode, cliType_t clientType, int mainframeName) {
  *length = 0;
  if (src == nullptr || src[0] == L'\0') return 0;
  proxyOwner(kind, src, sess);
  if (mainframeName == 1) psCuUtConvertFromHFS(src);
  insertWide(kind, enc, src, dest, length, unicode, ConversionCheck(kind, sess, clientType));
  return 0;
}

int cuInsertVerb(unsigned char kind, encode_t enc, wchar_t* src, char* dest, unsigned long* length,
                 int kind12Switch, unsigned char unicode, unsigned char serverCS, int) {
  *length = 0;
  if (src == nullptr || src[0] == L'\0') return 0;
  insertWide(kind, enc, src, dest, length, unicode, ConversionCheck(kind, kind12Switch, serverCS));
  return 0;
}

int cuInsertVerb(unsigned char kind, encode_t enc, char* src, char* dest, unsigned long* length, Sess_o* sess,
                 unsigned char, cliType_t clientType, int) {
  *length = 0;
  if (src == nullptr || src[0] == '\0') return 0;
  proxyOwner(kind, src, sess);
  insertNarrow(enc, src, dest, length, ConversionCheck(kind, sess, clientType));
  return 0;
}

int cuInsertVerb(unsigned char kind, encode_t enc, char* src, char* dest, unsigned long* length,
                 int kind12Switch, unsigned char, unsigned char serverCS) {
  *length = 0;
  if (src == nullptr || src[0] == '\0') return 0;
  insertNarrow(enc, src, dest, length, ConversionCheck(kind, kind12Switch, serverCS));
  return 0;
}

// ---- Extraction -------------------------------------------------------------

bool cuIsValidVcharFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                        const char* srcFile, unsigned line) {
  uintptr_t v = reinterpret_cast<uintptr_t>(verb), d = reinterpret_cast<uintptr_t>(dataP);
  uintptr_t verbLen = GetVerbLen(verb);
  uintptr_t offset = fieldOff(vchar), length = fieldLen(vchar);
  uintptr_t dataLen = v + verbLen - d;  // wraps when dataP is past the verb: c2 then fails
  bool c1 = d > v;
  bool c2 = d <= v + verbLen;
  bool c3 = offset <= dataLen;
  bool c4 = length <= dataLen - offset;
  if (c1 && c2 && c3 && c4) return true;
  trLogDiagMsg(srcFile, line, TR_VERBINFO,
               "cuIsValidVcharFunc(): problem detected in verb:\n  verb id = 0x%04x\n  verbP   = %p\n"
               "  dataP   = %p\n  verbLen = %d\n  offset  = %d\n  length  = %d\n  dataLen = %ld\n"
               "    dataP > verbP              : %s\n    dataP <= verbP + verbLen   : %s\n"
               "    offset <= dataLen          : %s\n    length <= dataLen - offset : %s\n",
               GetVerbCode(verb), static_cast<const void*>(verb), static_cast<const void*>(dataP),
               static_cast<int>(verbLen), static_cast<int>(offset), static_cast<int>(length),
               static_cast<long>(static_cast<intptr_t>(dataLen)), c1 ? "yes" : "no", c2 ? "yes" : "no",
               c3 ? "yes" : "no", c4 ? "yes" : "no");
  return false;
}

void cuExtractVcharFunc(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                        const unsigned char* dataP, char* dest, unsigned destSize, Sess_o* sess,
                        unsigned char, cliType_t clientType, const char* fieldName, const char* srcFile,
                        unsigned line) {
  extractNarrow(ConversionCheck(kind, sess, clientType), verb, vchar, dataP, dest, destSize, fieldName, srcFile,
                line, "cuExtractVcharFunc()");
}

void cuExtractVcharFunc(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                        const unsigned char* dataP, wchar_t* dest, unsigned destSize, Sess_o* sess,
                        unsigned char unicode, cliType_t clientType, const char* fieldName, const char* srcFile,
                        unsigned line) {
  extractWide(kind, ConversionCheck(kind, sess, clientType), unicode, verb, vchar, dataP, dest, destSize,
              fieldName, srcFile, line, "cuExtractVcharFunc()");
}

void vscuExtractVcharFunc(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                          const unsigned char* dataP, char* dest, unsigned destSize, unsigned char serverCS,
                          int kind12Switch, unsigned char, const char* fieldName, const char* srcFile,
                          unsigned line) {
  extractNarrow(ConversionCheck(kind, kind12Switch, serverCS), verb, vchar, dataP, dest, destSize, fieldName,
                srcFile, line, "vscuExtractVcharFunc()");
}

void vscuExtractVcharFunc(unsigned char kind, const unsigned char* verb, const unsigned char* vchar,
                          const unsigned char* dataP, wchar_t* dest, unsigned destSize, unsigned char serverCS,
                          int kind12Switch, unsigned char unicode, const char* fieldName, const char* srcFile,
                          unsigned line) {
  extractWide(kind, ConversionCheck(kind, kind12Switch, serverCS), unicode, verb, vchar, dataP, dest, destSize,
              fieldName, srcFile, line, "vscuExtractVcharFunc()");
}

wchar_t* cuExtractUCSCommon(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                            unsigned destSize, unsigned* units, const char* fieldName, const char* srcFile,
                            unsigned line) {
  if (!cuIsValidVcharFunc(verb, vchar, dataP, srcFile, line)) {
    trLogDiagMsg(srcFile, line, TR_VERBINFO, "%s: verb id 0x%04x invalid nfVchar field %s\n",
                 "cuExtractUCSCommon()", verb[2], fieldName);
    raise(136);
  }
  unsigned n = fieldLen(vchar) / 2;
  if (destSize < n + 1) {
    TRACE_VA(TR_VERBINFO, srcFile, line,
             "%s: insufficient buffer:\n  field name : %s\n      length : %u + 1\n buffer size : %u\n"
             " called from : %s:%u\n",
             "cuExtractUCSCommon()", fieldName, n, destSize, srcFile, line);
    raise(136);
  }
  wchar_t* w = static_cast<wchar_t*>(malloc((n + 1) * sizeof(wchar_t)));
  if (w == nullptr) raise(102);
  vbCursor text(dataP + fieldOff(vchar), 2 * n);  // inside the verb: the field was checked
  for (unsigned i = 0; i < n; i++) {
    uint16_t unit = 0;
    text.U16(&unit);
    w[i] = static_cast<wchar_t>(unit);
  }
  w[n] = L'\0';
  *units = n;
  return w;
}

void cuExtractUCSFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                      char* dest, unsigned destSize, const char* fieldName, const char* srcFile, unsigned line) {
  unsigned n = 0;
  wchar_t* w = cuExtractUCSCommon(verb, vchar, dataP, destSize, &n, fieldName, srcFile, line);
  int rc = psUcsToLocal(w, n, dest, destSize);
  free(w);
  if (rc != 0) raise(136);
}

void cuExtractUCSFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                      wchar_t* dest, unsigned destSize, const char* fieldName, const char* srcFile,
                      unsigned line) {
  unsigned n = 0;
  wchar_t* w = cuExtractUCSCommon(verb, vchar, dataP, destSize, &n, fieldName, srcFile, line);
  int rc = psUcsToLocal(w, n, dest);
  free(w);
  if (rc != 0) raise(136);
}

unsigned short cuVchar2MemFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                               void* dest, unsigned destSize, const char* fieldName, const char* srcFile,
                               unsigned line) {
  unsigned len = fieldLen(vchar);
  if (len == 0 || dest == nullptr) return 0;
  if (!cuIsValidVcharFunc(verb, vchar, dataP, srcFile, line)) {
    trLogDiagMsg(srcFile, line, TR_VERBINFO, "%s: verb id 0x%04x invalid nfVchar field %s\n", "cuVchar2MemFunc()",
                 verb[2], fieldName);
    raise(136);
  }
  if (len > destSize) {
    TRACE_VA(TR_VERBINFO, srcFile, line,
             "%s: insufficient buffer:\n  field name : %s\n      length : %u\n buffer size : %u\n"
             " called from : %s:%u\n",
             "cuVchar2MemFunc()", fieldName, len, destSize, srcFile, line);
    raise(136);
  }
  memcpy(dest, dataP + fieldOff(vchar), len);
  return static_cast<unsigned short>(len);
}

unsigned short cuGetVcharFunc(const unsigned char* verb, const unsigned char* vchar, const unsigned char* dataP,
                              const unsigned char** field, const char* fieldName, const char* srcFile,
                              unsigned line) {
  unsigned len = fieldLen(vchar);
  *field = nullptr;
  if (len == 0) return 0;
  if (!cuIsValidVcharFunc(verb, vchar, dataP, srcFile, line)) {
    trLogDiagMsg(srcFile, line, TR_VERBINFO, "%s: verb id 0x%04x invalid nfVchar field %s\n", "cuGetVcharFunc()",
                 verb[2], fieldName);
    raise(136);
  }
  *field = dataP + fieldOff(vchar);
  return static_cast<unsigned short>(len);
}

// ---- Text helpers -----------------------------------------------------------

void cuEncodePattern(char* text) { encodeAll(text); }
void cuEncodePattern(wchar_t* text) { encodeAll(text); }
void cuDecode(char* text) { decodeAll(text); }
void cuDecode(wchar_t* text) { decodeAll(text); }
void cuSelectiveEncodePattern(char* text, long length) { selectiveEncode(text, length); }
void cuSelectiveEncodePattern(wchar_t* text, long length) { selectiveEncode(text, length); }

char* testAndUpperCase(char* c) {
  int ch = static_cast<unsigned char>(*c);
  int up = toupper(ch);
  if ((islower(ch) || ch != up) && tolower(up) == ch) *c = static_cast<char>(up);
  return c;
}

void vscuUpper(char* text) {
  if (text == nullptr) return;
  while (*text) {
    int n = CharSize(text);
    if (n == 2) {
      text += 2;
      continue;
    }
    testAndUpperCase(text);
    text += n > 0 ? n : 1;
  }
}

void cuUpper(char* text, unsigned char mode, fileSpec_t* fs) {
  if (mode == 4 || fs == nullptr || fs->bIsFSCaseSensitive == 1) return;
  vscuUpper(text);
}

void cuExtractSlashHack(char* hl, char* ll, char d) {
  size_t n = strlen(hl);
  if (n == 0) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ERROR: hl is empty in ExtractSlashHack!\n");
    return;
  }
  if (hl[n - 1] != d) return;
  hl[n - 1] = '\0';
  if (ll[0] != d || cliTypeGlobal == ctCLAPI) {
    memmove(ll + 1, ll, strlen(ll) + 1);
    ll[0] = d;
  }
}

void cuInsertSlashHack(char* hl, char** ll, char d) {
  if (*ll == nullptr) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ERROR: *llStrP == NULL in InsertSlashHack!\n");
    return;
  }
  if (**ll == '\0') {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ERROR: **llStrP == NULL in InsertSlashHack!\n");
    return;
  }
  if (**ll == d)
    (*ll)++;
  else
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "WARNING: InsertSlashHack missing dirDelimter, continuing...");
  size_t n = strlen(hl);
  if (n == 0 || hl[n - 1] != d || cliTypeGlobal == ctCLAPI) {
    hl[n] = d;
    hl[n + 1] = '\0';
  }
}

int checkLengthPath(const char* hl, const char* ll, unsigned char unicode) {
  long hlLen = static_cast<long>(strlen(hl)), llLen = static_cast<long>(strlen(ll));
  bool tooLong;
  if (unicode == 1) {
    size_t h = 0, l = 0;
    if (!localUtf8Length(hl, &h) || !localUtf8Length(ll, &l)) return 0;
    hlLen = static_cast<long>(h);
    llLen = static_cast<long>(l);
    tooLong = llLen - 1 + 8 > static_cast<long>(CU_MAX_LL) || hlLen + 9 > static_cast<long>(CU_MAX_HL);
  } else {
    tooLong = hlLen > static_cast<long>(CU_MAX_HL) || llLen > static_cast<long>(CU_MAX_LL);
  }
  if (!tooLong) return 0;
  trLogDiagMsg(trSrcFile, __LINE__, TR_VERBINFO, "checkLengthPath(): The filename '%s%s'  is too long (hl=%d ll=%d).\n",
               hl, ll, static_cast<int>(hlLen), static_cast<int>(llLen));
  return RC_NAME_TOO_LONG;
}
