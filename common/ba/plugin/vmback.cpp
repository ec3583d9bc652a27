// Virtual-machine operation set-up, VM lists and the restore destination.  A password
// never reaches the trace, only whether one is set.
#include "common/ba/plugin/vmback.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/com/ctl/sesscntl.h"
#include "common/com/pswdsess.h"
#include "common/com/sess.h"
#include "common/enc/crypto.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/psfile.h"
#include "common/unx/pssmall.h"
#include "common/unx/net/pssocket.h"
#include "common/ut/llist.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/vm/vmhelpers.h"

namespace {

enum : char { PSWD_VMHOST = 4 };  // password-file kind of a VM host's credentials

bool fullTypeVstor(const clientOptions* o) { return o->vmFullType == 0 || o->vmFullType == VM_FULLTYPE_VSTOR; }

void copyText(char* to, size_t size, const char* from) {
  snprintf(to, size, "%s", from ? from : "");
}

void traceOptions(const char* fn, const clientOptions* o) {
  TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
           "%s: VMLIST=<%s> VMCHOST=<%s> VMCUSER=<%s> VMCPW %s VMBACKUPTYPE=%s VMBACKDIR=<%s> "
           "VMBACKNODELETE=%s\n",
           fn, o->vmList ? o->vmList : "", o->vmcHost, o->vmcUser, o->vmcPw[0] ? "set" : "not set",
           vmBackupTypeName(o->vmBackupType), o->vmBackDir, o->vmBackNoDelete == 1 ? "Yes" : "No");
}

// A catalogue message to the trace and the error log.
void traceAndLog(unsigned msgNum, const char* a, const char* b) {
  char* text = nullptr;
  nlLogsprintf(&text, msgNum, a, b);
  TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s", text ? text : "");
  if (text) {
    LogMsg(text);
    zorFree(text, __FILE_NAME__, __LINE__);
  }
}

// A value of VMCUSER (user) or VMCPW into the options and into the session's cloned
// options when it keeps them.
void setCredential(Sess_o* sess, clientOptions* o, bool user, const char* value) {
  clientOptions* cloned = sess ? sessProxyShadow(sess) : nullptr;
  for (clientOptions* t : {o, cloned == o ? nullptr : cloned}) {
    if (t == nullptr) continue;
    if (user)
      copyText(t->vmcUser, sizeof t->vmcUser, value);
    else
      copyText(t->vmcPw, sizeof t->vmcPw, value);
  }
}

// Stored credentials of the VM host (upper case) into the options.
void credentialLookup(Sess_o* sess, clientOptions* o, const char* host) {
  char entity[VM_LOOKUP_NAME_MAX + 1] = {};
  for (size_t i = 0; host[i] != '\0' && i < VM_LOOKUP_NAME_MAX; ++i)
    entity[i] = static_cast<char>(toupper(static_cast<unsigned char>(host[i])));
  char user[PSWD_BUF] = {};
  char password[PSWD_BUF] = {};
  const bool pwUnset = o->vmcPw[0] == '\0' || strcmp(o->vmcPw, "****") == 0;
  if (pwUnset) {
    int rc = pswdFGetOtherPswd(sess, entity, user, password, PSWD_VMHOST);
    if (rc == 0 && user[0] != '\0' && password[0] != '\0') {
      if (o->vmcUser[0] == '\0' || strcmp(o->vmcUser, user) == 0) {
        setCredential(sess, o, true, user);
      } else {
        traceAndLog(9368, user, o->vmcUser);
      }
      setCredential(sess, o, false, password);
    } else {
      TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "vmBackupInit: credential look-up rc=%d\n", rc);
      traceAndLog(9331, entity, user);
    }
  } else if (o->vmcUser[0] == '\0') {
    int rc = pswdFGetOtherPswd(sess, entity, user, password, PSWD_VMHOST);
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "vmBackupInit: user id look-up rc=%d\n", rc);
    if (rc == 0 && user[0] != '\0') setCredential(sess, o, true, user);
  }
  encWipe(password, sizeof password);
}

