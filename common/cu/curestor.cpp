// Restore verbs: NoQueryRestore and its enhanced form, ObjectNoQueryRestore, RestoreQry
// with the reader of its answers, and CancelRestore.
#include "common/cu/curestor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/cu/cufieldw.h"
#include "common/cu/cumisc.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "common/string/DStringUtils.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/svc/instr.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Numbers handed to sessTestFuncMap. FB_NQR_ENH picks the enhanced no-query restore, FB_NQR_EXTRAS
// decides whether the LAN byte, time stamp and agent name go out, and FB_KILOBYTES sets the unit
// of the transaction byte limit in both directions.
enum : int { FB_NQR_EXTRAS = 21, FB_NQR_ENH = 40, FB_KILOBYTES = 46 };
enum : unsigned char { KIND_HL = 1, KIND_LL = 2, KIND_FSNAME = 5, KIND_OWNER = 8, KIND_NODE = 11 };
// First byte of a received owner that stands for any owner; readRestart replaces it with the
// client's own match-any pattern.
enum : uint8_t { ENCODED_ANY = 0x18 };

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

bool empty(const char* s) { return s == nullptr || s[0] == '\0'; }

// Works on a copy, so the caller's text keeps its case; null becomes an empty string and can be
// passed on without a check.
std::string upper7(const char* s) {
  std::string n = s ? s : "";
  if (!n.empty()) StrUpper7Bit(n.data());
  return n;
}

// A missing owner widens the request to any owner instead of sending an empty name.
const char* ownerOrAny(const char* owner) { return empty(owner) ? gStrOSAnyMatch : owner; }

// The string form of the delimiter wins over the single character, and "/" is the last resort.
// strnlen stops at two characters, so a field filled without a terminator is not read past its
// second byte.
std::string delimString(const fileSpec_t* fspec) {
  if (fspec->dirDelimiterStr[0] != '\0') return std::string(fspec->dirDelimiterStr, strnlen(fspec->dirDelimiterStr, 2));
  return fspec->dirDelimiter ? std::string(1, fspec->dirDelimiter) : std::string("/");
}

// The directory pattern: the directory part followed by the delimiter unless it ends in
// "*" or in the delimiter; the delimiter alone for an empty one.
std::string hlPattern(const fileSpec_t* fspec) {
  const std::string d = delimString(fspec);
  if (empty(fspec->hl)) return d;
  std::string hl = fspec->hl;
  if (hl.back() == '*' || hl.back() == fspec->dirDelimiter) return hl;
  return hl + d;
}

// The name pattern: the name without its leading delimiter; any name when empty.
std::string llPattern(const fileSpec_t* fspec) {
  // Only one leading delimiter is dropped, because the directory pattern already supplies it:
  // "/a.c" becomes "a.c". A lone "/" leaves nothing and so turns into the match-any pattern.
  const char* ll = fspec->ll ? fspec->ll : "";
  if (fspec->dirDelimiter != '\0' && ll[0] == fspec->dirDelimiter) ll++;
  return ll[0] ? std::string(ll) : std::string(gStrOSAnyMatch);
}

// There is no return between the begin and end calls, so the instrumentation category is closed
// after a failed send as well. Keep it that way when adding steps.
int sendRestore(Sess_o* s, unsigned char* v) {
  instrObj.beginCategory(instrDataVerb);
  dump(v);
  int rc = s->sessSendVerb(v);
  instrObj.endCategory(instrDataVerb);
  return rc;
}

// A session without options counts as one whose wildcards are active.
bool literalOption(Sess_o* s) {
  clientOptions* o = s->sessGetOptions();
  return o != nullptr && o->wildcardsAreLiteral != 0;
}

