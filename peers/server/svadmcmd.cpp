// Administrative commands: their grammar and their answers.
#include "peers/server/svadmcmd.h"

#include <cstring>

namespace sv {

namespace {

// Parses the text of an administrative command against a fixed table and builds the byte stream of
// records that answers it. On the way in, ParseAdmCmd checks length and characters, lets Tokenize
// split the text, finds the row of kForms for the leading words, then sorts the remaining tokens
// into positional and KEY= operands. On the way out, the AdmResp methods append to one byte
// vector, high byte first, so records stand in the order of the calls and End has to be the last
// one.
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxTokens = 64;
constexpr size_t kMaxToken = 1024;

// Changes just the ASCII letters a to z, whatever the locale; bytes above 0x7F pass through
// unchanged.
std::string Up(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// One row of the grammar: the command words, the operand counts and the keys it takes.
struct Form {
  const char* w1;
  const char* w2;  // nullptr for one-word commands
  AdmVerb verb;
  // Counts positional operands alone; KEY= operands are not included, so a command with required
  // keys must check them in its handler.
  size_t minArgs, maxArgs;
  const char* keys;  // blank-separated, upper case
  bool changes;
};

// ParseAdmCmd takes the first row that matches. A one-word row ignores the second word, so "HALT
// NOW" finds HALT and is then refused for its operand count (3), not as an unknown command (4).
const Form kForms[] = {
    {"QUERY", "NODE", AdmVerb::QueryNode, 0, 1, "", false},
    {"QUERY", "SESSION", AdmVerb::QuerySession, 0, 0, "", false},
    {"QUERY", "ACTLOG", AdmVerb::QueryActlog, 0, 0, "", false},
    {"QUERY", "PGSCAN", AdmVerb::QueryPGScan, 0, 1, "", false},
    {"QUERY", "PLATREL", AdmVerb::QueryPlatRel, 0, 1, "", false},
    {"QUERY", "OPTION", AdmVerb::QueryOption, 0, 1, "", false},
    {"QUERY", "AGENT", AdmVerb::QueryAgent, 0, 1, "", false},
    {"QUERY", "CONTENTS", AdmVerb::QueryContents, 1, 2, "", false},
    {"AGENT", "DOWN", AdmVerb::AgentDown, 1, 1, "", false},
    {"AGENT", "UP", AdmVerb::AgentUp, 1, 1, "", false},
    {"REGISTER", "NODE", AdmVerb::RegisterNode, 2, 2, "CONTACT DOMAIN", true},
    {"UPDATE", "NODE", AdmVerb::UpdateNode, 1, 2, "CONTACT DOMAIN", true},
    {"LOCK", "NODE", AdmVerb::LockNode, 1, 1, "", true},
    {"UNLOCK", "NODE", AdmVerb::UnlockNode, 1, 1, "", true},
    {"REMOVE", "NODE", AdmVerb::RemoveNode, 1, 1, "", true},
    {"REGISTER", "ADMIN", AdmVerb::RegisterAdmin, 2, 2, "AUTHORITY", true},
    {"GRANT", "PROXYNODE", AdmVerb::GrantProxy, 0, 0, "TARGET AGENT", true},
    {"DEFINE", "SCHEDULE", AdmVerb::DefineSchedule, 1, 1,
     "ACTION OPTIONS OBJECTS DESCRIPTION PRIORITY STARTDATE STARTTIME DURATION DURUNITS PERIOD PERUNITS DAYOFWEEK"
     " EXPIRATION SCHEDSTYLE MONTH DAYOFMONTH WEEKOFMONTH WEEKDAYS",
     true},
    {"DEFINE", "ASSOCIATION", AdmVerb::DefineAssociation, 2, 32, "", true},
    {"DEFINE", "CLIENTACTION", AdmVerb::DefineClientAction, 1, 1, "ACTION OPTIONS OBJECTS", false},
    {"GENERATE", "BACKUPSET", AdmVerb::GenerateBackupSet, 3, 32,
     "DESCRIPTION RETENTION DEVCLASS VOLPREFIX VOLSIZE CUT BLOCKSIZE LABELS FRAME FAULT", true},
    {"EXPIRE", "INVENTORY", AdmVerb::ExpireInventory, 0, 0, "", false},
    {"SET", "SERVERDATE", AdmVerb::SetServerDate, 1, 2, "", false},
    {"HALT", nullptr, AdmVerb::Halt, 0, 0, "", false},
    {"COMMIT", nullptr, AdmVerb::Commit, 0, 0, "", false},
    {"ROLLBACK", nullptr, AdmVerb::Rollback, 0, 0, "", false},
};

// Compares whole words of the list, so DAY is refused although DAYOFWEEK is listed. An empty list
// ends the loop at once, and the command then takes no KEY= operand.
bool KeyAllowed(const char* keys, const std::string& k) {
  size_t n = k.size();
  for (const char* p = keys; *p;) {
    const char* e = std::strchr(p, ' ');
    size_t len = e ? static_cast<size_t>(e - p) : std::strlen(p);
    if (len == n && std::memcmp(p, k.data(), n) == 0) return true;
    if (!e) break;
    p = e + 1;
  }
  return false;
}

// Splits the text into tokens: runs of non-blank characters, where "..." keeps blanks
// (a token may be KEY="text with blanks").  Returns false on an unclosed quote or too many
// or too long tokens.
bool Tokenize(const std::string& text, std::vector<std::string>* out, std::string* err) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    if (i >= text.size()) break;
    std::string tok;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
      // A quote may open in the middle of a token and its marks are dropped: CONTACT="A B" becomes
      // the one token CONTACT=A B. A bare "" still yields a token, an empty positional operand.
      if (text[i] == '"') {
        size_t close = text.find('"', i + 1);
        if (close == std::string::npos) {
          *err = "a quoted text is not closed";
          return false;
        }
        tok.append(text, i + 1, close - i - 1);
        i = close + 1;
      } else {
        tok.push_back(text[i++]);
      }
      // Checked after each piece is added, so a token of exactly 1024 bytes passes; a long quoted
      // piece is bounded beforehand by the limit on the whole text.
      if (tok.size() > kMaxToken) {
        *err = "an operand is too long";
        return false;
      }
    }
    if (out->size() >= kMaxTokens) {
      *err = "too many operands";
      return false;
    }
    out->push_back(std::move(tok));
  }
  return true;
}

}  // namespace

