// What the options-file classes share inside this folder.
#pragma once

#include <cstdint>
#include <string>

#include "common/opt/optrewrite.h"
#include "common/opt/base/optshared.h"

struct clientOptions;

namespace optfile {

// True when the text holds a carriage return or a line feed.
bool holdsLineEnd(const char* text);
// "NODENAME ", "ASNODENAME ", "TRACEFILE " or "TRACEFLAGS ": the statement that removes
// its option's line.
bool isClearing(const char* statement);
// The statement for a trace line: a secret option's value is not shown.
std::string shownStatement(const char* statement);
// The keyword table's row of an option identifier, or null.
const optSharedOptionTableEntry_t* rowOf(const clientOptions* options, int id);
// True when the upper-case token abbreviates the keyword of the identifier.
bool abbreviates(const clientOptions* options, const char* token, int id);
// Replaces the line's text (false, the old text kept, when out of memory).
bool setText(osListElement_t* e, const std::string& text);
void dropText(osListElement_t* e);

// Entry and exit lines of an operation in the entry trace class.
class EntryTrace {
 public:
  explicit EntryTrace(const char* name);
  ~EntryTrace();
  EntryTrace(const EntryTrace&) = delete;
  EntryTrace& operator=(const EntryTrace&) = delete;

 private:
  const char* name;
};

}  // namespace optfile
