// The agent's VM and vApp backups (see divm.h).  A machine that fails is recorded in
// its entry and in the activity log, and the loop goes on with the next one; a run in
// which any machine failed never answers 0.
#include "diagent/agent/divm.h"

#include <pthread.h>
#include <strings.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/group/bagroup.h"
#include "common/ba/snap/objenum.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/ba/plugin/vmback.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/txn/baobj.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuevent.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/vm/vmglobal.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/string/DStringUtils.h"
#include "common/pol/polset.h"
#include "common/thrd/anchor.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"
#include "common/vm/vmstubs.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/distatus.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/dicuframe.h"

int FinalMessage(int rc, fileSpec_t* fs);
void SendRequestFailure(Sess_o* gui, backupSpec* request, int rc, const char* generic);

namespace {

// VMBACKUPTYPE values the routines set.
enum : int32_t { kModeFull = 1, kModeHyperv = 3 };
enum : unsigned { kFailType = 255, kFailMsgType = 66 };
enum : size_t { kVmNameMax = 128 };

// The routines reach the platform through gServices, which starts at gPlatform and is never null,
// because diVmSetServices turns a null argument back into gPlatform. It is one plain pointer for
// the whole process with no lock around it, so a swap while a backup runs changes the services
// under that backup.
diVmServices gPlatform;
diVmServices* gServices = &gPlatform;

diVmServices& svc() { return *gServices; }

void event(Sess_o* s, int cls, int number, std::vector<std::string> inserts = {}) {
  svc().logEvent(s, cls, number, inserts);
}

std::string num(long v) { return std::to_string(v); }

// The copy comes from calloc, so it must be released with free. An empty string gives a one-byte
// empty text and not null, so a null result means only that memory ran out.
char* dupText(const std::string& s) {
  char* p = static_cast<char*>(calloc(s.size() + 1, 1));
  if (p) memcpy(p, s.data(), s.size());
  return p;
}

// The result is never null, but it may point into the request's own file spec. It stays valid only
// as long as that spec keeps its file name.
const char* fileNameOf(const backupSpec* request) {
  return request && request->fileSpec && request->fileSpec->ll ? request->fileSpec->ll : "";
}

clientOptions* optionsOf(Sess_o* s) { return s ? s->sessGetOptions() : nullptr; }

// The as-node of the session, kept while a machine is backed up for another node.
std::string asNodeOf(Sess_o* s) {
  const char* v = s ? s->sessGetString(SESS_ATTR_ASNODE) : nullptr;
  return v ? v : "";
}

// Appends text to the file name of fs with sep between names.
int appendName(fileSpec_t* fs, const char* text, const char* sep) {
  // The new name is built in a separate string because the old one is part of its source. With ","
  // as sep, an empty name plus "vm1" gives "vm1", and adding "vm2" gives "vm1,vm2". An empty text
  // after an existing name still adds the separator.
  std::string joined = fs->ll ? fs->ll : "";
  if (!joined.empty()) joined += sep;
  joined += text ? text : "";
  return fmSetFileName(fs, joined.c_str());
}

}  // namespace

// ---- The platform's services ----

int diVmServices::backupInit(Sess_o* sess, int mode) { return vmBackupInit(sess, mode, VM_OP_BACKUP); }
int diVmServices::backupEnd(Sess_o* sess) { return vmBackupEnd(sess); }

// Turns the engine's linked list into machines that own their strings, so the list can be deleted
// before returning. When the lookup fails, nothing is added to out, but the list is still
// released.
int diVmServices::listMachines(Sess_o* sess, const char* names, bool byUuid, diVmMachineList* out) {
  LinkedList_t* list = nullptr;
  // vmGetVMList is handed a writable buffer, so the names are copied first and the caller's text
  // stays untouched.
  std::string text = names ? names : "";
  const int rc = vmGetVMList(sess, text.data(), &list, VM_OP_BACKUP, byUuid ? 1 : 0);
  if (rc == 0 && list) {
    for (llNode_t* n = list->llGetNextItem(list, nullptr); n; n = list->llGetNextItem(list, n)) {
      auto* e = static_cast<dsVmEntry_t*>(list->llGetData(list, n));
      auto m = std::make_unique<diVmMachine>();
      m->name = std::string(e->viEntry.vmName).substr(0, kVmNameMax);
      m->hostAddress = e->viEntry.hostAddress;
      m->targetNode = e->nodeName;
      m->internalRc = e->vmFinalRCInternal;
      m->stagingDir = e->vmFullVmBaseDir;
      m->instanceUuid = e->viEntry.uuid;
      out->push_back(std::move(m));
    }
  }
  delete_LinkedList(list);
  return rc;
}

int diVmServices::listHypervMachines(Sess_o*, const char*, diVmMachineList*) { return VM_RC_HYPERV_NONE; }
int diVmServices::backupHypervMachine(Sess_o*, diVmMachine*) { return RC_NOT_SUPPORTED; }
int diVmServices::startOffloadMount(Sess_o*, diVmMachine*, int) { return RC_NOT_SUPPORTED; }
int diVmServices::endOffloadMount(Sess_o*, diVmMachine*) { return RC_NOT_SUPPORTED; }
int diVmServices::detailInfo(diVmMachine*, std::string*) { return RC_NOT_SUPPORTED; }
int diVmServices::cloudInit(Sess_o* sess) { return vCloudInit(sess); }

int diVmServices::createVAppList(Sess_o* sess, const char*, std::vector<diVAppEntry>*) {
  void* list = nullptr;
  return CreateVAppListForBackup(sess, nullptr, &list);
}

int diVmServices::checkSession(Sess_o* sess, int loadPolicy) {
  return CheckSession(sess, loadPolicy ? SESS_LOAD_POLICY : SESS_LOAD_SESSION);
}

// Each link of the chain is tested, so a missing session, policy object, accessor or header all
// count as having no backup copy group.
bool diVmServices::hasBackupCopyGroup(Sess_o* sess) {
  policyObject_t* p = sess ? sess->sessGetPolicyObject() : nullptr;
  pmPolicyHdr* h = p && p->psqGetPolHdr ? p->psqGetPolHdr(p, 0) : nullptr;
  return h && h->hasBackupCG;
}

// A missing controller is reported as RC_NO_MEMORY. Callers free their file spec on a non-zero
// answer, and leave it to the controller on 0.
int diVmServices::queue(Sess_o* sess, ZccBackupController* controller, backupSpec* request) {
  if (!controller) return RC_NO_MEMORY;
  return controller->bacRequestHandler(sess, request);
}

// An empty to means delete, anything else means rename. Deleting a folder that does not exist
// counts as success, while renaming one that does not exist gives an error code.
int diVmServices::removeStaging(const std::string& from, const std::string& to) {
  std::error_code ec;
  // remove_all does not follow links below the folder.
  if (to.empty()) std::filesystem::remove_all(from, ec);
  else std::filesystem::rename(from, to, ec);
  return ec ? ec.value() : 0;
}

void diVmServices::logEvent(Sess_o* sess, int cls, int number, const std::vector<std::string>& in) {
  const auto mode = static_cast<uint8_t>(cls);
  // The array holds bare pointers into the strings of in, which stay alive until the call below
  // returns.
  std::vector<const char*> a;
  for (const std::string& t : in) a.push_back(t.c_str());
  cuLogEventTexts(mode, sess, number, a.data(), a.size());
}

// The line goes to the trace and to stderr as it is, so the caller supplies the closing newline.
void diVmServices::diagnostic(const std::string& line) {
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "%s", line.c_str());
  fputs(line.c_str(), stderr);
}

diVmServices& diVmServicesInUse() { return svc(); }

