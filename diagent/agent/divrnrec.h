// The result records of the mail-server plug-in's queries, as the agent and the plug-in
// share them: the plug-in fills the records the caller hands to vrnGetNextQObj.  Texts
// are NUL-terminated within their arrays; the plug-in must terminate them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ut/pivrn.h"

// One name of a query's name list; the list is a stack linked through next.
struct nameString_t {
  char name[1281];
  nameString_t* next;
};

// The plug-in's session: the node it serves (its second name when the first is empty)
// and the mail server it speaks to.
struct vrnApiSessInfo {
  char nodeName[65];
  char nodeName2[65];
  char serverName[256];
};

struct vrnzorApiVersion {
  uint16_t version, release, level, subLevel;
};

struct vrnServerInfo_t {
  char serverName[256];
  char serverBuild[256];
  uint16_t serverLevel;
  uint16_t loggedLevel;
  uint8_t orxEnabled;  // the database product's names below are set
  char orxDatabaseName[256];
  char orxInstanceName[256];
};

struct vrnDbInfoEnt_t {
  char dbName[1280];
  char dbTitle[256];
  char lastBackup[64];  // "date time", or a date alone
  uint64_t sizeKb;
  uint16_t logged;
  uint8_t isDir;
  char orxClassName[256];
  char orxGroupName[256];
};

// The backup-data record the GUI receives unread (3,064 bytes); the agent reads these
// fields of it.
struct vrnqryRespBackupData {
  uint64_t size;
  uint32_t backupInfo;
  uint8_t active;
  uint8_t reserved1[3];
  piDate lastBackup;
  char pathPart[1280];
  char namePart[1280];
  char mcName[31];
  uint8_t reserved2[3064 - 16 - sizeof(piDate) - 1280 - 1280 - 31];
};
static_assert(sizeof(vrnqryRespBackupData) == 3064, "the backup-data record is 3,064 bytes");
static_assert(offsetof(vrnqryRespBackupData, lastBackup) == 16, "the backup date follows the size and flags");

struct vrnOrxInfo_t {
  char dbName[256];
  char className[256];
  char groupName[256];
};
