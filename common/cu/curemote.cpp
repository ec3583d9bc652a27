// Remote-operation verbs: their builders and the readers of the server's answers.
// Every verb here has the extended header and a 16-bit verbVersion at 12.  Several
// start their data area on the last byte of the fixed part; their total length then
// counts one zero byte behind the data.
#include "common/cu/curemote.h"

#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessfeat.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/cufieldw.h"
#include "common/cu/cumisc.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "common/ut/trverb.h"

namespace {

// Builds the remote-operation verbs and decodes the server's answers. A sender takes the session's
// buffer, lays a Builder over it, sets plain bytes and variable fields, and lets the Builder write
// the header and send. A getter receives one verb and reads it through a Reader inside guarded,
// which turns a thrown code into a return code. For listed answers the caller sends the query once
// and repeats the getter while it returns 0; the end of the list arrives as a nonzero code.
constexpr unsigned kEndTxn = 0x13;

void dump(const unsigned char* v) {
  if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
}

void enter(const char* fn) { TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering %s()\n", fn); }

// A verb being built: fixed part cleared, verbVersion set, variable fields placed one
// after another from the data start by the checked field writer (136 for a field that
// would not fit).  Data that begins inside the fixed part leaves room for the zero
// byte the fixed length counts behind it.
class Builder {
 public:
  // Construct this before writing any field directly into the verb, because the constructor clears
  // the whole fixed part. When the data starts one byte before the fixed part ends, the writer
  // gets one byte less room, kept for the closing zero.
  Builder(Sess_o* s, unsigned char* v, unsigned fixedLen, unsigned dataStart, uint16_t version)
      : s_(s), v_(v), fixed_(fixedLen), start_(dataStart),
        w_(s, v, dataStart, cuBufferRoom(false, dataStart) - (fixedLen - dataStart)) {
    memset(v, 0, fixedLen);
    SetTwo(v + 12, version);
  }
  // Inserts a text (7-bit upper-cased when upper is set) of the kind; an absent or
  // empty text leaves {0, 0}.
  int text(unsigned vcharOff, unsigned char kind, encode_t enc, const char* src, bool upper,
           unsigned char unicode = 0) {
    // A null text must take this path, since a std::string cannot be made from a null pointer.
    if (!upper || src == nullptr) return w_.text(vcharOff, kind, enc, src, unicode);
    // Upper-casing works on a copy, so the caller's text keeps its case.
    std::string work(src);
    StrUpper7Bit(work.data());
    return w_.text(vcharOff, kind, enc, work.c_str(), unicode);
  }
  // A binary field of n bytes ({0, 0} when there are none).
  int bytes(unsigned vcharOff, const void* p, size_t n) {
    // The length field has 16 bits, so 65536 bytes or more are refused here and not cut by the
    // cast below.
    if (n > 0xFFFFu) return w_.fail(RC_PROTOCOL);
    return w_.binary(vcharOff, static_cast<const unsigned char*>(p), static_cast<unsigned>(n));
  }
  // Header and total length: the fixed part plus the data (the zero byte behind data
  // that begins inside the fixed part is counted by the fixed length); then sent.
  int send(unsigned code) {
    // With a fixed length F, data from F - 1 and 5 bytes of data, the data fills F - 1 to F + 3,
    // the total is F + 5, and the closing zero goes to F + 4.
    const unsigned total = fixed_ + w_.used();
    if (start_ < fixed_) v_[total - 1] = 0;
    // The header can only be written now, when all the fields are placed and the total is known.
    SetVerbHdrExt(v_, code, total);
    dump(v_);
    return s_->sessSendVerb(v_);
  }

 private:
  Sess_o* s_;
  unsigned char* v_;
  unsigned fixed_, start_;
  cuFieldWriter w_;
};

// A verb carrying only a token at 14: {0, token[0]} and its bytes at the data start.
int sendToken(Sess_o* s, unsigned char* v, unsigned code, const uint8_t* token) {
  // The cancel verb is built with the progress verb's lengths, so the two share one layout and a
  // change to it affects both.
  Builder b(s, v, RO_REMOTEOPPROGRESS_LEN, RO_REMOTEOPPROGRESS_LEN - 1, 1);
  // The first byte of the token is its length and is not sent as data: {3, a, b, c} puts a, b, c
  // in the field. A null token leaves an empty field.
  int rc = b.bytes(14, token ? token + 1 : nullptr, token ? token[0] : 0);
  if (rc != 0) return rc;
  return b.send(code);
}

// Reads verbs' fields under their bounds, the fixed ones through the bounded cursor; a
// failed check raises 136.
class Reader : public vbFields {
 public:
  // Throws when the verb is shorter than its fixed part, so later reads at fixed offsets stay
  // inside the verb. Because it throws, a Reader has to be made inside guarded.
  Reader(Sess_o* s, const unsigned char* v, unsigned fixedLen, unsigned dataStart)
      : vbFields(v), s_(s), v_(v), data_(v + dataStart) {
    if (GetVerbLen(v) < fixedLen) throw RC_PROTOCOL;
  }
  void text(unsigned off, unsigned char kind, char* dest, uint32_t size, const char* name) const {
    if (dest == nullptr) {
      // Still checked, so a broken answer never reads as whole.
      if (!cuIsValidVcharFunc(v_, vchar(off), data_, trSrcFile, __LINE__)) throw RC_PROTOCOL;
      return;
    }
    // The field's offset is taken from data_, which for some answers begins on the last byte of
    // the fixed part; a wrong dataStart would shift every text by a byte.
    cuExtractVcharFunc(kind, v_, vchar(off), data_, dest, size, s_, 0, cuGetClientType(s_), name, trSrcFile, __LINE__);
  }
  void text(unsigned off, unsigned char kind, const cuTextBuf& dest, const char* name) const {
    text(off, kind, dest.buf, dest.size, name);
  }
  // A token into the caller's length-prefixed buffer (capacity 0: left alone).
  void token(unsigned off, uint8_t* dest, size_t capacity) const {
    if (dest == nullptr || capacity == 0) return;
    // A variable field's descriptor is an offset followed by a length, two bytes each, so the
    // length is at off + 2.
    const unsigned len = u16(off + 2);
    // The buffer also holds the length byte, so a capacity of 16 takes a token of at most 15
    // bytes. Above 255 the length would not fit that byte.
    if (len + 1 > capacity || len > 0xFF) {
      TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "procToken of %u bytes for a buffer of %lu\n", len,
               static_cast<unsigned long>(capacity));
      throw RC_PROTOCOL;
    }
    if (len && !cuIsValidVcharFunc(v_, vchar(off), data_, trSrcFile, __LINE__)) throw RC_PROTOCOL;
    // Cleared only after the checks, so a refused token leaves the caller's buffer as it was, and
    // an accepted one is followed by zeros up to the capacity.
    memset(dest, 0, capacity);
    dest[0] = static_cast<uint8_t>(len & 0xFF);
    // The copy limit is held to 16 bits, however large the caller's buffer is.
    const unsigned cap = capacity - 1 > 0xFFFF ? 0xFFFF : static_cast<unsigned>(capacity - 1);
    cuVchar2MemFunc(v_, vchar(off), data_, dest + 1, cap, "procToken", trSrcFile, __LINE__);
  }

 private:
  Sess_o* s_;
  const unsigned char* v_;
  const unsigned char* data_;
};

// Stores a value only when the caller gave a place for it, so a getter's plain outputs may be
// null.
template <typename T>
void put(T* out, T value) {
  if (out) *out = value;
}
// Copies the date's bytes as they stand in the verb, without conversion; a null destination is
// skipped.
void putDate(nfDate* d, const unsigned char* p) {
  if (d) memcpy(d, p, sizeof *d);
}

// Runs the body of a reader; a code it throws is traced under fn and returned.
template <class Body>
int guarded(const char* fn, Body body) {
  // Only thrown ints become return codes; another exception type passes on to the caller. Outputs
  // stored before the throw keep their new values, so they form a whole answer only with a 0.
  try {
    return body();
  } catch (int thrown) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: caught %d\n", fn, thrown);
    return thrown;
  }
}