// Returns the services used until now, so a caller can put them back later by passing that pointer
// in again. Ownership is not taken: the object passed in must outlive every routine that may still
// use it.
diVmServices* diVmSetServices(diVmServices* services) {
  diVmServices* old = gServices;
  gServices = services ? services : &gPlatform;
  return old;
}

// The process-wide VM mutex of the start-up; made here when the start-up has not run.
int diVmTryLockOperation() {
  // This never waits for another operation. Every non-zero result of the try-lock is reported as
  // DIVM_RC_LOCK_BUSY, and only a failed initialization gives RC_NO_MEMORY.
  if (vmOperationGlobalInit() != 0) return RC_NO_MEMORY;
  return psMutexTryLock(&vmOperationGlobalMutex) == 0 ? 0 : static_cast<int>(DIVM_RC_LOCK_BUSY);
}
void diVmUnlockOperation() { psMutexUnlock(&vmOperationGlobalMutex); }

// ---- Records ----

int diVmGetRequestFields(Sess_o* gui, diVmRequestFields* f) {
  char t[9][1025];
  // The texts are first read into local buffers and copied to f only after all nine were read.
  // After a failure the strings in f are therefore unchanged, though dataFormat and snapshotType
  // may already be set.
  int rc = diCaught([&] {
    diReader r(gui->sessGetBufferP(), diReader::FromDataOffset{});
    f->dataFormat = r.u8(180);
    f->snapshotType = r.u8(181);
    // The nine text fields sit four bytes apart, from 182 to 214. The order here must match the
    // order of dest below, since both arrays are walked with the same index.
    const unsigned offsets[9] = {182, 186, 190, 194, 198, 202, 206, 210, 214};
    for (int i = 0; i < 9; ++i) r.text(offsets[i], t[i], sizeof t[i], "vm text");
  });
  if (rc != 0) return rc;
  std::string* dest[9] = {&f->dataCenter, &f->esxHost, &f->instanceUuid, &f->snapshotName, &f->snapshotId,
                          &f->optionStr, &f->resourcePool, &f->vappPath, &f->folder};
  for (int i = 0; i < 9; ++i) *dest[i] = t[i];
  return 0;
}

vmInstanceUUIDInfos_t* NewInstanceUUIDEntry(const diVmRequestFields& f, const char* fileName) {
  // The zeroed allocation matters for the error path below: text pointers not yet filled are null,
  // and free accepts null, so a half-built entry can be deleted like a complete one.
  auto* e = static_cast<vmInstanceUUIDInfos_t*>(calloc(1, sizeof(vmInstanceUUIDInfos_t)));
  if (!e) return nullptr;
  e->vmDataFormat = f.dataFormat;
  e->vmSnapshotType = f.snapshotType;
  char** dest[10] = {&e->dataCenter, &e->esxHost,      &e->instanceUuid, &e->snapshotName, &e->snapshotId,
                     &e->optionStr,  &e->resourcePool, &e->vappPath,     &e->folder,       &e->fileName};
  // src and dest are parallel arrays. A new field has to be added at the same position in both,
  // and also to the list in DeleteInstanceUUIDEntry, or its text would leak.
  const std::string src[10] = {f.dataCenter, f.esxHost,      f.instanceUuid, f.snapshotName, f.snapshotId,
                               f.optionStr,  f.resourcePool, f.vappPath,     f.folder,       fileName ? fileName : ""};
  for (int i = 0; i < 10; ++i) {
    *dest[i] = dupText(src[i]);
    if (!*dest[i]) {
      DeleteInstanceUUIDEntry(e);
      return nullptr;
    }
  }
  return e;
}

// Frees the ten texts and then the entry itself. Null is accepted, and the answer is 0 in every
// case.
int DeleteInstanceUUIDEntry(vmInstanceUUIDInfos_t* e) {
  if (!e) return 0;
  char* texts[10] = {e->dataCenter, e->esxHost,      e->instanceUuid, e->snapshotName, e->snapshotId,
                     e->optionStr,  e->resourcePool, e->vappPath,     e->folder,       e->fileName};
  for (char* t : texts) free(t);
  free(e);
  return 0;
}

diVmBackup::~diVmBackup() {
  // The collected names are still here only when no last request consumed them. diVmBackupRequest
  // sets the pointer to null after using them, so they are not freed twice.
  if (vmFileSpec) fmDeleteFileSpec(vmFileSpec);
}

// The kinds fall into three groups: 45 to 48 are VMware, 51 and 52 vApp, 53 and 54 Hyper-V. The
// numbers 49 and 50 lie between the ranges and are not VM kinds.
bool diVmKind(unsigned kind) { return (kind >= 45 && kind <= 48) || (kind >= 51 && kind <= 54); }
bool diVmHypervKind(unsigned kind) { return kind == 53 || kind == 54; }

namespace {
bool vmwareKind(unsigned kind) { return kind >= 45 && kind <= 48; }
bool vappKind(unsigned kind) { return kind == 51 || kind == 52; }
// Covers only the VMware kinds. The incremental Hyper-V kind, 54, is tested separately in
// BackHypervCDFFull.
bool incrementalKind(unsigned kind) { return kind == 46 || kind == 48; }
}  // namespace

// ---- Opening a backup ----

int diVmOpenBackup(Sess_o* server, unsigned kind, diVmBackup** state) {
  // The state is handed to the caller before anything can fail, so after an error the caller still
  // holds an object that tells diVmBackCleanup and diVmRelease what has to be undone. It is null
  // only when the allocation failed.
  auto* st = new (std::nothrow) diVmBackup;
  *state = st;
  if (!st) return RC_NO_MEMORY;
  st->kind = kind;
  if (vappKind(kind)) {
    const int rc = svc().cloudInit(server);
    if (rc != 0) {
      if (rc == RC_VCD_REFUSED) event(server, DIVM_EVT_ERROR, 2863, {num(rc)});
      else event(server, DIVM_EVT_ERROR, 2229);
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup: vCloudInit() failure rc=%d\n", rc);
      return rc;
    }
  }
  // Both VMware and vApp kinds end here, the latter after a successful vCloudInit. Only kinds 53
  // and 54 go on to take the mutex.
  if (vmwareKind(kind) || vappKind(kind)) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__,
             "diBackup(): Unable to process this backup VM request since the data mover is on a 32 bit system.\n");
    return RC_VM_REFUSED;
  }
  if (!diVmHypervKind(kind)) return RC_NOT_SUPPORTED;
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup(): Acquiring vmOperation mutex\n");
  if (diVmTryLockOperation() != 0) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__,
             "diBackup(): Unable to process this backup VM request since another VM operation is in progress.\n");
    // The flag stays 0 because the lock belongs to another operation. If it were 1, diVmRelease
    // would unlock a mutex this backup never took.
    st->vmMutexHeld = 0;
    event(server, DIVM_EVT_ERROR, 5176);
    return DIVM_RC_VM_BUSY;
  }
  // Set as soon as the lock is taken. The error returns below do not unlock; they rely on
  // diVmRelease, which looks at this flag.
  st->vmMutexHeld = 1;
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup(): Acquired vmOperation mutex\n");
  if (clientOptions* o = optionsOf(server)) o->vmBackupType = kModeHyperv;
  // Set before the steps that can fail, so diVmBackCleanup calls backupEnd even when backupInit
  // below answers an error.
  st->hypervCleanup = 1;
  st->vmFileSpec = fmNewFileSpec("", "", "");
  if (!st->vmFileSpec) return RC_NO_MEMORY;
  const int rc = svc().backupInit(server, kModeHyperv);
  if (rc != 0) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup: Failure initializing virtual machine environment. rc=%d\n",
             rc);
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup: vmBackupInit() failure rc=%d\n", rc);
  }
  return rc;
}

// ---- The statistics summary ----

