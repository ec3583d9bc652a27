// Look-ups over the dictionary, the encodings of text and date-time values, and the
// printers of values.
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "scanner/base/String.h"
#include "scanner/hardware/KelDefs.h"

// ---- look-ups

const char* getGroupNameFromTable(const kelGroupDef* groups, unsigned long groupId) {
  const kelGroupDef* g = getGroupDefinitionFromTable(groups, groupId);
  return g ? g->name : "Unknown";
}

// A linear walk that ends only at the entry whose id is KEL_END_ID, so a table must close with
// that entry or the walk runs past its end. If an id occurs twice the first entry wins, and
// KEL_END_ID itself can never be found.
const kelGroupDef* getGroupDefinitionFromTable(const kelGroupDef* groups, unsigned long groupId) {
  if (!groups) return nullptr;
  for (const kelGroupDef* g = groups; g->id != KEL_END_ID; ++g)
    if (g->id == groupId) return g;
  return nullptr;
}

const char* getGroupNameFromId(unsigned long groupId) { return getGroupNameFromTable(GROUPS_DEF, groupId); }

const kelGroupDef* getGroupDefinitionFromId(unsigned long groupId) {
  return getGroupDefinitionFromTable(GROUPS_DEF, groupId);
}

// The match is exact, including case. 0 means the name is not in the dictionary.
unsigned long getGroupIdFromName(const String& name) {
  const char* narrow = name;
  for (const kelGroupDef* g = GROUPS_DEF; g->id != KEL_END_ID; ++g)
    if (strcmp(g->name, narrow) == 0) return g->id;
  return 0;
}

// A null name and an unknown name both give 0, which a caller cannot tell from a group whose mask
// is 0.
unsigned long getDebugMaskFromName(const char* name) {
  if (!name) return 0;
  for (const kelGroupDef* g = GROUPS_DEF; g->id != KEL_END_ID; ++g)
    if (strcmp(g->name, name) == 0) return g->debugMask;
  return 0;
}

const kelAttribDef* getAttribDefinitionFromId(const kelGroupDef* group, unsigned long attribId) {
  // A group may have no attribute list; it is treated as one in which nothing is found.
  if (!group || !group->attributes) return nullptr;
  for (const kelAttribDef* a = group->attributes; a->id != KEL_END_ID; ++a)
    if (a->id == attribId) return a;
  return nullptr;
}

// Unlike the group look-up, an unknown id gives null here and not a placeholder text, so the
// result needs a test before it is printed.
const char* getAttribNameFromId(const kelGroupDef* group, unsigned long attribId) {
  const kelAttribDef* a = getAttribDefinitionFromId(group, attribId);
  return a ? a->name : nullptr;
}

// Null covers three cases: the attribute is unknown, it has no enumeration, or the value is not
// listed in it.
const char* getEnumAsciiValue(const kelGroupDef* group, unsigned long attribId, unsigned long value) {
  const kelAttribDef* a = getAttribDefinitionFromId(group, attribId);
  if (!a || !a->enums) return nullptr;
  for (const kelEnumDef* e = a->enums; e->value != KEL_END_ID; ++e)
    if (e->value == value) return e->text;
  return nullptr;
}

const char* getKelAttribTypeAsString(unsigned long type) {
  static const char* const names[] = {"KEL_UCHAR",  "KEL_USHORT", "KEL_ULONG",       "KEL_UQUAD",
                                      "KEL_FLOAT",  "KEL_DOUBLE", "KEL_STRING",      "KEL_OCTETSTRING",
                                      "KEL_DATETIME", "KEL_ULONGLONG", "KEL_LONGLONG"};
  if (type < KEL_UCHAR || type > KEL_LONGLONG) return "Undefined Attrib Type";
  // The index relies on the type numbers running without a gap from 1 in the order of the names:
  // type 1 reads names[0], type 11 reads names[10]. A new type needs its name in the same position
  // and a wider range test above.
  return names[type - 1];
}

// ---- encodings

unsigned long SizeofKelString(const kelString* s) { return s ? s->count * 4 + 4 : 0; }

// Upper bound in bytes for the encoded text: 4 for the count, 4 for each byte of the text and 4
// for the closing null. "abc" needs 4 + 12 + 4 = 20; null or empty text still needs 8, for the
// count and the null.
unsigned long SizeAsKelString(const char* text) {
  if (!text || !*text) return 8;
  return 4 * static_cast<unsigned long>(strlen(text)) + 8;
}

