// The option object and the general parse function.
#include "common/opt/base/optobj.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/base/optutil.h"
#include "common/string/DStringUtils.h"
#include "common/string/tokutil.h"
#include "common/ut/date.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Turns one keyword and its value text into a checked, typed field of the option store.
// optValidateOption2 finds the row by id, applies the platform, place and client filters, and
// hands a trimmed private copy of the value to the row's callback. For most rows that is
// optGeneralCallback, which parses by parseKind and writes through GetFieldAddress only when store
// is 1, so the same call can check without storing. The constructor has to build the index before
// a lookup can succeed, and the same rows drive setDefaults and the destructor.
constexpr unsigned long kTokenLimit = 1279;  // at most 1,278 characters a token

// Stores n into a field of the row's numeric type; false when the type has no number.
bool storeNumber(void* field, int32_t type, int64_t n) {
  // The casts cut silently. parseBounded and K_NUMBER therefore test the range first; setDefaults
  // and K_CHOICE do not, so default numbers and keyword values in the tables must already fit
  // their field.
  switch (type) {
    case T_BYTE: *static_cast<uint8_t*>(field) = static_cast<uint8_t>(n); return true;
    case T_I16: *static_cast<int16_t*>(field) = static_cast<int16_t>(n); return true;
    case T_U16: *static_cast<uint16_t*>(field) = static_cast<uint16_t>(n); return true;
    case T_I32: case T_BOOL: case T_ENUM: *static_cast<int32_t*>(field) = static_cast<int32_t>(n); return true;
    case T_U32: *static_cast<uint32_t*>(field) = static_cast<uint32_t>(n); return true;
    case T_U64: *static_cast<uint64_t*>(field) = static_cast<uint64_t>(n); return true;
    default: return false;
  }
}

// Whether a signed or unsigned value fits the row's type (types without a width fit).
bool fitsSigned(int32_t type, int64_t v) {
  switch (type) {
    case T_BYTE: return v >= 0 && v <= UINT8_MAX;
    case T_I16: return v >= INT16_MIN && v <= INT16_MAX;
    case T_U16: return v >= 0 && v <= UINT16_MAX;
    case T_I32: case T_BOOL: case T_ENUM: return v >= INT32_MIN && v <= INT32_MAX;
    case T_U32: return v >= 0 && v <= static_cast<int64_t>(UINT32_MAX);
    case T_U64: return v >= 0;
    default: return true;
  }
}
// Takes what strtoull read, which may exceed INT64_MAX and would turn negative if it were passed
// to fitsSigned.
bool fitsUnsigned(int32_t type, uint64_t v) {
  switch (type) {
    case T_BYTE: return v <= UINT8_MAX;
    case T_I16: return v <= INT16_MAX;
    case T_U16: return v <= UINT16_MAX;
    case T_I32: case T_BOOL: case T_ENUM: return v <= INT32_MAX;
    case T_U32: return v <= UINT32_MAX;
    default: return true;
  }
}

// Decides whether parseBounded reads with strtoll or strtoull. T_BOOL and T_ENUM count as unsigned
// here although their fields are int32_t, so a minus sign is refused for them.
bool isSignedType(int32_t type) { return type == T_I16 || type == T_I32; }

// Replaces an owned text with a copy of text; 0 or 102.
int replaceOwned(void* field, const char* text) {
  char** p = static_cast<char**>(field);
  char* copy = optStrDup(text);
  // The copy is made before the old text is freed, so running out of memory leaves the field with
  // its previous value.
  if (!copy) return RC_NO_MEMORY;
  if (*p) zorFree(*p, trSrcFile, __LINE__);
  *p = copy;
  return 0;
}

// Kinds 3, 4 and 8 share the field rules.
bool textFieldFits(const optionEntry* row) {
  // An embedded text needs room for at least its terminator, while an owned text has no fixed room
  // and must say so with size 0.
  if (row->type == T_TEXT) return row->size > 0;
  if (row->type == T_OWNED) return row->size == 0;
  return row->type == T_LIST;  // list rows check a value's form only
}