// Receives one verb; a failure logs message 20119 (or the given diagnostic).
int recvAnswer(Sess_o* s, unsigned char** v, const char* diag = nullptr) {
  *v = nullptr;
  int rc = s->sessRecvVerb(v);
  // A receive that succeeds without a verb is made a failure, so callers may read the verb
  // whenever the code is 0.
  if (rc == 0 && *v == nullptr) rc = RC_PROTOCOL;
  if (rc != 0) {
    if (diag) trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, diag, rc);
    else trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20119, rc);
  }
  return rc;
}

// The end of a listed answer: 121, or the reason of an abort (2 silently; others
// logged as message 20120 unless quiet).  An abort without a reason never reads as
// an entry: 136.
int listEnd(const unsigned char* v, bool logOthers) {
  uint8_t vote = 0, endReason = 0;
  if (!vbEndTxnFields(v, &vote, &endReason)) return RC_PROTOCOL;
  dump(v);
  // A commit has to be nonzero too, because 0 tells the caller that an entry was read. Commit
  // gives 121, an abort for reason 2 gives 2, an abort for reason 0 gives 136.
  if (vote != TXN_ABORT) return RC_NO_MORE;
  const unsigned reason = endReason;
  if (reason != ABORT_NO_MATCH && logOthers) trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 20120, reason);
  return reason != 0 ? static_cast<int>(reason) : RC_PROTOCOL;
}

