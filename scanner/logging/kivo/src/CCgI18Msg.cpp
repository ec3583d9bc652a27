/*
 * Builds messages from a catalogue reference, a default text and typed parameters, and turns them
 * into UTF-8 text. Parameters come in one at a time through the adders, or all together from a
 * printf format and its arguments. Binding picks the catalogue's template or the default text,
 * parses it into pieces and argument slots, fills the slots from the parameters by position and
 * emits the result. Filling and collecting share one set of parse lists per thread, cleared before
 * and after use. The text services must be started before code set handles are used and ended
 * after the last use.
 */
#include "scanner/logging/kivo/src/CCgI18Msg.h"

#include <math.h>
#include <stdio.h>
#include <stddef.h>
#include <string.h>
#include <sys/types.h>

#include "scanner/logging/kivo/src/CCgPrintf.h"
#include "scanner/logging/kivo/src/CCgToolkit.h"
#include "scanner/logging/kivo/src/CxStringBuff.h"
#include "scanner/logging/kivo/src/util/Tos.h"

namespace {

// UTF-8 and the two EBCDIC pages; only UTF-8 is ever made.
uc_ch_t* csUtf8 = nullptr;
uc_ch_t* csLocal = nullptr;
uc_ch_t* cs1047 = nullptr;
uc_ch_t* cs37 = nullptr;

// The message gets its parameter list with the first parameter; when no list can be made, the
// parameter is dropped.
void AddParm(CCgI18Msg* m, const CCgParm& p) {
  CCgParmList* l = ccgGetI18MsgParmList(m);
  if (l) ccgIntlParmListAppend(l, &p);
}

// Clearing the whole structure leaves no stray bytes where a narrow value, such as a bool, fills
// only part of the value.
CCgParm Parm(int32_t type) {
  CCgParm p;
  memset(&p, 0, sizeof p);
  p.type = type;
  return p;
}

char* ConvertCopy(uc_ch_t* h, const char* text, bool toUtf8) {
  if (!text) return nullptr;
  CxStringBuff b{};
  // The conversion works on this copy in place, so the caller's text stays as it is and the result
  // is the caller's to free.
  if (!CxStringBuffAppendStr(&b, text)) return nullptr;
  if (toUtf8)
    CxStringBuffChangeToUTF8(h, &b);
  else
    CxStringBuffChangeFromUTF8(h, &b);
  return CxStringBuffTakeStr(&b);
}

bool IsUnsignedArg(uint8_t t) {
  switch (t) {
    case CX_ARG_UINT: case CX_ARG_USHORT: case CX_ARG_UCHAR: case CX_ARG_ULONG: case CX_ARG_ULONGLONG:
    // Pointers count as unsigned integers here, which lets a whole-number parameter fill a pointer
    // slot.
    case CX_ARG_UINTMAX: case CX_ARG_SIZE: case CX_ARG_POINTER:
      return true;
    default:
      return false;
  }
}

bool IsIntegerArg(uint8_t t) {
  switch (t) {
    case CX_ARG_INT: case CX_ARG_SHORT: case CX_ARG_LONG: case CX_ARG_LONGLONG: case CX_ARG_INTMAX:
    case CX_ARG_SCHAR: case CX_ARG_WCHAR: case CX_ARG_SSIZE: case CX_ARG_PTRDIFF:
      return true;
    default:
      return IsUnsignedArg(t);
  }
}

// A value as the engine's fetch would have read it for an argument of type t.
int64_t AsArg(uint8_t t, int64_t v) {
  // Narrowing follows the C conversions of the slot's type: -1 in an unsigned int slot becomes
  // 4294967295, and 300 in an unsigned char slot becomes 44.
  switch (t) {
    case CX_ARG_INT: return (int)v;
    case CX_ARG_SHORT: return (short)v;
    case CX_ARG_SCHAR: return (signed char)v;
    case CX_ARG_UINT: return (int64_t)(unsigned)v;
    case CX_ARG_USHORT: return (unsigned short)v;
    case CX_ARG_UCHAR: return (unsigned char)v;
    case CX_ARG_WCHAR: return (pur_wchar_t)v;
    case CX_ARG_LONG: return (long)v;
    case CX_ARG_ULONG: return (int64_t)(unsigned long)v;
    case CX_ARG_SSIZE: return (ssize_t)v;
    case CX_ARG_SIZE: return (int64_t)(size_t)v;
    case CX_ARG_PTRDIFF: return (ptrdiff_t)v;
    default: return v;  // 64-bit kinds
  }
}

// Fills argument slot a from parameter p when it fits the slot's kind.  A parameter of
// another kind is refused rather than handed over as its own kind: the conversion would
// read it as the wrong type (a number taken for a string pointer), and the caller falls
// back to the unfilled text instead.
bool Fill(CxPrintfArg* a, const CCgParm* p) {
  // A missing parameter fails the fill, which is how a template with more slots than parameters is
  // refused.
  if (!p) return false;
  uint8_t t = a->type;
  if (t == CX_ARG_STRING) {
    if (p->type != CCG_PARM_STRING) return false;
    a->value.p = p->v.s;
    return true;
  }
  // Both floating kinds go through the same field of the slot, so a float parameter serves a long
  // double slot as well.
  if (t == CX_ARG_DOUBLE || t == CX_ARG_LONGDOUBLE) {
    if (p->type == CCG_PARM_FLOAT)
      a->value.f = p->v.f;
    else if (p->type == CCG_PARM_DOUBLE)
      a->value.f = p->v.d;
    else
      return false;
    return true;
  }
  if (!IsIntegerArg(t)) return false;  // wide strings, %n and undescribed slots
  int64_t v;
  switch (p->type) {
    case CCG_PARM_BOOL: v = p->v.b; break;
    // The character is stored as an unsigned byte and is sign-extended here: byte 233 becomes -23.
    // A bool above stays 0 or 1.
    case CCG_PARM_CHAR: v = (int8_t)p->v.b; break;
    case CCG_PARM_INT:
    case CCG_PARM_LONG: v = p->v.l; break;
    default: return false;
  }
  if (t == CX_ARG_POINTER)
    a->value.p = (const void*)(uintptr_t)v;
  else
    a->value.i = AsArg(t, v);
  return true;
}

}  // namespace

