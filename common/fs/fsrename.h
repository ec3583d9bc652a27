// Automatic renaming of non-unicode file spaces: whether a file space is renamed on
// the server (its name gets "_OLD") so that the next backup registers it as a unicode
// file space, or marked never to be asked about again.
#pragma once

#include <cstdint>

class Sess_o;
struct corrSTable_t;
struct fileSpec_t;

enum fsRenameState_t : int {
  FSRS_NOT_SET = 0,
  FSRS_NO_THIS = 1,        // do not rename this file space, stop asking
  FSRS_NO = 2,             // no renaming (option no, or no to all)
  FSRS_SERVER_NO = 3,      // the server: no renaming at this point
  FSRS_YES_THIS = 4,       // rename this file space
  FSRS_YES_ALL = 5,        // rename all (option yes, or yes to all)
  FSRS_SERVER_FORCE = 6,   // the server forces renaming of all
  FSRS_PROMPT = 7,         // ask the user
  FSRS_NO_ACTION = 8,      // the prompt was cancelled or gave another answer
  FSRS_MB_CHECK = 9,       // multi-byte file space, check before renaming
  FSRS_MB_NEVER = 10,      // multi-byte file space set to no renaming
  FSRS_UNICODE = 11,       // unicode file space, nothing to do
  FSRS_NOT_APPLICABLE = 12
};

// Update actions of the rename.
enum : uint64_t { FSRS_ACTION_NEVER_PROMPT = 0x200, FSRS_ACTION_RENAME = 0x201 };
// Longest file-space name.
constexpr unsigned FSRS_NAME_MAX = 1024;

// The decision for the session: 0, or 102 for a null argument or no option store.
int fsGetFsRenameState(Sess_o* sess, fsRenameState_t* state);
// The file space of fspec on the server, refreshing the table: 0, or 102.
int fsGetFsRenameId(Sess_o* sess, fileSpec_t* fspec, uint32_t* fsIDOut, corrSTable_t* sTable, int* foundOut,
                    fsRenameState_t* state);
// The state for a prompt's answer.
fsRenameState_t fsSwitchRcToFsrs(int rc);
// Updates the file space on the server as the state says: 0 or a code.
int fsUpdFilespace(Sess_o* sess, fileSpec_t* fspec, uint32_t fsID, corrSTable_t* sTable, fsRenameState_t state);
// Sends the rename-state update (action 0x200 or 0x201) with the name: 0 or a code.
int fsUpdFsRenameState(Sess_o* sess, uint64_t action, uint32_t fsID, const char* name);
// The old name with "_OLD" (numbered when taken) into newName (FSRS_NAME_MAX + 1
// bytes): 0, or 102 for a null argument.
int fsPrepareNewFsName(char* newName, const char* oldName, corrSTable_t* sTable);