// Converts multibyte text to wide characters in target and returns the bytes used. limit bounds
// the characters without the closing null, so target must have room for one more. If offset is
// given it moves on by the size, and previous receives its old value, which lets a caller lay
// several strings one after another.
unsigned long StringToKelString(const char* text, kelString* target, unsigned long limit, unsigned long* offset,
                                unsigned long* previous) {
  wchar_t* out = KelStringChars(target);
  unsigned long n = 0;
  if (text && *text) {
    // Never more characters than bytes: the room SizeAsKelString gives always suffices.
    unsigned long room = static_cast<unsigned long>(strlen(text));
    if (limit < room) room = limit;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    const char* p = text;
    size_t left = strlen(text);
    // Multibyte characters make the result shorter than the room: a two-byte character takes two
    // from left but adds one to n.
    while (left > 0 && n < room) {
      wchar_t wc = 0;
      size_t used = mbrtowc(&wc, p, left, &state);
      if (used == 0) break;
      if (used == (size_t)-1 || used == (size_t)-2) {
        // A byte the locale cannot convert stands as '?'.
        wc = L'?';
        used = 1;
        // After a failed conversion the state is unspecified or holds half a character, so it is
        // cleared before the next byte is tried.
        memset(&state, 0, sizeof state);
      }
      out[n++] = wc;
      p += used;
      left -= used;
    }
  }
  out[n] = 0;
  // The count includes the closing null: "abc" gives 4 and a size of 4 * 4 + 4 = 20, and empty
  // text gives 1 and 8.
  target->count = n + 1;
  unsigned long size = SizeofKelString(target);
  if (offset) {
    // previous is set only along with offset, and before offset moves, so it marks where this
    // string begins.
    if (previous) *previous = *offset;
    *offset += size;
  }
  return size;
}

// Writes local time as 26 characters with no closing null, for example 2001-02-03-04.05.06.000000.
// The fraction is always zero because the input counts whole seconds.
void TimeToKelDateTime(long time, char* block) {
  time_t t = static_cast<time_t>(time);
  struct tm tm;
  // A year the four digits cannot hold gets the block of a time that cannot be broken
  // down: all zeros, never a 27th character or a misplaced field.
  if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 9999) {
    memset(block, 0, KEL_DATETIME_LENGTH);
    return;
  }
  // Formatted in a larger buffer first, since snprintf adds a null for which the block has no
  // room.
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d-%02d.%02d.%02d.000000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec);
  memcpy(block, text, KEL_DATETIME_LENGTH);
}

// ---- printing

void PrintKelFloat(FILE* stream, double value) {
  if (!stream) stream = stdout;
  const char* current = setlocale(LC_NUMERIC, nullptr);
  // The name is copied because the next setlocale call may overwrite the string the query
  // returned.
  std::string saved = current ? current : "C";
  // The "C" locale fixes the decimal point as '.', whatever the user's locale. The setting belongs
  // to the whole process, so it is put back straight after the one print.
  setlocale(LC_NUMERIC, "C");
  fprintf(stream, "%f", value);
  setlocale(LC_NUMERIC, saved.c_str());
}