// ---- messages

CCgI18Msg* ccgIntlAllocI18Msg(const char* catalogue, int32_t set, int32_t key, const char* text) {
  CCgI18Msg* m = static_cast<CCgI18Msg*>(TosMemoryCalloc(1, sizeof(CCgI18Msg)));
  if (!m) return nullptr;
  m->catalogue = TosStringDup(catalogue);
  m->text = TosStringDup(text);
  // A null result is an error only when the input was not null. The zeroed structure can be freed
  // at this point even with one of the strings missing.
  if ((catalogue && !m->catalogue) || (text && !m->text)) {
    ccgIntlFreeI18Msg(m);
    return nullptr;
  }
  m->set = set;
  m->key = key;
  return m;
}

CCgI18Msg* CCgAllocI18Msg(const char* catalogue, int32_t set, int32_t key, const char* text) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlAllocI18Msg(catalogue, set, key, text) : nullptr;
}

CCgI18Msg* ccgIntlCopyI18Msg(const CCgI18Msg* src) {
  if (!src) return nullptr;
  CCgI18Msg* m = ccgIntlAllocI18Msg(src->catalogue, src->set, src->key, src->text);
  if (!m) return nullptr;
  // Only the pointer is copied: neither message owns the locale, and freeing a message leaves it
  // alone, so it must outlive both.
  m->locale = src->locale;
  if (src->parms) {
    // A copy without its parameters would bind to a different text, so failing to copy the list
    // fails the whole copy.
    m->parms = ccgIntlCopyParmList(src->parms);
    if (!m->parms) {
      ccgIntlFreeI18Msg(m);
      return nullptr;
    }
  }
  return m;
}

CCgI18Msg* CCgCopyI18Msg(const CCgI18Msg* m) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlCopyI18Msg(m) : nullptr;
}

void ccgIntlFreeI18Msg(CCgI18Msg* m) {
  if (!m) return;
  TosMemoryFree(m->catalogue);
  TosMemoryFree(m->text);
  ccgIntlFreeParmList(m->parms);
  TosMemoryFree(m);
}

void CCgFreeI18Msg(CCgI18Msg* m) {
  CCgApiLock lock;
  if (lock.held()) ccgIntlFreeI18Msg(m);
}

