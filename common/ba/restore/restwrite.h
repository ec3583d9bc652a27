// Writing restored files: the per-object write state both restore roads use, the data
// header in front of every object's data, opening the destination, the decryption and
// expansion steps that end in the stream writer, empty objects, closing, and putting a
// directory's times back after its last file.
//
// Every change to the file system goes through the file layer, which reaches each
// object from its destination root without following a link below it (fiorest.h,
// fiohandle.h): a regular file is written to a temporary file beside its name and
// renamed over it only when the object is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/time.h>

#include "common/fio/attrib.h"
#include "common/ut/base/rc.h"

class Crypto;
class Digest;
struct ParentRef;
struct RestorePrivObject_t;
struct RestoreSpec_t;
struct cmExpand_t;
struct dcListItem_t;
struct fileSpec_t;
struct fioStream_t;
struct keyRingObject;

// Longest texts of the name fields, terminator excluded.
enum : size_t { RD_FS_MAX = 1024, RD_PATH_MAX = 1024, RD_NAME_MAX = 256, RD_KEY_MAX = 64 };

// The parsed data header of an object.
struct rcDataHeader_t {
  uint8_t length;        // bytes of the header in the data stream: 1, 10, 11 or 13
  uint8_t version;       // 0 for the one-byte header
  uint8_t compression;   // 0 and 3: not compressed
  uint8_t encryption;    // bit set of cipher types; 0x80: the data carries a key-check value
  uint8_t build;         // versions 3 to 5, traced only
  uint8_t modification;
  uint8_t clientDedup;   // versions 4 and 5
  uint32_t keyCheck;
};

// Reads a data header from bytes (len of them): 0 with *out filled, 150 for an unknown
// version, or 121 when len is too short to hold the whole header (*need then says how
// many bytes it takes; 12 while only the marker byte is known).
int rcParseDataHeader(const unsigned char* bytes, size_t len, rcDataHeader_t* out, size_t* need);

// The write state of one object being restored.
struct RestoreData_t {
  RestoreData_t();   // sets the owned pointers (link target, MD5 digest, resolved name) to null
  ~RestoreData_t();  // zeroes the transparent key, frees the link target, the digest and the name
  RestoreData_t(const RestoreData_t&) = delete;
  RestoreData_t& operator=(const RestoreData_t&) = delete;

  // Current verb, set by the verb loop for every verb received.
  uint32_t verbCode;
  uint32_t verbLen;              // total length of the verb
  uint32_t extHeader;            // 1 when the verb has the 12-byte header
  uint32_t headerLen;            // 4 or 12
  const unsigned char* verb;     // the verb's bytes (borrowed)

  // Last expansion call.
  uint32_t outSize;
  uint32_t cmStatus;             // 3: the output buffer is full

  timeval startTime;
  timeval curTime;
  double elapsed;                // seconds, recomputed before each progress message
  double elapsedReported;        // seconds of elapsed already handed with a progress message

  // Data window of the current verb.
  uint8_t hdrSkip;               // data-header bytes still to skip (first buffer only)
  const unsigned char* dataPtr;
  uint32_t dataLen;
  uint32_t written;              // bytes the last write consumed
  uint32_t compressed;

  Attrib attrib;                 // the object's attributes to apply
  fioStream_t* handle;           // stream writer, null when closed
  // The object's name as its open resolved it (owned, null before the first open): the
  // attribute changes after the close work on the same folder and name.
  ParentRef* destParent;

  // Parent directory whose times are put back after its last file.
  Attrib parentAttrib;
  fileSpec_t* parentSpec;        // owned by the write state until put back
  uint32_t parentInode;
  int32_t parentShared;          // 1: the parent is held in the restore object's shared list

  fileSpec_t* destSpec;          // destination of the object (owned by the caller)

  int32_t openPending;           // the file is opened on the first data
  int32_t writeFlag;             // 1 while the object's data is to be written
  int32_t skipped;               // the object was skipped (for example not replaced)
  int32_t statusMsgs;            // 1: progress and prompts go to the status callback
  int32_t failed;                // the object failed or was skipped
  int32_t deniedSkip;            // skipped at the access-denied answer, not reported yet

  int32_t noMoreInput;           // the expansion is called without input to flush it

  // Sub-file base and delta pair.
  int32_t subFile;
  int32_t isBase;
  dcListItem_t* pair;            // the pair record both halves share (borrowed)

  // Data header.
  rcDataHeader_t dataHdr;
  int32_t dataHdrValid;          // dataHdr has been parsed for this object
  unsigned char hdrSaved[16];    // a header split across verbs
  uint32_t hdrSavedCount;
  int32_t partialHdr;

  // Key.
  int32_t transparentKey;        // 1: the key came from the server
  char key[RD_KEY_MAX + 1];
  int32_t keyChecked;            // the key check ran for this object
  int32_t checkSkipped;          // too little data to check the key
  int32_t cryptoKeyed;           // the cipher has been given its key

  // Digests of the written data.
  int32_t digestOn;
  Digest* md5;                   // owned
  unsigned char serverMd5[16];
  Digest* sha1;                  // owned; only with VERIFYSHAONRESTORE
  unsigned char serverSha1[20];
  uint32_t chunkLen;

