// Backup stream of one object: a version byte (5), then blocks, each a header
// (type 1 byte, length high 4 bytes, length low 4 bytes, big-endian; version 1
// streams: type and a 4-byte length) followed by its bytes.  The structured
// ACL block (35) comes first, then the data block (2).
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"

struct ParentRef;
struct fileSpec_t;
struct fioObjHandle_t;

enum : uint8_t {
  SDB_PLAIN_ACL = 17,
  SDB_STRUCT_ACL = 35,
  SDB_XATTR = 51,  // the extended-attribute sub-stream
  SDB_END_METADATA = 99,
  SDB_DATA = 2,
  SDB_EOF = 0,
  SDB_END_TABLE = 1,
};

enum : uint32_t {
  FIO_STREAM_MAGIC = 0x0F1E2D3Cu,
  FIO_STREAM_VERSION = 5,
  FIO_BLOCK_HDR_LEN = 9,
  FIO_BLOCK_HDR_LEN_V1 = 5,
  FIO_WHOLE_BLOCK_MIN = 64512,
};

// Send-marker record of the backup engine (the fields fioRead reads and writes).
struct sendMarkerState {
  int32_t enabled;
  int32_t bInMetadata;
  int32_t metadataPending;
  int32_t dataBegun;
  int32_t metadataEnded;
  int32_t word5;  // marker mode of cuSendMarker (1: data verbs carry a header byte)
  int32_t bSendMetadataMarker;
  int32_t bSentMetadataMarker;
  int32_t sendDataMarker;
  int32_t dataMarkerSent;
  int32_t markerState;  // set by cuSendMarker when a metadata marker went out
  int32_t cacheHeaders;
  uint8_t versionCache;
  uint8_t headerCache[FIO_BLOCK_HDR_LEN];
  uint16_t word16;
  int32_t dataHeaderCached;
};

// One row of the block table.
typedef int (*sdbOpen_t)(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint64_t* size,
                         void** mech, fioObjHandle_t* obj);
typedef int (*sdbClose_t)(void* mech);
typedef int (*sdbRead_t)(void* mech, unsigned char* buf, uint32_t len, uint32_t* count);
typedef int (*sdbWrite_t)(void* mech, const unsigned char* buf, uint32_t len, uint32_t* count);

enum : uint32_t { SDB_OP_END = 0, SDB_OP_SKIP = 1, SDB_OP_STREAM = 2, SDB_OP_WHOLE = 3 };
enum : uint32_t { SDB_ALL = 0, SDB_FILES = 1, SDB_DIRS = 2, SDB_SYSOBJ = 3 };

struct sdbRow_t {
  uint32_t blockType;
  uint32_t appliesTo;
  uint32_t readOp;
  uint32_t writeOp;
  sdbOpen_t open;
  sdbClose_t close;
  sdbRead_t read;
  sdbWrite_t write;
  uint32_t word;
  uint32_t streamKind;  // 1 metadata, 2 data, 0 none
};
extern const sdbRow_t sdbVector[];

// Stream handle flags.
constexpr uint32_t FIO_SF_NO_ATTRIB = 0x01;
constexpr uint32_t FIO_SF_MECH_OPEN = 0x02;
constexpr uint32_t FIO_SF_OBJ_OPEN = 0x04;
constexpr uint32_t FIO_SF_VERSION_DONE = 0x08;
constexpr uint32_t FIO_SF_IN_BLOCK = 0x10;
constexpr uint32_t FIO_SF_NO_DATA = 0x20;

struct fioStream_t {
  uint32_t magic;
  uint16_t type;
  Attrib attrib;
  uint32_t row;
  uint32_t flags;
  fioObjHandle_t* obj;
  void* mech;
  uint64_t remaining;
  unsigned char* blockBuf;
  uint32_t bufPos;
  uint64_t blockDone;
  unsigned char header[FIO_BLOCK_HDR_LEN];
  uint16_t streamVersion;
  uint16_t headerSize;
  uint32_t headerCollected;
  uint32_t markersAllowed;
  unsigned char dataHdrBytes[12];
  uint8_t dataHdrVersion;
  unsigned char dataHdr[12];
  uint8_t dataHdrLen;
  uint32_t dataHdrCollected;
  fileSpec_t* fspec;
  // private
  void* hookArg;
  uint32_t blockLen;        // whole-block rows: bytes in blockBuf
  uint32_t blockCap;        // capacity of blockBuf
  int mechRow;              // row whose mechanism is open (write side), -1 none
  int failed;               // a write failed: the restore is discarded at close
  int ended;                // the end-of-stream block was seen
  int padding;              // read side: the file shrank, the block is filled with zeros
  uint64_t padded;          // zero bytes sent for a shrunk file
  Attrib savedAttrib;       // type 64: attributes to put back on failure
  int restoreSaved;
  ParentRef* parent;        // write types: the object's name resolved once (owned), else null
};

int fioOpen(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, fioStream_t** handle);
// fioOpen with the object's name resolved already (parent, copied; null: fioOpen resolves
// it).  A write type's checks, its object handle and the attribute changes of its close
// all work from that one resolution (fiopath.h).
int fioOpenAt(fileSpec_t* fspec, Attrib* attrib, uint16_t type, void* hookArg, fioStream_t** handle,
              const ParentRef* parent);
// A name to read that no longer holds the file the walk saw.
inline constexpr int RC_FIO_NOT_THE_FILE = RC_ACCESS_DENIED;
// fioOpen of a regular file for reading (type 1 or 8) that must still be the file the walk
// saw: its name is not followed if it is a link now, it must hold a regular file and,
// when inode is not 0, one whose inode has those low 32 bits; the stream's descriptor must
// be that file.  *st gets the descriptor's status (zero when the stream has none).
// RC_FIO_NOT_THE_FILE when the name holds anything else.
int fioOpenRegular(fileSpec_t* fspec, Attrib* attrib, uint16_t type, uint32_t inode, fioStream_t** handle,
                   struct stat* st);
// fioGetAttrib of fspec's object, not following a link: read in its folder, which
// must still be the folder the walk saw when fspec knows it (RC_FIO_NOT_THE_FILE if not).
int fioGetAttribSeen(fileSpec_t* fspec, Attrib* a);
// The status of the stream's open descriptor; RC_BAD_HANDLE when it has none.
int fioStreamStat(fioStream_t* h, struct stat* st);
int fioRead(fioStream_t* h, unsigned char* buf, uint32_t len, uint32_t* placed, sendMarkerState* sm);
int fioWrite(fioStream_t* h, const unsigned char* buf, uint32_t len, uint32_t* consumed);
int fioGotoStart(fioStream_t* h);
int fioClose(fioStream_t* h);
int fioPrepareForPFR(fioStream_t* h, uint64_t length);
void fioResetHandleMarkers(fioStream_t* h);
int MakeEmptyFile(fioStream_t* h);
int SearchVector(uint32_t blockType);