CCgParmList* ccgGetI18MsgParmList(CCgI18Msg* m) {
  if (!m) return nullptr;
  if (!m->parms) m->parms = ccgIntlAllocParmList();
  return m->parms;
}

void ccgIntlAddI18MsgParm(CCgI18Msg* m, const CCgParm* p) {
  if (m && p) AddParm(m, *p);
}

void ccgIntlAddI18MsgParmBool(CCgI18Msg* m, bool value) {
  CCgParm p = Parm(CCG_PARM_BOOL);
  p.v.b = value ? 1 : 0;
  AddParm(m, p);
}

void ccgIntlAddI18MsgParmChar(CCgI18Msg* m, char value) {
  CCgParm p = Parm(CCG_PARM_CHAR);
  p.v.b = (uint8_t)value;
  AddParm(m, p);
}

void ccgIntlAddI18MsgParmInt(CCgI18Msg* m, int32_t value) {
  CCgParm p = Parm(CCG_PARM_INT);
  p.v.l = value;
  AddParm(m, p);
}

void ccgIntlAddI18MsgParmLong(CCgI18Msg* m, int64_t value) {
  CCgParm p = Parm(CCG_PARM_LONG);
  // Only the low 32 bits survive, read as a signed number: 4294967296 becomes 0 and 4294967295
  // becomes -1.
  p.v.l = (int32_t)(uint32_t)(uint64_t)value;
  AddParm(m, p);
}

void ccgIntlAddI18MsgParmFloat(CCgI18Msg* m, float value) {
  CCgParm p = Parm(CCG_PARM_FLOAT);
  p.v.f = value;
  AddParm(m, p);
}

void ccgIntlAddI18MsgParmDouble(CCgI18Msg* m, double value) {
  CCgParm p = Parm(CCG_PARM_DOUBLE);
  p.v.d = value;
  AddParm(m, p);
}

void ccgIntlAddI18MsgParmString(CCgI18Msg* m, const char* value) {
  CCgParm p = Parm(CCG_PARM_STRING);
  p.v.s = const_cast<char*>(value);
  AddParm(m, p);
}

// Defines the public adder for one type: it passes the value to the ccgIntl twin under the API
// lock and adds nothing when the lock is not held.
#define CCG_LOCKED_ADDER(Name, T)        \
  void CCgAddI18MsgParm##Name(CCgI18Msg* m, T v) { \
    CCgApiLock lock;                     \
    if (lock.held()) ccgIntlAddI18MsgParm##Name(m, v); \
  }
CCG_LOCKED_ADDER(Bool, bool)
CCG_LOCKED_ADDER(Char, char)
CCG_LOCKED_ADDER(Int, int32_t)
CCG_LOCKED_ADDER(Long, int64_t)
CCG_LOCKED_ADDER(Float, float)
CCG_LOCKED_ADDER(Double, double)
CCG_LOCKED_ADDER(String, const char*)

char* ccgIntlBindI18Msg(CCgI18Msg* m) {
  if (!m) return nullptr;
  char* out = nullptr;
  if (m->catalogue) {
    MCCatalogue* c = pur_catopen(m->catalogue, 0, m->locale);
    // The default text is handed over as the fallback for an entry that is not found. The template
    // may belong to the catalogue, so it is filled before the catalogue is closed.
    const char* templ = pur_catgets(c, m->set, m->key, m->text, utf8_cs);
    if (templ) out = CCgAprintf(templ, m->parms);
    if (c) pur_catclose(c);
  } else if (m->text) {
    out = CCgAprintf(m->text, m->parms);
  }
  // When no template could be filled, the reader still gets the default text with its conversions
  // left unfilled. The result is null only if there is no default text or memory runs out.
  if (!out) out = TosStringDup(m->text);
  return out;
}

char* CCgBindI18Msg(CCgI18Msg* m) {
  CCgApiLock lock;
  return lock.held() ? ccgIntlBindI18Msg(m) : nullptr;
}

void CCgSetI18MsgCat(CCgI18Msg* m, const char* name) {
  if (!m) return;
  // Copying before freeing keeps the old name when memory runs out, and also allows the message's
  // own current name to be passed in. Passing null clears the name.
  char* copy = TosStringDup(name);
  if (name && !copy) return;
  TosMemoryFree(m->catalogue);
  m->catalogue = copy;
}