// A T_LIST row passes textFieldFits but is refused here, so the general callback can check a list
// value but never store one.
int storeText(optionObject* o, const optionEntry* row, const char* text) {
  if (row->type == T_TEXT) {
    // One byte is kept for the terminator: a field of size 8 takes at most 7 characters.
    if (strlen(text) > row->size - 1) return OPT_RC_INVALID;
    optCopyText(static_cast<char*>(o->GetFieldAddress(row->fieldOffset)), row->size, text);
    return 0;
  }
  if (row->type == T_OWNED) return replaceOwned(o->GetFieldAddress(row->fieldOffset), text);
  return OPT_RC_INVALID;
}

int parseBounded(optionObject* o, const optionEntry* row, char* value, int store) {
  char tok[kTokenLimit + 1];
  char* cur = value;
  GetToken(&cur, tok, kTokenLimit);
  if (!tok[0]) return OPT_RC_INVALID;
  char* end = nullptr;
  errno = 0;
  int64_t sv = 0;
  uint64_t uv = 0;
  bool sgn = isSignedType(row->type);
  // Base 0 lets the prefix choose the radix: 0x10 reads as 16 and 010 as 8.
  if (sgn) {
    sv = strtoll(tok, &end, 0);
  } else {
    // strtoull accepts a minus sign and wraps the value, so without this test -1 would read as
    // 18446744073709551615.
    if (tok[0] == '-') return OPT_RC_INVALID;
    uv = strtoull(tok, &end, 0);
  }
  // Overflow shows only in errno, a token without digits in end == tok, and leftover text such as
  // the x of 12x in *end.
  if (errno != 0 || end == tok || *end != '\0') return OPT_RC_INVALID;
  // A value outside the field's width is refused, not cut: cut to the field, 67036 would
  // be stored as 1500 in 16 bits, a value nobody gave, that the bounds then let through.
  if (sgn ? !fitsSigned(row->type, sv) : !fitsUnsigned(row->type, uv)) return OPT_RC_INVALID;
  // The bounds apply to the number as typed, before M_KB or M_MB scales it.
  if (sgn) {
    if (sv < row->param1 || sv > row->param2) return OPT_RC_INVALID;
  } else {
    if (uv < static_cast<uint64_t>(row->param1) || uv > static_cast<uint64_t>(row->param2)) return OPT_RC_INVALID;
  }
  if (store != 1) return 0;
  void* field = o->GetFieldAddress(row->fieldOffset);
  uint64_t mag = sgn ? static_cast<uint64_t>(sv) : uv;
  // The width test above caps uv at 4294967295 for T_U32, so the product cannot overflow 64 bits.
  // For that type 4194303 is stored as 4294966272, while 4194304 would need 4294967296 and is
  // refused.
  if (row->modifier == M_KB && (row->type == T_I32 || row->type == T_U32)) {
    int64_t v = sgn ? sv * 1024 : static_cast<int64_t>(uv * 1024);
    // Kilobytes the field cannot hold are refused as well: cut, they would be another size.
    if (!fitsSigned(row->type, v)) return OPT_RC_INVALID;
    return storeNumber(field, row->type, v) ? 0 : OPT_RC_INVALID;
  }
  if (row->modifier == M_MB && (row->type == T_U32 || row->type == T_U64)) {
    // With a param2 above 1048576 the scaled value must stay within param2 too: a param2 of
    // 4294967295 admits at most 4095, stored as 4293918720. A smaller param2 bounds only the typed
    // number.
    if (static_cast<uint64_t>(row->param2) > 1048576 && mag > static_cast<uint64_t>(row->param2) / 1048576)
      return OPT_RC_INVALID;
    uint64_t v = mag * 1048576;
    if (row->type == T_U32 && v > UINT32_MAX) return OPT_RC_INVALID;
    return storeNumber(field, row->type, static_cast<int64_t>(v)) ? 0 : OPT_RC_INVALID;
  }
  return storeNumber(field, row->type, sgn ? sv : static_cast<int64_t>(uv)) ? 0 : OPT_RC_INVALID;
}

