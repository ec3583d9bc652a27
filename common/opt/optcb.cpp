// The option callbacks.
#include "common/opt/optcb.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/nls/fmt/nlsfmt.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/string/DStringUtils.h"
#include "common/string/tokutil.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/psproc.h"
#include "common/unx/pssmall.h"
#include "common/unx/pstcpwin.h"
#include "common/ut/pathstr.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

// Turns the raw value text of an option into stored settings. A callback tidies quotes and commas
// inside the caller's buffer, cuts tokens from it, checks them against fixed limits or the option
// row, and stores the result when st is 1. With another st it stops short of storing, and some
// callbacks then check little or nothing. Results go to named members of the clientOptions object
// or to the field at the row's fieldOffset, and the return value is 0 or a code. List options
// store names while still reading, so a value that fails halfway leaves its earlier names in
// place. Node names and replication servers also depend on what earlier options left in the
// object.
const optCommMethodEntry optCommMethodTable[6] = {
    {0, 0x200008A6, "TCPIP", 3, 1, "TCP/IP"},
    {1, 0x200008A6, "V6TCPIP", 3, 6, "V6TCP/IP"},
    {2, 0x4, "NAMEDPIPES", 4, 2, "Named Pipe"},
    {3, 0x20000984, "SHAREDMEM", 5, 3, "Shared Memory"},
    {4, 0x4, "KVTMEM", 3, 5, "Thread Shared Memory"},
    {5, 0, "", 0, 0, "INVALID"},
};
// Differs from the table above only in the zero platform mask of KVTMEM: optCommCallback finds the
// keyword here and then refuses it on every platform. The row with the empty keyword ends the
// search in both tables.
const optCommMethodEntry optLanFreeCommMethodTable[6] = {
    {0, 0x200008A6, "TCPIP", 3, 1, "TCP/IP"},
    {1, 0x200008A6, "V6TCPIP", 3, 6, "V6TCP/IP"},
    {2, 0x4, "NAMEDPIPES", 4, 2, "Named Pipe"},
    {3, 0x20000984, "SHAREDMEM", 5, 3, "Shared Memory"},
    {4, 0, "KVTMEM", 3, 5, "Thread Shared Memory"},
    {5, 0, "", 0, 0, "INVALID"},
};

const char* optCommMethodName(int value) {
  // The end row is skipped by its empty keyword, so a value that no real row carries falls through
  // to INVALID.
  for (const optCommMethodEntry& e : optCommMethodTable)
    if (e.keyword[0] && e.value == value) return e.displayName;
  return "INVALID";
}

namespace {

// Size of the token buffers. It exceeds the 1279 that plain() passes as its limit, which leaves
// room for the terminator.
constexpr size_t kTok = 1284;

// The cast is unchecked, so these callbacks may only be called with an object that really is a
// clientOptions.
clientOptions* store(optionObject* o) { return static_cast<clientOptions*>(o); }

// Both quotes of a value that is wholly quoted, for source 8.
void wholeValueQuotes(char* v, uint16_t source) {
  if (!v || source != 8) return;
  size_t n = strlen(v);
  // Both ends must carry the same quote character. A five-character "a b" moves three characters
  // down and ends at index 3; a value quoted at one end only stays as it is.
  if (n >= 2 && (v[0] == '"' || v[0] == '\'') && v[n - 1] == v[0]) {
    memmove(v, v + 1, n - 2);
    v[n - 2] = '\0';
  }
}

// A value that begins with a quote loses its first and last characters.
void leadingQuote(char* v) {
  size_t n = v ? strlen(v) : 0;
  if (n == 0 || (v[0] != '"' && v[0] != '\'')) return;
  // A lone quote becomes the empty string here, because n - 2 below would wrap round for n = 1.
  if (n == 1) {
    v[0] = '\0';
    return;
  }
  memmove(v, v + 1, n - 2);
  v[n - 2] = '\0';
}

// Splits a two-part value: 10,S becomes 10 S, which reads as two tokens. A second comma stays in
// its token, so 1,2,3 leaves 2,3, which parseNumber refuses.
void firstComma(char* v) {
  if (char* c = v ? strchr(v, ',') : nullptr) *c = ' ';
}

// One quoted token; 402 when it cannot be read.
int quoted(char** cur, char* out) { return GetQuotedToken(cur, out) == 0 ? 0 : OPT_RC_BAD_QUOTE; }

void plain(char** cur, char* out) { GetToken(cur, out, 1279); }

// Reads the names of a list value and hands each to use as it is read, so a failure
// keeps what came before; 109 empty, 402, 400 (a name over max), or use's code.
template <typename Use>
int readNames(char* value, uint16_t source, size_t maxLen, Use use) {
  // The outer quotes must go before the commas are replaced, since commas inside quotes are kept:
  // a wholly quoted list from source 8 would otherwise stay one name.
  wholeValueQuotes(value, source);
  replaceNonQuotedCommas(value);
  if (!value || !*value) return RC_INVALID_PARM;
  char tok[kTok];
  char* cur = value;
  for (;;) {
    if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
    // An empty token marks the end of the list and is not handed to use.
    if (!tok[0]) break;
    if (strlen(tok) > maxLen) return OPT_RC_INVALID;
    // A nonzero code from use stops the reading and goes back to the caller unchanged, so use can
    // also end a list early with a code of its own, as optAutomountCallback does.
    if (int rc = use(std::string(tok))) return rc;
  }
  return 0;
}

// Adds name to a list unless an equal one (file-space rules) is there; 1 or 0 (memory).
int addUnique(DomainEntryList** list, const char* name) {
  // A duplicate counts as success, so a repeated name is dropped silently and 0 is left to mean
  // only that the append failed.
  for (DomainEntryList* n = *list; n; n = n->next)
    if (strStrCmpFS(n->name, name) == 0) return 1;
  return optAppendName(list, name) ? 1 : 0;
}

bool parseNumber(const char* tok, long long* out) {
  if (!tok || !*tok) return false;
  char* end = nullptr;
  // strtoll sets errno only on overflow or another error, so it is cleared first to keep an old
  // value from failing a good number.
  errno = 0;
  // Base 0 reads prefixes: 0x10 gives 16 and 010 gives 8.
  long long n = strtoll(tok, &end, 0);
  // Only the first character after the digits is looked at: a blank there is accepted whatever
  // follows, anything else is refused. The result is written only on success.
  if (errno != 0 || end == tok || (*end && !optIsBlank(*end))) return false;
  *out = n;
  return true;
}

void setText(char* field, size_t size, const char* text) { optCopyText(field, size, text); }

}  // namespace

