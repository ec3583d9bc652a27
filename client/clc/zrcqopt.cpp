// QUERY OPTIONS and SHOW OPTIONS, QUERY SYSTEMINFO and SHOW VERSION.
#include "client/clc/zrcqopt.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "client/clc/clcglob.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcqfs.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optcb.h"
#include "common/opt/base/optshared.h"
#include "common/opt/optstore.h"
#include "common/ut/base/build.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"
#include "common/ut/start/sysinfo.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/wild.h"

namespace {

// Labels are right-aligned in this many columns, so TCPADMINPORT gets 13 blanks before it. A
// longer label is not cut; it pushes its value to the right.
constexpr int kLabelWidth = 25;
constexpr unsigned kMsgNoOptionMatches = 8503;
constexpr unsigned kMsgDefaultDomain = 11155;
constexpr unsigned kMsgReportWritten = 1518;
constexpr unsigned kMsgVersion = 11000;
// A retention of exactly this many days is shown as N by logRetention instead of as a number.
constexpr uint16_t kNoPruning = 10000;
// The length is fixed, so the line does not tell how long the hidden value is, nor whether one is
// set.
constexpr const char* kSecretShown = "********";

// Options never listed.
const char* const kNeverListed[] = {
    "DFSINCLEXCL", "FILESPACE", "VELSNAME", "INCLEXCL", "LOGO", "PASSWORD", "SKIPMIGRATED", "HSMEVENTDESTROY",
    "HSMIMMUTABLEFILES", "ENABLESPMRETENTIONPROTECTION", "TCPDEBUG", "TFLAGS", "USELARGEBUFFERS", "VERBOSE",
    "USEUNICODEFILENAMES", "HTTPPORT", "REVOKEREMOTEACCESS", "E2AOBJNAME", "WEBPORTS", "LOCALBACKUPSET",
    "TCPCADADDRESS", "REPLSSLPORT", "REPLTCPSERVERADDRESS", "REPLTCPPORT", "REPLSERVERGUID", "NRTABLEPATH",
    "NRTABLESIZE",
};
// These rows are hidden by number, whatever keyword the option table gives them.
constexpr int kNeverListedIds[] = {279, 600};

// The keyword comparison is exact and case-sensitive, so an entry of kNeverListed must be spelled
// as the option table spells it. QueryOptions asks this before it matches the pattern; naming a
// hidden option in full therefore ends in the message that no option matches.
bool neverListed(const optSharedOptionTableEntry_t& row) {
  for (int id : kNeverListedIds)
    if (row.id == id) return true;
  for (const char* k : kNeverListed)
    if (strcmp(row.keyword, k) == 0) return true;
  return false;
}

// Only the label goes through the fixed buffer; the value is appended to the string afterwards, so
// its length does not matter here.
std::string labelled(const char* label, const std::string& value) {
  char head[64];
  snprintf(head, sizeof head, "%*s: ", kLabelWidth, label);
  return head + value;
}

// Reads the field with the width its type says, so that bytes of a neighbouring field are never
// picked up. Booleans, enums and 32-bit integers take the default branch. The field must be
// numeric: a text field would have its first characters read as a number.
int64_t number(const optionEntry* r, const void* f) {
  switch (r->type) {
    case T_BYTE: return *static_cast<const uint8_t*>(f);
    case T_I16: return *static_cast<const int16_t*>(f);
    case T_U16: return *static_cast<const uint16_t*>(f);
    case T_U32: return *static_cast<const uint32_t*>(f);
    // A value above the signed range turns negative here. byteLimit casts it back to unsigned, and
    // plainValue reads such fields itself instead of calling this.
    case T_U64: return static_cast<int64_t>(*static_cast<const uint64_t*>(f));
    default: return *static_cast<const int32_t*>(f);
  }
}

// The value text of one option row by the type of its field.
std::string plainValue(const optionEntry* r, const void* f) {
  char num[64];
  switch (r->type) {
    case T_I16:
    case T_I32:
    case T_ENUM:
      snprintf(num, sizeof num, "%d", static_cast<int>(number(r, f)));
      return num;
    case T_U16:
    case T_U32:
    case T_BYTE:
      snprintf(num, sizeof num, "%u", static_cast<unsigned>(number(r, f)));
      return num;
    case T_U64:
      // Read straight from the field, not through number(), so that the upper half of the unsigned
      // range prints correctly.
      snprintf(num, sizeof num, "%" PRIu64, *static_cast<const uint64_t*>(f));
      return num;
    case T_BOOL: return *static_cast<const int32_t*>(f) ? "YES" : "NO";
    // For T_TEXT the field itself holds the characters, so its address is already the string.
    case T_TEXT: return static_cast<const char*>(f);
    case T_OWNED: {
      // For T_OWNED the field holds a pointer to the text, so it is followed once more; null means
      // unset and shows as an empty value.
      const char* t = *static_cast<char* const*>(f);
      return t ? t : "";
    }
    default: return "Unknown data type";
  }
}

// One option row's line buffer; p is null when it could not be had.
constexpr size_t kRowLineMax = 1400;
// The member initializer takes the buffer and the destructor gives it back, so every continue,
// break and return in the row loop of QueryOptions frees it. Copying is deleted because two copies
// would free the same block.
struct LineBuf {
  char* p = static_cast<char*>(zorMalloc(kRowLineMax, trSrcFile, __LINE__));
  LineBuf() = default;
  LineBuf(const LineBuf&) = delete;
  LineBuf& operator=(const LineBuf&) = delete;
  ~LineBuf() {
    if (p) zorFree(p, trSrcFile, __LINE__);
  }
};

// Writes one line; false when the listing is to end (the user quit).
bool put(const std::string& line, int* lineCount, FILE* out, int* rc) {
  *rc = WriteResp(line.c_str(), lineCount, out);
  // Other codes are kept in *rc but do not stop the caller, unlike the list printers below, which
  // return at the first code that is not zero.
  return *rc != RC_USER_QUIT;
}

}  // namespace

