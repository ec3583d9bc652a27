// Network form of the platform attributes, and owner and group names for display.
#include "common/unx/attr/psnetattr.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/fio/attrib.h"
#include "common/fio/lbattr.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

// Converts AttribDep to and from its big-endian network block and turns owner and group ids into
// display names. Sending writes either the full current layout or the local-backup block;
// receiving first picks the form from the common header, then the fields from the block's version
// byte, checking the length before reading them. The local-backup form is copied over the start of
// AttribDep with memcpy in both directions, so it must not be larger than that structure. For
// display, psGetObjAttributes combines the two name lookups with the local change time.
static_assert(sizeof(localBkupDepAttrib_t) <= sizeof(AttribDep), "the local-backup block overlays the platform part");

namespace {

// Limits the diagnostic log to one shortened name per process; the trace still gets each one.
std::atomic<bool> gMangleLogged{false};

bool isLocalBackup(uint8_t v) { return v == LB_DEPATTR_V1 || v == LB_DEPATTR_V2; }

// Bytes a block of version v needs for the fields that version carries.
uint32_t neededLen(uint8_t v) {
  // Each length is the end of the last field read for that version: 110 + 4 = 114 from version 8,
  // 98 + 4 = 102 for 7, 80 + 2 = 82 for 5 and 6, and 77 + 1 = 78 below that.
  if (v > 7) return 114;
  if (v > 6) return 102;
  if (v > 4) return 82;
  return 78;
}

}  // namespace

int transCliAttribDep(unsigned char* out, const AttribDep* d) {
  if (!out || !d) return 0;
  if (isLocalBackup(d->depVersion)) {
    localBkupDepAttrib_t lb;
    memcpy(&lb, d, sizeof lb);  // the local-backup block overlays the platform part
    return lbDepAttibToNet(out, &lb);
  }
  // Clearing first gives the unassigned bytes 82 to 89 their zeros.
  memset(out, 0, PS_ATTRDEP_NET_LEN);
  out[0] = d->depVersion;
  SetFour(out + 1, d->inode);
  SetFour(out + 5, d->mode);
  SetFour(out + 9, d->uid);
  SetFour(out + 13, d->gid);
  SetFour(out + 17, static_cast<uint32_t>(d->mtime));
  SetFour(out + 21, static_cast<uint32_t>(d->ctime));
  SetFour(out + 25, d->aclSize);
  SetFour(out + 29, static_cast<uint32_t>(d->atime));
  SetFour(out + 33, static_cast<uint32_t>(d->allocKB));
  memcpy(out + 37, d->platBytes, 28);
  SetFour(out + 65, d->aclCheckSum);
  SetFour(out + 69, d->devMajor);
  SetFour(out + 73, d->devMinor);
  out[77] = d->tagByte;
  SetTwo(out + 78, d->tagWord1);
  SetTwo(out + 80, d->tagWord2);
  SetEight(out + 90, d->xattrSize);
  SetFour(out + 98, d->xattrCheckSum);
  SetEight(out + 102, d->platWord64);
  SetFour(out + 110, d->platWord32);
  return PS_ATTRDEP_NET_LEN;
}

