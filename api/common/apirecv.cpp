// Receiving object data: the server's data verbs of one object turned back into the
// bytes the application sent.  The object's data header is taken off, the data
// deciphered and expanded as that header says, deduplicated chunks followed, the
// structured framing removed, and the plain bytes copied into the caller's buffer.
//
// Output the caller's buffer cannot take stays pending in the sub-block: bytes not yet
// copied (pend), input the expander has not finished with (xIn), and the work of an end
// or chunk verb that waits behind them (deferred).  The verb they point into stays in
// the session's receive buffer until the next receive, and no verb is received while
// anything is pending, so the next call goes on where this one stopped.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/common/apianchor.h"
#include "api/common/apiget.h"
#include "api/zorapirc.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/wire/verbcodes.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/ut/base/rc.h"
#include "common/ut/base/wipe.h"
#include "common/enc/digest.h"
#include "common/nls/logfront.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/testflag.h"
#include "common/ut/trverb.h"
#include "common/ut/trace.h"
#include "shared/compress/cmlzw.h"

namespace {

// Where the receiver stands, as its traces name it: the expansion output it holds
// (actSize) and the offset in the pending source of the first byte not yet handed over
// (curPos).
bool inside(const unsigned char* p, const unsigned char* base, size_t size) {
  // The addresses are compared as integers because ordering pointers into different buffers has no
  // defined result in C++. A null base matches nothing, so a buffer that was freed and set to null
  // cannot claim a pointer.
  const auto at = reinterpret_cast<uintptr_t>(p), from = reinterpret_cast<uintptr_t>(base);
  return base && p && at >= from && at < from + size;
}
int traceActSize(const apiGetInfo* gi) { return static_cast<int>(gi->actSize); }
int traceCurPos(const apiGetInfo* gi) {
  // pend moves forward as bytes are handed over, so its distance from the start of the buffer that
  // holds it is the position. Pending bytes in encResidualBuff are in none of the three buffers
  // and give 0.
  if (!gi->pendLen) return 0;
  if (inside(gi->pend, gi->expandBuf, gi->expandBufSize)) return static_cast<int>(gi->pend - gi->expandBuf);
  if (inside(gi->pend, gi->decryptBuf, gi->decryptBufSize)) return static_cast<int>(gi->pend - gi->decryptBuf);
  if (inside(gi->pend, gi->lastVerb, gi->verbLen)) return static_cast<int>(gi->pend - gi->lastVerb);
  return 0;
}

enum : uint32_t { RECV_BUF_SHORT = 32768, RECV_BUF_LARGE = 1048564, FRAMED_FIXED = 51 };
enum : char { ENC_DECRYPT = 0 };
enum : uint8_t { ENC_MARKER = 0x80, ENC_KEY_CLIENT = 0x40, ENC_HAS_CHECK = 0x80, COMPR_CHUNKED = 3 };
// Marks a segment whose length is not known. ApiWrite neither counts such a segment down nor
// closes it, so the following bytes are plain data until the object ends.
constexpr uint64_t kSegmentOpen = ~0ull;

// The expansion area has this size, and the decryption buffer has it plus the cipher's residual
// length.
uint32_t bufSize(Sess_o* s) { return s->sessGetBool(SESS_ATTR_LARGE_BUFFERS) ? RECV_BUF_LARGE : RECV_BUF_SHORT; }

// Where a verb's data begins and how long it is.
void dataOf(const unsigned char* v, uint32_t code, const unsigned char** data, uint32_t* len) {
  const uint32_t total = GetVerbLen(v);
  uint32_t h = GetVerbHdrLen(v);
  if (code == VB_FramedData) h = FRAMED_FIXED;
  // Without this limit the subtraction below would wrap for a short verb: a FramedData verb of 40
  // bytes would give 40 - 51, but with it the data is simply empty.
  if (h > total) h = total;
  *data = v + h;
  *len = total - h;
}

// A variable field of a received verb, its descriptor at descOff and its bytes from
// dataStart on, held to the verb: false when it lies outside it or exceeds maxLen.
bool varField(const unsigned char* v, uint32_t descOff, uint32_t dataStart, uint32_t maxLen, const unsigned char** p,
              uint16_t* n) {
  // The descriptor is two 16-bit values, offset then length, and the offset counts from dataStart.
  // With dataStart 104, offset 0 and length 11, the verb has to reach byte 115. On failure the
  // outputs stay untouched; an empty field succeeds with a null pointer and length 0, so callers
  // test the length before they copy.
  vbCursor all(v, GetVerbLen(v));
  vbCursor d = all.From(descOff);
  uint16_t off = 0, len = 0;
  if (!d.U16(&off) || !d.U16(&len)) return false;
  if (len > maxLen) return false;
  vbCursor f = all.From(static_cast<size_t>(dataStart) + off);
  const unsigned char* q = nullptr;
  if (len && !f.Take(len, &q)) return false;
  *p = q;
  *n = len;
  return true;
}

void answerConfirm(Sess_o* s) {
  // A failed answer is logged and not returned, so the verb loop goes on to its next receive.
  const int rc = cuConfirmResp(s, CONFIRM_YES);
  if (rc != 0) trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20334);
}

// The end of the server's stream: 121, or the abort reason (5 counts as the end).
int16_t endTxnResult(apiGetInfo* gi, const unsigned char* v) {
  // The flag is cleared before the verb is parsed, so even a malformed end leaves nothing for
  // discardStream to flush.
  gi->txnActive = 0;
  uint8_t vote = 0, reason = 0;
  if (!vbEndTxnFields(v, &vote, &reason)) return RC_PROTOCOL;
  if (vote != 2) return ZOR_RC_FINISHED;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Server aborted transaction. Reason code: %d\n", reason);
  if (reason == 5) return ZOR_RC_FINISHED;
  // An abort without a reason must not come back as 0, which the verb loop's callers would take
  // for success.
  return reason ? reason : ZOR_RC_UNEXPECTED;
}

void unexpectedVerb(const unsigned char* v, uint32_t code) {
  trNlsLogPrintf(trSrcFile, __LINE__, TR_API, 20345, code);
  trPrintVerb(trSrcFile, __LINE__, v);
}