void diVmLogSummary(Sess_o* server, const diVmMachineList& machines) {
  const std::string node = server && server->sessGetString(SESS_ATTR_NODENAME)
                               ? server->sessGetString(SESS_ATTR_NODENAME)
                               : "";
  long ok = 0, failed = 0;
  // The conditional picks the counter that is then incremented. Final codes 0, 4390 and 0 give ok
  // = 2 and failed = 1.
  for (const auto& m : machines) (m->finalRc == 0 ? ok : failed)++;
  event(server, DIVM_EVT_INFO, 14140);
  event(server, DIVM_EVT_INFO, 14141, {num(ok)});
  for (const auto& m : machines)
    if (m->finalRc == 0) event(server, DIVM_EVT_INFO, 14142, {m->name, node});
  event(server, DIVM_EVT_INFO, 14143, {num(failed)});
  for (const auto& m : machines)
    if (m->finalRc != 0) event(server, DIVM_EVT_INFO, 14144, {m->name});
}

namespace {

// The event of a machine's internal code (the table of the per-machine loop).
void internalCodeEvent(Sess_o* s, const diVmMachine& m, const std::string& sessNode) {
  // Only logs; the caller copies the code to finalRc itself. Codes 4391 and 4393 produce two
  // messages each, and a code without a case of its own gets the general event 14159.
  switch (m.internalRc) {
    case 4400: event(s, DIVM_EVT_ERROR, 2713, {m.name, m.text1}); break;
    case 4377: event(s, DIVM_EVT_WARN, 2085); break;
    case 4391:
      event(s, DIVM_EVT_ERROR, 14153, {m.name});
      event(s, DIVM_EVT_ERROR, 14154);
      break;
    case 4390: event(s, DIVM_EVT_ERROR, 14155, {m.name}); break;
    case 4393:
      event(s, DIVM_EVT_ERROR, 14155, {m.name});
      svc().diagnostic("QJS1111I Virtual machine '" + m.text2 +
                       "' can not be added to domain backup using Display name. Virtual machine hostname must be "
                       "specified.\n");
      break;
    case 922: event(s, DIVM_EVT_ERROR, 14156, {m.name, m.text1}); break;
    case 4392: event(s, DIVM_EVT_ERROR, 14161, {m.name, m.text2}); break;
    // The only case that names the session's node: it pairs that node with the target node for
    // which the session check answered 5722.
    case 5722: event(s, DIVM_EVT_ERROR, 14160, {sessNode, m.targetNode}); break;
    default: event(s, DIVM_EVT_ERROR, 14159, {m.name}); break;
  }
}

// The staging folder of a full-VM backup removed, or renamed with the local date when
// VMBACKNODELETE is set.
void dropStaging(Sess_o* s, const diVmMachine& m) {
  // This return is essential. With an empty stagingDir the path below would become
  // "/BACKUP_CURRENT" at the root of the file system, and that is what would be removed.
  if (m.stagingDir.empty()) return;
  const std::string current = m.stagingDir + "/BACKUP_CURRENT";
  const clientOptions* o = optionsOf(s);
  std::string to;
  if (o && o->vmBackNoDelete) {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char date[64];
    // For 7 March 2024, 14:05:09 local time, the text is "2024_03_07[14-05-09]". tm_year counts
    // from 1900 and tm_mon from 0, hence the two corrections.
    snprintf(date, sizeof date, "%2.2d_%2.2d_%2.2d[%2.2d-%2.2d-%2.2d]", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    to = m.stagingDir + "/BACKUP_DATE_" + date;
  }
  const int rc = svc().removeStaging(current, to);
  // A folder that cannot be removed or renamed is only traced. It changes neither the machine's
  // final code nor the result of the run.
  if (rc != 0) TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "staging folder %s stays: %d\n", current.c_str(), rc);
}

// The backup response of a routine's failure, when the request has an error id.
void failureResponse(Sess_o* gui, backupSpec* request, int rc) {
  // A request without an errorMsgId gets no response here, and its failure is visible only through
  // the returned code and the events.
  if (rc != 0 && gui && request && request->errorMsgId) SendRequestFailure(gui, request, rc, "");
}

enum class Loop { VM, Offload, VCB };

// The per-machine loop of BackVM, BackZQMOffload and BackVMVCB over a listed
// machine set.  Returns the last failed machine's final code (0 when none failed);
// *lastFullFailure gets the code of the last failed full-VM backup.
int machineLoop(Loop how, Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
                ZdiBStatusOutput* statusOutput, diVmMachineList* machines, int* lastFullFailure) {
  (void)gui;
  // The loop puts this value back after trying another node, so the machines that follow do not
  // run under the wrong as-node.
  const std::string savedNode = asNodeOf(server);
  const clientOptions* o = optionsOf(server);
  // Read once before the loop, so vmBackupType has to be set by then; BackVMVCB sets it first for
  // this reason. Without options the mode is full.
  const int mode = o ? o->vmBackupType : kModeFull;
  const bool vstor = o && o->vmFullType == VM_FULLTYPE_VSTOR;
  diVmStats stats;
  int lastFailure = 0;
  for (size_t i = 0; i < machines->size(); ++i) {
    diVmMachine& m = *(*machines)[i];
    const bool last = i + 1 == machines->size();
    // The target node is only tried out: the as-node is switched, the session checked, and the
    // saved node put back with a second check. Of the codes the first check can give, only 5722
    // marks the machine as failed. A machine that already has an internal code skips the trial.
    if (m.entryType == DIVM_ENTRY_OTHER_NODE && m.internalRc == 0) {
      server->sessSetString(SESS_ATTR_ASNODE, m.targetNode.c_str());
      if (svc().checkSession(server, 1) == 5722) m.internalRc = 5722;
      server->sessSetString(SESS_ATTR_ASNODE, savedNode.c_str());
      svc().checkSession(server, 1);
    }
    // 4379 has no case in internalCodeEvent. An offload machine with 4390 is therefore logged with
    // the general event 14159 instead of 14155.
    if (how == Loop::Offload && m.internalRc == 4390) m.internalRc = 4379;
    // A machine that was marked before the loop, for example as not unique, is reported here and
    // never mounted. Its internal code becomes its final code, which the summary and the results
    // are based on.
    if (m.internalRc != 0) {
      const char* sessNode = server->sessGetString(SESS_ATTR_NODENAME);
      internalCodeEvent(server, m, sessNode ? sessNode : "");
      m.finalRc = m.internalRc;
      if (how == Loop::VCB)
        event(server, DIVM_EVT_ERROR, m.entryType == DIVM_ENTRY_FULL ? 14148 : 14150, {m.name, num(m.finalRc)});
      else if (m.entryType != DIVM_ENTRY_FULL) event(server, DIVM_EVT_ERROR, 14150, {m.name, num(m.finalRc)});
      lastFailure = m.finalRc;
      continue;
    }
    event(server, DIVM_EVT_INFO, 14132, {m.name});
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "BackVM(): machine %s, entry type %d\n", m.name.c_str(), m.entryType);
    m.incremental = request && incrementalKind(static_cast<unsigned>(request->backType)) ? 1 : 0;
    int rc = svc().startOffloadMount(server, &m, mode);
    if (rc != 0) {
      // The end call is also made after a failed start, so whatever the start left behind can be
      // undone. Its own result is ignored, because the start's code is the one to report.
      svc().endOffloadMount(server, &m);
      event(server, DIVM_EVT_ERROR, 14151, {m.name, num(rc)});
      event(server, DIVM_EVT_ERROR, 14150, {m.name, num(rc)});
      m.finalRc = rc;
      lastFailure = rc;
      continue;
    }
    m.finalRc = 0;
    // Only full entries are backed up in this loop. For other entry types it does the mount start
    // and end and leaves finalRc at 0.
    if (m.entryType == DIVM_ENTRY_FULL) {
      if (how == Loop::VCB) event(server, DIVM_EVT_INFO, 14146, {m.name});
      // The engine reads a request's vmEntry as its own VM record: the machine goes
      // by argument.
      rc = vstor && how != Loop::VCB ? BackVMFullvStor(server, gui, request, controller, &m)
                                      : BackVMFullVCBObjEnum(server, gui, request, statusOutput, &m, &stats, last ? 1 : 0);
      if (rc != 0) {
        m.finalRc = rc;
        lastFailure = rc;
        *lastFullFailure = rc;
      }
      if (how == Loop::VCB) {
        if (rc == 0) event(server, DIVM_EVT_INFO, 14147, {m.name});
        else event(server, DIVM_EVT_ERROR, 14148, {m.name, num(rc)});
        // Runs after a failed backup as well as a good one, so BACKUP_CURRENT is removed or
        // renamed either way.
        dropStaging(server, m);
      }
    }
    // A failed unmount is logged but leaves finalRc as it was, so a machine whose data was saved
    // still counts as successful.
    if (svc().endOffloadMount(server, &m) != 0) event(server, DIVM_EVT_ERROR, 1163, {m.name});
  }
  // Later failures overwrite earlier ones. With final codes 14, 0 and 20 the answer is 20, and a
  // success after a failure does not reset it.
  return lastFailure;
}

