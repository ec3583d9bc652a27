// The handlers the state table names, each (server session, GUI session, address of
// the operation-data slot) -> 0, 3002 or a code that ends the connection.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class Sess_o;

// The loop's own verbs.
int diBeginTxn(Sess_o* server, Sess_o* gui, void** data);
int diEndTxn(Sess_o* server, Sess_o* gui, void** data);
int diDisconnect(Sess_o* server, Sess_o* gui, void** data);
int diEndProc(Sess_o* server, Sess_o* gui, void** data);
int diShutdownAgent(Sess_o* server, Sess_o* gui, void** data);
int diSendOption(Sess_o* server, Sess_o* gui, void** data);
// The ic* verbs a transaction accepts: the application interface they drive does not
// exist on this platform (diEndTxn vote 2, 906).
int diIcNotAvailable(Sess_o* server, Sess_o* gui, void** data);

// Identify, sign-on and verifier update.
int diIdentify(Sess_o* server, Sess_o* gui, void** data);
int diSignOnThruApi(Sess_o* server, Sess_o* gui, void** data);
int diSignOn(Sess_o* server, Sess_o* gui, void** data);
int diSignOnAuth(Sess_o* server, Sess_o* gui, void** data);
int diBeginVerUpd(Sess_o* server, Sess_o* gui, void** data);
int diVerUpd(Sess_o* server, Sess_o* gui, void** data);
// The sign-on through the API for a NAS file server: diSignOnThruApi makes the
// connection's NAS object; while it lives the four verbs above take these paths.
int diApiSignOn(Sess_o* server, Sess_o* gui);
int diApiSignOnAuth(Sess_o* server, Sess_o* gui);
int diBeginVerUpdThruApi(Sess_o* server, Sess_o* gui);
int diVerUpdThruApi(Sess_o* server, Sess_o* gui);

// The preferences exchange: the options document to the GUI and a changed one back.
int diGetPreferences(Sess_o* server, Sess_o* gui, void** data);
int diSetPreferences(Sess_o* server, Sess_o* gui, void** data);

// Queries.
int diGetCorrTable(Sess_o* server, Sess_o* gui, void** data);
int diGetDirEntries(Sess_o* server, Sess_o* gui, void** data);
struct policyObject_t;
struct fileSpec_t;
struct dsTimer;
class DEventCollector;
// The entries of the wanted object's directory that match its file name (all for none or "*"), one
// diDirEntryResp each, confirmed on the timer; skipped objects become events.  0 after
// a complete listing, else the code that ended it.
int GetEntryList(Sess_o* server, Sess_o* gui, policyObject_t* policy, dsTimer* confirms, fileSpec_t* wanted,
                 uint8_t funcType, int isFullyWildcarded, int dirsOnly, int filesOnly, uint8_t subdirObjs,
                 int scanFlag, DEventCollector* events);
int diBackQuery(Sess_o* server, Sess_o* gui, void** data);

// Backup and restore.
int diBeginBackup(Sess_o* server, Sess_o* gui, void** data);
int diBackup(Sess_o* server, Sess_o* gui, void** data);
// The begin answer, also when only the in-process server session can be used.
int diBeginRestore(Sess_o* server, Sess_o* gui, void** data);
// One restore request: 3002 while more follow (no answer), 0 after the restore's one
// answer; the restore's objects stay in the operation-data slot between its requests.
int diRestore(Sess_o* server, Sess_o* gui, void** data);
// Ends a restore's objects (the operation-data slot of a restore; null is ignored).
void diCleanUpRestObjects(void* priv);
// Restartable restores and the table-of-contents load.
int diGetRestartList(Sess_o* server, Sess_o* gui, void** data);
int diProcessRestart(Sess_o* server, Sess_o* gui, void** data);
int diLoadToc(Sess_o* server, Sess_o* gui, void** data);
struct RestartEntry_t;
// Resumes the server's restartable session entry: 0, 4 when objects failed, or a code.
int RestartRestore(Sess_o* server, Sess_o* gui, RestartEntry_t* entry, unsigned short confirms);