// The rest of the server's stream after a failure that leaves it mid-object: the
// discard's failure, or else rc.
int16_t discardStream(S_DSANCHOR* a, int16_t rc) {
  auto* gi = static_cast<apiGetInfo*>(a->dsData->getInfo);
  if (gi && gi->txnActive) {
    const int frc = cuFlushServerStream(a->dsData->sessP);
    // Cleared whether or not the flush worked, so a later failure does not try to flush the same
    // stream again.
    gi->txnActive = 0;
    if (frc != 0) return static_cast<int16_t>(frc);
  }
  return rc;
}

void dropExpander(apiGetInfo* gi) {
  // This frees the area that pend may point into, so callers must have delivered that output or
  // moved pend elsewhere first. comprType, deferred and endStep are left alone: the caller decides
  // whether compression continues and which step comes next.
  cmDeleteExpansion(gi->expander);
  gi->expander = nullptr;
  free(gi->expandBuf);
  gi->expandBuf = nullptr;
  gi->expandBufSize = 0;
  gi->actSize = 0;
  gi->xFeeding = gi->xDrain = gi->xDone = 0;
  gi->xFrom = 0;
  gi->xIn = nullptr;
  gi->xInLen = 0;
}

// A fresh expander for the current object or chunk: 0, 102 or its initialisation code.
int16_t setUpExpander(S_DSANCHOR* a, apiGetInfo* gi) {
  // The old expander goes first, so the same call serves an object's first data and each
  // compressed chunk after it. Both allocations are tested together below, and dropExpander
  // releases whichever one succeeded.
  dropExpander(gi);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Expanding file while restoring\n");
  const uint32_t size = bufSize(a->dsData->sessP);
  gi->expander = cmNewExpansion();
  gi->expandBuf = static_cast<unsigned char*>(malloc(size));
  if (!gi->expander || !gi->expandBuf) {
    dropExpander(gi);
    return discardStream(a, 102);
  }
  gi->expandBufSize = size;
  const int rc = gi->expander->cmInitExpand(gi->expander, CM_LZW_MAX_EXP_BITS);
  if (rc != 0) {
    dropExpander(gi);
    return discardStream(a, static_cast<int16_t>(rc));
  }
  gi->cmStatus = 1;
  return 0;
}

void feedChunkDigest(apiGetInfo* gi, const unsigned char* p, uint32_t n, int16_t* rc) {
  // The digest covers the plain bytes as they reach the caller's buffer. *rc is written only on
  // failure, and the digest is then deleted, which turns further calls for this chunk into no-ops.
  if (!TEST_VERIFYSHAONRESTORE.on || !gi->chunkSha || n == 0) return;
  const int d = gi->chunkSha->DigestData(const_cast<unsigned char*>(p), n);
  if (d != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiWrite: DigestData failed, rc = %d\n", d);
    delete gi->chunkSha;
    gi->chunkSha = nullptr;
    *rc = static_cast<int16_t>(d);
    return;
  }
  gi->shaBytes += n;
}

// Takes the 11 (or, for versions up to 3, 10) header bytes in hdrBuf: the compression,
// the cipher and its key, and the end-to-end digest.  *hdrLen gets the header's length.
int16_t parseEncrHeader(S_DSANCHOR* a, apiGetInfo* gi, const unsigned char* after, uint32_t afterLen,
                        uint32_t* hdrLen) {
  DSDATA* ds = a->dsData;
  const unsigned char* h = gi->hdrBuf;
  const uint8_t version = h[1];
  if (version >= 6) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "RestoreObj: unknown FDB version(%d)\n", version);
    return RC_RW_BAD_DATA_HEADER;
  }
  *hdrLen = version <= 3 ? 10 : 11;
  const uint8_t compr = h[2], encr = h[3];
  const uint32_t check = GetFour(h + 6);
  // A header of version 3 or lower is 10 bytes long. The eleventh byte in hdrBuf is then already
  // object data and must not be read as the deduplication flag.
  const uint8_t dedup = version <= 3 ? 0 : h[10];
  apiTraceDataHeader(h);
  gi->encrFlags = encr;
  // For the chunked type the object as a whole has no expander. Each chunk's own verb says whether
  // it is compressed, and startChunk sets comprType from it.
  gi->comprType = compr == COMPR_CHUNKED ? 0 : compr;
  gi->md5Active = dedup ? 1 : 0;
  if (dedup) {
    int rc = 0;
    // The constructor reports failure through rc, so the null test and the rc test cover different
    // failures.
    gi->md5Digest = new (std::nothrow) Digest(cryptoDigestMD5, rc);
    if (!gi->md5Digest) return ZOR_RC_NO_MEMORY;
    if (rc != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGet(): could not create a new digest, rc = %d\n", rc);
      delete gi->md5Digest;
      gi->md5Digest = nullptr;
      return static_cast<int16_t>(rc);
    }
    if ((rc = gi->md5Digest->DigestInit()) != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "zorGet(): could not initialize a digest context, rc = %d\n", rc);
      delete gi->md5Digest;
      gi->md5Digest = nullptr;
      return static_cast<int16_t>(rc);
    }
  }
  if (!encr) return 0;
  // The algorithm bits only; 0x40 and 0x80 say where the key comes from and whether it is checked.
  const uint8_t alg3 = encr & 0x07;
  // All algorithm bits of the header must be in the support map. The test for 0 is needed as well:
  // flags of 0xC0 leave no algorithm bits, and the mask comparison alone would let them pass.
  // Flags of 0xC4 give algorithm 4, the object's own key and a key check.
  if ((getEncryptionSupportMap() & alg3) != alg3 || alg3 == 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Unsupported encryption type: %#2.2x\n", encr);
    return RC_RW_CIPHER_UNSUPPORTED;
  }
  delete_Crypto(gi->crypto);
  int rc = 0;
  gi->crypto = new_Crypto(static_cast<char>(alg3), &rc);
  if (!gi->crypto || rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "error %d creating encrypt object.\n", rc);
    delete_Crypto(gi->crypto);
    gi->crypto = nullptr;
    return static_cast<int16_t>(rc ? rc : ZOR_RC_NO_MEMORY);
  }
  const bool clientKey = (encr & ENC_KEY_CLIENT) != 0;
  TRACE_VA(TR_API, trSrcFile, __LINE__, "Encryption Type :>%s<\n", clientKey ? "CLIENTENCRKEY" : "USERENCRYPT");
  char* key = clientKey ? gi->objEncrKey : ds->encrKey;
  if (!key[0]) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, clientKey ? "KVT_ENCRYPT_KEY Encryption Key not available\n"
                                                    : "USER_ENCRYPT_KEY Encryption Key not available\n");
    return ZOR_RC_ENC_KEY_MISSING;
  }
  rc = gi->crypto->encDataInit(ENC_DECRYPT, key);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "error %d initializing encrypt object.\n", rc);
    return static_cast<int16_t>(rc);
  }
  // Deciphering one verb can also release bytes the cipher held back from the verb before, so the
  // output needs room for a full receive buffer plus that residual. The buffer is kept for later
  // use, which is why dataPath compares against the size recorded here.
  const uint32_t need = bufSize(ds->sessP) + gi->crypto->encGetMaxResLen();
  if (!gi->decryptBuf) {
    gi->decryptBuf = static_cast<unsigned char*>(malloc(need));
    if (!gi->decryptBuf) {
      delete_Crypto(gi->crypto);
      gi->crypto = nullptr;
      return ZOR_RC_NO_MEMORY;
    }
    gi->decryptBufSize = need;
  }
  // Headers below version 5 can be checked only by deciphering the first data bytes; from version
  // 5 on the cipher object gives the value itself. On a mismatch the rest of the stream is
  // discarded, because the object's data is still to come.
  if (encr & ENC_HAS_CHECK) {
    if (version < 5) {
      rc = ApiCheckKeyValidity(after, afterLen, encr, key, check);
    } else if (gi->crypto->encChecksum() != check) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: checksum data does not match.\n", "RestoreObj");
      rc = RC_RW_WRONG_KEY;
    }
    if (rc != 0) return discardStream(a, static_cast<int16_t>(rc));
  }
  return 0;
}