// Receives one entry of a listed answer of the code want: 0, else the end of the list
// (see listEnd) or the failure.
int recvEntry(Sess_o* s, unsigned char** v, unsigned want) {
  int rc = recvAnswer(s, v);
  if (rc != 0) return rc;
  const unsigned code = GetVerbCode(*v);
  // The end is tested before the wanted code, since EndTxn is a regular last verb of a list and
  // not a verb out of place.
  if (code == kEndTxn) return listEnd(*v, true);
  if (code != want) return RC_BAD_VERB;
  return 0;
}

}  // namespace

// ---- Nodes and file spaces --------------------------------------------------

int cuSendQryAuthNodes(Sess_o* sess, uint8_t nodeType) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendQryAuthNodes");
  Builder b(sess, v, RO_QRYAUTHNODES_LEN, RO_QRYAUTHNODES_LEN, 1);
  // Has to follow the Builder, which has just cleared this byte.
  v[14] = nodeType;
  return b.send(VB_QryAuthNodes);
}

// Call it again after each 0 to get the next node. It handles the end itself, and not through
// recvEntry, so that abort reasons are not logged as message 20120; only the no-match case is
// traced.
int cuGetQryAuthNodesResp(Sess_o* sess, char* nodeName, uint32_t nodeNameSize, char* platform, uint32_t platformSize,
                          char* policyDomain, uint32_t policyDomainSize, uint32_t* daysSinceLastAccess,
                          uint32_t* daysSincePasswordSet, int* locked) {
  enter("cuGetQryAuthNodesResp");
  unsigned char* v = nullptr;
  int rc = recvAnswer(sess, &v);
  if (rc != 0) return rc;
  const unsigned code = GetVerbCode(v);
  if (code == kEndTxn) {
    rc = listEnd(v, false);
    if (rc == RC_NOTHING_MATCHED) TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuGetQryAuthNodesResp: Server returned NO_MATCH.\n");
    return rc;
  }
  if (code != VB_QryAuthNodesResp) return RC_BAD_VERB;
  return guarded("cuGetQryAuthNodesResp", [&]() -> int {
    Reader r(sess, v, RO_QRYAUTHNODESRESP_LEN, RO_QRYAUTHNODESRESP_LEN);
    // The version must be exactly 1, because the offsets below hold for that layout only.
    if (r.u16(12) != 1) return RC_BAD_VERB;
    r.text(14, 11, nodeName, nodeNameSize, "nodeName");
    r.text(18, 11, platform, platformSize, "platform");
    r.text(22, 11, policyDomain, policyDomainSize, "policyDomain");
    put(daysSinceLastAccess, r.u32(26));
    put(daysSincePasswordSet, r.u32(30));
    // Normalised to 0 or 1: a byte of 1 counts as locked, and other values as not locked.
    put(locked, r.u8(34) == 1 ? 1 : 0);
    return 0;
  });
}

int cuSendQryRemoteFS(Sess_o* sess, const char* nodeName) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendQryRemoteFS");
  // The data starts on the last fixed byte, so send adds the closing zero behind the node name.
  Builder b(sess, v, RO_QRYREMOTEFS_LEN, RO_QRYREMOTEFS_LEN - 1, 1);
  int rc = b.text(14, 11, NOENCODE, nodeName, true);
  if (rc != 0) return rc;
  return b.send(VB_QryRemoteFS);
}

int cuGetQryRemoteFSResp(Sess_o* sess, char* fsName, uint32_t fsNameSize, char* fsType, uint32_t fsTypeSize,
                         uint64_t* capacity, uint64_t* occupancy) {
  enter("cuGetQryRemoteFSResp");
  unsigned char* v = nullptr;
  // One file space for each call; recvEntry has already turned the end of the list and unexpected
  // verbs into codes, so the body below sees only entries.
  int rc = recvEntry(sess, &v, VB_QryRemoteFSResp);
  if (rc != 0) return rc;
  return guarded("cuGetQryRemoteFSResp", [&]() -> int {
    Reader r(sess, v, RO_QRYREMOTEFSRESP_LEN, RO_QRYREMOTEFSRESP_LEN);
    if (r.u16(12) != 1) return RC_BAD_VERB;
    dump(v);
    r.text(14, 0, fsName, fsNameSize, "fsName");
    r.text(18, 11, fsType, fsTypeSize, "fsType");
    // The two 64-bit values take eight bytes each, at 22 to 29 and 30 to 37.
    put(capacity, r.pair(22));
    put(occupancy, r.pair(30));
    return 0;
  });
}

