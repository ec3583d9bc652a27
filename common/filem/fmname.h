// The file-name object: one file-system object named as file space (fs), path (hl,
// beginning with the delimiter) and file name (ll, the last component with its
// leading delimiter), whose plain concatenation is the full name.  Every text of an
// object lives in the memory pool whose handle is the record's first field, so the
// object and every text ever set on it go away with that pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

struct LinkedList_t;
struct _CorrCInfo;

typedef char osChar_t;

constexpr uint32_t NULL_FSID = 0;
constexpr uint32_t FM_FSTYPE_UNKNOWN = 0xFFFF;
// Name space whose names are '.'-led components written in reverse order.
constexpr uint32_t FM_NAMESPACE_NDS = 8;

// fmConCat parts.
enum : int {
  FM_CAT_FS = 0,
  FM_CAT_HL = 1,
  FM_CAT_LL = 2,
  FM_CAT_ALT_HL = 5,
  FM_CAT_ALT_LL = 6,
  FM_CAT_SERVER_FS = 7
};

struct fileSpec_t {
  int32_t poolHandle;            // 1: the pool every text lives in
  uint32_t fsID;                 // 2: server's file-space id, NULL_FSID while unknown
  char* aggrName;                // 3
  char* fs;                      // 4
  char* hl;                      // 5
  char* ll;                      // 6
  char dirDelimiter;             // 7
  char volDelimiter[3];          // 8
  char dirDelimiterStr[2];       // 9
  char srvDelimiter;             // 10
  char srvDelimiterStr[2];       // 11
  char* volume;                  // 12
  char* serverName;              // 13
  char* targetService;           // 14
  void* connection;              // 15: opaque, borrowed
  uint16_t tsaType;              // 16
  uint32_t nameSpace;            // 17
  char* fullName;                // 18: cached compositions
  char* ntwFullName;             // 19
  char* fullPath;                // 20
  int32_t fullNameValid;         // 21
  int32_t fullPathValid;         // 22
  int32_t ntwFullNameValid;      // 23
  int32_t isDestination;         // 24: made by the destination parser
  uint32_t sendWord[4];          // 25-28: kept for the data-sending code
  uint8_t sendByte;              // 29
  char* deltaFileName;           // 30
  uint64_t deltaValue;           // 31
  uint32_t deltaWord;            // 32
  char* tempRawFileName;         // 33
  uint64_t sendValue;            // 34: not copied
  int32_t nwRemoteSrv;           // 35
  void* corrEntry;               // 36: _CorrCInfo of the file system, borrowed
  void* mountEntry;              // 37: borrowed
  char driveLetter;              // 38: upper case
  int32_t fsIsUncName;           // 39
  int32_t fsIsLocal;             // 40
  int32_t fnIsRoot;              // 41
  int32_t overwriteInPlace;      // 42: set by the restore access check
  uint64_t existingSize;         // 43
  int32_t longNameInfo;          // 44: dsLNInfo_t
  uint32_t serverNameSpace;      // 45
  char* altPathName;             // 46
  char* altFileName;             // 47
  int32_t useAltName;            // 48
  int32_t doRename;              // 49
  int32_t doRenameAlways;        // 50
  char* newPathName;             // 51
  char* newFileName;             // 52
  uint32_t renameToNameSpace;    // 53
  int32_t isSystemObject;        // 54
  void* systemObjectDesc;        // 55: borrowed
  int32_t fsIsVMP;               // 56
  uint32_t afsDfsFS;             // 57
  int32_t mntPntFlag;            // 58
  int32_t netAppNfsFlag;         // 59
  int32_t snapDiffIncrFlag;      // 60
  uint32_t fsBasicType;          // 61: FM_FSTYPE_UNKNOWN while unknown
  uint32_t systemObjectType;     // 62
  char* systemObjectName;        // 63: not copied
  uint8_t fsCsType;              // 64
  char escapeChar;               // 65: 0 for none
  uint32_t frontEndWord[7];      // 66-72
  char* macHfsFsName;            // 73
  int32_t bIsMacHfsFS;           // 74
  int32_t bIsFSCaseSensitive;    // 75: 1 sensitive, 0 not, else uninitialised
  uint32_t sendWord2;            // 76: not copied
  int32_t snapRootInUse;         // 77
  uint32_t nqrWord;              // 78
  uint32_t snapHandle;           // 79
  int32_t useVolAlias;           // 80
  char* volNameAlias;            // 81
  char* actualVolName;           // 82
  char actualDriveLetter;        // 83
  char* actualVolume;            // 84
  char* actualFullPath;          // 85: composed on every request
  char* actualFullName;          // 86
  uint32_t scanWord;             // 87
  uint8_t scanByte;              // 88
  uint32_t attribChangeOnly;     // 89: 1 on a journal entry that names only an attribute change
  uint32_t scanWord2;            // 90
  char* virtualFSName;           // 91
  uint32_t sendWord3;            // 92
  uint64_t groupId[2];           // 93-94
  uint8_t byte95;                // 95
  char* fsServerCorr;            // 96
  char* clientEncrKey;           // 97: zeroed before the pool is released
  char* virtualHLName;           // 98
  LinkedList_t* nameList;        // 99: texts in the pool
  uint64_t value100;             // 100
  uint32_t eaWord[2];            // 101-102
  char* ntdsPath;                // 103
  char* baseSnapshot;            // 104
  char* diffSnapshot;            // 105
  int64_t baseSnapshotTime;      // 106
  int64_t diffSnapshotTime;      // 107
  int32_t diffSnapshotCreated;   // 108
  int32_t baseSnapshotCreated;   // 109
  uint32_t word110;              // 110
  char* ontapVerString;          // 111
  char* filerHost;               // 112
  char* filerUser;               // 113
  uint32_t words114[3];          // 114-116
  uint64_t value117;             // 117
  uint32_t readStartsRecall;     // 118: all ones while unknown
  uint64_t previewSize;          // 119
  uint64_t migrStubSize;         // 120
  int32_t ownsPool;              // 1 when fmDeleteFileSpec may destroy the pool
  // Read by the backup insert verbs: the directory part sent with the virtual file-space
  // prefix for operations 31 to 33 unless suppressed; the second alias flag picks the
  // actual volume name as that prefix.
  int32_t noVirtualPrefix;
  uint32_t operation;
  int32_t volAliasInPath;
  int32_t volSeparator;          // read by the backup queries: "|" after the volume prefix
  int32_t literalNames;          // the names come from a file list
  // Read by the backup status callbacks.
  int32_t specialHandling;       // counted in the flagged line of the final statistics
  uint64_t specialBytes;         // its byte count
  int32_t failProcessed;         // a failure of the object also counts as processed
  int32_t failFlagged;           // a failure of the object counts in the failed-flagged count
  int32_t groupFlag;             // the object belongs to a group
  uint64_t groupLeaderId;
  // A name the journal daemon answered, and the time its change was journaled.
  int32_t fromJournal;
  int64_t journalInsertTime;
  // The end-of-request processing of the request this names (FM_POSTPROC_*).
  int32_t postProcessing;
  // The folder fs and hl name as the walk's listing saw it, its device and inode: that
  // folder is read, and its objects opened, only while it is still that folder.  0 while
  // not known; setting the path clears it.
  int32_t folderSeen;
  uint64_t folderDev;
  uint64_t folderIno;
  // The real name of a file space known by another (null for none), and whether the
  // high-level name is sent with it in front ("real|hl").
  char* realFsName;
  int32_t realFsInHL;
};

