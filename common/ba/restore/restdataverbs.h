// The data verbs of the object in hand, one handler set for both restore loops: the
// retrieve's (restrecv.cpp) and the no-query stream's (restnqrloop.cpp).  Each loop
// keeps its own state beside rpObjState and adds its own steps to a data verb through
// rpDataSteps; what the loops answer differently is named by rpVerbLoop, here only.
#pragma once

#include <cstdint>

#include "common/ba/restore/restwrite.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"

class Crypto;
struct RestorePrivObject_t;
struct RestoreSpec_t;

// A bounded view of one verb as received: every read takes its bytes only when the
// verb holds them.
struct rpVerbView {
  const unsigned char* p;
  unsigned len;
  unsigned code() const { return GetVerbCode(p); }
  unsigned hdr() const { return GetVerbHdrLen(p); }
  // width bytes at off; false when the verb is shorter.
  bool field(unsigned off, unsigned width, const unsigned char** out) const {
    if (off > len || width > len - off) return false;
    *out = p + off;
    return true;
  }
  bool u8(unsigned off, uint8_t* v) const {
    const unsigned char* q;
    if (!field(off, 1, &q)) return false;
    *v = q[0];
    return true;
  }
  bool u16(unsigned off, uint16_t* v) const {
    const unsigned char* q;
    if (!field(off, 2, &q)) return false;
    *v = GetTwo(q);
    return true;
  }
  bool u32(unsigned off, uint32_t* v) const {
    const unsigned char* q;
    if (!field(off, 4, &q)) return false;
    *v = GetFour(q);
    return true;
  }
  // Two 4-byte halves, high first.
  bool u64(unsigned off, uint64_t* v) const {
    uint32_t hi = 0, lo = 0;
    if (!u32(off, &hi) || !u32(off + 4, &lo)) return false;
    *v = (static_cast<uint64_t>(hi) << 32) | lo;
    return true;
  }
  // A variable field (2-byte offset, 2-byte length at off) in the data area at data; an
  // empty one gives null and 0.
  bool var(unsigned off, unsigned data, const unsigned char** out, unsigned* n) const {
    uint16_t fo = 0, fl = 0;
    if (!u16(off, &fo) || !u16(off + 2, &fl) || data > len) return false;
    *out = nullptr;
    *n = 0;
    if (fl == 0) return true;
    if (fo > len - data || fl > len - data - fo) return false;
    *out = p + data + fo;
    *n = fl;
    return true;
  }
};

// Which loop reads the verbs.  The retrieve ends its transaction with 131 on a verb
// shorter than its fields, the stream with 136; their digest traces differ too.
enum class rpVerbLoop { Retrieve, Stream };

// The object in hand as its data verbs see it.
struct rpObjState {
  rpObjState() = default;
  rpObjState(const rpObjState&) = delete;
  rpObjState& operator=(const rpObjState&) = delete;
  rpVerbLoop loop = rpVerbLoop::Retrieve;
  RestorePrivObject_t* o = nullptr;
  RestoreSpec_t* req = nullptr;
  RestoreData_t* rd = nullptr;
  bool open = false;          // an object began and has not ended
  bool firstPending = false;  // its first data has not come yet
  bool skipData = false;      // its data is dropped
  Crypto* crypto = nullptr;   // the data's cipher, owned
  unsigned char srvMd5[16] = {};  // the server's digest of the whole object
  bool srvMd5Set = false;
  rpChunkSha sha;             // the chunks' digests (VERIFYSHAONRESTORE)
  uint32_t chunkLen = 0;      // the server's length of the chunk in hand
  uint64_t bytes = 0;         // bytes written
  // Its metadata came behind a stream marker: the transparent key is kept for the
  // cipher of the data sub-stream that may follow.
  bool keepKey = false;
};

// Ends the object in hand on every exit of its scope, through the loop's own end step
// (what the loop keeps of an object besides rpObjState is its own to reset).
template <class State, void (*End)(State&)>
class rpObjectScope {
 public:
  explicit rpObjectScope(State& s) : s_(s) {}
  ~rpObjectScope() { End(s_); }
  rpObjectScope(const rpObjectScope&) = delete;
  rpObjectScope& operator=(const rpObjectScope&) = delete;

 private:
  State& s_;
};

// The code a loop answers for a verb shorter than its fields.
int rpMalformed(const rpObjState& s);

// The object's transparent key, wiped.
void rpClearKey(RestoreData_t* rd);
// The cipher released.
void rpEndTransform(rpObjState& s);
// What the transform still holds, written out (a write without input): 0 or the code.
int rpFlushTransform(rpObjState& s);
// DistDedupChunk: the whole-object digest started on the first chunk, the previous
// chunk's expansion flushed, the chunk's SHA-1 started, its compression taken.
int rpDedupChunk(rpObjState& s, const rpVerbView& v);
// EndDataStream: the server's MD5 of the object kept.
int rpEndDataStream(rpObjState& s, const rpVerbView& v);

// The end of an object's data, the same in both loops.
// The whole-object digest, when one was started, finished and compared with the
// server's (VERIFYSHAONRESTORE: the last chunk's SHA-1 too), then dropped: 0, the
// digest's failure, or RC_DATA_DIGEST_MISMATCH (not with SKIPDATAVALIDATION).
int rpCheckObjectDigest(rpObjState& s);
// The object's file closed; a full disk (RC_DISK_FULL, RC_FIO_FILE_TOO_BIG as
// RC_DISK_FULL; RC_DISK_FULL2) goes to its question, whose answer is the result.
// *skipped is set when that question skipped the object: it was counted there.
int rpCloseObjectFile(rpObjState& s, bool* skipped);
// With the option ENABLE8DOT3NAMESUPPORT at 1, the restored file's short name is set
// from its attributes.
void rpSetShortName(RestorePrivObject_t* o, RestoreData_t* rd);

// The chunk's digest fed with the verb's data window.
void rpDigestData(rpObjState& s, const rpVerbView& v);

// What a loop adds to a data verb.  Each step answers 0 to go on, or a code; *stop
// (cleared before the call) ends the verb with that code.  A null step is skipped.
struct rpDataSteps {
  // Before the chunk's digest and the data header.
  int (*ahead)(rpObjState& s, const rpVerbView& v, bool* stop);
  // A data header that failed otherwise than named at rpObjectData (the key is wiped):
  // the verb's code.
  int (*headerFailed)(rpObjState& s, int rc);
  // After the data header, before the write.
  int (*beforeWrite)(rpObjState& s, bool* stop);
  // The write's code, as the loop answers it.
  int (*afterWrite)(rpObjState& s, int rc);
};

// Data, ExtData, FramedData: the chunk's digest fed, the data header read on the first
// data (and the rest of a split one), then rcWriteFile.  Nothing for an object not open
// or whose data is dropped.  A cipher the data cannot be read with (4582) drops the
// data with 0; one not supported (4584) drops it with its code; 159 is traced as the
// user's skip and returned; any other failure of the header goes to headerFailed.
int rpObjectData(rpObjState& s, const rpVerbView& v, const rpDataSteps& steps);