// The mark stands directly before the name. With width 25 a line is 25 blanks, one blank, the mark
// and then the name in column 28, the column where labelled() starts its values. A null list
// writes nothing and returns 0.
int PrintDomainList(DomainEntryList* list, int* lineCount, int width, FILE* out, char mark) {
  for (DomainEntryList* e = list; e; e = e->next) {
    char line[1400];
    snprintf(line, sizeof line, "%*c %c%s", width, ' ', mark, e->name);
    int rc = WriteResp(line, lineCount, out);
    if (rc != 0) return rc;
  }
  return 0;
}

int PrintVPNodes(VPNodeList* list, int* lineCount, int width, FILE* out) {
  for (const VPNodeList* e = list; e; e = e->next) {
    char line[1400];
    // Two blanks stand where other rows have the colon and its blank, so the names line up with
    // the values. A node without a name still gets its line.
    snprintf(line, sizeof line, "%*s  %s", width, "", e->nodeName ? e->nodeName : "");
    int rc = WriteResp(line, lineCount, out);
    if (rc != 0) return rc;
  }
  return 0;
}

int PrintReplSvrList(replSvrConnData_t* list, int* lineCount, int width, const char* label, FILE* out, int namesOnly) {
  // The detail captions are right-aligned to this width, so they all end in the same column
  // although their lengths differ: with width 25 they end in column 36 and each value starts in
  // column 37.
  const int inner = width + 11;
  for (const replSvrConnData_t* e = list; e; e = e->next) {
    // An unused slot of the list is passed over without a line, so below this point used is never
    // 0.
    if (e->used == 0) continue;
    // Room for the name line and the five detail lines. Another detail line needs a larger first
    // dimension, as n is not checked against it.
    char lines[6][400];
    int n = 0;
    snprintf(lines[n++], sizeof lines[0], "%*s: %s\n", width, label ? label : "", e->serverName);
    if (!namesOnly) {
      snprintf(lines[n++], sizeof lines[0], "%*s%s\n", inner, "Address    : ", e->address);
      snprintf(lines[n++], sizeof lines[0], "%*s%d\n", inner, "Port    : ", static_cast<int>(e->tcpPort));
      snprintf(lines[n++], sizeof lines[0], "%*s%d\n", inner, "SSL Port: ", static_cast<int>(e->sslPort));
      snprintf(lines[n++], sizeof lines[0], "%*s%s\n", inner, "GUID    : ", e->guid);
      // Only the value 1 counts as yes; any other value that is not zero is listed with no.
      snprintf(lines[n++], sizeof lines[0], "%*s%s\n", inner, "Used    : ", e->used == 1 ? "yes" : "no");
    }
    for (int i = 0; i < n; ++i) {
      const int rc = WriteResp(lines[i], lineCount, out);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int PrintTestFlagList(int* lineCount, int width, FILE* out) {
  constexpr size_t kLineMax = 400;
  constexpr size_t kClassesMax = 100;
  // The table ends at the first row that lacks a name or a flag, so a row with either one null
  // hides all rows after it.
  for (TestClass* t = TestClassTable; t->name && t->flag; ++t) {
    const TestFlag& f = *t->flag;
    if (f.on != 1) continue;
    char* line = static_cast<char*>(zorMalloc(kLineMax, trSrcFile, __LINE__));
    if (!line) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "PrintTestFlagList: Memory allocation failed for strBuf\n");
      return RC_NO_MEMORY;
    }
    // This flag is recognised by its address because its value is a set of bits: it is shown as
    // class names, not as a number.
    if (t->flag == &TEST_INSTRUMENT) {
      static const struct {
        int bit;
        const char* word;
      } kClasses[] = {{TEST_INSTR_DETAIL, "DETAIL"}, {TEST_INSTR_API, "API"}, {TEST_INSTR_DBOPS, "DBOPS"}};
      char classes[kClassesMax] = "";
      for (const auto& k : kClasses) {
        if (!(f.value & k.bit)) continue;
        const std::string word = std::string(k.word) + " ";
        // One byte is held back for the terminator, so an empty buffer has room for 99 characters.
        // strncat adds its own zero after at most room characters and so stays inside the array.
        const size_t used = strlen(classes), room = kClassesMax - 1 - used;
        if (word.size() > room) {
          TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
                   "PrintTestFlagList: INTRUMENT argument %s exceeded internal buffer size\n", k.word);
          strncat(classes, word.c_str(), room);
          break;
        }
        strcat(classes, word.c_str());
      }
      snprintf(line, kLineMax, "%*c  %s:%s", width, ' ', t->name, classes);
    } else if (f.value == 0 && !f.text) {
      // The cases depend on their order. A flag without value or text shows its name alone, one
      // with only a text shows the text, and one with a value shows the number even if it has a
      // text too.
      snprintf(line, kLineMax, "%*c  %s", width, ' ', t->name);
    } else if (f.value == 0) {
      // The text is cut at 300 characters, which leaves the rest of the 400 for the indent and the
      // flag's name.
      snprintf(line, kLineMax, "%*c  %s:%.300s", width, ' ', t->name, f.text);
    } else {
      snprintf(line, kLineMax, "%*c  %s:%d", width, ' ', t->name, f.value);
    }
    const int rc = WriteResp(line, lineCount, out);
    // Freed before the result is looked at, so the early return below does not lose the buffer.
    zorFree(line, trSrcFile, __LINE__);
    if (rc != 0) return rc;
  }
  return 0;
}

