// Backup object verbs: insert a backup version and update, rebind and delete one.
#include "common/cu/cubackins.h"

#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/cu/cufieldw.h"
#include "common/cu/cuobjfld.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {


// The verb buffer and its variable area; null when the session has none.
unsigned char* begin(Sess_o* sess, cuFieldWriter* a, unsigned fixed, unsigned char unicode, bool clear) {
  // The buffer belongs to the session, so a verb has to be built and sent before another one is
  // begun on the same session.
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return nullptr;
  // With clear false, whatever the buffer held before stays in it, so the caller must fill the
  // whole fixed part itself. Verbs with optional fields or untouched bytes pass true, so that what
  // they skip goes out as zero.
  if (clear) memset(b, 0, fixed);
  *a = cuFieldWriter(sess, b, fixed, CU_VAR_LIMIT, RC_INVALID_PARM, unicode);
  // The writer is set only on this path. After a null return it is still default-constructed,
  // which is why callers test the buffer before they add a field.
  return b;
}

// Header, dump, send; a failed send is reported with msg (0: through diagFmt).
int finish(cuFieldWriter* a, unsigned code, unsigned msg, const char* diagFmt = nullptr) {
  // The header goes in last because it carries the total length, which is known only once the
  // variable fields have been added. The trace comes after it so that the dump shows the verb as
  // sent.
  SetVerbHdr(a->verb(), code, a->total());
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, a->verb());
  int rc = a->session()->sessSendVerb(a->verb());
  if (rc != 0) {
    // A caller that passes msg 0 must supply diagFmt, and that format has to take one int, the
    // return code. Both rename functions report this way.
    if (msg) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, msg, rc);
    else trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, diagFmt, rc);
  }
  return rc;
}

// Writes eight bytes, high half first. A size of 5 GiB (0x140000000) gives 1 at offset 0 and
// 0x40000000 at offset 4.
void putSize(unsigned char* at, uint64_t size) {
  SetFour(at, static_cast<uint32_t>(size >> 32));
  SetFour(at + 4, static_cast<uint32_t>(size));
}

// With upper false the rule carries a null fileSpec_t instead of fspec. Of the callers here, only
// cuBackUpd reaches this with false.
CuNameRule specRule(fileSpec_t* fspec, bool upper) {
  return CuNameRule{fspec->dirDelimiter, upper ? fspec : nullptr, 1, 2, NOENCODE, NOENCODE, 0};
}

// The head the verbs on one stored object share: file space, object type, names and
// copy group.  *b is the verb buffer.
int beginObject(Sess_o* sess, cuFieldWriter* a, unsigned fixed, bool clear, fileSpec_t* fspec, uint8_t objType,
                bool upper, uint32_t copyGroup, unsigned char** b) {
  *b = begin(sess, a, fixed, fspec->fsCsType, clear);
  // From here on a nonzero return means the verb is incomplete. Callers must return that code and
  // not go on to finish().
  if (*b == nullptr) return RC_SESSION_GONE;
  SetFour(*b + 4, fspec->fsID);
  (*b)[8] = objType;
  int rc = cuPutNames(a, 9, 13, fspec->hl, fspec->ll, specRule(fspec, upper));
  if (rc != 0) return rc;
  // This fills bytes 17 to 20 and ends the shared head at 21 bytes, which is the whole fixed part
  // of BackDel. BackRebind and BackUpd put their own fields from offset 21 on.
  SetFour(*b + 17, copyGroup);
  return 0;
}

void traceInsert(fileSpec_t* fspec, uint32_t fsID, const char* typeName, char* owner, uint32_t mgmtClass,
                 uint32_t copyGroup, uint64_t size, uint8_t mountWait) {
  // fsID is a separate parameter because an enhanced insert may use the id of another spec than
  // the one whose names are traced.
  if (!TR_VERBINFO) return;
  trNlsPrintf(trSrcFile, __LINE__, 20085, static_cast<unsigned>(fsID), textOr(fspec->hl), textOr(fspec->ll));
  trNlsPrintf(trSrcFile, __LINE__, 20086, textOr(owner), typeName, static_cast<unsigned>(size >> 32),
              static_cast<unsigned>(size));
  // Only the value 2 is traced as true. The verb itself carries mountWait unchanged.
  trNlsPrintf(trSrcFile, __LINE__, 20087, static_cast<unsigned>(mgmtClass), static_cast<unsigned>(copyGroup),
              mountWait == 2 ? "true" : "false");
}