int parseSize(optionObject* o, const optionEntry* row, char* value, int store) {
  char tok[kTokenLimit + 1];
  char* cur = value;
  GetToken(&cur, tok, kTokenLimit);
  // strtoull would skip blanks and accept a sign, so the first character must be a digit.
  if (!tok[0] || tok[0] < '0' || tok[0] > '9') return OPT_RC_INVALID;
  char* end = nullptr;
  errno = 0;
  uint64_t n = strtoull(tok, &end, 10);
  if (errno != 0) return OPT_RC_INVALID;
  // The unit counts in kilobytes, which is why no suffix and K both mean 1; M_KB turns the result
  // into bytes. 2G gives 2 * 1048576 = 2097152, or 2147483648 with M_KB.
  uint64_t unit = 1;
  switch (*end) {
    case '\0': case 'K': case 'k': unit = 1; break;
    case 'M': case 'm': unit = 1024; break;
    case 'G': case 'g': unit = 1048576; break;
    default: return OPT_RC_INVALID;
  }
  if (row->modifier == M_KB) unit *= 1024;
  // Dividing first finds the overflow before the product can wrap: with unit 1024 the largest n is
  // 18014398509481983.
  if (n != 0 && n > UINT64_MAX / unit) return OPT_RC_INVALID;
  uint64_t v = n * unit;
  if (row->parseKind == K_SIZE32 && v > UINT32_MAX) return OPT_RC_INVALID;
  // Unlike in parseBounded, the bounds are compared with the scaled value, so param1 and param2
  // are in the unit that is stored.
  if (v < static_cast<uint64_t>(row->param1) || v > static_cast<uint64_t>(row->param2)) return OPT_RC_INVALID;
  if (store != 1) return 0;
  void* field = o->GetFieldAddress(row->fieldOffset);
  if (row->parseKind == K_SIZE32) {
    if (row->type != T_U32 && row->type != T_I32) return OPT_RC_INVALID;
    *static_cast<uint32_t*>(field) = static_cast<uint32_t>(v);
  } else {
    if (row->type != T_U64) return OPT_RC_INVALID;
    *static_cast<uint64_t*>(field) = v;
  }
  return 0;
}

}  // namespace

// ---- Lists ----------------------------------------------------------------------

const char* getKeywordString(const keywordListEntry* list, int value) {
  for (const keywordListEntry* e = list; e && e->text; ++e)
    if (e->value == value) return e->text;
  return "Unknown";
}

// The first match wins, so where two entries accept the same abbreviation their order in the list
// decides.
const keywordListEntry* optFindKeyword(const keywordListEntry* list, const char* token) {
  for (const keywordListEntry* e = list; e && e->text; ++e)
    if (Abbrev(token, e->text, e->minimum)) return e;
  return nullptr;
}

int optGetVMDefaultBackupType() { return 1; }

// ---- The object -----------------------------------------------------------------

