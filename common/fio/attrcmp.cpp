// Attribute comparison: whether the stored version of an object still matches the local one.
#include "common/fio/attrcmp.h"

#include <ctime>

#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/build.h"
#include "common/ut/date.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Prints both records side by side before the decision, so a trace shows the values behind the
// result line. The mode is printed in octal.
void traceTable(const Attrib* o, const Attrib* n, bool dir) {
  if (!TR_FIOATTRIBS) return;
  if (dir)
    trPrintf(trSrcFile, __LINE__, "fioCmpAttribs: Attribute comparison of two directories\n");
  else
    trPrintf(trSrcFile, __LINE__, "fioCmpAttribs: Attribute comparison of two files\n");
  trPrint("%-16s %20s %20s\n", "", "old", "new");
  trPrint("%-16s %20u %20u\n", "fsType", o->fsType, n->fsType);
  trPrint("%-16s %20lld %20lld\n", "ctime", (long long)o->dep.ctime, (long long)n->dep.ctime);
  trPrint("%-16s %20lld %20lld\n", "mtime", (long long)o->dep.mtime, (long long)n->dep.mtime);
  trPrint("%-16s %20lld %20lld\n", "atime", (long long)o->dep.atime, (long long)n->dep.atime);
  trPrint("%-16s %20o %20o\n", "mode", o->dep.mode, n->dep.mode);
  trPrint("%-16s %20u %20u\n", "uid", o->dep.uid, n->dep.uid);
  trPrint("%-16s %20u %20u\n", "gid", o->dep.gid, n->dep.gid);
  trPrint("%-16s %20llu %20llu\n", "size", (unsigned long long)o->size, (unsigned long long)n->size);
  trPrint("%-16s %20u %20u\n", "ACL size", o->dep.aclSize, n->dep.aclSize);
  trPrint("%-16s %20u %20u\n", "ACL checksum", o->dep.aclCheckSum, n->dep.aclCheckSum);
  trPrint("%-16s %20llu %20llu\n", "Xattr size", (unsigned long long)o->dep.xattrSize,
          (unsigned long long)n->dep.xattrSize);
  trPrint("%-16s %20u %20u\n", "Xattr checksum", o->dep.xattrCheckSum, n->dep.xattrCheckSum);
  trPrint("%-16s %20u %20u\n", "inode", o->dep.inode, n->dep.inode);
}

// The decision with its trace line, which names the result.
int32_t decide(int32_t rc, const char* line, const Attrib* o, Attrib* n) {
  TRACE_VA(TR_FIOATTRIBS, trSrcFile, __LINE__, "%s\n", line);
  // An update result also changes n, so the comparison is not free of side effects. For the other
  // two results n stays as it was read.
  if (rc == ATTRIBS_UPDATE) fioAttrOnlyUpdate(o, n);
  return rc;
}

