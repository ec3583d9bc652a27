// Sending one object of a backup or archive transaction: its attributes refreshed where
// the copy group asks, its object-information block, the insert verb, and its contents
// as data verbs, compressed or encrypted on the way.  The first data verb of an object
// starts with the 11-byte data header below.
#pragma once

#include <cstdint>

#include "common/ba/status/txnblock.h"
#include "common/ut/base/rc.h"

class Crypto;
class DedupMT;
class DataChunk;
struct cmCompress_t;
struct fioStream_t;
class Sess_o;
class dcObject;
struct Attrib;
struct dsConfirmSet;
struct fileSpec_t;
struct idObject_t;

// The data header at the start of an object's first data verb.
enum : unsigned {
  SD_DATA_HDR_LEN = 11,
  SD_DATA_HDR_MARK = 0x80,
  SD_DATA_HDR_VERSION = 5,
  SD_DATA_HDR_BUILD = 0x29,
  SD_SHORT_HDR_LEN = 4,
  SD_EXT_HDR_LEN = 12,
  SD_COMPRESS_SHORT_READ = 0x7FFC,  // input buffer of the compressed path without extended verbs
};

// Return codes of the sender.
enum : int {
  SD_RC_CHANGED = 153,          // the object changed while it was read
  SD_RC_GREW = RC_DATA_GREW,    // compressed data larger than the original
  SD_RC_ATTRIB_REREAD = RC_READ_FAILED,  // the attributes cannot be read again
  SD_RC_NO_COMPRESSOR = 154,
  SD_RC_NOT_THE_FILE = RC_ACCESS_DENIED,  // a file to be read is no longer that regular file (a link took its place)
};

// Transfer report (code 67) of the sender.
struct sdTransferReport_t {
  int32_t kind;                 // 16 bytes sent, 18 bytes read
  int32_t zero;
  uint64_t bytes;
  double elapsedUs;
  uint8_t source;               // 1 plain or single verb, 2 read for compression, 3 compressed verb
};

// Writes the 11-byte data header at out.
void sdPutDataHeader(unsigned char* out, uint8_t compression, uint8_t encryption, uint32_t checksum);

// What the send of one object is given.
struct sdSendArgs {
  Sess_o* sess = nullptr;
  TxnBlock* item = nullptr;               // the object, its kind and its counters
  baStatusCallback_t cb = nullptr;        // the status callback, or null
  void* cbData = nullptr;
  dsConfirmSet* confirm = nullptr;        // the confirm set, or null
  int compressAlways = 0;                 // compressed data that grew is sent as it is
  idObject_t* ids = nullptr;              // user numbers to owner names, or null
  dcObject* subfile = nullptr;            // the subfile cache, or null (not read here)
  fileSpec_t* groupLeader = nullptr;      // the group leader of the backup insert, or null
  int groupMember = 0;                    // the group-member value of the backup insert
  int decisionValue = 0;                  // a value for the subfile decision only (not read here)
  DedupMT* dedup = nullptr;               // the deduplication engine, or null
};

// Sends the object of a.item: 0, the server's or the file layer's code, 153 changed,
// 155 grew when compressed (the consumer resends it uncompressed).
int sdSendObj(const sdSendArgs& a);
// Opens the object of file, sends its stream (deduplicated through dedup when given,
// compressed when compression is set, else plain; enciphered when encryption is set,
// under keyText or the session's generated key), closes it and checks it did not change
// while it was read.  bytesRead and bytesSent take the object's counters, also after a
// failure; status gives the copy group's serialization and takes the deduplication
// counters and, for 155, the object's count of sends again uncompressed; sizeEstimate
// (the object's approximate size) sets the deduplication engine's chunking.  0, the file layer's or the session's code, 106 when the file is no longer
// the regular file it was, 152 when its attributes cannot be read again, 153 when it
// changed (attrib then holds its new attributes), 155 when it grew under compression.
// openContext is not used here; kind 21 opens through HsmMigrFileOpen where the
// platform supports migration.
int SendFileData(Sess_o* sess, fileSpec_t* file, Attrib* attrib, void* openContext, uint8_t compression,
                 int compressAlways, uint8_t encryption, const char* keyText, baStatusCallback_t cb, void* cbData,
                 int follow, uint64_t sizeEstimate, uint64_t* bytesRead, uint64_t* bytesSent, int kind,
                 dsConfirmSet* confirm, TxnBlock* status, unsigned char* objInfo, uint32_t objInfoLen, DedupMT* dedup);
