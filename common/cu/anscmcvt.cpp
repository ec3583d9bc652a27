// Code sets of verb text fields.
#include "common/cu/anscmcvt.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/string/tokutil.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Decides which code set a text field of a verb uses, and converts bytes or wide characters
// between the host form and the wire form. A field's kind selects one byte of the rule table; its
// high nibble leads GetFieldCS, and through it both forms of ConversionCheck, to a code set, and
// the byte converters translate in place. The wide-character converters work on 16-bit units and
// do not consult the rule table. Apart from constant tables no state is kept here; a session is
// only asked for its attributes.
const unsigned char UnicodeVerbSet[FIELD_KIND_COUNT] = {
    0x11, 0x41, 0x41, 0x41, 0x11, 0x41, 0x41, 0x41, 0x11, 0x41, 0x41, 0x11, 0x21, 0x41,
    0x14, 0x44, 0x44, 0x44, 0x14, 0x44, 0x44, 0x44, 0x12, 0x44, 0x44, 0x12, 0x22, 0x42,
};

const unsigned char asciitoebcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2d, 0x2e, 0x2f, 0x16, 0x05, 0x15, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x3c, 0x3d, 0x32, 0x26, 0x18, 0x19, 0x3f, 0x27, 0x22, 0x1d, 0x35, 0x1f,
    0x40, 0x5a, 0x7f, 0x7b, 0x5b, 0x6c, 0x50, 0x7d, 0x4d, 0x5d, 0x5c, 0x4e, 0x6b, 0x60, 0x4b, 0x61,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0x7a, 0x5e, 0x4c, 0x7e, 0x6e, 0x6f,
    0x7c, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xad, 0xe0, 0xbd, 0x5f, 0x6d,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xc0, 0x4f, 0xd0, 0xa1, 0x07,
    0x43, 0x20, 0x21, 0x1c, 0x23, 0xeb, 0x24, 0x9b, 0x71, 0x28, 0x38, 0x49, 0x90, 0xba, 0xec, 0xdf,
    0x45, 0x29, 0x2a, 0x9d, 0x72, 0x2b, 0x8a, 0x9a, 0x67, 0x56, 0x64, 0x4a, 0x53, 0x68, 0x59, 0x46,
    0xea, 0xda, 0x2c, 0xde, 0x8b, 0x55, 0x41, 0xfe, 0x58, 0x51, 0x52, 0x48, 0x69, 0xdb, 0x8e, 0x8d,
    0x73, 0x74, 0x75, 0xfa, 0x15, 0xb0, 0xb1, 0xb3, 0xb4, 0xb5, 0x6a, 0xb7, 0xb8, 0xb9, 0xcc, 0xbc,
    0xab, 0x3e, 0x3b, 0x0a, 0xbf, 0x8f, 0x3a, 0x14, 0xa0, 0x17, 0xcb, 0xca, 0x1a, 0x1b, 0x9c, 0x04,
    0x34, 0xef, 0x1e, 0x06, 0x08, 0x09, 0x77, 0x70, 0xbe, 0xbb, 0xac, 0x54, 0x63, 0x65, 0x66, 0x62,
    0x30, 0x42, 0x47, 0x57, 0xee, 0x33, 0xb6, 0xe1, 0xcd, 0xed, 0x36, 0x44, 0xce, 0xcf, 0x31, 0xaa,
    0xfc, 0x9e, 0xae, 0x8c, 0xdd, 0xdc, 0x39, 0xfb, 0x80, 0xaf, 0xfd, 0x78, 0x76, 0xb2, 0x9f, 0xff,
};
// ebcdictoascii is the string family's table (common/string/tokutil.cpp).

namespace {

constexpr unsigned char kEncodedAny = 0x18;
constexpr unsigned char kEncodedOne = 0x19;

void mapBytes(const unsigned char* table, char* bytes, unsigned long length) {
  for (unsigned long i = 0; i < length; i++) {
    // The cast keeps the index within 0 to 255; where char is signed, byte 0xC1 would otherwise
    // index at -63.
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    // Both wildcard codes pass unmapped, so the receiver finds the same value whichever code set
    // the field uses.
    if (b == kEncodedAny || b == kEncodedOne) continue;
    bytes[i] = static_cast<char>(table[b]);
  }
}

void traceUnknown(unsigned line, const char* text) {
  TRACE_VA(TR_VERBINFO, trSrcFile, line, "%s(%d): %s\n", trSrcFile, static_cast<int>(line), text);
}

}  // namespace

// The range test comes first because it guards the table access. Only the low nibble counts: rule
// bytes 0x14 and 0x44 both give 1, 0x12 gives 0.
int KindIsUtf8(unsigned char kind) {
  return kind < FIELD_KIND_COUNT && (UnicodeVerbSet[kind] & 0x0F) == 4;
}

void cvtCharSet(unsigned char from, unsigned char to, char* bytes, unsigned long length) {
  // Comes before the numbers are checked, so two equal sets, even CS_UNKNOWN twice, return without
  // a trace.
  if (from == to) return;
  if (from == CS_ASCII) {
    if (to == CS_EBCDIC)
      mapBytes(asciitoebcdic, bytes, length);
    else
      traceUnknown(__LINE__, "unknown target character set for CS_ASCII\n");
  } else if (from == CS_EBCDIC) {
    if (to == CS_ASCII)
      mapBytes(ebcdictoascii, bytes, length);
    else
      traceUnknown(__LINE__, "unknown target character set for EBCDIC\n");
  } else {
    traceUnknown(__LINE__, "Fatal Error.  Unknown source character set.\n");
  }
}

