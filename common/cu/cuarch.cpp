// Archive object verbs: insert, update, rename, delete and the queries with their answers.
#include "common/cu/cuarch.h"

#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"
#include "common/cu/cubackins.h"
#include "common/cu/cufieldw.h"
#include "common/cu/cuobjfld.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {


// Builds and sends the requests that insert, delete, update, rename, query and signal archive
// objects. For most of them begin clears the fixed part of the session's verb buffer and places a
// field writer over it, numbers go to fixed offsets, texts go through the writer, and finish adds
// the header and sends. Fixed bytes that no step writes therefore travel as zero. The signal
// request takes the same course by hand, since it carries a list of ids. A null buffer ends in
// RC_SESSION_GONE, and a failing field ends the request before anything is sent.
unsigned char* begin(Sess_o* sess, cuFieldWriter* a, unsigned fixed, unsigned char unicode) {
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return nullptr;
  memset(b, 0, fixed);
  *a = cuFieldWriter(sess, b, fixed, CU_VAR_LIMIT, RC_INVALID_PARM, unicode);
  return b;
}

// Runs last, because the total length is known only when all texts are in place. With msg 0 a
// failure is logged through diagFmt, so such a caller has to pass a format that takes one int. The
// result of the send is returned unchanged.
int finish(cuFieldWriter* a, unsigned code, bool dump, unsigned msg, const char* diagFmt = nullptr) {
  SetVerbHdr(a->verb(), code, a->total());
  if (dump && TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, a->verb());
  int rc = a->session()->sessSendVerb(a->verb());
  if (rc != 0) {
    if (msg) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, msg, rc);
    else trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, diagFmt, rc);
  }
  return rc;
}

// The high half goes first: id 0x0000000500000009 is written as 5, then 9 four bytes further on.
void putId(unsigned char* at, uint64_t id) {
  SetFour(at, static_cast<uint32_t>(id >> 32));
  SetFour(at + 4, static_cast<uint32_t>(id));
}

// The node of a query, 7-bit upper-cased; absent: {0, 0}.
int putNode(cuFieldWriter* a, unsigned off, const char* node) {
  if (node == nullptr) {
    SetVchar(a->verb() + off, 0, 0);
    return 0;
  }
  // Upper-casing works in place, so it is done on a copy and the caller's node name keeps its
  // case.
  std::string n(node);
  StrUpper7Bit(n.data());
  return a->text(off, 11, NOENCODE, n.c_str());
}

// An empty owner matches any owner.
const char* queryOwner(const char* owner) { return owner && owner[0] ? owner : gStrOSAnyMatch; }

// A null date leaves the zeros that begin wrote, so either end of a range can be missing on its
// own. The date slots of the archive query lie 7 bytes apart (34, 41, 48, 55), so a larger nfDate
// would run into the next field.
void copyDate(unsigned char* at, const nfDate* d) {
  if (d) memcpy(at, d, sizeof(nfDate));
}

void traceDates(unsigned msg, const nfDate* lo, const nfDate* hi) {
  char d1[64] = "", t1[64] = "", d2[64] = "", t2[64] = "";
  if (lo) dateFmt(lo, d1, t1);
  if (hi) dateFmt(hi, d2, t2);
  trNlsPrintf(trSrcFile, __LINE__, msg, d1, t1, d2, t2);
}

}  // namespace