// Handlers whose work is not in this program yet (each traces what is missing): in a
// transaction they answer diEndTxn vote 2 with 131 and keep the connection; the
// others end the connection with 131.
int diQueryDTNFormat(Sess_o* server, Sess_o* gui, void** data);
int diSetupServices(Sess_o* server, Sess_o* gui, void** data);
int diFSDelete(Sess_o* server, Sess_o* gui, void** data);
int diRemoteOpProgress(Sess_o* server, Sess_o* gui, void** data);
int diInclExcl(Sess_o* server, Sess_o* gui, void** data);
int diGetIEInfo(Sess_o* server, Sess_o* gui, void** data);
int diPreview(Sess_o* server, Sess_o* gui, void** data);
// The preview of one request into out (the request's file name stays the caller's).
struct backupSpec;
class ZccBackupController;
int agentPreview(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* ctl, FILE* out);
// A preview of a whole file space (no path or name; the file space a UNC name or the
// root) takes the name "/*": every object under it.
void previewWholeFileSpace(fileSpec_t* fs);
// The snapshot query's clean-up (it holds nothing).
void qryCleanup();
// The end of a preview: the thread's context key cleared, the pool destroyed (when not
// 0 or -1), the request's buffers freed; with a context, the context released (its
// controller stopped first, its tables deleted) and the output file closed (null after).
struct controllerInfo_t;
void prevCleanup(backupSpec* request, int pool, controllerInfo_t* info, FILE*& out);
int diArchQuery(Sess_o* server, Sess_o* gui, void** data);
int diArchDescQuery(Sess_o* server, Sess_o* gui, void** data);
int diMCQry(Sess_o* server, Sess_o* gui, void** data);
int diObjInfoQry(Sess_o* server, Sess_o* gui, void** data);
int diObjSetDescQuery(Sess_o* server, Sess_o* gui, void** data);
int diObjSetQuery(Sess_o* server, Sess_o* gui, void** data);
int diQryAuthNodes(Sess_o* server, Sess_o* gui, void** data);
int diQryNodes(Sess_o* server, Sess_o* gui, void** data);
int diQryRemoteOperations(Sess_o* server, Sess_o* gui, void** data);
int diPolicyInfoQuery(Sess_o* server, Sess_o* gui, void** data);
int diNodeAccessQuery(Sess_o* server, Sess_o* gui, void** data);
int diSetNodeAccess(Sess_o* server, Sess_o* gui, void** data);
int diVSSQry(Sess_o* server, Sess_o* gui, void** data);
int diQueryDatabase(Sess_o* server, Sess_o* gui, void** data);
int diBackupDb(Sess_o* server, Sess_o* gui, void** data);
int diQueryVrnNodes(Sess_o* server, Sess_o* gui, void** data);
// The date of a mail-server date text: "YYYY-MM-DD" or "MM/DD/YYYY", then a blank and
// "HH:MM:SS" (a date alone is midnight); zero when the date cannot be read.
struct nfDate;
nfDate vrnDateOfText(const char* text);
int diVSSQryComponents(Sess_o* server, Sess_o* gui, void** data);
int diSnapshot(Sess_o* server, Sess_o* gui, void** data);
int diSnapshotQry(Sess_o* server, Sess_o* gui, void** data);
int diQryADObjects(Sess_o* server, Sess_o* gui, void** data);
int diCRemovableDrQry(Sess_o* server, Sess_o* gui, void** data);
int diVSSQryManagedCapacity(Sess_o* server, Sess_o* gui, void** data);
// The entry destructor of the managed-capacity list: it frees nothing.
void volManagedCapListDestructor(void* entry);
int diQueryFS(Sess_o* server, Sess_o* gui, void** data);
int diQueryFSInfo(Sess_o* server, Sess_o* gui, void** data);
int diQueryVMInfo(Sess_o* server, Sess_o* gui, void** data);
int diQueryGuestInfo(Sess_o* server, Sess_o* gui, void** data);
int diStartGuestScan(Sess_o* server, Sess_o* gui, void** data);
// The guest scan itself: not available on this platform (906 in its answer).
int StartGuestScan(Sess_o* server, Sess_o* gui, char* domainName, char* user, char* password,
                   unsigned short userLen, unsigned short passwordLen);
int diQueryVMInstantInfo(Sess_o* server, Sess_o* gui, void** data);
int diQueryFileLevelRestore(Sess_o* server, Sess_o* gui, void** data);
int diQueryVappInfo(Sess_o* server, Sess_o* gui, void** data);