bool startsWithDigit(const char* s) { return isdigit(static_cast<unsigned char>(s[0])) != 0; }

// Formats into out; false when the text does not fit.
template <class... A>
bool formatInto(char* out, size_t size, const char* fmt, A... args) {
  int n = snprintf(out, size, fmt, args...);
  return n >= 0 && static_cast<size_t>(n) < size;
}

// Fills the names and folders of an entry whose hostAddress is the token.
int fillEntry(dsVmEntry_t* e, const clientOptions* o) {
  dsViEntry_t& vi = e->viEntry;
  if (startsWithDigit(vi.hostAddress)) {
    char name[1025] = {};
    if (psTcpGetnameforIP(vi.hostAddress, name) == 0 && name[0] != '\0') {
      if (strlen(name) > VM_NAME_MAX) {
        nlprintf(9371, name, static_cast<int>(VM_NAME_MAX));
        return RC_INVALID_PARM;
      }
      copyText(vi.hostAddress, sizeof vi.hostAddress, name);
    }
  }
  if (char* open = strrchr(vi.hostAddress, '[')) {
    *open = '\0';
    char* node = open + 1;
    if (char* close = strrchr(node, ']')) *close = '\0';
    copyText(e->nodeName, sizeof e->nodeName, node);
  } else {
    copyText(e->nodeName, sizeof e->nodeName, vi.hostAddress);
    if (char* dot = strchr(e->nodeName, '.')) *dot = '\0';
  }
  copyText(vi.vmName, sizeof vi.vmName, vi.hostAddress);
  if (!startsWithDigit(vi.vmName))
    if (char* dot = strchr(vi.vmName, '.')) *dot = '\0';
  if (o->vmBackDir[0] != '\0') {
    const char* full = o->vmName[0] ? o->vmName : vi.vmName;
    // Joined with this platform's '/': with backslashes the staging folders would be
    // single oddly named entries beside VMBACKDIR, outside it, which its clean-up never finds.
    if (!formatInto(e->vmMountpointDirString, sizeof e->vmMountpointDirString, "%s/filelevel/%s", o->vmBackDir,
                    vi.vmName) ||
        !formatInto(e->vmMountpointDirStringfilelevel, sizeof e->vmMountpointDirStringfilelevel,
                    "%s/filelevel/%s/letters", o->vmBackDir, vi.vmName) ||
        !formatInto(e->vmMountpointDirStringFullVm, sizeof e->vmMountpointDirStringFullVm, "%s/fullvm/%s",
                    o->vmBackDir, full)) {
      nlprintf(9372, vi.vmName, static_cast<int>(sizeof e->vmMountpointDirString - 1));
      return RC_INVALID_PARM;
    }
  }
  e->platformType = 0;
  e->vmBackupType = o->vmBackupType;
  e->vmFSListP = nullptr;
  e->vmDomainList = nullptr;
  e->vmFinalRC = VM_RC_LISTED;
  e->vmFinalRCInternal = 0;
  e->vmSelected = 1;
  return 0;
}

