/*
 * Keeps the server's state for one client session and moves its verbs. Attributes are reached by
 * index through accessors typed by value, and most of these stop the process on an index they do
 * not know. sessRecvVerb takes a verb either as a whole pool buffer or piece by piece from the
 * connection, checking magic and length before it reads a body; sessSendVerb relies on the length
 * in the verb's header. sessHoldVerb and sessDropVerb attach a verb to the session's buffer object
 * and detach it. The destructor wipes the verifier and releases what the session holds.
 */
#include "common/vs/server/vssess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cu/frame/cuverb.h"
#include "common/mem/zormem.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/ut/trace.h"
#include "common/vs/vserver.h"

// These are bit numbers, not a ready-made map: the constructor sets each one in ownFuncMap. The
// repeated 6 has no further effect, as it sets the same bit again.
const unsigned char virtualServerCapabilityTable[14] = {0, 1, 2, 3, 5, 6, 6, 6, 7, 9, 12, 126, 10, 30};
// Starts null, so the destructor tests it before handing over a session's pvrSession.
vsPvrSessionDeleter_t vsPvrSessionDeleter = nullptr;

namespace {
// An attribute index an accessor does not know is a programming error: it stops the
// process, the assertion naming this file as "vssess".
[[noreturn]] void badIndex(const char* op, int index) {
  trLogDiagMsg("vssess", __LINE__, TR_SESSION, "%s: attribute index %d is not one of this accessor's.\n", op, index);
  fprintf(stderr, "vssess:%d: %s: Assertion `index is one of the accessor's' failed.\n", __LINE__, op);
  abort();
}
}  // namespace

ZccVirtualServerSession::ZccVirtualServerSession(Comm_p* c, unsigned ignored) : DFccSession(c, ignored) {
  for (unsigned char bit : virtualServerCapabilityTable) vsFuncMapSet(ownFuncMap, bit);
  // The connection gives the starting value, 0 without a connection; sessSetBool can change it
  // later, and sessRecvVerb picks its length limit by it.
  largeVerbs = c ? (c->largeBuffers != 0) : 0;
}

ZccVirtualServerSession::~ZccVirtualServerSession() {
  // The verifier is the client's password: its bytes do not outlive the session.
  if (!verifier.isEmpty()) {
    // The wipe comes before clear(), which would give up the text and the length needed to
    // overwrite it.
    encWipe(const_cast<char*>(verifier.getAsString()), static_cast<size_t>(verifier.length()));
    verifier.clear();
  }
  sessCleanFilterList();
  if (pvrSession) {
    if (vsPvrSessionDeleter) vsPvrSessionDeleter(pvrSession);
    pvrSession = nullptr;
  }
  if (GvsAnchorP) {
    void* cached = GvsAnchorP->get(VS_ANCHOR_POLICY);
    TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "~ZccVirtualServerSession(): cachePolicyP = %p, polP = %p.\n", cached,
             static_cast<void*>(polP));
    // The policy in the anchor's slot is shared and deleted by the server's destructor; deleting
    // it here as well would free it twice. So polP is deleted only when it differs from the slot's
    // entry.
    if (polP && polP != cached) {
      delete_PolicyObject(polP);
      polP = nullptr;
    }
  } else {
    TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ZccVirtualServerSession::~ZccVirtualServerSession(): GvsAnchorP is NULL.\n");
  }
}

// vsaNodeName writes the sign-on name even in proxy mode, unlike the getter, which may redirect
// it. vsaSignOnNode can only be read: passing it here stops the process.
void ZccVirtualServerSession::sessSetString(int index, const DString& value) {
  switch (index) {
    case vsaNodeName: nodeName = value; break;
    case vsaOwner: owner = value; break;
    case vsaUserId: userId = value; break;
    case vsaVerifier: verifier = value; break;
    case vsaPlatform: platform = value; break;
    case vsaLanguage: language = value; break;
    case vsaProxyNode:
      proxyNode = value;
      // Records that a proxy node was given, even an empty one. It does not turn on proxyMode,
      // which is set separately through sessSetBool.
      proxyNodeSet = 1;
      break;
    default: badIndex("sessSetString", index);
  }
}

