// The system options file: its statements live in server stanzas, each opened by a
// SERVERNAME line and ended by the next one or the end of the file.
#include <cstring>
#include <string>

#include "common/opt/base/optshared.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/string/tokutil.h"
#include "common/ut/trace.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optfileint.h"

using namespace optfile;

namespace {

// Finds, edits and removes statements by walking the linked list of lines that starts at first. A
// lookup begins at the line locateServer returns and stops at the one stanzaEnd returns. The walks
// carry prev because startsLine is asked about the element before the current one, so an element
// that does not begin a line is not taken for a statement. setOptionString checks a statement
// against the keyword table and the store before it touches the list, while appendOptionString
// goes straight to insertion.
const char kWizardServer[] = "SETUPWIZARDDEFAULTSERVERNAME";

// The second token of a line, upper-cased.
std::string secondToken(const char* text) {
  // GetToken moves the cursor, so the second call yields the second word: "servername prod1" gives
  // "PROD1". A null text or a line with one word leads to an empty result.
  std::string copy = text ? text : "";
  char* cur = copy.data();
  char tok[1284];
  GetToken(&cur, tok, 1279);
  GetToken(&cur, tok, 1279);
  optUpper7(tok);
  return tok;
}

// The requested name as stanzas are compared: upper case, at most 255 characters.
std::string stanzaName(const char* server) {
  std::string n = std::string(server ? server : "").substr(0, 255);
  optUpper7(n.data());
  return n;
}

// A server name that can stand as one token on a line.
bool plainName(const char* server) {
  if (!server || !*server) return false;
  // Bytes are compared unsigned; as signed char, those above 0x7F could be negative and a name
  // with non-ASCII letters would be refused.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(server); *p; ++p)
    if (*p <= ' ' || *p == 0x7F) return false;
  return true;
}

}  // namespace

optionSystemFileClass::optionSystemFileClass(clientOptions* o) : optionFileClass(o) {}

optionSystemFileClass::~optionSystemFileClass() = default;

FILE* optionSystemFileClass::openFile(const char* mode, const char* path) {
  if (!options || !mode) return nullptr;
  char name[kOptFileNameSize + 4];
  optCopyText(name, kOptFileNameSize, path);
  // The store gets a writable buffer and may put another name in it, so the name is copied after
  // the call. A failed open leaves openedName as it was.
  FILE* f = options->optOpenSystemOptionFile(name, mode);
  // The name is not recorded for callers; the write goes back to it.
  if (f) optCopyText(openedName, sizeof openedName, name);
  return f;
}

bool optionSystemFileClass::defaultName(char* out) {
  if (!options) return false;
  out[0] = '\0';
  // The file is opened only to make the store fill in the name. The result depends on that name,
  // not on whether the open worked.
  if (FILE* f = options->optOpenSystemOptionFile(out, "r")) fclose(f);
  return out[0] != '\0';
}

bool optionSystemFileClass::isServerLine(const char* text) const {
  char token[1284];
  keywordOf(text, token, 1279);
  return token[0] && token[0] != '*' && abbreviates(options, token, OPTID_SERVERNAME);
}

// Null means that the stanza runs to the end of the list, which is why callers loop on "e && e !=
// end".
osListElement_t* optionSystemFileClass::stanzaEnd(osListElement_t* serverLine) const {
  osListElement_t* prev = serverLine;
  for (osListElement_t* e = serverLine->next; e; prev = e, e = e->next)
    if (e->text && startsLine(prev) && isServerLine(e->text)) return e;
  return nullptr;
}

osListElement_t* optionSystemFileClass::locateServer(const char* server) {
  if (!server || !*server) return nullptr;
  const std::string want = stanzaName(server);
  osListElement_t* prev = nullptr;
  // When two stanzas carry the same name, the first one is used.
  for (osListElement_t* e = first; e; prev = e, e = e->next)
    if (e->text && startsLine(prev) && isServerLine(e->text) && secondToken(e->text) == want) return e;
  return nullptr;
}

osListElement_t* optionSystemFileClass::locateFirstServer() {
  osListElement_t* prev = nullptr;
  for (osListElement_t* e = first; e; prev = e, e = e->next)
    if (e->text && startsLine(prev) && isServerLine(e->text)) return e;
  return nullptr;
}

// Null alone does not tell why nothing was found: known is 0 for a keyword outside the table, and
// 1 when the keyword is valid but the stanza or the line is absent. With a null argument known is
// not written, so callers set it to 0 first.
osListElement_t* optionSystemFileClass::locateOption(const char* server, const char* keyword, int* known) {
  EntryTrace t("optionSystemFileClass::locateOption");
  if (!server || !keyword || !known) return nullptr;
  *known = 0;
  const optSharedOptionTableEntry_t* row = resolve(keyword);
  if (!row) return nullptr;
  *known = 1;
  osListElement_t* s = locateServer(server);
  if (!s) return nullptr;
  osListElement_t* end = stanzaEnd(s);
  osListElement_t* match = nullptr;
  char token[1284];
  osListElement_t* prev = s;
  for (osListElement_t* e = s->next; e && e != end; prev = e, e = e->next) {
    if (!e->text || !startsLine(prev)) continue;
    keywordOf(e->text, token, 1279);
    // The loop does not stop at a match, so the last line of a repeated option is returned: of
    // "tcpport 1500" and a later "tcpport 1600", the second.
    if (token[0] && token[0] != '*' && Abbrev(token, row->keyword, row->minimum)) match = e;
  }
  return match;
}

