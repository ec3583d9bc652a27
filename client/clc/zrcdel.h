// The zorc commands that change stored objects through the restore controller: DELETE
// ARCHIVE, DELETE BACKUP, SET EVENT, EXPIRE and DELETE GROUP.  Each returns 0 when
// everything was queued and nothing failed, 4 when the command ran to its end but
// something failed (a skipped FILELIST line, a refused name, a failed object, nothing
// to process), -1 when it stopped early, 102 without memory, 104 when the FILELIST
// cannot be opened and 929 when the server lacks the capability the command needs.
#pragma once

#include <cstdint>

class Sess_o;

int ZrcDeleteArchive(Sess_o* sess);
int ZrcDeleteBackup(Sess_o* sess);
int ZrcSetRetentionEvent(Sess_o* sess);
// Also 0 when the user answers no at the question before anything is queued.
int ZrcBackExpire(Sess_o* sess);
// Also 0 when the user answers no; 27 when the node may not delete backup objects.
int ZrcDeleteGroup(Sess_o* sess);
// DELETE BACKUP and EXPIRE of one virtual machine (OBJTYPE VM): -1 after the message
// of a refused operand, node or machine, the session check's code, 929 when the server
// refuses the command form (delete only), 906 after message 1184 once the machine's file
// space is found.
int ZrcDeleteBackupVM(Sess_o* sess);
int ZrcBackExpireVM(Sess_o* sess);
// RESTORE GROUP with PICK: the group leaders below operand in a pick list.  0 with
// *groupId and nameOut (256 bytes: the leader's low-level name) filled when one was
// picked, 101 when none was (*groupId 0), -1 when the operand or the query was refused
// (after its message), or the code the query's answers ended with other than 121.
int ZrcRestoreGroupPick(Sess_o* sess, const char* operand, uint64_t* groupId, char* nameOut);