// The end of BackVM and BackZQMOffload: the session's own node back.
int restoreNode(Sess_o* server, Sess_o* gui, backupSpec* request, const std::string& savedNode, int failed) {
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "BackVM(): Resetting proxy (asnode) backup to orginal value\n");
  // Callers reach this after the loop, also when machines failed, because the session goes on
  // being used afterwards. The session check has to follow the change of the as-node so that it
  // works with the restored value.
  server->sessSetString(SESS_ATTR_ASNODE, savedNode.c_str());
  const int rc = svc().checkSession(server, 1);
  // Only a failure of the session check is answered to the GUI here. A machine's failure is passed
  // back as the return code without a response.
  if (rc != 0) failureResponse(gui, request, rc);
  // The check's code, else the failure of a machine: a run with a failed machine is
  // no success.
  return rc != 0 ? rc : failed;
}

void startVmRun(Sess_o* server, const char* what, const char* names) {
  if (clientOptions* o = optionsOf(server))
    if (o->snapshotProviderFs != 0) o->snapshotProviderFs = 0;
  event(server, DIVM_EVT_INFO, 14158, {what, names ? names : ""});
}

const char* modeText(Sess_o* server) {
  const clientOptions* o = optionsOf(server);
  return o && o->vmBackupType == kModeFull ? "Full" : "File level";
}

}  // namespace

// ---- The routines ----

int BackVM(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
           diVmMachineList* machines, ZdiBStatusOutput* statusOutput) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering BackVM()\n");
  const std::string savedNode = asNodeOf(server);
  const char* names = fileNameOf(request);
  startVmRun(server, modeText(server), names);
  const clientOptions* o = optionsOf(server);
  int rc;
  machines->clear();
  // Only the first ten characters are compared, without regard to case, so any name that starts
  // with USE_DOMAIN selects the machines of the domainVmFull option. An unset option gives an
  // empty list of names.
  if (strncasecmp(names, "USE_DOMAIN", 10) == 0) {
    rc = svc().listMachines(server, o && o->domainVmFull ? o->domainVmFull : "", false, machines);
  } else {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "BackVM(): Calling vmGetVMList with LL, ll=%s\n", names);
    rc = svc().listMachines(server, names, false, machines);
  }
  if (rc != 0) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "BackVM(): Invalid search file specification '%s'\n", names);
    event(server, DIVM_EVT_ERROR, 1081, {names});
    // The early returns can skip restoreNode, because the as-node is changed in machineLoop only,
    // and that has not run yet.
    return -1;
  }
  if (machines->empty()) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__,
             "vmGetVMList: No virtual machine found processing Backup VM command\n");
    return DIVM_RC_NO_MACHINE;
  }
  event(server, DIVM_EVT_INFO, 14145, {num(static_cast<long>(machines->size()))});
  int fullFailure = 0;
  const int failed = machineLoop(Loop::VM, server, gui, request, controller, statusOutput, machines, &fullFailure);
  return restoreNode(server, gui, request, savedNode, failed);
}

int BackZQMOffload(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
                   diVmMachineList* machines, ZdiBStatusOutput* statusOutput, diVmOffloadList* offload) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering BackZQMOffload()\n");
  const std::string savedNode = asNodeOf(server);
  if (clientOptions* o = optionsOf(server))
    if (o->snapshotProviderFs != 0) o->snapshotProviderFs = 0;
  machines->clear();
  // Each record is looked up again by its instance UUID, and only records that give a machine
  // reach the list. The loop over the machines starts after all lookups are done.
  for (const auto& r : *offload) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "BackZQMOffload(): uuid %s data center %s host %s snapshot %s\n",
             r->instanceUuid, r->dataCenter, r->esxHost, r->snapshotName);
    diVmMachineList found;
    const int rc = svc().listMachines(server, r->instanceUuid, true, &found);
    if (rc != 0 || found.empty()) {
      event(server, DIVM_EVT_ERROR, 1081, {r->instanceUuid});
      continue;
    }
    // Takes ownership out of found, which is destroyed at the end of this round.
    std::unique_ptr<diVmMachine> m = std::move(found.front());
    if (found.size() > 1) {
      char line[512];
      snprintf(line, sizeof line, "QJS1111E Error - expected 1 VM for instance UUID %s, but found %d.\n",
               r->instanceUuid, static_cast<int>(found.size()));
      svc().diagnostic(line);
      // The first match stays in the list but is marked, so machineLoop reports the ambiguity and
      // does not back up a machine picked by chance.
      m->internalRc = DIVM_RC_NOT_UNIQUE;
    } else {
      // For a unique match the name and the location come from the request's record and not from
      // the listing. settingsGiven marks the machine as carrying these values.
      m->name = std::string(r->fileName).substr(0, kVmNameMax);
      m->dataCenter = r->dataCenter;
      m->esxHost = r->esxHost;
      m->instanceUuid = r->instanceUuid;
      m->snapshotName = r->snapshotName;
      m->resourcePool = r->resourcePool;
      m->vappPath = r->vappPath;
      m->folder = r->folder;
      m->settingsGiven = 1;
    }
    startVmRun(server, modeText(server), m->name.c_str());
    machines->push_back(std::move(m));
  }
  // If no lookup gave a machine, the session is still reset, and DIVM_RC_NO_MACHINE is the answer
  // unless the session check itself fails.
  if (machines->empty()) return restoreNode(server, gui, request, savedNode, DIVM_RC_NO_MACHINE);
  event(server, DIVM_EVT_INFO, 14145, {num(static_cast<long>(machines->size()))});
  int fullFailure = 0;
  const int failed = machineLoop(Loop::Offload, server, gui, request, controller, statusOutput, machines, &fullFailure);
  return restoreNode(server, gui, request, savedNode, failed);
}