// Refuses unprintable characters, * and #. A null or empty name passes, so callers must check the
// length themselves. The unsigned pointer keeps bytes above 127 in the range isprint accepts.
int optCheckNodeName(const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); p && *p; ++p)
    if (!isprint(*p) || *p == '*' || *p == '#') return OPT_RC_BAD_NODENAME;
  return 0;
}

// ---- Domains -------------------------------------------------------------------------

int optDomainCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t source) {
  clientOptions* o = store(obj);
  // Happens before the value is looked at, so even a value that is then refused leaves
  // allLocalDefault cleared.
  if (st == 1) o->allLocalDefault = 0;
  wholeValueQuotes(value, source);
  replaceNonQuotedCommas(value);
  if (!value || !*value) return RC_INVALID_PARM;
  char tok[kTok], upper[kTok];
  char* cur = value;
  for (;;) {
    if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
    if (!tok[0]) return 0;
    if (strlen(tok) > 1024) return OPT_RC_INVALID;
    // A leading minus asks for removal and is not part of the name. Keywords are compared on an
    // uppercased copy, while the name itself keeps its case for psDomainCallBack.
    bool removal = tok[0] == '-';
    const char* name = removal ? tok + 1 : tok;
    optCopyText(upper, sizeof upper, name);
    optUpper7(upper);
    struct Kw {
      const char* word;
      uint32_t bit;
      int32_t* flag;
    } const kws[] = {{"ALL-LOFS", 0x08, &o->allLofs}, {"ALL-NFS", 0x02, &o->allNfs},
                     {"ALL-AUTO-NFS", 0x04, &o->allAutoNfs}, {"ALL-AUTO-LOFS", 0x10, &o->allAutoLofs}};
    bool keyword = false;
    for (const Kw& k : kws) {
      if (strcmp(upper, k.word) != 0) continue;
      keyword = true;
      if (st == 1) {
        // The bit is recorded on every platform; the matching all* flag is set only where
        // platformBits has 0x02.
        o->domainKeywords |= k.bit;
        if (o->platformBits & 0x02) *k.flag = 1;
      }
    }
    // These words are refused from SYSTEMO and SYSTEMST upwards; shorter beginnings go on as
    // ordinary names.
    if (!keyword && (Abbrev(upper, "SYSTEMOBJECT", 7) || Abbrev(upper, "SYSTEMSTATE", 8))) return OPT_RC_INVALID;
    if (!keyword && strcmp(upper, "ALL-LOCAL") == 0) {
      keyword = true;
      if (st == 1) {
        o->domainKeywords |= 0x01;
        if (o->platformBits & 0x02) o->allLocal = 1;
      }
    }
    if (keyword) {
      // Keywords can only be added: -ALL-NFS ends the option with OPT_RC_INVALID.
      if (removal) return OPT_RC_INVALID;
      continue;
    }
    char norm[kTok];
    psDomainCallBack(name, norm);
    if (st != 1) continue;
    if (removal) {
      // Removals are only collected in domainRemoved here; the domain list itself is not changed
      // by them.
      if (!addUnique(&o->domainRemoved, norm)) return RC_NO_MEMORY;
    } else {
      o->domainInsertHere = 1;
      if (!o->optAddDomainEntry(norm, &o->domain)) return RC_NO_MEMORY;
      // Set only once a name has really been added, so a value made up of keywords or removals
      // leaves domainGiven alone.
      o->domainGiven = 1;
    }
  }
}

int optImgDomainCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t source) {
  clientOptions* o = store(obj);
  // Removals wait until the whole value is read, so their place in the list does not matter: both
  // /a -/a and -/a /a end without /a.
  std::vector<std::string> removed;
  int rc = readNames(value, source, 1024, [&](const std::string& t) -> int {
    bool removal = t[0] == '-';
    std::string name = removal ? t.substr(1) : t;
    std::string upper = name;
    optUpper7(upper.data());
    if (upper == "ALL-LOCAL") {
      if (st == 1) {
        o->domainKeywords |= 0x01;
        int mrc = 0;
        // The array ends with a null pointer, and this code frees both its strings and the array.
        // With a null result ALL-LOCAL adds no names and is not an error.
        if (char** fs = GetFSList(ZMNT_LOCAL_ONLY)) {
          for (char** p = fs; *p; ++p) {
            // A memory failure is remembered rather than returned at once, so the loop still frees
            // the remaining strings.
            if (!addUnique(&o->domainImage, *p)) mrc = RC_NO_MEMORY;
            zorFree(*p, trSrcFile, __LINE__);
          }
          zorFree(fs, trSrcFile, __LINE__);
          if (mrc) return mrc;
        }
      }
      return removal ? OPT_RC_INVALID : 0;
    }
    char norm[kTok];
    psDomainCallBack(name.c_str(), norm);
    if (st != 1) return 0;
    if (removal) removed.emplace_back(norm);
    else if (!addUnique(&o->domainImage, norm)) return RC_NO_MEMORY;
    return 0;
  });
  // When reading fails, the names already added stay and the collected removals are not applied.
  if (rc != 0) return rc;
  for (const std::string& r : removed) {
    // optDomainRemoveEntries takes a list, so each removal is wrapped in a one-name list that is
    // freed right after the call.
    DomainEntryList* list = nullptr;
    if (!optAppendName(&list, r.c_str())) return RC_NO_MEMORY;
    o->optDomainRemoveEntries(list, &o->domainImage);
    optFreeNameList(&list);
  }
  return 0;
}

int optSnapDomainCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t source) {
  clientOptions* o = store(obj);
  return readNames(value, source, 1024, [&](const std::string& n) -> int {
    // A check pass still walks through all names, so bad quotes and names over 1024 characters are
    // reported without storing.
    if (st != 1) return 0;
    return addUnique(&o->domainSnapshot, n.c_str()) ? 0 : RC_NO_MEMORY;
  });
}

int optNasDomainCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t source) {
  clientOptions* o = store(obj);
  return readNames(value, source, 1024, [&](const std::string& n) -> int {
    if (st != 1) return 0;
    std::string upper = n;
    optUpper7(upper.data());
    // The minimum of 7 is the full length of ALL-NAS, so no shorter form counts as the keyword.
    if (Abbrev(upper.c_str(), "ALL-NAS", 7)) {
      o->domainKeywords |= 0x20;
      // The keyword also enters the list as an entry, uppercased and with a slash in front.
      return addUnique(&o->domainNas, ("/" + upper).c_str()) ? 0 : RC_NO_MEMORY;
    }
    return addUnique(&o->domainNas, n.c_str()) ? 0 : RC_NO_MEMORY;
  });
}

int optSchedCmdExceptionCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st,
                                 uint16_t) {
  clientOptions* o = store(obj);
  if (!value || !*value) return RC_INVALID_PARM;
  char tok[kTok];
  char* cur = value;
  // Only the first token is read and commas are not replaced, so a command with commas in it stays
  // whole if quoted.
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  if (strlen(tok) > 1024) return OPT_RC_INVALID;
  // Appended without a search for equals, so the same command given twice is listed twice.
  if (st == 1 && !optAppendName(&o->schedCmdException, tok)) return RC_NO_MEMORY;
  return 0;
}

// One mail-server node's configuration text per option, appended in the order given.
int optVrnNodeCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t) {
  clientOptions* o = store(obj);
  if (!value || !*value) return RC_INVALID_PARM;
  // A text over the longest a configuration may be, quotes aside.
  const size_t len = strlen(value);
  // Quotes are discounted only as a matching pair at both ends, so a text of exactly
  // kQuotedTokenMax characters still passes with its two quotes around it.
  const bool inQuotes = len >= 2 && (value[0] == '"' || value[0] == '\'') && value[len - 1] == value[0];
  if (len - (inQuotes ? 2 : 0) > static_cast<size_t>(kQuotedTokenMax)) return OPT_RC_INVALID;
  char tok[kTok];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  if (!tok[0]) return RC_INVALID_PARM;
  while (*cur == ' ' || *cur == '\t') ++cur;
  if (*cur) return OPT_RC_INVALID;  // more than one text, or one over the longest
  if (st == 1 && !optAppendName(&o->vrnNodes, tok)) return RC_NO_MEMORY;
  return 0;
}

int optMountPointCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st,
                          uint16_t source) {
  clientOptions* o = store(obj);
  return readNames(value, source, 1024, [&](const std::string& n) -> int {
    if (st != 1) return 0;
    if (!addUnique(&o->vmpNames, n.c_str())) return RC_NO_MEMORY;
    if (row->id == OPTID_VIRTUALMOUNTPOINT) {
      DomainEntryList* node = optNewNameNode(n.c_str());
      if (!node) return RC_NO_MEMORY;
      // Put at the front, so several names end up in fileSpaceList in the reverse of the order
      // given, whereas vmpNames is searched for duplicates first.
      node->next = o->fileSpaceList;
      o->fileSpaceList = node;
    }
    return 0;
  });
}

int optAutomountCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t source) {
  clientOptions* o = store(obj);
  constexpr int kNoDaemon = -1;  // ends the list with 0, nothing more mounted or added
  int rc = readNames(value, source, 1024, [&](const std::string& n) -> int {
    if (st != 1) return 0;
    int m = mountAutoFS(n.c_str());
    char* text = nullptr;
    // Without an automounter, kNoDaemon stops readNames at the first name. The option still
    // succeeds, because the last line of this callback turns that code into 0.
    if (m == RC_NO_AUTOMOUNTER) {
      nlLogMessage(&text, 11106);
      if (text) zorFree(text, trSrcFile, __LINE__);
      return kNoDaemon;
    }
    // A failed mount is only logged: the name is added to autoMount all the same, and the list
    // goes on.
    if (m == 949) nlLogMessage(&text, 11107, n.c_str());
    else if (m != 0) nlLogMessage(&text, 11108, n.c_str());
    if (text) zorFree(text, trSrcFile, __LINE__);
    return addUnique(&o->autoMount, n.c_str()) ? 0 : RC_NO_MEMORY;
  });
  return rc == kNoDaemon ? 0 : rc;
}

int optUserGroupCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  if (!value || !*value) return OPT_RC_INVALID;
  for (char* p = value; *p; ++p)
    if (*p == '\t') *p = ' ';
  if (st != 1) return 0;
  char** field = static_cast<char**>(obj->GetFieldAddress(row->fieldOffset));
  // Repeated options add up, and each value gets a blank on both sides: a gives " a ", and b after
  // it gives " a b ".
  std::string text = *field ? std::string(*field) + value + " " : std::string(" ") + value + " ";
  // The new text is built before the old one is freed, so a memory failure leaves the earlier list
  // intact.
  char* copy = optStrDup(text.c_str());
  if (!copy) {
    trNlsPrintf(trSrcFile, __LINE__, row->id == OPTID_USERS ? 21308u : 21309u);
    return RC_NO_MEMORY;
  }
  if (*field) zorFree(*field, trSrcFile, __LINE__);
  *field = copy;
  return 0;
}

int optLanguageCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t) {
  if (obj->platformBits & 0x400) return 0;  // this platform takes its language from the locale
  clientOptions* o = store(obj);
  char tok[kTok], code[27];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  // The code is looked up before the st test, so an unknown language is refused in a check pass
  // too.
  if (optLangToken2Abbrev(tok, code, 0) != 0) return OPT_RC_INVALID;
  if (st != 1) return 0;
  optCopyText(o->langAbbrev, sizeof o->langAbbrev, code);
  // The language step gives the language directory (it holds the current catalogue); the
  // catalogue of the code sits beside it.
  o->optSetLanguage();
  // Must be read after optSetLanguage() has run, since the directory is taken from what that call
  // leaves in language.
  std::string dir = o->language;
  size_t slash = dir.rfind('/');
  // Drops the last path part: with language /a/b/xxx and code yyy the directory is /a/b and the
  // file zrcyyy.txt. Without a slash the directory is empty.
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
  std::string file = std::string("zrc") + code + ".txt";
  optBuildFullName(dir.c_str(), file.c_str(), "/", o->langCatalogPath, sizeof o->langCatalogPath);
  return 0;
}

