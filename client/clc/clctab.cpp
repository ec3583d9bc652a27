// Look-ups over the command tables, the LIST command's printer and the SHOW OPTTABLE
// dump of the option tables.
#include "client/clc/clctab.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/clc/clcglob.h"
#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/mem/zormem.h"
#include "common/opt/clcutil.h"
#include "common/opt/optstore.h"
#include "common/opt/opttable.h"
#include "common/string/DStringUtils.h"
#include "common/string/tokutil.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/wild.h"

namespace {

// Turns typed words into rows of the command tables and prints those tables and the option tables.
// The parsing look-ups upper-case a bounded copy of the word and let Abbrev test the rows in table
// order, so the first accepted row wins. The LIST output filters rows by zorcCB.detail and the
// platform masks, shapes names with PrintMinAbbrev and lays them out through NameLine. Command
// tables end at a null name, id lists at 0 and the keyword tables at OPT_LAST_ID; the loops rely
// on those end marks.
constexpr uint32_t kEnvMask = OPT_PLATFORM_BITS;
// Drops the top four bits, so a command row whose platforms hold nothing but bits from 0x10000000
// up is not listed without detail. Options are tested against the full kEnvMask.
constexpr uint32_t kEnvLow = kEnvMask & 0x0FFFFFFFu;
// Longest name PrintMinAbbrev will shape; the buffers passed to it are one byte larger for the
// NUL.
constexpr size_t kKeywordMax = 64;

// text upper-cased (7-bit) into out (at least kQuotedTokenMax + 1 bytes).
void upperCopy(const char* text, char* out, size_t size) {
  // A word longer than size - 1 characters is cut here, before the upper-casing, and null becomes
  // the empty string.
  snprintf(out, size, "%s", text ? text : "");
  StrUpper7Bit(out);
}

// Gives the row's code and its position in *index, or 0 and -1 when no row accepts the word.
// Moving rows in a table can therefore change which command a short abbreviation selects.
int lookUp(const char* text, const cmdtab* table, int* index, bool skipSchedule) {
  *index = -1;
  if (!text || !table) return 0;
  char word[kQuotedTokenMax + 1];
  upperCopy(text, word, sizeof word);
  for (int i = 0; table[i].name; ++i) {
    // The row is passed over rather than refused, so the word may still be accepted by a later
    // row.
    if (skipSchedule && table[i].code == CMD_SCHEDULE) continue;
    if (Abbrev(word, table[i].name, static_cast<int>(table[i].minAbbrev))) {
      *index = i;
      return table[i].code;
    }
  }
  return 0;
}

// Prints names one after the other, separated by ", ", breaking lines before the
// console width is reached.
class NameLine {
 public:
  NameLine() {
    int rows = 0;
    // cols_ starts at 80, which stays in force if the call leaves it untouched.
    clcGetScreenSize(&rows, &cols_);
  }
  void add(const char* name) {
    int len = static_cast<int>(strlen(name));
    // The separator goes out ahead of a name, not after it, so the last name has no trailing
    // comma. The first name is printed without a width test.
    if (!first_) {
      // The 2 stands for the comma and blank. With 80 columns and 70 used, a name of 7 gives 79
      // and stays on the line, leaving a column for a comma; a name of 8 gives 80 and starts a new
      // line.
      if (width_ + len + 2 >= cols_) {
        pkPrint(",\n");
        width_ = 0;
      } else {
        pkPrint(", ");
        width_ += 2;
      }
    }
    pkPrint(name);
    width_ += len;
    first_ = false;
  }
  void end() { pkPrint("\n"); }