// Runs what is pending: copies pending bytes, calls the expander again, and does the
// work of a deferred end or chunk verb.  0: nothing pending, read on; 2200: the
// caller's buffer is full; 121: the object ended; else a failure.
int16_t deliver(S_DSANCHOR* a, DataBlk* blk, bool leftOver = false);

int16_t startChunk(S_DSANCHOR* a, apiGetInfo* gi, const unsigned char* v);

// Does one step of a held-back verb and returns to deliver. 0 means the step left something to
// copy or expand, 1 means a new chunk is set up, and other values end the delivery. endStep is
// advanced before the work, so a call that stops on a full buffer resumes at the next step and
// does not repeat this one.
int16_t endStepWork(S_DSANCHOR* a, apiGetInfo* gi, const DataBlk* blk) {
  if (gi->deferred == VB_DistDedupChunk) {
    if (gi->endStep == 0) {
      gi->endStep = 1;
      // The expander may still hold output of the old chunk. It is drained first and its bytes
      // delivered, because the new chunk's set-up frees the expansion area.
      if (gi->comprType && gi->expander && !gi->xDone) {
        gi->xDrain = 1;
        gi->xFeeding = 1;
        gi->xIn = nullptr;
        gi->xInLen = 0;
        return 0;
      }
    }
    // The previous chunk is complete: its expander goes; the new one's settings come in.
    dropExpander(gi);
    // startChunk sets comprType only for a compressed chunk, so it has to be 0 here or an
    // uncompressed chunk would inherit the old setting.
    gi->comprType = 0;
    gi->deferred = 0;
    gi->endStep = 0;
    // The chunk verb is still the last one received.
    const int16_t rc = startChunk(a, gi, gi->lastVerb);
    return rc == 0 ? 1 : rc;
  }
  // The end of the object.
  if (gi->endStep == 0) {
    gi->endStep = 1;
    if (gi->crypto) {
      unsigned outLen = 0;
      // The last call to the cipher yields the bytes it held back. They take the same way as other
      // deciphered data: through the expander when the object is compressed, else straight to the
      // caller.
      const int rc = gi->crypto->encData(1, nullptr, 0, gi->encResidualBuff, &outLen);
      if (rc != 0 || outLen > sizeof gi->encResidualBuff) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "encData() failed, rc = %d\n", rc);
        delete_Crypto(gi->crypto);
        gi->crypto = nullptr;
        return discardStream(a, static_cast<int16_t>(rc ? rc : ZOR_RC_UNEXPECTED));
      }
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "encLen is %d, datablkLen is %d numbytes is %d\n",
               static_cast<int>(outLen), static_cast<int>(blk->bufferLen), static_cast<int>(blk->numBytes));
      if (outLen) {
        if (gi->comprType && gi->expander) {
          gi->xIn = gi->encResidualBuff;
          gi->xInLen = outLen;
          gi->xFeeding = 1;
        } else {
          TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Saving residual in encResidualBuff\n");
          gi->pend = gi->encResidualBuff;
          gi->pendLen = outLen;
          gi->encResidual = static_cast<int32_t>(outLen);
        }
        return 0;
      }
    }
  }
  if (gi->endStep == 1) {
    gi->endStep = 2;
    // This comes after the cipher's residual has gone through the expander, since those bytes are
    // the last of its input. When the expander has already reported its end, there is nothing to
    // drain.
    if (gi->comprType && gi->expander && !gi->xDone) {
      gi->xDrain = 1;
      gi->xFeeding = 1;
      gi->xIn = nullptr;
      gi->xInLen = 0;
      return 0;
    }
  }
  // Everything is out.
  gi->encResidual = 0;
  dropExpander(gi);
  delete_Crypto(gi->crypto);
  gi->crypto = nullptr;
  gi->deferred = 0;
  gi->endStep = 0;
  // From here on RestoreObj and GetLeftOver answer 121 without touching the session, apart from a
  // full buffer, which RestoreObj tests first.
  gi->objEnded = 1;
  // The server's reason is reported only now, after the data that came before the end has been
  // delivered. Reason 5 counts as a normal end, as in endTxnResult.
  if (gi->endReason) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Server aborted sub-transaction. Reason code: %d\n", gi->endReason);
    return gi->endReason == 5 ? ZOR_RC_FINISHED : gi->endReason;
  }
  return ZOR_RC_FINISHED;
}