// Common builder of both no-query forms. It zeroes the fixed part, lets the writer append the
// variable texts behind it, fills the fixed fields, adds the patterns and the option data, and
// sets the verb header last, when the total length is known.
int buildNqr(Sess_o* s, bool enh, fileSpec_t* fspec, char* node, char* owner, RestartOpts_t* opts, uint8_t restart,
             uint8_t* options, uint16_t optLen, nfDate* pitDate, uint8_t* processLAN, nfDate* timeStamp,
             char* stAgentName) {
  const char* who = enh ? "cuNoQryRestoreEnh()" : "cuNoQryRestore()";
  // options may be null only together with a zero optLen; this is checked before a buffer is
  // taken, so nothing has to be given back here.
  if (s == nullptr || fspec == nullptr || opts == nullptr || (optLen != 0 && options == nullptr)) return RC_INVALID_PARM;
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuNoQryRestore: Repository: %s, objType: %u, mountWait: %s, restart: %s\n",
           "BACKUP", static_cast<unsigned>(opts->objType), opts->mountWait == 2 ? "true" : "false",
           restart == NQR_RESTART_YES ? "true" : restart == NQR_RESTART_DELETE ? "delete" : "false");
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  const unsigned fixed = enh ? CU_NOQRYRESTOREENH_LEN : CU_NOQRYRESTORE_LEN;
  // Offsets below are those of the plain form. The node field, for example, is at 4 there and at
  // 13 in the enhanced form, and the object type moves from 12 to 21, which leaves byte 12 free
  // for the value set below.
  const unsigned b = enh ? 9 : 0;  // the enhanced form shifts every field by 9
  // Whatever is not written later goes out as zeros: the optional fields when the capability or
  // the argument is absent, and in the enhanced form also bytes 67 to 90, which no field here
  // reaches.
  memset(v, 0, fixed);
  if (enh) v[12] = 1;
  // A file space without an id is refused (the buffer goes back) rather than sent.
  if (fspec->fsID == 0) {
    cuDropBuffer(s, v);
    return RC_INVALID_PARM;
  }
  cuFieldWriter w(s, v, fixed, cuVerbRoom(s, !enh, fixed));
  const std::string n = upper7(node);
  int rc = w.text(4 + b, KIND_NODE, NOENCODE, n.c_str());
  if (rc == 0) rc = w.text(13 + b, KIND_OWNER, DOENCODE, ownerOrAny(owner));
  if (rc != 0) return rc;
  // Without this capability the bytes from 46 + b up to the end of the agent name field stay zero,
  // and the three arguments are ignored.
  if (s->sessTestFuncMap(FB_NQR_EXTRAS)) {
    if (processLAN) v[46 + b] = *processLAN;
    nfDate ts;
    // An absent time stamp is sent as minus infinity, not as zeros. This differs from pitDate
    // below, whose field simply stays zero when the pointer is null.
    if (timeStamp)
      ts = *timeStamp;
    else
      dateSetMinusInfinite(&ts);
    memcpy(v + 47 + b, &ts, sizeof ts);
    // Sixteen bytes hold even the largest field values: "65535-255-255" takes 13 characters and a
    // terminator.
    char dayText[16], timeText[16];
    std::snprintf(dayText, sizeof dayText, "%u-%02u-%02u", static_cast<unsigned>(GetTwo(ts.year)),
                  static_cast<unsigned>(ts.mon), static_cast<unsigned>(ts.day));
    std::snprintf(timeText, sizeof timeText, "%02u:%02u:%02u", static_cast<unsigned>(ts.hour),
                  static_cast<unsigned>(ts.min), static_cast<unsigned>(ts.sec));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuNoQryRestore: timestamp date: %s, time: %s\n", dayText, timeText);
    // The agent name has to be appended before the patterns, since the offset stored at 30 + b is
    // taken from what the writer has used by then.
    if ((rc = w.text(54 + b, KIND_NODE, DOENCODE, stAgentName)) != 0) return rc;
  }
  SetFour(v + 8 + b, fspec->fsID);
  v[12 + b] = opts->objType;
  if (pitDate) memcpy(v + 17 + b, pitDate, sizeof(nfDate));
  v[24 + b] = 0;
  v[25 + b] = opts->confirmsRequested;
  v[26 + b] = opts->aclInfoRequested;
  v[27 + b] = opts->mountWait;
  SetTwo(v + 28 + b, 1);
  // Marks where the patterns begin in the data area. They have no field of their own in the fixed
  // part, so this value must be taken after the last text before them and before the first
  // prefixed call. Moving a text call across this line would make it point to the wrong place.
  SetTwo(v + 30 + b, static_cast<unsigned short>(w.used()));
  v[32 + b] = opts->includeTopDir;
  v[33 + b] = restart;
  SetFour(v + 34 + b, opts->maxTxnByteLimit);
  SetFour(v + 38 + b, opts->minFileSize);
  // The qualifier: the directory and name patterns, each behind its 2-byte length.
  std::string hl = hlPattern(fspec), ll = llPattern(fspec);
  const cliType_t ct = s->sessGetClientType();
  // Only the enhanced form treats the directory of a system state file space separately; the plain
  // form sends it through cuUpper like any other. The name pattern takes cuUpper in both. Both
  // calls change the strings in place and so must come before the patterns are written.
  if (enh && cuIsSystemStateFs(fspec->fs))
    cuSystemStateCase(hl.data(), ct, fspec);
  else
    cuUpper(hl.data(), static_cast<unsigned char>(ct), fspec);
  cuUpper(ll.data(), static_cast<unsigned char>(ct), fspec);
  encode_t enc = DOENCODE;
  // When the user asked for wildcards to be taken literally, both patterns switch to the selective
  // encoding; one must not be changed without the other.
  if (literalOption(s)) {
    enc = SELECTENCODE;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: SELECTENCODE for VF_HL %s\n", who, hl.c_str());
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "%s: SELECTENCODE for VF_LL %s\n", who, ll.c_str());
  }
  // Directory first, then name: neither call takes a field offset, so their order is all that
  // tells them apart.
  if ((rc = w.prefixed(KIND_HL, enc, hl.c_str())) != 0) return rc;
  if ((rc = w.prefixed(KIND_LL, enc, ll.c_str())) != 0) return rc;
  // The option data follows the patterns but has its own field at 42 + b, so it does not disturb
  // the start offset stored above.
  if ((rc = w.binary(42 + b, options, optLen)) != 0) return rc;
  if (enh)
    SetVerbHdrExt(v, VB_NoQueryRestoreEnh, w.total());
  else
    SetVerbHdr(v, VB_NoQueryRestore, w.total());
  rc = sendRestore(s, v);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 22181, rc);
  return rc;
}