// ---- Defining an operation ----------------------------------------------------

int cuSendRemoteOpInit(Sess_o* sess, uint8_t remoteMoverType, uint8_t operation, uint8_t mountWait,
                       const char* destinationPool, const char* nodeName, int diskListLength, const uint8_t* diskList) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendRemoteOpInit");
  // The length counts only when a list is given; with a null list it is ignored and the field
  // stays empty. A negative length must stop here, since the cast to size_t below would make it
  // huge.
  if (diskList && (diskListLength < 0 || diskListLength > 0xFFFF)) {
    TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuSendRemoteOpInit: a disk list of %d bytes\n", diskListLength);
    return RC_PROTOCOL;
  }
  Builder b(sess, v, RO_REMOTEOPINIT_LEN, RO_REMOTEOPINIT_LEN, sess->sessTestFuncMap(SESS_FUNC_NAS) ? 1 : 2);
  v[14] = remoteMoverType;
  v[15] = operation;
  v[16] = mountWait;
  // The fields are placed one after another and the first failure skips the rest, so a verb with a
  // missing field is not sent.
  int rc = b.text(17, 11, NOENCODE, destinationPool, true);
  if (rc == 0) rc = b.text(21, 11, NOENCODE, nodeName, true);
  if (rc == 0 && diskList) rc = b.bytes(25, diskList, static_cast<size_t>(diskListLength));
  if (rc != 0) return rc;
  return b.send(VB_RemoteOpInit);
}

// The three unnamed parameters are not touched, so the caller finds its values there unchanged.
// Only the result code is handed out.
int cuGetRemoteOpInitResp(Sess_o* sess, uint16_t* resultCode, int*, int, uint8_t*) {
  enter("cuGetRemoteOpInitResp");
  unsigned char* v = nullptr;
  int rc = recvAnswer(sess, &v);
  if (rc != 0) return rc;
  return guarded("cuGetRemoteOpInitResp", [&]() -> int {
    Reader r(sess, v, RO_REMOTEOPINITRESP_LEN, RO_REMOTEOPINITRESP_LEN);
    const uint16_t version = r.u16(12);
    // The least version depends on the server's functions: 2 with multi-session, 1 with NAS alone,
    // otherwise 0. A NAS server answering version 0 gets RC_BAD_VERB, while a higher version
    // passes, unlike in the other readers here, which want exactly 1.
    const uint16_t least = sess->sessTestFuncMap(SESS_FUNC_MULTI_SESSION) ? 2 : sess->sessTestFuncMap(SESS_FUNC_NAS) ? 1 : 0;
    if (version < least) return RC_BAD_VERB;
    put(resultCode, r.u16(14));
    dump(v);
    return 0;
  });
}

int cuSendRemoteRefNDMPBck(Sess_o* sess) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendRemoteRefNDMPBck");
  // This verb has no fields beyond its version, so the cleared fixed part is sent as it is.
  Builder b(sess, v, RO_REMOTEREFNDMPBCK_LEN, RO_REMOTEREFNDMPBCK_LEN, 1);
  return b.send(VB_RemoteRefNDMPBck);
}

int cuSendRemoteRefNDMPRst(Sess_o* sess, const char* destFsName, const char* destHL, const char* destLL) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendRemoteRefNDMPRst");
  Builder b(sess, v, RO_REMOTEREFNDMPRST_LEN, RO_REMOTEREFNDMPRST_LEN, 1);
  // File names keep their case, unlike the node and pool names, which are upper-cased. A null name
  // leaves its field empty.
  int rc = b.text(14, 0, NOENCODE, destFsName, false);
  if (rc == 0) rc = b.text(18, 1, NOENCODE, destHL, false);
  if (rc == 0) rc = b.text(22, 2, NOENCODE, destLL, false);
  if (rc != 0) return rc;
  return b.send(VB_RemoteRefNDMPRst);
}

int cuSendRemoteDataRef(Sess_o* sess, uint16_t length, const uint8_t* extentList) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendRemoteDataRef");
  Builder b(sess, v, RO_REMOTEDATAREF_LEN, RO_REMOTEDATAREF_LEN, 1);
  // Without an extent list the length is ignored, and the verb goes out with an empty field.
  int rc = extentList ? b.bytes(14, extentList, length) : 0;
  if (rc != 0) return rc;
  return b.send(VB_RemoteDataRef);
}

int cuSendRemoteOpEndDef(Sess_o* sess, const char* nodeName) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendRemoteOpEndDef");
  // The single text starts on the last fixed byte, as in cuSendQryRemoteFS.
  Builder b(sess, v, RO_REMOTEOPENDDEF_LEN, RO_REMOTEOPENDDEF_LEN - 1, 1);
  int rc = b.text(14, 11, NOENCODE, nodeName, true);
  if (rc != 0) return rc;
  return b.send(VB_RemoteOpEndDef);
}

