// The restore engine's backup-set query as the file layer uses it.
#pragma once

#include <cstdint>

#include "common/ut/date.h"

class Sess_o;
struct LinkedList_t;

// Name size of a backup set (with its terminating zero).
constexpr unsigned RS_BACKUPSET_NAME_SIZE = 65;

// One backup set found by hlQryBackupSet; allocated in the caller's pool.
struct backupSetDesc_t {
  char name[RS_BACKUPSET_NAME_SIZE];
  uint8_t tocExists;  // 1 when the set has a table of contents
  uint64_t tocObjId;  // object id of the table of contents
  nfDate insDate;     // when the set was made
  uint32_t retention; // days; 10000 keeps it without limit
  char description[256];
};

// Queries the backup sets of a node that match pattern and appends one
// backupSetDesc_t (from pool) per set to list: 0, 42 when none matches, else a code.
int hlQryBackupSet(Sess_o* sess, LinkedList_t* list, int pool, const char* nodeName, const char* ownerName,
                   const char* pattern, const char* backupSetName, uint8_t dataType, uint8_t backupSetDataType);

// The restore engine's query helpers are not part of this build: hlQryBackupSet goes
// through this entry, which the restore engine (or a test) installs.  Without one it
// traces what is missing and answers 131.  Null restores the empty entry.
using hlQryBackupSetFn = int (*)(Sess_o* sess, LinkedList_t* list, int pool, const char* nodeName,
                                 const char* ownerName, const char* pattern, const char* backupSetName,
                                 uint8_t dataType, uint8_t backupSetDataType);
void rsInstallQryBackupSet(hlQryBackupSetFn fn);