// The insert has three layouts. VB_ArchInsNorm, in version 2 or 0, sends node, platform, policy
// domain, file space and class as text; VB_ArchIns sends file space, class and copy group as
// numbers. The server's function map and the presence of a file space name decide between them.
int cuArchIns(Sess_o* sess, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup, char* owner,
              char* descr, uint8_t* objInfo, uint32_t objInfoLen, uint64_t sizeEstimate, uint8_t mountWait) {
  if (TR_VERBINFO) {
    trNlsPrintf(trSrcFile, __LINE__, 20056, static_cast<unsigned>(fspec->fsID), textOr(fspec->hl), textOr(fspec->ll));
    trNlsPrintf(trSrcFile, __LINE__, 20057, textOr(owner), textOr(descr));
    trNlsPrintf(trSrcFile, __LINE__, 20058, static_cast<unsigned>(sizeEstimate >> 32),
                static_cast<unsigned>(sizeEstimate), mountWait == 2 ? "true" : "false",
                static_cast<unsigned>(mgmtClass), static_cast<unsigned>(copyGroup));
  }
  // Tested after the trace, so a refused call still shows there. The numbers must be valid for the
  // normalized layouts too, although copyGroup itself is sent only in VB_ArchIns.
  if (fspec->fsID == NULL_FSID || mgmtClass == NULL_MGMTCLASS || copyGroup == NULL_COPYGROUP) return RC_INVALID_PARM;
  const char* fsName = cuNormFsName(fspec, false);
  // An empty file space name rules out both normalized layouts, since they identify the file space
  // by that name and do not send fsID.
  const bool v2 = sess->sessTestFuncMap(SESS_FUNC_CLIENT_KEY) && fsName[0] != '\0';
  // TEST_NONORMVERB switches off version 0 only: a server with SESS_FUNC_CLIENT_KEY gets version 2
  // regardless of it.
  const bool v0 = !v2 && !TEST_NONORMVERB.on && fsName[0] != '\0' && sess->sessTestFuncMap(SESS_FUNC_NORM_VERBS);
  CuNameRule names{fspec->dirDelimiter, nullptr, 1, 2, NOENCODE, NOENCODE, 0};
  cuFieldWriter a;
  int rc = 0;
  if (!v2 && !v0) {
    unsigned char* b = begin(sess, &a, CU_ARCHINS_LEN, fspec->fsCsType);
    if (b == nullptr) return RC_SESSION_GONE;
    SetFour(b + 4, fspec->fsID);
    b[8] = objType;
    if ((rc = cuPutNames(&a, 9, 13, fspec->hl, fspec->ll, names)) != 0) return rc;
    SetFour(b + 17, copyGroup);
    SetFour(b + 21, mgmtClass);
    if ((rc = a.text(25, 8, NOENCODE, owner)) != 0) return rc;
    if ((rc = a.text(29, 3, NOENCODE, descr)) != 0) return rc;
    if ((rc = a.binary(33, objInfo, objInfoLen)) != 0) return rc;
    // The estimate goes as two 32-bit halves: 5 GiB, 0x140000000, is sent as 1 and 0x40000000.
    SetFour(b + 37, static_cast<uint32_t>(sizeEstimate >> 32));
    SetFour(b + 41, static_cast<uint32_t>(sizeEstimate));
    b[46] = mountWait;
    return finish(&a, VB_ArchIns, true, 20061);
  }
  const char *domain = nullptr, *mc = nullptr, *cg = nullptr;
  // Supplies the three policy names for the class number. It runs before begin, so a failure
  // returns before this request clears the verb buffer.
  if ((rc = cuPolicyNames(sess, mgmtClass, true, sess->sessTestFuncMap(SESS_FUNC_RETENTION_PROT), &domain, &mc, &cg)) != 0)
    return rc;
  // The fixed length has to match the version byte set below, because the version 2 layout has one
  // more field, the client key at 67.
  unsigned char* b = begin(sess, &a, v2 ? CU_ARCHINSNORM_V2_LEN : CU_ARCHINSNORM_LEN, fspec->fsCsType);
  if (b == nullptr) return RC_SESSION_GONE;
  b[4] = v2 ? 2 : 0;
  if ((rc = a.text(5, 11, NOENCODE, sess->sessGetString(SESS_ATTR_NODENAME))) != 0) return rc;
  if ((rc = a.text(9, 11, NOENCODE, sess->sessGetString(SESS_ATTR_PLATFORM))) != 0) return rc;
  if ((rc = a.text(13, 11, NOENCODE, domain)) != 0) return rc;
  if ((rc = a.text(17, 0, NOENCODE, fsName)) != 0) return rc;
  b[21] = objType;
  if ((rc = cuPutNames(&a, 22, 26, fspec->hl, fspec->ll, names)) != 0) return rc;
  if ((rc = a.text(30, 11, NOENCODE, cg)) != 0) return rc;
  if ((rc = a.text(34, 11, NOENCODE, mc)) != 0) return rc;
  if ((rc = a.text(38, 8, NOENCODE, owner)) != 0) return rc;
  if ((rc = a.text(42, 3, NOENCODE, descr)) != 0) return rc;
  if ((rc = a.binary(46, objInfo, objInfoLen)) != 0) return rc;
  SetFour(b + 50, static_cast<uint32_t>(sizeEstimate >> 32));
  SetFour(b + 54, static_cast<uint32_t>(sizeEstimate));
  // Bytes 58 to 65, between the size estimate and this one, are not set and stay zero.
  b[66] = mountWait;
  if (v2 && (rc = cuPutClientKey(&a, 67, fspec->clientEncrKey)) != 0) return rc;
  return finish(&a, VB_ArchInsNorm, v2, 20061);
}