// ---- Node names ------------------------------------------------------------------------

int optVirtualNodeNameCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t) {
  clientOptions* o = store(obj);
  char tok[kTok];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  size_t n = strlen(tok);
  if (n < 1 || n > 64) return OPT_RC_INVALID;
  optUpper7(tok);
  if (int rc = optCheckNodeName(tok)) return rc;
  // Accepted only while validMode includes the command line or the user options file.
  if ((o->validMode & (VM_CMDLINE | VM_USERFILE)) == 0) return OPT_RC_INVALID;
  // The comparison applies only until a virtual node is in use. From then on nodeName holds the
  // virtual name itself, and giving the same virtual name again must not count as a conflict.
  if (o->nodeNameGiven && !o->virtualNodeInUse && strcmp(o->nodeName, tok) == 0) return OPT_RC_NODENAME_CONFLICT;
  char host[1025] = "";
  psGetComputerName(host);
  optUpper7(host);
  // The machine's own name, uppercased like the token, is refused as a virtual name. An empty host
  // name skips the test.
  if (host[0] && strcmp(host, tok) == 0) return OPT_RC_NODENAME_CONFLICT;
  if (st != 1) return 0;
  // The virtual name takes the place of nodeName, and this flag keeps optMachineNameCallback from
  // overwriting it later. passwordAccess is switched to 0, and encryptKey only if it was 1.
  o->virtualNodeInUse = 1;
  o->nodeNameGiven = 1;
  setText(o->nodeName, sizeof o->nodeName, tok);
  o->passwordAccess = 0;
  if (o->encryptKey == 1) o->encryptKey = 0;
  return 0;
}

int optAsNodeNameCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t source) {
  clientOptions* o = store(obj);
  char tok[kTok];
  char* cur = value ? value : tok;
  tok[0] = '\0';
  if (value && GetQuotedToken(&cur, tok) != 0) return RC_QUOTE_ERROR;
  // An empty name is accepted from source 16 alone, and then asNodeName keeps its present value.
  if (!tok[0]) return source == 16 ? 0 : OPT_RC_INVALID;
  if (strlen(tok) > 64) return OPT_RC_INVALID;
  optUpper7(tok);
  if (int rc = optCheckNodeName(tok)) return rc;
  if (st == 1) setText(o->asNodeName, sizeof o->asNodeName, tok);
  return 0;
}

int optMachineNameCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  clientOptions* o = store(obj);
  char tok[kTok];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  size_t n = strlen(tok);
  if (n < 1 || n > 64) return OPT_RC_INVALID;
  optUpper7(tok);
  if (int rc = optCheckNodeName(tok)) return rc;
  // The offload name shares the length and character checks but has its own field and takes no
  // part in the conflict test with the virtual node.
  if (row->id == OPTID_OFFLOADNODENAME) {
    if (st == 1) setText(o->offloadNodeName, sizeof o->offloadNodeName, tok);
    return 0;
  }
  // Counterpart of the test in optVirtualNodeNameCallback, for the case where the virtual name was
  // set first. It applies only when validMode is exactly VM_SYSFILE.
  if (o->validMode == VM_SYSFILE && o->virtualNodeInUse && strcmp(tok, o->nodeName) == 0)
    return OPT_RC_NODENAME_CONFLICT;
  if (st != 1) return 0;
  // A virtual name already in nodeName wins; the given name is then only noted through
  // nodeNameGiven.
  if (!o->virtualNodeInUse) setText(o->nodeName, sizeof o->nodeName, tok);
  o->nodeNameGiven = 1;
  return 0;
}

// ---- Log retention, ports, waits --------------------------------------------------------

int optLogRetentionCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  clientOptions* o = store(obj);
  // The quotes go first, then the comma, so a quoted 30,S reads as the tokens 30 and S.
  leadingQuote(value);
  firstComma(value);
  char tok[kTok], letter[kTok], rest[kTok];
  char* cur = value;
  plain(&cur, tok);
  unsigned days;
  bool never = false;
  if ((tok[0] == 'N' || tok[0] == 'n') && tok[1] == '\0') {
    never = true;
    // N is stored as 10000, one above the highest number accepted, so it cannot be mistaken for a
    // real count of days.
    days = 10000;
  } else {
    long long n;
    if (!parseNumber(tok, &n) || n < 0 || n > 9999) return OPT_RC_INVALID;
    days = static_cast<unsigned>(n);
  }
  if (st != 1) return 0;
  plain(&cur, letter);
  plain(&cur, rest);
  char mode = 0;
  if (letter[0]) {
    // A letter cannot follow N, must be a single character and must be the last token: 30 S
    // passes, N S and 30 S x do not.
    if (never || letter[1] || rest[0]) return OPT_RC_INVALID;
    if (letter[0] == 'S' || letter[0] == 's') mode = 'S';
    else if (letter[0] == 'D' || letter[0] == 'd') mode = 'D';
    else return OPT_RC_INVALID;
  }
  *static_cast<uint16_t*>(obj->GetFieldAddress(row->fieldOffset)) = static_cast<uint16_t>(days);
  // The caller's row decides which log's mode is meant; any id other than the error and schedule
  // ones selects the HSM log.
  char* m = row->id == OPTID_ERRORLOGRETENTION ? &o->errorLogMode
            : row->id == OPTID_SCHEDLOGRETENTION ? &o->schedLogMode : &o->hsmLogMode;
  if (mode == 'S') *m = 'S';
  return 0;
}

int optWebPortCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  clientOptions* o = store(obj);
  firstComma(value);
  char a[kTok], b[kTok];
  char* cur = value;
  plain(&cur, a);
  plain(&cur, b);
  long long p[2];
  // Both ports are required: parseNumber refuses an empty token, so a value with a single number
  // fails.
  if (!parseNumber(a, &p[0]) || !parseNumber(b, &p[1])) return OPT_RC_INVALID;
  // Zero is accepted for either port even when it lies outside param1 to param2. Nothing is stored
  // unless both ports pass.
  for (long long v : p)
    if (v != 0 && (v < row->param1 || v > row->param2)) return OPT_RC_INVALID;
  if (st == 1) {
    o->webPorts[0] = static_cast<int32_t>(p[0]);
    o->webPorts[1] = static_cast<int32_t>(p[1]);
  }
  return 0;
}

int optSnapshotFsIdleWaitCallback(optionObject*, char* value, char*, int, const optionEntry* row, int st,
                                  uint16_t) {
  leadingQuote(value);
  firstComma(value);
  char tok[2][kTok];
  char* cur = value;
  plain(&cur, tok[0]);
  plain(&cur, tok[1]);
  long ms[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    // The second wait is optional; without it ms[1] stays 0.
    if (i == 1 && !tok[1][0]) break;
    char* end = nullptr;
    // Insisting on a digit rules out signs and empty tokens before strtol sees them.
    if (!isdigit(static_cast<unsigned char>(tok[i][0]))) return OPT_RC_INVALID;
    long n = strtol(tok[i], &end, 10);
    // The range applies to the number as written, before its unit is known, so the same limits
    // hold for seconds and for milliseconds.
    if (n < row->param1 || n > row->param2) return OPT_RC_INVALID;
    // Seconds are the default unit: 5 and 5s both give 5000, while 500ms gives 500.
    if (!*end || strcasecmp(end, "s") == 0) ms[i] = n * 1000;
    else if (strcasecmp(end, "ms") == 0) ms[i] = n;
    else return OPT_RC_INVALID;
  }
  // The second wait may not exceed the first: 5s,500ms passes as 5000 and 500, but 2s,3s fails
  // because 2000 is below 3000.
  if (tok[1][0] && ms[0] < ms[1]) return OPT_RC_INVALID;
  // Snapshots are not supported on this platform: nothing can be stored.
  if (st == 1 && !psSupportsSnapshot()) return OPT_RC_INVALID;
  return 0;
}

int optZIRModeCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  clientOptions* o = store(obj);
  leadingQuote(value);
  for (char* p = value; p && *p; ++p)
    if (*p == ',') *p = ' ';
  char tok[kTok];
  char* cur = value;
  int bits = 0, count = 0;
  for (;;) {
    plain(&cur, tok);
    if (!tok[0]) break;
    if (strlen(tok) > 255) return OPT_RC_INVALID;
    optUpper7(tok);
    // The first entry of the list (NONE) is not a service.
    const keywordListEntry* e = nullptr;
    // Starts at the second entry and stops at a null text; without a list the pointer is null and
    // the first word is refused.
    for (const keywordListEntry* k = row->keywordList && row->keywordList->text ? row->keywordList + 1 : nullptr;
         k && k->text; ++k)
      if (Abbrev(tok, k->text, k->minimum)) {
        e = k;
        break;
      }
    if (!e) return OPT_RC_INVALID;
    // The values are combined as bits, so a service named twice has the same effect as once.
    bits |= e->value;
    ++count;
  }
  if (count == 0) return OPT_RC_INVALID;
  // The whole mask is replaced, so services from an earlier option do not carry over.
  if (st == 1) o->managedServices = bits;
  return 0;
}

int optDPNodeCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t) {
  // A check pass returns before the value is read, so errors in it show only when storing.
  if (st != 1) return 0;
  clientOptions* o = store(obj);
  char tok[kTok];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  size_t n = strlen(tok);
  if (n < 1 || n > 1024) return OPT_RC_INVALID;
  return addUnique(&o->domNode, tok) ? 0 : RC_NO_MEMORY;
}

// ---- Trace settings ----------------------------------------------------------------------

int optFlagCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  if (!value || !*value) return RC_INVALID_PARM;
  leadingQuote(value);
  // Measured after the quotes are stripped; size - 1 leaves room for the terminator in the fixed
  // field.
  if (row->type == T_TEXT && strlen(value) > row->size - 1) return OPT_RC_INVALID;
  replaceNonQuotedCommas(value);
  if (st != 1) return 0;
  switch (row->id) {
    case OPTID_TESTFLAGS:
      return trProcTestFlags(value) == 0 ? 0 : OPT_RC_INVALID;
    case OPTID_TFLAGS:
    case OPTID_TRACEFLAGS:
      // The flags take effect first, and the text is recorded only if trEnable accepted it, so the
      // field does not show refused flags.
      if (trEnable(value, 0) != 0) return OPT_RC_INVALID;
      setText(static_cast<char*>(obj->GetFieldAddress(row->fieldOffset)), row->size, value);
      return 0;
    case OPTID_TRACEFILE: {
      int rc = trSetTraceFileName(value);
      // This code is passed on as it is; the other failures of trSetTraceFileName become
      // OPT_RC_INVALID.
      if (rc == OPT_RC_TRACE_FILE) return rc;
      if (rc != 0) return OPT_RC_INVALID;
      // The field receives the name the trace reports after the change, and the given text only if
      // it reports none.
      const char* full = trGetTraceFileName();
      setText(static_cast<char*>(obj->GetFieldAddress(row->fieldOffset)), row->size, full ? full : value);
      return 0;
    }
    default:
      return OPT_RC_INVALID;
  }
}

int optRevokeAccessCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t) {
  clientOptions* o = store(obj);
  leadingQuote(value);
  replaceNonQuotedCommas(value);
  char tok[kTok];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  optUpper7(tok);
  if (strcmp(tok, "NONE") == 0) {
    // NONE sets all 16 bits and ACCESS clears just the lowest: after NONE, ACCESS leaves 0xFFFE.
    if (st == 1) o->revokeRemoteAccess = 0xFFFF;
  } else if (strcmp(tok, "ACCESS") == 0) {
    if (st == 1) o->revokeRemoteAccess &= ~0x0001;
  } else {
    return OPT_RC_INVALID;
  }
  return 0;
}

