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
  SD_RC_CHANGED = RC_OBJ_CHANGED,  // the object changed while it was read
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
  dcObject* subfile = nullptr;            // the subfile cache, or null
  fileSpec_t* groupLeader = nullptr;      // the group leader of the backup insert, or null
  int groupMember = 0;                    // the group-member value of the backup insert
  int decisionValue = 0;                  // for the subfile decision only: data it may not take
  DedupMT* dedup = nullptr;               // the deduplication engine, or null
};

// Sends the object of a.item: 0, the server's or the file layer's code, 153 changed,
// 155 grew when compressed (the consumer resends it uncompressed), 642 no delta could be
// made against the cached base, 643 the sub-file cache could not record it.
int sdSendObj(const sdSendArgs& a);

// ---- Sub-file (delta) sending ------------------------------------------------
// A file backed up while the sub-file cache is in use goes as a delta against the base
// the cache holds (object type 9), or whole while the cache takes it as its new base.
// The send leaves its mark on the object's file specification, in the words it keeps
// for the data-sending code: the mark in the first, the cache slot in the second; the
// delta file's name and size in its delta fields.
enum : uint32_t {
  SD_SUBFILE_MARK = 0,  // index of the mark word
  SD_SUBFILE_KEY = 1,   // index of the slot word
  SD_SUBFILE_NONE = 0,
  SD_SUBFILE_DELTA = 1,  // sent as a delta against the cached base
  SD_SUBFILE_BASE = 2,   // sent whole; cached as the new base
};
enum : uint8_t { SD_OBJ_TYPE_DELTA = 9 };
enum : int {
  SD_RC_NO_DELTA = 642,     // the delta could not be made
  SD_RC_DELTA_CACHE = 643,  // the cache could not record the delta
};
// What the decision leaves for the send: the object type and, for a delta, its file.
struct sdSubfileChoice {
  uint8_t objType = 1;
  bool delta = false;
};
// The sub-file decision for a file (kind 1) when a.subfile is given: *choice says how it
// goes.  0, 642 or 643 (the file's marks cleared then).
int sdSubfileDecide(const sdSendArgs& a, const char* localName, sdSubfileChoice* choice);
// Removes the delta file of f unless the test flag SAVEDELTAFILE keeps it.
void sdSubfileRemoveDelta(fileSpec_t* f);
// Once the server voted: a committed object's cache entry is clean and free; an aborted
// one's free; one whose delta the server refused is dirty and free, so that its next
// backup sends it whole.  Each clears the marks of f; nothing happens without a mark.
void sdSubfileCommitted(dcObject* dc, fileSpec_t* f);
void sdSubfileReleased(dcObject* dc, fileSpec_t* f);
void sdSubfileRefused(dcObject* dc, fileSpec_t* f);
// Opens the object of file, sends its stream (deduplicated through dedup when given,
// compressed when compression is set, else plain; enciphered when encryption is set,
// under keyText or the session's generated key), closes it and checks it did not change
// while it was read.  bytesRead and bytesSent take the object's counters, also after a
// failure; status gives the copy group's serialization and takes the deduplication
// counters and, for 155, the object's count of sends again uncompressed; sizeEstimate
// (the object's approximate size) sets the deduplication engine's chunking.  0, the file
// layer's or the session's code, 106 when the file is no longer the regular file it was,
// 152 when its attributes cannot be read again, 153 when it changed (attrib then holds
// its new attributes), 155 when it grew under compression.
// openContext is not used here; kind 21 opens through HsmMigrFileOpen where the
// platform supports migration.
struct sdFileDataArgs {
  Sess_o* sess = nullptr;
  fileSpec_t* file = nullptr;
  Attrib* attrib = nullptr;        // the object's attributes; its new ones after 153
  void* openContext = nullptr;     // not used here
  uint8_t compression = 0;
  int compressAlways = 0;
  uint8_t encryption = 0;
  const char* keyText = nullptr;
  baStatusCallback_t cb = nullptr;
  void* cbData = nullptr;
  int follow = 0;                  // links are followed
  uint64_t sizeEstimate = 0;
  uint64_t* bytesRead = nullptr;
  uint64_t* bytesSent = nullptr;
  int kind = 0;                    // the object's kind
  dsConfirmSet* confirm = nullptr;
  TxnBlock* status = nullptr;
  unsigned char* objInfo = nullptr;  // the object-information block and its length
  uint32_t objInfoLen = 0;
  DedupMT* dedup = nullptr;        // the deduplication engine, or null
};
int SendFileData(const sdFileDataArgs& d);
// The same, its arguments one by one.
int SendFileData(Sess_o* sess, fileSpec_t* file, Attrib* attrib, void* openContext, uint8_t compression,
                 int compressAlways, uint8_t encryption, const char* keyText, baStatusCallback_t cb, void* cbData,
                 int follow, uint64_t sizeEstimate, uint64_t* bytesRead, uint64_t* bytesSent, int kind,
                 dsConfirmSet* confirm, TxnBlock* status, unsigned char* objInfo, uint32_t objInfoLen, DedupMT* dedup);
// The opened stream h through the compressor in data verbs (each enciphered by crypto
// when given): 0, 154 without a compressor, -72 without a verb buffer, the stream's or
// the session's code, any callback answer but 140, or 155 when the compressed data grew
// and compressAlways is 0 (nothing more is sent; the counters hold what was read and sent).
// With the stream protocol each sub-stream is compressed (and enciphered, the cipher
// started again under keyText) on its own, behind a header of its own.
int CompressedFileSend(Sess_o* sess, fioStream_t* h, uint8_t compression, int compressAlways, Crypto* crypto,
                       baStatusCallback_t cb, void* cbData, dsConfirmSet* confirm, uint64_t* bytesRead,
                       uint64_t* bytesSent, const char* keyText = nullptr);
// The opened stream h as it is in data verbs (each enciphered by crypto when given): 0,
// -72 without a verb buffer, the stream's, the cipher's or the session's code, any
// callback answer but 140.  Both counters hold the data bytes read (bytesSent only once
// the whole stream went).  With the stream protocol each sub-stream goes behind a header
// of its own, enciphered as a stream of its own (the cipher started again under keyText).
int UncompressedFileSend(Sess_o* sess, fioStream_t* h, Crypto* crypto, baStatusCallback_t cb, void* cbData,
                         dsConfirmSet* confirm, uint64_t* bytesRead, uint64_t* bytesSent,
                         const char* keyText = nullptr);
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
// (the compressor is deleted at the end of the chunk: a part followed by another of the
// same chunk keeps it, and its last verb, for that part, sent next on the same thread).
int SendChunk(Sess_o* sess, baStatusCallback_t cb, dsConfirmSet* confirm, void* cbData, DataChunk* chunk,
              unsigned char* data, uint32_t length, int extendedVerb, uint32_t dataBufferSize, int compress,
              cmCompress_t** compressor, uint64_t* afterCompress, uint64_t* beforeCompress, int secondPartFollows,
              uint64_t* chunkBytesSent);
// Sets *bCompressGrew to 1 when compression does not make the bytes smaller: 0, 102, 154.
int CheckCompressGrew(unsigned char* data, uint32_t numBytes, int* bCompressGrew);
