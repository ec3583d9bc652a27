/* Records of the library-owned buffers: the application fills a session verb buffer the
   library lends and sends it without a copy.  Included by zorapitypes.h. */
#ifndef ZORAPIBUF_H
#define ZORAPIBUF_H

/* The data area of a lent buffer. */
#define ZOR_BUFFER_DATA_LENGTH 1048564

#define kvtRequestBufferInVersion 1
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
} kvtRequestBufferIn_t;

#define kvtRequestBufferOutVersion 1
typedef struct {
  uint16_t stVersion;
  /* The handle and the data pointer belong to the same lent buffer. The application keeps both,
     because the send and release records ask for the pair and ZOR_RC_BUFF_MISMATCH reports a
     pointer that is not this handle's. At 8 bits, the handle has 256 possible values. */
  uint8_t kvtBufferHandle;
  char* dataPtr;
  uint32_t bufferLen;
} kvtRequestBufferOut_t;

#define kvtSendBufferDataInVersion 1
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint8_t kvtBufferHandle;
  char* dataPtr;
  /* Counts the bytes filled, not the capacity. A value of 1048565 is one more than
     ZOR_BUFFER_DATA_LENGTH, the case that ZOR_RC_BUFF_TOO_MUCH_DATA reports. */
  uint32_t numBytes;
} kvtSendBufferDataIn_t;

typedef struct {
  uint16_t stVersion;
} kvtSendBufferDataOut_t;

#define kvtReleaseBufferInVersion 1
/* Carries the same handle and pointer pair as the send record but no length, since giving a buffer
   back moves no data. */
typedef struct {
  uint16_t stVersion;
  kvtUint32_t kvtHandle;
  uint8_t kvtBufferHandle;
  char* dataPtr;
} kvtReleaseBufferIn_t;

typedef struct {
  uint16_t stVersion;
} kvtReleaseBufferOut_t;

typedef kvtRequestBufferIn_t zorRequestBufferIn_t;
typedef kvtRequestBufferOut_t zorRequestBufferOut_t;
typedef kvtSendBufferDataIn_t zorSendBufferDataIn_t;
typedef kvtSendBufferDataOut_t zorSendBufferDataOut_t;
typedef kvtReleaseBufferIn_t zorReleaseBufferIn_t;
typedef kvtReleaseBufferOut_t zorReleaseBufferOut_t;

/* The checked layouts need 8-byte pointers. In kvtRequestBufferOut_t the handle ends at 3 and
   dataPtr is aligned up to 8; with 4-byte pointers it would land at 4 and its check would not
   hold. */
ZOR_API_ASSERT(sizeof(kvtRequestBufferIn_t) == 8, "kvtRequestBufferIn_t size");
ZOR_API_ASSERT(offsetof(kvtRequestBufferOut_t, kvtBufferHandle) == 2, "kvtRequestBufferOut_t.kvtBufferHandle");
ZOR_API_ASSERT(offsetof(kvtRequestBufferOut_t, dataPtr) == 8, "kvtRequestBufferOut_t.dataPtr");
ZOR_API_ASSERT(offsetof(kvtRequestBufferOut_t, bufferLen) == 16, "kvtRequestBufferOut_t.bufferLen");
ZOR_API_ASSERT(sizeof(kvtRequestBufferOut_t) == 24, "kvtRequestBufferOut_t size");
ZOR_API_ASSERT(offsetof(kvtSendBufferDataIn_t, kvtBufferHandle) == 8, "kvtSendBufferDataIn_t.kvtBufferHandle");
ZOR_API_ASSERT(offsetof(kvtSendBufferDataIn_t, dataPtr) == 16, "kvtSendBufferDataIn_t.dataPtr");
ZOR_API_ASSERT(offsetof(kvtSendBufferDataIn_t, numBytes) == 24, "kvtSendBufferDataIn_t.numBytes");
ZOR_API_ASSERT(sizeof(kvtSendBufferDataIn_t) == 32, "kvtSendBufferDataIn_t size");
ZOR_API_ASSERT(offsetof(kvtReleaseBufferIn_t, dataPtr) == 16, "kvtReleaseBufferIn_t.dataPtr");
ZOR_API_ASSERT(sizeof(kvtReleaseBufferIn_t) == 24, "kvtReleaseBufferIn_t size");

#endif
