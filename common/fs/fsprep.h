// Preparing a file space for an operation: tying a file-name object to the client
// and server file-space tables, and whether the file system of a name is there.
#pragma once

#include <cstdint>

class Sess_o;
struct corrCTable_t;
struct corrSTable_t;
struct _CorrSInfo;
struct fileSpec_t;

// Codes of fsPrepareFilespace besides 0 and the registration's own.
enum : int {
  RC_FSP_NO_SERVER_ENTRY = 124,
  RC_FSP_DUP_NAME = 600,
  RC_FSP_NO_LABEL = 601,
  RC_FSP_NOT_FOUND = 3007,
  RC_FSP_DRIVE_NOT_REMOTE = 3008,
  RC_FSP_NOT_CLUSTER_LETTER = 3018,
  RC_FSP_NOT_CLUSTER = 3019,
  RC_FSP_CLUSTER_OFF_LETTER = 3020,
  RC_FSP_CLUSTER_OFF = 3021,
  RC_FSP_CLUSTER_REMOTE = 3024,
  RC_FSP_WITNESS = 3025,
  RC_FSP_SHARE_REFUSED = -1
};

// Ties fspec to both tables, registering its file space when new; the server name of
// the file space into *fsNameOut (a text of the tables or of fspec).
int fsPrepareFilespace(Sess_o* sess, corrCTable_t* cTable, corrSTable_t* sTable, fileSpec_t* fspec,
                       const char** fsNameOut, const char* label);
// The server side only: 0, or 2 when the file space is not in the table.
int fsPrepareFilespaceForRestore(Sess_o* sess, corrSTable_t* sTable, _CorrSInfo* entry, fileSpec_t* fspec,
                                 const char** fsNameOut);
// 0 when the file system of fspec is mounted and readable; else 109, 102, 124 or the
// file-system information's code, after its message.  A null table is made for the
// call from the mount table of listKind.
int fsCheckAvailability(fileSpec_t* fspec, corrCTable_t* cTable, uint32_t listKind, int followLinks);