// Fills the caller's structure from one answer. Its text buffers, their sizes and the token
// capacity must be set beforehand, because texts and token are written through them; a null text
// buffer is only checked, and a token capacity of 0 skips the token. Elapsed time, bytes moved and
// percent complete are not part of this answer and stay as they were.
int cuReadRemoteOpEndDefAnswer(Sess_o* sess, cuRemoteOpAnswer* a) {
  enter("cuGetRemoteOpEndDefResp");
  unsigned char* v = nullptr;
  int rc = recvAnswer(sess, &v);
  if (rc != 0) return rc;
  return guarded("cuGetRemoteOpEndDefResp", [&]() -> int {
    // The texts of this answer start on the last fixed byte, unlike those of
    // cuReadRemoteOpQryAnswer, which start behind the fixed part.
    Reader r(sess, v, RO_REMOTEOPENDDEFRESP_LEN, RO_REMOTEOPENDDEFRESP_LEN - 1);
    if (r.u16(12) != 1) return RC_BAD_VERB;
    a->processID = r.u32(14);
    // The date takes the seven bytes 18 to 24, which is why the fields after it lie at odd
    // offsets.
    putDate(&a->procStartTime, r.date(18));
    r.token(25, a->procToken, a->tokenCapacity);
    a->remoteMoverType = r.u8(29);
    a->operationType = r.u8(30);
    r.text(31, 0, a->sourceFsName, "sourceFsName");
    r.text(35, 1, a->sourceHL, "sourceHL");
    r.text(39, 2, a->sourceLL, "sourceLL");
    r.text(43, 0, a->destFsName, "destFsName");
    r.text(47, 1, a->destHL, "destHL");
    r.text(51, 2, a->destLL, "destLL");
    a->totalBytesInOp = r.pair(55);
    r.text(63, 11, a->nodeName, "nodeName");
    r.text(67, 11, a->initiatingAdmin, "initiatingAdmin");
    a->status = r.u8(71);
    a->abortReasonCode = r.u8(72);
    a->valuesToIgnore = r.u8(73);
    dump(v);
    return 0;
  });
}

int cuGetRemoteOpEndDefResp(Sess_o* sess, uint32_t* processID, nfDate* procStartTime, uint8_t* procToken,
                            size_t tokenCapacity, uint8_t* remoteMoverType, uint8_t* operationType,
                            char* sourceFsName, uint32_t sourceFsNameSize, char* sourceHL, uint32_t sourceHLSize,
                            char* sourceLL, uint32_t sourceLLSize, char* destFsName, uint32_t destFsNameSize,
                            char* destHL, uint32_t destHLSize, char* destLL, uint32_t destLLSize,
                            uint64_t* totalBytesInOp, char* nodeName, uint32_t nodeNameSize, char* initiatingAdmin,
                            uint32_t initiatingAdminSize, uint8_t* status, uint8_t* abortReasonCode,
                            uint8_t* valuesToIgnore) {
  // Texts and the token go straight into the caller's buffers through this structure; the numbers
  // and the start date pass through the links below.
  cuRemoteOpAnswer a;
  a.procToken = procToken;
  a.tokenCapacity = tokenCapacity;
  a.sourceFsName = {sourceFsName, sourceFsNameSize};
  a.sourceHL = {sourceHL, sourceHLSize};
  a.sourceLL = {sourceLL, sourceLLSize};
  a.destFsName = {destFsName, destFsNameSize};
  a.destHL = {destHL, destHLSize};
  a.destLL = {destLL, destLLSize};
  a.nodeName = {nodeName, nodeNameSize};
  a.initiatingAdmin = {initiatingAdmin, initiatingAdminSize};
  // The caller's values go in first, so a field the reader does not reach stays as it was.
  cuAnswerOuts m;
  m.link(procStartTime, &a.procStartTime);
  m.link(processID, &a.processID);
  m.link(remoteMoverType, &a.remoteMoverType);
  m.link(operationType, &a.operationType);
  m.link(totalBytesInOp, &a.totalBytesInOp);
  m.link(status, &a.status);
  m.link(abortReasonCode, &a.abortReasonCode);
  m.link(valuesToIgnore, &a.valuesToIgnore);
  const int rc = cuReadRemoteOpEndDefAnswer(sess, &a);
  // Runs after a failure as well, so values read before a broken field still reach the caller. The
  // code must be checked before they are used.
  m.giveBack();
  return rc;
}

// ---- Following and cancelling -------------------------------------------------