void CCgSetI18MsgTxt(CCgI18Msg* m, const char* text) {
  if (!m) return;
  char* copy = TosStringDup(text);
  if (text && !copy) return;
  TosMemoryFree(m->text);
  m->text = copy;
}

void CCgSetI18MsgSet(CCgI18Msg* m, int32_t set) {
  if (m) m->set = set;
}

void CCgSetI18MsgKey(CCgI18Msg* m, int32_t key) {
  if (m) m->key = key;
}

void ccgSetI18MsgLocale(CCgI18Msg* m, const char* locale) {
  if (m) m->locale = locale;
}

// ---- text services

int ccgI18InitTis() {
  // The library is started before the first handle is requested; shutdown goes the other way and
  // frees the handles before ending it.
  pur_init();
  csUtf8 = pur_cs_new("UTF8");
  csLocal = cs1047 = cs37 = nullptr;
  return 0;
}

int ccgI18UninitTis() {
  for (uc_ch_t** h : {&csUtf8, &csLocal, &cs1047, &cs37}) {
    if (*h) pur_cs_free(*h);
    *h = nullptr;
  }
  return pur_uninit();
}

int ccgI18PrintUTF8AsLocal(FILE* stream, const char* text) {
  if (!stream || !text) return -1;
  char local[4096];
  local[0] = 0;
  pur_from_utf8(nullptr, text, -1, local, sizeof local);
  // The last byte is set to zero by hand, so the text ends inside the buffer even if the
  // conversion filled it completely.
  local[sizeof local - 1] = 0;
  // Printing through "%s" keeps percent signs in a log text from being read as conversions.
  return fprintf(stream, "%s", local);
}

uc_ch_t* ccgI18GetCs1047() { return cs1047; }
uc_ch_t* ccgI18GetCs37() { return cs37; }
char* ccgI18Str1047ToUTF8(const char* text) { return ConvertCopy(cs1047, text, true); }
char* ccgI18Str37ToUTF8(const char* text) { return ConvertCopy(cs37, text, true); }
char* ccgI18StrUTF8To1047(const char* text) { return ConvertCopy(cs1047, text, false); }
char* ccgI18StrUTF8To37(const char* text) { return ConvertCopy(cs37, text, false); }

// ---- parameters

CCgParm* CCgCopyParm(const CCgParm* p) {
  if (!p) return nullptr;
  // A string is copied into the parameter's own block.
  size_t extra = p->type == CCG_PARM_STRING && p->v.s ? strlen(p->v.s) + 1 : 0;
  // One block holds the parameter and its string: for "abc" there are 4 extra bytes, the
  // terminator included. A null string adds none and stays null.
  CCgParm* c = static_cast<CCgParm*>(TosMemoryCalloc(1, sizeof(CCgParm) + extra));
  if (!c) return nullptr;
  c->type = p->type;
  switch (p->type) {
    case CCG_PARM_BOOL:
    case CCG_PARM_CHAR: c->v.b = p->v.b; break;
    case CCG_PARM_INT:
    case CCG_PARM_LONG: c->v.l = p->v.l; break;
    case CCG_PARM_FLOAT: c->v.f = p->v.f; break;
    case CCG_PARM_DOUBLE: c->v.d = p->v.d; break;
    case CCG_PARM_STRING:
      if (extra) {
        c->v.s = reinterpret_cast<char*>(c + 1);
        memcpy(c->v.s, p->v.s, extra);
      }
      break;
    default: break;  // the tag alone
  }
  return c;
}

void CCgFreeParm(CCgParm* p) {
  if (!p) return;
  // A string that lies directly behind the parameter belongs to the same block, as CCgCopyParm
  // lays it out, and goes with it. A string held anywhere else is a separate allocation and is
  // freed first.
  if (p->type == CCG_PARM_STRING && p->v.s != reinterpret_cast<char*>(p + 1)) TosMemoryFree(p->v.s);
  TosMemoryFree(p);
}

