// The no-query restore's restart: each object's destination, and the object where a
// resumed stream starts again.
#include "common/ba/restore/restnqr.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ba/restore/restcb.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlink.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restnqrstream.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restrecv.h"
#include "common/ba/restore/restwrite.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/status/rcsubfile.h"
#include "common/ba/restore/sysobjlist.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cubackins.h"
#include "common/cu/cubackqry.h"
#include "common/cu/cuevent.h"
#include "common/cu/cumisc.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/curesp.h"
#include "common/cu/curestor.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/dc/dcreslst.h"
#include "common/enc/crypto.h"
#include "common/enc/digest.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "common/fio/attrcmp.h"
#include "common/fio/attrib.h"
#include "common/fio/fiorest.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "common/unx/psdelta.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/date.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

using namespace nqr;

// ---- Destination and restart position ----

fileSpec_t* SetDestination(RestoreSpec_t* req, const char* fsName, const char* path, const char*,
                           const char* name, const Attrib* attrib, uint32_t fsId, uint64_t, RestorePrivObject_t*,
                           int* rc) {
  *rc = 0;
  // Built blank and filled step by step. The caller receives the spec on success; each failure
  // below deletes it here first and leaves its code in *rc, so a null return is explained there.
  fileSpec_t* out = fmNewFileSpec("", "", "");
  if (!out) {
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  const int m = MakePreservePath(req, path, name, req->srcFileSpec, req->destFileSpec, out,
                                 rpKeptPosition(req->srcFileSpec), attrib, "SetDestination");
  if (m != 0) {
    fmDeleteFileSpec(out);
    *rc = m;
    return nullptr;
  }
  if (!req->destFileSpec) {
    // Back to its own place: the object's file space.
    if (fsName && *fsName) fmSetFileSpace(out, fsName);
    // With no destination given, the id comes from the object itself. The copy from the source
    // spec further down leaves fsID out in that case, so this value stands.
    out->fsID = fsId;
  }
  // The traits of the target file system (delimiter, case sensitivity, local or UNC, type) follow
  // the place written to: the destination when there is one, otherwise the source. With neither,
  // the blank spec's own values remain.
  const fileSpec_t* from = req->destFileSpec ? req->destFileSpec : req->srcFileSpec;
  if (from) {
    out->dirDelimiter = from->dirDelimiter;
    // The string form must agree with the character: for '/' it becomes "/" with its terminator.
    out->dirDelimiterStr[0] = from->dirDelimiter;
    out->dirDelimiterStr[1] = '\0';
    out->bIsFSCaseSensitive = from->bIsFSCaseSensitive;
    out->fsIsLocal = from->fsIsLocal;
    out->fsIsUncName = from->fsIsUncName;
    out->fsCsType = from->fsCsType;
    if (req->destFileSpec) out->fsID = from->fsID;
    if (from->volume && fmSetVolume(out, from->volume) != 0) {
      fmDeleteFileSpec(out);
      *rc = RC_NO_MEMORY;
      return nullptr;
    }
  }
  out->isDestination = req->destFileSpec ? 1 : 0;
  if (attrib) out->nameSpace = static_cast<uint32_t>(fioGetNameSpace(attrib));
  return out;
}

// Compares by high-level and low-level name joined: "/home/a" and "/f.txt" give "/home/a/f.txt".
// When rd is not the current stream's, the name is empty and cannot match a held position.
int IsThisTheRestartItem(RestorePrivObject_t*, RestoreData_t* rd) {
  Stream* s = gStreamOf(rd);
  const std::string full = s ? std::string(s->hl) + s->ll : std::string();
  if (rd->restartName && *rd->restartName) {
    // A mismatch changes nothing, so restartPending stays as it was and the next object can be
    // tested against the same name.
    if (full != rd->restartName) return 0;
    rd->restartPending = 0;
    rd->restartFound = 1;
    return 1;
  }
  // No position held: this object is where the resumed stream starts.
  free(rd->restartName);
  // The copy belongs to rd, which is why the previous one is freed first. This branch takes a null
  // and an empty name alike, and leaves restartFound untouched, unlike a real match.
  rd->restartName = strdup(full.c_str());
  rd->restartPending = 0;
  return 1;
}