// Post-processing states of a request's file specification: a re-driven group leader
// is in progress (its end skips the session check and the snapshot steps), a finished
// request complete.
constexpr int32_t FM_POSTPROC_IN_PROGRESS = 1;
constexpr int32_t FM_POSTPROC_COMPLETE = 2;

// The volume description the parsers fill while they split a name.
struct volSpec_t {
  int32_t poolHandle;
  uint32_t word;
  char* fs;
  char dirDelimiter;
  char volDelimiter[3];
  char dirDelimiterStr[2];
  char* volumeName;
  char* serverName;
  char* agentName;
  void* connection;
  uint16_t tsaType;
  uint32_t nameSpace;
  int32_t fsIsUncName;
  int32_t fsIsLocal;
  char driveLetter;
  int32_t fsIsVMP;
  int32_t mntPntFlag;
  uint32_t afsDfsFS;
  char* macHfsFsName;
  int32_t bIsMacHfsFS;
  int32_t bIsFSCaseSensitive;
};

// ---- Creation, copying, deletion --------------------------------------------

// A new object with a pool of its own; null when the record cannot be allocated.
// A pool that cannot be created ends the process (message 1075, exit code 12).
fileSpec_t* fmNewFileSpec(const osChar_t* fs, const osChar_t* hl, const osChar_t* ll);
fileSpec_t* fmNewFileSpec(const wchar_t* fs, const wchar_t* hl, const wchar_t* ll);
// A new object in the caller's pool (which owns it); null when the pool has no room.
fileSpec_t* fmMPNewFileSpec(int pool, const char* aggregate, const char* fs, const char* hl,
                            const char* ll);