// The staging base and the levels below it on path, as far as they exist, are folders
// of this user that nobody else may write to and no links.  Under a base in a folder
// every user may write to (the default lies in /tmp) another local user could otherwise
// plant a link or a folder of theirs there and have VM data staged where they choose.
bool stagingLevelsSafe(const char* base, const char* path) {
  std::string b = base;
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  const std::string p = path;
  for (size_t at = b.size(); at <= p.size(); ++at) {
    if (at < p.size() && p[at] != '/') continue;
    const std::string level = p.substr(0, at);
    struct stat st {};
    if (lstat(level.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
      TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "vmBackupInit: %s is a link, no folder or not private\n",
               level.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// The staging and restore base when VMBACKDIR is empty.
constexpr const char* kVmRestoreBaseDefault = "/tmp/kvtvmbackup";

void vmDefaultBackDir(char* out, size_t size) { snprintf(out, size, "%s", kVmRestoreBaseDefault); }

int vmMakeStagingPath(const char* base, const char* path) {
  if (base == nullptr || path == nullptr || !stagingLevelsSafe(base, path)) return VM_RC_STAGING;
  // psMakePath answers 1 when every level ending in "/" is there.
  if (psMakePath(path) == 0 || !stagingLevelsSafe(base, path)) return VM_RC_STAGING;
  return 0;
}

clientOptions* vmOptionsOf(Sess_o* sess) {
  clientOptions* o = sess ? sess->sessGetOptions() : nullptr;
  return o ? o : optGetThreadOptionP();
}

const char* vmBackupTypeName(int value) {
  static const char* const kNames[] = {"Undefined", "FULLVM", "FILE", "HYPERV", "HYPERVINCR"};
  if (value < 0 || value >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return kNames[0];
  return kNames[value];
}

void vmViEntryDefaults(dsViEntry_t* vi) {
  memset(static_cast<void*>(vi), 0, sizeof *vi);
  copyText(vi->connectionState, sizeof vi->connectionState, "connected");
  vi->changeTrackingEnabled = 2;
  copyText(vi->guestToolsState, sizeof vi->guestToolsState, "guestToolsNotRunning");
  copyText(vi->snapshotName, sizeof vi->snapshotName, "KVT-VM Snapshot");
  vi->vmPowerState = 0xFF;
}

int vmBackupInit(Sess_o* sess, int vmInitBackupType, int vmInitOperation) {
  const char* fn = "vmBackupInit";
  int t = vmInitBackupType;
  const int op = vmInitOperation;
  if (t == VM_TYPE_HYPERVFULL) return RC_NOT_SUPPORTED;
  clientOptions* o = vmOptionsOf(sess);
  if (o == nullptr) return RC_INVALID_PARM;
  traceOptions(fn, o);
  if (o->vmBackupType == VM_TYPE_UNDEFINED) o->vmBackupType = VM_TYPE_FILE;
  if (t == VM_TYPE_UNDEFINED) t = VM_TYPE_FILE;
  if (op == VM_OP_RESTORE) {
    o->vmBackupType = VM_TYPE_FULLVM;
    t = VM_TYPE_FULLVM;
  }
  const bool needsVcb = op == VM_OP_BACKUP && ((o->vmBackupType == VM_TYPE_FULLVM && !fullTypeVstor(o)) ||
                                               (o->vmBackupType == VM_TYPE_FILE && TEST_VMBACKUSEVCB.on));
  if (needsVcb && !TEST_VMBACKUPTEST2.on) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: the VCB framework is not available\n", fn);
    return RC_NOT_SUPPORTED;
  }
  if (o->vmBackDir[0] == '\0') vmDefaultBackDir(o->vmBackDir, sizeof o->vmBackDir);
  if (op == VM_OP_BACKUP) {
    char dir[sizeof o->vmBackDir + 16];
    if (t == VM_TYPE_FILE && TEST_VMBACKUSEVCB.on) {
      snprintf(dir, sizeof dir, "%s/filelevel", o->vmBackDir);
      int rc = stagingLevelsSafe(o->vmBackDir, dir) ? psFileCreateDir(dir) : VM_RC_STAGING;
      TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: create %s rc=%d\n", fn, dir, rc);
    } else if (t == VM_TYPE_FULLVM) {
      snprintf(dir, sizeof dir, "%s/fullvm/", o->vmBackDir);
      if (vmMakeStagingPath(o->vmBackDir, dir) != 0) {
        TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: cannot make %s\n", fn, dir);
        return VM_RC_STAGING;
      }
    }
  }
  const bool vstorRestore = op == VM_OP_RESTORE && fullTypeVstor(o);
  const bool transport = op == VM_OP_BACKUP || (op == VM_OP_QUERY && t == VM_TYPE_FILE) || vstorRestore;
  if (transport) {
    if (strlen(o->vmcHost) > VM_LOOKUP_NAME_MAX) {
      nlprintf(9369, o->vmcHost, static_cast<int>(VM_LOOKUP_NAME_MAX));
      return RC_INVALID_PARM;
    }
    credentialLookup(sess, o, o->vmcHost);
  }
  if ((op == VM_OP_BACKUP || op == VM_OP_RESTORE) && secure_getenv("KVTCLI_DEBUG") == nullptr &&
      psCheckLibPath() == 0) {
    char dir[1024] = {};
    psGetBADir(dir, sizeof dir);
    size_t n = strlen(dir);
    if (n > 1 && dir[n - 1] == '/') dir[n - 1] = '\0';
    nlprintf(8809, dir);
    return VM_RC_LIBPATH;
  }
  if (op == VM_OP_BACKUP || vstorRestore) {
    if (o->vmcHost[0] == '\0') {
      nlprintf(9280, "VMCHOST");
      return VM_RC_NO_CREDENTIALS;
    }
    if (o->vmcPw[0] == '\0' || o->vmcUser[0] == '\0') {
      nlprintf(9332);
      return VM_RC_NO_CREDENTIALS;
    }
  }
  if (needsVcb)
    trLogDiagMsg(trSrcFile, __LINE__, TR_VMGEN,
                 "WARNING: VM Backup Initialization.  Could not detect install of VMware Consolidated Backup "
                 "Framework on system.\n");
  if (transport) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "%s: no hypervisor transport on this platform\n", fn);
    return RC_NOT_SUPPORTED;
  }
  return 0;
}

int vmGetVMList(Sess_o* sess, char* vmListStr, LinkedList_t** vmListPP, int operation, int) {
  const char* fn = "vmGetVMList";
  if (operation != VM_OP_RESTORE) return RC_NOT_SUPPORTED;
  clientOptions* o = vmOptionsOf(sess);
  if (o != nullptr) traceOptions(fn, o);
  if (o == nullptr || vmListStr == nullptr || vmListPP == nullptr || *vmListPP != nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_VMGEN, "%s: invalid argument (list text %p, list %p)\n", fn,
                 static_cast<void*>(vmListStr), vmListPP ? static_cast<void*>(*vmListPP) : nullptr);
    return RC_INVALID_PARM;
  }
  LinkedList_t* list = new_LinkedList(dsVmVMEntryFreeEnum, 0);
  if (list == nullptr) return RC_NO_MEMORY;
  *vmListPP = list;
  static const char kSeparators[] = " ,'\"\t";
  for (const char* p = vmListStr; *p != '\0';) {
    size_t skip = strspn(p, kSeparators);
    p += skip;
    size_t len = strcspn(p, kSeparators);
    if (len == 0) break;
    if (len > VM_NAME_MAX) {
      std::string head(p, 32);
      nlprintf(9371, (head + "...").c_str(), static_cast<int>(VM_NAME_MAX));
      return RC_INVALID_PARM;
    }
    auto* e = static_cast<dsVmEntry_t*>(ZORCALLOC(1, sizeof(dsVmEntry_t)));
    if (e == nullptr) return RC_NO_MEMORY;
    e->vmFinalRC = -1;
    vmViEntryDefaults(&e->viEntry);
    memcpy(e->viEntry.hostAddress, p, len);
    e->viEntry.hostAddress[len] = '\0';
    if (list->llInsertAtBottom(list, e) == nullptr) {
      dsVmVMEntryFreeEnum(e);
      return RC_NO_MEMORY;
    }
    p += len;
  }
  for (llNode_t* n = list->llGetNextItem(list, nullptr); n != nullptr; n = list->llGetNextItem(list, n)) {
    auto* e = static_cast<dsVmEntry_t*>(list->llGetData(list, n));
    if (int rc = fillEntry(e, o)) return rc;
  }
  return 0;
}

int vmBackupEnd(Sess_o* sess) {
  clientOptions* o = vmOptionsOf(sess);
  if (o == nullptr) return RC_INVALID_PARM;
  if (o->vmBackupType == VM_TYPE_HYPERVFULL) return RC_NOT_SUPPORTED;
  if ((o->vmBackupType == VM_TYPE_FILE && !TEST_VMBACKUSEVCB.on) ||
      (o->vmBackupType == VM_TYPE_FULLVM && fullTypeVstor(o)))
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "vmBackupEnd: disk library end rc=%d\n", RC_NOT_SUPPORTED);
  TRACE_VA(TR_VMGEN, trSrcFile, __LINE__, "vmBackupEnd: VCB framework end rc=%d\n", RC_NOT_SUPPORTED);
  return 0;
}

