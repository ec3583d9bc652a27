// The option store of a client program: every option value at the place its table
// row names, where each value came from, the errors met while the sources were
// read, and the values several options derive together.
//
// Value fields are named after their keyword (TCPPORT tcpPort, SUBFILECACHEPATH
// subfileCachePath, NRTABLESIZE nrTableSize ...); opttables.def lists them with
// their rows.  Texts lie inline; owned texts and lists are reached through pointers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/opt/ie/matchx.h"
#include "common/opt/opterr.h"
#include "common/opt/optmcrec.h"
#include "common/opt/base/optobj.h"
#include "common/ut/base/clitype.h"

struct inclExclObj;
struct osListElement_t;

// One entry of a list of names (domains, mount points, exceptions ...); allocated
// with room for the name.
struct DomainEntryList {
  DomainEntryList* next;
  char name[1];
};

// One replication server of the stanza, and whether the client may fail over to it.
struct replSvrConnData_t {
  replSvrConnData_t* next;
  char serverName[65];
  char address[67];
  int32_t tcpPort;
  int32_t sslPort;
  char guid[49];
  int32_t used;      // the client may fail over to it
  int32_t written;   // already written by the options-file rewrite
  int32_t usable;    // has an address and a GUID and is named by MYREPLICATIONSERVER
};

// Value source codes (one 16-bit code per option id, bits or-ed).
enum : uint16_t {
  SRC_DEFAULT = 0,
  SRC_FILE = 0x01,
  SRC_SERVER = 0x02,
  SRC_SERVER_FORCED = 0x04,
  SRC_APPL = 0x08,
  SRC_EDITOR = 0x10,
  SRC_UPD_USER = 0x20,
  SRC_UPD_SYS = 0x40,
  SRC_NONE_GIVEN = 0x80,  // currentSource: no source code was given
  SRC_ANY = 0xFFF,
};

// Kinds of options-file reading (optProcessOptions).
enum : int {
  OPT_STORE_NAMED_FILE = 0,
  OPT_STORE_USER_FILE = 1,
  OPT_STORE_SYS_FILE = 2,
  OPT_STORE_UPDATE_FILE = 3,
  OPT_STORE_ALL_FILES = 4,  // the user options file named, then the default system options file
};

// A copy of an error record kept for later reporting.
struct optSavedError {
  optSavedError* next;
  optError error;
};

// An object code outside this subsystem attaches to a store: finished and deleted
// when the store releases its data.
struct optAttachedObject {
  virtual ~optAttachedObject() = default;
  virtual void release() = 0;
};

// The names the operating system excludes from backup, as the store keeps them: forEach
// hands every name to visit in turn and stops at the first answer other than 0, which
// it returns (0 when every name was visited).
struct optExclusionCache {
  virtual ~optExclusionCache() = default;
  virtual int forEach(int (*visit)(const char* name, void* data), void* data) = 0;
};

// The value block and control fields; zero-filled at construction.
struct optStoreValues {
  optStoreValues() { memset(static_cast<void*>(this), 0, sizeof *this); }

#define OPT_NUM(ctype, name) ctype name;
#define OPT_TEXT(name, size) char name[size];
#define OPT_PTR(ctype, name) ctype name;
#include "common/opt/base/opttables.def"
#undef OPT_NUM
#undef OPT_TEXT
#undef OPT_PTR