// Node, platform, domain and file-space name of the normalized inserts, at 5, 9, 13 and 17.
int putNormHead(cuFieldWriter* a, Sess_o* sess, const char* fsName, const char* domain) {
  // Each text field takes four bytes of the fixed part, hence the steps of four from 5 to 17 and
  // the next free byte at 21. The first failure skips the remaining fields and is returned.
  int rc = a->text(5, 11, NOENCODE, sess->sessGetString(SESS_ATTR_NODENAME));
  if (rc == 0) rc = a->text(9, 11, NOENCODE, sess->sessGetString(SESS_ATTR_PLATFORM));
  if (rc == 0) rc = a->text(13, 11, NOENCODE, domain);
  if (rc == 0) rc = a->text(17, 0, NOENCODE, fsName);
  return rc;
}

// Arguments of one insert, gathered so that the four send functions share a signature. It owns
// nothing: every pointer must stay valid until the send returns. Both callers fill it by position,
// so a change in member order must be made in their initializer lists too.
struct InsArgs {
  fileSpec_t* fspec;     // names, delimiter, case rule, key
  uint32_t fsID;
  unsigned char unicode;
  const char* fsName;   // normalized
  uint8_t objType;
  uint32_t mgmtClass, copyGroup;
  char* owner;
  uint8_t* objInfo;
  uint32_t objInfoLen;
  uint64_t size;
  uint8_t mountWait;
  // Read only by the enhanced forms, where it may point to a prefixed copy. The plain forms take
  // fspec->hl directly.
  const char* hl;       // the directory part sent
};

// The head the plain and enhanced inserts share, up to the object's size.
int beginInsert(Sess_o* sess, cuFieldWriter* a, unsigned fixed, const InsArgs& x, const char* hl, unsigned char** b) {
  *b = begin(sess, a, fixed, x.unicode, true);
  // The buffer was requested cleared, so bytes that a particular form leaves alone, such as 41 in
  // the enhanced insert, go out as zero.
  if (*b == nullptr) return RC_SESSION_GONE;
  SetFour(*b + 4, x.fsID);
  (*b)[8] = x.objType;
  int rc = cuPutNames(a, 9, 13, hl, x.fspec->ll, specRule(x.fspec, true));
  if (rc != 0) return rc;
  SetFour(*b + 17, x.copyGroup);
  SetFour(*b + 21, x.mgmtClass);
  if ((rc = a->text(25, 8, NOENCODE, x.owner)) != 0) return rc;
  if ((rc = a->binary(29, x.objInfo, x.objInfoLen)) != 0) return rc;
  // The size takes bytes 33 to 40, so the fields of the individual forms start at 41.
  putSize(*b + 33, x.size);
  return 0;
}

int sendBackIns(Sess_o* sess, const InsArgs& x) {
  cuFieldWriter a;
  unsigned char* b = nullptr;
  int rc = beginInsert(sess, &a, CU_BACKINS_LEN, x, x.fspec->hl, &b);
  if (rc != 0) return rc;
  b[41] = 0;
  b[42] = x.mountWait;
  return finish(&a, VB_BackIns, 20090);
}

int sendBackInsNorm(Sess_o* sess, const InsArgs& x) {
  const char *domain = nullptr, *mc = nullptr, *cg = nullptr;
  // The normalized forms send policy names where the others send numeric ids. The lookup comes
  // before begin(), so a failure here leaves the verb buffer untouched.
  int rc = cuPolicyNames(sess, x.mgmtClass, false, false, &domain, &mc, &cg);
  if (rc != 0) return rc;
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_BACKINSNORM_LEN, x.unicode, true);
  if (b == nullptr) return RC_SESSION_GONE;
  b[4] = 0;
  if ((rc = putNormHead(&a, sess, x.fsName, domain)) != 0) return rc;
  b[21] = x.objType;
  if ((rc = cuPutNames(&a, 22, 26, x.fspec->hl, x.fspec->ll, specRule(x.fspec, true))) != 0) return rc;
  if ((rc = a.text(30, 11, NOENCODE, cg)) != 0) return rc;
  if ((rc = a.text(34, 11, NOENCODE, mc)) != 0) return rc;
  if ((rc = a.text(38, 8, NOENCODE, x.owner)) != 0) return rc;
  if ((rc = a.binary(42, x.objInfo, x.objInfoLen)) != 0) return rc;
  // The size fills bytes 46 to 53. Bytes 54 to 61 and 63 to 65 are not set here and stay zero from
  // the clearing in begin().
  putSize(b + 46, x.size);
  b[62] = x.mountWait;
  return finish(&a, VB_BackInsNorm, 20090);
}