// Reads the fields of a RestoreQryResp (e 0) or RestoreQryEnhResp (e 8, a 4-byte
// qualifierStart moving the rest by 10); throws the field helpers' codes.
void readRestart(Sess_o* s, const unsigned char* v, unsigned dataStart, bool enh, char* node, unsigned nodeSize,
                 char* owner, unsigned ownerSize, RestartOpts_t* o, unsigned char** options, uint16_t* optLen) {
  // The enhanced answer shifts early fields by 8 and those behind qualifierStart by 10, as that
  // field is two bytes wider. The object type thus moves from 12 to 20, and the options field from
  // 49 to 59.
  const unsigned e = enh ? 8 : 0, f = enh ? 10 : 0;
  const unsigned char* data = v + dataStart;
  const cliType_t ct = s->sessGetClientType();
  const vbFields fv(v);
  cuExtractVcharFunc(KIND_NODE, v, fv.vchar(4 + e), data, node, nodeSize, s, 0, ct, "node", trSrcFile, __LINE__);
  cuExtractVcharFunc(KIND_OWNER, v, fv.vchar(13 + e), data, owner, ownerSize, s, 0, ct, "owner", trSrcFile, __LINE__);
  // The marker is a single byte, while the pattern is copied with its terminator. The size is
  // checked first, so a caller's buffer too small for the pattern gives a protocol error instead
  // of an overrun.
  if (static_cast<unsigned char>(owner[0]) == ENCODED_ANY) {
    if (ownerSize < sizeof gStrOSAnyMatch) throw RC_PROTOCOL;
    memcpy(owner, gStrOSAnyMatch, sizeof gStrOSAnyMatch);
  }
  const unsigned char* opt = nullptr;
  // opt points into the received verb and is not copied. The caller's options and optLen are set
  // only at the very end, once every field has been read.
  uint16_t n = cuGetVcharFunc(v, fv.vchar(49 + f), data, &opt, "options", trSrcFile, __LINE__);
  memset(o, 0, sizeof *o);
  o->objType = fv.u8(12 + e);
  memcpy(&o->restStartTime, fv.date(17 + e), sizeof(nfDate));
  memcpy(&o->pitRestDate, fv.date(24 + e), sizeof(nfDate));
  o->requestMigrInfo = fv.u8(31 + e);
  o->confirmsRequested = fv.u8(32 + e);
  o->aclInfoRequested = fv.u8(33 + e);
  o->mountWait = fv.u8(34 + e);
  o->includeTopDir = fv.u8(39 + f);
  uint32_t limit = fv.u32(41 + f);
  // RestartOpts_t holds kilobytes, so a limit received in bytes is divided, rounding down: 1048576
  // becomes 1024, and anything below 1024 becomes 0.
  if (s->sessTestFuncMap(FB_KILOBYTES)) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "cuGetRestQryResp: receiving transaction byte limit in KILOBYTES: %u\n",
             limit);
  } else {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "cuGetRestQryResp: receiving transaction byte limit in BYTES: %u\n",
             limit);
    limit /= 1024;
  }
  char limitText[16];
  std::snprintf(limitText, sizeof limitText, "%u", static_cast<unsigned>(limit));
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "                          maxTxnByteLimitInKb: '%s'\n", limitText);
  o->maxTxnByteLimit = limit;
  o->minFileSize = fv.u32(45 + f);
  o->sessionNum = fv.u32(53 + f);
  *options = const_cast<unsigned char*>(opt);
  *optLen = n;
}

}  // namespace