  // ---- Control fields ----
  uint16_t currentSource;       // source code of the reading in hand; 0x80 none given
  optError* currentError;       // error record of the reading in hand (not owned)
  optSavedError* savedErrors;   // owned copies, oldest first
  uint16_t* sources;            // 1,000 codes, owned
  inclExclObj* includeExclude;  // owned; replaced at every reset
  char clientDir[1024];
  char logDir[1024];
  char logDirCopy[1024];
  char optFileInUse[1024];      // user options file last opened
  int32_t virtualNodeInUse;
  // 1 while this client's LAN-free path is known to have failed.  The main session and the
  // worker sessions made from it share the block, so the failure and the way back are each
  // reported once, whichever session meets them (read and written atomically).
  int32_t lanFreePathDown;
  uint32_t domainKeywords;      // ALL-LOCAL 0x01, ALL-NFS 0x02, ALL-AUTO-NFS 0x04, ALL-LOFS 0x08, ALL-AUTO-LOFS 0x10, ALL-NAS 0x20
  DomainEntryList* domainTail;  // last node of the explicit part of `domain`
  DomainEntryList* domainRemoved;  // the "-" entries, owned
  int32_t allLocal, allLocalDefault, allLofs, allNfs, allAutoNfs, allAutoLofs;
  int32_t domainInsertHere;
  int32_t refreshLocal;
  int32_t localDomainCount;
  int32_t nodeNameGiven;
  int32_t domainGiven;          // DOMAIN named a file system
  // Preparsed flags: the value was given explicitly (early command line, or a
  // validation of the log names).
  int32_t preClusterNode, preNodeName, preServerName, preErrLogName, preSchLogName, preAudLogName,
      preHsmLogName, preLanguage;
  int32_t serverClearedPostCmd, serverClearedPreCmd;
  int32_t txnByteLimitUnit;     // 1 KB, 2 MB, 3 GB
  uint32_t maxTxnByteLimit;
  uint16_t txnLimitWord;
  int32_t imageGapSizeUnit;
  int32_t imageGapSizeGiven;
  DomainEntryList* vmpNames;    // every FILESPACE and VIRTUALMOUNTPOINT name, owned
  DomainEntryList* dfsMountList;  // owned
  replSvrConnData_t* replCurrent;  // entry the REPL lines now fill
  DomainEntryList* myReplServers;  // this node's replication servers, owned
  DomainEntryList* myReplCursor;   // the name of myReplServers a fail-over took last (null: none)
  int32_t replFailover;         // a replication server is usable
  int32_t replLogMismatch;      // log a store date the server and this client disagree on
  int32_t failOverMode;         // 1: the client may fail over
  char errorLogMode, schedLogMode, hsmLogMode;  // 'D' delete, 'S' save pruned entries
  int32_t fsIdleWaitUnit, fsIdleWaitMin, fsIdleWaitMinUnit, fsIdleWaitMinGiven;
  int32_t diskCacheMethod;
  char errorLogDir[1280];
  int32_t preCmdWaits, postCmdWaits, preCmdCleared, postCmdCleared;
  int32_t schedOverridePre, schedOverridePost;  // set by the scheduler for a schedule's own commands
  int32_t srvClearedPreSnap, srvClearedPostSnap;
  char* dirMcOverride;          // the class that follows DIRMC, owned
  // The override records the policy set object refers to; the names are the
  // ARCHMC, BACKMC and DIRMC texts, set when the policy object is updated.
  overRideMC archMcRecord, backMcRecord, dirMcRecord, archDirMcRecord, vmMcRecord;
  int32_t migWords[3];
  specialchars specialChars;    // filled with set 12 while options are read
  uint32_t featureMask;         // top bit: the DFS feature
  int32_t inclExclGiven;        // an include-exclude statement was added
  optExclusionCache* exclusionCache;  // null when there is none
  int32_t fileEncoding;
  optAttachedObject* attached;
  char langAbbrev[27];
  char langCatalogPath[1300];   // the message catalogue of LANGUAGE, where the option is read
  int32_t controlWords[4];
  int32_t shadow;               // 1 in a shadow copy: the table objects are not its own
  int32_t dirsOnly;             // DIRSONLY of the backup command running, for the engine; 0 between commands
};

struct clientOptions : optStoreValues, optionObject {
  // A store for the client type over the program's tables; a client type without a
  // bit or a failure leaves it unusable (usable() false).
  explicit clientOptions(cliType_t type = ctCLBackup);
  clientOptions(cliType_t type, const optionEntry* rows, int16_t last, const optSharedOptionTableEntry_t* shared);
  ~clientOptions() override;