int BackVMVCB(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
              ZdiBStatusOutput* statusOutput, const diVmRequestFields& f) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering BackVMVCB()\n");
  // Must come before the loop, which takes its mode from this option. The value stays set in the
  // session's options after this function returns.
  if (clientOptions* o = optionsOf(server)) o->vmBackupType = kModeFull;
  int rc = svc().backupInit(server, kModeFull);
  if (rc != 0) {
    event(server, DIVM_EVT_ERROR, 14152, {num(rc)});
    // This is the only return that skips backupEnd, because the environment was not set up. Every
    // path after it runs down to the single backupEnd near the end.
    return rc;
  }
  const char* names = fileNameOf(request);
  startVmRun(server, "Full", names);
  diVmMachineList machines;
  if (!f.instanceUuid.empty()) {
    rc = svc().listMachines(server, f.instanceUuid.c_str(), true, &machines);
    if (rc == 0 && machines.size() > 1) {
      // Only the first match is kept, marked as not unique. The loop then logs one failure for the
      // UUID and backs up none of the matching machines.
      machines.resize(1);
      machines.front()->internalRc = DIVM_RC_NOT_UNIQUE;
    }
  } else {
    rc = svc().listMachines(server, names, false, &machines);
  }
  int result;
  if (!f.instanceUuid.empty() && rc == 0 && machines.empty()) {
    // An instance UUID names exactly one machine.
    result = DIVM_RC_NOT_UNIQUE;
  } else if (rc != 0 || machines.empty()) {
    nlprintf(1081, names);
    result = RC_FIO_NO_PATH;
  } else {
    event(server, DIVM_EVT_INFO, 14145, {num(static_cast<long>(machines.size()))});
    int fullFailure = 0;
    machineLoop(Loop::VCB, server, gui, request, controller, statusOutput, &machines, &fullFailure);
    // The loop's return value is not used. The last machine's final code goes first, then the last
    // failed full backup, and then a search of all machines. If machine 2 of 3 fails at the mount
    // with 500, the first two are 0 and the search finds 500.
    const int lastFinal = machines.back()->finalRc;
    result = lastFinal != 0 ? lastFinal : fullFailure;
    // A failed machine before the last one still makes the run a failure.
    if (result == 0)
      for (const auto& m : machines)
        if (m->finalRc != 0) result = m->finalRc;
    diVmLogSummary(server, machines);
  }
  const int end = svc().backupEnd(server);
  if (end != 0) {
    event(server, DIVM_EVT_ERROR, 9383, {num(end)});
    // An error at the end counts only if the run was successful so far, so that it does not hide
    // the reason a machine failed.
    if (result == 0) result = end;
  }
  failureResponse(gui, request, result);
  return result;
}

int BackVMFullvStor(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
                    diVmMachine* machine) {
  (void)gui;
  int rc = svc().checkSession(server, 1);
  if (rc != 0) return rc;
  if (!server->sessTestFuncMap(SESS_FUNC_GROUPS)) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "Group Downlevel Server\n");
    return DIVM_RC_NO_GROUPS;
  }
  if (!svc().hasBackupCopyGroup(server)) {
    event(server, DIVM_EVT_ERROR, 1263);
    return -1;
  }
  fileSpec_t* own = request->fileSpec;
  // Works on a copy, because the same request is used for each machine of the loop and its own
  // file name must stay unchanged.
  fileSpec_t* fs = own ? fmCopyFileSpec(own) : fmNewFileSpec("", "", "");
  if (!fs || fmSetFileName(fs, machine->name.c_str()) != 0) {
    if (fs) fmDeleteFileSpec(fs);
    return RC_NO_MEMORY;
  }
  // The request carries the machine's spec only during the queue call and then gets its own back.
  // Without the swap back, the caller would later free a spec that the controller now owns, and
  // lose its own.
  request->fileSpec = fs;
  rc = svc().queue(server, controller, request);
  request->fileSpec = own;
  if (rc != 0) {
    FinalMessage(rc, controller ? controller->bacGetErrorFileSpec() : nullptr);
    fmDeleteFileSpec(fs);  // not queued: still ours
  }
  return rc;
}

namespace {

enum : uint8_t { kLeaderVm = GROUP_OBJ_FULL, kLeaderMachine = 23 };
enum : int { kFuncVmFull = 25 };
const char kVmFs[] = "VMFULL";
const char kVmGroupPath[] = "\\KVT\\VMFULL\\";

void report5250(Sess_o* s, const std::string& text, int rc) {
  event(s, DIVM_EVT_ERROR, 5250, {"BackVMFullVCBObjEnum", text, num(rc)});
}

// A file name on the VM file space.
fileSpec_t* vmFsSpec(const char* hl, const char* ll) {
  fileSpec_t* f = fmNewFileSpec(kVmFs, hl, ll);
  if (!f) return nullptr;
  f->fsCsType = 1;
  if (fmSetVirtualFSName(f, kVmFs) != 0) {
    fmDeleteFileSpec(f);
    return nullptr;
  }
  return f;
}

// Everything one full-VM backup made, released on every way out.
struct VmFullRun {
  ZccBackupController* controller = nullptr;
  corrCTable_t* ct = nullptr;
  corrSTable_t* st = nullptr;
  fileSpec_t* group = nullptr;
  fileSpec_t* vm = nullptr;
  LinkedList_t* records = nullptr;
  // The controller gets the address of this field in bacInit. The field has to live as long as the
  // controller, which holds because the destructor body deletes the controller before any member
  // goes away.
  int32_t finished = 0;
  ~VmFullRun() {
    // The controller's copy of the request points at the tables and the list.
    delete controller;
    if (records) delete_LinkedList(records);
    if (group) fmDeleteFileSpec(group);
    if (vm) fmDeleteFileSpec(vm);
    if (st) delete_CorrSTable(st);
    if (ct) delete_CorrCTable(ct);
  }
};

}  // namespace

void diVmServices::bindGroup(Sess_o* sess, const char* fullName, uint32_t* mgmtClass, uint32_t* copyGroup) {
  // The attributes start at zero. Without a policy object both results are therefore 0, and
  // BackVMFullVCBObjEnum treats a copy group of 0 as an error.
  Attrib a{};
  policyObject_t* p = sess ? sess->sessGetPolicyObject() : nullptr;
  if (p) pbFileBind(p, fullName, &a, kFuncVmFull, 0, 0);
  *mgmtClass = a.mcNum;
  *copyGroup = a.cgNum;
}