// ---- Communication methods and sizes ----------------------------------------------------------

int optCommCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  clientOptions* o = store(obj);
  char tok[kTok];
  char* cur = value;
  plain(&cur, tok);
  optUpper7(tok);
  if (row->id == OPTID_COMMMETHOD || row->id == OPTID_LANFREECOMMMETHOD) {
    const optCommMethodEntry* t = row->id == OPTID_COMMMETHOD ? optCommMethodTable : optLanFreeCommMethodTable;
    for (int i = 0; i < 6; ++i) {
      // The empty keyword must be tested before Abbrev, since it marks the end of the table.
      if (!t[i].keyword[0]) return OPT_RC_INVALID;
      if (!Abbrev(tok, t[i].keyword, t[i].minimum)) continue;
      // A keyword that matches but is not offered on this platform fails at once; later rows are
      // not tried.
      if ((t[i].platformMask & obj->platformBits) == 0) return OPT_RC_INVALID;
      if (st == 1) *static_cast<int32_t*>(obj->GetFieldAddress(row->fieldOffset)) = t[i].value;
      return 0;
    }
    return OPT_RC_INVALID;
  }
  long long n;
  if (!parseNumber(tok, &n)) return OPT_RC_INVALID;
  if (row->id == OPTID_TCPBUFFSIZE) {
    if (n < 1 || n > 512) return OPT_RC_INVALID;
    // The size is given in units of 1024 bytes: 32 gives 32768. The top value 512 is stored as
    // 524287, one less than 512 * 1024.
    if (st == 1) o->tcpBuffSize = n == 512 ? 524287u : static_cast<uint32_t>(n * 1024);
    return 0;
  }
  // Makes sure the number fits the int casts that follow.
  if (n < INT32_MIN || n > INT32_MAX) return OPT_RC_INVALID;
  int allowed = 0;
  psGetAllowedTcpWindowSize(static_cast<int>(n), static_cast<int>(row->param1), static_cast<int>(row->param2),
                            &allowed);
  if (st != 1) return 0;
  // A size the system does not allow is not an error: it is reported and replaced by the allowed
  // one. The field holds the size times 1024, so an allowed 64 is stored as 65536.
  if (allowed != n) {
    if (row->id == OPTID_TCPWINDOWSIZE)
      nlprintf(5245, static_cast<int>(n));
    else
      trLogDiagMsg(trSrcFile, __LINE__, TR_COMM,
                   "TCPSENDBUFFSIZE value specified %d is not supported by OS. It will be set to the allowed size - %d.\n",
                   static_cast<int>(n), allowed);
  }
  *static_cast<int32_t*>(obj->GetFieldAddress(row->fieldOffset)) = allowed * 1024;
  return 0;
}

int optMCCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  char tok[kTok];
  char* cur = value;
  plain(&cur, tok);
  optUpper7(tok);
  if (st != 1) return 0;
  char** field = static_cast<char**>(obj->GetFieldAddress(row->fieldOffset));
  char* copy = optStrDup(tok);
  // The old text is freed only after the copy exists, so a memory failure keeps it.
  if (!copy) return RC_NO_MEMORY;
  if (*field) zorFree(*field, trSrcFile, __LINE__);
  *field = copy;
  return 0;
}

int optNLSCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  char tok[kTok];
  char* cur = value;
  plain(&cur, tok);
  char* end = nullptr;
  errno = 0;
  // Unreadable input becomes -1, which lies below both lower limits and so fails the range test:
  // 3x stops at x and is refused.
  long n = tok[0] ? strtol(tok, &end, 10) : -1;
  if (!tok[0] || errno != 0 || *end) n = -1;
  // Number formats run from 1 to 6, date formats from 0 to 7 and time formats from 0 to 5.
  int lo = row->id == OPTID_NUMBERFORMAT ? 1 : 0;
  int hi = row->id == OPTID_DATEFORMAT ? 7 : row->id == OPTID_TIMEFORMAT ? 5 : 6;
  if (n < lo || n > hi) return OPT_RC_INVALID;
  // Date and time format 0 is refused on platforms with either bit of 0x24.
  if (n == 0 && row->id != OPTID_NUMBERFORMAT && (obj->platformBits & 0x24)) return OPT_RC_INVALID;
  if (st != 1) return 0;
  // The format is handed to its setter as well as stored, so both places must stay in step.
  if (row->id == OPTID_DATEFORMAT) setDateFmt(static_cast<int>(n));
  else if (row->id == OPTID_TIMEFORMAT) setTimeFmt(static_cast<int>(n));
  else setNumberFmt(static_cast<int>(n));
  *static_cast<int32_t*>(obj->GetFieldAddress(row->fieldOffset)) = static_cast<int32_t>(n);
  return 0;
}

int optErrorLogNameCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st, uint16_t) {
  clientOptions* o = store(obj);
  char tok[kTok];
  char* cur = value;
  int rc = GetQuotedToken(&cur, tok);
  // A token that is too long is not a quoting error; it is dealt with below by a message.
  if (rc != 0 && rc != RC_TOKEN_TOO_LONG) return OPT_RC_BAD_QUOTE;
  if (st != 1) return 0;
  // A name longer than the field holds is too long as well: it is shown as given.
  const bool tooLong = rc == RC_TOKEN_TOO_LONG || strlen(tok) >= sizeof o->errorLogName;
  // An unusable name is not a failure: two messages show the refused name and the current one, the
  // current one stays, and the option returns 0.
  if (tooLong || !tok[0]) {
    nlprintf(11340, tooLong ? value : tok);
    nlprintf(11341, o->errorLogName);
    return 0;
  }
  setText(o->errorLogName, sizeof o->errorLogName, tok);
  std::string dir = tok;
  size_t slash = dir.rfind('/');
  // The directory is the part before the last slash: /a/b/x.log gives /a/b, while x.log and /x.log
  // both give an empty text.
  setText(o->errorLogDir, sizeof o->errorLogDir, slash == std::string::npos ? "" : dir.substr(0, slash).c_str());
  return 0;
}

int optSchedCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  clientOptions* o = store(obj);
  char tok[kTok] = "";
  char* cur = value;
  if (value && quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  size_t n = strlen(tok);
  if (static_cast<int64_t>(n) < row->param1 || static_cast<int64_t>(n) > row->param2) return OPT_RC_INVALID;
  if (st != 1) return 0;
  bool pre = row->id == OPTID_PRESCHEDULECMD || row->id == OPTID_PRENSCHEDULECMD;
  // Each command exists in two options that share this flag: PRESCHEDULECMD sets it to 1 and
  // PRENSCHEDULECMD to 0, and likewise for the post commands. The option processed last decides.
  if (pre) o->preCmdWaits = row->id == OPTID_PRESCHEDULECMD ? 1 : 0;
  else o->postCmdWaits = row->id == OPTID_POSTSCHEDULECMD ? 1 : 0;
  // An empty command, or one starting with a blank, sets the cleared flag and leaves the command
  // field untouched.
  if (!tok[0] || optIsBlank(tok[0])) {
    (pre ? o->preCmdCleared : o->postCmdCleared) = 1;
    return 0;
  }
  // An override keeps the present command and returns 0, but the wait flag above has already been
  // changed.
  if (pre ? o->schedOverridePre : o->schedOverridePost) return 0;
  setText(static_cast<char*>(obj->GetFieldAddress(row->fieldOffset)), row->size, tok);
  return 0;
}

// Adds only the platform test; the checks and the storing are in optSnapshotSetting.
int optSnapshotCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t source) {
  if (!psSupportsSnapshot()) return OPT_RC_INVALID;
  return optSnapshotSetting(obj, value, row, st, source);
}

int optSnapshotSetting(optionObject* obj, char* value, const optionEntry* row, int st, uint16_t source) {
  clientOptions* o = store(obj);
  char tok[kTok] = "";
  char* cur = value;
  if (value && quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  char* field = static_cast<char*>(obj->GetFieldAddress(row->fieldOffset));
  if (row->id == OPTID_SNAPSHOTCACHELOCATION) {
    if (static_cast<int64_t>(strlen(tok)) > row->param2) return OPT_RC_INVALID;
    if (st == 1) setText(field, row->size, tok);
    return 0;
  }
  if (st != 1) return 0;
  // Sources 2 and 4 are treated as the server; the rules below for ignored and cleared commands
  // apply to them alone.
  bool fromServer = source == 2 || source == 4;
  if (o->srvPrePostSnapDisabled) {
    if (fromServer) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__,
               "SrvPrePostSnapDisabled option set; Ignoring server specified pre/post command.\n");
      return 0;
    }
  } else if (fromServer && !tok[0]) {
    (row->id == OPTID_PRESNAPSHOTCMD ? o->srvClearedPreSnap : o->srvClearedPostSnap) = 1;
    return 0;
  }
  if (tok[0]) setText(field, row->size, tok);
  return 0;
}

int optMemEffCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  clientOptions* o = store(obj);
  char tok[kTok];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  optUpper7(tok);
  const keywordListEntry* e = optFindKeyword(row->keywordList, tok);
  if (!e) return OPT_RC_INVALID;
  if (st != 1) return 0;
  // Value 2 stands for two settings at once: it stores 1 in both members. Other values go into
  // memoryEfficientBackup and reset diskCacheMethod to 0.
  if (e->value == 2) {
    o->memoryEfficientBackup = 1;
    o->diskCacheMethod = 1;
  } else {
    o->memoryEfficientBackup = e->value;
    o->diskCacheMethod = 0;
  }
  return 0;
}

int optVMListCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  if (!value || !*value) return 0;
  // The length is taken before quotes are dropped, so quote characters count towards the limit.
  if (row->type == T_TEXT && strlen(value) > row->size - 1) return OPT_RC_INVALID;
  std::string v = value;
  if (row->modifier != M_CASE) optUpper7(v.data());
  std::string out;
  for (char c : v)
    if (c != '"' && c != '\'') out += c;
  char* copy = optStrDup(out.c_str());
  if (!copy) return RC_NO_MEMORY;
  optTrim(copy);
  if (st != 1) {
    zorFree(copy, trSrcFile, __LINE__);
    return 0;
  }
  void* f = obj->GetFieldAddress(row->fieldOffset);
  // A text row copies into its fixed field and frees the copy. Otherwise the field takes over the
  // copy and its former text is freed.
  if (row->type == T_TEXT) {
    setText(static_cast<char*>(f), row->size, copy);
    zorFree(copy, trSrcFile, __LINE__);
    return 0;
  }
  char** p = static_cast<char**>(f);
  if (*p) zorFree(*p, trSrcFile, __LINE__);
  *p = copy;
  return 0;
}

int optHsmLogEventCallback(optionObject* obj, char* value, char*, int, const optionEntry*, int st,
                           uint16_t source) {
  if (st != 1) return 0;
  clientOptions* o = store(obj);
  wholeValueQuotes(value, source);
  replaceNonQuotedCommas(value);
  // Cleared first: a bad word keeps the bits of the words before it.
  o->hsmLogEventFlags = 0;
  char tok[kTok];
  char* cur = value;
  while (cur && *cur) {
    plain(&cur, tok);
    if (!tok[0]) break;
    if (strlen(tok) > 1024) return OPT_RC_INVALID;
    optUpper7(tok);
    // Each word adds its bit: SYSTEM,FILE gives 0x1 and 0x4, together 0x5.
    if (!strcmp(tok, "SYSTEM")) o->hsmLogEventFlags |= 0x1;
    else if (!strcmp(tok, "FS") || !strcmp(tok, "FILESYSTEM")) o->hsmLogEventFlags |= 0x2;
    else if (!strcmp(tok, "FILE")) o->hsmLogEventFlags |= 0x4;
    else if (!strcmp(tok, "EXTERN")) o->hsmLogEventFlags |= 0x8;
    else return OPT_RC_INVALID;
  }
  return 0;
}

