// The GUI's questions about the host's file systems: those of chosen kinds, and the kind
// of one.
#include <cstring>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diqueryopen.h"
#include "diagent/dicu/dicu.h"

namespace {

enum : unsigned { kLocal = 1, kRemote = 2, kRemovable = 4, kDfs = 16 };

// The system record's Windows 2008 indicator: the record of this platform has none, so it
// is 0 and the cluster test takes the plain name.
constexpr bool kWindows2008 = false;

// Whether a file system is a cluster volume, tested by its plain name unless the system
// is Windows 2008.
bool isClusterVolume(const char* name) {
  if (kWindows2008) return psIsClusterVolume(name) != 0;
  char plain[1280] = "";
  if (std::strlen(name) >= sizeof plain || psGetNonUncName(name, plain, nullptr, nullptr) != 0)
    return psIsClusterVolume(name) != 0;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__,
           "Running Windows 2003, using %s instead of %s in function psIsClusterVolume()\n", plain, name);
  return psIsClusterVolume(plain) != 0;
}

}  // namespace

bool IsRequestedFSType(unsigned mask, const fioStatFSInfo& info) {
  if (((mask & kRemote) && info.Remote) || ((mask & kRemovable) && info.Removable) ||
      ((mask & kDfs) && info.fsIsMSDfs))
    return true;
  return (mask & kLocal) && !info.Remote && !info.Removable;
}

std::vector<diFsRecord> GetFileSpacesInfo(unsigned mask) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering GetFileSpacesInfo(%d)\n", static_cast<int>(mask));
  std::vector<diFsRecord> out;
  fileSpec_t* objName = fmNewFileSpec("", "", "");
  uint32_t kinds = 0;
  if (mask & kLocal) kinds |= ZMNT_LOCAL | ZMNT_LOFS | ZMNT_AUTO_LOCAL;
  if (mask & kRemote) kinds |= ZMNT_NFS | ZMNT_AUTO_NFS;
  if (mask & kRemovable) kinds |= ZMNT_CDROM;
  FileSystemQuery_t* list = objName && kinds ? new_FileSpaceList(kinds) : nullptr;
  if (!list) {
    if (objName) fmDeleteFileSpec(objName);
    return out;
  }
  clientOptions* o = optionsP;
  for (;;) {
    fioStatFSInfo info{};
    if (fsGetNextFileSpace(list, &info, objName) != 0) break;
    const char* name = objName->fs ? objName->fs : info.fsName;
    TRACE_VA(TR_QUERY, trSrcFile, __LINE__, "next filespace: name='%s'.", name);
    if (!IsRequestedFSType(mask, info)) {
      const unsigned kind = info.Remote ? kRemote : info.Removable ? kRemovable : kLocal;
      TRACE_VA(TR_QUERY, trSrcFile, __LINE__, "type of '%s' filespace (%d) differs from the one requested (%d).", name,
               static_cast<int>(kind), static_cast<int>(mask));
      continue;
    }
    const bool cluster = isClusterVolume(name);
    const bool clusterNode = o && o->clusterNode;
    if (cluster && !clusterNode) continue;
    if (!cluster && clusterNode && o->clusterDisksOnly) continue;
    diFsRecord r;
    r.name = name;
    r.typeName = info.fsTypeName;
    r.typeCode = static_cast<uint16_t>(info.basicType);
    out.push_back(std::move(r));
  }
  delete_FileSpaceList(list);
  fmDeleteFileSpec(objName);
  TRACE_VA(TR_QUERY, trSrcFile, __LINE__, "number of filespaces found: %d.", static_cast<int>(out.size()));
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting GetFileSpacesInfo()\n");
  return out;
}

int diQueryFS(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryFS()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  unsigned short mask = 0;
  if (rc == 0) rc = dicuQueryFSRequest(gui, &mask);
  if (rc != 0) return rc;
  for (const diFsRecord& r : GetFileSpacesInfo(mask)) {
    rc = dicuSendQueryFSResp(gui, r.name.c_str(), r.typeName.c_str(), static_cast<short>(r.typeCode),
                             static_cast<short>(mask));
    if (rc != 0) break;
  }
  const int s = rc == 0 ? diQueryEnd(gui, 1, 0) : diQueryEnd(gui, 2, diLost(rc));
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryFS: %d\n", rc);
  return rc != 0 ? diLost(rc) : s;
}

int diQueryFSInfo(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diQueryFSInfo()\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  char name[1025] = "";
  if (rc == 0) rc = dicuQueryFSInfoRequest(gui, name, sizeof name);
  if (rc != 0) return rc;
  fileSpec_t* objName = parseFullQName(name, nullptr);
  if (!objName) return RC_BAD_NAME;
  fioStatFSInfo info{};
  if ((rc = fioStatFS(objName, &info)) != 0) {
    fmDeleteFileSpec(objName);
    return rc;
  }
  short kind = 0;
  if (info.Remote) kind = kRemote;
  else if (info.Removable) kind = kRemovable;
  else if (info.fsIsMSDfs) kind = kDfs;
  // The parsers of this platform never mark a file spec local: by that mark alone every
  // local file system would be answered as of no kind, against its kind in diQueryFS's
  // listing.  A file system with a name and volume of its own is local too.
  else if (objName->fsIsLocal || info.hasOwnName || info.volumeKnown) kind = kLocal;
  rc = dicuSendQueryFSResp(gui, info.fsName, info.fsTypeName, static_cast<short>(info.basicType), kind);
  fmDeleteFileSpec(objName);
  const int s = rc == 0 ? diQueryEnd(gui, 1, 0) : diQueryEnd(gui, 2, diLost(rc));
  TRACE_VA(TR_EXIT, trSrcFile, __LINE__, "<========= Exiting diQueryFSInfo: %d\n", rc);
  return rc != 0 ? diLost(rc) : s;
}
