// The code of the client function being run: handed to the backup controller, the
// statistics block, the task status and the policy binding.
#pragma once

#include <cstdint>

typedef int32_t cliFuncState_t;

enum : cliFuncState_t {
  CLI_FUNC_BACKUP_INCR = 0,
  CLI_FUNC_BACKUP_SEL = 1,
  CLI_FUNC_BACKUP_2 = 2,
  CLI_FUNC_ARCHIVE = 3,
  CLI_FUNC_ARCHIVE_LIKE = 4,
  CLI_FUNC_RESTORE = 5,
  CLI_FUNC_RETRIEVE = 6,
  CLI_FUNC_SPACEMGMT = 7,
  CLI_FUNC_IMAGE = 14,          // image backup
  CLI_FUNC_IMAGE_15 = 15,
  CLI_FUNC_EXPIRE = 16,         // expiring the backup versions a list names
  CLI_FUNC_NAS = 17,            // NAS backup
  CLI_FUNC_NAS_RESTORE = 20,    // NAS restore
  CLI_FUNC_IMAGE_21 = 21,
  CLI_FUNC_GROUP_25 = 25,
  CLI_FUNC_GROUP_26 = 26,
  CLI_FUNC_GROUP_27 = 27,
  CLI_FUNC_REMOTE_28 = 28,      // a followed server process of operation type 9
  CLI_FUNC_GROUP_DELETE = 29,
  CLI_FUNC_32 = 32,
  CLI_FUNC_REMOTE_OTHER = 33,   // a followed server process of an unknown type
  CLI_FUNC_DB_BACKUP = 39,      // database backup
  CLI_FUNC_DB_RESTORE = 40,     // database restore
  CLI_FUNC_VSS_BACKUP = 42,
  CLI_FUNC_VMFULL = 43,
};
