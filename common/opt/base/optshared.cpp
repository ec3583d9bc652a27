// The shared keyword table and its lookup.
#include "common/opt/base/optshared.h"

#include <cstdlib>
#include <cstring>

#include "common/string/tokutil.h"

// Maps keyword text to option ids and back, and tells which options are secret. Text lookups walk
// the rows in order and accept abbreviations, while lookups by id use an index built by the
// constructor. Both point into the caller's rows, which must outlive the table object.
const optSharedOptionTableEntry_t optSharedOptionTable[] = {
#define OPT_KEYWORD(name, kw, min, id, kind, mark) {kw, min, id, kind, mark},
#include "common/opt/base/opttables.def"
#undef OPT_KEYWORD
};
const size_t optSharedOptionTableRows = sizeof optSharedOptionTable / sizeof optSharedOptionTable[0];

// No option of this client has been retired yet.
const optExpiredOption_t optExpiredOptionTable[] = {
    {"ZZZLASTENTRY", 3, 999, 0, 0, 0},
};

optSharedTable::optSharedTable(const optSharedOptionTableEntry_t* rows, int16_t lastId)
    : rows_(rows), index_(nullptr), lastId_(lastId) {
  if (lastId < 0) return;
  index_ = static_cast<const optSharedOptionTableEntry_t**>(
      calloc(static_cast<size_t>(lastId) + 1, sizeof(*index_)));
  if (!index_) return;
  // Of several keywords with one id, the last is indexed.
  for (const optSharedOptionTableEntry_t* r = rows; r; ++r) {
    if (r->id > lastId) break;
    index_[r->id] = r;
    if (r->id == lastId) break;
  }
}

optSharedTable::~optSharedTable() { free(index_); }

// Row order settles ambiguous abbreviations, and the rows must end with an id of at least lastId_.
int optSharedTable::optSTStringToId(const char* word) const {
  for (const optSharedOptionTableEntry_t* r = rows_; r->id < lastId_; ++r) {
    if (Abbrev(word, r->keyword, r->minimum)) return r->kind == OPT_KW_COMMAND ? -r->id : r->id;
  }
  return lastId_;
}

const optSharedOptionTableEntry_t* optSharedTable::optSTGetEntry(int id) const {
  // The cast makes small negative ids large, so one comparison refuses them too: -5 becomes 65531.
  uint16_t u = static_cast<uint16_t>(id);
  if (!index_ || u >= static_cast<uint16_t>(lastId_)) return nullptr;
  return index_[u];
}

const char* optSharedTable::optSTGetKeyWord(int id) const {
  if (id < 0) return nullptr;
  const optSharedOptionTableEntry_t* r = optSTGetEntry(id);
  return r ? r->keyword : nullptr;
}

bool optSharedTable::optSTAbbrev(const char* word, int id) const {
  if (id < 0 || id >= 999) return false;
  const optSharedOptionTableEntry_t* r = optSTGetEntry(id);
  return r && Abbrev(word, r->keyword, r->minimum);
}

bool optIsSecretOption(int id) {
  // The case labels are generated, so listing an option twice fails to compile.
  switch (id) {
#define OPT_SECRET(name) case OPTID_##name:
#include "common/opt/base/opttables.def"
#undef OPT_SECRET
      return true;
    default:
      return false;
  }
}

bool optIsSecretKeyword(const char* keyword, size_t length) {
  char word[64];
  // keyword need not be terminated; up to 63 characters are copied.
  if (!keyword || length == 0 || length >= sizeof word) return false;  // longer than any keyword
  for (size_t i = 0; i < length; ++i) {
    const char c = keyword[i];
    word[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  word[length] = '\0';
  // Built once, on the first call that gets here. Abbreviations of a secret keyword are recognised
  // too.
  static const optSharedTable table(optSharedOptionTable, OPT_LAST_ID);
  return optIsSecretOption(table.optSTStringToId(word));
}