// Options that do not go with the backup kind of request: 0 (optionName empty), or -1
// with the option's name and the backup request's error message id set.
struct backupSpec;
int CheckOptionsConsistency(Sess_o* server, backupSpec* request, char* optionName, size_t nameSize);
// The backup routines of the volume kinds: each queues the request's volumes with the
// controller; a request that cannot be queued is answered to the GUI with its code
// (SendRequestFailure) and the last code is returned.  BackImage: the request's volume,
// or every entry of the image domain (3003 without one; 3004 once the server session
// has signed off).  BackNas: the request's volume through the connection's NAS object.
class ZccBackupController;
int BackImage(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller);
int BackNas(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller, const char* node);
void SendRequestFailure(Sess_o* gui, backupSpec* request, int rc, const char* generic);
// A mail-server database of the backup: its name (path, delimiter, name) added to the
// list; with finished 1 the request is queued with the whole list.  0, 102 or the code.
struct LinkedList_t;
int BackVarnel(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller, int finished,
               LinkedList_t* mailDbList);
// The connection's NAS object handed to a queued backup or restore, which owns it from
// then on: the sign-on through the API is used up and its credentials are wiped.
struct nasObject_t;
void diHandOverNasObject(nasObject_t* nas);
// The file kinds: BackIncr the incremental kinds (0, 1, 32 and a change-log backup's
// later requests, 44), BackSelArch the selective, archive and group kinds (2, 4, 31),
// BackOther every other kind that is not an image, NAS, mail-server or VM kind (the
// request queued as it is; a request not queued is answered with its failure
// response); each checks and queues the request with the backup's controller and
// returns 0 or the code.  StopKvtVssWriter: 0 (no snapshot writer runs here).
struct diBackupReq;
struct controllerInfo_t;
// The walk over a backup's domain: the one entry named, or every entry of a list.
struct DomainEntryList;
struct domainIterator_t {
  const char* fsName;            // the entry named; empty or null: the list is walked
  const DomainEntryList* node;   // the list's current node
  const char* entry;             // the current entry's text
};
// 0, or -1 for a walk of a missing list.
int StartDomainIterator(domainIterator_t* it, const char* name, const DomainEntryList* list);
// 0 at the next entry, 121 at the end.
int GetNextDomain(domainIterator_t* it);
// Every entry to the domain trace.
void TraceDomainList(const char* name, const DomainEntryList* list);
// The snapshot-writer thread the anchor holds (slot 2); none runs on this platform.
class CKvtVssWriterThread {
 public:
  virtual void Stop(int wait) { (void)wait; }
  virtual ~CKvtVssWriterThread() = default;
};
int BackIncr(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx);
int BackSelArch(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx);
int BackOther(Sess_o* server, Sess_o* gui, const diBackupReq& q, controllerInfo_t* ctx);
int StopKvtVssWriter();
// The file specification of a GUI request: an empty one given the file space, path and
// file name as the GUI sent them and the drive letter; null (*prc 102) without memory.
fileSpec_t* diRequestFileSpec(const char* fs, const char* hl, const char* ll, char driveLetter, int* prc);
// The members a backup request carries, into the engine's record as sent: the wildcard,
// subdirectory, volume-information, directories-only, files-only, journal, sparse-tree,
// whole-file-space (its preview companion 0), root-directory, incremental-speed,
// snapshot-writer, registry-hive, object-type, image, recovery and files-only
// transaction values, the archive description and recovery-image destination (copies
// kept in texts) and delete-after-archive; then the file specification's HFS name, HFS
// flag and case sensitivity.  0, or 102 without memory.
int diApplyRequestSettings(backupSpec* request, const diBackupReq& q, std::list<std::string>* texts);
// Queues one request of an empty file specification for each system-object type of mask
// (bit 0 first) that the session may back up: 0, or the first code.
int ProcessSystemObjects(uint32_t mask, ZccBackupController* controller, backupSpec* request, Sess_o* server);
// What the system information says of snapshot writers and ASR.  The backup kinds ask
// diSystemSupportAnswer, which is diPlatformSystemSupport (neither, on this platform)
// unless a test puts its own answer there.
struct diSystemSupport {
  bool snapshotWriter;
  bool asr;
};
diSystemSupport diPlatformSystemSupport();
extern diSystemSupport (*diSystemSupportAnswer)();
// A snapshot-writer request: links request to controller; with queue 1 also runs the
// ASR step when there is ASR (a failure of it or of the session check answers the GUI
// with abort and returns 4655), queues request and, without ASR, the recovery object.
// 0 or the code.
int ProcessVssRequest(ZccBackupController* controller, backupSpec* request, Sess_o* server, Sess_o* gui, int queue);
// The system's recovery object made from request: a new empty file specification,
// object type 0x800, kind selective, its zeroed work block and its second empty file
// specification (freed with fmDeleteFileSpec of fileSpec and baFreeSpecBuffersImpl).
// 0 or 102 (nothing left made).
int diMakeAsrRequest(const backupSpec& from, backupSpec* asr);
// The system objects of mask: through ProcessVssRequest (with a new empty file
// specification of object type mask) when there are snapshot writers, else
// ProcessSystemObjects.  request's own file specification and type are put back.
int diSystemObjectProcessing(uint32_t mask, ZccBackupController* controller, backupSpec* request, Sess_o* server,
                             Sess_o* gui);