int BackVMFullVCBObjEnum(Sess_o* server, Sess_o* gui, backupSpec* request, ZdiBStatusOutput* statusOutput,
                         diVmMachine* machine, diVmStats* stats, int last) {
  (void)gui;
  (void)request;
  // The conditions are tested in order, and a later test runs only if the earlier ones passed. A
  // failure here returns before any controller, table or group leader has been made.
  int rc = svc().checkSession(server, 1);
  if (rc == 0 && !server->sessTestFuncMap(SESS_FUNC_GROUPS)) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "Group Downlevel Server\n");
    rc = DIVM_RC_NO_GROUPS;
  }
  if (rc == 0 && !svc().hasBackupCopyGroup(server)) {
    event(server, DIVM_EVT_ERROR, 1263);
    rc = -1;
  }
  if (rc != 0) {
    machine->internalRc = rc;
    return rc;
  }
  // The lambda gives the many error returns one common exit. VmFullRun's destructor runs when it
  // ends, and only then is the code stored in the machine, whichever return was taken.
  rc = [&]() -> int {
    VmFullRun r;
    // 2. A controller of its own and the file-space tables.
    r.controller = new (std::nothrow) ZccBackupController;
    if (!r.controller) return RC_NO_MEMORY;
    const clientOptions* o = optionsOf(server);
    Thread_o* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
    int rc = r.controller->bacInit(mgr, &r.finished, server, server, BAC_OWN_CONSUMER_SESSIONS,
                                   o ? o->resourceUtilization : 0, kFuncVmFull, 0);
    if (rc != 0) return rc;
    if (statusOutput) r.controller->bacSetOutputObject(statusOutput, 0, 0, 0);
    r.ct = new_CorrCTable();
    const char* node = server->sessGetString(SESS_ATTR_NODENAME);
    r.st = new_CorrSTable(node ? node : "", nullptr, 0, 0, nullptr, 0);
    if (!r.ct || !r.st) return RC_NO_MEMORY;
    if ((rc = r.ct->ctGetTable(1)) != 0) return rc;
    // 3. The two names on the VM file space, and the file space on the server.
    r.group = vmFsSpec(kVmGroupPath, machine->name.c_str());
    r.vm = vmFsSpec("", machine->name.c_str());
    if (!r.group || !r.vm) {
      report5250(server, "No memory to allocate file spec", RC_NO_MEMORY);
      return RC_NO_MEMORY;
    }
    if ((rc = r.st->ctGetTable(server)) != 0) {
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "%s(): can't obtain server corrtab rc=%d.\n", "BackVMFullVCBObjEnum",
               rc);
      report5250(server, "can't obtain server corrtab", rc);
      return rc;
    }
    // If the server already knows the file space, its id is taken from the table. Otherwise
    // fsPrepareFilespace is called with the group's spec, and the id is read from that spec
    // afterwards.
    if (_CorrSInfo* e = r.st->ctFindItem(0, kVmFs)) {
      fmSetfsID(r.group, r.st->ctGetfsID(e));
    } else {
      const char* fsName = nullptr;
      if ((rc = fsPrepareFilespace(server, r.ct, r.st, r.group, &fsName, nullptr)) != 0) {
        report5250(server, "fsPrepareFilespace() returned '" + num(rc) + "'", rc);
        return rc;
      }
    }
    // The machine's spec and the request's spec take the group's id, so all three names belong to
    // the same file space. This must come after both branches above.
    fmSetfsID(r.vm, r.group->fsID);
    // 4. The object-enumeration request and the group's class.
    fileSpec_t* empty = vmFsSpec("", "");
    if (!empty || fmSetFileSpace(empty, kVmFs) != 0) {
      if (empty) fmDeleteFileSpec(empty);
      report5250(server, "No memory to allocate file spec", RC_NO_MEMORY);
      return RC_NO_MEMORY;
    }
    fmSetfsID(empty, r.group->fsID);
    // From here on, request is this local object and hides the function's parameter, which this
    // routine does not use.
    backupSpec request = baInitDefaultSpec(empty, backType_EnumList);
    // Declared after r and so destroyed before it, while the tables and the list still exist. The
    // file spec is freed only if the request was not queued. The enumList pointer is cleared
    // because r.records owns that list.
    struct FreeRequest {
      backupSpec* s;
      bool queued = false;
      ~FreeRequest() {
        if (!queued && s->fileSpec) fmDeleteFileSpec(s->fileSpec);
        s->fileSpec = nullptr;
        s->enumList = nullptr;
        baFreeSpecBuffersImpl(s);
      }
    } freeRequest{&request};
    request.serverFsTable = r.st;
    request.clientFsTable = r.ct;
    Attrib attr{};
    fioGetObjectAttrib(r.group, &attr);  // nothing local to read for these names
    uint32_t mc = 0, cg = 0;
    svc().bindGroup(server, fmGetFullName(r.group), &mc, &cg);
    // Without a copy group the machine cannot be bound. Stopping here means that no group leader
    // has been created on the server yet.
    if (cg == 0) {
      event(server, DIVM_EVT_ERROR, 1105, {machine->name});
      return -1;
    }
    attr.mcNum = mc;
    attr.cgNum = cg;
    request.groupMcNum = mc;
    request.groupCgNum = cg;
    // 5. The machine's leader and, under it, the leader of its disks.
    uint64_t groupId = 0, vmId = 0;
    // The first leader is created with parent 0 and gives groupId. The second is created under
    // groupId and gives vmId, which later goes into childLeaderId, so the order of these steps is
    // fixed.
    if ((rc = baCreateGroupLeader(server, r.group, &attr, 0, &groupId, kLeaderVm)) != 0) {
      report5250(server, "baCreateGroupLeader() returned rc=" + num(rc), rc);
      return rc;
    }
    std::string detail;
    if ((rc = svc().detailInfo(machine, &detail)) != 0) {
      report5250(server, "vmGetVmDetailInfo() returned rc=" + num(rc), rc);
      return rc;
    }
    // The machine's details are stored as the path part of the leader's name. They have to be set
    // before the second leader is created from this spec.
    if (fmSetPathName(r.vm, detail.c_str()) != 0 || fmSetFileName(r.vm, machine->name.c_str()) != 0) {
      report5250(server, "No memory to allocate file spec", RC_NO_MEMORY);
      return RC_NO_MEMORY;
    }
    if ((rc = baCreateGroupLeader(server, r.vm, &attr, groupId, &vmId, kLeaderMachine)) != 0) {
      report5250(server, "baCreateGroupLeader() returned rc=" + num(rc), rc);
      return rc;
    }
    // 6. The staged files, one object of the list.
    r.records = new_LinkedList(baDeleteEnumGroupRecord, 0);
    auto* rec = static_cast<baEnumGroupRecord*>(ZORCALLOC(1, sizeof(baEnumGroupRecord)));
    if (rec) rec->entries = new_LinkedList(baDeleteEnumFile, 0);
    auto* obj = static_cast<objEnumFile_t*>(ZORCALLOC(1, sizeof(objEnumFile_t)));
    if (obj) {
      // The enumeration covers everything, "*", in BACKUP_CURRENT, the same folder that
      // dropStaging removes or renames afterwards.
      obj->path = StrDup((machine->stagingDir + "/BACKUP_CURRENT").c_str());
      obj->fileSpec = StrDup("*");
      obj->attribute = 1;
    }
    const bool made = r.records && rec && rec->entries && obj && obj->path && obj->fileSpec;
    // Until the insertion succeeds, obj is not part of rec and needs its own delete. Once
    // inserted, it is released together with rec's list.
    if (!made || !rec->entries->llInsertAtBottom(rec->entries, obj)) {
      if (obj) objEnumDeleteFileEntry(obj);
      baDeleteEnumGroupRecord(rec);
      report5250(server, "No memory to allocate file enumeration", RC_NO_MEMORY);
      return RC_NO_MEMORY;
    }
    // The same holds one level up: rec is freed by hand only if it did not get into r.records.
    // After that, VmFullRun's destructor releases it.
    if (!r.records->llInsertAtBottom(r.records, rec)) {
      baDeleteEnumGroupRecord(rec);
      report5250(server, "No memory to allocate file enumeration", RC_NO_MEMORY);
      return RC_NO_MEMORY;
    }
    rec->childLeaderId = vmId;
    request.enumList = r.records;
    request.filesOnly = 1;
    request.sparseTree = 0;
    request.enumAfterTables = 1;
    request.enumAfterGroup = 1;
    const int queued = r.controller->bacRequestHandler(server, &request);
    if (queued != 0) FinalMessage(queued, r.controller->bacGetErrorFileSpec());
    else freeRequest.queued = true;  // the controller's from here on
    // Tells the controller that no more requests will follow, and must come before the wait. It is
    // also done when the request was refused, since the wait below runs in that case too.
    r.controller->bacBoolRequest(baC_SetAllQueued);
    const int waited = r.controller->bacWaitTillComplete(last);
    // 7. What the wait says.
    ZccTaskStatus* task = r.controller->bacGetTaskObject();
    // If there is no status block, the counts stay 0. A wait that ended well then still leads to
    // DIVM_RC_OBJECTS_FAILED below, so missing statistics are not taken for a success.
    const ZccStatusBlock* b = task ? task->statusBlock : nullptr;
    diVmStats run;
    if (b) {
      run.inspected = b->inspectedCount;
      run.done = b->doneCount;
      run.failed = b->failedCount;
      run.bytes = b->processedBytes;
    }
    if (waited == 0) {
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "BackVMFullVCBObjEnum(): %s: %ld objects backed up, %ld failed\n",
               machine->name.c_str(), run.done, run.failed);
      // The group is closed only for a complete backup. With 12 inspected, 12 done and 0 failed it
      // is closed; with 11 done and 1 failed it is not, and DIVM_RC_OBJECTS_FAILED is returned.
      // Counts of 0 inspected, 0 done and 0 failed give that code as well.
      if (run.failed != 0) {
        event(server, DIVM_EVT_ERROR, 14047, {machine->name});
        rc = DIVM_RC_OBJECTS_FAILED;
      } else if (run.inspected != 0 || run.done != 0) {
        if (queued == 0) {
          rc = baCloseGroupLeader(server, r.group, kLeaderVm, groupId, mc, cg);
          if (rc != 0) report5250(server, "baCloseGroupLeader() returned rc=" + num(rc), rc);
        } else {
          event(server, DIVM_EVT_ERROR, 5283, {machine->name});
          rc = -1;
        }
      } else {
        event(server, DIVM_EVT_ERROR, 14047, {machine->name});
        rc = DIVM_RC_OBJECTS_FAILED;
      }
    } else {
      FinalMessage(waited, r.controller->bacGetErrorFileSpec());
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "BackVMFullVCBObjEnum(): %s: the backup ended with rc=%d\n",
               machine->name.c_str(), waited);
      rc = waited;
    }
    // 8. The counts go to the caller's statistics.
    if (stats) {
      // The counts are added and not assigned, since one diVmStats collects all machines of a
      // loop. They are added after a failed backup too, as long as the wait was reached.
      stats->inspected += run.inspected;
      stats->done += run.done;
      stats->failed += run.failed;
      stats->bytes += run.bytes;
    }
    return rc;
  }();
  machine->internalRc = rc;
  return rc;
}