void dsVmVMEntryFreeEnum(void* entry) {
  if (entry == nullptr) return;
  auto* e = static_cast<dsVmEntry_t*>(entry);
  delete_LinkedList(e->vmFSListP);
  e->vmFSListP = nullptr;
  optFreeNameList(&e->vmDomainList);
  e->vmDomainList = nullptr;
  delete_LinkedList(e->viEntry.vmDiskListP);
  e->viEntry.vmDiskListP = nullptr;
  if (e->wmiVm) psWMIVMDestructor(e->wmiVm);
  e->wmiVm = nullptr;
  ZORFREE(e);
}

int vmGetRestoreDestination(Sess_o* sess, char* vmName, char* destPath, int noDateDir) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering vmGetRestoreDestination()\n");
  if (vmName == nullptr || destPath == nullptr) {
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
             "vmGetRestoreDestination() Error invalid parm NULL, vmNameIN='%p' destPath='%p'\n",
             static_cast<void*>(vmName), static_cast<void*>(destPath));
    return RC_INVALID_PARM;
  }
  clientOptions* o = vmOptionsOf(sess);
  if (o == nullptr) return RC_INVALID_PARM;
  TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
           "vmGetRestoreDestination() Getting restore destination for vm=%s, Passed in path=<%s>\n", vmName, destPath);
  if (o->vmBackDir[0] == '\0') {
    snprintf(o->vmBackDir, sizeof o->vmBackDir, "%s", kVmRestoreBaseDefault);
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
             "vmGetRestoreDestination() option vmBackDir not set, default vm montpoint base dir set to %s\n",
             o->vmBackDir);
  }
  char dated[64] = "";
  if (noDateDir == 0) {
    time_t now = time(nullptr);
    struct tm tmv {};
    localtime_r(&now, &tmv);
    snprintf(dated, sizeof dated, "RESTORE_DATE_%4.4d_%2.2d_%2.2d[%2.2d-%2.2d-%2.2d]", tmv.tm_year + 1900,
             tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  }
  const char* name = vmName[0] == '/' ? vmName + 1 : vmName;
  std::string base;
  if (destPath[0] != '\0') {
    base = destPath;
    if (base.back() == '/') base.pop_back();
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
             "vmGetRestoreDestination() destination path specified, use for final result destPath=%s\n",
             base.c_str());
  } else {
    base = o->vmBackDir;
    TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
             "vmGetRestoreDestination() destination path not specified, use vmbackdir option for final result "
             "vmbackdir=%s\n",
             base.c_str());
  }
  // Joined with '/', as the staging strings are: a backslash separates nothing here, so
  // the base, "fullvm", the name and the date would make one file name beside the base
  // instead of a folder below it.
  std::string result = base + "/fullvm/" + name + "/" + dated;
  if (noDateDir == 0) result += "/";
  if (result.size() >= VM_DEST_MAX) return RC_INVALID_PARM;
  memcpy(destPath, result.c_str(), result.size() + 1);
  TRACE_VA(TR_VMGEN, trSrcFile, __LINE__,
           "vmGetRestoreDestination() Returning restore destination path=<%s> for vm=%s\n", destPath, name);
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting vmGetRestoreDestination()\n");
  return 0;
}