// With snapshot writers: when the domain (domainName, else the options' DOMAIN) names
// a valid SYSTEMSTATE among other entries and the session allows it, backs the system
// state up in a run of its own (*done 1, its statistics into stats).  A SYSTEMSTATE the
// platform or server lacks logs message 5186.  0, 102 or the run's code.
struct StatusBlock;
struct corrCTable_t;
struct corrSTable_t;
int CheckAndBackupSystemState(Sess_o* server, Sess_o* gui, corrCTable_t* localFsTable, corrSTable_t* serverFsTable,
                              const char* domainName, int* done, StatusBlock* stats);

// Query helpers.
struct Attrib;
struct dsTimer;
// Lists the local file systems of the kinds in fsQueryType: 121 at the end.
int DoClientCorrTab(Sess_o* server, Sess_o* gui, unsigned fsQueryType, dsTimer* timer, const char* node,
                    const char* fsName);
// Raw and NAS volumes: 906, their plug-ins are not on this platform.
int DoRawLogical(Sess_o* server, Sess_o* gui, dsTimer* timer, const char* node);
int DoNasVolume(Sess_o* server, Sess_o* gui, dsTimer* timer, const char* node, unsigned tableType);
// The server's name of file space fsID into request when restore exclusions need it: 0,
// 102, 124 (no such id) or the table's code.
struct fileSpec_t;
int setFileSpace(Sess_o* server, fileSpec_t* request, uint32_t fsID, const char* node, uint32_t tocSetToken);
// True when a user other than the owner may see the directory.
bool IsDirAvailableForUser(const Attrib* attributes);

// Access rules: the rule's file name from its three parts ("*" for what is left out).
std::string MakeFileString(const char* fileSpace, const char* dirName, const char* fileName);
// 0 when stored objects of objClass (10 archive, 11 backup) match fullName.
int CheckEntry(Sess_o* server, const char* fullName, unsigned char objClass);
// A NAS file space deleted through the GUI session's NAS object: 0, 2 when the id is not
// among the NAS file spaces, or a code.
int diNasFSDelete(Sess_o* server, Sess_o* gui, uint32_t fsID);
// 0 when the GUI's include-exclude pattern makes a statement the option store takes (no
// line end, NUL or stray quote), else 400.
struct clientOptions;
int diCheckInclExclStatement(clientOptions* options, unsigned mode, unsigned function, const char* pattern);

// The host's file systems of the kinds in a mask (1 local fixed, 2 remote, 4 removable,
// 16 distributed-file-system volume).
struct fioStatFSInfo;
struct diFsRecord {
  std::string name, typeName;
  uint16_t typeCode = 0;
};
bool IsRequestedFSType(unsigned mask, const fioStatFSInfo& info);
std::vector<diFsRecord> GetFileSpacesInfo(unsigned mask);
// NAS backups listed through the connection's NAS object (which the listing uses up):
// one diBackQryResp each; 2 when none, 906 without a sign-on through the API, or a code.
struct nfDate;
int GetNasList(Sess_o* server, Sess_o* gui, const char* node, const char* fs, const char* hl, const char* ll,
               dsTimer* timer, uint8_t objState, const nfDate* pitRestDate, uint8_t objType, uint32_t tocSetToken);
// Volume images listed through the image object, of every file space of the node: one
// diBackQryResp each; 2 when none, or the image object's or plug-in's code.
int GetImageList(Sess_o* server, Sess_o* gui, const char* node, dsTimer* timer, uint8_t objState,
                 const nfDate* pitRestDate, uint8_t objType, uint32_t fsID, uint32_t tocSetToken,
                 const nfDate* fromDate, const nfDate* toDate, int isFromToSet);