void Cvt2ClientCS(int serverCS, char* bytes, unsigned long length) {
  if (serverCS == CS_EBCDIC) mapBytes(ebcdictoascii, bytes, length);
}

void Cvt2ServerCS(int serverCS, unsigned char* bytes, unsigned long length) {
  if (serverCS == CS_EBCDIC) mapBytes(asciitoebcdic, reinterpret_cast<char*>(bytes), length);
}

// Rule byte 0x14 masks to 0x10 and yields the server's own set; 0x44 masks to 0x40 and yields
// CS_ASCII whatever the server uses. A high nibble without a case gives CS_UNKNOWN.
unsigned char GetFieldCS(unsigned char kind, unsigned char serverCS) {
  if (kind >= FIELD_KIND_COUNT) return CS_UNKNOWN;
  switch (UnicodeVerbSet[kind] & 0xF0) {
    case 0x10: return serverCS;
    case 0x20:
    case 0x40: return CS_ASCII;
    case 0x80: return CS_EBCDIC;
    default: return CS_UNKNOWN;
  }
}

unsigned char GetFieldCS(unsigned char kind, Sess_o* sess) {
  return GetFieldCS(kind, sess->sessGetUint8(SESS_ATTR_SERVER_CODESET));
}

// After the shortcut for an ASCII field on an ASCII server, kinds 1 and 2 are ASCII whatever their
// rule byte says, and kind 12 follows the rule of kind 11 when the session's id type is
// ID_TYPE_ADMIN. The client type has no influence.
unsigned char ConversionCheck(unsigned char kind, Sess_o* sess, cliType_t) {
  unsigned char serverCS = sess->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  unsigned char fieldCS = GetFieldCS(kind, serverCS);
  if (fieldCS == CS_ASCII && serverCS == CS_ASCII) return CS_ASCII;
  if (kind == 1 || kind == 2) return CS_ASCII;
  if (kind == 12) return sess->sessGetUint8(SESS_ATTR_ID_TYPE) == ID_TYPE_ADMIN ? GetFieldCS(11, serverCS) : fieldCS;
  return fieldCS;
}

unsigned char ConversionCheck(unsigned char kind, int kind12Switch, unsigned char serverCS) {
  unsigned char fieldCS = GetFieldCS(kind, serverCS);
  if (kind == 12 && kind12Switch == 1) return GetFieldCS(11, serverCS);
  return fieldCS;
}

void Cvt2NfUcs(wchar_t* text, unsigned short* out) {
  size_t n = wcslen(text) + 1;  // terminator included
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  for (size_t i = 0; i < n; i++) {
    unsigned v = static_cast<unsigned>(text[i]) & 0xFFFF;
    // Writing single bytes, the high one first, gives big-endian units on any host: L'A' becomes
    // 00 41.
    o[2 * i] = static_cast<unsigned char>(v >> 8);
    o[2 * i + 1] = static_cast<unsigned char>(v);
  }
  memcpy(text, out, n * 2);
}

void Cvt2NfUcs(wchar_t* text) {
  size_t n = wcslen(text);
  // Room for n + 1 units of two bytes: with 4-byte wide characters and n = 3, 8 bytes are needed
  // and 16 are there.
  unsigned short* tmp = static_cast<unsigned short*>(malloc(n * sizeof(wchar_t) + 4));
  if (tmp == nullptr) return;
  Cvt2NfUcs(text, tmp);
  free(tmp);
}

int Cvt2PsUcs(wchar_t* buffer) {
  const unsigned char* in = reinterpret_cast<const unsigned char*>(buffer);
  size_t units = 0;
  // The terminator must lie inside the work area: a longer input is refused unread.
  while (units < PS_UCS_WORK_CHARS && (in[2 * units] | in[2 * units + 1]) != 0) units++;
  // A zero unit at index 8191 is the last one accepted, so the longest text has 8191 characters.
  if (units == PS_UCS_WORK_CHARS) {
    TRACE_VA(TR_UNICODE, trSrcFile, __LINE__, "Cvt2PsUcs: text longer than %u characters\n",
             PS_UCS_WORK_CHARS - 1);
    return RC_PROTOCOL;
  }
  // Widening needs a second buffer: with 4-byte wide characters, storing the first one in place
  // would overwrite the second unit before it is read.
  wchar_t* work = static_cast<wchar_t*>(malloc((units + 1) * sizeof(wchar_t)));
  if (work == nullptr) return RC_NO_MEMORY;
  for (size_t i = 0; i < units; i++)
    work[i] = static_cast<wchar_t>((in[2 * i] << 8) | in[2 * i + 1]);
  work[units] = L'\0';
  // The result can outgrow the input: with 4-byte wide characters, three units and the zero take 8
  // bytes before and 16 after, and the caller's buffer has to hold that.
  memcpy(buffer, work, (units + 1) * sizeof(wchar_t));
  free(work);
  return 0;
}

void Cvt2LocalUcs(wchar_t* text) {
  for (; *text != L'\0'; text++) {
    unsigned v = static_cast<unsigned>(*text);
    // 0x4100 becomes 0x0041; the bits above the low 16 stay as they are.
    v = (v & 0xFFFF0000u) | ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
    *text = static_cast<wchar_t>(v);
  }
}