int cuNoQryRestore(Sess_o* s, fileSpec_t* fspec, char* node, char* owner, RestartOpts_t* opts, uint8_t restart,
                   uint8_t* options, uint16_t optLen, nfDate* pitDate, uint8_t* processLAN, nfDate* timeStamp,
                   char* stAgentName) {
  // A null session skips the capability test and is refused in buildNqr.
  if (s != nullptr && s->sessTestFuncMap(FB_NQR_ENH))
    return cuNoQryRestoreEnh(s, fspec, node, owner, opts, restart, options, optLen, pitDate, processLAN, timeStamp,
                             stAgentName);
  return buildNqr(s, false, fspec, node, owner, opts, restart, options, optLen, pitDate, processLAN, timeStamp,
                  stAgentName);
}

// Does not test the capability itself; a caller that is not sure of it should go through
// cuNoQryRestore.
int cuNoQryRestoreEnh(Sess_o* s, fileSpec_t* fspec, char* node, char* owner, RestartOpts_t* opts, uint8_t restart,
                      uint8_t* options, uint16_t optLen, nfDate* pitDate, uint8_t* processLAN, nfDate* timeStamp,
                      char* stAgentName) {
  return buildNqr(s, true, fspec, node, owner, opts, restart, options, optLen, pitDate, processLAN, timeStamp,
                  stAgentName);
}