int cuSendRemoteOpProgress(Sess_o* sess, const uint8_t* procToken) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendRemoteOpProgress");
  // The token must be length-prefixed, in the form Reader::token writes it, so the one from
  // cuGetRemoteOpEndDefResp can be passed on unchanged.
  return sendToken(sess, v, VB_RemoteOpProgress, procToken);
}

// Reads one progress report for each request sent; to follow an operation the caller repeats the
// pair, with statusQryDelay as the server's word on the delay between queries.
int cuGetRemoteOpProgressResp(Sess_o* sess, uint32_t* processID, nfDate* procEndTime, uint32_t* elapsedTime,
                              uint64_t* bytesMoved, uint8_t* status, uint8_t* abortReasonCode,
                              uint8_t* percentComplete, uint16_t* statusQryDelay) {
  enter("cuGetRemoteOpProgressResp");
  unsigned char* v = nullptr;
  int rc = recvAnswer(sess, &v);
  if (rc != 0) return rc;
  return guarded("cuGetRemoteOpProgressResp", [&]() -> int {
    Reader r(sess, v, RO_REMOTEOPPROGRESSRESP_LEN, RO_REMOTEOPPROGRESSRESP_LEN);
    if (r.u16(12) != 1) return RC_BAD_VERB;
    dump(v);
    put(processID, r.u32(14));
    putDate(procEndTime, r.date(18));
    put(elapsedTime, r.u32(25));
    put(bytesMoved, r.pair(29));
    put(status, r.u8(37));
    put(abortReasonCode, r.u8(38));
    put(percentComplete, r.u8(39));
    // The delay field is read only when the server has the event-policy function; otherwise the
    // caller gets RO_DEFAULT_QRY_DELAY and the bytes at 40 are ignored.
    put(statusQryDelay,
        sess->sessTestFuncMap(SESS_FUNC_EVENT_POLICY) ? r.u16(40) : static_cast<uint16_t>(RO_DEFAULT_QRY_DELAY));
    return 0;
  });
}

int cuSendRemoteOpQry(Sess_o* sess, const char* nodeName, uint8_t remoteMoverType) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendRemoteOpQry");
  // One query can bring several entries, which cuReadRemoteOpQryAnswer takes one at a time until
  // it returns a nonzero code.
  Builder b(sess, v, RO_REMOTEOPQRY_LEN, RO_REMOTEOPQRY_LEN, 1);
  int rc = b.text(14, 11, DOENCODE, nodeName, true);
  if (rc != 0) return rc;
  v[18] = remoteMoverType;
  return b.send(VB_RemoteOpQry);
}

// Reads one listed operation into the caller's structure. Each further call writes into the same
// buffers, so an entry has to be used or copied before the next one is read. This answer has no
// abort reason, and that member stays as it was.
int cuReadRemoteOpQryAnswer(Sess_o* sess, cuRemoteOpAnswer* a) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering cuGetQryRemoteQryResp()\n");
  unsigned char* v = nullptr;
  int rc = recvEntry(sess, &v, VB_RemoteOpQryResp);
  if (rc != 0) return rc;
  return guarded("cuGetRemoteOpQryResp", [&]() -> int {
    Reader r(sess, v, RO_REMOTEOPQRYRESP_LEN, RO_REMOTEOPQRYRESP_LEN);
    if (r.u16(12) != 1) return RC_BAD_VERB;
    dump(v);
    // Bytes 29 to 54 have the same layout as in cuReadRemoteOpEndDefAnswer, but the fields before
    // and after them do not: the token comes first here, and byte 55 starts the elapsed time, not
    // the total bytes.
    r.token(14, a->procToken, a->tokenCapacity);
    a->processID = r.u32(18);
    putDate(&a->procStartTime, r.date(22));
    a->remoteMoverType = r.u8(29);
    a->operationType = r.u8(30);
    r.text(31, 0, a->sourceFsName, "sourceFsName");
    r.text(35, 1, a->sourceHL, "sourceHL");
    r.text(39, 2, a->sourceLL, "sourceLL");
    r.text(43, 0, a->destFsName, "destFsName");
    r.text(47, 1, a->destHL, "destHL");
    r.text(51, 2, a->destLL, "destLL");
    a->elapsedTime = r.u32(55);
    a->bytesMoved = r.pair(59);
    a->totalBytesInOp = r.pair(67);
    r.text(75, 11, a->nodeName, "nodeName");
    a->status = r.u8(79);
    a->percentComplete = r.u8(80);
    r.text(81, 11, a->initiatingAdmin, "initiatingAdmin");
    a->valuesToIgnore = r.u8(85);
    return 0;
  });
}