optionObject::optionObject(const optionEntry* rows, int16_t last, const optSharedOptionTableEntry_t* shared)
    : initialised(0), table(rows), lastId(last), sharedRows(shared), sharedTable(nullptr), index(nullptr),
      validMode(VM_USERFILE), clientType(0), clientBit(0), platformBits(OPT_PLATFORM_BITS) {
  // Each failure from here on returns with initialised still 0 instead of throwing, so the creator
  // has to test that field.
  sharedTable = new (std::nothrow) optSharedTable(shared, last);
  if (!sharedTable) return;
  if (!sharedTable->hasIndex() || last < 0) {
    delete sharedTable;
    sharedTable = nullptr;
    return;
  }
  index = static_cast<const optionEntry**>(zorCalloc(static_cast<size_t>(last) + 1, sizeof(*index), trSrcFile, __LINE__));
  if (!index) {
    delete sharedTable;
    sharedTable = nullptr;
    return;
  }
  // The rows must end with one whose id is last, as nothing else ends the walk except a larger id.
  // Order before that is free; of two rows with the same id the later one is indexed, and an id
  // without a row stays null.
  for (const optionEntry* r = rows;; ++r) {
    if (r->id > last) break;
    index[r->id] = r;
    if (r->id == last) break;
  }
  // This runs before a derived constructor body, so the releaseFieldData called is the one of this
  // class. It frees whatever non-null pointer an owned field holds, so the storage of those fields
  // must already be zero.
  setDefaults(1);
  platformBits = OPT_PLATFORM_BITS;
  initialised = 1;
}

// Walks the table rather than the index and, unlike setDefaults, includes M_OWN rows: an owned
// text is freed here even when a callback manages it. Lists of T_LIST rows are not touched.
optionObject::~optionObject() {
  if (table) {
    for (const optionEntry* r = table; r->id != lastId && r->parseKind != K_END; ++r) {
      if (r->type != T_OWNED || r->fieldOffset == 0) continue;
      char** p = static_cast<char**>(GetFieldAddress(r->fieldOffset));
      if (*p) zorFree(*p, trSrcFile, __LINE__);
      *p = nullptr;
    }
  }
  if (index) zorFree(index, trSrcFile, __LINE__);
  index = nullptr;
  delete sharedTable;
  sharedTable = nullptr;
}

// setDefaults also calls this for T_LIST rows, which this version leaves alone. An override can
// free the list there, before setDefaults sets the pointer to null.
void optionObject::releaseFieldData(const optionEntry* row, void* field) {
  if (row->type != T_OWNED) return;
  char** p = static_cast<char**>(field);
  if (*p) zorFree(*p, trSrcFile, __LINE__);
  *p = nullptr;
}

int optionObject::optGetOptionId(const char* word) const {
  if (!sharedTable || !word) return lastId;
  return sharedTable->optSTStringToId(word);
}

const char* optionObject::optGetFullOptName(const char* word) const {
  int id = optGetOptionId(word);
  // Command keywords come back negated and so count as no option here. A missing keyword table
  // yields lastId, so this return also guards the use of sharedTable below.
  if (id <= 0 || id >= lastId) return "ZZZLASTENTRY";
  const char* k = sharedTable->optSTGetKeyWord(id);
  return k ? k : "ZZZLASTENTRY";
}

const char* optionObject::optGetOptionInfo(uint16_t id, int32_t* type, void** value) {
  const optionEntry* r = optGetOptEntry(id);
  if (r) {
    if (type) *type = r->type;
    if (value) *value = r->fieldOffset ? GetFieldAddress(r->fieldOffset) : nullptr;
  }
  // Searches the keyword rows in order because several may share an id and the first is wanted;
  // the index of optSharedTable holds the last one. When the id has no option row, type and value
  // are left as the caller set them.
  for (const optSharedOptionTableEntry_t* s = sharedRows; s->id < lastId; ++s)
    if (s->id == id) return s->keyword;
  return "ZZZLASTENTRY";
}

const optionEntry* optionObject::optGetOptEntry(int id) const {
  // lastId itself is a valid index, so the id that stands for an unknown keyword still reaches the
  // closing row.
  if (!index || id < 0 || id > lastId) return nullptr;
  return index[id];
}