int BackVMVStorCleanup(Sess_o* server, diVmMachineList* machines, int rc) {
  // Passes 0, so the check loads only the session and not the policy, unlike the checks made
  // before a backup.
  svc().checkSession(server, 0);
  if (machines) {
    for (const auto& m : *machines) {
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "BackVMVStorCleanup(): %s final rc %d\n", m->name.c_str(),
               m->finalRc);
      dropStaging(server, *m);
    }
    // After a user abort the summary is left out, but the staging folders are still handled, the
    // list is cleared and backupEnd is called.
    if (rc != RC_USER_ABORT) diVmLogSummary(server, *machines);
    machines->clear();
  }
  const int end = svc().backupEnd(server);
  if (end != 0) event(server, DIVM_EVT_ERROR, 9383, {num(end)});
  // The result is that of backupEnd only. The run's own code, rc, is used just for the abort test
  // and is not passed on.
  return end;
}

void BackVMHypervCleanup(Sess_o* server, diVmMachineList* machines, int rc) {
  (void)rc;
  // A null list means that no listing was started. The summary is then skipped, and only the
  // environment is closed.
  if (machines) {
    diVmLogSummary(server, *machines);
    event(server, DIVM_EVT_SUMMARY, 14149, {num(static_cast<long>(machines->size()))});
    machines->clear();
  }
  svc().backupEnd(server);
}

int BackHypervCDFFull(Sess_o* server, Sess_o* gui, backupSpec* request, ZccBackupController* controller,
                      diVmMachineList* machines, ZdiBStatusOutput* statusOutput) {
  (void)gui;
  (void)controller;
  (void)statusOutput;
  static const char kFn[] = "BackHypervCDFFull";
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ENTER =====> %s\n", kFn);
  const char* names = fileNameOf(request);
  event(server, DIVM_EVT_INFO, 14158, {"Full", names});
  machines->clear();
  int rc = svc().listHypervMachines(server, names, machines);
  // This code is returned unchanged, so the caller can tell it from the other listing errors,
  // which are all turned into DIVM_RC_HYPERV_LIST.
  if (rc == DIVM_RC_HYPERV_NO_WMI) {
    event(server, DIVM_EVT_INFO, 8201);
    return rc;
  }
  if (rc != 0) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "%s: Error %d getting Hyper-V entries\n", kFn, rc);
    rc = DIVM_RC_HYPERV_LIST;
  } else if (machines->empty()) {
    rc = DIVM_RC_HYPERV_LIST;
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__,
             "%s: No Hyper-V entries retrieved using WMI for list=%s. Backup failed with rc=%d\n", kFn, names, rc);
  } else {
    event(server, DIVM_EVT_INFO, 14145, {num(static_cast<long>(machines->size()))});
    int failed = 0;
    for (size_t i = 0; i < machines->size(); ++i) {
      diVmMachine& m = *(*machines)[i];
      // A machine that was already marked while listing is not backed up. It is not logged here
      // either, but with its final code set it appears among the failed ones in the summary.
      if (m.internalRc != 0) {
        m.finalRc = m.internalRc;
        failed = m.finalRc;
        continue;
      }
      event(server, DIVM_EVT_INFO, 14132, {m.name});
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "%s: Backup of VMList item=%d, vmName=%s\n", kFn,
               static_cast<int>(i), m.name.c_str());
      m.incremental = request && request->backType == 54 ? 1 : 0;
      m.finalRc = svc().backupHypervMachine(server, &m);
      if (m.finalRc != 0) {
        event(server, DIVM_EVT_ERROR, 14150, {m.name, num(m.finalRc)});
        failed = m.finalRc;
      }
    }
    // The code of the last failed machine, or 0 if none failed. Codes 0, 30 and 0 give 30.
    rc = failed;
  }
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "EXIT  <===== %s, rc = %d\n", kFn, rc);
  return rc;
}

int BackVapp(Sess_o* server, ZccBackupController* controller, unsigned kind, const char* node,
             std::vector<diVAppEntry>* vapps) {
  (void)node;
  for (diVAppEntry& v : *vapps) {
    // Entries that already carry an error from the listing are left alone, so their first code is
    // kept for the final count.
    if (v.result != 0) continue;
    fileSpec_t* fs = fmNewFileSpec(v.name.c_str(), "", "");
    if (!fs) {
      event(server, DIVM_EVT_ERROR, 5250, {"BackVapp", "No memory to allocate file spec", num(RC_NO_MEMORY)});
      v.result = RC_NO_MEMORY;
      continue;
    }
    fs->fsCsType = 1;
    fmSetVirtualFSName(fs, v.name.c_str());
    backupSpec request = baInitDefaultSpec(fs, static_cast<dsBackType_t>(kind));
    const int rc = svc().queue(server, controller, &request);
    if (rc == 0) {
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "ZrcBackupVAPP(): back of vApp %s was queued for processing\n",
               v.name.c_str());
    } else {
      FinalMessage(rc, fs);
      v.result = rc;
      fmDeleteFileSpec(fs);
    }
    // The spec is no longer this function's in either case: the controller has it after a
    // successful queue call, and after a failed one it was freed above. Clearing the pointer keeps
    // the buffer release away from it.
    request.fileSpec = nullptr;
    baFreeSpecBuffersImpl(&request);
  }
  // The answer says nothing about success. The outcome of each vApp is in its result field, which
  // the caller has to go through.
  return 0;
}

// ---- Collecting the requests ----