// The version id alone names the object, so the verb carries neither a file space nor a name.
int cuArchDel(Sess_o* sess, uint64_t versId) {
  if (TR_VERBINFO)
    trNlsPrintf(trSrcFile, __LINE__, 20053, static_cast<unsigned>(versId >> 32), static_cast<unsigned>(versId));
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_ARCHDEL_LEN, 0);
  if (b == nullptr) return RC_SESSION_GONE;
  putId(b + 4, versId);
  return finish(&a, VB_ArchDel, true, 20055);
}

int cuArchUpd(Sess_o* sess, uint8_t unicodeFlag, uint64_t versId, uint8_t, char* owner, uint8_t* objInfo,
              uint32_t objInfoLen, char* descr, uint16_t actionVector) {
  unsigned short v = 0, r = 0, l = 0, s = 0;
  // The level is read from a SessionObject only; with another kind of Sess_o the four parts stay 0
  // and the level counts as 0.
  if (auto* so = dynamic_cast<SessionObject*>(sess)) so->sessGetServerLevel(&v, &r, &l, &s);
  if (v * 1000u + r * 100u + l * 10u + s < CU_ARCHUPD_MIN_LEVEL) return RC_NO_CAPABILITY;
  if (TR_VERBINFO) trNlsPrintf(trSrcFile, __LINE__, 20098, owner ? "UPDATING" : "", objInfo ? "UPDATING" : "");
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_ARCHUPD_LEN, unicodeFlag);
  if (b == nullptr) return RC_SESSION_GONE;
  putId(b + 4, versId);
  // The caller supplies the action bits; they are not derived from which of owner, objInfo and
  // descr are given.
  SetTwo(b + 12, actionVector);
  int rc = 0;
  if (owner && (rc = a.text(14, 8, NOENCODE, owner)) != 0) return rc;
  // A block longer than the 16-bit length holds is refused, not cut to its low 16 bits.
  if (objInfo && (rc = a.binary(18, objInfo, objInfoLen)) != 0) return rc;
  // The update passes the description with DOENCODE, while the insert passes it with NOENCODE.
  if (descr && (rc = a.text(22, 3, DOENCODE, descr)) != 0) return rc;
  return finish(&a, VB_ArchUpd, true, 20099);
}