bool CCgCmpParms(const CCgParm* a, const CCgParm* b) {
  if (!a || !b) return a == b;
  if (a->type != b->type) return false;
  switch (a->type) {
    case CCG_PARM_BOOL:
    case CCG_PARM_CHAR: return a->v.b == b->v.b;
    case CCG_PARM_INT:
    case CCG_PARM_LONG: return a->v.l == b->v.l;
    case CCG_PARM_FLOAT: return !isnan(a->v.f) && !isnan(b->v.f) && a->v.f == b->v.f;
    case CCG_PARM_DOUBLE: return !isnan(a->v.d) && !isnan(b->v.d) && a->v.d == b->v.d;
    case CCG_PARM_STRING:
      if (!a->v.s || !b->v.s) return a->v.s == b->v.s;
      return strcmp(a->v.s, b->v.s) == 0;
    // Parameters of an unknown type never compare equal, even when their tags match.
    default: return false;
  }
}

char* ccgParmToUTF8Str(const char* format, const CCgParm* p) {
  if (!p || p->type < CCG_PARM_BOOL || p->type > CCG_PARM_STRING) return nullptr;
  if (!format) {  // the default formats of the whole numbers, characters and strings
    char text[24];
    switch (p->type) {
      case CCG_PARM_INT:
      case CCG_PARM_LONG:
        snprintf(text, sizeof text, "%lld", (long long)p->v.l);
        return TosStringDup(text);
      case CCG_PARM_BOOL:
      case CCG_PARM_CHAR:
        // Bool and character share this path: the value itself becomes the single byte of the
        // string, so a zero value gives the empty string.
        text[0] = (char)p->v.b;
        text[1] = 0;
        return TosStringDup(text);
      case CCG_PARM_STRING: return TosStringDup(p->v.s ? p->v.s : "(null)");
      default: break;
    }
  }
  CxStringBuff b{};
  CxStringBuffReserve(&b, 1);
  switch (p->type) {
    case CCG_PARM_BOOL:
    case CCG_PARM_CHAR: CxStringBuffPrintf(utf8_cs, &b, format ? format : "%c", (int)p->v.b); break;
    case CCG_PARM_INT:
    // The format cannot be null here, because whole numbers without one have already returned
    // above. The value is passed as an int, so a caller's format must use an int conversion such
    // as %d or %x.
    case CCG_PARM_LONG: CxStringBuffPrintf(utf8_cs, &b, format, (int)p->v.l); break;
    case CCG_PARM_FLOAT: CxStringBuffPrintf(utf8_cs, &b, format ? format : "%f", (double)p->v.f); break;
    case CCG_PARM_DOUBLE:
      // A caller's format receives a double and has to use a conversion such as %f; the L form is
      // used only with the default format below.
      if (format)
        CxStringBuffPrintf(utf8_cs, &b, format, (double)p->v.d);
      else
        CxStringBuffPrintf(utf8_cs, &b, "%Lf", p->v.d);
      break;
    case CCG_PARM_STRING: CxStringBuffPrintf(utf8_cs, &b, format ? format : "%s", p->v.s); break;
    default: return nullptr;
  }
  return CxStringBuffTakeStr(&b);
}

char* ccgParmToLocalStr(const char* format, const CCgParm* p) { return ccgParmToUTF8Str(format, p); }

char* ccgPrintfParm(...) { return nullptr; }

namespace {
// The engine's lists of one thread's parses of templates and debug formats.
thread_local CxPrintfScratch parseLists __attribute__((tls_model("initial-exec")));
}  // namespace

// Parses the template, fills the slots in order and only then emits, so a mismatch leaves no
// partial text. "%s has %d" with "disk" and 3 gives "disk has 3"; with "disk" alone the second
// slot stays unfilled and the result is null. Surplus parameters are ignored. The parse lists are
// shared with ccgI18MsgParmsFromPrintf on the same thread, so neither function may be called while
// the other is still using them.
char* CCgAprintf(const char* templ, CCgParmList* parms) {
  if (!templ) return nullptr;
  CxPrintfScratch& lists = parseLists;
  lists.clear();
  CxPrintfFmtList& pieces = lists.pieces;
  CxPrintfArgList& args = lists.args;
  char* out = nullptr;
  bool ok = CxPrintfProcessFmts(templ, &pieces, &args) == 0;
  // A %n would write through a pointer, so a template holding one is refused before any slot is
  // filled.
  for (int32_t i = 0; ok && i < pieces.count; ++i)
    if (pieces.pieces[i].kind == 0 && pieces.pieces[i].conversion == 'n') ok = false;
  for (int32_t i = 0; ok && i < args.count; ++i) ok = Fill(&args.args[i], CCgParmListGetIndex(parms, i));
  if (ok) {
    CxStringBuff b{};
    int error = 0;
    if (CxStringBuffReserve(&b, 1)) {
      cxPrintfEmitAll(utf8_cs, &b, &pieces, &args, &error);
      // An error during emission discards what has been written so far; the caller sees null,
      // never a cut-off text.
      if (error)
        CxStringBuffDiscard(&b);
      else
        out = CxStringBuffTakeStr(&b);
    }
  }
  lists.clear();
  return out;
}