namespace {

// How QUERY OPTIONS shows a row when its field's type does not say it all.
enum class Shown : uint8_t {
  Plain,            // the field's value by its type
  Secret,           // never shown
  TestFlags,        // one line per test flag that is on
  DiskCacheMethod,  // the yes/no value, or the disk-cache method, a flag of its own
  EventFlags,       // the words of the bits set, else NONE
  DefaultIfEmpty,   // the text, DEFAULT when empty
  NameList,         // one line per name
  NodeList,         // the configurations as a node list
  Commands,         // one quoted command a line
  CommMethod,       // the method's name
  Toggle,           // YES, NO or INVALID
  Choice,           // the word of the value
  QuietVerbose,     // one line for the pair
  Megabytes,        // stored bytes shown in megabytes
  LogRetention,     // the days and the mode, N without pruning
  AdminPort,        // the administrative port, else the server port
  ByteLimit,        // in the unit it was given in
  Domain,           // the keywords set, then the names and the removed names
  ReplServers,      // the fail-over servers in use, in detail
  ReplServerNames,  // their names only
  IdleWait,         // both idle times and whether the minimum was given
};

// Where a row's own way stands against the option table's kinds (toggle, choice,
// megabytes): before all of them, before megabytes only, or after them.
enum class Rank : uint8_t { OverTable, OverMegabytes, AfterTable };

// logMode points to a member of clientOptions, not to a value. showRow follows it without a null
// check, so each LogRetention row in the table must name one; the other kinds leave it null.
struct SpecialRow {
  const char* keyword;
  Shown shown;
  Rank rank;
  char clientOptions::*logMode = nullptr;  // LogRetention: the log's mode
};

// Keywords are compared whole and with case, so DOMAIN and DOMAIN.NAS do not disturb each other.
// The first match wins; a second row with the same keyword would never be reached.
constexpr SpecialRow kSpecialRows[] = {
    {"TESTFLAGS", Shown::TestFlags, Rank::OverTable},
    {"MEMORYEFFICIENTBACKUP", Shown::DiskCacheMethod, Rank::OverTable},
    {"HSMLOGEVENTFLAGS", Shown::EventFlags, Rank::OverTable},
    {"SNAPSHOTPOLICY", Shown::DefaultIfEmpty, Rank::OverTable},
    {"VIRTUALMOUNTPOINT", Shown::NameList, Rank::OverTable},
    {"AUTOMOUNT", Shown::NameList, Rank::OverTable},
    {"DOMAIN.IMAGE", Shown::NameList, Rank::OverTable},
    {"DOMAIN.NAS", Shown::NameList, Rank::OverTable},
    {"DOMAIN.SNAPSHOT", Shown::NameList, Rank::OverTable},
    {"VRNNODE", Shown::NodeList, Rank::OverTable},
    {"SCHEDCMDEXCEPTION", Shown::Commands, Rank::OverTable},
    {"COMMMETHOD", Shown::CommMethod, Rank::OverTable},
    {"LANFREECOMMMETHOD", Shown::CommMethod, Rank::OverTable},
    {"QUIET", Shown::QuietVerbose, Rank::OverMegabytes},
    {"DIRMC", Shown::DefaultIfEmpty, Rank::AfterTable},
    {"ERRORLOGRETENTION", Shown::LogRetention, Rank::AfterTable, &clientOptions::errorLogMode},
    {"SCHEDLOGRETENTION", Shown::LogRetention, Rank::AfterTable, &clientOptions::schedLogMode},
    {"HSMLOGRETENTION", Shown::LogRetention, Rank::AfterTable, &clientOptions::hsmLogMode},
    {"TCPADMINPORT", Shown::AdminPort, Rank::AfterTable},
    {"TXNBYTELIMIT", Shown::ByteLimit, Rank::AfterTable},
    {"DOMAIN", Shown::Domain, Rank::AfterTable},
    {"REPLSERVERNAME", Shown::ReplServers, Rank::AfterTable},
    {"MYREPLICATIONSERVER", Shown::ReplServerNames, Rank::AfterTable},
    {"SNAPSHOTFSIDLEWAIT", Shown::IdleWait, Rank::AfterTable},
};

// The result points into the constant table and stays valid; null means the row has no way of its
// own and is shown by the option table's kinds or its plain type.
const SpecialRow* specialRowOf(const char* keyword) {
  for (const SpecialRow& s : kSpecialRows)
    if (strcmp(s.keyword, keyword) == 0) return &s;
  return nullptr;
}

// How a row is shown: a secret never, then the row's own way by its rank among the
// option table's kinds, else its plain value.
Shown shownOf(const optSharedOptionTableEntry_t& row, const optionEntry* r, const SpecialRow* s) {
  // This test must stay first: any rule placed before it could show a password-like value in clear
  // if its row also matched that rule.
  if (optIsSecretOption(row.id)) return Shown::Secret;
  // The disk-cache method needs the row's yes/no words.
  if (s && s->rank == Rank::OverTable && (s->shown != Shown::DiskCacheMethod || r->keywordList)) return s->shown;
  // A toggle stored as T_BOOL is left out here because it holds 0 or 1, not the toggle's 1 and 2.
  // Unless a later rule takes it, plainValue shows it as YES or NO.
  if (r->parseKind == K_TOGGLE && r->type != T_BOOL) return Shown::Toggle;
  // A choice without a keyword list has no words to look up and falls through to the rules below,
  // in the end to its plain number.
  if (r->parseKind == K_CHOICE && r->keywordList) return Shown::Choice;
  if (s && s->rank == Rank::OverMegabytes) return s->shown;
  if (r->modifier == M_MB) return Shown::Megabytes;
  if (s && s->rank == Rank::AfterTable) return s->shown;
  return Shown::Plain;
}

// The listing being written: its stream, its line count and the last write's result.
struct Listing {
  clientOptions* o;
  FILE* out;
  int lineCount = 0;
  int rc = 0;
  // False when the listing is to end (the user quit).
  bool line(const std::string& text) { return put(text, &lineCount, out, &rc); }
};

// The label alone, then a colon.
std::string headOf(const char* label) {
  // There is no blank after the colon, so a caller that adds text on the same line brings its own,
  // as showEventFlags does with each word.
  char h[64];
  snprintf(h, sizeof h, "%*s:", kLabelWidth, label);
  return h;
}

// One row of the listing: the table's row, the store's row, its field and a line buffer.
struct Item {
  const optSharedOptionTableEntry_t& row;
  const optionEntry* r;
  // Null for the test flags, which have no field in the option store. Everything else here only
  // borrows: buf is freed at the end of the row's turn in the loop, so an Item must not outlive
  // it.
  const void* f;
  char* buf;
  const SpecialRow* special;
};

// The field holds the head of a list, so its address is read as a pointer to that head; a null
// head is an empty list. Use this only for rows whose field really is a DomainEntryList pointer,
// since a NameList, NodeList or Commands row over any other field would have its bytes taken for
// an address.
DomainEntryList* namesOf(const Item& it) { return *static_cast<DomainEntryList* const*>(it.f); }

bool showEventFlags(Listing& l, const Item& it) {
  // Bits 0x5 give " SYSTEM FILE". Bits above 0x8 have no word, so a value made of those alone
  // shows NONE.
  const int64_t bits = number(it.r, it.f);
  std::string words;
  if (bits & 0x1) words += " SYSTEM";
  if (bits & 0x2) words += " FS";
  if (bits & 0x4) words += " FILE";
  if (bits & 0x8) words += " EXTERN";
  return l.line(headOf(it.row.keyword) + (words.empty() ? std::string(" NONE") : words));
}

bool showNodeList(Listing& l, const Item& it) {
  if (!l.line(headOf(it.row.keyword))) return false;
  // The configurations as the node list the printer takes.
  std::vector<VPNodeList> nodes;
  // The links are set in a second pass because push_back may move the elements, which would leave
  // earlier next pointers dangling.
  for (DomainEntryList* e = namesOf(it); e; e = e->next) nodes.push_back(VPNodeList{nullptr, e->name});
  // Written as i + 1 < size because size() - 1 would wrap around for an empty vector.
  for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
  // The nodes live only in this function, so the printer must be done with them on return. Any
  // code that is not zero ends the whole listing, not just a quit.
  return PrintVPNodes(nodes.empty() ? nullptr : nodes.data(), &l.lineCount, kLabelWidth, l.out) == 0;
}

bool showCommands(Listing& l, const Item& it) {
  bool first = true;
  for (const DomainEntryList* e = namesOf(it); e; e = e->next) {
    char line[1400];
    // Only the first command carries the label; the next ones have 25 blanks and two more in place
    // of the colon, so all opening quotes line up. With no commands nothing is written, not even
    // the label.
    snprintf(line, sizeof line, first ? "%*s: '%s'" : "%*s  '%s'", kLabelWidth, first ? it.row.keyword : "", e->name);
    first = false;
    if (!l.line(line)) return false;
  }
  return true;
}

// One line for each keyword set, in bit order, then the names and the removed names.
bool showDomain(Listing& l, const Item& it) {
  static const char* const kWords[] = {"ALL-LOCAL", "ALL-NFS", "ALL-AUTO-NFS", "ALL-LOFS", "ALL-AUTO-LOFS"};
  const clientOptions* o = l.o;
  bool any = false;
  // The bit number is the index into kWords, so the bound and the words must change together. A
  // domainKeywords of 5, bits 0 and 2, writes ALL-LOCAL and ALL-AUTO-NFS on two lines.
  for (unsigned b = 0; b < 5; ++b) {
    if (!(o->domainKeywords & (1u << b))) continue;
    any = true;
    if (!l.line(labelled(it.row.keyword, kWords[b]))) return false;
  }
  // With no keyword set, the label still needs its line: with an empty value when a domain was
  // given, whose names follow, and with the default-domain text when none was.
  if (!any && !l.line(labelled(it.row.keyword, o->domainGiven ? "" : clcMsgText(kMsgDefaultDomain)))) return false;
  PrintDomainList(o->domain, &l.lineCount, kLabelWidth, l.out, ' ');
  PrintDomainList(o->domainRemoved, &l.lineCount, kLabelWidth, l.out, '-');
  return true;
}

// Both times are held in milliseconds; unit 4 shows whole seconds.
bool showIdleWait(Listing& l, const Item& it) {
  const auto part = [](int32_t ms, int32_t unit) {
    char num[32];
    // 5999 milliseconds show as 5S under unit 4, the fraction dropped, and as 5999MS under any
    // other unit.
    snprintf(num, sizeof num, "%u%s", static_cast<unsigned>(unit == 4 ? ms / 1000 : ms), unit == 4 ? "S" : "MS");
    return std::string(num);
  };
  const clientOptions* o = l.o;
  const std::string wait = part(static_cast<int32_t>(number(it.r, it.f)), o->fsIdleWaitUnit);
  const std::string min = part(o->fsIdleWaitMin, o->fsIdleWaitMinUnit);
  snprintf(it.buf, kRowLineMax, "%*s: %s,%s; MINSET: %d", kLabelWidth, it.row.keyword, wait.c_str(), min.c_str(),
           o->fsIdleWaitMinGiven ? 1 : 0);
  return l.line(it.buf);
}

std::string logRetention(const Item& it, char mode) {
  const int64_t days = number(it.r, it.f);
  char num[32];
  // 10000 days show as N without a mode; 30 days show as "30, D" when the mode is unset and as
  // "30, S" when it is S.
  if (days == kNoPruning) snprintf(num, sizeof num, "N");
  else snprintf(num, sizeof num, "%d, %c", static_cast<int>(days), mode ? mode : 'D');
  return num;
}

std::string byteLimit(const Item& it, int unit) {
  // Goes back to unsigned before the shift, so that a large limit does not shift as a negative
  // number.
  const uint64_t bytes = static_cast<uint64_t>(number(it.r, it.f));
  const int shift = unit == 1 ? 10 : unit == 2 ? 20 : unit == 3 ? 30 : 0;  // else the plain count, as K
  const char* suffix = unit == 2 ? "M" : unit == 3 ? "G" : "K";
  char num[40];
  // The shift drops any remainder: 26214400 bytes show as 25600K with unit 1 and as 25M with unit
  // 2, while 1536 bytes with unit 1 show as 1K.
  snprintf(num, sizeof num, "%" PRIu64 "%s", bytes >> shift, suffix);
  return num;
}

// Callers shift or choose in full width first and narrow only here: 5368709120 bytes become 5120
// megabytes before the cast to int.
std::string decimal(int64_t v) {
  char num[32];
  snprintf(num, sizeof num, "%d", static_cast<int>(v));
  return num;
}

// Writes one row as shown; false when the listing is to end.
bool showRow(Listing& l, const Item& it, Shown shown) {
  const clientOptions* o = l.o;
  const char* label = it.row.keyword;
  std::string value;
  // There are two sorts of cases. Those that write lines themselves return directly; the others
  // set value, and label if needed, and break to the common line at the end.
  switch (shown) {
    case Shown::TestFlags:
      if (!l.line(labelled(label, ""))) return false;
      PrintTestFlagList(&l.lineCount, kLabelWidth, l.out);
      return true;
    case Shown::EventFlags: return showEventFlags(l, it);
    case Shown::NameList:
      // The label has a line of its own, so it is there even when the list is empty. A quit on
      // that line keeps the names from being written.
      return l.line(headOf(label)) && PrintDomainList(namesOf(it), &l.lineCount, kLabelWidth, l.out, ' ') == 0;
    case Shown::NodeList: return showNodeList(l, it);
    case Shown::Commands: return showCommands(l, it);
    case Shown::Domain: return showDomain(l, it);
    case Shown::ReplServers:
    case Shown::ReplServerNames:
      // Listed only when the store holds fail-over data; the list's result is not looked at.
      if (o->replServerList)
        PrintReplSvrList(o->replServerList, &l.lineCount, kLabelWidth, label, l.out, shown == Shown::ReplServerNames);
      return true;
    case Shown::IdleWait: return showIdleWait(l, it);
    // Secret values are never shown, on the screen or in a report.
    case Shown::Secret: value = kSecretShown; break;
    case Shown::DiskCacheMethod: {
      // The flag adds 2 to the yes/no value and the sum is capped at 2, so 0 and 1 keep their own
      // words, while a set flag gives 2 whichever of the two the field holds.
      const int64_t v = number(it.r, it.f) + 2 * (o->diskCacheMethod ? 1 : 0);
      value = getKeywordString(it.r->keywordList, static_cast<int>(v < 2 ? v : 2));
      break;
    }
    case Shown::DefaultIfEmpty:
      value = plainValue(it.r, it.f);
      if (value.empty()) value = "DEFAULT";
      break;
    case Shown::CommMethod: value = optCommMethodName(static_cast<int>(number(it.r, it.f))); break;
    case Shown::Toggle: {
      const int64_t n = number(it.r, it.f);
      // Zero is neither word: a toggle that was never set to 1 or 2 shows as INVALID.
      value = n == 1 ? "YES" : n == 2 ? "NO" : "INVALID";
      break;
    }
    case Shown::Choice: value = getKeywordString(it.r->keywordList, static_cast<int>(number(it.r, it.f))); break;
    case Shown::QuietVerbose:
      // One field stands for both options, so the label names both. VERBOSE itself is among the
      // keywords never listed, which keeps the pair to one line.
      label = "QUIET/VERBOSE";
      value = number(it.r, it.f) ? "VERBOSE" : "QUIET";
      break;
    case Shown::Megabytes: value = decimal(number(it.r, it.f) >> 20); break;
    // special cannot be null here, since shownOf answers LogRetention only from a row of
    // kSpecialRows.
    case Shown::LogRetention: value = logRetention(it, o->*it.special->logMode); break;
    // An administrative port of 0 means it was not set, and the server port is shown in its place.
    case Shown::AdminPort: value = decimal(o->tcpAdminPort ? o->tcpAdminPort : o->tcpPort); break;
    case Shown::ByteLimit: value = byteLimit(it, o->txnByteLimitUnit); break;
    case Shown::Plain: value = plainValue(it.r, it.f); break;
  }
  // A line longer than the buffer is cut to 1399 characters, label included.
  snprintf(it.buf, kRowLineMax, "%s", labelled(label, value).c_str());
  return l.line(it.buf);
}

}  // namespace