DString* ZccVirtualServerSession::sessGetString(int index) {
  switch (index) {
    // With nodeName "A" and proxyNode "B", vsaNodeName yields "A" while proxyMode is 0 and "B"
    // once it is 1; vsaSignOnNode yields "A" in both cases. The pointer leads to the session's own
    // string, so it must not be used after the session is gone.
    case vsaNodeName: return proxyMode ? &proxyNode : &nodeName;
    case vsaSignOnNode: return &nodeName;
    case vsaOwner: return &owner;
    case vsaUserId: return &userId;
    case vsaVerifier: return &verifier;
    case vsaPlatform: return &platform;
    case vsaLanguage: return &language;
    case vsaProxyNode: return &proxyNode;
    default: badIndex("sessGetString", index);
  }
}

// Stores the pointer and releases nothing, so a caller replacing a filter list calls
// sessCleanFilterList first. The session frees the list later with zorFree, so items and their
// texts must come from the matching allocator.
void ZccVirtualServerSession::sessSetPointer(int index, void* value) {
  if (index == vsaFilterList) filterList = static_cast<vsFilterItem*>(value);
  else if (index == vsaPvrSession) pvrSession = static_cast<ZccPvrSession*>(value);
  else badIndex("sessSetPointer", index);
}

void* ZccVirtualServerSession::sessGetPointer(int index) {
  if (index == vsaFilterList) return filterList;
  if (index == vsaPvrSession) return pvrSession;
  badIndex("sessGetPointer", index);
}

void ZccVirtualServerSession::sessSetUint8(int index, uint8_t v) {
  switch (index) {
    case vsaSessType: sessType = v; break;
    case vsaIdType: idType = v; break;
    case vsaMatchMethod: matchMethod = v; break;
    case vsaCodeSet: codeSet = v; break;
    case vsaApplType: applType = v; break;
    case vsaAuthCipher: authCipher = v; break;
    case vsaSessKeySet: sessKeySet = v; break;
    default: badIndex("sessSetUint8", index);
  }
}

uint8_t ZccVirtualServerSession::sessGetUint8(int index) {
  switch (index) {
    case vsaSessType: return sessType;
    case vsaIdType: return idType;
    case vsaMatchMethod: return matchMethod;
    case vsaCodeSet: return codeSet;
    case vsaApplType: return applType;
    case vsaAuthCipher: return authCipher;
    case vsaSessKeySet: return sessKeySet;
    default: badIndex("sessGetUint8", index);
  }
}

// An index belongs to the accessor of its width: vsaApplVersion is served here, vsaApplType by the
// 8-bit pair. A mix-up stops the process instead of cutting the value short.
void ZccVirtualServerSession::sessSetUint16(int index, uint16_t v) {
  switch (index) {
    case vsaReqUseridAuths: reqUseridAuths = v; break;
    case vsaProxyAffinityID: proxyAffinityID = v; break;
    case vsaApplVersion: applVersion = v; break;
    case vsaApplRelease: applRelease = v; break;
    case vsaApplLevel: applLevel = v; break;
    case vsaApplSubLevel: applSubLevel = v; break;
    default: badIndex("sessSetUint16", index);
  }
}

uint16_t ZccVirtualServerSession::sessGetUint16(int index) {
  switch (index) {
    case vsaReqUseridAuths: return reqUseridAuths;
    case vsaProxyAffinityID: return proxyAffinityID;
    case vsaApplVersion: return applVersion;
    case vsaApplRelease: return applRelease;
    case vsaApplLevel: return applLevel;
    case vsaApplSubLevel: return applSubLevel;
    default: badIndex("sessGetUint16", index);
  }
}

void ZccVirtualServerSession::sessSetChar(int index, char v) {
  if (index == vsaAnyMatchChar) anyMatchChar = v;
  else if (index == vsaExactMatchChar) exactMatchChar = v;
  else badIndex("sessSetChar", index);
}

char ZccVirtualServerSession::sessGetChar(int index) {
  if (index == vsaAnyMatchChar) return anyMatchChar;
  if (index == vsaExactMatchChar) return exactMatchChar;
  badIndex("sessGetChar", index);
}

// Flags are stored as 0 or 1, so a v of 5 reads back as 1. Two of them steer other methods:
// vsaLargeVerbs the length limit in sessRecvVerb, vsaProxyMode the name sessGetString returns.
void ZccVirtualServerSession::sessSetBool(int index, int v) {
  switch (index) {
    case vsaLargeVerbs: largeVerbs = v != 0; break;
    case vsaProxyNodeSet: proxyNodeSet = v != 0; break;
    case vsaProxyMode: proxyMode = v != 0; break;
    case vsaDbUnavailable: dbUnavailable = v != 0; break;
    default: badIndex("sessSetBool", index);
  }
}

