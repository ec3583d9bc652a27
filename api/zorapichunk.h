/* Records of the calls for applications that cut their own deduplicated chunks: the
   chunk query and the chunk send.  Included by zorapitypes.h. */
#ifndef ZORAPICHUNK_H
#define ZORAPICHUNK_H

#define ZOR_SHA_TYPE_SHA1_160BIT 1
#define ZOR_SHA1_LENGTH 20

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint8_t shaType;
  unsigned char* shaValue; /* ZOR_SHA1_LENGTH bytes */
  uint32_t chunkSize;
  char stgPoolName[ZOR_MAX_STGPOOL_LENGTH + 1];
} zorQueryChunkIn_t;

typedef struct {
  uint16_t stVersion;
  uint8_t found; /* non-zero: the chunk is stored already */
} zorQueryChunkOut_t;

typedef struct {
  uint16_t stVersion;
  zorUint32_t zorHandle;
  uint8_t shaType;
  unsigned char* shaValue; /* ZOR_SHA1_LENGTH bytes */
  uint32_t chunkSize;
  char stgPoolName[ZOR_MAX_STGPOOL_LENGTH + 1];
  uint8_t chunkFlag;
  zorBool_t sendData;
  DataBlk* dataBlk; /* chunkSize bytes of data when sendData is set */
} zorSendChunkIn_t;

ZOR_API_ASSERT(offsetof(zorQueryChunkIn_t, shaValue) == 16, "zorQueryChunkIn_t.shaValue");
ZOR_API_ASSERT(offsetof(zorQueryChunkIn_t, chunkSize) == 24, "zorQueryChunkIn_t.chunkSize");
ZOR_API_ASSERT(offsetof(zorQueryChunkIn_t, stgPoolName) == 28, "zorQueryChunkIn_t.stgPoolName");
ZOR_API_ASSERT(sizeof(zorQueryChunkIn_t) == 64, "zorQueryChunkIn_t size");
ZOR_API_ASSERT(sizeof(zorQueryChunkOut_t) == 4, "zorQueryChunkOut_t size");
ZOR_API_ASSERT(offsetof(zorSendChunkIn_t, chunkFlag) == 59, "zorSendChunkIn_t.chunkFlag");
ZOR_API_ASSERT(offsetof(zorSendChunkIn_t, sendData) == 60, "zorSendChunkIn_t.sendData");
ZOR_API_ASSERT(offsetof(zorSendChunkIn_t, dataBlk) == 64, "zorSendChunkIn_t.dataBlk");
ZOR_API_ASSERT(sizeof(zorSendChunkIn_t) == 72, "zorSendChunkIn_t size");

#endif
