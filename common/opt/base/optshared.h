// The shared keyword table: every option and command-option keyword of the client
// programs with its shortest accepted abbreviation.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint16_t {
  OPT_KW_OPTION = 0,         // an option the server may not set
  OPT_KW_SERVER_OPTION = 1,  // an option the server may set
  OPT_KW_COMMAND = 2,        // an option of a command: no option-table row
};

// Option identifiers by keyword (OPTID_TCPPORT, OPTID_INCLUDE_VM, ...).
enum : uint16_t {
#define OPT_KEYWORD(name, kw, min, id, kind, mark) OPTID_##name = id,
#include "common/opt/base/opttables.def"
#undef OPT_KEYWORD
  OPT_LAST_ID = 999,  // the terminator's id
};

struct optSharedOptionTableEntry_t {
  const char* keyword;  // upper case
  uint16_t minimum;     // shortest abbreviation accepted
  uint16_t id;          // 999 on the terminator
  uint16_t kind;        // OPT_KW_...
  uint16_t mark;
};

// The rows in lookup order, ending with "ZZZLASTENTRY" (id 999).
extern const optSharedOptionTableEntry_t optSharedOptionTable[];
extern const size_t optSharedOptionTableRows;  // 438

// A retired option: keyword, shortest abbreviation, id, whether the server administered
// it, and the version and release that retired it.  The table ends with id 999.
struct optExpiredOption_t {
  const char* keyword;
  uint16_t minimum;
  uint16_t id;
  uint16_t serverAdministered;
  uint16_t version;
  uint16_t release;
};
extern const optExpiredOption_t optExpiredOptionTable[];

// The rows with an index by id.
class optSharedTable {
 public:
  // Walks rows in order up to the row whose id is lastId; without memory for the
  // index the object has none (hasIndex false).
  optSharedTable(const optSharedOptionTableEntry_t* rows, int16_t lastId);
  ~optSharedTable();
  optSharedTable(const optSharedTable&) = delete;
  optSharedTable& operator=(const optSharedTable&) = delete;

  bool hasIndex() const { return index_ != nullptr; }
  // Id of the first row the upper-case word abbreviates; negated for a command
  // keyword; lastId when none before the terminator accepts it.
  int optSTStringToId(const char* word) const;
  // The row of id (taken as unsigned 16 bits) when below lastId, else null.
  const optSharedOptionTableEntry_t* optSTGetEntry(int id) const;
  const char* optSTGetKeyWord(int id) const;
  // True when id is below 999, has a row and word abbreviates its keyword.
  bool optSTAbbrev(const char* word, int id) const;
  int16_t lastId() const { return lastId_; }
  const optSharedOptionTableEntry_t* rows() const { return rows_; }

 private:
  const optSharedOptionTableEntry_t* rows_;
  const optSharedOptionTableEntry_t** index_;  // lastId + 1 entries; last row of each id
  int16_t lastId_;
};

// True when the option's value is a secret (a password or a key), which reports and
// listings show masked.  A negative id (a command keyword) is never one.
bool optIsSecretOption(int id);
// True when the keyword (any case, abbreviated as an options file may) names an option
// whose value is a secret.
bool optIsSecretKeyword(const char* keyword, size_t length);