// Zeroes the client encryption key and destroys the object's own pool.  Null, and an
// object living in a pool it does not own, are left alone (the key is still zeroed).
void fmDeleteFileSpec(fileSpec_t* fspec);
// A copy in the pool of fspec itself: it ends when fspec is deleted.
fileSpec_t* fmCopyFileSpec(fileSpec_t* fspec);
// A copy in the given pool; null for a null fspec, the pool -1 or no memory.
fileSpec_t* fmMPCopyFileSpec(int pool, fileSpec_t* fspec);
// A deep copy with a pool of its own; names (when given) supplies fs, hl, ll, the
// cached compositions and the root flag.
fileSpec_t* fmFileSpecDup(fileSpec_t* fspec, fileSpec_t* names);
// Every field but the pool, fs, hl and ll to its default.
void fmInitFileSpec(fileSpec_t* fspec);
void InitFileSpec(fileSpec_t* fspec);
// Dump under TR_FS.
void fmPrintFileSpec(fileSpec_t* fspec);

volSpec_t* fmNewVolSpec(const char* fs);
void fmDeleteVolSpec(volSpec_t* vol);

int fmSetVolFileSpace(volSpec_t* vol, const char* text);
int fmSetVolumeName(volSpec_t* vol, const char* text);
int fmSetVolConnection(volSpec_t* vol, void* connection);
int fmSetVolTsaType(volSpec_t* vol, uint16_t type);
int fmSetVolNameSpace(volSpec_t* vol, uint32_t nameSpace);
int fmSetVolDirDelimiter(volSpec_t* vol, char c);
int fmSetVolVolDelimiter(volSpec_t* vol, const char* text);
int fmSetVolNTWServer(volSpec_t* vol, const char* text);
int fmSetVolNTWAgent(volSpec_t* vol, const char* text);
int fmSetVolDriveLetter(volSpec_t* vol, char c);
int fmSetVolFsIsUncName(volSpec_t* vol, int32_t flag);
int fmSetVolFsIsLocal(volSpec_t* vol, int32_t flag);
int fmSetVolFsIsVMP(volSpec_t* vol, int32_t flag);
int fmSetVolMntPntFlag(volSpec_t* vol, int32_t flag);
int fmSetVolAfsDfsFS(volSpec_t* vol, uint32_t kind);
int fmSetVolMacHfsFsName(volSpec_t* vol, const char* text);
int fmSetVolBIsMacHfsFS(volSpec_t* vol, int32_t flag);
int fmSetVolBIsFSCaseSensitive(volSpec_t* vol, int32_t value);

// ---- Text setters: 0, 102 (copy failed) or 109 (missing object) ----------------