char* optionSystemFileClass::getOptionString(const char* server, const char* keyword) {
  int known = 0;
  osListElement_t* e = locateOption(server, keyword, &known);
  // This is the list element's own text, not a copy; do not keep it across a change to that line.
  return e ? e->text : nullptr;
}

int optionSystemFileClass::insertIntoStanza(const char* server, const char* statement) {
  // A blank in the name would split the servername line: "my srv" would be read back as "MY" and
  // the new stanza would not be found again.
  if (!plainName(server)) return 0;
  osListElement_t* s = locateServer(server);
  if (!s) {
    osListElement_t* open = newElement(("servername " + std::string(server)).c_str());
    if (!open) return 0;
    insertAfter(nullptr, open);
    s = open;
  }
  osListElement_t* n = newElement(statement);
  if (!n) return 0;
  insertAfter(s, n);
  return 1;
}

int optionSystemFileClass::setOptionString(const char* server, const char* statement) {
  EntryTrace t("optionSystemFileClass::setOptionString");
  if (!options || !server || !*server || !statement || !*statement || holdsLineEnd(statement)) return 0;
  char token[1284];
  keywordOf(statement, token, 1279);
  if (!token[0] || token[0] == '*') return 0;
  int known = 0;
  osListElement_t* e = locateOption(server, token, &known);
  if (!known) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option NOT located.\n");
    return 0;
  }
  const std::string shown = shownStatement(statement);
  // Not checked when clearing: the store refuses an option without its value, so no
  // option could ever be cleared.
  if (!isClearing(statement) && options->optValidateAnyOptionStr(statement, 0, SRC_EDITOR) != 0) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option is NOT Valid: '%s'.\n", shown.c_str());
    return 0;
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option is Valid: '%s'.\n", shown.c_str());
  // An existing line is replaced where it stands, and this also holds for a clearing statement,
  // which is why this test comes before the next one.
  if (e) return replaceOptionString(&e->text, statement);
  // A clearing statement is not inserted: an option without its value written into the
  // file would make every program that reads the file fail on an option error.
  if (isClearing(statement)) return 1;
  return insertIntoStanza(server, statement);
}

// Unlike setOptionString, this does not look for an existing line or ask the store, so repeated
// options are possible.
int optionSystemFileClass::appendOptionString(const char* server, const char* statement) {
  EntryTrace t("optionSystemFileClass::appendOptionString");
  if (!server || !*server || !statement || !*statement || holdsLineEnd(statement)) return 0;
  char token[1284];
  keywordOf(statement, token, 1279);
  if (!token[0] || token[0] == '*') return 0;
  return insertIntoStanza(server, statement);
}

int optionSystemFileClass::appendString(const char* text) {
  osListElement_t* n = newElement(text);
  if (!n) return 0;
  insertAfter(nullptr, n);
  return 1;
}

osListElement_t* optionSystemFileClass::removeInclExclStmt(const char* server, int* found) {
  EntryTrace t("optionSystemFileClass::removeInclExclStmt");
  osListElement_t* s = locateServer(server);
  // The cast gives the null a type, which selects the base class overload that takes a list
  // element.
  if (!s) return optionFileClass::removeInclExclStmt(static_cast<osListElement_t*>(nullptr), found);
  if (found) *found = 0;
  osListElement_t* end = stanzaEnd(s);
  osListElement_t* firstMatch = nullptr;
  osListElement_t* prev = s;
  for (osListElement_t* e = s->next; e && e != end; prev = e, e = e->next) {
    if (!e->text || !startsLine(prev) || !isInclExclLine(e->text)) continue;
    if (!firstMatch) firstMatch = e;
    blankLine(e);
    if (found) *found = 1;
  }
  // With a stanza present the result is not null: it is the first blanked line, or the server line
  // when nothing matched. The caller tells the two apart by found.
  return firstMatch ? firstMatch : s;
}

// Blanks every matching line of the stanza, not just the first. The result is 1 even when none
// matched; 0 means no such stanza or an identifier without a table row.
int optionSystemFileClass::removeOptionStmt(const char* server, int id) {
  osListElement_t* s = locateServer(server);
  if (!s || !rowOf(options, id)) return 0;
  osListElement_t* end = stanzaEnd(s);
  char token[1284];
  osListElement_t* prev = s;
  for (osListElement_t* e = s->next; e && e != end; prev = e, e = e->next) {
    if (!e->text || !startsLine(prev)) continue;
    keywordOf(e->text, token, 1279);
    if (token[0] && token[0] != '*' && abbreviates(options, token, id)) blankLine(e);
  }
  return 1;
}

int optionSystemFileClass::removeTemporaryServer() {
  osListElement_t* s = locateServer(kWizardServer);
  if (!s) return 0;
  int known = 0;
  const optSharedOptionTableEntry_t* row = rowOf(options, OPTID_TCPSERVERADDRESS);
  if (row) {
    // The address line has to go before the server line, because locateOption reaches it through
    // the stanza that the server line opens.
    if (osListElement_t* addr = locateOption(kWizardServer, row->keyword, &known)) {
      absorbPieces(addr);
      removeElement(addr);
    }
  }
  absorbPieces(s);
  removeElement(s);
  return 1;
}