// The end's expansion output as it is written, in the texts of the step that writes it.
void traceEndOutput(const apiGetInfo* gi, bool leftOver, uint32_t n) {
  // Only an end verb's output is traced here; output written for data and chunk verbs is left out.
  if (!n || (gi->deferred != VB_EndObjData && gi->deferred != VB_EndFramedData)) return;
  if (leftOver && gi->xFrom == 1)
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "moved final >%d<compressed  encryption bytes\n", static_cast<int>(n));
  else if (leftOver && gi->xFrom == 2)
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "moved residual >%d<compressed encryption bytes\n", static_cast<int>(n));
  else if (gi->xFrom == 2)
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Moving residual >%d< compressed bytes\n", static_cast<int>(n));
}

// The expander's call on held-back decrypted bytes or in the drain, in the texts of the
// step that makes it (the left-over delivery's or the receiver's).
void traceExpandBefore(const apiGetInfo* gi, bool leftOver) {
  if (gi->xDrain || gi->xIn != gi->encResidualBuff) return;
  if (leftOver)
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Expanding %d encResidual bytes\n", static_cast<int>(gi->xInLen));
  else
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__,
             "RestoreObj: setting encResidual actSize to %d, getInfoP->actSize is %d, cmStatus %d\n",
             static_cast<int>(gi->xInLen), static_cast<int>(gi->actSize), gi->cmStatus);
}

void traceExpandAfter(const apiGetInfo* gi, bool leftOver, int rc, uint32_t act, int32_t status, uint32_t numBytes) {
  // The expander can signal its end by return code or by status, so both are tested, here and in
  // deliver.
  const bool ended = rc == ZOR_RC_FINISHED || status == CM_FINISHED;
  if (gi->xFrom == 1 && leftOver) {
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "getInfoP->actSize is %d, cmStatus %d\n", static_cast<int>(act),
             status);
    if (ended) TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "RestoreObj final: returning ZOR_RC_MORE_DATA\n");
  } else if (gi->xFrom == 1 && status == CM_OUTPUT_FULL) {
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__,
             "RestoreObj: Setting actSize was %d, getInfoP->actSize was %d, numBytes %d, cmStatus %d\n",
             static_cast<int>(act), static_cast<int>(gi->actSize), static_cast<int>(numBytes), status);
  } else if (status == CM_OUTPUT_FULL) {
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__,
             "RestoreObj: Setting actSize was %d, getInfoP->actSize is now %d, cmStatus %d\n",
             static_cast<int>(gi->actSize), static_cast<int>(act), status);
  } else if (gi->xDrain && leftOver) {
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Flushed expand data getInfoP->actSize is %d, cmStatus %d\n",
             static_cast<int>(act), status);
  } else if (gi->xDrain) {
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "RestoreObj: Flushed expand data%dbytes, cmStatus %d\n",
             static_cast<int>(act), status);
  }
}

int16_t deliver(S_DSANCHOR* a, DataBlk* blk, bool leftOver) {
  auto* gi = static_cast<apiGetInfo*>(a->dsData->getInfo);
  for (;;) {
    // The order of the loop matters. Pending bytes go first because they may lie in the expansion
    // area, which the next expander call overwrites. The expander comes next, and a held-back verb
    // last, when everything before it has been handed over.
    if (gi->pendLen) {
      if (gi->encResidual && gi->pend == gi->encResidualBuff)
        TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Sending %d residual bytes\n", gi->encResidual);
      // Determined before the copy: once the bytes are taken, pend may stand just past the area
      // and would no longer test as inside it.
      const bool expanded = inside(gi->pend, gi->expandBuf, gi->expandBufSize);
      uint32_t taken = 0;
      const int16_t rc = ApiWrite(gi, gi->pend, blk, gi->pendLen, gi->verbCode, gi->verbLen, &taken);
      if (expanded) traceEndOutput(gi, leftOver, taken);
      // The position advances by what was consumed even when ApiWrite failed or ran out of room.
      // With 100 pending bytes and room for 60, 40 stay pending for the next call.
      gi->pend += taken;
      gi->pendLen -= taken;
      if (!gi->pendLen) gi->actSize = 0;
      if (rc != 0) return rc;
      if (gi->pendLen) return ZOR_RC_MORE_DATA;
      if (gi->encResidual && gi->pend == gi->encResidualBuff + gi->encResidual) {
        TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "moved final >%d< encryption bytes\n", gi->encResidual);
        gi->encResidual = 0;
      }
      continue;
    }
    // A full buffer stops the work before the expander or an end step runs. If neither is waiting,
    // the result is 0 even though the buffer is full, and readVerbs then leaves its loop with
    // 2200.
    if (blk->numBytes >= blk->bufferLen && (gi->xFeeding || gi->deferred)) {
      if (gi->xDrain)
        TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Residual uncompressed for actSize %d\n",
                 static_cast<int>(gi->actSize));
      return ZOR_RC_MORE_DATA;
    }
    if (gi->xFeeding) {
      uint32_t act = 0;
      int32_t status = 0;
      // A call with no input asks the expander for what it still holds. Otherwise xIn and xInLen
      // are passed unchanged after a full area, so this relies on the expander to keep its own
      // place in the input.
      const unsigned char* in = gi->xDrain ? nullptr : gi->xIn;
      const uint32_t inLen = gi->xDrain ? 0 : gi->xInLen;
      traceExpandBefore(gi, leftOver);
      const int rc = gi->expander->cmExpandData(gi->expander, in, inLen, gi->expandBuf, gi->expandBufSize, &act,
                                                &status);
      gi->cmStatus = status;
      // Remembers where the output came from, for the traces and the left-over rule below: 0 for a
      // verb's data, 1 for the cipher's residual, 2 for the drain.
      gi->xFrom = gi->xDrain ? 2 : (gi->xIn == gi->encResidualBuff ? 1 : 0);
      traceExpandAfter(gi, leftOver, rc, act, status, blk->numBytes);
      gi->actSize = act;
      if (rc == RC_EXPAND_NOT_COMPRESSED && !gi->xDrain) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Assumed compressed file not compressed\n");
        TRACE_VA(TR_API, trSrcFile, __LINE__, "Restoring file data without expanding\n");
        TRACE_VA(TR_API, trSrcFile, __LINE__, "This shouldn't happen any more!!!\n");
        // The input is handed over as it stands. pend has to be set before dropExpander, which
        // clears xIn, and comprType goes to 0 so that the object's later verbs bypass expansion.
        gi->pend = gi->xIn;
        gi->pendLen = gi->xInLen;
        dropExpander(gi);
        gi->comprType = 0;
        continue;
      }
      if (rc != 0 && rc != ZOR_RC_FINISHED) {
        TRACE_VA(TR_API, trSrcFile, __LINE__,
                 rc == RC_EXPAND_TOO_MANY_BITS
                     ? "File was compressed with more LZW bits than this\nexpander could handle.\n"
                     : "Compressed file is corrupted and cannot be expanded.\n");
        dropExpander(gi);
        free(gi->decryptBuf);
        gi->decryptBuf = nullptr;
        return discardStream(a, static_cast<int16_t>(rc == RC_EXPAND_NOT_COMPRESSED ? RC_EXPAND_CORRUPT : rc));
      }
      if (rc == ZOR_RC_FINISHED || status == CM_FINISHED) {
        gi->xFeeding = 0;
        // Tells endStepWork that no drain is needed for this expander.
        gi->xDone = 1;
        gi->pend = gi->expandBuf;
        gi->pendLen = act;
        // The held-back bytes' expansion ended: the left-over delivery stops here, and the
        // receiver goes on with its output.
        if (leftOver && gi->xFrom == 1) return ZOR_RC_MORE_DATA;
        continue;
      }
      if (status == CM_OUTPUT_FULL) {
        gi->pend = gi->expandBuf;
        gi->pendLen = act;
        continue;
      }
      // Input used up: its output stays in the area until the area fills or the stream ends.
      gi->xFeeding = 0;
      // The input lay in the receive buffer, the decryption buffer or the residual buffer; the
      // pointer is dropped because the next verb reuses the first two.
      gi->xIn = nullptr;
      gi->xInLen = 0;
      continue;
    }
    if (gi->deferred) {
      const int16_t rc = endStepWork(a, gi, blk);
      if (rc == 0 || rc == 1) continue;  // 1: the new chunk is set up
      return rc;
    }
    return 0;
  }
}

