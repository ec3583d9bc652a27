// Restore and retrieve: the get sub-block of a handle, from kvtBeginGetDataEx to
// kvtEndGetDataEx, and the receiver that turns the server's data verbs of one object
// back into the application's bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "api/zorapitypes.h"

struct S_DSANCHOR;
struct DSDATA;
class Sess_o;
class Crypto;
class Digest;
struct cmExpand_t;

// The bytes that stand for "the chunk protocol carried the digest" in EndDataStream: the
// end-to-end digest of an object whose chunks the application supplied.
constexpr unsigned char MD5CHUNKPROTOCOL[16] = {'C', 'H', 'U', 'N', 'K', ' ', 'P', 'R',
                                                'O', 'T', 'O', 'C', 'O', 'L', 'A', 'H'};

struct apiGetInfo {
  // Per object, reset by kvtGetObj.
  uint16_t firstData;      // the next data verb is the object's first
  uint16_t comprType;      // 0: not compressed, else expanded through expander
  const unsigned char* pend;  // bytes received and not yet handed over (in the last verb,
  uint32_t pendLen;           // decryptBuf, expandBuf or encResidualBuff)
  const unsigned char* xIn;   // input the expander has not finished with
  uint32_t xInLen;
  int32_t xFeeding;        // the expander is to be called again (with xIn, or to drain)
  int32_t xDrain;          // draining: the expander is called with no input
  int32_t xDone;           // the expander reached the end of its stream
  uint8_t xFrom;           // what expandBuf's output came from: 0 data, 1 held-back bytes, 2 the drain
  uint32_t deferred;       // the end or chunk verb whose work waits behind pending output
  int32_t endStep;         // progress of that work
  uint8_t endReason;       // abort reason of the end verb
  const unsigned char* lastVerb;  // the verb most recently received
  uint32_t verbCode, verbLen;
  uint32_t inSegment, typeSeen;
  unsigned char segHdr[9];
  uint16_t segHdrLen;
  uint64_t segRemaining;
  uint16_t structType;
  unsigned char hdrBuf[11];  // an encryption header collected over verbs
  uint16_t hdrHave;
  int32_t cmStatus;
  uint32_t actSize;        // expanded bytes in expandBuf not yet handed over
  cmExpand_t* expander;
  unsigned char* expandBuf;
  uint32_t expandBufSize;
  Crypto* crypto;
  unsigned char* decryptBuf;
  uint32_t decryptBufSize;
  uint8_t encrFlags;
  unsigned char encResidualBuff[32];  // a cipher's last output: 16 bytes at most
  int32_t encResidual;
  char objEncrKey[69];
  int32_t objEnded;
  int32_t md5Active;
  Digest* md5Digest;
  unsigned char serverMd5[16];
  int32_t serverMd5Seen;   // an EndDataStream was read for this object
  Digest* chunkSha;
  unsigned char serverSha[20];
  uint32_t serverChunkLen;
  unsigned char computedSha[20];
  uint32_t shaBytes;
  uint64_t totalBytes;
  // Per restore.
  int32_t txnActive;       // until the server's EndTxn is read
  int32_t mountWait;
  uint32_t hdrOverhead;
  uint16_t networkDelay;
  FILE* dumpGet;
  FILE* dumpApp;
};

// Frees the sub-block and everything it holds; nothing when absent.
void apiReleaseGetInfo(DSDATA* ds);
// Releases the per-object resources (expander, buffers, cipher, digests).
void apiGetReleaseObject(apiGetInfo* gi);

// The data receiver: reads verbs until the caller's buffer is full (2200) or the object
// ends (121); a failure otherwise.
int16_t RestoreObj(S_DSANCHOR* a, DataBlk* blk);
// Finishes the last chunk's SHA-1 under VERIFYSHAONRESTORE (none: 0): a difference from
// the server's value is only traced; 0 or the digest's failure.
int16_t apiFinishChunkDigest(apiGetInfo* gi);
// Traces what the object's data header (its 11 bytes, the marker first) declares.
void apiTraceDataHeader(const unsigned char* header);
// Hands over what the previous call left pending: 2200 (go on reading if room is left),
// 121 at the object's end, or a failure.
int16_t GetLeftOver(S_DSANCHOR* a, DataBlk* blk);
// Copies length bytes of object data through the structured framing into the caller's
// buffer: 0 when all were taken, 2200 when the buffer filled first (*taken says how many
// were), 150 for a framing type other than 2, or a digest failure.
int16_t ApiWrite(apiGetInfo* gi, const unsigned char* src, DataBlk* blk, uint32_t length, uint32_t verbCode,
                 uint32_t verbLen, uint32_t* taken);
// 0 when key opens the data that follows an encryption header of version 4 or older,
// 4580 when its check value differs, or the cipher's code.
int16_t ApiCheckKeyValidity(const unsigned char* block, uint32_t blockLen, uint8_t encryptionType, char* key,
                            uint32_t checkValue);

// Builds and sends the request verb for count objects: 0, 136 without a buffer, 2231 for a
// partial restore the server cannot do, or the send's code.
int16_t ApiObjRtrv(Sess_o* sess, const dsStruct64_t* objIds, uint16_t count, uint8_t repository, int mountWait,
                   const PartialObjData* ranges, uint32_t tocSetToken);
// The verb ApiObjRtrv sends, built into out (room bytes): its length, or 0 when it does not fit.
uint32_t ApiBuildObjRtrv(unsigned char* out, uint32_t room, const dsStruct64_t* objIds, uint16_t count,
                         uint8_t repository, int mountWait, const PartialObjData* ranges, uint32_t tocSetToken);

// The table-of-contents set token left by the last query that loaded one (0: none).
extern std::atomic<uint32_t> globalTocSetToken;