int cuGetRemoteOpQryResp(Sess_o* sess, uint32_t* processID, nfDate* procStartTime, uint8_t* procToken,
                         size_t tokenCapacity, uint8_t* remoteMoverType, uint8_t* operationType, char* sourceFsName,
                         uint32_t sourceFsNameSize, char* sourceHL, uint32_t sourceHLSize, char* sourceLL,
                         uint32_t sourceLLSize, char* destFsName, uint32_t destFsNameSize, char* destHL,
                         uint32_t destHLSize, char* destLL, uint32_t destLLSize, uint32_t* elapsedTime,
                         uint64_t* bytesMoved, uint64_t* totalBytesInOp, char* nodeName, uint32_t nodeNameSize,
                         uint8_t* status, uint8_t* percentComplete, char* initiatingAdmin,
                         uint32_t initiatingAdminSize, uint8_t* valuesToIgnore) {
  // Works like cuGetRemoteOpEndDefResp: buffers are lent to the reader, while numbers and the date
  // are linked and given back.
  cuRemoteOpAnswer a;
  a.procToken = procToken;
  a.tokenCapacity = tokenCapacity;
  a.sourceFsName = {sourceFsName, sourceFsNameSize};
  a.sourceHL = {sourceHL, sourceHLSize};
  a.sourceLL = {sourceLL, sourceLLSize};
  a.destFsName = {destFsName, destFsNameSize};
  a.destHL = {destHL, destHLSize};
  a.destLL = {destLL, destLLSize};
  a.nodeName = {nodeName, nodeNameSize};
  a.initiatingAdmin = {initiatingAdmin, initiatingAdminSize};
  // The caller's values go in first, so a field the reader does not reach stays as it was.
  cuAnswerOuts m;
  m.link(procStartTime, &a.procStartTime);
  m.link(processID, &a.processID);
  m.link(remoteMoverType, &a.remoteMoverType);
  m.link(operationType, &a.operationType);
  m.link(elapsedTime, &a.elapsedTime);
  m.link(bytesMoved, &a.bytesMoved);
  m.link(totalBytesInOp, &a.totalBytesInOp);
  m.link(status, &a.status);
  m.link(percentComplete, &a.percentComplete);
  m.link(valuesToIgnore, &a.valuesToIgnore);
  const int rc = cuReadRemoteOpQryAnswer(sess, &a);
  // Also runs when the list has ended; the linked variables then get back the values they came in
  // with, as no entry was read.
  m.giveBack();
  return rc;
}

int cuRemoteOpCancel(Sess_o* sess, const uint8_t* procToken) {
  // The cancel is a transaction of its own: begin, send the token, then read the server's vote. A
  // 0 means that the server did not abort it, not that the operation has already stopped.
  int rc = cuBeginTxn(sess);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "cuRemoteOpCancel: Received rc: %d from cuBeginTxn\n", rc);
    return rc;
  }
  unsigned char* v = sess->sessGetBufferP();
  // A missing buffer and a failed send share one code path, so both are logged below.
  rc = v == nullptr ? RC_SESSION_GONE : sendToken(sess, v, VB_RemoteOpCancel, procToken);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION,
                 "cuRemoteOpCancel: Received rc: %d trying to send RemoteOpCancelVerb\n", rc);
    return rc;
  }
  // The server answers the cancel with its EndTxn; the client's vote is not asked for.
  uint8_t vote = 0;
  uint16_t reason = 0;
  // The code tells only whether an EndTxn could be read; whether the cancel was accepted is in the
  // vote.
  rc = cuGetEndTxn(sess, &vote, &reason);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION,
                 "cuRemoteOpCancel: Received rc: %d trying to read a EndTxn verb\n", rc);
    return rc;
  }
  // An abort without a reason is still a refusal: it never reads as an accepted cancel.
  if (vote == TXN_ABORT) return reason != 0 ? static_cast<int>(reason) : RC_PROTOCOL;
  return 0;
}

// ---- Tables of contents -------------------------------------------------------