// The first difference found decides, so the order is part of the result. Tests that need the
// whole object come before those that need only attributes: a file with both a new mtime and a new
// uid gives ATTRIBS_BACKUP, not ATTRIBS_UPDATE.
int32_t cmpFile(const Attrib* o, Attrib* n, bool skip, bool telvar, bool updCtime) {
  // A size difference the encrypting-file-system hook calls equivalent is passed over.
  if (o->size != n->size && psCheck4EfsEquivalence(1, o, n) == 0)
    return decide(ATTRIBS_BACKUP, "-->Size different: returning ATTRIBS_BACKUP", o, n);
  if (o->dep.mtime != n->dep.mtime) return decide(ATTRIBS_BACKUP, "-->Mod Time different: returning ATTRIBS_BACKUP", o, n);
  bool ctimeDiff = o->dep.ctime != n->dep.ctime;
  if (!skip) {
    // With both sizes 0 there is no ACL on either side, and the checksums are not looked at.
    if (o->dep.aclSize != 0 || n->dep.aclSize != 0) {
      if (o->dep.aclSize != n->dep.aclSize) return decide(ATTRIBS_BACKUP, "-->ACL size different: returning ATTRIBS_BACKUP", o, n);
      // On this file system type ctime stands in for the ACL checksum. With equal sizes, checksums
      // 5 and 9 and the same ctime, the ACL counts as unchanged there but as changed elsewhere.
      bool changed = telvar ? ctimeDiff : o->dep.aclCheckSum != n->dep.aclCheckSum;
      if (changed) return decide(ATTRIBS_BACKUP, "-->ACL changed: returning ATTRIBS_BACKUP", o, n);
    }
    if (o->dep.xattrSize != n->dep.xattrSize)
      return decide(ATTRIBS_BACKUP, "-->Xattr size different: returning ATTRIBS_BACKUP", o, n);
    // For telvar a differing checksum alone is passed over. A changed ctime can still lead to
    // ATTRIBS_UPDATE at the end, if updCtime is set.
    if (o->dep.xattrCheckSum != n->dep.xattrCheckSum && !telvar)
      return decide(ATTRIBS_BACKUP, "-->Xattr checksum different: returning ATTRIBS_BACKUP", o, n);
  }
  if (o->dep.uid != n->dep.uid || o->dep.gid != n->dep.gid)
    return decide(ATTRIBS_UPDATE, "-->UID or GID changed: returning ATTRIBS_UPDATE", o, n);
  // A new mode costs a file only an attribute update, while cmpDir answers the same change with
  // ATTRIBS_BACKUP.
  if (o->dep.inode != n->dep.inode || o->dep.mode != n->dep.mode)
    return decide(ATTRIBS_UPDATE, "-->Inode or mode changed: returning ATTRIBS_UPDATE", o, n);
  if (o->status & ATTR_STATUS_OLDFMT) return decide(ATTRIBS_UPDATE, "-->Old Attribs: returning ATTRIBS_UPDATE", o, n);
  // Elsewhere than on telvar, a change of ctime alone leaves the file equal.
  if (updCtime && ctimeDiff && telvar) return decide(ATTRIBS_UPDATE, "-->CTIME changed: returning ATTRIBS_UPDATE", o, n);
  return decide(ATTRIBS_EQUAL, "-->Attribs equal: returning ATTRIBS_EQUAL", o, n);
}

// Collects one yes or no instead of stopping at a named difference: a change of mode, owner, ACL
// or extended attributes gives ATTRIBS_BACKUP. Size and inode are not compared, and mtime counts
// only under the test flag.
int32_t cmpDir(const Attrib* o, Attrib* n, bool skip, bool telvar, bool updCtime) {
  bool ctimeEq = o->dep.ctime == n->dep.ctime;
  bool same = o->dep.mode == n->dep.mode;
  if (same && TEST_BACKUPDIRBYMTIME.on) same = o->dep.mtime == n->dep.mtime;
  if (same) same = o->dep.uid == n->dep.uid && o->dep.gid == n->dep.gid;
  if (same && !skip) {
    same = o->dep.xattrSize == n->dep.xattrSize && o->dep.aclSize == n->dep.aclSize;
    if (same) {
      // The three branches come down to one rule per file system type. For telvar the directory is
      // the same exactly when ctime is equal, whatever the checksums say. For others it is the
      // same exactly when both checksums are equal, whatever ctime says.
      if (o->dep.xattrCheckSum != n->dep.xattrCheckSum)
        same = telvar && ctimeEq;
      else if (o->dep.aclCheckSum == n->dep.aclCheckSum)
        same = ctimeEq || !telvar;
      else
        same = telvar && ctimeEq;
    }
  }
  if (!same) return decide(ATTRIBS_BACKUP, "-->Attribs different: returning ATTRIBS_BACKUP", o, n);
  if (o->status & ATTR_STATUS_OLDFMT) return decide(ATTRIBS_UPDATE, "-->Old Attribs: returning ATTRIBS_UPDATE", o, n);
  // With the ACL checks on, a telvar directory with a changed ctime has already been answered with
  // ATTRIBS_BACKUP, so this line takes effect only when skip is set.
  if (updCtime && !ctimeEq && telvar) return decide(ATTRIBS_UPDATE, "-->CTIME changed: returning ATTRIBS_UPDATE", o, n);
  return decide(ATTRIBS_EQUAL, "-->Attribs equal: returning ATTRIBS_EQUAL", o, n);
}

}  // namespace

// Only these three fields change; the attributes just read into knew stay and are what the update
// carries.
void fioAttrOnlyUpdate(const Attrib* old, Attrib* knew) {
  knew->attrOnly = 1;
  knew->build = old->build;
  knew->mod = old->mod;
  TRACE_VA(TR_FIOATTRIBS, trSrcFile, __LINE__,
           "fioUpdateAttrBuildMod(): attr only update; reconcile build+mod stamp from old attribs.\n");
}