// Unlike the no-query forms, this one names the file space by text and does not look at fsID,
// gives both patterns fields of their own in the fixed part, and encodes them the same way
// whatever the wildcard option says.
int cuObjNoQryRestore(Sess_o* s, char* setNode, char* setOwner, char* objectSetName, uint8_t objectSetType,
                      char* node, char* owner, uint8_t objType, fileSpec_t* fspec, uint8_t includeTopDir,
                      uint8_t confirmsRequested, uint32_t minFileSize, uint64_t txnByteLimit, uint8_t lastRequested,
                      uint32_t tocSetToken) {
  if (s == nullptr || fspec == nullptr) return RC_INVALID_PARM;
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  memset(v, 0, CU_OBJNOQRYRESTORE_LEN);
  // The version of the request, as the trace below reports it.
  v[12] = 2;
  cuFieldWriter w(s, v, CU_OBJNOQRYRESTORE_LEN, cuVerbRoom(s, false, CU_OBJNOQRYRESTORE_LEN));
  const std::string sn = upper7(setNode), n = upper7(node);
  std::string setName = objectSetName ? objectSetName : "";
  if (!setName.empty()) StrUpper(setName.data());
  // The HFS name is used only when the flag is exactly 1 and the name is not empty; otherwise fs
  // is taken, and an empty result matches any file space.
  const char* fsName = fspec->bIsMacHfsFS == 1 && !empty(fspec->macHfsFsName) ? fspec->macHfsFsName : fspec->fs;
  if (empty(fsName)) fsName = gStrOSAnyMatch;
  std::string hl = hlPattern(fspec), ll = llPattern(fspec);
  const cliType_t ct = s->sessGetClientType();
  cuUpper(hl.data(), static_cast<unsigned char>(ct), fspec);
  cuUpper(ll.data(), static_cast<unsigned char>(ct), fspec);
  // Each text is written only if the ones before it fitted, so the first failure is the code
  // returned and the verb is not sent.
  int rc = w.text(13, KIND_NODE, NOENCODE, sn.c_str());
  if (rc == 0) rc = w.text(17, KIND_NODE, DOENCODE, ownerOrAny(setOwner));
  if (rc == 0) rc = w.text(21, KIND_NODE, NOENCODE, setName.c_str());
  if (rc == 0) rc = w.text(26, KIND_NODE, NOENCODE, n.c_str());
  if (rc == 0) rc = w.text(30, KIND_OWNER, DOENCODE, ownerOrAny(owner));
  if (rc == 0) rc = w.text(35, KIND_FSNAME, DOENCODE, fsName);
  if (rc == 0) rc = w.text(39, KIND_HL, DOENCODE, hl.c_str());
  if (rc == 0) rc = w.text(43, KIND_LL, DOENCODE, ll.c_str());
  if (rc != 0) return rc;
  // These single bytes lie between the four-byte text fields: the set name occupies 21 to 24, the
  // type 25, and the node 26 to 29. Setting them after the texts therefore overwrites nothing.
  v[25] = objectSetType;
  v[34] = objType;
  v[54] = includeTopDir;
  v[55] = confirmsRequested;
  SetFour(v + 56, minFileSize);
  uint64_t limit = txnByteLimit;
  // The caller always gives bytes. With the capability, 1073741824 goes out as 1048576; without
  // it, 5 GB (5368709120) does not fit the field and is capped at 4294967295.
  if (s->sessTestFuncMap(FB_KILOBYTES)) {
    limit /= 1024;
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__,
             "cuObjNoQryRestore: sending transaction byte limit in KILOBYTES: %u\n", static_cast<unsigned>(limit));
  } else {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuObjNoQryRestore: sending transaction byte limit in BYTES: %u\n",
             static_cast<unsigned>(limit));
  }
  // A limit beyond the 32-bit field is sent as the largest it holds, never wrapped.
  SetFour(v + 60, limit > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(limit));
  v[64] = lastRequested;
  SetFour(v + 65, tocSetToken);
  // The outer test spares the string conversion and the long run of calls when tracing is off. The
  // limit shown here is the caller's full value in bytes, not the one sent.
  if (TR_VERBINFO) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuObjNoQryRestore: version: '%u', setNode: '%s', setOwner: '%s'\n",
             2u, sn.c_str(), ownerOrAny(setOwner));
    if (objectSetName)
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "                          objectSetName: '%s', objectSetType: '%u'\n",
               setName.c_str(), static_cast<unsigned>(objectSetType));
    else
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuObjNoQryRestore: objectSetName is NULL\n");
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "                          node: '%s', owner: '%s', objType: '%u'\n",
             n.c_str(), ownerOrAny(owner), static_cast<unsigned>(objType));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "                          fsName: '%s', hl: '%s', ll: '%s'\n", fsName,
             hl.c_str(), ll.c_str());
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "                          includeTopDir: '%u', confirmsRequested: '%u'\n",
             static_cast<unsigned>(includeTopDir), static_cast<unsigned>(confirmsRequested));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "                          minFileSize: '%lu'\n",
             static_cast<unsigned long>(minFileSize));
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "                          maxTxnByteLimit: '%s'\n",
             std::to_string(txnByteLimit).c_str());
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "                          lastRequested: '%u'\n",
             static_cast<unsigned>(lastRequested));
  }
  SetVerbHdrExt(v, VB_ObjectNoQueryRestore, w.total());
  rc = sendRestore(s, v);
  if (rc != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION,
                 "cuObjNoQryRestore: Received rc: %d trying to send ObjNoQryRestore verb\n", rc);
  return rc;
}

// Only sends the question. The answers stay in the session until cuGetRestQryResp has read them up
// to its end code, so finish that loop before expecting other verbs.
int cuRestQry(Sess_o* s, char* node, char* owner) {
  if (s == nullptr) return RC_INVALID_PARM;
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  memset(v, 0, CU_RESTOREQRY_LEN);
  cuFieldWriter w(s, v, CU_RESTOREQRY_LEN, cuVerbRoom(s, true, CU_RESTOREQRY_LEN));
  const std::string n = upper7(node);
  int rc = w.text(4, KIND_NODE, NOENCODE, n.c_str());
  if (rc == 0) rc = w.text(8, KIND_OWNER, DOENCODE, ownerOrAny(owner));
  if (rc != 0) return rc;
  SetVerbHdr(v, VB_RestoreQry, w.total());
  dump(v);
  rc = s->sessSendVerb(v);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 22227, rc);
  return rc;
}