int diVmBackupRequest(Sess_o* server, Sess_o* gui, const diBackupReq& q, const diVmRequestFields& f,
                      diVmBackup* st, const diVmContext& ctx) {
  const unsigned kind = q.backupType;
  st->waitsItself = false;
  if (!st->vmFileSpec) {
    // The Hyper-V set-up makes it; VMware and vApp requests that follow another
    // backup's first request start it here.
    st->vmFileSpec = fmNewFileSpec("", "", "");
    if (!st->vmFileSpec) return RC_NO_MEMORY;
  }
  // This spec belongs to the function until the end. The routines called below may swap it for a
  // while but put it back, so the cleanup at the bottom frees the right one.
  fileSpec_t* own = fmNewFileSpec(q.fs, q.hl, q.ll);
  if (!own) return RC_NO_MEMORY;
  backupSpec request = baInitDefaultSpec(own, static_cast<dsBackType_t>(kind));
  request.serverFsTable = ctx.serverFsTable;
  request.clientFsTable = ctx.localFsTable;
  const clientOptions* o = optionsOf(server);
  int rc = 0;
  // Collects one name per call; the backup starts only with the request whose finished is 1.
  // Requests for "vm1", "vm2" and "vm3" with sep "," build "vm1,vm2,vm3", and only the third one
  // starts the run.
  auto takeNames = [&](const char* sep) { return appendName(st->vmFileSpec, q.ll, sep) == 0 ? 0 : RC_NO_MEMORY; };
  // The collected names become the last request's file name.
  auto useNames = [&]() {
    rc = fmSetFileName(request.fileSpec, st->vmFileSpec->ll ? st->vmFileSpec->ll : "") == 0 ? 0 : RC_NO_MEMORY;
    // The names have been used up. Setting the pointer to null keeps the destructor from freeing
    // them again and lets a later request begin with an empty spec.
    fmDeleteFileSpec(st->vmFileSpec);
    st->vmFileSpec = nullptr;
    return rc;
  };
  if (vmwareKind(kind)) {
    // Checked before the request is added to the names or the offload list, so a request with
    // conflicting values leaves no trace in the collected state.
    if (f.snapshotType == 0 && !f.snapshotName.empty()) {
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__,
               "diBackup(): Conflicting parameters: Invalid to specify a snapshot name when requesting a KVT "
               "snapshot.\n");
      rc = DIVM_RC_SNAPSHOT_NAME;
    } else if (o && o->vmFullType == VM_FULLTYPE_VSTOR) {
      if (f.instanceUuid.empty()) {
        rc = takeNames(",");
      } else {
        vmInstanceUUIDInfos_t* r = NewInstanceUUIDEntry(f, q.ll);
        if (r) st->offloadList.emplace_back(r);
        else rc = RC_NO_MEMORY;
      }
      if (rc == 0 && q.finished == 1) {
        // Noted before useNames, which deletes the spec these names are read from.
        const bool named = st->vmFileSpec->ll && st->vmFileSpec->ll[0];
        if (st->offloadList.empty()) {
          if (useNames() == 0) rc = BackVM(server, gui, &request, ctx.controller, &st->vmList, ctx.statusOutput);
        } else {
          rc = BackZQMOffload(server, gui, &request, ctx.controller, &st->vmList, ctx.statusOutput, &st->offloadList);
          // Names that came without an instance UUID in the same backup are backed up
          // too, not dropped.
          diVmMachineList more;
          // BackVM clears the list it is given. Passing st->vmList would lose the machines of the
          // offload run, so a separate list is used and its entries are moved over afterwards.
          int namedRc = 0;
          if (named && useNames() == 0)
            namedRc = BackVM(server, gui, &request, ctx.controller, &more, ctx.statusOutput);
          for (auto& m : more) st->vmList.push_back(std::move(m));
          // A failure of the named machines takes the place of the offload run's code. If they
          // succeed, that code stays, so a failure in either part is returned.
          if (namedRc != 0) rc = namedRc;
        }
      }
    } else {
      // Unlike the other ways, this one runs at once for every request instead of waiting for the
      // last. waitsItself tells the caller that the run is complete when this returns.
      rc = BackVMVCB(server, gui, &request, ctx.controller, ctx.statusOutput, f);
      st->waitsItself = true;
    }
  } else if (vappKind(kind)) {
    rc = takeNames(";");
    if (rc == 0 && q.finished == 1) {
      const std::string names = st->vmFileSpec->ll ? st->vmFileSpec->ll : "";
      TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup(): calling backup for vApp %s.\n", names.c_str());
      rc = svc().createVAppList(server, names.c_str(), &st->vAppList);
      if (rc == 0) {
        TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup(): starting backup of %zu vApps.\n", st->vAppList.size());
        BackVapp(server, ctx.controller, kind, q.node, &st->vAppList);
        // BackVapp answers 0; a vApp that was not queued still fails the backup.
        for (const diVAppEntry& v : st->vAppList)
          if (v.result != 0) rc = v.result;
        if (rc != 0)
          TRACE_VA(TR_VMBACK, trSrcFile, __LINE__,
                   "diBackup(): BackVapp had one or more errors. It returned with %d.\n", rc);
      }
    }
  } else if (diVmHypervKind(kind)) {
    rc = takeNames(",");
    if (rc == 0 && q.finished == 1 && useNames() == 0) {
      // Set before the call, so the cleanup writes its summary even when the listing fails or
      // finds nothing.
      st->hypervListed = 1;
      rc = BackHypervCDFFull(server, gui, &request, ctx.controller, &st->hypervVmList, ctx.statusOutput);
    }
  } else {
    rc = RC_NOT_SUPPORTED;
  }
  baFreeSpecBuffersImpl(&request);
  if (request.fileSpec) fmDeleteFileSpec(request.fileSpec);
  return rc;
}

// ---- The end of a backup ----

void diVmAllAttempted(unsigned kind, Sess_o* server, int rc) {
  const clientOptions* o = optionsOf(server);
  const bool attemptsAll = diVmHypervKind(kind) || (vmwareKind(kind) && o && o->vmFullType == VM_FULLTYPE_VSTOR);
  // The code is lowered only if this backup itself answered 0, its kind goes through all machines,
  // and the highest global code is exactly 12. For kind 53 with rc 0, a maximum of 12 becomes 8; a
  // maximum of 8 stays as it is.
  if (rc != 0 || !attemptsAll || !gRC || gRC->getMax() != 12) return;
  TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup(): All VMs attempted, but global RC=12; Resetting to RC=8\n");
  gRC->overrideMaxRCs(8);
}

// Must run before diVmRelease, which deletes the lists and flags read here and gives up the VM
// mutex.
void diVmBackCleanup(diVmBackup* st, Sess_o* server, int rc) {
  if (!st) return;
  if (st->vStorCleanup) BackVMVStorCleanup(server, &st->vmList, rc);
  if (st->hypervCleanup) {
    // Without a listing a null list is passed, so a backup that failed while opening closes the
    // environment without writing an empty summary. Clearing the flag afterwards keeps a second
    // call from closing it again.
    BackVMHypervCleanup(server, st->hypervListed ? &st->hypervVmList : nullptr, rc);
    st->hypervCleanup = 0;
  }
  if (!st->vAppList.empty()) {
    event(server, DIVM_EVT_SUMMARY, 2235);
    long ok = 0, failed = 0;
    // Three vApps, one of them with a non-zero result, give the inserts 3, 2 and 1: the total, the
    // successful and the failed ones.
    for (const diVAppEntry& v : st->vAppList) (v.result == 0 ? ok : failed)++;
    st->vAppList.clear();
    event(server, DIVM_EVT_SUMMARY, 14294, {num(ok + failed), num(ok), num(failed)});
  }
}

void diVmRelease(diVmBackup* st) {
  if (!st) return;
  // Unlocks only if diVmOpenBackup got the lock. A state from a busy or refused open has the flag
  // at 0 and is just deleted.
  if (st->vmMutexHeld) {
    TRACE_VA(TR_VMBACK, trSrcFile, __LINE__, "diBackup(): Unlocking vmOperation mutex\n");
    diVmUnlockOperation();
  }
  delete st;
}
