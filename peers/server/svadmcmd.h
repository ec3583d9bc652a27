// Administrative commands: the fixed grammar their text is parsed by, and the response
// record stream that answers them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/com/wire/admcmd.h"

namespace sv {

enum class AdmVerb {
  QueryNode, QuerySession, QueryActlog, QueryOption, RegisterNode, UpdateNode, LockNode, UnlockNode, RemoveNode,
  RegisterAdmin, GrantProxy, DefineSchedule, DefineAssociation, DefineClientAction, GenerateBackupSet,
  ExpireInventory, SetServerDate, Halt, Commit, Rollback, QueryAgent, QueryContents, AgentDown, AgentUp,
  QueryPGScan, QueryPlatRel
};

struct AdmCommand {
  AdmVerb verb = AdmVerb::Halt;
  std::string name;                         // the command's words, upper case ("QUERY NODE")
  std::vector<std::string> args;            // positional operands as given
  std::map<std::string, std::string> keys;  // KEY=value operands, keys upper case
  bool changes = false;                     // the command changes the inventory
};

// Parses one command.  Returns 0, 4 for a command the grammar does not know, or 3 for a
// known command with wrong operands; err says what is wrong.
int ParseAdmCmd(const std::string& text, AdmCommand* cmd, std::string* err);

// True for names the commands take (nodes, administrators, schedules, sets): 1 to 64
// characters of letters, digits, '.', '_' and '-'.
bool ValidAdmName(const std::string& s);

// Builds the response record stream of one command.
class AdmResp {
 public:
  struct Column {
    std::string head;
    uint16_t width = 20;
    uint8_t align = 1;  // 1 left, 2 right
  };
  struct Item {
    uint8_t type = admwire::kItemString;  // admwire::kItem...
    uint8_t scale = 0;
    std::vector<unsigned char> data;
  };
  static Item Str(const std::string& s);
  static Item Unsigned(uint32_t v);
  static Item DateTime(const unsigned char* nfDate);

  // Wrapped text, or text for the screen only (admwire::kRecScreenText).
  void Text(const std::string& s, uint8_t kind = admwire::kRecText);
  // Kind 3: 12 header bytes with the length at bytes 10-11, then the text.
  void Kind3(const std::string& s);
  // Kind 5: an event with the session number, a date in the 7 reserved bytes, and nine
  // fields of which the second is the node and the ninth the message text.
  void Event(uint32_t session, const unsigned char* nfDate, const std::vector<std::string>& fields);
  void Table(const std::string& title, const std::vector<Column>& cols, const std::vector<std::vector<Item>>& rows);
  // The end record: return code and count.
  void End(uint16_t rc, uint32_t count);
  const std::vector<unsigned char>& Bytes() const { return out_; }

 private:
  void U16(uint16_t v);
  void U32(uint32_t v);
  void Raw(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }
  std::vector<unsigned char> out_;
};

}  // namespace sv