int fmSetAggrName(fileSpec_t* fspec, const char* text);
int fmSetFileSpace(fileSpec_t* fspec, const char* text);
int fmSetFileSpace(fileSpec_t* fspec, const wchar_t* text);
int fmSetPathName(fileSpec_t* fspec, const char* text);
int fmSetPathName(fileSpec_t* fspec, const wchar_t* text);
int fmSetFileName(fileSpec_t* fspec, const char* text);
int fmSetFileName(fileSpec_t* fspec, const wchar_t* text);
int fmzSetPathName(fileSpec_t* fspec, const char* text, size_t count);
int fmzSetFileName(fileSpec_t* fspec, const char* text, size_t count);
int fmSetVolume(fileSpec_t* fspec, const char* text);
int fmSetNTWServer(fileSpec_t* fspec, const char* text);
int fmSetNTWAgent(fileSpec_t* fspec, const char* text);
int fmMPSetAggrName(int pool, fileSpec_t* fspec, const char* text);
int fmMPSetFileSpace(int pool, fileSpec_t* fspec, const char* text);
int fmMPSetPathName(int pool, fileSpec_t* fspec, const char* text);
int fmMPSetFileName(int pool, fileSpec_t* fspec, const char* text);
int fmMPSetVolume(int pool, fileSpec_t* fspec, const char* text);
int fmMPSetNTWServer(int pool, fileSpec_t* fspec, const char* text);
int fmMPSetNTWAgent(int pool, fileSpec_t* fspec, const char* text);
int fmSetFsServerCorr(fileSpec_t* fspec, const char* text);
int fmSetVirtualFSName(fileSpec_t* fspec, const char* text);
int fmSetVirtualFSName(fileSpec_t* fspec, const wchar_t* text);
int fmSetVirtualHLName(fileSpec_t* fspec, const char* text);
int fmSetVirtualHLName(fileSpec_t* fspec, const wchar_t* text);
int fmSetNTDSPath(fileSpec_t* fspec, const char* text);
int fmSetNTDSPath(fileSpec_t* fspec, const wchar_t* text);
int fmSetAltPathName(fileSpec_t* fspec, const char* text);
int fmSetAltFileName(fileSpec_t* fspec, const char* text);
int fmSetNewPathName(fileSpec_t* fspec, const char* text);
int fmSetNewFileName(fileSpec_t* fspec, const char* text);
int fmSetMacHfsFsName(fileSpec_t* fspec, const char* text);
int fmSetClientEncrKey(fileSpec_t* fspec, const char* text);
int fmSetBaseSnapshot(fileSpec_t* fspec, const char* text);
int fmSetDiffSnapshot(fileSpec_t* fspec, const char* text);
int fmSetOntapVerString(fileSpec_t* fspec, const char* text);
int fmSetFilerUser(fileSpec_t* fspec, const char* text);
int fmSetFilerHost(fileSpec_t* fspec, const char* text);
int fmSetVolNameAlias(fileSpec_t* fspec, const char* text);
int fmSetActualVolName(fileSpec_t* fspec, const char* text);
int fmSetActualVolume(fileSpec_t* fspec, const char* text);
int fmSetDeltaFileName(fileSpec_t* fspec, const char* text);
int fmSetTempRawEfsFileName(fileSpec_t* fspec, const char* text);
int fmSetSystemObjectName(fileSpec_t* fspec, const char* text);

// ---- Value setters (0 unless noted; 109 for a missing object) ----------------