// The opened stream h through the compressor in data verbs (each enciphered by crypto
// when given): 0, 154 without a compressor, -72 without a verb buffer, the stream's or
// the session's code, any callback answer but 140, or 155 when the compressed data grew
// and compressAlways is 0 (nothing more is sent; the counters hold what was read and sent).
int CompressedFileSend(Sess_o* sess, fioStream_t* h, uint8_t compression, int compressAlways, Crypto* crypto,
                       baStatusCallback_t cb, void* cbData, dsConfirmSet* confirm, uint64_t* bytesRead,
                       uint64_t* bytesSent);
// The opened stream h as it is in data verbs (each enciphered by crypto when given): 0,
// -72 without a verb buffer, the stream's, the cipher's or the session's code, any
// callback answer but 140.  Both counters hold the data bytes read (bytesSent only once
// the whole stream went).
int UncompressedFileSend(Sess_o* sess, fioStream_t* h, Crypto* crypto, baStatusCallback_t cb, void* cbData,
                         dsConfirmSet* confirm, uint64_t* bytesRead, uint64_t* bytesSent);
// The migrated-file hooks: the open (mode 0x80; 0 without a handle in stub mode) and
// the send, which has nothing to do (0).  Used for kind 21 only where the platform
// supports migration, which this one does not.
int HsmMigrFileOpen(fileSpec_t* file, Attrib* attrib, fioStream_t** h);
int HsmMigrFileSend(Sess_o* sess, fioStream_t* h);
// Inserts the leader of a logical group.
int sdSendGroupLeader(Sess_o* sess, fileSpec_t* leader, Attrib* attrib, uint64_t size);
// Fills the verb header (short form when the session has no extended verbs), sends the
// verb, reports it and runs the confirm check.
int SendVerb(Sess_o* sess, baStatusCallback_t cb, dsConfirmSet* confirm, void* cbData, unsigned char* verb,
             uint32_t totalLen);
// The link text of fullName as one short data verb: 0, 128, 152, 153, -72, 109.
int SendSymData(Sess_o* sess, const char* fullName, baStatusCallback_t cb, void* cbData, uint64_t linkLen,
                uint64_t* bytesSent);
// The mount-point text of a mount point sent as a link, for file-system types 4 and 7,
// as one short data verb; no text sends nothing: 0, or the session's code.
int SendMntData(Sess_o* sess, const char* fs, const char* hl, const char* ll, baStatusCallback_t cb, void* cbData,
                uint64_t* bytesSent, int fsType);

// Sends the opened object through the deduplication engine: a data header, per chunk a
// reference and, for chunks the server lacks, their bytes (each compressed on its own
// when that pays), then the stream's MD5.  The object information block is not read.
int DedupFileSend(Sess_o* sess, fioStream_t* h, uint64_t sizeEstimate, baStatusCallback_t cb, void* cbData,
                  uint64_t* bytesSent, uint8_t copySer, uint32_t dataBufferSize, dsConfirmSet* confirm,
                  TxnBlock* status, unsigned char* objInfo, uint32_t objInfoLen, DedupMT* dedup, uint8_t compression,
                  int compressAlways, uint64_t* bytesRead);
// One part of a chunk in data verbs, through the chunk's compressor when compress is set
// (the compressor is deleted at the end; a part followed by another of the same chunk
// cannot be compressed on its own: 109).
int SendChunk(Sess_o* sess, baStatusCallback_t cb, dsConfirmSet* confirm, void* cbData, DataChunk* chunk,
              unsigned char* data, uint32_t length, int extendedVerb, uint32_t dataBufferSize, int compress,
              cmCompress_t** compressor, uint64_t* afterCompress, uint64_t* beforeCompress, int secondPartFollows,
              uint64_t* chunkBytesSent);
// Sets *bCompressGrew to 1 when compression does not make the bytes smaller: 0, 102, 154.
int CheckCompressGrew(unsigned char* data, uint32_t numBytes, int* bCompressGrew);