void optionObject::setDefaults(int all) {
  if (!table) return;
  for (const optionEntry* r = table; r->id != lastId && r->parseKind != K_END; ++r) {
    // M_OWN rows are skipped even with all set, so resetting their values is left to the code that
    // manages them.
    if (r->modifier == M_OWN || r->fieldOffset == 0) continue;
    if (!all && r->keepOnReset) continue;
    void* f = GetFieldAddress(r->fieldOffset);
    switch (r->type) {
      case T_TEXT:
        optCopyText(static_cast<char*>(f), r->size, r->defaultText ? r->defaultText : "");
        break;
      case T_OWNED:
      case T_LIST:
        // The old value is released before the pointer is cleared, or it would leak. The default
        // of an owned text is null; defaultText is not used for it.
        releaseFieldData(r, f);
        *static_cast<void**>(f) = nullptr;
        break;
      case T_DATE: memset(f, 0, 7); break;
      case T_BLOCK: memset(f, 0, r->size); break;
      default: storeNumber(f, r->type, r->defaultNumber); break;
    }
  }
}

int optionObject::optGetValidMode(uint32_t* mode) const {
  if (mode) *mode = validMode;
  return 0;
}

int optionObject::optSetValidMode(uint32_t mode) {
  // One known bit is enough and the mode is kept whole: 0x41 is stored as 0x41, while 0x40 alone
  // is refused.
  if (mode == VM_ANY || (mode & 0x3F) != 0) {
    validMode = mode;
    return 0;
  }
  return RC_INVALID_PARM;
}

// Command and option keywords validate alike, since the sign of the id is dropped. The keyword
// also serves as the token buffer, so it needs the 1,280 bytes asked of that buffer. Source 0x80
// makes K_OPTTOGGLE refuse an explicit value.
int optionObject::ValidateOption(char* value, char* keyword, int store) {
  if (!keyword) return OPT_RC_INVALID;
  StrUpper7Bit(keyword);
  int id = optGetOptionId(keyword);
  if (id < 0) id = -id;
  return optValidateOption2(value, keyword, 0, store, 0x80, id);
}

int optionObject::optValidateOption2(const char* value, char* token, int integer, int store, uint16_t source,
                                     int id) {
  const optionEntry* r = optGetOptEntry(id);
  if (!r || r->parseKind == K_END) {
    // A null row means the keyword table knows an id that the option table lacks, which is
    // reported; a K_END row is refused without a message.
    if (!r) nlprintf(9999, trSrcFile, static_cast<unsigned>(__LINE__), "Mismatch between options arrays");
    return OPT_RC_INVALID;
  }
  // The order of the filters decides the result. An option for another platform or client is
  // ignored with 0 and nothing stored, but one given in the wrong place yields 429 before the
  // client is looked at. With whereValid 0x06, for instance, mode 0x01 is refused.
  if (r->platformMask != OPT_PLATFORM_ALL && (r->platformMask & platformBits) == 0) return 0;
  uint32_t where = r->whereValid();
  if (where != VM_ANY && (where & validMode) == 0) return OPT_RC_NOT_HERE;
  if (r->clientMask() != OPT_CLIENTS_ALL && (r->clientMask() & clientBit) == 0) return 0;
  // Only rows that can do without a value reach their callback with null; OPTID_HSMLOGEVENTFLAGS
  // skips this branch and gets an empty text instead.
  if ((!value || !*value) && r->id != OPTID_HSMLOGEVENTFLAGS) {
    if (r->modifier != M_NOVALUE && r->parseKind != K_OPTTOGGLE && r->parseKind != K_FLAG) return OPT_RC_INVALID;
    return r->callback(this, nullptr, token, integer, r, store, source);
  }
  if (r->modifier == M_NOVALUE) return OPT_RC_INVALID;
  // Callbacks may change the text in place, by upper-casing or cutting it, so they get a copy.
  // Trimming comes after the test for an empty value, so a value of blanks alone arrives as an
  // empty text.
  char* copy = optStrDup(value ? value : "");
  if (!copy) return RC_NO_MEMORY;
  optTrim(copy);
  int rc = r->callback(this, copy, token, integer, r, store, source);
  zorFree(copy, trSrcFile, __LINE__);
  return rc;
}

// ---- The general parse function -----------------------------------------------