// Both a pointer and a length are needed. Otherwise the header counts as absent, its flag byte is
// 0 and no field is written for it.
bool hasHeader(const uint8_t* hdr, uint16_t len) { return hdr != nullptr && len > 0; }

int sendBackInsEnhanced(Sess_o* sess, const InsArgs& x, uint32_t* token, uint8_t* hdr, uint16_t hdrLen) {
  cuFieldWriter a;
  unsigned char* b = nullptr;
  int rc = beginInsert(sess, &a, CU_BACKINSENH_LEN, x, x.hl, &b);
  if (rc != 0) return rc;
  b[42] = x.mountWait;
  // An empty token is left out altogether, so its field at 43 stays zero.
  if (!CuIsEmptyRecogToken(token) && (rc = a.binary(43, token, CU_RECOG_TOKEN_LEN)) != 0) return rc;
  b[47] = hasHeader(hdr, hdrLen) ? 1 : 0;
  if (b[47] && (rc = a.binary(48, hdr, hdrLen)) != 0) return rc;
  return finish(&a, VB_BackInsEnhanced, 20090);
}

int sendBackInsNormEnhanced(Sess_o* sess, const InsArgs& x, uint32_t* token, uint8_t* hdr, uint16_t hdrLen) {
  const char *domain = nullptr, *mc = nullptr, *cg = nullptr;
  int rc = cuPolicyNames(sess, x.mgmtClass, false, false, &domain, &mc, &cg);
  if (rc != 0) return rc;
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_BACKINSNORMENH_LEN, x.unicode, true);
  if (b == nullptr) return RC_SESSION_GONE;
  // Tested once and used twice: the value 3 in byte 4 and the key field at 82 must appear together
  // or not at all.
  const bool keyed = sess->sessTestFuncMap(SESS_FUNC_CLIENT_KEY);
  b[4] = keyed ? 3 : 0;
  if ((rc = putNormHead(&a, sess, x.fsName, domain)) != 0) return rc;
  b[21] = x.objType;
  CuNameRule r = specRule(x.fspec, true);
  // Of all the forms, only this one changes the llLimit that specRule gives.
  r.llLimit = CU_MAX_LL;
  if ((rc = cuPutNames(&a, 22, 26, x.hl, x.fspec->ll, r)) != 0) return rc;
  if ((rc = a.text(30, 11, NOENCODE, cg)) != 0) return rc;
  if ((rc = a.text(34, 11, NOENCODE, mc)) != 0) return rc;
  if ((rc = a.text(38, 8, NOENCODE, x.owner)) != 0) return rc;
  if ((rc = a.binary(42, x.objInfo, x.objInfoLen)) != 0) return rc;
  putSize(b + 46, x.size);
  b[62] = x.mountWait;
  b[73] = hasHeader(hdr, hdrLen) ? 1 : 0;
  if (b[73] && (rc = a.binary(74, hdr, hdrLen)) != 0) return rc;
  // A token that is not empty ends in one of two ways: as the field at 78, or, under the test
  // flag, as a 1 in byte 86 with the token itself not sent. An empty token leaves both places
  // zero.
  if (!CuIsEmptyRecogToken(token)) {
    if (TEST_BYPASSRECOGTOKEN.on) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Bypassing subfile recognition token.\n");
      b[86] = 1;
    } else if ((rc = a.binary(78, token, CU_RECOG_TOKEN_LEN)) != 0) {
      return rc;
    }
  }
  // The key is the last field added. If it cannot be written, the function returns before finish()
  // and nothing of the verb is sent.
  if (keyed && (rc = cuPutClientKey(&a, 82, x.fspec->clientEncrKey)) != 0) return rc;
  return finish(&a, VB_BackInsNormEnhanced, 20090);
}