// Reads exactly one verb per call: an answer fills the caller's records and gives 0, and a closing
// EndTxn gives the end code or the abort reason.
int cuGetRestQryResp(Sess_o* s, char* node, unsigned nodeSize, char* owner, unsigned ownerSize, RestartOpts_t* opts,
                     unsigned char** options, uint16_t* optLen) {
  if (s == nullptr || node == nullptr || owner == nullptr || nodeSize == 0 || ownerSize == 0 || opts == nullptr ||
      options == nullptr || optLen == nullptr)
    return RC_INVALID_PARM;
  unsigned char* v = nullptr;
  int rc = s->sessRecvVerb(&v);
  if (rc != 0) return rc;
  if (v == nullptr) return RC_PROTOCOL;
  const unsigned code = GetVerbCode(v), len = GetVerbLen(v);
  dump(v);
  uint8_t vote = 0, endReason = 0;
  // An EndTxn whose fields cannot be read falls through and is rejected below as an unexpected
  // verb.
  if (code == VB_EndTxn && vbEndTxnFields(v, &vote, &endReason)) {
    if (vote != TXN_ABORT) return RC_NO_MORE;
    const unsigned reason = endReason;
    // No match is an ordinary outcome of the query, so it is returned without a log message.
    if (reason != ABORT_NO_MATCH) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20120, static_cast<int>(reason));
    // An abort without a reason must not pass for an answer.
    return reason ? static_cast<int>(reason) : RC_PROTOCOL;
  }
  // The length test belongs to the recognition: a verb with the right code but shorter than its
  // fixed part is refused before any field is read.
  const bool plain = code == VB_RestoreQryResp && len >= CU_RESTOREQRYRESP_LEN;
  const bool enh = code == VB_RestoreQryEnhResp && len >= CU_RESTOREQRYENHRESP_LEN;
  if (!plain && !enh) {
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20732, code);
    if (TR_SESSION) trPrintVerb(trSrcFile, __LINE__, v);
    return RC_PROTOCOL;
  }
  try {
    readRestart(s, v, enh ? CU_RESTOREQRYENHRESP_LEN : CU_RESTOREQRYRESP_LEN, enh, node, nodeSize, owner, ownerSize,
                opts, options, optLen);
  } catch (int caught) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetRestQryResp: caught %d\n", caught);
    // The extraction may have filled one text before another failed, so the outputs are emptied
    // and no pointer into the verb is left behind. opts is not reset; it counts only when 0 is
    // returned.
    node[0] = '\0';
    owner[0] = '\0';
    *options = nullptr;
    *optLen = 0;
    return caught;
  }
  return 0;
}

// Runs a whole transaction: begin, the cancel verb, then the server's EndTxn, whose vote decides
// the result. The restore is identified by its session number together with its start time, both
// taken from the entry.
int cuCancelRestore(Sess_o* s, RestartEntry_t* entry) {
  if (s == nullptr || entry == nullptr) return RC_INVALID_PARM;
  int rc = cuBeginTxn(s);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "cuCancelRestore: Received rc: %d from cuBeginTxn\n", rc);
    return rc;
  }
  unsigned char* v = s->sessGetBufferP();
  if (v == nullptr) return RC_PROTOCOL;
  // The verb has no variable part, so its length is constant; the bytes from 15 on are not set
  // below and go out as zeros.
  memset(v, 0, CU_CANCELRESTORE_LEN);
  SetFour(v + 4, entry->sessionNum);
  memcpy(v + 8, &entry->restStartTime, sizeof(nfDate));
  SetVerbHdr(v, VB_CancelRestore, CU_CANCELRESTORE_LEN);
  dump(v);
  if ((rc = s->sessSendVerb(v)) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "cuCancelRestore: Received rc: %d trying to send CancelRestoreVerb\n",
                 rc);
    return rc;
  }
  uint8_t vote = 0;
  uint16_t reason = 0;
  if ((rc = cuGetEndTxn(s, &vote, &reason)) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "cuCancelRestore: Received rc: %d trying to read a EndTxn verb\n",
                 rc);
    return rc;
  }
  // An abort that carries no reason is turned into a protocol error, since returning its 0 would
  // read as success.
  if (vote == TXN_ABORT) return reason ? reason : RC_PROTOCOL;
  return 0;
}
