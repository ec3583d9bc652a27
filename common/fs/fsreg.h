// File-space registration and update: registering a local file system as a file space
// of the node (or refreshing the figures the server keeps), the single-attribute
// updates that share its look-up, and the renaming of a file space whose volume or
// name comparison changed.  Each call is one exchange on a session the caller holds.
#pragma once

#include <cstdint>

#include "common/ut/date.h"
#include "common/ut/base/rc.h"

class Sess_o;
struct fileSpaceInfo_t;
struct fileSpec_t;
struct fioStatFSInfo;

enum : uint16_t { FS_ACTIONS_REFRESH = 0xE4 };  // information, capacity, occupancy, delimiter

// Registers or refreshes the file space named in record for the file system of fspec; on
// success record holds the server's record and fspec the id, server name, code set and
// HFS flag.  6700 for a read-only (fail-over) file space.
int fsCheckAdd(Sess_o* sess, fileSpaceInfo_t* record, fileSpec_t* fspec);
// Sends the date action (0x08, 0x10, 0x100, 0x400) for the file space; with dateOut the
// file space is looked up again and the date of the action returned.
int fsIncrDateUpdate(Sess_o* sess, uint32_t fsID, const char* fsName, uint32_t action, nfDate* dateOut);
// Renames the file space named name, whose id must be fsID, to newName.
int fsNameUpdate(Sess_o* sess, uint32_t fsID, const char* name, const char* newName);
int fsTypeUpdate(Sess_o* sess, const char* fsName, const char* newType, const char* hfsName);
int fsDirDelimiterUpdate(Sess_o* sess, const char* fsName, char delimiter);
// RC_NOT_SUPPORTED: drive letters are not updated on this platform.
int fsDriveUpdate(Sess_o* sess, const char* fsName, char drive);
// 0: there are no volume labels here, and nothing is written.
int fsGetLabel(const char* path, char* label);
// Renames the file space of a volume whose name changed (label to file-system name).
int fsNameMigrate(Sess_o* sess, fileSpec_t* fspec, fioStatFSInfo* info);
// Joins the file spaces whose names differ from the information's lower-case file-system
// name only by case: one keeps the name, the others become NAME_save_NN.
int fsNameMigrateVMP(Sess_o* sess, fileSpec_t* fspec, fioStatFSInfo* info);

// The file-system information of fspec: the virtual one for a virtual file-space name.
// Replaceable for tests (null restores the default).
typedef int (*fsStatFn_t)(fileSpec_t* fspec, fioStatFSInfo* info);
void fsSetStatFn(fsStatFn_t fn);