// The object is found by its version id; the old names are not sent, and the new ones go in with 6
// and 7 in the name rule where the insert has 1 and 2.
int cuArchRename(Sess_o* sess, uint8_t unicodeFlag, uint32_t fsID, uint8_t objType, uint64_t versId, char* newHl,
                 char* newLl, char dirDelimiter) {
  if (!sess->sessTestFuncMap(SESS_FUNC_GROUPING)) return RC_NO_CAPABILITY;
  if (fsID == NULL_FSID) return RC_INVALID_PARM;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuArchRename: fsID: %lu, objType: %s\n",
           static_cast<unsigned long>(fsID), cuObjTypeLabel(objType));
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              Old id: %lu Old Name: %lu\n",
           static_cast<unsigned long>(versId >> 32), static_cast<unsigned long>(versId & 0xFFFFFFFFu));
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "              New Path: %s New Name: %s\n", textOr(newHl),
           textOr(newLl));
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_ARCHRENAME_LEN, unicodeFlag);
  if (b == nullptr) return RC_SESSION_GONE;
  b[4] = 0;
  SetFour(b + 5, fsID);
  b[9] = objType;
  putId(b + 10, versId);
  CuNameRule names{dirDelimiter, nullptr, 6, 7, NOENCODE, NOENCODE, 0};
  int rc = cuPutNames(&a, 18, 22, newHl, newLl, names);
  if (rc != 0) return rc;
  return finish(&a, VB_ArchRename, true, 0, "cuArchRename: Received rc: %d trying to send ArchRename verb\n");
}

int cuArchQry(Sess_o* sess, char* node, fileSpec_t* fspec, uint8_t objType, uint32_t mgmtClass, uint32_t copyGroup,
              char* owner, uint8_t ordering, nfDate* insDateLower, nfDate* insDateUpper, nfDate* expDateLower,
              nfDate* expDateUpper, char* descr) {
  if (TR_VERBINFO) {
    trNlsPrintf(trSrcFile, __LINE__, 20054, static_cast<unsigned>(fspec->fsID), textOr(fspec->hl), textOr(fspec->ll));
    trNlsPrintf(trSrcFile, __LINE__, 20057, textOr(owner), textOr(descr));
    trNlsPrintf(trSrcFile, __LINE__, 20059, static_cast<unsigned>(mgmtClass), static_cast<unsigned>(copyGroup),
                ordering == 1 ? "true" : "false");
    traceDates(20060, insDateLower, insDateUpper);
    traceDates(20062, expDateLower, expDateUpper);
  }
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_ARCHQRY_LEN, fspec->fsCsType);
  if (b == nullptr) return RC_SESSION_GONE;
  int rc = putNode(&a, 4, node);
  if (rc != 0) return rc;
  SetFour(b + 8, fspec->fsID);
  b[12] = objType;
  // Names from a file list are taken literally when WILDCARDSARELITERAL is yes.
  clientOptions* o = sess->sessGetOptions();
  // All three conditions are needed: without session options, or with a name not marked literal,
  // both name parts go in with DOENCODE.
  const bool literal = o && o->wildcardsAreLiteral == 1 && fspec->literalNames;
  const encode_t e = literal ? NOENCODE : DOENCODE;
  CuNameRule names{fspec->dirDelimiter, fspec, 1, 2, e, e, 0};
  if ((rc = cuPutNames(&a, 13, 17, fspec->hl, fspec->ll, names)) != 0) return rc;
  if (literal) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuArchQry(): NOENCODE for VF_HL %s\n", textOr(fspec->hl));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuArchQry(): NOENCODE for VF_LL %s\n", textOr(fspec->ll));
  }
  SetFour(b + 21, copyGroup);
  SetFour(b + 25, mgmtClass);
  if ((rc = a.text(29, 8, DOENCODE, queryOwner(owner))) != 0) return rc;
  b[33] = ordering;
  copyDate(b + 34, insDateLower);
  copyDate(b + 41, insDateUpper);
  copyDate(b + 48, expDateLower);
  copyDate(b + 55, expDateUpper);
  if ((rc = a.text(62, 3, DOENCODE, descr)) != 0) return rc;
  b[66] = 0;
  return finish(&a, VB_ArchQry, true, 20063);
}