int QueryOptions(char** operands, FILE* out) {
  clientOptions* o = optGetThreadOptionP();
  if (!o) return 0;
  const char* pattern = operands && operands[0] && zorcCB.opCount > 0 ? operands[0] : "*";
  // Starts true for a listing without a pattern, so the message that nothing matches can only come
  // up for a pattern the user gave.
  bool found = !(operands && operands[0] && zorcCB.opCount > 0);
  Listing listing{o, out};
  // The table ends at its row count or at the row with id 999, whichever comes first.
  for (size_t i = 0; i < optSharedOptionTableRows && optSharedOptionTable[i].id != 999; ++i) {
    const optSharedOptionTableEntry_t& row = optSharedOptionTable[i];
    const optionEntry* r = o->optGetOptEntry(row.id);
    if (!r || neverListed(row)) continue;
    if (!Match(row.keyword, strlen(row.keyword), pattern, strlen(pattern), '*', '?', true)) continue;
    // Set before the skips below, so a pattern that matches only an option without a field lists
    // nothing but is not reported as unmatched.
    found = true;
    const SpecialRow* special = specialRowOf(row.keyword);
    const bool testFlags = special && special->shown == Shown::TestFlags;
    // The row's line buffer: without it the listing ends, but for the test flags, which are skipped.
    LineBuf buf;
    if (!buf.p) {
      if (testFlags) continue;
      return RC_NO_MEMORY;
    }
    // An offset of 0 means the row has no field to read, and include-exclude rows are not listed
    // as values. The test flags pass because their lines come from TestClassTable, not from a
    // field.
    if (!testFlags && (r->fieldOffset == 0 || r->parseKind == K_INCLEXCL)) continue;
    const Item item{row, r, testFlags ? nullptr : o->GetFieldAddress(r->fieldOffset), buf.p, special};
    // The test flags bypass shownOf and keep their own way even if the row is of another kind. A
    // false result ends the listing, which still counts as successful.
    if (!showRow(listing, item, testFlags ? Shown::TestFlags : shownOf(row, r, special))) break;
  }
  if (!found) nlfprintf(out, kMsgNoOptionMatches, pattern);
  return 0;
}