int ZccVirtualServerSession::sessGetBool(int index) {
  switch (index) {
    case vsaLargeVerbs: return largeVerbs;
    case vsaProxyNodeSet: return proxyNodeSet;
    case vsaProxyMode: return proxyMode;
    case vsaDbUnavailable: return dbUnavailable;
    default: badIndex("sessGetBool", index);
  }
}

void ZccVirtualServerSession::sessSetFuncMap(int index, const unsigned char* map) {
  unsigned char* dst = index == vsaClientFuncMap ? clientFuncMap : index == vsaServerFuncMap ? serverFuncMap : nullptr;
  if (!dst) {
    badIndex("sessSetFuncMap", index);
    return;
  }
  // Copies a fixed VS_FUNCMAP_LEN bytes, so the source must be at least that long; null leaves the
  // present map as it was.
  if (map) memcpy(dst, map, VS_FUNCMAP_LEN);
}

// Returns the session's live map, not a copy: writing through the pointer changes what
// sessTestFuncMap answers.
unsigned char* ZccVirtualServerSession::sessGetFuncMap(int index) {
  if (index == vsaClientFuncMap) return clientFuncMap;
  if (index == vsaServerFuncMap) return serverFuncMap;
  badIndex("sessGetFuncMap", index);
}

// Unlike the get and set accessors, this answers 0 for an index it does not know.
int ZccVirtualServerSession::sessTestFuncMap(int index, unsigned char bit) {
  if (index == vsaClientFuncMap) return vsFuncMapBit(clientFuncMap, bit) ? 1 : 0;
  if (index == vsaServerFuncMap) return vsFuncMapBit(serverFuncMap, bit) ? 1 : 0;
  return 0;
}

// In pool mode sessGetData delivers the whole verb at once. Otherwise the short header is read
// first, then the rest of an extended header, then the body, all into one session buffer so that
// the verb lies in one piece.
int ZccVirtualServerSession::sessRecvVerb(unsigned char** verbOut) {
  unsigned char* verb = nullptr;
  int rc;
  if (poolMode) {
    rc = sessGetData(&verb);
  } else {
    verb = getSessionBuffer();
    if (!verb) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "sessRecvVerb(): verbHdrP is null!\n");
      return RC_PROTOCOL;
    }
    rc = sessRecv(verb, VB_SHORT_HDR_LEN);
    // Kept in the pool: a buffer not given back after a failed read would be lost from
    // the lent pool on every failure.
    if (rc != 0) returnSessionBuffer(verb);
  }
  // Set as soon as the first read has succeeded. A later failure on magic, length or body leaves
  // it pointing at the buffer, so callers must go by the return code and not by a non-null
  // pointer.
  if (verbOut) *verbOut = rc == 0 ? verb : nullptr;
  if (rc != 0) return rc;
  if (!verb) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "sessRecvVerb(): verbHdrP is null!\n");
    return RC_PROTOCOL;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessRecvVerb(): length=%04x, verb=%02x, magic=%02x\n", GetTwo(verb),
           verb[2], verb[3]);
  // Checked before the header's length is used for anything, so bytes that are not a verb do not
  // decide how much is read next.
  if (verb[3] != VB_MAGIC) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "sessRecvVerb(): Invalid verb received.\n");
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "sessRecvVerb(): length=%04x, verb=%02x,magic=%02x\n",
                 GetTwo(verb), verb[2], verb[3]);
    return RC_PROTOCOL;
  }
  const unsigned hdrLen = GetVerbHdrLen(verb);
  if (poolMode) {
    // A whole buffer of the pool: its header must still fit the buffer it came in, so
    // that no reader goes past the buffer's end.
    const unsigned len = GetVerbLen(verb);
    if (len < hdrLen || len > VB_BUFFER_SIZE) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "sessRecvVerb(): Verb exceeds allowed length.\n");
      trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "sessRecvVerb(): length=%04x, verb=%02x,magic=%02x\n", len,
                   verb[2], verb[3]);
      return RC_PROTOCOL;
    }
    return 0;
  }
  // The extended header must be complete before GetVerbCode and GetVerbLen look at it.
  if (hdrLen == VB_EXT_HDR_LEN) {
    rc = sessRecv(verb + VB_SHORT_HDR_LEN, VB_EXT_HDR_LEN - VB_SHORT_HDR_LEN);
    if (rc != 0) return rc;
  }
  const unsigned code = GetVerbCode(verb);
  const unsigned len = GetVerbLen(verb);
  const unsigned limit = largeVerbs ? VB_MAX_LEN_LARGE : VB_MAX_LEN;
  // The exempt verb is still held to the buffer it is read into.
  if (len < hdrLen || (code != VB_PartialObjDataEnh && len > limit) || len > VB_BUFFER_SIZE) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "sessRecvVerb(): Verb exceeds allowed length.\n");
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSVERB, "sessRecvVerb(): length=%04x, verb=%02x,magic=%02x\n", len,
                 verb[2], verb[3]);
    return RC_PROTOCOL;
  }
  // A verb that is only a header has len equal to hdrLen and asks for 0 bytes here.
  return sessRecv(verb + hdrLen, len - hdrLen);
}