// The directory part the enhanced inserts send for a virtual file space: the file-space
// name (or the actual volume name under an alias) before hl, for operations 31 to 33.
bool virtualPrefix(fileSpec_t* fspec, std::string* out) {
  // Returns true and sets *out only when a prefix applies; otherwise *out is untouched and the
  // caller keeps its own hl. With fs "/vol", virtualFSName "/virt", hl "/dir", operation 31 and no
  // alias or UNC flag, the result is "/vol/dir".
  const char* v = fspec->virtualFSName;
  if (v == nullptr || v[0] == '\0' || strcmp(v, textOr(fspec->fs)) == 0 || fspec->noVirtualPrefix) return false;
  if (fspec->operation < 31 || fspec->operation > 33) return false;
  const bool alias = fspec->useVolAlias || fspec->volAliasInPath;
  std::string prefix = alias && fspec->actualVolName ? fspec->actualVolName : textOr(fspec->fs);
  // Only the prefix is raised to upper case, in place and before hl is appended, so the directory
  // part keeps its case.
  if (fspec->fsIsUncName) vscuUpper(prefix.data());
  *out = prefix + textOr(fspec->hl);
  return true;
}

// fsName is read without a null test, so callers must pass a string. An empty one selects the form
// that is not normalized.
bool useNormForm(Sess_o* sess, const char* fsName) {
  return !TEST_NONORMVERB.on && fsName[0] != '\0' && sess->sessTestFuncMap(SESS_FUNC_NORM_VERBS);
}

// The comparison is by exact bytes, so names that differ only in case count as different and the
// rename is sent.
bool sameText(const char* a, const char* b) { return strcmp(textOr(a), textOr(b)) == 0; }

}  // namespace

int CuIsEmptyRecogToken(uint32_t* token) {
  if (token == nullptr) return 1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(token);
  // The test goes over bytes, not words, and stops at the first nonzero one. The pointer must
  // therefore lead to 32 readable bytes, that is eight uint32_t.
  for (unsigned i = 0; i < CU_RECOG_TOKEN_LEN; i++)
    if (p[i] != 0) return 0;
  return 1;
}

int cuBackIns(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup, char* owner,
              uint8_t* objInfo, uint32_t objInfoLen, uint64_t sizeEstimate, uint8_t mountWait) {
  // Checked before the trace and before any verb is begun, so a missing id leaves neither trace
  // lines nor a half-built verb.
  if (fspec->fsID == NULL_FSID || mgmtClass == NULL_MGMTCLASS || copyGroup == NULL_COPYGROUP) return RC_INVALID_PARM;
  traceInsert(fspec, fspec->fsID, cuObjTypeLabel(objType), owner, mgmtClass, copyGroup, sizeEstimate, mountWait);
  InsArgs x{fspec,      fspec->fsID, fspec->fsCsType, cuNormFsName(fspec, true), objType,     mgmtClass,
            copyGroup, owner,      objInfo,        objInfoLen,               sizeEstimate, mountWait, fspec->hl};
  return useNormForm(sess, x.fsName) ? sendBackInsNorm(sess, x) : sendBackIns(sess, x);
}