// The result of an end or chunk verb's work: a failure on the way is traced.
int16_t endWorkResult(const apiGetInfo* gi, int16_t rc) {
  // A full buffer and the end of the object are normal results. After objEnded the abort reason
  // has already been traced by endStepWork.
  if (rc != 0 && rc != ZOR_RC_MORE_DATA && rc != ZOR_RC_FINISHED && !gi->objEnded)
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Got a rc = %d\n", rc);
  return rc;
}

// The settings of a new chunk, from its DistDedupChunk verb.
int16_t startChunk(S_DSANCHOR* a, apiGetInfo* gi, const unsigned char* v) {
  try {
    vbFields f(v);
    const uint16_t dataStart = f.u16(13);
    const uint32_t chunkLen = f.u32(15);
    const uint8_t compressed = f.u8(23);
    const unsigned char* sha = nullptr;
    uint16_t shaLen = 0;
    // The digest field may be at most 20 bytes, so that it fits serverSha.
    if (!varField(v, 19, dataStart, 20, &sha, &shaLen)) return RC_PROTOCOL;
    if (TEST_VERIFYSHAONRESTORE.on) {
      // The previous chunk's digest must be closed before serverSha and serverChunkLen are
      // overwritten, because it is compared with the values they still hold.
      int16_t rc = apiFinishChunkDigest(gi);
      if (rc != 0) return rc;
      // A digest field shorter than 20 bytes leaves zeros behind it, not the tail of the last
      // chunk's value.
      memset(gi->serverSha, 0, sizeof gi->serverSha);
      if (shaLen) memcpy(gi->serverSha, sha, shaLen);
      gi->serverChunkLen = chunkLen;
      int drc = 0;
      gi->chunkSha = new (std::nothrow) Digest(cryptoDigestSHA1, drc);
      if (!gi->chunkSha) return ZOR_RC_NO_MEMORY;
      const bool made = drc == 0;
      if (made) drc = gi->chunkSha->DigestInit();
      if (drc != 0) {
        TRACE_VA(TR_API, trSrcFile, __LINE__,
                 made ? "%s: could not initialize a new digest context, rc = %d\n"
                      : "%s: could not create a new digest, rc = %d\n",
                 "RestoreObj", drc);
        delete gi->chunkSha;
        gi->chunkSha = nullptr;
        return static_cast<int16_t>(drc);
      }
    }
    if (compressed) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Expanding Chunk while restoring\n");
      gi->comprType = 1;
      return setUpExpander(a, gi);
    }
    return 0;
  } catch (int rc) {
    // A field read beyond the verb arrives as a thrown int and becomes the return code.
    return static_cast<int16_t>(rc);
  }
}