int cuArchDescQry(Sess_o* sess, char* node, char* owner, nfDate* insDateLower, nfDate* insDateUpper, char* descr,
                  uint8_t unicodeFlag) {
  if (TR_VERBINFO) {
    char d1[64] = "", t1[64] = "", d2[64] = "", t2[64] = "";
    if (insDateLower) dateFmt(insDateLower, d1, t1);
    if (insDateUpper) dateFmt(insDateUpper, d2, t2);
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuArchDescQry: owner: '%s', descr: '%s'\n", textOr(owner),
             textOr(descr));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "           insDateLower: %s %s, insDateUpper: %s %s\n", d1, t1, d2,
             t2);
  }
  cuFieldWriter a;
  unsigned char* b = begin(sess, &a, CU_ARCHDESCQRY_LEN, unicodeFlag);
  if (b == nullptr) return RC_SESSION_GONE;
  int rc = putNode(&a, 4, node);
  // The first failure is kept: the later text is skipped and the earlier code is returned.
  if (rc == 0) rc = a.text(8, 3, DOENCODE, descr);
  if (rc == 0) rc = a.text(12, 8, DOENCODE, queryOwner(owner));
  if (rc != 0) return rc;
  copyDate(b + 16, insDateLower);
  copyDate(b + 23, insDateUpper);
  return finish(&a, VB_ArchDescQry, true, 0, "cuArchDescQry: Received rc: %d trying to send ArchQry verb\n");
}

int cuSignalObj(Sess_o* sess, uint8_t signalType, LinkedList_t* objIds) {
  if (signalType < SIGNAL_EVENT || signalType > SIGNAL_RELEASE) return RC_INVALID_PARM;
  // A null list counts as empty: the verb is then sent with the signal type and no ids.
  const uint32_t n = objIds ? objIds->llGetNumItems(objIds) : 0;
  if (n > sess->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT)) return RC_INVALID_PARM;
  if (!sess->sessTestFuncMap(SESS_FUNC_SIGNAL)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuSignalobj: server downlevel.\n");
    return RC_NO_CAPABILITY;
  }
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuSignalObj: num Objects %d signalType: >%s<\n", static_cast<int>(n),
           signalType == SIGNAL_EVENT ? "EVENT" : signalType == SIGNAL_HOLD ? "HOLD" : "RELEASE");
  // The list's 16-bit length and the verb's size bound it (large buffers: the length
  // field alone): a longer list is refused.
  const unsigned long long room =
      sess->sessGetBool(SESS_ATTR_LARGE_BUFFERS) ? CU_OBJSIGNAL_LEN + 0xFFFFull : static_cast<unsigned long long>(CU_VAR_LIMIT);
  // Each id takes 8 bytes. With large buffers 8191 ids (65,528 bytes) still fit the 16-bit length,
  // while 8192 ids (65,536 bytes) are refused.
  if (CU_OBJSIGNAL_LEN + 8ull * n > room) return RC_PROTOCOL;
  unsigned char* b = sess->sessGetBufferP();
  if (b == nullptr) return RC_SESSION_GONE;
  memset(b, 0, CU_OBJSIGNAL_LEN);
  // The extended header takes 12 bytes, so the body starts here and not at byte 4 as in the other
  // requests.
  b[12] = 0;
  b[13] = signalType;
  unsigned len = 0;
  if (objIds && !objIds->llIsEmpty(objIds)) {
    for (llNode_t* node = objIds->llGetNextItem(objIds, nullptr); node; node = objIds->llGetNextItem(objIds, node)) {
      const uint64_t* id = static_cast<const uint64_t*>(objIds->llGetData(objIds, node));
      // A node without data is sent as id 0, so the list on the wire keeps one entry for each
      // node.
      putId(b + CU_OBJSIGNAL_LEN + len, id ? *id : 0);
      len += 8;
    }
    // Offset 0 stands for the end of the fixed part, where the first id was put; the length counts
    // bytes, 24 for three ids. With no ids the slot keeps its zeros.
    SetVchar(b + 14, 0, len);
  }
  SetVerbHdrExt(b, VB_ObjectSignal, CU_OBJSIGNAL_LEN + len);
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, b);
  int rc = sess->sessSendVerb(b);
  if (rc != 0) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "Received rc: %d trying to send VB_ObjectSignal\n", rc);
  return rc;
}