// ParseAdmCmd does not apply this test; the handlers call it for the operands that are names,
// after folding them to upper case.
bool ValidAdmName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// The command is reset first, and its default verb is Halt. A caller must therefore look at the
// return code before the verb: after a failure cmd is either that default or only partly filled.
int ParseAdmCmd(const std::string& text, AdmCommand* cmd, std::string* err) {
  *cmd = AdmCommand{};
  if (text.size() > kMaxText) {
    *err = "the command is too long";
    return 3;
  }
  // The loop variable is unsigned so that bytes above 0x7F do not turn negative and count as
  // control characters.
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t') {
      *err = "the command holds a control character";
      return 3;
    }
  std::vector<std::string> tok;
  if (!Tokenize(text, &tok, err)) return 3;
  if (tok.empty()) {
    *err = "no command";
    return 4;
  }
  const Form* form = nullptr;
  // With a single token w2 stays empty, which equals no second word in the table, so "QUERY" alone
  // is unknown.
  std::string w1 = Up(tok[0]), w2 = tok.size() > 1 ? Up(tok[1]) : std::string();
  for (const Form& f : kForms)
    if (w1 == f.w1 && (!f.w2 || w2 == f.w2)) {
      form = &f;
      break;
    }
  if (!form) {
    *err = "unknown command";
    return 4;
  }
  cmd->verb = form->verb;
  cmd->changes = form->changes;
  cmd->name = form->w2 ? std::string(form->w1) + " " + form->w2 : std::string(form->w1);
  for (size_t i = form->w2 ? 2 : 1; i < tok.size(); i++) {
    size_t eq = tok[i].find('=');
    // The first '=' splits, so OPTIONS=-a=b gives the key OPTIONS and the value -a=b. A token that
    // starts with '=' is positional. Quotes are already gone here, so a quoted operand containing
    // '=' is split as well.
    if (eq != std::string::npos && eq > 0) {
      std::string k = Up(tok[i].substr(0, eq));
      if (!KeyAllowed(form->keys, k)) {
        *err = cmd->name + " takes no operand " + k;
        return 3;
      }
      if (cmd->keys.count(k)) {
        *err = "operand " + k + " given twice";
        return 3;
      }
      cmd->keys[k] = tok[i].substr(eq + 1);
    } else {
      cmd->args.push_back(tok[i]);
    }
  }
  // Checked after the split, when the positional operands are known; GRANT PROXYNODE has 0 and 0
  // and so takes its names by key alone.
  if (cmd->args.size() < form->minArgs || cmd->args.size() > form->maxArgs) {
    *err = cmd->name + ": wrong number of operands";
    return 3;
  }
  return 0;
}