// The data of a Data, ExtData or FramedData verb: the header of the object's first
// data, then deciphering, expansion and the copy.
int16_t dataPath(S_DSANCHOR* a, apiGetInfo* gi, const unsigned char* v, uint32_t code, DataBlk* blk) {
  DSDATA* ds = a->dsData;
  const unsigned char* data;
  uint32_t len;
  dataOf(v, code, &data, &len);
  // The dump takes the data as received, before the header is removed and before deciphering or
  // expansion.
  if (gi->dumpGet && len) fwrite(data, 1, len, gi->dumpGet);
  uint32_t skip = 0;
  if (gi->firstData) {
    bool encHdr = false;
    // A first byte of 0x80 announces the long header; any other value is itself the compression
    // type. Once part of a header is held, the next verb's data continues it, whatever its first
    // byte is.
    if (gi->hdrHave > 0 || (len > 0 && data[0] == ENC_MARKER)) {
      const uint32_t had = gi->hdrHave;
      // A header may be split over verbs. If the first brings 4 bytes, the next gives up to 7
      // more. A header of 11 bytes then makes skip 7; one of 10 bytes makes it 6, so the byte
      // collected too many is treated as data again.
      const uint32_t take = len < 11u - had ? len : 11u - had;
      memcpy(gi->hdrBuf + had, data, take);
      gi->hdrHave = static_cast<uint16_t>(had + take);
      if (gi->hdrHave < 11) return 0;  // the rest of the header is in the next verb
      uint32_t hdrLen = 11;
      // The bytes after the header, for the key check of older headers.
      const int16_t rc = parseEncrHeader(a, gi, data + (take > 0 ? take : 0), len - take, &hdrLen);
      gi->hdrHave = 0;
      if (rc != 0) return rc;
      skip = hdrLen > had ? hdrLen - had : 0;
      encHdr = true;
    } else if (code == VB_FramedData && ds->hdrCached) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Using cached header FramedData structured data type (%d)\n",
               ds->cachedHdr[1]);
      // The cached header stands in for the one missing from the stream: byte 1 is the structure
      // type, byte 0 the compression. hdrCached is cleared below, so one object uses it.
      if (ds->cachedHdr[1] != 2) return RC_RW_BAD_DATA_HEADER;
      gi->typeSeen = 1;
      gi->inSegment = 1;
      gi->segRemaining = kSegmentOpen;
      gi->comprType = ds->cachedHdr[0];
      ds->hdrCached = 0;
      gi->encrFlags = 0;
    } else if (len > 0) {
      gi->comprType = data[0];
      gi->encrFlags = 0;
      skip = 1;
    } else {
      // firstData is still set, so after an empty verb the next one is examined for the header.
      return 0;
    }
    (void)encHdr;
    gi->firstData = 0;
    if (gi->comprType) {
      const int16_t rc = setUpExpander(a, gi);
      if (rc != 0) return rc;
    }
  }
  if (skip > len) skip = len;
  data += skip;
  len -= skip;
  // The verb held nothing but the header.
  if (len == 0) return 0;
  if (gi->encrFlags && gi->crypto) {
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "Decrypting %d bytes of user data\n", static_cast<int>(len));
    unsigned outLen = 0;
    // Checked before the call, since the cipher writes to decryptBuf: the input plus its possible
    // residual has to fit.
    if (len + gi->crypto->encGetMaxResLen() > gi->decryptBufSize) return discardStream(a, 136);
    const int rc = gi->crypto->encData(0, const_cast<unsigned char*>(data), len, gi->decryptBuf, &outLen);
    if (rc != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "encData() failed, rc = %d\n", rc);
      return discardStream(a, static_cast<int16_t>(rc));
    }
    data = gi->decryptBuf;
    len = outLen;
    // The cipher may keep a short input to itself; its bytes then come out with a later verb or at
    // the end.
    if (len == 0) return 0;
  }
  if (gi->comprType && gi->expander) {
    // The data is referenced and not copied. It stays valid because a result other than 0 from
    // deliver leaves the verb loop before another receive.
    gi->xIn = data;
    gi->xInLen = len;
    gi->xFeeding = 1;
    gi->xDrain = 0;
  } else {
    gi->pend = data;
    gi->pendLen = len;
  }
  return deliver(a, blk);
}

// A part of an object's data (a partial restore): one segment of its own length, handed
// over as it comes.
int16_t partialData(S_DSANCHOR* a, apiGetInfo* gi, const unsigned char* v, uint32_t code, DataBlk* blk) {
  const unsigned char* data;
  uint32_t len;
  dataOf(v, code, &data, &len);
  if (gi->dumpGet && len) fwrite(data, 1, len, gi->dumpGet);
  gi->firstData = 0;
  // These settings make ApiWrite treat the bytes as the inside of a segment, so it looks for
  // neither a type byte nor a segment header. Expander and cipher are not involved.
  gi->typeSeen = 1;
  gi->inSegment = 1;
  gi->segHdrLen = 0;
  gi->segRemaining = len;
  if (len == 0) {
    gi->inSegment = 0;
    return 0;
  }
  gi->pend = data;
  gi->pendLen = len;
  return deliver(a, blk);
}

// The object's header in a BackInsNormEnhanced verb of its own: no stream type and no
// framing come in the data.
int16_t objectHeaderVerb(S_DSANCHOR* a, apiGetInfo* gi, const unsigned char* v) {
  // A header that is absent or too short leaves zeros, and byte 1 then fails the type test below.
  unsigned char hdr[11] = {0};
  try {
    vbFields f(v);
    if (f.u8(73)) {
      const unsigned char* p = nullptr;
      uint16_t n = 0;
      if (!varField(v, 74, 104, 11, &p, &n)) return RC_PROTOCOL;
      if (n) memcpy(hdr, p, n);
    }
  } catch (int e) {
    return static_cast<int16_t>(e);
  }
  if (hdr[1] != 2) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "SearchObj: unknown structured data type (%d)\n", hdr[1]);
    return RC_RW_BAD_DATA_HEADER;
  }
  gi->typeSeen = 1;
  gi->inSegment = 1;
  gi->segRemaining = kSegmentOpen;
  // Keeps dataPath from taking the first byte of the following data for a header.
  gi->firstData = 0;
  gi->comprType = hdr[0];
  return gi->comprType ? setUpExpander(a, gi) : 0;
}