void QueryVersion(FILE* out) {
  nfDate now{};
  dateLocal(&now);
  char day[32] = "", time[32] = "";
  dateFmt(&now, day, time);
  // dateFmt fills both texts, but only the day goes into the message.
  nlfprintf(out, kMsgVersion, static_cast<int>(VRLM_CURRENT_VERSION), static_cast<int>(VRLM_CURRENT_RELEASE),
            static_cast<int>(VRLM_CURRENT_LEVEL), 0, "", day);
  // __DATE__ is the day this source file was compiled, so it can be older than the program when
  // only other sources were rebuilt.
  fprintf(out, "build date: %s\n", __DATE__);
}

int QuerySystemInfoOPTIONS(FILE* out) {
  siWriteHeader("OPTIONS", out);
  char* none[] = {nullptr};
  const int saved = zorcCB.opCount;
  // QueryOptions takes its pattern only when the operand count is above zero, so zero here lists
  // every option. The count must be put back afterwards: QuerySystemInfo loops on it, and for the
  // operands OPTIONS ENV the loop would otherwise end before ENV.
  zorcCB.opCount = 0;
  QueryOptions(none, out);
  zorcCB.opCount = saved;
  fputc('\n', out);
  return 0;
}

int QuerySystemInfoPOLICY(FILE* out) {
  siWriteHeader("POLICY", out);
  zorcCB.detail = 1;
  QueryMC(out);
  fputc('\n', out);
  return 0;
}