int cuBackInsEnh(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup,
                 char* owner, uint8_t* objInfo, uint32_t objInfoLen, uint64_t sizeEstimate, uint8_t mountWait,
                 uint32_t* recogToken, fileSpec_t* altSpec, int useAltSpec, uint8_t* clientDataHdr,
                 uint16_t clientDataHdrLen) {
  // On this path altSpec is not used either: the id check, the unicode flag and the file-space
  // name all come from fspec.
  if (!sess->sessTestFuncMap(SESS_FUNC_GROUPING))
    return cuBackIns(sess, fspec, objType, mgmtClass, copyGroup, owner, objInfo, objInfoLen, sizeEstimate,
                     mountWait);
  // If useAltSpec is set but altSpec is null, fspec is used. The object's names, delimiter and
  // encryption key come from fspec in either case.
  fileSpec_t* idName = useAltSpec && altSpec ? altSpec : fspec;
  if (idName->fsID == NULL_FSID || mgmtClass == NULL_MGMTCLASS || copyGroup == NULL_COPYGROUP) return RC_INVALID_PARM;
  // Tested here although traceInsert tests it again, so that the type name is composed only when
  // it will be printed.
  if (TR_VERBINFO) {
    char typeName[CU_OBJTYPE_NAME_SIZE];
    cuObjTypeName(typeName, objType);
    traceInsert(fspec, idName->fsID, typeName, owner, mgmtClass, copyGroup, sizeEstimate, mountWait);
  }
  InsArgs x{fspec,      idName->fsID, idName->fsCsType, cuNormFsName(idName, true), objType,     mgmtClass,
            copyGroup, owner,        objInfo,          objInfoLen,                 sizeEstimate, mountWait, fspec->hl};
  // Declared at function level because x.hl may point into it. It has to live until the send below
  // has returned.
  std::string prefixed;
  if (virtualPrefix(fspec, &prefixed)) x.hl = prefixed.c_str();
  if (useNormForm(sess, x.fsName))
    return sendBackInsNormEnhanced(sess, x, recogToken, clientDataHdr, clientDataHdrLen);
  return sendBackInsEnhanced(sess, x, recogToken, clientDataHdr, clientDataHdrLen);
}

int cuBackDel(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t copyGroup) {
  if (TR_VERBINFO) {
    trNlsPrintf(trSrcFile, __LINE__, 20083, static_cast<unsigned>(fspec->fsID), textOr(fspec->hl), textOr(fspec->ll));
    trNlsPrintf(trSrcFile, __LINE__, 20088, cuObjTypeLabel(objType), static_cast<unsigned>(copyGroup));
  }
  cuFieldWriter a;
  unsigned char* b = nullptr;
  // The buffer is not cleared. That works because the shared head covers all 21 bytes of the fixed
  // part: header, file space, type, two names and copy group.
  int rc = beginObject(sess, &a, CU_BACKDEL_LEN, false, fspec, objType, true, copyGroup, &b);
  if (rc != 0) return rc;
  return finish(&a, VB_BackDel, 20084);
}

int cuBackRebind(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t copyGroup, uint32_t newMgmtClass) {
  if (TR_VERBINFO) {
    trNlsPrintf(trSrcFile, __LINE__, 20093, static_cast<unsigned>(fspec->fsID), textOr(fspec->hl), textOr(fspec->ll));
    trNlsPrintf(trSrcFile, __LINE__, 20094, cuObjTypeLabel(objType), static_cast<unsigned>(copyGroup),
                static_cast<unsigned>(newMgmtClass));
  }
  cuFieldWriter a;
  unsigned char* b = nullptr;
  int rc = beginObject(sess, &a, CU_BACKREBIND_LEN, false, fspec, objType, true, copyGroup, &b);
  if (rc != 0) return rc;
  // Fills bytes 21 to 24, the only part of the 25 bytes that the head leaves open in this
  // uncleared buffer.
  SetFour(b + 21, newMgmtClass);
  return finish(&a, VB_BackRebind, 20096);
}

int cuBackUpd(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t copyGroup, char* owner, uint8_t* objInfo,
              uint32_t objInfoLen, uint16_t actionVector) {
  if (TR_VERBINFO) {
    trNlsPrintf(trSrcFile, __LINE__, 20097, static_cast<unsigned>(fspec->fsID), textOr(fspec->hl), textOr(fspec->ll),
                cuObjTypeLabel(objType));
    trNlsPrintf(trSrcFile, __LINE__, 20098, owner ? "UPDATING" : "", objInfo ? "UPDATING" : "");
  }
  cuFieldWriter a;
  unsigned char* b = nullptr;
  // Cleared, unlike delete and rebind, because owner and objInfo may be skipped and their fields
  // at 23 and 27 must then read as zero rather than as remains of an earlier verb.
  int rc = beginObject(sess, &a, CU_BACKUPD_LEN, true, fspec, objType, false, copyGroup, &b);
  if (rc != 0) return rc;
  SetTwo(b + 21, actionVector);
  // Only null means not sent. An empty owner string is still passed to the writer as a field.
  if (owner && (rc = a.text(23, 8, NOENCODE, owner)) != 0) return rc;
  if (objInfo && (rc = a.binary(27, objInfo, objInfoLen)) != 0) return rc;
  return finish(&a, VB_BackUpd, 20099);
}

