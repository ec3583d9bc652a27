// The help file of zorc, written from its command table, its sub-command tables, the
// option table and the message sources, with the purposes and operands of a text file:
//   zorhelpgen OUTPUT PURPOSES MSGSRC...
// PURPOSES lines ('#' starts a comment):
//   COMMAND [SUB-COMMAND] | OPERANDS | PURPOSE     a command or a sub-command
//   -OPTION [| VALUE] | PURPOSE                    an option or a command keyword, with the
//                                                  value it takes when its row does not say
// Every command, sub-command and option the client offers on this platform needs its
// line: one without ends the program with 1 and a list of what is missing; so does a
// line for one it does not offer.  A line of another form ends it with 2.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/clc/clctab.h"
#include "common/opt/base/optobj.h"
#include "common/opt/base/optshared.h"
#include "common/opt/opttable.h"

namespace {

// Builds the whole help text in memory from the client's tables and the purposes file, and writes
// OUTPUT only when nothing is missing or left over. main first fills Writer::purposes, then walks
// the command table and the option table; each topic asks Writer::get for its purpose, which also
// records the key as used or missing. Both records are complete only after all topics are made, so
// the two checks stand after the last topic and before any message source is read. Topics are
// printed twice, first as a contents list and then with their lines, and the messages follow.
constexpr uint32_t kPlatform = OPT_PLATFORM_BITS;
// Commands are tested against this mask without the top four bits, while options are tested
// against the full kPlatform.
constexpr uint32_t kPlatformLow = kPlatform & 0x0FFFFFFFu;
const char kHyphens[] = "--------------------------------------------------";

// For an option, operands is the value to show when its table row gives none; line lets main point
// at a row that nothing asked for.
struct Purpose {
  std::string operands, text;
  int line = 0;  // in the purposes file
};

// A carriage return is cut from the end too, so a file with CR LF line ends parses like any other.
// Blank input gives an empty string.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// "ARCHIVE" with minimum 1: "Archive" as a title, "ARchive" as syntax (minimum letters upper).
std::string title(const std::string& name) {
  std::string t;
  for (size_t i = 0; i < name.size(); ++i)
    t += static_cast<char>(i == 0 ? toupper(static_cast<unsigned char>(name[i]))
                                  : tolower(static_cast<unsigned char>(name[i])));
  return t;
}
// A minimum of the name's length or more gives the whole name in upper case.
std::string abbrev(const std::string& name, unsigned minimum) {
  std::string t;
  for (size_t i = 0; i < name.size(); ++i)
    t += static_cast<char>(i < minimum ? toupper(static_cast<unsigned char>(name[i]))
                                       : tolower(static_cast<unsigned char>(name[i])));
  return t;
}

// CMD_QUIT counts as offered whatever its platform bits say.
bool rowOffered(const cmdtab& row) { return (row.platforms & kPlatformLow) != 0 || row.code == CMD_QUIT; }

// The keyword of option id; of several (PP and PRESERVEPATH), the full one.
const optSharedOptionTableEntry_t* keyword(uint16_t id) {
  const optSharedOptionTableEntry_t* best = nullptr;
  // The table ends at the row with OPT_LAST_ID. Of two keywords of equal length the earlier row
  // stays, since only a longer one replaces it.
  for (const optSharedOptionTableEntry_t* r = optSharedOptionTable; r->id != OPT_LAST_ID; ++r)
    if (r->id == id && (!best || strlen(r->keyword) > strlen(best->keyword))) best = r;
  return best;
}

// Null means the id has no row in the option table, which callers must expect: optionOffered then
// goes by the keyword's kind, and valueSyntax and where have an answer of their own for it.
const optionEntry* row(uint16_t id) {
  for (size_t i = 0; i < optionTableRows; ++i)
    if (optionTable[i].id == id) return &optionTable[i];
  return nullptr;
}

// An option a user of this platform can give: a command keyword, or a row for this platform.
bool optionOffered(uint16_t id) {
  const optSharedOptionTableEntry_t* k = keyword(id);
  if (!k) return false;
  const optionEntry* e = row(id);
  // A row decides by its platform mask alone; the keyword's kind counts only when there is no row.
  return e ? (e->platformMask & kPlatform) != 0 : k->kind == OPT_KW_COMMAND;
}

// The value an option takes, as its row parses it.
std::string valueSyntax(const optionEntry* e) {
  // An empty result means that the table shows no value; optionLines then falls back on the
  // operands of the purposes file.
  if (!e || e->modifier == M_NOVALUE || e->parseKind == K_FLAG) return "";
  switch (e->parseKind) {
    case K_TOGGLE:
    case K_OPTTOGGLE: return "Yes|No";
    case K_NUMBER:
    case K_BOUNDED:
      // With param1 1 and param2 10 this gives "number 1 to 10"; when param2 is not the greater
      // one, no range is shown.
      if (e->param2 > e->param1) return "number " + std::to_string(e->param1) + " to " + std::to_string(e->param2);
      return "number";
    case K_SIZE32:
    case K_SIZE64: return "size";
    case K_ABSPATH:
    case K_DIR: return "path";
    case K_INCLEXCL: return "pattern";
    case K_CHOICE:
      if (e->keywordList) {
        std::string s;
        // The list ends at an entry without text. Each word shows its shortest form in upper case,
        // joined by "|".
        for (const keywordListEntry* k = e->keywordList; k->text; ++k) {
          if (!s.empty()) s += "|";
          s += abbrev(k->text, static_cast<unsigned>(k->minimum));
        }
        return s;
      }
      return "value";
    default: return e->modifier == M_DATE ? "date" : e->modifier == M_TIME ? "time" : "value";
  }
}

std::string where(const optionEntry* e) {
  if (!e) return "on the command line";
  const uint32_t w = e->whereValid();
  std::vector<std::string> places;
  if (w & VM_CMDLINE) places.push_back("on the command line");
  if (w & VM_SYSFILE) places.push_back("in zor.sys");
  if (w & VM_USERFILE) places.push_back("in zor.opt");
  if (places.empty()) return "only where a command sets it";
  std::string s;
  // The last place is joined by " and ", those before it by a comma: all three give "on the
  // command line, in zor.sys and in zor.opt".
  for (size_t i = 0; i < places.size(); ++i) s += (i ? (i + 1 == places.size() ? " and " : ", ") : "") + places[i];
  return s;
}

// A catalogue text for the reader: escapes resolved, each insert shown as "<...>".
std::string readable(const std::string& src) {
  std::string out;
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    // Escapes are handled before percent signs, so an escaped "%" comes out as itself and does not
    // begin an insert. A backslash at the very end is copied.
    if (c == '\\' && i + 1 < src.size()) {
      char n = src[++i];
      out += n == 'n' ? '\n' : n == 't' ? ' ' : n;
    } else if (c == '%' && i + 1 < src.size() && src[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (c == '%') {
      // Skips position, flags, width and length up to the conversion letter, and the loop's own
      // step then passes that letter: "%-8lld files" becomes "<...> files".
      size_t j = i + 1;
      while (j < src.size() && strchr("0123456789$-+ #.lhzjtqL", src[j])) ++j;
      out += "<...>";
      i = j;
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Keeps the purposes together with the record of which were asked for. A lookup that should count
// must go through get, because reading purposes directly marks nothing.
class Writer {
 public:
  // Keys are upper case: "COMMAND", "COMMAND SUB-COMMAND" with one space between, or "-OPTION".
  // Lookups use the tables' own spelling and must match exactly.
  std::map<std::string, Purpose> purposes;
  std::set<std::string> missing;

  const Purpose* get(const std::string& key) {
    auto it = purposes.find(key);
    if (it == purposes.end()) {
      // Null goes back to the caller, which carries on without the text, so one run collects all
      // missing keys. As a set it names an option shared by several commands once.
      missing.insert(key);
      return nullptr;
    }
    used_.insert(key);
    return &it->second;
  }
  // Meaningful only after all topics have been made, since a key counts as unused until get has
  // found it.
  std::set<std::string> unused() const {
    std::set<std::string> u;
    for (const auto& [k, v] : purposes)
      if (!used_.count(k)) u.insert(k);
    return u;
  }

 private:
  std::set<std::string> used_;
};

// The number is text, such as "2.3" or "2.3.1"; lines are printed just as they stand, with their
// indentation.
struct Topic {
  std::string number, heading;
  std::vector<std::string> lines;
};

// The list ends at a zero id and may be null, which adds nothing. Options not offered here are
// passed over without asking for a purpose, so a purposes line for one can end up as unused.
void optionLines(Writer& w, const uint16_t* list, std::vector<std::string>* out) {
  for (; list && *list; ++list) {
    if (!optionOffered(*list)) continue;
    const optSharedOptionTableEntry_t* k = keyword(*list);
    const Purpose* p = w.get("-" + std::string(k->keyword));
    std::string v = valueSyntax(row(*list));
    // The value from the table wins; the purposes file only fills the gap.
    if (v.empty() && p) v = p->operands;
    out->push_back("    -" + abbrev(k->keyword, k->minimum) + (v.empty() ? "" : "=" + v));
    if (p) out->push_back("        " + p->text);
  }
}

// Makes one topic, for the command itself when sub is null, otherwise for that sub-command. The
// topic is added even when its purpose is missing, as main stops before writing in that case.
void commandTopic(Writer& w, const cmdtab& c, const cmdtab* sub, const std::string& number, std::vector<Topic>* topics) {
  Topic t;
  t.number = number;
  const std::string key = sub ? std::string(c.name) + " " + sub->name : std::string(c.name);
  // A table line is found by its number and two words: a command alone is named as one.
  t.heading = sub ? title(c.name) + " " + title(sub->name) : title(c.name) + " Command";
  const Purpose* p = w.get(key);
  const std::string syntax = abbrev(c.name, c.minAbbrev) + (sub ? " " + abbrev(sub->name, sub->minAbbrev) : "");
  if (p) t.lines.push_back("  " + p->text);
  t.lines.push_back("");
  t.lines.push_back("  Syntax:");
  std::string ops = p ? p->operands : "";
  t.lines.push_back("    " + syntax + (ops.empty() ? "" : " " + ops) + " [-options]");
  if (!sub && c.subTable && c.subMode != SUBMODE_NONE) {
    t.lines.push_back("");
    t.lines.push_back(c.subMode == SUBMODE_REQUIRED ? "  Sub-commands (one is needed):" : "  Sub-commands:");
    for (const cmdtab* s = c.subTable; s->name; ++s)
      if (rowOffered(*s)) t.lines.push_back("    " + abbrev(s->name, s->minAbbrev));
  }
  // A sub-command shows its own options only, not those of its command.
  const uint16_t* opts = sub ? sub->options : c.options;
  std::vector<std::string> ol;
  optionLines(w, opts, &ol);
  // The lines are gathered first so that the heading appears only when at least one option is
  // offered.
  if (!ol.empty()) {
    t.lines.push_back("");
    t.lines.push_back("  Options:");
    t.lines.insert(t.lines.end(), ol.begin(), ol.end());
  }
  t.lines.push_back("");
  topics->push_back(t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: zorhelpgen OUTPUT PURPOSES [MSGSRC...]\n");
    return 2;
  }
  Writer w;
  std::ifstream in(argv[2]);
  if (!in) {
    fprintf(stderr, "zorhelpgen: cannot read %s\n", argv[2]);
    return 2;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    // Every "|" splits, even one inside the operands, so a command line with "A|B" as operands has
    // four parts and is refused.
    for (std::string part; std::getline(ss, part, '|');) f.push_back(trim(part));
    bool ok = line[0] == '-' ? (f.size() == 2 || f.size() == 3) : f.size() == 3;
    // The operands of a command may be empty, but their field must be there: "QUIT | | text"
    // passes and "QUIT | text" does not.
    if (!ok || f.back().empty()) {
      fprintf(stderr, "%s:%d: a line is COMMAND [SUB] | OPERANDS | PURPOSE or -OPTION [| VALUE] | PURPOSE\n", argv[2],
              lineNo);
      return 2;
    }
    // The purposes file may use any case, since the key is raised to match the tables.
    std::string key = upper(f[0]);
    if (w.purposes.count(key)) {
      fprintf(stderr, "%s:%d: %s is given twice\n", argv[2], lineNo, key.c_str());
      return 2;
    }
    // Two fields can only be an option without a value, as the form was checked above; its
    // operands stay empty.
    w.purposes[key] = f.size() == 2 ? Purpose{"", f[1], lineNo} : Purpose{f[1], f[2], lineNo};
  }

  std::vector<Topic> topics;
  topics.push_back({"1.0", "Using Help",
                    {"  help                   shows this table of contents.",
                     "  help NUMBER            shows the topic of that number, for example: help 2.3",
                     "  help WORD [WORD]       shows the first topic whose title begins with the words,",
                     "                         for example: help query backup, help subdir",
                     "  help MESSAGE           explains a message, for example: help QJS1038E or help 1038",
                     "  On a terminal each page ends with a prompt: q quits, f shows the next page,",
                     "  b the previous one, t the table of contents; anything else is a new topic.",
                     ""}});
  topics.push_back({"1.1", "Getting Started",
                    {"  zorc reads its options from zor.sys and zor.opt in the client directory",
                     "  (the environment variable ZOR_DIR, or the installation's bin folder) or from the",
                     "  file ZOR_CONFIG names.  zor.sys holds one stanza per server, beginning with",
                     "  SERVERNAME; zor.opt names the stanza to use.  The stanza needs at least",
                     "  TCPSERVERADDRESS, TCPPORT, NODENAME and PASSWORDACCESS.",
                     "",
                     "  zorc COMMAND [operands] [-options]    runs one command and ends;",
                     "  zorc                                  starts the interactive loop (QUIT ends it).",
                     "  The logs zorerror.log and zorsched.log go to the folder ZOR_LOG names, or to",
                     "  the current folder, unless ERRORLOGNAME and SCHEDLOGNAME say otherwise.",
                     ""}});
  Topic all{"2.0", "Commands Overview", {"  Syntax: zorc COMMAND [SUB-COMMAND] [operands] [-option[=value] ...]", ""}};
  int n = 0;
  // Kept apart from topics because the overview 2.0 must come before them, yet gets its lines in
  // the same loop.
  std::vector<Topic> commands;
  for (const cmdtab* c = cmdTable; c->name; ++c) {
    if (!rowOffered(*c) || !isalpha(static_cast<unsigned char>(c->name[0]))) continue;
    // The counter moves only for rows that are shown, so the numbers have no gaps.
    const std::string number = "2." + std::to_string(++n);
    commandTopic(w, *c, nullptr, number, &commands);
    // commandTopic has already asked for this key through get, so a missing one is recorded; the
    // test keeps the subscript from adding an empty entry.
    const Purpose* p = w.purposes.count(c->name) ? &w.purposes[c->name] : nullptr;
    char buf[200];
    // A text too long for the buffer is cut here, in the overview only; the command's topic
    // carries it in full.
    snprintf(buf, sizeof buf, "  %-12s %s", abbrev(c->name, c->minAbbrev).c_str(), p ? p->text.c_str() : "");
    all.lines.push_back(buf);
    int m = 0;
    if (c->subTable)
      for (const cmdtab* s = c->subTable; s->name; ++s)
        if (rowOffered(*s)) commandTopic(w, *c, s, number + "." + std::to_string(++m), &commands);
  }
  all.lines.push_back("");
  std::vector<std::string> common;
  optionLines(w, commonOpts, &common);
  all.lines.push_back("  Options every command takes:");
  all.lines.insert(all.lines.end(), common.begin(), common.end());
  all.lines.push_back("");
  topics.push_back(all);
  topics.insert(topics.end(), commands.begin(), commands.end());

  // Every option of the table for this platform, by keyword.
  std::map<std::string, uint16_t> options;
  // The map sorts by keyword, which sets the 3.x numbers. Two keywords of one id get a topic each,
  // and so each needs its purposes line.
  for (const optSharedOptionTableEntry_t* k = optSharedOptionTable; k->id != OPT_LAST_ID; ++k) {
    const optionEntry* e = row(k->id);
    if (k->kind != OPT_KW_COMMAND && e && (e->platformMask & kPlatform) != 0) options[k->keyword] = k->id;
  }
  topics.push_back({"3.0", "Options Overview",
                    {"  Options go in zor.sys or zor.opt as \"KEYWORD value\" lines, or on the command",
                     "  line as -KEYWORD=value.  Upper-case letters of a keyword are the shortest",
                     "  abbreviation accepted.",
                     ""}});
  int o = 0;
  for (const auto& [name, id] : options) {
    const optSharedOptionTableEntry_t* k = keyword(id);
    const optionEntry* e = row(id);
    Topic t{"3." + std::to_string(++o), title(name) + " Option", {}};
    const Purpose* p = w.get("-" + name);
    if (p) t.lines.push_back("  " + p->text);
    const std::string v = valueSyntax(e);
    t.lines.push_back("  Syntax: " + abbrev(name, k->minimum) + (v.empty() ? "" : " " + v));
    t.lines.push_back("  Given " + where(e) + ".");
    t.lines.push_back("");
    topics.push_back(t);
  }

  // Nothing has been written yet, so an earlier OUTPUT stays as it was on this exit and the next
  // one.
  if (!w.missing.empty()) {
    fprintf(stderr, "zorhelpgen: %s has no line for:\n", argv[2]);
    for (const std::string& m : w.missing) fprintf(stderr, "  %s\n", m.c_str());
    return 1;
  }
  // A line for something this platform does not offer would be dropped without a word:
  // the sources are mended instead.
  const std::set<std::string> unused = w.unused();
  for (const std::string& u : unused)
    fprintf(stderr, "zorhelpgen: %s:%d: %s is no command, sub-command or option this platform offers\n", argv[2],
            w.purposes[u].line, u.c_str());
  if (!unused.empty()) return 1;

  std::ostringstream out;
  out << "Help for zorc, the backup-archive command-line client.\n"
      << "Made from the client's command and option tables and its message catalogue.\n\n";
  for (const Topic& t : topics) out << t.number << " " << t.heading << "\n";
  for (const Topic& t : topics) {
    out << t.number << " " << t.heading << "\n";
    for (const std::string& l : t.lines) out << l << "\n";
  }
  // The messages: each with its identifier, from the message sources.
  const char* kSeverities = "IWES";
  for (int i = 3; i < argc; ++i) {
    std::ifstream src(argv[i]);
    if (!src) {
      fprintf(stderr, "zorhelpgen: cannot read %s\n", argv[i]);
      return 2;
    }
    while (std::getline(src, line)) {
      // Only lines with a digit in the first column can be messages; indented lines are passed
      // over.
      if (line.empty() || line[0] == '#' || !isdigit(static_cast<unsigned char>(line[0]))) continue;
      std::istringstream ls(line);
      unsigned number = 0;
      std::string sev;
      ls >> number >> sev;
      if (sev.size() != 1 || !strchr(kSeverities, sev[0])) continue;
      std::string text;
      std::getline(ls, text);
      text = trim(text);
      // A leading "resp=" word is dropped: "1038 E resp=4 Cannot open %s" is printed as "QJS1038E
      // Cannot open <...>". With nothing after that word the text is empty.
      if (text.rfind("resp=", 0) == 0) text = trim(text.substr(text.find(' ') == std::string::npos ? text.size() : text.find(' ')));
      char id[16];
      snprintf(id, sizeof id, "QJS%04u%c", number, sev[0]);
      out << kHyphens << "\n" << id << " " << readable(text) << "\n";
    }
  }
  // Closes the last message, so each one stands between two lines of hyphens.
  out << kHyphens << "\n";

  std::ofstream f(argv[1], std::ios::trunc);
  f << out.str();
  // One test covers both steps, since a failed open leaves the stream in a failed state as well.
  if (!f.flush()) {
    fprintf(stderr, "zorhelpgen: cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