  bool usable() const { return initialised == 1 && sharedTable != nullptr && sources != nullptr; }

  // ---- Construction and reset ----
  int initializeControlInfo(cliType_t type);
  int optReset();
  int optSetOptionDefaults(int initial);
  // Releases everything the store owns outside the block (passwords cleared first).
  void optFreeOptions();

  // ---- Client type ----
  int optGetClientType(cliType_t* type) const;
  // 0, or 109 for a type without a bit (the bit becomes 0).
  int optSetClientType(int type);
  void optSetClientTypeAny() { clientBit = 0xFFFF; }

  // ---- Sources ----
  // True and the code when the id is below 999, else false with the code untouched.
  bool optGetSourceEntry(int id, uint16_t* code) const;
  int optIsOptServerForced(int id, int* forced) const;
  // True unless the id's code is exactly file, server or server-forced.
  bool optFromCL(int id) const;
  int optRefreshLocal() const { return refreshLocal; }

  // ---- Validation ----
  int optValidateOption(const char* value, const char* keyword, int line, int store, uint16_t source);
  int optValidateOptionCL(const char* value, const char* keyword, int line, int store, uint16_t source);
  int optValidateOptionStr(const char* option, int store, uint16_t source);
  int optValidateAnyOptionStr(const char* option, int store, uint16_t source);
  int optValidateAnyOptionStr(const wchar_t* option, int store, uint16_t source);

  // ---- Errors ----
  int addError(const optError* error);
  void optFreeSavedErrors();

  // ---- Queries ----
  bool optIsAuditLoggingEnabled() const { return auditLogging != 0; }
  bool optIsAuditLoggingBasic() const { return auditLogging != 0; }
  bool optIsAuditLoggingFull() const { return auditLogging == 4; }
  bool optIsSnapriftManager() const;
  void optGetCachePath(char* out, size_t size) const;
  int optValidateMinMaxSlaves() const;
  const char* optAddNWServerName(const char*, const char* name) const { return name; }
  const wchar_t* optAddNWServerName(const wchar_t*, const wchar_t* name) const { return name; }
  void optSetPreparsedClusterNode() { preClusterNode = 1; }
  void optSetPreparsedNodename() { preNodeName = 1; }
  void optSetPreparsedServerName() { preServerName = 1; }
  void optSetPreparsedErrLogName() { preErrLogName = 1; }
  void optSetPreparsedSchLogName() { preSchLogName = 1; }
  void optSetPreparsedAudLogName() { preAudLogName = 1; }
  void optSetPreparsedHsmLogName() { preHsmLogName = 1; }
  void optSetPreparsedLanguage() { preLanguage = 1; }

  // ---- Environment and options files ----
  int optEnvVarInit();
  int optEnvVarInitialize();
  // Choose the name when name is empty (1,280 bytes), write it back and open the file.
  FILE* optOpenUserOptionFile(char* name, const char* mode);
  FILE* optOpenSystemOptionFile(char* name, const char* mode);
  int optPrescanTrOpt(const char* fileName, optError* error);
  int optPrescanTrOpt(const char* fileName);
  int optPrescanSysOptFile(optError* error);
  int optProcessOptions(int kind, char* fileName, uint16_t source, optError* error, int skip);
  int optProcessOptions(int kind, char* fileName, uint16_t source, optError* error);
  int optProcUserOptions(optError* error, char* name, int skip);
  int optProcSysOptions(optError* error, char* name, int skip);
  int optProcUpdateOptions(optError* error, char* name);
  // Validates the options of a line list; cursor keeps the place so a caller can go
  // on after a failing line.  modeFlag 0: option-string mode; sysFlag 1: the system
  // file's form with its prolog and stanzas.
  int optGetNextErrorString(osListElement_t* head, osListElement_t* tail, osListElement_t** cursor,
                            int* lineCounter, int modeFlag, int sysFlag);
  void optSetLanguage();
  void optResetServerStanza();
  // 403 allowed, 404 refused, 109 unusable platform.
  int optCheckUser();