// The number of bytes sent comes from the verb's own header, so its length must be filled in
// before the call.
int ZccVirtualServerSession::sessSendVerb(unsigned char* verb) {
  return sessSend(verb, GetVerbLen(verb));
}

void ZccVirtualServerSession::sessCleanFilterList() {
  for (vsFilterItem* it = filterList; it;) {
    // next is read before the item is freed. Resetting filterList after the loop makes a second
    // call, such as the destructor's, find nothing to free.
    vsFilterItem* next = it->next;
    if (it->text) zorFree(it->text, trSrcFile, __LINE__);
    zorFree(it, trSrcFile, __LINE__);
    it = next;
  }
  filterList = nullptr;
}

// Copies VS_SESSKEY_LEN bytes; null keeps the earlier key. The sessKeySet attribute is not touched
// here, and the trace line leaves the key's bytes out.
void ZccVirtualServerSession::sessSetSessKey(const unsigned char* key) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ZccVirtualServerSession::sessSetSessKey KEY -><-\n");
  if (key) memcpy(sessKey, key, VS_SESSKEY_LEN);
}

unsigned char* ZccVirtualServerSession::sessGetSessKey() {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "ZccVirtualServerSession::sessGetSessKey KEY -><-\n");
  return sessKey;
}

// Each of the two messages has its own buffer, length and maximum, chosen by index. Null bytes
// empty the message by setting its length to 0, whatever length was passed.
void ZccVirtualServerSession::sessSetBin(int index, const unsigned char* bytes, uint16_t length) {
  unsigned char* dst = index == vsaOwnerMsg ? ownerMsg : index == vsaPlatformMsg ? platformMsg : nullptr;
  uint16_t* dstLen = index == vsaOwnerMsg ? &ownerMsgLen : &platformMsgLen;
  const unsigned cap = index == vsaOwnerMsg ? VS_OWNERMSG_MAX : VS_PLATFORMMSG_MAX;
  if (!dst) {
    badIndex("sessSetBin", index);
  }
  // An oversized value is dropped whole, not cut: the message and length stored before stay in
  // force, and the caller gets no code, only a trace line.
  if (length > cap) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__,
             "ZccVirtualServerSession::sessSetBin(): itemLenInBytes %u exceeds the maximum of %u.\n", length, cap);
    return;
  }
  if (length && bytes) memcpy(dst, bytes, length);
  *dstLen = bytes ? length : 0;
}

// Either output may be null, so a caller can ask for the length alone. The buffer must have room
// for the stored length, at most VS_OWNERMSG_MAX or VS_PLATFORMMSG_MAX.
void ZccVirtualServerSession::sessGetBin(int index, unsigned char* bytes, uint16_t* length) {
  const unsigned char* src = index == vsaOwnerMsg ? ownerMsg : index == vsaPlatformMsg ? platformMsg : nullptr;
  if (!src) {
    badIndex("sessGetBin", index);
  }
  const uint16_t n = index == vsaOwnerMsg ? ownerMsgLen : platformMsgLen;
  if (bytes) memcpy(bytes, src, n);
  if (length) *length = n;
}

// Makes the buffer object describe this verb: reading starts at its first byte, dataLen is the
// verb's own length and capacity the full VB_BUFFER_SIZE, so verb must start a buffer of that
// size. Null leaves the object empty.
void ZccVirtualServerSession::sessHoldVerb(unsigned char* verb) {
  DFccBuffer* b = getSessionBufferObject();
  if (b) {
    b->base = verb;
    b->cursor = verb;
    b->dataLen = verb ? GetVerbLen(verb) : 0;
    b->capacity = verb ? VB_BUFFER_SIZE : 0;
  }
  clearCurRecvBufferP(verb);
}

// Only forgets the verb; the memory is not freed or given back to the pool here, so that stays
// with whoever holds the buffer.
void ZccVirtualServerSession::sessDropVerb() {
  DFccBuffer* b = getSessionBufferObject();
  if (!b) return;
  b->base = b->cursor = nullptr;
  b->dataLen = b->capacity = 0;
}