namespace {
// Common path of the two password options. The message is logged on every call, check passes
// included, before the value is read.
int storePassword(optionObject* obj, char* value, const optionEntry* row, int st, unsigned msg) {
  char tok[kTok];
  char* cur = value;
  char* text = nullptr;
  nlLogMessage(&text, msg);
  if (text) zorFree(text, trSrcFile, __LINE__);
  int rc = quoted(&cur, tok);
  if (rc == 0) {
    size_t n = strlen(tok);
    // The length must lie between the row's param1 and param2. Errors set rc instead of returning,
    // so that every path goes through the memset.
    if (static_cast<int64_t>(n) < row->param1 || static_cast<int64_t>(n) > row->param2) rc = OPT_RC_INVALID;
    else if (st == 1) setText(static_cast<char*>(obj->GetFieldAddress(row->fieldOffset)), row->size, tok);
  }
  memset(tok, 0, sizeof tok);
  return rc;
}
}  // namespace

int optVMCCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  return storePassword(obj, value, row, st, 9370);
}

int optVCDCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st, uint16_t) {
  return storePassword(obj, value, row, st, 2123);
}

int optSnapshotProviderCallback(optionObject* obj, char* value, char*, int, const optionEntry* row, int st,
                                uint16_t) {
  char tok[kTok];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  optUpper7(tok);
  const keywordListEntry* e = optFindKeyword(row->keywordList, tok);
  if (!e) return OPT_RC_INVALID;
  // The keyword's number is stored, not its text.
  if (st == 1) *static_cast<int32_t*>(obj->GetFieldAddress(row->fieldOffset)) = e->value;
  return 0;
}

// ---- Replication servers -------------------------------------------------------------------------

int optReplServerCallback(optionObject* obj, char* value, char* token, int integer, const optionEntry* row, int st,
                          uint16_t source) {
  clientOptions* o = store(obj);
  wholeValueQuotes(value, source);
  if (!value || !*value) return RC_INVALID_PARM;
  // Called with st 0, so the general code does its checks but the storing is left to the switch
  // below.
  int rc = optGeneralCallback(obj, value, token, integer, row, 0, source);
  if (rc != 0) return rc;
  // For an API client with this test flag on, no server data is recorded; a storing call only
  // turns failover off.
  if (o->clientType == ctCLAPI && TEST_REPLDISABLEAPIFAILOVER.on) {
    if (st == 1) {
      o->replFailover = 0;
      o->failOverMode = 0;
    }
    return 0;
  }
  if (st != 1) return 0;
  char tok[kTok];
  char* cur = value;
  if (quoted(&cur, tok) != 0) return OPT_RC_BAD_QUOTE;
  switch (row->id) {
    case OPTID_REPLSERVERNAME: {
      // Cut before the search, so names that differ only after 64 characters count as the same
      // server.
      tok[64] = '\0';
      for (replSvrConnData_t* e = o->replServerList; e; e = e->next) {
        if (strcasecmp(e->serverName, tok) == 0) {
          // Naming a known server again makes it current, so the address, port and GUID options
          // that follow change that entry instead of adding one.
          o->replCurrent = e;
          return 0;
        }
      }
      // zorCalloc zeroes the entry, so address and guid start empty and next is null. The
      // MYREPLICATIONSERVER case relies on this to detect what was never given.
      auto* e = static_cast<replSvrConnData_t*>(zorCalloc(1, sizeof(replSvrConnData_t), trSrcFile, __LINE__));
      if (!e) return RC_NO_MEMORY;
      setText(e->serverName, sizeof e->serverName, tok);
      e->tcpPort = 1500;
      e->sslPort = 1500;
      // Following the address of each link appends at the end and needs no special case for an
      // empty list.
      replSvrConnData_t** link = &o->replServerList;
      while (*link) link = &(*link)->next;
      *link = e;
      o->replCurrent = e;
      return 0;
    }
    case OPTID_REPLTCPSERVERADDRESS:
    case OPTID_REPLTCPPORT:
    case OPTID_REPLSSLPORT:
    case OPTID_REPLSERVERGUID: {
      replSvrConnData_t* e = o->replCurrent;
      // These options describe the server named last, so REPLSERVERNAME has to come before them.
      if (!e) return OPT_RC_INVALID;
      long long n = 0;
      if (row->id == OPTID_REPLTCPSERVERADDRESS) {
        setText(e->address, sizeof e->address, tok);
      } else if (row->id == OPTID_REPLSERVERGUID) {
        tok[48] = '\0';
        setText(e->guid, sizeof e->guid, tok);
      } else {
        if (!parseNumber(tok, &n)) return OPT_RC_INVALID;
        (row->id == OPTID_REPLTCPPORT ? e->tcpPort : e->sslPort) = static_cast<int32_t>(n);
      }
      return 0;
    }
    case OPTID_MYREPLICATIONSERVER: {
      optUpper7(tok);
      // The new node is made before the old list is freed, so a memory failure keeps the former
      // choice.
      DomainEntryList* node = optNewNameNode(tok);
      if (!node) return RC_NO_MEMORY;
      optFreeNameList(&o->myReplServers);
      o->myReplServers = node;
      // Reset because it could still point into the list just freed.
      o->myReplCursor = nullptr;
      // Only servers already in the list can be marked, so their definitions must come before this
      // option. If none matches, the result is still 0 and failover stays as it was.
      for (replSvrConnData_t* e = o->replServerList; e; e = e->next) {
        bool named = false;
        for (DomainEntryList* m = o->myReplServers; m; m = m->next)
          if (strcasecmp(m->name, e->serverName) == 0) named = true;
        if (!named) continue;
        // A chosen server needs both an address and a GUID before it becomes usable. When the
        // address is missing, the first server in the list also becomes the current one.
        if (!e->address[0]) {
          o->replCurrent = o->replServerList;
          return OPT_RC_INVALID;
        }
        if (!e->guid[0]) return OPT_RC_INVALID;
        e->usable = 1;
        o->replFailover = 1;
      }
      return 0;
    }
    default:
      return OPT_RC_INVALID;
  }
}