int fmSetfsID(fileSpec_t* fspec, uint32_t id);
int fmSetTsaType(fileSpec_t* fspec, uint16_t type);
int fmSetnwremoteSrv(fileSpec_t* fspec, int32_t flag);
int fmSetNameSpace(fileSpec_t* fspec, uint32_t nameSpace);
int fmSetLocalNameSpace(fileSpec_t* fspec, uint32_t nameSpace);
int fmSetConnection(fileSpec_t* fspec, void* connection);
int fmSetCorrEntry(fileSpec_t* fspec, void* entry);
int fmSetMountEntry(fileSpec_t* fspec, void* entry);
void fmSetFsBasicType(fileSpec_t* fspec, uint32_t type);
int fmSetBIsMacHfsFS(fileSpec_t* fspec, int32_t flag);
int fmSetDriveLetter(fileSpec_t* fspec, char c);
int fmSetActualDriveLetter(fileSpec_t* fspec, char c);
int fmSetFsIsUncName(fileSpec_t* fspec, int32_t flag);
int fmSetFsIsLocal(fileSpec_t* fspec, int32_t flag);
int fmSetFnIsRoot(fileSpec_t* fspec, int32_t flag);
int fmSetLongNameInfo(fileSpec_t* fspec, int32_t info);
int fmSetServerNameSpace(fileSpec_t* fspec, uint32_t nameSpace);
int fmSetUseAltName(fileSpec_t* fspec, int32_t flag);
int fmSetDoRename(fileSpec_t* fspec, int32_t flag);
int fmSetDoRenameAlways(fileSpec_t* fspec, int32_t flag);
int fmSetRenameToNameSpace(fileSpec_t* fspec, uint32_t nameSpace);
void fmSetFsCsType(fileSpec_t* fspec, uint8_t type);
int fmSetFsIsVMP(fileSpec_t* fspec, int32_t flag);
int fmSetMntPntFlag(fileSpec_t* fspec, int32_t flag);
int fmSetNetAppNfsFlag(fileSpec_t* fspec, int32_t flag);
int fmSetSnapDiffIncrFlag(fileSpec_t* fspec, int32_t flag);
int fmSetAfsDfsFS(fileSpec_t* fspec, uint32_t kind);
void fmSetSystemObjectType(fileSpec_t* fspec, uint32_t type);
int fmSetSnapHandle(fileSpec_t* fspec, uint32_t handle);  // 102 for a missing object
void fmSetBaseSnapshotTime(fileSpec_t* fspec, int64_t t);
void fmSetDiffSnapshotTime(fileSpec_t* fspec, int64_t t);
void fmSetBaseSnapshotCreatedFlag(fileSpec_t* fspec, int32_t flag);
void fmSetDiffSnapshotCreatedFlag(fileSpec_t* fspec, int32_t flag);
int fmSetReadStartsRecall(fileSpec_t* fspec, uint32_t value);
int fmSetPreviewSize(fileSpec_t* fspec, uint64_t size);
int fmSetMigrStubSize(fileSpec_t* fspec, uint64_t size);

int fmSetDirDelimiter(fileSpec_t* fspec, char c);
int fmSetSrvDelimiter(fileSpec_t* fspec, char c);
int fmSetVolDelimiter(fileSpec_t* fspec, const char* text);  // at most two characters
int fmSetDelimiters(fileSpec_t* fspec, int value);           // no effect

// ---- Getters ------------------------------------------------------------------

uint32_t fmGetSnapHandle(fileSpec_t* fspec);
const char* fmGetVolNameAlias(fileSpec_t* fspec);
const char* fmGetBaseSnapshot(fileSpec_t* fspec);
const char* fmGetDiffSnapshot(fileSpec_t* fspec);
const char* fmGetOntapVerString(fileSpec_t* fspec);
const char* fmGetFilerUser(fileSpec_t* fspec);
const char* fmGetFilerHost(fileSpec_t* fspec);
int64_t fmGetBaseSnapshotTime(fileSpec_t* fspec);
int64_t fmGetDiffSnapshotTime(fileSpec_t* fspec);
int32_t fmGetBaseSnapshotCreatedFlag(fileSpec_t* fspec);
int32_t fmGetDiffSnapshotCreatedFlag(fileSpec_t* fspec);
uint32_t fmGetReadStartsRecall(fileSpec_t* fspec);
uint64_t fmGetPreviewSize(fileSpec_t* fspec);
int32_t fmIsCaseSensitive(fileSpec_t* fspec);
// The actual volume name while the alias is in use, else fs; null for null.
const char* fmGetActualFileSpace(fileSpec_t* fspec);
// A pool copy of the volume; null for null or no memory.
char* fmGetRealVolume(fileSpec_t* fspec);
// The snapshot times as date texts copied into out (room for 64 bytes).
void fmGetBaseTimeStampStr(fileSpec_t* fspec, char* out);
void fmGetDiffTimeStampStr(fileSpec_t* fspec, char* out);