void fioTraceBuildMod(uint8_t build, uint8_t mod) {
  if (!TR_FIOATTRIBS) return;
  // Build 0 means the record has no stamp to look up.
  if (build == 0) {
    trPrintf(trSrcFile, __LINE__, "fioCmpAttribs(): old attrib's data from build: n/a.\n");
    return;
  }
  vrlmInfo info;
  vrlmGetInfo(build, mod, &info);
  trPrintf(trSrcFile, __LINE__, "fioCmpAttribs(): old attrib's data from build (%s %d.%d.%d.%d)\n",
           info.productId, info.version, info.release, info.level, info.subLevel);
}

int32_t fioCmpAttribs(const Attrib* old, Attrib* knew, int32_t*) {
  // Without two records nothing can be shown to be equal, so the answer is the full backup.
  if (!old || !knew) return ATTRIBS_BACKUP;
  fioAttribOptions opts = fioGetAttribOptions();
  // Either option has the same effect here, and it covers the extended attributes as well as the
  // ACL.
  bool skip = opts.skipAcl || opts.skipAclUpdateCheck;
  bool telvar = knew->fsType == ATTR_FSTYPE_TELVAR;
  // The old record alone picks the comparison. Directories with another placement, such as mount
  // points, go through cmpFile.
  bool dir = (old->type & ATTR_KIND_MASK) == ATTR_KIND_DIR &&
             (old->type & ATTR_PLACE_MASK) == ATTR_PLACE_ORDINARY;
  TRACE_VA(TR_FIOATTRIBS, trSrcFile, __LINE__, "fioCmpAttribs: skipACL:'%d', skipACLUpdateCheck:'%d'\n",
           opts.skipAcl, opts.skipAclUpdateCheck);
  traceTable(old, knew, dir);
  fioTraceBuildMod(knew->build, knew->mod);
  return dir ? cmpDir(old, knew, skip, telvar, opts.updateCtime != 0)
             : cmpFile(old, knew, skip, telvar, opts.updateCtime != 0);
}

// Converts through local time, so a date compared with the result must be in local time too.
static void toNfDate(int64_t secs, nfDate* d) {
  struct tm tm;
  psLocalTime(static_cast<time_t>(secs), &tm);
  dateConvert(&tm, d);
}

// A given date replaces the comparison of records: old must then still be non-null, but its
// contents are not used.
uint8_t fioCmpRoot(const Attrib* old, Attrib* knew, const nfDate* date) {
  if (!old || !knew) return 1;
  if (date) {
    nfDate m;
    toNfDate(knew->dep.mtime, &m);
    // Strictly later: an mtime equal to the date counts as unchanged.
    return dateCmp(&m, date) > 0 ? 1 : 0;
  }
  if (old->rootCmp != knew->rootCmp) return 1;
  // ATTRIBS_UPDATE counts as changed too, and in that case the call has also marked knew as an
  // attribute-only update.
  return fioCmpAttribs(old, knew, nullptr) != ATTRIBS_EQUAL ? 1 : 0;
}

// Either time being earlier is enough. With mtime 100 and ctime 50 in first, 110 and 40 in second,
// the mtime test fails but 40 < 50 gives 1.
int fioCmpforNewer(const Attrib* first, const Attrib* second) {
  if (second->dep.mtime < first->dep.mtime) return 1;
  if (second->dep.ctime < first->dep.ctime) return 1;
  return 0;
}

int fioAttrToNfdate(const Attrib* attrib, nfDate* date, int which, uint8_t) {
  if (!attrib || !date) return 0;
  switch (which) {
    case 1: toNfDate(attrib->dep.mtime, date); break;
    case 3: toNfDate(attrib->dep.atime, date); break;
    case 2: dateSetMinusInfinite(date); break;
    default: break;
  }
  return 0;
}

int fioCmpObjectName(fileSpec_t*, const char* name1, const char* name2, const Attrib*,
                     const Attrib*, const char*, int caseFlag) {
  // Tested before name1, so two null names give 1.
  if (!name2) return 1;
  if (!name1) return -1;
  // The names go in swapped, so the sign tells how name2 stands to name1, not the reverse.
  return caseFlag == 1 ? StrCmp(name2, name1) : StriCmp(name2, name1);
}