int transSrvAttribDep(const unsigned char* hdr, Attrib* a, const unsigned char* b,
                      uint32_t blockLen) {
  if (!hdr || !a || !b) return RC_INVALID_PARM;
  AttribDep& d = a->dep;
  // Fields that an older block does not carry read as 0, and after a rejected block the platform
  // part is empty rather than stale.
  memset(&d, 0, sizeof d);
  if (hdr[0] < 5 || hdr[7] != 1) {
    if (blockLen < static_cast<uint32_t>(PS_ATTRDEP_OLD_LEN)) return RC_INVALID_PARM;
    a->status |= ATTR_STATUS_OLDFMT;
    d.depVersion = ATTR_DEPVER_THIS;
    // The older form has no version byte, so its offsets are one lower than in the current layout.
    d.inode = GetFour(b);
    d.mode = GetFour(b + 4);
    d.uid = GetFour(b + 8);
    d.gid = GetFour(b + 12);
    d.mtime = GetFour(b + 16);
    d.ctime = GetFour(b + 20);
    d.aclSize = GetFour(b + 24);
    // The older block carries no allocated size, so it is rounded up from the file size, which
    // must already be set in the attribute: 1025 bytes give (1025 + 1023) / 1024 = 2 KB.
    d.allocKB = (a->size + 1023) / 1024;
    return 0;
  }
  if (blockLen < 1) return RC_INVALID_PARM;
  uint8_t v = b[0];
  // Has to come before the test for versions above 8, because 201 and 202 would otherwise be read
  // as the ordinary layout.
  if (isLocalBackup(v)) {
    if (blockLen < static_cast<uint32_t>(LB_DEPATTR_NET_LEN)) return RC_INVALID_PARM;
    localBkupDepAttrib_t lb;
    memset(&lb, 0, sizeof lb);
    int rc = lbNetToDepAttib(&lb, b, v);
    if (rc != 0) return rc;
    memcpy(&d, &lb, sizeof lb);
    return 0;
  }
  if (v > 8) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_FILEOPS,
                 "transSrvAttribDep: attribute version %d read as version 8\n", v);
  }
  // A version above 8 needs the same 114 bytes as version 8; its own number is kept in depVersion.
  if (blockLen < neededLen(v)) return RC_INVALID_PARM;
  d.depVersion = v;
  d.inode = GetFour(b + 1);
  d.mode = GetFour(b + 5);
  d.uid = GetFour(b + 9);
  d.gid = GetFour(b + 13);
  d.mtime = GetFour(b + 17);
  d.ctime = GetFour(b + 21);
  d.aclSize = GetFour(b + 25);
  d.atime = GetFour(b + 29);
  d.allocKB = GetFour(b + 33);
  memcpy(d.platBytes, b + 37, 28);
  d.aclCheckSum = GetFour(b + 65);
  if (v > 1) {
    d.devMajor = GetFour(b + 69);
    d.devMinor = GetFour(b + 73);
  }
  d.tagByte = b[77];
  if (v > 4) {
    d.tagWord1 = GetTwo(b + 78);
    d.tagWord2 = GetTwo(b + 80);
  }
  if (v > 6) {
    d.xattrSize = GetEight(b + 90);
    d.xattrCheckSum = GetFour(b + 98);
  }
  if (v > 7) {
    d.platWord64 = GetEight(b + 102);
    d.platWord32 = GetFour(b + 110);
  }
  return 0;
}

int psCrossClientCnvtAttribs(AttribDep* dep, ...) {
  if (dep) memset(dep, 0, sizeof *dep);
  return 922;
}

int psSetObjHardLinkHash(AttribDep*, uint64_t) { return 0; }

// name must not be null. Names of up to 64 characters are copied unchanged.
void psObjNameForm(const char* name, uint32_t id, char* out) {
  if (!out) return;
  if (strlen(name) <= static_cast<size_t>(PS_OBJ_NAME_MAX)) {
    snprintf(out, PS_OBJ_NAME_MAX + 1, "%s", name);
    return;
  }
  // 53 characters, the slash and a ten-digit number make exactly 64, so the id stays whole and
  // distinguishes long names with the same beginning.
  snprintf(out, PS_OBJ_NAME_MAX + 1, "%.53s/%d", name, static_cast<int>(id));
  TRACE_VA(TR_ACL, trSrcFile, __LINE__, "Mangled %s to %s\n", name, out);
  if (!gMangleLogged.exchange(true))
    trLogDiagMsg(trSrcFile, __LINE__, TR_ACL, "Mangled %s to %s\n", name, out);
}

void UidToName(uint32_t uid, char* out) {
  if (!out) return;
  // Answered without the user database, so uid 0 has a name even if the lookup would fail.
  if (uid == 0) {
    snprintf(out, PS_OBJ_NAME_MAX + 1, "root");
    return;
  }
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when there is no fixed limit; 16384 bytes is then the first attempt.
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd pw, *res = nullptr;
  // ERANGE means the entry did not fit. The buffer doubles until it reaches at least 1 MiB, from
  // 16384 after six rounds; any other failure leaves res null and the number is shown.
  while (getpwuid_r(uid, &pw, buf.data(), buf.size(), &res) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (!res || !res->pw_name) {
    snprintf(out, PS_OBJ_NAME_MAX + 1, "%d", static_cast<int>(uid));
    return;
  }
  psObjNameForm(res->pw_name, uid, out);
}

// Works like UidToName on the group database, but gid 0 has no fixed name and is looked up like
// the rest.
void GidToName(uint32_t gid, char* out) {
  if (!out) return;
  long hint = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct group gr, *res = nullptr;
  while (getgrgid_r(gid, &gr, buf.data(), buf.size(), &res) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (!res || !res->gr_name) {
    snprintf(out, PS_OBJ_NAME_MAX + 1, "%d", static_cast<int>(gid));
    return;
  }
  psObjNameForm(res->gr_name, gid, out);
}

int psGetObjAttributes(const AttribDep* dep, psObjInfo_t* info) {
  if (!dep || !info) return RC_INVALID_PARM;
  UidToName(dep->uid, info->owner);
  GidToName(dep->gid, info->group);
  struct tm tm;
  psLocalTime(static_cast<time_t>(dep->ctime), &tm);
  dateConvert(&tm, &info->date);
  return 0;
}
