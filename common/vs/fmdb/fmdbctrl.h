// What the three catalog databases share: the control record's reader, the recovery
// check made before a file is first opened, the folder and file names, and the dates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/db/jbbtreev.h"
#include "common/ut/listsort.h"
#include "common/vs/fmdb/fmdbrec.h"

constexpr char FMDB_DIR_NAME[] = ".KvtFmDatabases";
constexpr char FMDB_FILE_PREFIX[] = "KvtFm__";
constexpr char FMDB_FILE_SUFFIX[] = ".KvtFmDb";
constexpr char FMDB_SAVED_SUFFIX[] = ".SaveDb";
constexpr char FMDB_DAMAGED_SUFFIX[] = ".CorruptDb";
constexpr char FMDB_NPDB_NAME[] = "NodePolicyProxyDB";
constexpr char FMDB_NPDB_LOCK[] = "Global\\FmDbNodeProxyLock";
constexpr char FMDB_FSDB_LOCK[] = "Global\\FmDbFilespacesLock_";
constexpr char FMDB_OBJDB_LOCK[] = "Global\\FmDbObjectsLock_";
constexpr char FMDB_NPDB_TITLE[] = "SnapriftManager Virtual Server (NodeProxy)";
constexpr char FMDB_FSDB_TITLE[] = "SnapriftManager Virtual Server (FileSpaces)";
constexpr char FMDB_OBJDB_TITLE[] = "SnapriftManager Virtual Server (Objects)";
constexpr char FMDB_PLATFORM[] = "Windows";  // the text every platform writes

enum : unsigned { FMDB_MSG_RESTORED = 1700 };
enum : int { FMDB_NAME_BUF = 1280 };

// Reads a file's control record without opening it: 0; -1 (null or empty name, null
// output); 104 (no file); 152, 224, 225, 227, 228 from the store; 227 wrong magic, 226
// wrong version (226 wins).  The record keeps what was read.
int fmDbReadCtrlRec(const char* file, fmDbCntrlRecord* record, dbState_t* state);
// Whether the file may be opened, restoring it from its saved copy when it was left
// open, is corrupt, or force is 1: 0 (also for a file that does not exist), 230 or 233
// when the recovery failed, 229 when the process recorded as its opener still runs,
// another code when the file cannot be used; -1 for a null or empty name.  A restore
// keeps the damaged file as the damaged copy and logs message 1700.
int fmDbCheckRecovery(const char* file, int* restored, int force);
// Moves a damaged file without a saved copy aside as its damaged copy (the open that
// found it fails; the next one starts a new database): 0 or errno.
int fmDbSetAsideDamaged(const char* file);
dsCompare_t fmDbListCmpCB(void* a, void* b);

// Appends to out the name with "/" and "%" written as %XX, so that no name from outside
// can change the folder of a path.
void fmDbEncodeName(const char* name, char* out, size_t outSize);
// The database folder below the staging folder (created with its parents): 0 or
// the failure's code.
int fmDbBuildDirectory(const char* stagingDir, char* out, size_t outSize);

// Now, from the clock the timers use (a test can move it).
void fmDbNow(nfDate* d);
// Whole days from date to now (0 when the date is later, a large number when unset).
int fmDbDaysSince(const nfDate* d);
// The date as "MM/DD/YYYY HH:MM:SS", "(not set)" when all zero.
const char* fmDbDateText(const nfDate* d, char* out, size_t outSize);
// "dbOpened", "dbClosed" or "dbCorrupt".
const char* fmDbStateName(dbState_t state);
// Copies at most size - 1 bytes and terminates: false when the text did not fit.
bool fmDbCopyText(char* out, size_t size, const char* text);