void AdmResp::U16(uint16_t v) {
  out_.push_back(static_cast<unsigned char>(v >> 8));
  out_.push_back(static_cast<unsigned char>(v));
}

void AdmResp::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v >> 16));
  U16(static_cast<uint16_t>(v));
}

AdmResp::Item AdmResp::Str(const std::string& s) {
  Item i;
  i.type = admwire::kItemString;
  i.data.assign(s.begin(), s.end());
  return i;
}

// The value goes in as four bytes, high byte first: 258 becomes 00 00 01 02.
AdmResp::Item AdmResp::Unsigned(uint32_t v) {
  Item i;
  i.type = admwire::kItemUnsigned;
  i.data = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  return i;
}

// Reads exactly seven bytes, so d must point at a full date.
AdmResp::Item AdmResp::DateTime(const unsigned char* d) {
  Item i;
  i.type = admwire::kItemDateTime;
  i.data.assign(d, d + 7);
  return i;
}

// The length field has 16 bits, so a longer text is cut to 65535 bytes to keep the field and the
// bytes after it in step.
void AdmResp::Text(const std::string& s, uint8_t kind) {
  // kind: admwire::kRecText or admwire::kRecScreenText.
  std::string t = s.substr(0, 0xFFFF);
  out_.push_back(kind);
  U16(static_cast<uint16_t>(t.size()));
  Raw(t);
}

void AdmResp::Kind3(const std::string& s) {
  std::string t = s.substr(0, 0xFFFF);
  out_.push_back(admwire::kRecHeadedText);
  out_.insert(out_.end(), admwire::kHeadedLenAt, 0);
  U16(static_cast<uint16_t>(t.size()));
  Raw(t);
}

void AdmResp::Event(uint32_t session, const unsigned char* nfDate, const std::vector<std::string>& fields) {
  out_.push_back(admwire::kRecEvent);
  U32(0);
  U32(session);
  out_.insert(out_.end(), nfDate, nfDate + (admwire::kEventFields - admwire::kEventDate));
  // Field bytes are gathered apart because the offset and length pairs all come before them. With
  // "AB" as second field and "xyz" as ninth, the second pair is 0,2 and the ninth 2,3.
  std::string data;
  // Writes the full number of pairs whatever the caller passes: missing fields become empty and
  // surplus ones are ignored.
  for (size_t k = 0; k < admwire::kEventFieldCount; k++) {
    std::string f = k < fields.size() ? fields[k] : std::string();
    U16(static_cast<uint16_t>(data.size()));
    U16(static_cast<uint16_t>(f.size()));
    data += f;
  }
  Raw(data);
}

void AdmResp::Table(const std::string& title, const std::vector<Column>& cols,
                    const std::vector<std::vector<Item>>& rows) {
  out_.push_back(admwire::kRecTable);
  U16(static_cast<uint16_t>(cols.size()));
  U16(static_cast<uint16_t>(title.size()));
  Raw(title);
  for (const Column& c : cols) {
    U16(c.width);
    out_.push_back(c.align);
    U16(static_cast<uint16_t>(c.head.size()));
    Raw(c.head);
  }
  // Rows carry no count and no mark between them, so a row must hold one item per column for the
  // columns to line up.
  for (const std::vector<Item>& row : rows)
    for (const Item& it : row) {
      out_.push_back(it.type);
      U16(0);
      out_.push_back(it.scale);
      U16(static_cast<uint16_t>(it.data.size()));
      out_.insert(out_.end(), it.data.begin(), it.data.end());
    }
  // The end of the table: an item header whose type is the end.
  out_.push_back(admwire::kItemEnd);
  out_.insert(out_.end(), admwire::kItemHead - 1, 0);
}

void AdmResp::End(uint16_t rc, uint32_t count) {
  out_.push_back(admwire::kRecEnd);
  U16(rc);
  U32(count);
}

}  // namespace sv