int optGeneralCallback(optionObject* o, char* value, char* /*token*/, int, const optionEntry* row, int store,
                       uint16_t source) {
  if (!o || !row) return OPT_RC_INVALID;
  char empty[1] = "";
  char* v = value ? value : empty;
  char tok[kTokenLimit + 2];
  switch (row->parseKind) {
    case K_TEXT: {
      if (row->type == T_TEXT) {
        // An empty text succeeds and leaves the field as it was; it does not clear it.
        if (!*v) return 0;
        if (strlen(v) > row->size - 1) return OPT_RC_INVALID;
        if (store != 1) return 0;
        if (row->modifier != M_CASE) StrUpper7Bit(v);
        return storeText(o, row, v);
      }
      if (row->type == T_OWNED) {
        if (row->size != 0) return OPT_RC_INVALID;
        if (!*v) return 0;
        if (store != 1) return 0;
        if (row->modifier != M_CASE) StrUpper7Bit(v);
        return storeText(o, row, v);
      }
      if (row->type == T_DATE) {
        nfDate d{};
        // A date row without M_DATE or M_TIME has no parser and falls to -1, which is refused.
        int rc = row->modifier == M_DATE ? dateParse(v, &d) : row->modifier == M_TIME ? timeParse(v, &d) : -1;
        if (rc != 0) return OPT_RC_INVALID;
        if (store == 1) memcpy(o->GetFieldAddress(row->fieldOffset), &d, 7);
        return 0;
      }
      return OPT_RC_INVALID;
    }
    case K_TOGGLE: {
      char* cur = v;
      GetToken(&cur, tok, kTokenLimit);
      int t = utilParseToggle(tok, static_cast<int>(row->param1), static_cast<int>(row->param2));
      if (t == kToggleNoMatch) return OPT_RC_INVALID;
      if (row->type != T_I32 && row->type != T_BOOL) return OPT_RC_INVALID;
      if (store != 1) return 0;
      // T_I32 keeps the number the parse returned, while T_BOOL records only whether it equals
      // param1: with param1 5, a result of 5 is stored as 5 or as 1.
      int32_t* f = static_cast<int32_t*>(o->GetFieldAddress(row->fieldOffset));
      *f = row->type == T_I32 ? t : (t == row->param1 ? 1 : 0);
      return 0;
    }
    case K_OPTTOGGLE: {
      if (row->type != T_I32) return OPT_RC_INVALID;
      int t = static_cast<int>(row->param1);
      if (*v) {
        // The bare option means param1. An explicit word is taken only from sources 2 and 4.
        if (source != 2 && source != 4) return OPT_RC_INVALID;
        char* cur = v;
        GetToken(&cur, tok, kTokenLimit);
        t = utilParseToggle(tok, static_cast<int>(row->param1), static_cast<int>(row->param2));
        if (t == kToggleNoMatch) return OPT_RC_INVALID;
      }
      if (store == 1) *static_cast<int32_t*>(o->GetFieldAddress(row->fieldOffset)) = t;
      return 0;
    }
    case K_QTEXTU:
    case K_QTEXT:
    case K_DIR: {
      if (!textFieldFits(row)) return OPT_RC_INVALID;
      char* cur = v;
      if (GetQuotedToken(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
      size_t n = strlen(tok);
      if (row->parseKind == K_DIR) {
        if (n < 1) return OPT_RC_INVALID;
        if (row->modifier == M_DIR) {
          // A leading blank can survive the earlier trimming inside quotes. Below, "/data//"
          // becomes "/data", while "/" alone is emptied and refused.
          if (optIsBlank(tok[0])) return OPT_RC_INVALID;
          while (n > 0 && (tok[n - 1] == '/' || optIsBlank(tok[n - 1]))) tok[--n] = '\0';
          if (n == 0) return OPT_RC_INVALID;
        }
      }
      // The length is measured after the quotes and any trailing slashes are gone, and on a check
      // as well as on a store.
      if (static_cast<int64_t>(n) < row->param1 || static_cast<int64_t>(n) > row->param2) return OPT_RC_INVALID;
      if (row->type == T_TEXT && n > row->size - 1) return OPT_RC_INVALID;
      if (store != 1) return 0;
      if (row->parseKind == K_QTEXTU && row->modifier != M_CASE) StrUpper7Bit(tok);
      return storeText(o, row, tok);
    }
    case K_NUMBER: {
      char* cur = v;
      GetToken(&cur, tok, kTokenLimit);
      if (!tok[0]) return OPT_RC_INVALID;
      char* end = nullptr;
      errno = 0;
      long long n = strtoll(tok, &end, 0);
      if (errno != 0 || end == tok || *end != '\0') return OPT_RC_INVALID;
      if ((row->type == T_U16 || row->type == T_U32) && n < 0) return OPT_RC_INVALID;
      if (row->type == T_I32 && row->modifier == M_KB) {
        // Tested before multiplying: 2097151 becomes 2147482624 and fits, while 2097152 would give
        // 2147483648, one more than INT32_MAX.
        if (n > INT32_MAX / 1024 || n < INT32_MIN / 1024) return OPT_RC_INVALID;  // refused, not cut
        n *= 1024;
      }
      if (row->type != T_U16 && row->type != T_U32 && row->type != T_I32) return OPT_RC_INVALID;
      if (!fitsSigned(row->type, n)) return OPT_RC_INVALID;  // cut to the field, it would be another number
      if (store == 1) storeNumber(o->GetFieldAddress(row->fieldOffset), row->type, n);
      return 0;
    }
    case K_BOUNDED: return parseBounded(o, row, v, store);
    case K_ABSPATH: {
      if (!*v) return 0;
      if (v[0] != '/') return OPT_RC_INVALID;
      if (store != 1) return 0;
      size_t n = strlen(v);
      // An overlong path is cut, not refused, first to param2 and then to the field: with param2
      // 1024 and size 256, 1,500 characters end as 255.
      if (static_cast<int64_t>(n) > row->param2) n = static_cast<size_t>(row->param2);
      if (row->type == T_TEXT && n > row->size - 1) n = row->size - 1;
      v[n] = '\0';
      return storeText(o, row, v);
    }
    case K_SIZE32:
    case K_SIZE64: return parseSize(o, row, v, store);
    case K_CHOICE: {
      char* cur = v;
      if (GetQuotedToken(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
      // optFindKeyword expects an upper-case token, so the case the user typed does not matter.
      StrUpper7Bit(tok);
      const keywordListEntry* e = optFindKeyword(row->keywordList, tok);
      if (!e) return OPT_RC_INVALID;
      // A row of a type the choice cannot fill is refused on a check as on a store.
      switch (row->type) {
        case T_BYTE: case T_I16: case T_U16: case T_I32: case T_U32: case T_ENUM: break;
        default: return OPT_RC_INVALID;
      }
      if (store == 1) storeNumber(o->GetFieldAddress(row->fieldOffset), row->type, e->value);
      return 0;
    }
    case K_FLAG: {
      // Giving the option is itself the value, so v is not read: numeric fields take param1 and a
      // text field takes defaultText.
      if (row->type != T_BYTE && row->type != T_BOOL && row->type != T_TEXT) return OPT_RC_INVALID;
      if (store != 1) return 0;
      void* f = o->GetFieldAddress(row->fieldOffset);
      switch (row->type) {
        case T_BYTE: *static_cast<uint8_t*>(f) = static_cast<uint8_t>(row->param1); return 0;
        case T_BOOL: *static_cast<int32_t*>(f) = static_cast<int32_t>(row->param1); return 0;
        default: optCopyText(static_cast<char*>(f), row->size, row->defaultText ? row->defaultText : ""); return 0;
      }
    }
    // K_INCLEXCL, K_SPECIAL and K_END end here, so a row of such a kind needs a callback of its
    // own to accept a value.
    default:
      return OPT_RC_INVALID;
  }
}