 private:
  static void pkPrint(const char* text) { fputs(text, stdout); }
  int cols_ = 80;
  int width_ = 0;
  bool first_ = true;
};

bool rowListed(const cmdtab& row) { return zorcCB.detail || (row.platforms & kEnvLow) != 0; }

bool optionListed(uint16_t id) {
  if (zorcCB.detail) return true;
  const optionEntry* e = optionsP ? optionsP->optGetOptEntry(id) : nullptr;
  // Reached when there is no optionsP or it has no entry for the id. An id unknown to both sources
  // is listed only with detail.
  if (!e) e = zorcCB.optGetOptEntry(id);
  return e && (e->platformMask & kEnvMask) != 0;
}

// A null table and a table holding nothing but its end row count alike as empty.
bool hasRows(const cmdtab* table) { return table && table->name; }

// Matches keyword against the pattern without case; no pattern matches all.
bool patternMatches(const char* keyword, const char* pattern) {
  if (!pattern || !*pattern) return true;
  return Match(keyword, strlen(keyword), pattern, strlen(pattern), '*', '?', true) == 1;
}

}  // namespace

int ParseCommand(const char* text, int* index) {
  int dummy;
  if (!index) index = &dummy;
  *index = -1;
  if (!text) return 0;
  // The escape character is tested before the table, so *index stays -1 although a command code is
  // returned. The index must be checked before it is used on cmdTable.
  if (text[0] == CLC_ESCAPE_CHAR) return CMD_ESCAPE;
  // While a command is running SCHEDULE is not recognised. The acquire load pairs with a release
  // store of the flag made by another thread.
  return lookUp(text, cmdTable, index, __atomic_load_n(&zorcCB.cmdRunning, __ATOMIC_ACQUIRE) != 0);
}

int ParseSubCommand(const char* text, const cmdtab* table, int* index) {
  int dummy;
  return lookUp(text, table, index ? index : &dummy, false);
}

// Since 0 ends the list, an id of 0 is never found; a null list holds nothing.
int InTable(const uint16_t* list, uint16_t id) {
  if (!list) return 0;
  for (; *list; ++list)
    if (*list == id) return 1;
  return 0;
}

const char* getCmdName() {
  // The look-ups give -1 when no row matched, and such an index must not reach cmdTable.
  if (zorcCB.cmdIndex < 0 || zorcCB.cmdIndex >= static_cast<int>(cmdTableRows)) return nullptr;
  return cmdTable[zorcCB.cmdIndex].name;
}

int cmdSupportsFailOver(int code) {
  Sess_o* s = zorcCB.sess;
  // Without a session, or with one in another mode, the answer is 0 before the command is looked
  // at. In fail-over mode the commands listed below give -1.
  if (!s || s->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_FAIL_OVER) return 0;
  switch (code) {
    case CMD_ARCHIVE:
    case CMD_INCREMENTAL:
    case CMD_SELECTIVE:
    case CMD_DELETE:
    case CMD_MACRO:
    case CMD_RESTART:
    case CMD_BACKUP:
    case CMD_EXPIRE:
    case CMD_CREATE:
    case CMD_RELEASE:
      return -1;
    case CMD_RESTORE: {
      if (zorcCB.subCmd != SUB_VM) return 0;
      clientOptions* o = optGetThreadOptionP();
      // VMCLEANUP and VMFULLCLEANUP change the server's inventory.
      const char* t = o ? getKeywordString(kListVmRestoreType, o->vmRestoreType) : "";
      return strcmp(t, "VMCLEANUP") == 0 || strcmp(t, "VMFULLCLEANUP") == 0 ? -1 : 0;
    }
    default:
      return 0;
  }
}

// ---- LIST ----