// Puts a backslash before backslashes and quotes and writes characters 1 to 31 as \x and two hex
// digits, so a line feed (10) becomes \x0a. The result is a malloc'ed copy, except that empty text
// comes back as the same pointer: the caller frees the result only if it differs from the
// argument. Null means null input or no memory.
wchar_t* dmtf_escape(const wchar_t* text) {
  if (!text) return nullptr;
  size_t n = wcslen(text);
  if (n == 0) return const_cast<wchar_t*>(text);
  // Four characters for each input character is the worst case, a control character; the extra one
  // is the closing null.
  wchar_t* out = static_cast<wchar_t*>(malloc((4 * n + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = text[i];
    if (c == L'\\' || c == L'"') {
      out[k++] = L'\\';
      out[k++] = c;
    } else if (c >= 1 && c <= 31) {
      static const wchar_t hex[] = L"0123456789abcdef";
      out[k++] = L'\\';
      out[k++] = L'x';
      out[k++] = hex[(c >> 4) & 0xf];
      out[k++] = hex[c & 0xf];
    } else {
      out[k++] = c;
    }
  }
  out[k] = 0;
  return out;
}

void PrintKelStringToFile(FILE* stream, const kelString* text) {
  if (!stream || !text || text->count < 1) return;
  // The characters are written as the locale's bytes through the stream's byte
  // interface, so that a stream that already carries bytes (the numbers of the same
  // output) takes the text too.
  wchar_t* escaped = dmtf_escape(KelStringChars(text));
  if (!escaped) return;
  char bytes[MB_LEN_MAX];
  for (const wchar_t* c = escaped; *c; ++c) {
    // Each character is converted with a fresh state, so one that fails and prints as '?' does not
    // disturb the next.
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t n = wcrtomb(bytes, *c, &state);
    if (n == (size_t)-1) {
      bytes[0] = '?';
      n = 1;
    }
    fwrite(bytes, 1, n, stream);
  }
  // Empty text was returned without a copy and still lies inside the record, so it must not be
  // freed.
  if (escaped != KelStringChars(text)) free(escaped);
}

void PrintOctetStringToFile(FILE* stream, const unsigned char* bytes, unsigned long length) {
  if (!stream) return;
  fputc('"', stream);
  // Null bytes print as an empty pair of quotes; the bytes 0x0A and 0xFF print as "0AFF".
  for (unsigned long i = 0; bytes && i < length; ++i) fprintf(stream, "%02X", bytes[i]);
  fputc('"', stream);
}

void PrintKelTimeBlockToFile(FILE* stream, const char* block) {
  // Written by length because the block has no closing null for a %s to stop at.
  if (stream && block) fwrite(block, 1, KEL_DATETIME_LENGTH, stream);
}

void PrintKelEnumToFile(FILE* stream, const kelAttribDef* attribute) {
  if (!stream || !attribute || !attribute->enums) return;
  for (const kelEnumDef* e = attribute->enums; e->value != KEL_END_ID; ++e)
    fprintf(stream, "\n\t\t%d = \"%s\"", static_cast<int>(e->value), e->text);
}

namespace {

// high is widened before the shift so that its bits are kept: high 1 and low 5 give 4294967301.
unsigned long long Quad(const _uquad& q) { return (static_cast<unsigned long long>(q.high) << 32) | q.low; }

}  // namespace

// Writes the bare value. An empty string or octet string, like an unknown type, writes nothing at
// all, not even quotes.
void PrintKelAttribValueToFile(FILE* stream, const _kel_attrib_value* v) {
  if (!stream || !v) return;
  switch (v->kel_type) {
    case KEL_UCHAR: fprintf(stream, "0x%02X", v->value.uc); break;
    case KEL_USHORT: fprintf(stream, "%d", v->value.us); break;
    case KEL_ULONG: fprintf(stream, "%lu", v->value.ul); break;
    case KEL_UQUAD: fprintf(stream, "%llu", Quad(v->value.uq)); break;
    case KEL_FLOAT: PrintKelFloat(stream, v->value.f); break;
    case KEL_DOUBLE: PrintKelFloat(stream, v->value.d); break;
    case KEL_STRING:
      if (v->value.str.count != 0) PrintKelStringToFile(stream, &v->value.str);
      break;
    case KEL_OCTETSTRING:
      if (v->value.oct.length != 0) PrintOctetStringToFile(stream, KelOctetBytes(&v->value.oct), v->value.oct.length);
      break;
    case KEL_DATETIME: PrintKelTimeBlockToFile(stream, v->value.datetime); break;
    case KEL_ULONGLONG: fprintf(stream, "%llu", v->value.ull); break;
    case KEL_LONGLONG: fprintf(stream, "%lld", v->value.ll); break;
    default: break;
  }
}

void PrintKelAttribValue(const _kel_attrib_value* v) {
  if (!v) return;
  printf("\n\t\t---len      : %lu", v->len);
  printf("\n\t\t   attribId : x%08X", static_cast<unsigned>(v->attribId));
  printf("\n\t\t   kel_type : %lu (%s)", v->kel_type, getKelAttribTypeAsString(v->kel_type));
  printf("\n\t\t   value    : ");
  switch (v->kel_type) {
    case KEL_UCHAR: printf("0x%02X", v->value.uc); break;
    case KEL_USHORT: printf("%d (0x%04X)", v->value.us, v->value.us); break;
    case KEL_ULONG: printf("%lu (0x%08X)", v->value.ul, static_cast<unsigned>(v->value.ul)); break;
    case KEL_UQUAD: printf("%llu (0x%016llX)", Quad(v->value.uq), Quad(v->value.uq)); break;
    case KEL_FLOAT: PrintKelFloat(stdout, v->value.f); break;
    case KEL_DOUBLE: PrintKelFloat(stdout, v->value.d); break;
    case KEL_STRING:
    case KEL_OCTETSTRING:
    // Text, octets and times have no second, hexadecimal form, so they share the printer above.
    case KEL_DATETIME: PrintKelAttribValueToFile(stdout, v); break;
    case KEL_ULONGLONG: printf("%llu (0x%016llX)", v->value.ull, v->value.ull); break;
    case KEL_LONGLONG: printf("%lld (0x%016llX)", v->value.ll, static_cast<unsigned long long>(v->value.ll)); break;
    default: printf("Unknown attrib value type"); break;
  }
}