int QuerySystemInfoKVTVERSION(FILE* out) {
  // QuerySystemInfo writes this section at the head of full and custom reports alike, so
  // customItem needs no name for it.
  siWriteHeader("KVTVERSION", out);
  QueryVersion(out);
  fputc('\n', out);
  return 0;
}

namespace {

// The item of one operand (upper case as parsed, typed as entered): false when unknown.
bool customItem(Sess_o* sess, const char* item, const char* typed, FILE* out) {
  auto eq = [&](const char* name) { return strcasecmp(item, name) == 0; };
  // Answers 1 when the section was written, 0 when item does not begin with name, and -1 when it
  // goes on with something other than an equals sign. FILE and FILE= pass null, FILE=/tmp/a passes
  // /tmp/a, and FILEX gives -1. The callers test for 1, so the other two both count as unknown.
  auto withFile = [&](const char* name, int (*fn)(const char*, FILE*)) -> int {
    const size_t n = strlen(name);
    if (strncasecmp(item, name, n) != 0) return 0;
    if (item[n] == '\0' || (item[n] == '=' && item[n + 1] == '\0')) {
      fn(nullptr, out);
      return 1;
    }
    if (item[n] == '=') {
      // The offset is found in item but applied to typed, so both must have the same length up to
      // the equals sign. Taking the rest from typed keeps the case of the file name as it was
      // entered.
      fn(typed + n + 1, out);
      return 1;
    }
    return -1;
  };
  // The order matters for names that share a beginning: FILESNOTTOBACKUP must be compared before
  // the FILE prefix, which would otherwise take it and report it as unknown.
  if (eq("CLUSTER")) QuerySystemInfoCLUSTER(out);
  else if (eq("ZOROPTFILE")) QuerySystemInfoZOROPTFILE(out);
  else if (eq("ZORSYSFILE")) QuerySystemInfoZORSYSFILE(out);
  else if (eq("ENV")) QuerySystemInfoENV(out);
  else if (eq("ERRORLOG")) QuerySystemInfoERRORLOG(out);
  else if (eq("FILESNOTTOBACKUP")) QuerySystemInfoFILESNOTTOBACKUP(out);
  else if (strncasecmp(item, "FILE", 4) == 0) return withFile("FILE", QuerySystemInfoFILE) == 1;
  else if (eq("INCLEXCL")) QuerySystemInfoINCLEXCL(out);
  else if (eq("KEYSNOTTORESTORE")) QuerySystemInfoKEYSNOTTORESTORE(out);
  else if (eq("TOKENPRIVILEGES")) QuerySystemInfoTOKENPRIVILEGES(out);
  else if (eq("MSINFO")) QuerySystemInfoMSINFO(out);
  else if (eq("OPTIONS")) QuerySystemInfoOPTIONS(out);
  else if (eq("OSINFO")) QuerySystemInfoOSINFO(out);
  else if (eq("ENCRYPT")) QuerySystemInfoENCRYPT(out);
  else if (eq("POLICY")) QuerySystemInfoPOLICY(out);
  else if (eq("REGISTRY")) QuerySystemInfoREGISTRY(out);
  else if (eq("SCHEDLOG")) QuerySystemInfoSCHEDLOG(out);
  else if (strncasecmp(item, "SFP", 3) == 0) return withFile("SFP", QuerySystemInfoSFP) == 1;
  else if (eq("SYSTEMOBJECT")) QuerySystemInfoSYSTEMOBJECT(sess, out);
  else return false;
  // True means the name was known, not that its section succeeded: the codes of the section
  // writers are not looked at.
  return true;
}

}  // namespace