int ccgI18MsgParmsFromPrintf(CCgI18Msg* m, const char* format, va_list ap) {
  if (!m || !format) return CCG_PRINTF_PARMS_BAD_FORMAT;
  CxPrintfScratch& lists = parseLists;
  lists.clear();
  CxPrintfFmtList& pieces = lists.pieces;
  CxPrintfArgList& args = lists.args;
  int result = CxPrintfProcessFmts(format, &pieces, &args) == 0 ? CCG_PRINTF_PARMS_OK : CCG_PRINTF_PARMS_BAD_FORMAT;
  for (int32_t i = 0; result == CCG_PRINTF_PARMS_OK && i < pieces.count; ++i)
    if (pieces.pieces[i].kind == 0 && pieces.pieces[i].conversion == 'n') result = CCG_PRINTF_PARMS_BAD_FORMAT;
  if (result == CCG_PRINTF_PARMS_OK) {
    va_list copy;
    // The arguments are read through a copy, so the caller's va_list is not advanced and can still
    // be used to print the same format.
    va_copy(copy, ap);
    if (CxPrintfFetchArgs(&args, copy) != 0) result = CCG_PRINTF_PARMS_BAD_FORMAT;
    va_end(copy);
  }
  // Every slot is checked before the first parameter is added, so an unsupported type near the end
  // of the format cannot leave the earlier ones behind.
  for (int32_t i = 0; result == CCG_PRINTF_PARMS_OK && i < args.count; ++i) {
    uint8_t t = args.args[i].type;
    if (t != CX_ARG_STRING && t != CX_ARG_DOUBLE && t != CX_ARG_LONGDOUBLE && !IsIntegerArg(t))
      result = CCG_PRINTF_PARMS_NO_CARRIER;
  }
  if (result == CCG_PRINTF_PARMS_OK && args.count > 0) {
    CCgParmList* list = ccgGetI18MsgParmList(m);
    bool ok = list != nullptr;
    for (int32_t i = 0; ok && i < args.count; ++i) {
      const CxPrintfArg& a = args.args[i];
      // Long is the starting type, and the integer kinds without a case of their own keep it. The
      // parameter is appended directly, not through the long adder with its 32-bit cut, so an
      // unsigned 4294967295 keeps its value.
      CCgParm p = Parm(CCG_PARM_LONG);
      switch (a.type) {
        case CX_ARG_STRING:
          p.type = CCG_PARM_STRING;
          p.v.s = const_cast<char*>(static_cast<const char*>(a.value.p));
          break;
        case CX_ARG_DOUBLE:
        case CX_ARG_LONGDOUBLE:
          p.type = CCG_PARM_DOUBLE;
          p.v.d = a.value.f;
          break;
        case CX_ARG_POINTER: p.v.l = (int64_t)(uintptr_t)a.value.p; break;
        case CX_ARG_INT:
        case CX_ARG_SHORT:
        case CX_ARG_SCHAR:
        case CX_ARG_WCHAR:
          p.type = CCG_PARM_INT;
          p.v.l = a.value.i;
          break;
        default: p.v.l = a.value.i; break;  // wider or unsigned: the whole value
      }
      ok = ccgIntlParmListAppend(list, &p);
    }
    if (!ok) {  // nothing half-added
      ccgIntlFreeParmList(m->parms);
      m->parms = nullptr;
      result = CCG_PRINTF_PARMS_BAD_FORMAT;
    }
  }
  lists.clear();
  return result;
}