  // ---- Post-processing ----
  int optPostProcessOptions(optError* error);
  int optPostProcessAdminOptions();

  // ---- Dump and domain ----
  void optDisplay();
  void optPrintToScreen(int id, const char* value, int longForm);
  void optPrintToScreen(int id, const wchar_t* value, int longForm);
  void optDomainDisplay(FILE* out = stdout);
  void optDomainTrace();
  int optGetLocalFS(unsigned char unused = 0);
  void optDomainRemoveEntries(DomainEntryList* removed, DomainEntryList** list);
  // 1 added or already present, 0 out of memory.
  int optAddDomainEntry(const char* name, DomainEntryList** list);
  int optAddDomainEntry(const wchar_t* name, DomainEntryList** list);
  bool optFSNotAllLocal(const char* name) const;

  // ---- Server-pushed options ----
  // Applies one option-set item of the server: 0, 400 (unknown id or no row), 417
  // (refused), 418 (the client's own value stays) or the validation's code.
  int optApplyServerOption(int id, char* value, int force);

  // ---- Options-file rewriting ----
  int optSaveReplConnInfo();
  void optTraceServerConnData(const replSvrConnData_t* record) const;

  // The process store's values handed to the file layer and the start-up's report
  // (mount options, attribute and stream options, the include-exclude object).
  void optFeedFileLayer();

 protected:
  void releaseFieldData(const optionEntry* row, void* field) override;

 private:
  friend int ouCloneOptions(clientOptions*, clientOptions**);
  friend int ouResetOptions(clientOptions*, clientOptions*);
  friend void ouDeleteShadowOpts(clientOptions**);
  clientOptions(const clientOptions&) = default;
  clientOptions& operator=(const clientOptions&) = default;
  // Deep copies of what the block owns outside it (shadow copies); 0 or 102.
  int copyOwnedFrom(const clientOptions& other);
  // Releases what a shadow copy owns (its deep copies) without the table objects.
  void releaseOwned();
  int optProcOptions(const char* path, optError* error, int skip);
  int prescanOptFile(const char* path, optError* error);
  int processListLine(char* line, int lineNo, optError* error, int skip, bool sysFile, bool prolog);
};

// The process-wide store (null until the option manager made it).
extern clientOptions* optionsP;

// The calling thread's store: its own through the thread manager, else optionsP.
clientOptions* optGetThreadOptionP();
// The client type of the calling thread's store; 0.
int optGetClientType(cliType_t* type);
// Id of the first shared keyword row the word (upper case) abbreviates, or 999;
// command keywords are not negated.
uint16_t optGetOptionId(const char* word);
// Commas outside quotes become blanks; multibyte characters are skipped whole.
void replaceNonQuotedCommas(char* text);

// Language of the user options file (name or the default) into out (27 bytes);
// false when it could not be read or converted.
bool optGetLanguage(char* out, const char* userOptFile);
// -1 for an empty path or one without "/"; else creates the directories of the path
// (stripLast 1: without its last part); 0 or -1.
int optCreateDirPath(const char* path, int stripLast);
// Marks the replication servers MYREPLICATIONSERVER names as used and decides the
// fail-over mode, tracing one of the two texts.
void optDecideFailover(clientOptions* o, const char* supported, const char* unsupported);
// Sorts a list of texts and drops repeated ones.
void OptMakeListUnique(DomainEntryList** list);

// Name lists: a node with a copy of name (null when out of memory); the whole list.
DomainEntryList* optNewNameNode(const char* name);
void optFreeNameList(DomainEntryList** list);
// Appends name at the end; false when out of memory.
bool optAppendName(DomainEntryList** list, const char* name);
void optFreeReplList(replSvrConnData_t** list);