  // Names of the object.
  char fsName[RD_FS_MAX + 1];
  char path[RD_PATH_MAX + 1];
  char name[RD_NAME_MAX + 1];
  char* fullName;                // borrowed
  char* mgmtClass;               // borrowed
  uint32_t groupType;
  uint64_t groupId;
  char* restartName;             // borrowed
  int32_t restartPending;
  int32_t restartFound;

  // Links.
  int32_t linkMade;
  fileSpec_t* firstAlias;        // the hard-link group's first alias (borrowed)
  char* firstAliasName;          // borrowed
  char* symTarget;               // symbolic-link target, object size + 1 bytes, owned
};

// Resets the write state for a new object: flags and pointers cleared, status
// messages on, the callback record's per-object fields cleared and the standing
// replace mode copied into it.  0, or 109 without obj or data.
int rcSetupRestData(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);
// The current time and the seconds since the write state's start time into data.
void rcElapsedNow(RestoreData_t* data);
// Starts the whole-object MD5 of the written data of a deduplicated object (the writer
// feeds it): 0 or the digest's code; *initFailed says the digest was made but could not
// be started.
int startDigest(RestoreData_t* data, bool* initFailed = nullptr);
// Ends it without a value.
void dropDigest(RestoreData_t* data);

// The SHA-1 of each chunk of a deduplicated object, compared with the server's value
// of the chunk (test flag VERIFYSHAONRESTORE).  bad stays set once a chunk differed.
class Digest;
struct rpChunkSha {
  rpChunkSha() = default;
  ~rpChunkSha();
  rpChunkSha(const rpChunkSha&) = delete;
  rpChunkSha& operator=(const rpChunkSha&) = delete;
  // Ends the chunk in hand (see finish) and starts the next one with the server's
  // value; a value that is not 20 bytes long starts none.
  void start(const unsigned char* serverValue, unsigned length);
  // The chunk's bytes as they arrive.
  void data(const unsigned char* bytes, unsigned length);
  // Ends the chunk in hand: a digest that differs from the server's value is traced
  // and sets bad.
  void finish();
  Digest* sha = nullptr;  // owned
  unsigned char server[20] = {};
  bool open = false;
  bool bad = false;
};

// Parses the data header of the object's first data verb and prepares expansion and
// decryption (*crypto receives a new cipher the caller frees with delete_Crypto).
// A header split across verbs leaves data->partialHdr set: the object's next data verb
// goes here again before rcWriteFile (which writes nothing while it is set).  The
// header state ends with the object (rcCloseFileHandle, rcAbortFileHandle).
// 0 (also while a split header waits for the next verb), 102, 150, 4581, 4584, or
// the status callback's answer to the key prompt.
int rcInitDataTransformer(RestorePrivObject_t* obj, RestoreData_t* data, cmExpand_t* expander, Crypto** crypto,
                          keyRingObject* keyRing);

// Writes the data of the current verb, opening the file first while the open is
// pending.  qslRestore: a file in use counts as access denied without a prompt.
// 0, 144 or 159 when the object was skipped, 101, or the failing code.
int rcWriteFile(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data, Crypto* crypto,
                keyRingObject* keyRing, int qslRestore);

// Creates or opens the destination by the per-file overwrite mode.  existingAttrib
// (may be null) receives the attributes of a non-directory in a directory's way.
// 0, 108 (exists, create only), 126, 196, or the file layer's code.
int rcOpenForRestore(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data, Attrib* existingAttrib,
                     int flag);

// Restores an object without data: 140 on success, else the code.
int rcCreateZeroLengthFile(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data);

// Closes the stream writer's handle (nothing when none is open): 0 or the close code.
int rcCloseFileHandle(RestorePrivObject_t* obj, RestoreData_t* data);
// Abandons the open file: nothing written stays at the destination name.
void rcAbortFileHandle(RestoreData_t* data);

// Classic road: puts the held parent's times back when the object moves to another
// directory and holds the object's directory instead.  0 or 102.
int rcSetupParentFileSpec(RestoreData_t* data);
// Puts the held parent's times back now and releases it (end of a batch).
void rcReleaseParentFileSpec(RestoreData_t* data);
// No-query road, shared by the consumers of one restore under the restore object's
// mutex; final 1 at the end.  0, 102 or 131.
int rcSetupParentFileSpecNoqry(RestoreData_t* data, RestorePrivObject_t* obj, int final);

// 1 when a directory entry must be restored for the request, else 0.
int rcIsDirectoryNeeded(RestoreSpec_t* req, fileSpec_t* destFs, fileSpec_t* objectFs, const char* path,
                        const char* name);

// Checks that the final path of a sub-file restore can be written: 0 or the code.
int rcCheckSubFileFinalPath(RestorePrivObject_t* obj, RestoreSpec_t* req, RestoreData_t* data, fileSpec_t* finalFs);

// Verifies the key before anything is written (headers of version 4 and lower decrypt
// the first block and compare its check value; version 5 compares the key's own check
// value).  0 or 140 with *keyValid set or clear; another code ends the object.
int CheckKeyValidity(RestorePrivObject_t* obj, RestoreData_t* data, Crypto* crypto, keyRingObject* keyRing,
                     int* keyValid, int* checkSkipped);
int CheckKeyValidity2(RestorePrivObject_t* obj, RestoreData_t* data, Crypto* crypto, keyRingObject* keyRing,
                      int* keyValid);
