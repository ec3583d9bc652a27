// The restore step of a mail-database request: each database of the request's list goes
// to the mail-server plug-in through the request's operation object, which reports
// through the restore object's callback.
#pragma once

#include <cstdint>

struct RestoreSpec_t;
struct vrnqryRespBackupData;

// One entry of a request's mail-database list (vrnDbList): the database, the name it is
// restored under, its backup as the query answered, and the entry's own values and texts,
// which go to the plug-in unchanged.
struct vrnRestEntry_t {
  const char* dbName;
  const char* entryName;
  vrnqryRespBackupData* data;
  int32_t value;
  const char* texts[4];
  int32_t values[2];
};

// The mail-database restore's message buffer: 2,303 characters and a terminator.
constexpr int kVrnRestMsgLen = 2303;

// The last database's result (0 for an empty list), 102 when the callback record cannot
// be made, 131 without an operation object.
int DoVrnRestore(void* restoreObj, RestoreSpec_t* req);