int cuBackRename(Sess_o* sess, uint32_t fsID, uint8_t objType, char* oldHl, char* oldLl, char* newHl, char* newLl) {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackRename: fsID: %lu, objType: %s\n",
           static_cast<unsigned long>(fsID), cuObjTypeLabel(objType));
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              Old Path: %s Old Name: %s\n", textOr(oldHl),
           textOr(oldLl));
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              New Path: %s New Name: %s\n", textOr(newHl),
           textOr(newLl));
  // Both parts must match for the call to be dropped. A changed directory with the same name is
  // still a rename.
  if (sameText(oldHl, newHl) && sameText(oldLl, newLl)) return 0;
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_BACKRENAME_LEN, 0, false);
  if (b == nullptr) return RC_SESSION_GONE;
  SetFour(b + 4, fsID);
  b[8] = objType;
  // The delimiter is fixed to '/' because this function has no parameter for it. This is the only
  // place in the file that passes DOENCODE.
  CuNameRule oldRule{'/', nullptr, 1, 2, NOENCODE, DOENCODE, 0};
  int rc = cuPutNames(&a, 9, 13, oldHl, oldLl, oldRule);
  if (rc != 0) return rc;
  CuNameRule newRule{'/', nullptr, 6, 7, NOENCODE, NOENCODE, 0};
  if ((rc = cuPutNames(&a, 17, 21, newHl, newLl, newRule)) != 0) return rc;
  return finish(&a, VB_BackRename, 0, "cuBackRename: Received rc: %d trying to send BackRename verb\n");
}

int cuBackRenameEnhanced(Sess_o* sess, uint8_t unicodeFlag, uint32_t fsID, uint8_t objType, char* oldHl,
                         char* oldLl, char* newHl, char* newLl, int merge, char dirDelimiter) {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuBackRenameEnhanced: fsID: %lu, merge: %s objType: %s\n",
           static_cast<unsigned long>(fsID), merge == 1 ? "TRUE" : "FALSE", cuObjTypeLabel(objType));
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              Old Path: %s Old Name: %s\n", textOr(oldHl),
           textOr(oldLl));
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              New Path: %s New Name: %s\n", textOr(newHl),
           textOr(newLl));
  // Equal names are no rename at all: nothing is asked of the server.
  if (sameText(oldHl, newHl) && sameText(oldLl, newLl)) return 0;
  // Comes after the comparison of names, so equal names return 0 even when the server lacks this
  // verb.
  if (!sess->sessTestFuncMap(SESS_FUNC_RENAME_ENH)) return RC_NO_CAPABILITY;
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_BACKRENAMEENH_LEN, unicodeFlag, true);
  if (b == nullptr) return RC_SESSION_GONE;
  // Needs the server's capability and a client type other than ctCLAPI. The result decides which
  // byte carries merge.
  const bool force = sess->sessTestFuncMap(SESS_FUNC_FORCE_MERGE) && cuGetClientType(sess) != ctCLAPI;
  b[4] = force ? 1 : 0;
  SetFour(b + 5, fsID);
  b[9] = objType;
  CuNameRule oldRule{dirDelimiter, nullptr, 1, 2, NOENCODE, NOENCODE, 0};
  int rc = cuPutNames(&a, 10, 14, oldHl, oldLl, oldRule);
  if (rc != 0) return rc;
  CuNameRule newRule{dirDelimiter, nullptr, 6, 7, NOENCODE, NOENCODE, 0};
  if ((rc = cuPutNames(&a, 18, 22, newHl, newLl, newRule)) != 0) return rc;
  // Exactly one of bytes 26 and 27 carries merge. With merge 1, force gives byte 4 = 1, byte 26 =
  // 0 and byte 27 = 1; without force they are 0, 1 and 0.
  b[26] = force ? 0 : static_cast<unsigned char>(merge);
  b[27] = force ? static_cast<unsigned char>(merge) : 0;
  return finish(&a, VB_BackRenameEnhanced, 0,
                "cuBackRenameEnhanced: Received rc: %d trying to send BackRenameEnhanced verb\n");
}