int QuerySystemInfo(Sess_o* sess) {
  ZorcGlobalCB_t& c = zorcCB;
  const bool console = strcasecmp(c.infoFile, kConsoleName) == 0;
  FILE* out = stdout;
  if (!console) {
    // Mode w empties an existing file, so an earlier report of the same name is replaced.
    out = fopen(c.infoFile, "w");
    if (!out) {
      printf("Unable to open file '%s'\n", c.infoFile);
      return -1;
    }
  }
  nfDate now{};
  dateLocal(&now);
  char day[32] = "", time[32] = "";
  dateFmt(&now, day, time);
  fprintf(out, "%s system information report generated %s %s\n\n", c.opCount == 0 ? "Full" : "Custom", day, time);
  QuerySystemInfoKVTVERSION(out);
  if (c.opCount == 0) {
    QuerySystemInfoZORSYSFILE(out);
    QuerySystemInfoZOROPTFILE(out);
    QuerySystemInfoOPTIONS(out);
    QuerySystemInfoINCLEXCL(out);
    QuerySystemInfoFILESNOTTOBACKUP(out);
    QuerySystemInfoKEYSNOTTORESTORE(out);
    // SFP and FILE get null here, the same as when they are named as operands without a file.
    QuerySystemInfoSFP(nullptr, out);
    QuerySystemInfoENV(out);
    QuerySystemInfoERRORLOG(out);
    QuerySystemInfoSCHEDLOG(out);
    QuerySystemInfoPOLICY(out);
    QuerySystemInfoSYSTEMOBJECT(sess, out);
    QuerySystemInfoOSINFO(out);
    QuerySystemInfoENCRYPT(out);
    QuerySystemInfoREGISTRY(out);
    QuerySystemInfoCLUSTER(out);
    QuerySystemInfoFILE(nullptr, out);
    QuerySystemInfoTOKENPRIVILEGES(out);
    QuerySystemInfoMSINFO(out);
  } else {
    // Sections follow the order of the operands, and a repeated operand is written again.
    for (int i = 0; i < c.opCount; ++i) {
      const char* item = c.operands[i] ? c.operands[i] : "";
      // Without a typed form the parsed one stands in, so a file name then has the case the parser
      // gave it.
      const char* typed = c.operandsTyped && c.operandsTyped[i] ? c.operandsTyped[i] : item;
      // An unknown name is reported on the standard output, not in the report file, and does not
      // stop the remaining items or change the result.
      if (!customItem(sess, item, typed, out)) printf("Unknown SYSTEMINFO item '%s'\n", item);
    }
  }
  if (!console) {
    // Only a stream opened here is closed; stdout stays open for the rest of the client. Closing
    // comes before the message, so buffered text has been handed to the file by the time the user
    // reads its name.
    fclose(out);
    nlprintf(kMsgReportWritten, c.infoFile);
  }
  return 0;
}
