// The node's restartable restore sessions as the restore engine lists them: a list of
// entries taken from one memory pool, filled from the server's restore query.
#pragma once

#include <cstdint>

#include "common/cu/curestor.h"

class Sess_o;

struct RestartList_t {
  unsigned short (*GetNumEntries)(RestartList_t* list);
  // The entry at a 0-based index, or null.
  RestartEntry_t* (*GetItemAt)(RestartList_t* list, unsigned index);
  // A new entry from the server's record and option data, appended; null when the
  // data do not fit the entry's fields or memory runs out.
  RestartEntry_t* (*AddRestartItem)(RestartList_t* list, RestartOpts_t* opts, const unsigned char* data,
                                    unsigned short len, const char* node, const char* owner);
  void* privData;
};

// A new empty list; null when its pool or entry list cannot be made.
RestartList_t* new_RestartList();
void delete_RestartList(RestartList_t* list);

// Codes of createRestartEntry.
enum : int { RESTART_ENTRY_OK = 0, RESTART_ENTRY_BAD_DATA = 1, RESTART_ENTRY_NO_MEMORY = 2 };
// Fills entry (zeroed first) from the record and its option data: three option bytes,
// the source and destination operands (each a 2-byte big-endian length and its bytes),
// the if-newer byte and, when the data go on, the sub-path the same way.  Option data
// cut short or an operand longer than its field give RESTART_ENTRY_BAD_DATA.
int fillRestartEntry(RestartEntry_t* entry, const RestartOpts_t* opts, const unsigned char* data, unsigned len,
                     const char* node, const char* owner);
// An entry from the pool, filled; null on bad data or no memory (*why tells which).
RestartEntry_t* createRestartEntry(int pool, const RestartOpts_t* opts, const unsigned char* data, unsigned len,
                                   const char* node, const char* owner, int* why);

// The node's restartable restores into list: 0; 2 when there is none; -1 when an entry
// cannot be added, its option data not fitting or no memory (the list keeps those added
// so far); or the query's code.
int rmGetRestartList(Sess_o* sess, const char* node, const char* owner, RestartList_t* list);