// The verb loop of the data receiver.
int16_t readVerbs(S_DSANCHOR* a, DataBlk* blk) {
  DSDATA* ds = a->dsData;
  auto* gi = static_cast<apiGetInfo*>(ds->getInfo);
  Sess_o* s = ds->sessP;
  // A new receive happens only while the caller has room and the last verb's work returned 0,
  // which means nothing still points into the receive buffer.
  while (blk->numBytes < blk->bufferLen) {
    if (gi->networkDelay) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "Before receive of verb calling ThreadDelay with value %d ms\n",
               gi->networkDelay);
      usleep(static_cast<useconds_t>(gi->networkDelay) * 1000);
      TRACE_VA(TR_API, trSrcFile, __LINE__, "AfterThreadDelay\n");
    }
    unsigned char* v = nullptr;
    int rc = s->sessRecvVerb(&v);
    if (rc != 0) {
      TRACE_VA(TR_API, trSrcFile, __LINE__, "sessRecvVerb received rc = %d\n", rc);
      return static_cast<int16_t>(rc);
    }
    const uint32_t code = GetVerbCode(v);
    // startChunk reads a held-back chunk verb again through this pointer, possibly in a later
    // call.
    gi->lastVerb = v;
    gi->verbCode = code;
    gi->verbLen = GetVerbLen(v);
    if (TR_VERBDETAIL) trPrintVerb(trSrcFile, __LINE__, v);
    int16_t r = 0;
    switch (code) {
      case VB_Data:
      case VB_ExtData:
      case VB_FramedData:
        r = dataPath(a, gi, v, code, blk);
        break;
      case VB_Confirm:
        answerConfirm(s);
        break;
      case VB_EndTxn:
        return endTxnResult(gi, v);
      case VB_EndObjData:
      case VB_EndFramedData: {
        TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__,
                 "EndObjData: getInfoP->actSize %d, getInfoP->curPos %d, numBytes %d\n",
                 traceActSize(gi), traceCurPos(gi), static_cast<int>(blk->numBytes));
        const uint32_t at = code == VB_EndObjData ? 12 : 23;
        // A verb too short to carry a reason counts as having none. The value is stored because
        // endStepWork reports it after the remaining data, perhaps calls later.
        gi->endReason = GetVerbLen(v) > at ? v[at] : 0;
        if (gi->hdrHave) return RC_PROTOCOL;  // the header never completed
        gi->deferred = code;
        gi->endStep = 0;
        r = endWorkResult(gi, deliver(a, blk));
        break;
      }
      case VB_PartialObjData:
      case VB_PartialObjDataEnh:
        r = partialData(a, gi, v, code, blk);
        break;
      case VB_BackInsNormEnhanced:
        r = objectHeaderVerb(a, gi, v);
        break;
      case VB_StreamMarker:
        break;
      case VB_DistDedupChunk:
        TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__,
                 "DistDedupChunkVerb: getInfoP->actSize %d, getInfoP->curPos %d, numBytes %d\n", traceActSize(gi),
                 traceCurPos(gi), static_cast<int>(blk->numBytes));
        gi->deferred = VB_DistDedupChunk;
        gi->endStep = 0;
        r = endWorkResult(gi, deliver(a, blk));
        break;
      case VB_EndDataStream: {
        const unsigned char* p = nullptr;
        uint16_t n = 0;
        // The length is tested first because GetTwo reads bytes 13 and 14.
        if (GetVerbLen(v) < 15 || !varField(v, 15, GetTwo(v + 13), 16, &p, &n)) return RC_PROTOCOL;
        memset(gi->serverMd5, 0, sizeof gi->serverMd5);
        if (n) memcpy(gi->serverMd5, p, n);
        gi->serverMd5Seen = 1;
        break;
      }
      default:
        unexpectedVerb(v, code);
        return ZOR_RC_UNEXPECTED;
    }
    if (r != 0) return r;
  }
  return ZOR_RC_MORE_DATA;
}

}  // namespace

int16_t apiFinishChunkDigest(apiGetInfo* gi) {
  if (!gi->chunkSha) return 0;
  cryptoDigestValue d;
  const int rc = gi->chunkSha->DigestFinal(&d);
  // Deleted before the result is tested, so both paths release it and a second call finds no
  // digest and returns 0.
  delete gi->chunkSha;
  gi->chunkSha = nullptr;
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "Failure %d generating digest for buffer %s\n", rc, "RestoreObj");
    return static_cast<int16_t>(rc);
  }
  memcpy(gi->computedSha, d.value, sizeof gi->computedSha);
  if (TR_DEDUP) {
    char mine[41], theirs[41];
    for (size_t i = 0; i < 20; ++i) {
      // Each byte becomes two digits and a terminator that the next pair overwrites; 20 bytes fill
      // 40 characters and leave the terminator in the last place.
      snprintf(mine + 2 * i, 3, "%02x", gi->computedSha[i]);
      snprintf(theirs + 2 * i, 3, "%02x", gi->serverSha[i]);
    }
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__,
             "\ncurrent chunk SHA1: %s length: %d\nServer value  SHA1: %s length: %d\n", mine,
             static_cast<int>(gi->shaBytes), theirs, static_cast<int>(gi->serverChunkLen));
  }
  if (memcmp(gi->computedSha, gi->serverSha, sizeof gi->serverSha) != 0)
    TRACE_VA(TR_DEDUP, trSrcFile, __LINE__, "SHA1: Failed to compare SHA1 digest on current chunk\n");
  // A difference is traced and does not change the result; the byte count starts again for the
  // next chunk.
  gi->shaBytes = 0;
  return 0;
}

// Removes the structured framing: one type byte, then segments of a 9-byte header and data. The
// position is kept in gi, so a verb or a full buffer may split the stream anywhere. For a type
// byte and a segment of 5 bytes, used goes 1, 10, 15.
int16_t ApiWrite(apiGetInfo* gi, const unsigned char* src, DataBlk* blk, uint32_t length, uint32_t verbCode,
                 uint32_t verbLen, uint32_t* taken) {
  TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "ApiWrite verb is %X bufSize is %d verbLen is %d\n", verbCode,
           static_cast<int>(length), static_cast<int>(verbLen));
  uint32_t used = 0;
  int16_t rc = 0;
  while (used < length) {
    if (!gi->typeSeen) {
      gi->structType = src[used];
      if (gi->structType != 2) {
        TRACE_VA(TR_API, trSrcFile, __LINE__, "ApiWrite: unknown structured data type (%d)\n", gi->structType);
        *taken = used;
        return RC_RW_BAD_DATA_HEADER;
      }
      gi->typeSeen = 1;
      ++used;
      continue;
    }
    if (!gi->inSegment) {
      // If 4 header bytes end this input, they are kept and the call succeeds with all input
      // taken; the next call wants the other 5.
      const uint32_t want = 9u - gi->segHdrLen;
      const uint32_t n = length - used < want ? length - used : want;
      memcpy(gi->segHdr + gi->segHdrLen, src + used, n);
      gi->segHdrLen = static_cast<uint16_t>(gi->segHdrLen + n);
      used += n;
      if (gi->segHdrLen < 9) break;
      gi->segRemaining = GetEight(gi->segHdr + 1);
      gi->inSegment = 1;
      gi->segHdrLen = 0;
      // An empty segment closes at once, so the next byte begins another header.
      if (gi->segRemaining == 0) gi->inSegment = 0;
      continue;
    }
    uint32_t n = length - used;
    // The narrowing is exact, since segRemaining is smaller than the 32-bit n here.
    if (gi->segRemaining != kSegmentOpen && n > gi->segRemaining) n = static_cast<uint32_t>(gi->segRemaining);
    const uint32_t room = blk->bufferLen - blk->numBytes;
    const uint32_t k = n < room ? n : room;
    if (k) {
      memcpy(blk->bufferPtr + blk->numBytes, src + used, k);
      feedChunkDigest(gi, src + used, k, &rc);
      blk->numBytes += k;
      used += k;
      if (gi->segRemaining != kSegmentOpen) {
        gi->segRemaining -= k;
        if (gi->segRemaining == 0) gi->inSegment = 0;
      }
      // Leaves only after the counters have moved, so taken covers the bytes already copied.
      if (rc != 0) break;
    }
    if (k == n && k)
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "ApiWrite moving last %d bytes, numBytes %d\n",
               static_cast<int>(k), static_cast<int>(blk->numBytes));
    // Also reached with k at 0, when an earlier segment filled the buffer exactly and more data
    // follows.
    if (k < n) {
      TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "ApiWrite moving %d bytes, numBytes %d\n", static_cast<int>(k),
               static_cast<int>(blk->numBytes));
      *taken = used;
      return ZOR_RC_MORE_DATA;
    }
  }
  *taken = used;
  return rc;
}

