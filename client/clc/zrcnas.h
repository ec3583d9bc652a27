// BACKUP NAS and RESTORE NAS.
#pragma once

#include <cstdint>

class Sess_o;
class ZccBackupController;
class ZccRestoreController;
struct backupSpec;
struct fileSpec_t;
struct LinkedList_t;

// BACKUP NAS: the wait's code (4 when a file system could not be queued), -1 when the
// command stopped early, or the code of the NAS set-up.
int ZrcSelNas(Sess_o* sess);
// Queues the backup of fsName with req: 0, or the failing code (reported).
int DoNasBackup(Sess_o* sess, ZccBackupController* controller, char* fsName, backupSpec* req);
// RESTORE NAS: 0, 4 when the wait failed or objects failed, -1, 102, or a failing code.
int ZrcNasRestore(Sess_o* sess);
// The PICK list of RESTORE NAS: 0 (also when nothing was picked), 109 for more than one
// image with a destination, -1 for two images of one file system in the same state,
// 102, or a failing code.
int NasPick(Sess_o* sess, int pool, ZccRestoreController* controller, fileSpec_t* src, fileSpec_t* dst);
struct nasListData;
// The images to restore of a picked list, one per file system (its active image when an
// active and an inactive one are picked), in list order, into chosen (a slot per
// element): 0 with *count, 109 for more than one with a destination, -1 (message 1059)
// for two images of one file system in the same state.  The marks are cleared.
int NasPickChoose(LinkedList_t* list, int withDestination, nasListData** chosen, uint32_t* count);
// Shows the images of the list for picking and marks the chosen ones (none when the
// pick was cancelled): the number of entries shown, 0 for none or no memory (1098).
int pkNasPickHandler(LinkedList_t* list);

// QUERY BACKUP (1, images) and QUERY FILESPACE (2) of CLASS NAS: 0, -1, or the
// plug-in's code.
int QueryNas(int type);
// The list of QueryNas, one numbered line per element, through the paged display.
void PrintNasQuery(LinkedList_t* list, uint32_t type);
// DELETE FILESPACE of CLASS NAS: the result of closing the NAS object, or -1.
int DeleteNasFilespace();
