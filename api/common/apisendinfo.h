// The send sub-block of a handle (DSDATA::sendInfo) and the send description of the object
// being sent, shared by the plain, compressed, enciphered and deduplicated data paths.
#pragma once

#include <cstdint>
#include <cstdio>

#include "api/zorapitypes.h"
#include "common/cu/cudatastream.h"

struct cmCompress_t;
struct fileSpec_t;
struct xferObject_t;
class Crypto;
class Digest;

// The send description: one per object, made with the send sub-block.
struct apiSendDescr {
  int32_t sendType;
  fileSpec_t* fileSpec;  // the object's name; lives only during the object send call
  uint8_t objType;
  kvtObjAttr objAttr;    // the caller's attributes, with the owner the object goes under
  uint32_t verbCount;    // data verbs of the object sent so far
  uint32_t bytesTaken;   // bytes taken from the caller's last block
  char* archDescr;
  uint8_t compressType;  // 0 none, 2 LZW
  uint16_t mountWait;    // 1 wait for a mount, 2 do not
  uint32_t cmpLastOut, cmpCallBytes, cmpStep;
  int32_t compressAlways;  // 0 follow the option, 1 yes, 2 no
  uint8_t encrypt;
};

// The send sub-block of a handle: one object at a time.
struct apiSendInfo {
  int32_t prefixDone;
  unsigned char* compInBuf;
  cuDataStream_t verbBuf;  // the data verb being filled
  uint64_t totalRead;
  uint64_t totalSent;
  uint16_t reserve;
  unsigned char* wireAttrib;
  uint16_t wireLen;
  apiSendDescr* sendObj;
  cmCompress_t* compressor;
  xferObject_t* xferBuf;   // the enciphering transfer of the uncompressed path (calloc)
  unsigned char* encrBuf;  // compressed output waiting for the cipher
  Crypto* crypto;
  uint64_t sizeEstimate;
  // Under TEST_APIDATAFILE: the stream as sent (the data bytes of every data verb) and
  // the application's data as given.
  FILE* sendFile;
  FILE* appFile;
  int32_t distDedup;
  Digest* digest;        // MD5 of the object's data, while it is sent deduplicated
  uint64_t dedupTotal;   // bytes of the chunks whose data was sent
  int32_t appChunks;     // the application cuts the chunks itself (no digest)
  uint16_t networkDelay; // milliseconds before each data verb (a test's)
  // Working state of the paths.
  uint64_t dataSize;     // the data size of the transaction rules
  int32_t grewTraced;    // the trace of a send that grew and goes on, this call
};