int cuSendLoadToc(Sess_o* sess, uint8_t action, LinkedList_t* idList, uint32_t tocSetToken, int mergeActive) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendLoadToc");
  // The fixed fields are the action at 14, the id list's descriptor at 15, the token at 19 and the
  // merge flag at 23. The ids themselves start on the last fixed byte.
  Builder b(sess, v, RO_LOADTOC_LEN, RO_LOADTOC_LEN - 1, 2);
  v[14] = action;
  SetFour(v + 19, tocSetToken);
  v[23] = static_cast<unsigned char>(mergeActive & 0xFF);
  // A null or empty list is no error: the descriptor stays {0, 0} and the verb is sent without
  // ids.
  if (idList && !idList->llIsEmpty(idList)) {
    const uint32_t n = idList->llGetNumItems(idList);
    // Checked before anything is copied, so a list too long for the verb costs no memory.
    if (n > RO_MAX_TOC_IDS) {
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuSendLoadToc: %u ids do not fit the verb (at most %u)\n", n,
               static_cast<unsigned>(RO_MAX_TOC_IDS));
      return RC_PROTOCOL;
    }
    // The ids are gathered into one block first, because the field writer takes a single run of
    // bytes and the list holds each id in a node of its own.
    std::string ids;
    ids.reserve(static_cast<size_t>(n) * 8);
    llNode_t* node = nullptr;
    for (uint32_t i = 0; i < n; i++) {
      // The walk starts from a null node, which asks the list for its first item; after that the
      // last node leads to the next.
      node = idList->llGetNextItem(idList, node);
      const uint64_t* id = node ? static_cast<const uint64_t*>(idList->llGetData(idList, node)) : nullptr;
      if (id == nullptr) return RC_PROTOCOL;  // fewer items than counted, or an empty one
      const uint32_t hi = static_cast<uint32_t>(*id >> 32), lo = static_cast<uint32_t>(*id);
      TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "cuSendLoadToc:  adding id %08lu %08lu to LoadToc verb\n",
               static_cast<unsigned long>(hi), static_cast<unsigned long>(lo));
      unsigned char half[8];
      // An id goes out as its high half followed by its low half, as in putIds of the object
      // verbs. Three ids make a field of 24 bytes.
      SetFour(half, hi);
      SetFour(half + 4, lo);
      ids.append(reinterpret_cast<const char*>(half), sizeof half);
    }
    int rc = b.bytes(15, ids.data(), ids.size());
    if (rc != 0) return rc;
  }
  return b.send(VB_LoadToc);
}

int cuGetLoadTocResp(Sess_o* sess, uint32_t* tocSetToken, uint8_t* status, uint16_t* abortReasonCode,
                     uint8_t* percentComplete, uint16_t* statusQryDelay) {
  enter("cuGetLoadTocResp");
  unsigned char* v = nullptr;
  // A failed receive is logged with this text in place of message 20119.
  int rc = recvAnswer(sess, &v, "cuGetLoadTocResp: Received rc: %d\n");
  if (rc != 0) return rc;
  return guarded("cuGetLoadTocResp", [&]() -> int {
    Reader r(sess, v, RO_LOADTOCRESP_LEN, RO_LOADTOCRESP_LEN);
    if (r.u16(12) != 1) return RC_BAD_VERB;
    dump(v);
    put(tocSetToken, r.u32(14));
    put(status, r.u8(18));
    // The abort reason has two bytes here, at 19 and 20, while the progress answer has one.
    put(abortReasonCode, r.u16(19));
    put(percentComplete, r.u8(21));
    put(statusQryDelay, r.u16(22));
    return 0;
  });
}

int cuSendImageObjRtrv(Sess_o* sess, uint32_t fsID, uint8_t objType, const char* hl, const char* ll, uint32_t objIdHi,
                       uint32_t objIdLo, uint8_t objState, uint32_t tocSetToken) {
  unsigned char* v = sess->sessGetBufferP();
  if (v == nullptr) return RC_SESSION_GONE;
  enter("cuSendImageObjRtrv");
  // The name part is required, though it may be empty; a null directory part counts as an empty
  // one.
  if (ll == nullptr) return RC_EMPTY_NAME;
  // The name part's first character is the delimiter that moves to the directory part.
  std::string h = hl ? hl : "", l = ll;
  // Two more bytes give room for the delimiter that is moved here and a zero behind it: with /dir
  // and /file the buffer grows from 4 to 6 bytes.
  h.resize(h.size() + 2, '\0');
  // The pointer is passed by address so that it can be moved past the delimiter. It points into l,
  // which therefore must live until the name field is written below.
  char* lp = l.data();
  // An empty name has no delimiter to move, so both parts stay as they are.
  if (*lp != '\0') cuInsertSlashHack(h.data(), &lp, *lp);
  Builder b(sess, v, RO_IMAGEOBJRTRV_LEN, RO_IMAGEOBJRTRV_LEN - 1, 1);
  SetFour(v + 14, fsID);
  v[18] = objType;
  // Passed as a C string, so the spare zeros added to h are not counted in the field.
  int rc = b.text(19, 1, DOENCODE, h.c_str(), false, 1);
  if (rc == 0) rc = b.text(23, 2, DOENCODE, lp, false, 1);
  if (rc != 0) return rc;
  // The id is given as two halves already, high half first. These bytes lie in the fixed part, so
  // setting them after the texts does not disturb the data.
  SetFour(v + 27, objIdHi);
  SetFour(v + 31, objIdLo);
  v[35] = objState;
  SetFour(v + 36, tocSetToken);
  return b.send(VB_ImageObjRtrv);
}