char* PrintMinAbbrev(const char* name, unsigned minimum, char* buffer) {
  size_t len = name ? strlen(name) : 0;
  if (len > kKeywordMax) {
    printf("String %s too long!\n", name);
    snprintf(buffer, kKeywordMax + 1, "<ERROR>");
    return buffer;
  }
  // A minimum equal to the length is accepted and leaves the whole name in upper case.
  if (minimum > len) {
    printf("Min abbrev %d for %s is greater then string length!\n", static_cast<int>(minimum), name);
    snprintf(buffer, kKeywordMax + 1, "<ERROR>");
    return buffer;
  }
  for (size_t i = 0; i < len; ++i) {
    char c = name[i];
    if (i < minimum) buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    else buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  buffer[len] = '\0';
  return buffer;
}

// Neither name may be null, which is why the caller sorts without the end row.
int CommandCompare(const void* a, const void* b) {
  return strcasecmp(static_cast<const cmdtab*>(a)->name, static_cast<const cmdtab*>(b)->name);
}

// Sorts a copy, because lookUp depends on the table's own row order and hands out positions in it.
// A null or empty table needs no memory and prints just a line end.
int SortAndPrintCmdTable(const cmdtab* table) {
  unsigned n = 0;
  while (table && table[n].name) ++n;
  cmdtab* copy = n ? static_cast<cmdtab*>(zorMalloc(n * sizeof(cmdtab), trSrcFile, __LINE__)) : nullptr;
  if (n && !copy) return RC_NO_MEMORY;
  if (n) {
    // The copy is shallow: the name pointers still belong to the table, so only the array is freed
    // afterwards.
    memcpy(copy, table, n * sizeof(cmdtab));
    qsort(copy, n, sizeof(cmdtab), CommandCompare);
  }
  NameLine line;
  // One buffer serves all the names because NameLine prints each at once and keeps no pointer.
  char shown[kKeywordMax + 1];
  for (unsigned i = 0; i < n; ++i)
    if (rowListed(copy[i])) line.add(PrintMinAbbrev(copy[i].name, copy[i].minAbbrev, shown));
  line.end();
  if (copy) zorFree(copy, trSrcFile, __LINE__);
  return 0;
}

void PrintOptTable(const uint16_t* list) {
  NameLine line;
  char shown[kKeywordMax + 1];
  for (; list && *list; ++list) {
    if (!optionListed(*list)) continue;
    // The scan runs on after a hit, so an id with several keywords shows each of them. Names
    // appear in the order of the id list, unsorted.
    for (const optSharedOptionTableEntry_t* r = optSharedOptionTable; r->id != OPT_LAST_ID; ++r)
      if (r->id == *list) line.add(PrintMinAbbrev(r->keyword, r->minimum, shown));
  }
  line.end();
}

// Without a command it lists the commands; with one, its sub-commands and options; with both, the
// options of that pair. An unknown name is reported in print and still returns 0; the other result
// is RC_NO_MEMORY from the sorting.
int clcPrintTable(const char* command, const char* subCommand) {
  if (!command) {
    printf("Command Table: \n");
    return SortAndPrintCmdTable(cmdTable);
  }
  int rc = 0;
  if (!subCommand) {
    int index = -1;
    // Calls lookUp directly with no skipping, so SCHEDULE can be listed even while a command is
    // running.
    lookUp(command, cmdTable, &index, false);
    if (index >= 0) {
      const cmdtab& row = cmdTable[index];
      if (hasRows(row.subTable)) {
        printf("Sub-command Table for Command '%s':\n", row.name);
        rc = SortAndPrintCmdTable(row.subTable);
      } else {
        printf("No sub-commands for command: '%s'\n", row.name);
      }
      if (row.options) {
        printf("\nValid Options for Command '%s':\n", row.name);
        PrintOptTable(row.options);
      } else {
        printf("\nNo options are valid for command: '%s'\n", row.name);
      }
      printf("\n");
      return rc;
    }
    // The word is no command, so it is tried as a sub-command of every command, and each command
    // that has it is named.
    bool found = false;
    for (const cmdtab* c = cmdTable; c->name; ++c) {
      if (!hasRows(c->subTable)) continue;
      char word[kQuotedTokenMax + 1];
      upperCopy(command, word, sizeof word);
      for (const cmdtab* s = c->subTable; s->name; ++s)
        if (Abbrev(word, s->name, static_cast<int>(s->minAbbrev))) {
          printf("'%s' is a sub-command of command: '%s'\n", s->name, c->name);
          found = true;
        }
    }
    if (!found) printf("'%s' is not a known command or sub-command.\n", command);
    return 0;
  }
  char cword[kQuotedTokenMax + 1], sword[kQuotedTokenMax + 1];
  upperCopy(command, cword, sizeof cword);
  upperCopy(subCommand, sword, sizeof sword);
  bool found = false;
  for (const cmdtab* c = cmdTable; c->name; ++c) {
    // Unlike lookUp this does not stop at the first match: an abbreviation accepted by several
    // rows prints the options of each matching pair.
    if (!Abbrev(cword, c->name, static_cast<int>(c->minAbbrev)) || !c->subTable) continue;
    for (const cmdtab* s = c->subTable; s->name; ++s) {
      if (!Abbrev(sword, s->name, static_cast<int>(s->minAbbrev))) continue;
      found = true;
      if (s->options) {
        printf("Valid Options for Command '%s %s':\n", c->name, s->name);
        PrintOptTable(s->options);
      } else {
        printf("No options are valid for command: '%s %s'\n", c->name, s->name);
      }
    }
  }
  if (!found) printf("'%s %s' is not a known command.\n", command, subCommand);
  return 0;
}

// ---- SHOW OPTTABLE ----

namespace {

struct bitName {
  uint32_t bit;
  const char* name;
};

// Labels carry their own leading blank and appear in table order. Bits without a label are skipped
// here and show only in the hexadecimal value the callers print first.
void printBits(uint32_t value, const bitName* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (value & names[i].bit) printf("%s", names[i].name);
}

void printEnvironment(uint32_t mask) {
  static const bitName names[] = {
      {0x2, " OXU"},          {0x4, " Windows"},     {0x10, " Reserved10"},        {0x20, " Macintosh"},
      {0x40, " Reserved40"},         {0x80, " Solaris"},    {0x100, " HP-UX"},         {0x800, " Linux"},
      {0x200, " SpaceMgt"},   {0x400, " OXU_MBCS"},  {0x10000000, " LargeBuffers"}, {0x20000000, " Unicode"},
      {0x40000000, " AFS_ACL"}, {0x80000000, " DFS_ACL"}};
  // 0x802 prints as "0x00000802 [ OXU Linux ]". Zero prints without the 0x, as the # flag adds no
  // prefix to it.
  printf("Environment         : %#8.8x [", mask);
  if (mask == 0xFFFFFFFFu) {
    printf(" All ]\n");
    return;
  }
  printBits(mask, names, sizeof names / sizeof names[0]);
  printf(" ]\n");
}

void printClientType(uint32_t mask) {
  static const bitName names[] = {{0x1, " Backup"},         {0x2, " Admin"},       {0x4, " Backup_GUI"},
                                  {0x8, " ODBC"},           {0x20, " SpaceMgmt"},  {0x40, " API"},
                                  {0x80, " ClientAcceptor"}, {0x100, " WebClient"}, {0x200, " Java_GUI"}};
  printf("Client type         : %#8.8x [", mask);
  if (mask == 0xFFFF) printf(" All ]\n");
  else if (mask == 0) printf(" None ]\n");
  else {
    printBits(mask, names, sizeof names / sizeof names[0]);
    printf(" ]\n");
  }
}

// The where-valid bits in the dump's own layout: the option engine's command-line bit
// (0x01) is shown as 0x20; the file bits are the same in both.
void printValidMode(uint32_t engineMode) {
  constexpr uint32_t kShownCmdLine = 0x20;
  static const bitName names[] = {{0x1, " zor.opt(Intel)"},          {VM_SYSFILE, " zor.sys(UNIX)"},
                                  {VM_USERFILE, " zor.opt(UNIX)"},    {VM_IEFILE, " inclexcl_file"},
                                  {VM_DFSIEFILE, " DFS_inclexcl"},     {kShownCmdLine, " command-line"}};
  // An engine value of 0x01 becomes 0x20. The old bit has to be cleared as well, or the dump would
  // also name zor.opt(Intel), which has 0x1 in this layout. VM_ANY skips the conversion.
  const uint32_t mode = engineMode == VM_ANY ? engineMode
                                             : (engineMode & ~static_cast<uint32_t>(VM_CMDLINE)) |
                                                   ((engineMode & VM_CMDLINE) ? kShownCmdLine : 0);
  printf("Valid mode          : %#8.8x [", mode);
  if (mode == 0xFF) printf(" Anywhere ]\n");
  else if (mode == 0) printf(" None ]\n");
  else {
    printBits(mode, names, sizeof names / sizeof names[0]);
    printf(" ]\n");
  }
}

// Kind 11 has no name of its own and shows as "Unknown", like a value out of range.
const char* ruleName(int kind) {
  switch (kind) {
    case 0: return "None";
    case 1: return "Toggle";
    case 2: return "NullExcServer";
    case 3: return "StringLength";
    case 4: return "QuotedStringLength";
    case 5: return "IsDigit";
    case 6: return "MinMax";
    case 7: return "AbsolutePath";
    case 8: return "QuotedPathLength";
    case 9: return "IncludeExclude";
    case 10: return "KMG";
    case 12: return "Function";
    case 13: return "KeywordList";
    case 14: return "OptOnly";
    default: return "Unknown";
  }
}

void printOptionRow(const optionEntry& r) {
  printf("Option id           : %d\n", r.id);
  printEnvironment(r.platformMask);
  printClientType(r.clientMask());
  printValidMode(r.whereValid());
  printf("Processing rule     : %s\n", ruleName(r.parseKind));
  printf("Rule values         : PARM1=%" PRId64 ", PARM2=%" PRId64 "\n", r.param1, r.param2);
  printf("Integer default     : %" PRId64 "\n", r.defaultNumber);
  printf("String default      : ");
  if (r.defaultText && *r.defaultText) printf("%s\n", r.defaultText);
  else printf("None\n");
  printf("Keyword list        : ");
  if (r.keywordList) {
    // The list is read only through getKeywordString, so the values 0 to 254 are tried in turn and
    // those answered with "Unknown" are left out.
    for (int v = 0; v <= 254; ++v) {
      const char* k = getKeywordString(r.keywordList, v);
      if (strcmp(k, "Unknown") != 0) printf("%s ", k);
    }
    printf("\n");
  } else {
    printf("None\n");
  }
  printf("\n");
}

}  // namespace

int clcShowOptTable(const char* pattern) {
  std::string pat;
  // Building the string can throw when memory runs out; the exception is turned into a return code
  // here. A null pattern becomes the empty one, which matches every keyword.
  try {
    pat = pattern ? pattern : "";
  } catch (...) {
    return RC_NO_MEMORY;
  }
  char shown[kKeywordMax + 1];
  // From the table's first row: it holds a real option here (no placeholder row ahead of
  // it), which a start at the second row would leave out of the listing.
  for (const optSharedOptionTableEntry_t* k = optSharedOptionTable; k->id != OPT_LAST_ID; ++k) {
    if (!patternMatches(k->keyword, pat.c_str())) continue;
    printf("Option Name         : %s\nServer administered : %s\n", PrintMinAbbrev(k->keyword, k->minimum, shown),
           k->kind == OPT_KW_SERVER_OPTION ? "YES" : "NO");
    // Several option table rows may share the id, and each is dumped; any records whether the note
    // for a keyword without a row is needed.
    bool any = false;
    for (size_t i = 0; i < optionTableRows; ++i)
      if (optionTable[i].id == k->id) {
        printOptionRow(optionTable[i]);
        any = true;
      }
    if (!any) printf("Option id           : %d (no option table entry)\n\n", k->id);
  }
  // Retired options sit in a table of their own and follow the current ones, filtered by the same
  // pattern.
  for (const optExpiredOption_t* e = optExpiredOptionTable; e->id != OPT_LAST_ID; ++e) {
    if (!patternMatches(e->keyword, pat.c_str())) continue;
    printf("Option Name         : %s\nServer administered : %s\n*** This option retired at version %d release %d ***\n\n",
           PrintMinAbbrev(e->keyword, e->minimum, shown), e->serverAdministered ? "YES" : "NO", e->version,
           e->release);
  }
  return 0;
}