int16_t RestoreObj(S_DSANCHOR* a, DataBlk* blk) {
  auto* gi = static_cast<apiGetInfo*>(a->dsData->getInfo);
  if (!gi) return ZOR_RC_BAD_CALL_SEQUENCE;
  // Tested before objEnded, so a call without room gets 2200 even after the object's end.
  if (blk->numBytes >= blk->bufferLen) return ZOR_RC_MORE_DATA;
  if (gi->objEnded) return ZOR_RC_FINISHED;
  // What the last call left behind has to go out before a receive replaces the verb it points
  // into.
  int16_t rc = deliver(a, blk);
  if (rc != 0) return rc;
  rc = readVerbs(a, blk);
  if (rc == 0 && blk->numBytes >= blk->bufferLen) rc = ZOR_RC_MORE_DATA;
  return rc;
}

void apiTraceDataHeader(const unsigned char* h) {
  const uint8_t version = h[1], compr = h[2], encr = h[3];
  const uint8_t dedup = version <= 3 ? 0 : h[10];
  const char* kind = encr == 0 ? "NONE" : (encr & ENC_KEY_CLIENT) ? "CLIENTENCRKEY" : "USERENCR";
  // The bits are tested from the highest down, so a value with several set is named after the
  // highest.
  const char* alg = encr == 0 ? "NONE"
                    : (encr & 0x04) ? "QRN_256BIT_AES"
                    : (encr & 0x02) ? "QRN_128BIT_AES"
                    : (encr & 0x01) ? "QRN_56BIT_DES"
                                    : "UNKNOWN";
  TRACE_VA(TR_API, trSrcFile, __LINE__,
           "fdb: vers: %d, build: %d, mod: %d, comp: %#2.2x, encrType: %s, encrAlg %s checksum: %#8.8x, clientDedup: "
           "%#2.2x\n",
           version, h[4], h[5], compr, kind, alg, GetFour(h + 6), dedup);
}

int16_t GetLeftOver(S_DSANCHOR* a, DataBlk* blk) {
  auto* gi = static_cast<apiGetInfo*>(a->dsData->getInfo);
  if (!gi) return ZOR_RC_BAD_CALL_SEQUENCE;
  TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "GetLeftOver Called GetLeftOver verb is %X \n", gi->verbCode);
  if (gi->objEnded) return ZOR_RC_FINISHED;
  if (gi->deferred == VB_EndObjData || gi->deferred == VB_EndFramedData)
    TRACE_VA(TR_API_DETAIL, trSrcFile, __LINE__, "getInfoP->actSize %d, encResidual %d\n",
             static_cast<int>(gi->actSize), gi->encResidual);
  const int16_t rc = gi->deferred ? endWorkResult(gi, deliver(a, blk, true)) : deliver(a, blk, true);
  // With nothing left over the object is still open, because its end verb has not been worked off;
  // the caller is told to go on with 2200.
  return rc == 0 ? ZOR_RC_MORE_DATA : rc;
}

int16_t ApiCheckKeyValidity(const unsigned char* block, uint32_t blockLen, uint8_t encryptionType, char* key,
                            uint32_t checkValue) {
  int rc = 0;
  // A cipher of its own is used for the trial, so the one that deciphers the object does not
  // advance.
  Crypto* c = new_Crypto(static_cast<char>(encryptionType & 0x07), &rc);
  if (!c || rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: error %d creating encrypt object.\n", "ApiCheckKeyValidity()", rc);
    delete_Crypto(c);
    return static_cast<int16_t>(rc ? rc : ZOR_RC_NO_MEMORY);
  }
  unsigned char in[64], out[128];
  // The check covers the first 10 plain bytes, and the cipher may hold back up to its residual
  // length. If that were 16, 26 bytes would be wanted; a block of 20 would be given whole.
  const uint32_t want = c->encGetMaxResLen() + 10;
  const uint32_t n = blockLen < want ? blockLen : (want < sizeof in ? want : sizeof in);
  memcpy(in, block, n);
  unsigned outLen = 0;
  rc = c->encDataInit(ENC_DECRYPT, key);
  if (rc == 0) rc = c->encData(0, in, n, out, &outLen);
  if (rc != 0) {
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: encData() failed, rc = %d\n", "ApiCheckKeyValidity()", rc);
  } else if (outLen < 10 || Crypto::encChecksum(out, 10) != checkValue) {
    // Fewer than 10 plain bytes cannot be checked and count as a wrong key.
    TRACE_VA(TR_API, trSrcFile, __LINE__, "%s: checksum data does not match.\n", "ApiCheckKeyValidity()");
    rc = RC_RW_WRONG_KEY;
  }
  // The trial output is readable object data, so it is wiped from the stack whether the check
  // passed or failed.
  encWipe(out, sizeof out);
  delete_Crypto(c);
  return static_cast<int16_t>(rc);
}