// Platform hooks of this platform.
int fmSetSystemObjectSpec(fileSpec_t* fspec, void* desc);  // 0
int fmSetFSStatusFlagBits(fileSpec_t* fspec);  // 0, -1 for null
int fmIsFileSizeChecked(fileSpec_t* fspec);    // 0, 1 for null

// ---- Composition (texts in the object's pool; null when the pool has no room) --

char* fmGetFullName(fileSpec_t* fspec);
char* fmGetFullPath(fileSpec_t* fspec);
// "{fs}hl ll", composed on every call.
char* fmGetFullBracedName(fileSpec_t* fspec);
char* fmGetNTWFullName(fileSpec_t* fspec);
char* fmGetActualFullName(fileSpec_t* fspec);
char* fmGetActualFullPath(fileSpec_t* fspec);

// ---- Editing --------------------------------------------------------------------

int fmConCat(fileSpec_t* fspec, const char* text, int part);
int fmMPConCat(int pool, fileSpec_t* fspec, const char* text, int part);
// Rebuilds a '.'-led name with its components in reverse order, in place.
int fmNDSReverse(char* text);
int fmMoveHLtoLL(fileSpec_t* fspec);
int fmSwapAltName(fileSpec_t* fspec);
int fmUpperCaseFullName(fileSpec_t* fspec);

// ---- Delimiters (escape 0: none) ------------------------------------------------

int fmIsDelimiterCheck(const char* start, const char* p, char delim, char escape);
int fmCountDelimiters(const char* text, char delim, char escape);
const char* fmDirectoryAtCount(const char* text, int n, char delim, char escape);
int fmConvertCharacter(char* buf, size_t length, char from, char to);
// The last real delimiter of text, or null.
const char* fmLastDelimiter(const char* text, char delim, char escape);

// ---- Volume alias and case sensitivity -----------------------------------------

int fmUseVolNameAlias(fileSpec_t* fspec);
int fmSetSpecUseVolAlias(fileSpec_t* fspec, int32_t on);
void fmParseUncName(fileSpec_t* fspec, int followLinks);

// File-system examination used by the case-sensitivity setter and the backup parser:
// 0 with the basic type and case sensitivity of fspec's file system, or a code.
typedef int (*fmStatFSFn_t)(fileSpec_t* fspec, uint32_t* basicType, int32_t* caseSensitive);
// Replaces the examination (null: the installed one); tests hand in a fixed answer
// this way.
void fmSetStatFSFn(fmStatFSFn_t fn);
// Installs the examination fmStatFS answers with when no replacement is set: the
// file-system layer installs fioStatFS's when it is loaded.  Returns the one replaced.
fmStatFSFn_t fmInstallStatFS(fmStatFSFn_t fn);
// The replacement's answer, else the installed examination's, else 131 (none
// installed); 109 for a null fspec.
int fmStatFS(fileSpec_t* fspec, uint32_t* basicType, int32_t* caseSensitive);

void fmSetFSCaseSensitivity(fileSpec_t* fspec);
void fmSetFSCaseSensitivity(fileSpec_t* fspec, int32_t value);
// From a local file-system table entry; without one as fmSetFSCaseSensitivity(fspec).
// Defined with the table.
void fmSetFSCaseSensitivity(fileSpec_t* fspec, const _CorrCInfo* entry);
int32_t fmGetbIsCaseSensitive(fileSpec_t* fspec);
