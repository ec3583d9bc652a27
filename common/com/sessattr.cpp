// Session attributes, feature maps, sharing and the session table.
#include "common/com/sessattr.h"

#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/com/comm.h"
#include "common/com/wire/sharedvals.h"
#include "common/enc/crypto.h"
#include "common/ut/base/wipe.h"
#include "common/mem/mempool.h"
#include "common/opt/optstore.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/testflag.h"
#include "common/ut/svc/timer.h"
#include "common/ut/trace.h"

namespace {

// Attribute kinds: the family that accepts an index, and how it is kept.
enum Kind : uint8_t {
  // The kind picks the accessor family and the storage: K_CH, K_B and the number kinds live in
  // num_, K_TPOOL in pooled_, K_TIN in text_, K_D in date_, K_V in ptr_ and K_CHP in charBuf_. No
  // accessor asks for K_TVIEW; the two feature maps are handed out before the kind is checked.
  K_NONE, K_CH, K_CHP, K_TPOOL, K_TIN, K_TVIEW, K_B, K_U8, K_U16, K_U32, K_U64, K_D, K_V,
};
// Bits, so RW is RD | WR. An entry with WR alone can be set, but its getter answers as for a wrong
// index.
enum Access : uint8_t { RW = 3, RD = 1, WR = 2 };

// size counts the terminator, so a T65 attribute holds at most 64 characters. It matters to K_TIN
// alone.
struct AttrDef {
  Kind kind;
  uint8_t access;
  uint8_t size;  // inline text buffer
};

// Marks an index without an attribute, here 0, 28 and 29; its kind matches no accessor family.
constexpr AttrDef N{K_NONE, 0, 0};
constexpr AttrDef TP{K_TPOOL, RW, 0};
constexpr AttrDef T65{K_TIN, RW, 65};
constexpr AttrDef B{K_B, RW, 0};
constexpr AttrDef U8{K_U8, RW, 0};
constexpr AttrDef U8R{K_U8, RD, 0};
constexpr AttrDef U16{K_U16, RW, 0};
constexpr AttrDef U32{K_U32, RW, 0};
constexpr AttrDef U64{K_U64, RW, 0};
constexpr AttrDef D{K_D, RW, 0};
constexpr AttrDef V{K_V, RW, 0};

// Indexed by attribute number, so the position of an entry is its meaning: a new attribute goes at
// the index its identifier has, and the ranges at the row ends help to count. Changing a kind here
// moves the attribute to another accessor family, and callers of the old one then land in
// badIndex.
const AttrDef kAttr[SESS_ATTR_MAX + 1] = {
    N,                                                   // 0
    {K_CH, RW, 0}, {K_CH, RW, 0}, {K_CHP, RD, 0}, U8,    // 1-4
    TP, TP, TP, T65, TP,                                 // 5-9
    U8, U8R, U8R, U8R, U8R, U8R, U8, B, U8, U8,          // 10-19
    U8R, U8R, U8, U8, {K_B, RD, 0}, {K_U16, RD, 0}, U16, D, N, N,  // 20-29
    D, U8, U8, {K_TIN, RW, 33}, T65, {K_TIN, RW, 17}, B, B, T65, T65,  // 30-39
    B, {K_TVIEW, RD, 0}, {K_U32, RD, 0}, B, B, B, U32, V, {K_TVIEW, RD, 0}, U16,  // 40-49
    B, U8, B, U8, U8, B, U8, T65, B, U16,                // 50-59
    U8R, U8, U8, T65, {K_U8, WR, 0}, U16, {K_B, RD, 0}, B, {K_B, WR, 0}, B,  // 60-69
    B, V, {K_U8, WR, 0}, B, B, T65, {K_TIN, RD, 0}, T65, U32, U8,  // 70-79
    B, U8, D, U8, T65, {K_TIN, RW, 33}, U8, U16, B, {K_TIN, RW, 31},  // 80-89
    B, B, B, T65, B, U32, U8, U8, U64, U32,              // 90-99
    U32, U32, U64, U64, U32, U32, U32, U64, U32, U32,    // 100-109
    U32, T65, T65, T65, B, U16, U16, U16, B, B,          // 110-119
    {K_TIN, RW, 101}, {K_TIN, RW, 101}, B, B, T65, T65, B, B,  // 120-127
    B,                                                   // 128
};

const bool bFalse = false;

// An index its family does not accept: a program error.
template <typename R>
R badIndex(const char* fn, int a, R fallback) {
  // Where assert is compiled out the caller gets fallback, which can equal a real value: 255 from
  // sessGetUint8 may be a stored 255 or a refused index.
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "%s: attribute %d is not of this type\n", fn, a);
  assert(bFalse);
  return fallback;
}

// The range is tested before the table is read. Index 64 has kind K_U8 with WR alone, so asking
// for RD gives 2 & 1 = 0 and a refusal.
bool accepts(int a, Kind k, uint8_t access) {
  return a > 0 && a <= SESS_ATTR_MAX && kAttr[a].kind == k && (kAttr[a].access & access) != 0;
}

// Attributes with two families.
bool isBoolU8(int a) { return a == SESS_ATTR_SEND_PARENT_AFFINITY; }      // B (8-bit)
// sessGetUint8 and sessSetUint8 take these two whatever kind and access the table gives them; a
// read keeps the low 8 bits.
bool isIntU8(int a) { return a == SESS_ATTR_STATE || a == SESS_ATTR_SESS_MODE; }

// Position is the bit number in the server's and the storage agent's map. A null entry is shown as
// "<unknown>". ServerBitMapToString reads this table below 56 only, so a name added from 56 on
// also needs that limit raised.
const char* const kServerBits[128] = {
    "dynamic node types", "enhanced restore order", "space management", "partial retrieve", "unicode enabled",
    "extended data", "server version 3, no query restore, enhanced signon, enhanced begin txn",
    "server version 3.2", "THIS FLAG IS NOT SUPPOSED TO BE USED", "archive expiration", "server version 3.5",
    "mainframe file name conversion", "backup rename", "delta compression, first variant", "delta compression",
    "server version 3.7.3, logical file grouping", "server db server", "server big endian",
    "server version 3.7.4.0", "unicode enabled, utf8 tagged fields", "new HSM migration query",
    "server version 4.2", "NAS support", "server version 5.1", nullptr, "force rename merge",
    "enhanced2 signon", nullptr, "long ll", "server version 5.2, Event based Policy", "server version 5.2.2",
    "Archive Retention Protection ", "server can encode admin instrative stream to XML",
    "server version 5.3, multi-node support(proxy node), client encrypt key", "AES encryption enabled",
    "server version 5.3.2, querynodeverb", "small-business edition server",
    "server version 5.3.7 supports Enhanced object Set",
    "server version 5.4.0, enhanced object sets in the full edition",
    "full-edition server upgraded from the small-business edition",
    "server version 5.5.0 support B/A transparent encryption", nullptr,
    "server version 6.1.0 support new FDB, ORX database", "server supports stream marker verb",
    "space management retention protection", "server 5.5.2 server supports Delta/Peer groups",
    "server version 6.2.0", "server supports chunk protocol - Distributed deduplication",
    "server supports Tiered chunk protocol ", "server version 6.3.0 ", nullptr,
    "server version 6.3.3 supports complex passwords, optimized group query", nullptr, "server version 7.1.0",
    "server supports  new encryption scheme on VB_VerUpd verb",
    "server version 7.1.1 supports replication:change tracking, dissimilar policy, defered deletes",
    // 56 to 125 unnamed; 126, 127 below
};

// The client map has its own numbering: NAS support is bit 16 here and bit 22 for the server, so a
// bit number must not be carried from one map to the other.
const char* const kClientBits[42] = {
    "dynamic node types", "enhanced restore order", nullptr, "client version 2", "confirm on restore",
    "VORN version 1 compression fix", "unicode enabled", "extended data",
    "enhanced signon, point in time restore", "20 byte restore order", "client version 3.5, image backup",
    "mainframe file name conversion", "delta compression, first variant",
    "delta compression, multiple policy query responses", "unicode enabled, utf8 tagged fields",
    "lanfree support, journal based backup, filelist backup/restore, cad controlled scheduler", "NAS support",
    "client version 5.1", "long ll", "client version 5.2", "client version 5.22", "Archive retention protection",
    "Event Based policy, Legal Hold", nullptr,
    "client version 5.3, multi-node support, client encrypt key, admin on client", "AES encryption support",
    "small-business edition client", "client tursted admin ", "client supports Enhanced Object Set",
    "client version 5.4, table of contents in the full edition",
    "client version 5.5.0 supports B/A trnsparent encryption.", "client supports long name",
    "client version 6.1.0 supports new FDB, stream marker verb", "space management retention protection",
    "client version 6.2.0 ", "client supports distributed deduplication ", "client auto update ",
    "client supports enhanced PFR verbs", "client version 6.3.0 ",
    "client version 6.4.0 supports complex passwords, optimized groups query",
    "client version 7.1.0 supports client failover for replication",
    "client version 7.1.1 supports replication Enhancements, fsUpdenhanced entity",
};

// Bits count from the high end of each byte: bit 11 is in byte 1 under mask 0x80 >> 3 = 0x10. A
// number outside 0 to 127 reads as not set, so the 16 bytes are not overrun.
int testBit(const unsigned char* map, int bit) {
  if (bit < 0 || bit > 127) return 0;
  return (map[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

// Same bit order as testBit. The other seven bits of the byte keep their values, and a number out
// of range changes nothing.
void setBit(unsigned char* map, int bit, bool on) {
  if (bit < 0 || bit > 127) return;
  if (on)
    map[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
  else
    map[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
}

// Counts registered server sessions. registerInTable adds and the destructor subtracts, both under
// sessGlobalMutex.
int gNumServerSessions = 0;
// Kept here for callers; no code in the session object compares the count with it.
int gSessionThreshold = 5;

}  // namespace

const unsigned char clientCapabilityTable[SESS_CLIENT_CAPS] = {
    0, 1, 3, 4, 8, 6, 5, 7, 9, 10, 11, 13, 15, 16, 17, 18, 19, 20, 21,
    22, 24, 26, 27, 28, 29, 30, 32, 33, 34, 37, 35, 36, 25, 38, 39, 40, 41,
};

// ---- The session table ------------------------------------------------------------

bool SessionObject::registerInTable() {
  // The search and the entry are one step under the mutex, so two sessions cannot take the same
  // slot. Call this once for a session: it does not check for an earlier entry, and the destructor
  // empties one slot.
  MutexDescGuard hold(sessGlobalMutex, MutexDescGuard::Kind::nested);
  for (int i = 0; i < SESS_TABLE_SIZE; i++) {
    if (sessGlobalArray[i] == nullptr) {
      sessGlobalArray[i] = this;
      registered_ = 1;
      break;
    }
  }
  // A session that found no slot is not counted, which matches the destructor: it subtracts for a
  // session it found in the table.
  if (registered_ && serverSession_) gNumServerSessions++;
  hold.unlock();
  if (!registered_) TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "SessionObject: the session table is full\n");
  return registered_ != 0;
}

// Runs first in the destructor, while the session's attributes, lock and connection are still
// there. Null means no hook.
void (*gSessDestroyHook)(Sess_o* sess) = nullptr;

SessionObject::~SessionObject() {
  if (gSessDestroyHook != nullptr) gSessDestroyHook(this);
  bool found = false;
  MutexDescGuard hold(sessGlobalMutex, MutexDescGuard::Kind::nested);
  // A session that was never registered skips the search and, with found false, also the close and
  // terminate steps below.
  for (int i = 0; i < SESS_TABLE_SIZE && registered_; i++) {
    if (sessGlobalArray[i] == this) {
      sessGlobalArray[i] = nullptr;
      found = true;
      break;
    }
  }
  hold.unlock();
  // Marked as registered but not in the table: the destructor logs it and leaves the lock, the
  // policy and the pools untouched.
  if (registered_ && !found) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "Attempt to delete unknown session object %p.\n",
                 static_cast<void*>(this));
    return;
  }
  if (found) {
    // The slot is already empty, so sessRequestToShare can no longer add a reference while the
    // connection closes. The close runs without the table mutex, so other sessions need not wait
    // for it; terminating and counting take the mutex again.
    sessClose();
    MutexDescGuard again(sessGlobalMutex, MutexDescGuard::Kind::nested);
    sessTerminate();
    if (serverSession_) gNumServerSessions--;
  }
  if (lock_ != nullptr) {
    // A thread that still holds the lock, possibly twice, lets go.
    pkReleaseMutexNested(lock_);
    pkReleaseMutexNested(lock_);
    pkDestroyMutex(lock_);
  }
  // A clone borrows the main session's policy through sessCopyCloneData, so the attribute
  // SESS_ATTR_CLONED must be set on it before it ends, or the policy would be released twice.
  if (policy_ != nullptr && !num_[SESS_ATTR_CLONED] && policyRelease_ != nullptr) policyRelease_(policy_);
  policy_ = nullptr;
  if (crcTestTimer_ != nullptr) dsDestroyTimer(crcTestTimer_);
  for (unsigned i = 0; i < eventCount_; i++) free(events_cache_[i]);
  free(events_cache_);
  // The secrets are overwritten before the object's memory is given back.
  sessClearPassword();
  sessClearEncryptKey();
  sessClearSignOnKey();
  // Passing null releases the pending sign-on data through the function stored with it.
  sessSetSignOnPending(nullptr, nullptr);
  // Frees every text copy made by poolCopy, so pointers that sessGetString gave out for pooled
  // attributes end here.
  for (unsigned i = 0; i < poolCount_; i++) free(pool_[i]);
  free(pool_);
  // The in-process method keeps its pool (and shared segment) past sessTerminate: it
  // goes with the session.
  if (comm_ != nullptr) deallocateBufferPool(comm_);
  // The pool holds the own buffer and the communication object.
  if (memPool_ >= 0) ZORPDESTROY(memPool_);
}

void SessionObject::release(SessionObject*& session) {
  if (session == nullptr) return;
  bool last;
  {
    MutexDescGuard hold(sessGlobalMutex, MutexDescGuard::Kind::nested);
    // The count drops under the mutex, so of two threads releasing together just one sees it reach
    // zero. From a count of 2 the first release gives 1 and keeps the session, the second gives 0
    // and deletes it.
    last = --session->refCount_ <= 0;
  }
  // The caller's pointer is not cleared in this case, but the caller has given up its reference
  // and must not use it.
  if (!last) return;
  // Deleted after the mutex is released, since the destructor closes the connection.
  delete session;
  session = nullptr;
}

// Takes one more reference, to be given back with release. A session that is not in the table,
// because it was never registered or is already ending, gives -1 and no reference.
int SessionObject::sessRequestToShare() {
  int rc = -1;
  MutexDescGuard hold(sessGlobalMutex, MutexDescGuard::Kind::nested);
  for (int i = 0; i < SESS_TABLE_SIZE; i++) {
    if (sessGlobalArray[i] == this) {
      refCount_++;
      rc = 0;
      break;
    }
  }
  return rc;
}

int SessionObject::sessLock(int lockType) {
  // In the order of sessLockType_t, since lockType is the index; a value outside 0 to 3 is named
  // ERROR in the trace.
  static const char* const kNames[4] = {"TRYLOCK", "GETLOCK", "HAVELOCK", "FREELOCK"};
  const char* name = lockType >= 0 && lockType <= 3 ? kNames[lockType] : "ERROR";
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Sess (%p) %s lock action by thread (%x):\n", static_cast<void*>(this),
           name, static_cast<unsigned>(gettid()));
  // The result is that of the mutex routine, so its meaning depends on the request. The mutex
  // nests: a GETLOCK repeated by the same thread needs a FREELOCK for each.
  switch (lockType) {
    case TRYLOCK: return pkTryMutexNested(lock_);
    case GETLOCK: return pkAcquireMutexNested(lock_);
    case HAVELOCK: return pkDoIhaveMutex(lock_);
    case FREELOCK: return pkReleaseMutexNested(lock_);
    default:
      assert(bFalse);
      return -1;
  }
}

// ---- Texts ------------------------------------------------------------------------

const char* SessionObject::poolCopy(int a, const char* text) {
  // The array doubles from 16 to 32, 64 and so on. When it cannot grow, the old array and the
  // attribute's current text stay valid.
  if (poolCount_ == poolCap_) {
    unsigned cap = poolCap_ ? poolCap_ * 2 : 16;
    char** grown = static_cast<char**>(realloc(pool_, cap * sizeof(char*)));
    if (grown == nullptr) return nullptr;
    pool_ = grown;
    poolCap_ = cap;
  }
  char* copy = strdup(text);
  if (copy == nullptr) return nullptr;
  // Earlier copies are kept, so a pointer read before the change stays usable. The price is memory
  // that grows with each set until the session ends.
  pool_[poolCount_++] = copy;
  pooled_[a] = copy;
  return copy;
}

void SessionObject::setAsNode(const char* text) {
  // No as-node: the wanted mark then follows the proxy state, 1 under a proxy and 0 otherwise.
  if (text == nullptr || text[0] == '\0') {
    text_[SESS_ATTR_ASNODE][0] = '\0';
    num_[SESS_ATTR_ASNODE_WANTED] = num_[SESS_ATTR_PROXY] == 1;
    return;
  }
  // Read from the pool directly, because sessGetString would answer the as-node itself while the
  // session is a proxy.
  const char* node = pooled_[SESS_ATTR_NODENAME];
  // An as-node equal to the session's own node counts as none.
  if (node != nullptr && node[0] != '\0' && strcmp(node, text) == 0) {
    text_[SESS_ATTR_ASNODE][0] = '\0';
    num_[SESS_ATTR_ASNODE_WANTED] = num_[SESS_ATTR_PROXY] == 1;
    return;
  }
  num_[SESS_ATTR_ASNODE_WANTED] = 1;
  if (strlen(text) < 65) strcpy(text_[SESS_ATTR_ASNODE], text);
}

const char* SessionObject::sessGetString(int a) {
  // The node that authenticates is the session's own, even under a proxy, where asking for the
  // node name gives the as-node.
  if (a == SESS_ATTR_AUTH_NODE) return pooled_[SESS_ATTR_NODENAME];
  // The feature maps read as texts are views of their 16 bytes.
  if (a == SESS_ATTR_CLIENT_FUNCMAP) return reinterpret_cast<const char*>(cliMap_);
  // These are raw bits with zero bytes at arbitrary places, so text functions must not be used on
  // them.
  if (a == SESS_ATTR_SERVER_FUNCMAP) return reinterpret_cast<const char*>(srvMap_);
  if (!accepts(a, K_TPOOL, RD) && !accepts(a, K_TIN, RD)) return badIndex<const char*>("sessGetString", a, nullptr);
  bool proxy = num_[SESS_ATTR_PROXY] == 1;
  // Under a proxy the work is done in the as-node's name, so both node attributes answer it and
  // the stored name stays hidden.
  if ((a == SESS_ATTR_NODENAME || a == SESS_ATTR_FROM_NODE) && proxy) return text_[SESS_ATTR_ASNODE];
  // An empty home server falls back to the name of the server in use.
  if (a == SESS_ATTR_HOME_SERVER && text_[SESS_ATTR_HOME_SERVER][0] == '\0') return text_[SESS_ATTR_SERVER_NAME];
  if (kAttr[a].kind == K_TPOOL) return pooled_[a];
  // This is the session's own buffer, so a later set changes what the pointer shows; a pooled text
  // keeps its old content.
  return text_[a];
}

int SessionObject::sessSetString(int a, const char* text) {
  if (!accepts(a, K_TPOOL, WR) && !accepts(a, K_TIN, WR)) return badIndex("sessSetString", a, -1);
  // Null means no change and succeeds; an empty text is what clears an attribute.
  if (text == nullptr) return 0;
  // Setting the node also sets the from-node, and the owner likewise the from-owner. A different
  // from value must therefore be set after these, or it is overwritten.
  if (a == SESS_ATTR_NODENAME) sessSetString(SESS_ATTR_FROM_NODE, text);
  if (a == SESS_ATTR_OWNER) sessSetString(SESS_ATTR_FROM_OWNER, text);
  if (a == SESS_ATTR_ASNODE) {
    // The as-node has rules of its own and must not be copied directly, or the wanted mark would
    // no longer match it.
    setAsNode(text);
    return 0;
  }
  // 102 stands for memory that ran out; the earlier text then stays in force.
  if (kAttr[a].kind == K_TPOOL) return poolCopy(a, text) != nullptr ? 0 : 102;
  // The size includes the terminator: 64 characters fit a 65-byte buffer, since 64 < 65.
  if (strlen(text) < kAttr[a].size) strcpy(text_[a], text);
  return 0;
}

char SessionObject::sessGetChar(int a) {
  if (!accepts(a, K_CH, RD)) return badIndex<char>("sessGetChar", a, 0);
  return static_cast<char>(num_[a]);
}

int SessionObject::sessSetChar(int a, char v) {
  if (!accepts(a, K_CH, WR)) return badIndex("sessSetChar", a, -1);
  // The cast stops sign extension: the byte 0xE9 is kept as 233, not as a huge number in the wide
  // slot.
  num_[a] = static_cast<unsigned char>(v);
  return 0;
}

char* SessionObject::sessGetCharP(int a) {
  // The pointer reaches the live map, so a write through it changes what the bit tests answer.
  if (a == SESS_ATTR_CLIENT_FUNCMAP) return reinterpret_cast<char*>(cliMap_);
  if (a == SESS_ATTR_SERVER_FUNCMAP) return reinterpret_cast<char*>(srvMap_);
  if (!accepts(a, K_CHP, RD)) return badIndex<char*>("sessGetCharP", a, nullptr);
  return charBuf_;
}

// ---- Numbers ------------------------------------------------------------------

bool SessionObject::sessGetBool(int a) {
  if (!accepts(a, K_B, RD)) return badIndex("sessGetBool", a, false);
  return num_[a] != 0;
}

int SessionObject::sessSetBool(int a, bool v) {
  if (!accepts(a, K_B, WR)) return badIndex("sessSetBool", a, -1);
  // In the wide slot true becomes 1, which is what comparisons such as num_[SESS_ATTR_PROXY] == 1
  // rely on.
  num_[a] = v;
  // Marking the session busy also notes the time, which sessGetUint32 gives out for this same
  // attribute. Clearing the mark keeps the last time, and SESS_ATTR_NO_IO_START_TIME switches the
  // noting off.
  if (a == SESS_ATTR_IO_BUSY && v && !num_[SESS_ATTR_NO_IO_START_TIME]) commStart_ = time(nullptr);
  return 0;
}

uint8_t SessionObject::sessGetUint8(int a) {
  if (!accepts(a, K_U8, RD) && !isBoolU8(a) && !isIntU8(a)) return badIndex<uint8_t>("sessGetUint8", a, 255);
  // The test flag overrides the stored value on reading; num_ is unchanged, so the real value
  // returns once the flag is off.
  if (a == SESS_ATTR_SUBFILE_BACKUP && TEST_DELTACOMPRESS.on) return 2;
  return static_cast<uint8_t>(num_[a]);
}

int SessionObject::sessSetUint8(int a, uint8_t v) {
  if (!accepts(a, K_U8, WR) && !isBoolU8(a) && !isIntU8(a)) return badIndex("sessSetUint8", a, -1);
  num_[a] = v;
  return 0;
}

uint16_t SessionObject::sessGetUint16(int a) {
  if (!accepts(a, K_U16, RD)) return badIndex<uint16_t>("sessGetUint16", a, 0xFFFF);
  return static_cast<uint16_t>(num_[a]);
}

int SessionObject::sessSetUint16(int a, uint16_t v) {
  if (!accepts(a, K_U16, WR)) return badIndex("sessSetUint16", a, -1);
  num_[a] = v;
  return 0;
}

uint32_t SessionObject::sessGetUint32(int a) {
  // Answered ahead of the kind check, since the attribute serves as a flag in sessSetBool and as a
  // start time here.
  if (a == SESS_ATTR_IO_BUSY) return static_cast<uint32_t>(commStart_);
  if (!accepts(a, K_U32, RD)) return badIndex<uint32_t>("sessGetUint32", a, 0xFFFFFFFFu);
  return static_cast<uint32_t>(num_[a]);
}

int SessionObject::sessSetUint32(int a, uint32_t v) {
  if (!accepts(a, K_U32, WR)) return badIndex("sessSetUint32", a, -1);
  num_[a] = v;
  return 0;
}

uint64_t SessionObject::sessGetUint64(int a) {
  if (!accepts(a, K_U64, RD)) return badIndex<uint64_t>("sessGetUint64", a, ~0ULL);
  return num_[a];
}

int SessionObject::sessSetUint64(int a, uint64_t v) {
  if (!accepts(a, K_U64, WR)) return badIndex("sessSetUint64", a, -1);
  num_[a] = v;
  return 0;
}

nfDate SessionObject::sessGetDate(int a) {
  if (!accepts(a, K_D, RD)) return badIndex("sessGetDate", a, nfDate{});
  return date_[a];
}

int SessionObject::sessSetDate(int a, nfDate v) {
  if (!accepts(a, K_D, WR)) return badIndex("sessSetDate", a, -1);
  date_[a] = v;
  return 0;
}

void* SessionObject::sessGetVoid(int a) {
  if (!accepts(a, K_V, RD)) return badIndex<void*>("sessGetVoid", a, nullptr);
  return ptr_[a];
}

int SessionObject::sessSetVoid(int a, void* v) {
  if (!accepts(a, K_V, WR)) return badIndex("sessSetVoid", a, -1);
  // The session just keeps the pointer. The destructor frees nothing in ptr_, so the object stays
  // the caller's and must live as long as it may be read.
  ptr_[a] = v;
  return 0;
}

// ---- Password and levels ----------------------------------------------------------

void SessionObject::sessSetPassword(const char* text) {
  // Null keeps the password already held. Neither this nor a new text touches the from-file mark,
  // which is why pswdFGetPassword sets that mark separately.
  if (text == nullptr) return;
  size_t n = strnlen(text, SESS_PSWD_LEN);
  // Wiped first, so no tail of a longer old password remains behind a shorter new one. text must
  // not point at the session's own password, which would be gone before the copy.
  encWipe(password_, sizeof password_);
  memcpy(password_, text, n);
  // A text as long as the buffer loses its last character to the terminator.
  password_[SESS_PSWD_LEN - 1] = '\0';
}

void SessionObject::sessClearPassword() {
  encWipe(password_, sizeof password_);
  // The mark goes with the password; left standing, it would make pswdFCleanUp clear a password
  // typed later.
  num_[SESS_ATTR_PSWD_FROM_FILE] = 0;
}

// Leaves an empty text, which sessExtractCloneData takes as having no key password to pass on.
void SessionObject::sessClearEncryptKey() { encWipe(text_[SESS_ATTR_ENCRYPT_KEY_PSWD], SESS_PSWD_LEN); }

void SessionObject::sessSetSignOnKey(const unsigned char key[32]) { memcpy(signOnKey_, key, sizeof signOnKey_); }

void SessionObject::sessClearSignOnKey() { encWipe(signOnKey_, sizeof signOnKey_); }

void SessionObject::sessSetSignOnPending(void* data, void (*release)(void*)) {
  // The old data is released before the new is stored, so data must not be the object already
  // pending. A null release function leaves the data with its owner.
  if (signOnPending_ != nullptr && signOnPendingRelease_ != nullptr) signOnPendingRelease_(signOnPending_);
  signOnPending_ = data;
  signOnPendingRelease_ = release;
}

// Wipes the two secrets and leaves the block itself allocated. Call it before the block is freed;
// null is accepted.
void sessClearCloneDataPwd(sessCloneData* data) {
  if (data == nullptr) return;
  encWipe(data->password, sizeof data->password);
  encWipe(data->encryptKeyPswd, sizeof data->encryptKeyPswd);
}

// Makes a getter and a setter over a four-element array, in the order v, r, l, s. The getter
// writes through its four pointers without a test, so none may be null.
#define LEVEL_ACCESSORS(Name, arr)                                                                      \
  void SessionObject::sessGet##Name(unsigned short* v, unsigned short* r, unsigned short* l,           \
                                    unsigned short* s) {                                               \
    *v = arr[0];                                                                                        \
    *r = arr[1];                                                                                        \
    *l = arr[2];                                                                                        \
    *s = arr[3];                                                                                        \
  }                                                                                                     \
  void SessionObject::sessSet##Name(unsigned short v, unsigned short r, unsigned short l, unsigned short s) { \
    arr[0] = v;                                                                                         \
    arr[1] = r;                                                                                         \
    arr[2] = l;                                                                                         \
    arr[3] = s;                                                                                         \
  }
LEVEL_ACCESSORS(ApplicationLevel, appLevel_)
LEVEL_ACCESSORS(ServerLevel, srvLevel_)
LEVEL_ACCESSORS(SALevel, saLevel_)
#undef LEVEL_ACCESSORS

// ---- Sign-on fills ----------------------------------------------------------------

void SessionObject::sessFillSCBsignon(uint8_t regMethod, uint8_t compression, uint8_t encryption, uint8_t archDel,
                                      uint8_t backDel, uint8_t disasterBackDel, uint8_t authentication,
                                      uint16_t txnGroupLimit) {
  // The values go straight into num_, past the access check of the setters, so attributes that
  // callers can merely read can be filled as well.
  num_[SESS_ATTR_REG_METHOD] = regMethod;
  num_[SESS_ATTR_COMPRESSION] = compression;
  num_[SESS_ATTR_ENCRYPTION] = encryption;
  num_[SESS_ATTR_ARCH_DEL] = archDel;
  num_[SESS_ATTR_BACK_DEL] = backDel;
  num_[SESS_ATTR_DISASTER_BACK_DEL] = disasterBackDel;
  num_[SESS_ATTR_AUTHENTICATION] = authentication;
  num_[SESS_ATTR_TXN_GROUP_LIMIT] = txnGroupLimit;
}

void SessionObject::sessFillSCBsignonE(uint32_t commTimeout, uint8_t subfileBackup) {
  num_[SESS_ATTR_COMM_TIMEOUT] = commTimeout;
  // While TEST_DELTACOMPRESS is on, sessGetUint8 answers 2 in place of this value.
  num_[SESS_ATTR_SUBFILE_BACKUP] = subfileBackup;
}

void SessionObject::sessFillSCBproxyResp(uint8_t compression, uint8_t encryption, uint8_t archDel, uint8_t backDel,
                                         uint8_t disasterBackDel, uint16_t txnGroupLimit, uint8_t subfileBackup,
                                         uint8_t autofsrename, uint16_t maxNumMP, uint8_t protocol) {
  // Overwrites the limits and permissions that sessFillSCBsignon and sessFillSCBsignonE stored, so
  // it has to run after them to take effect. Registration method, authentication and the
  // communication timeout keep their sign-on values.
  num_[SESS_ATTR_COMPRESSION] = compression;
  num_[SESS_ATTR_ENCRYPTION] = encryption;
  num_[SESS_ATTR_ARCH_DEL] = archDel;
  num_[SESS_ATTR_BACK_DEL] = backDel;
  num_[SESS_ATTR_DISASTER_BACK_DEL] = disasterBackDel;
  num_[SESS_ATTR_TXN_GROUP_LIMIT] = txnGroupLimit;
  num_[SESS_ATTR_SUBFILE_BACKUP] = subfileBackup;
  num_[SESS_ATTR_AUTOFS_RENAME] = autofsrename;
  num_[SESS_ATTR_MAX_NUM_MP] = maxNumMP;
  num_[SESS_ATTR_CRC_MODE] = protocol;
}

void SessionObject::sessFillSCBadmin(char anyMatchChar, char exactMatchChar, uint8_t matchMethod) {
  // Kept unsigned as in sessSetChar, so a match character above 127 comes back unchanged from
  // sessGetChar.
  num_[SESS_ATTR_ANY_MATCH_CHAR] = static_cast<unsigned char>(anyMatchChar);
  num_[SESS_ATTR_EXACT_MATCH_CHAR] = static_cast<unsigned char>(exactMatchChar);
  num_[SESS_ATTR_MATCH_METHOD] = matchMethod;
}

namespace {

// The language's name in a store's LANGUAGE, which may name the catalogue by its path
// ("<installation>/EN_US/zorclientV3.cat"): the folder that holds the catalogue, or the
// text itself when it names no file.  The sign-on carries the name, never the path.
std::string languageName(const char* language) {
  if (!language) return "";
  const char* slash = strrchr(language, '/');
  // A bare name such as EN_US has no slash and is returned as it is.
  if (!slash) return language;
  const char* start = slash;
  while (start > language && start[-1] != '/') --start;
  // For "msg/EN_US/a.cat" slash is the one before a.cat and start walks back to the E, giving
  // EN_US. A catalogue directly under the root, "/a.cat", gives an empty name.
  return std::string(start, static_cast<size_t>(slash - start));
}

}  // namespace

int SessionObject::sessFillSCBstartUp(const char* address, int port, const char* nodeName, int method,
                                      int largeBuffers, const char* language, const char*) {
  // Methods 1 and 6 take the peer address from the caller; method 3 uses this host's own name
  // instead.
  if (method == 1 || method == 6) {
    sessSetString(SESS_ATTR_PEER_ADDRESS, address);
  } else if (method == 3) {
    // One byte is kept back from gethostname, so the zeroed buffer ends in a terminator even when
    // the name is cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) sessSetString(SESS_ATTR_PEER_ADDRESS, host);
  } else if (method == 2) {
    TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "sessFillSCBstartUp(): psParsePipeName() failed with rc %d\n", 4321);
  }
  port_ = port;
  // A null node name keeps the current one. A given one also resets the from-node.
  sessSetString(SESS_ATTR_NODENAME, nodeName);
  // Method 5, once set, is not replaced by the method passed here.
  if (num_[SESS_ATTR_COMM_METHOD] != 5) num_[SESS_ATTR_COMM_METHOD] = static_cast<uint16_t>(method);
  num_[SESS_ATTR_LARGE_BUFFERS] = largeBuffers != 0;
  // The temporary string lives to the end of this statement, which suffices because sessSetString
  // copies the text.
  sessSetString(SESS_ATTR_LANGUAGE, languageName(language).c_str());
  return 0;
}

// ---- Feature maps -----------------------------------------------------------------

bool SessionObject::sessTestFuncMap(int bit) {
  int srv = testBit(srvMap_, bit);
  // Outside mode 1 the server's map decides alone. In mode 1 the storage agent must have the
  // feature too, except for bits 31 and 11, archive retention protection and mainframe file names,
  // which stay the server's matter.
  if (num_[SESS_ATTR_SESS_MODE] != 1 || bit == 31 || bit == 11) {
    num_[SESS_ATTR_FUNCMAP_REASON] = srv ? 0 : 2;
    return srv;
  }
  int sa = testBit(saMap_, bit);
  // Reason 1 means both have the feature, 2 the storage agent alone, 3 the server alone, 4
  // neither. Each test overwrites the reason, so read it before testing another bit.
  num_[SESS_ATTR_FUNCMAP_REASON] = srv && sa ? 1 : sa ? 2 : srv ? 3 : 4;
  return num_[SESS_ATTR_FUNCMAP_REASON] == 1;
}

// A plain look at one map: the session mode plays no part and the stored reason is not touched.
int SessionObject::sessTestSAFuncMap(int bit) { return testBit(saMap_, bit); }
int SessionObject::sessTestClientFuncMap(int bit) { return testBit(cliMap_, bit); }

// A map of zeros counts as none received.
int SessionObject::sessHaveSAFuncMap() {
  for (unsigned char b : saMap_)
    if (b != 0) return 1;
  return 0;
}

void SessionObject::sessSetClientFuncMap(int bit) { setBit(cliMap_, bit, true); }
void SessionObject::sessResetClientFuncMap(int bit) { setBit(cliMap_, bit, false); }
// Replaces the whole map, so the source must hold SESS_FUNCMAP_LEN bytes.
void SessionObject::sessCopyFuncMap(const unsigned char* map) { memcpy(srvMap_, map, SESS_FUNCMAP_LEN); }
void SessionObject::sessCopySAFuncMap(const unsigned char* map) { memcpy(saMap_, map, SESS_FUNCMAP_LEN); }

int SessionObject::sessFuncMapReasonRCToRC(int reason, int bit) {
  // Indexed by the reason that sessTestFuncMap stored. Reasons 0 and 1 mean the feature is there
  // and still give 994 and 995, so the result must not be tested against zero for success.
  static const int kRc[5] = {994, 995, 996, 997, 998};
  if (reason < 0 || reason > 4) return 0;
  if (reason >= 2) {
    char text[128];
    ServerBitMapToString(bit, text);
    // Reason 2 gives message 1978, 3 gives 1979 and 4 gives 1980; message 1981 then adds the
    // levels of the server and the storage agent.
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, static_cast<unsigned>(1976 + reason));
    trLogDiagMsg(trSrcFile, __LINE__, TR_SESSION, "FUNCTION : %s", text);
    trNlsLogPrintf(trSrcFile, __LINE__, TR_SESSION, 1981, srvLevel_[0], srvLevel_[1], srvLevel_[2], srvLevel_[3],
                   saLevel_[0], saLevel_[1], saLevel_[2], saLevel_[3]);
  }
  return kRc[reason];
}

void ServerBitMapToString(int bit, char* out) {
  const char* t = nullptr;
  // The bound must stay within the named part of kServerBits; bits 126 and 127 get their names
  // here and not from the table.
  if (bit >= 0 && bit < 56) t = kServerBits[bit];
  else if (bit == 126) t = "proxy enable";
  else if (bit == 127) t = "rbs";
  // out needs room for the longest description and its terminator; the callers here give 128
  // bytes.
  strcpy(out, t ? t : "<unknown>");
}

void ClientBitMapToString(int bit, char* out) {
  // 42 is the size of kClientBits, so the two change together. Bits 126 and 127 have no client
  // name.
  const char* t = bit >= 0 && bit < 42 ? kClientBits[bit] : nullptr;
  strcpy(out, t ? t : "<unknown>");
}

void SessionObject::sessSetEventVector(const unsigned char* bytes, unsigned short length) {
  // Cleared before the length is checked, so a vector of the wrong size leaves no event set rather
  // than the old ones.
  memset(events_, 0, sizeof events_);
  if (length == SESS_EVENT_VECTOR_LEN) {
    memcpy(events_, bytes, SESS_EVENT_VECTOR_LEN);
    return;
  }
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__,
           "Unable to set event vector, vector size %d does not agree with passed size %d\n",
           SESS_EVENT_VECTOR_LEN, length);
}

int SessionObject::sessTestEventVector(unsigned short event) {
  if (event < 14000 || event > 14999) return 0;
  // Event 14011 becomes n = 11, which is byte 1 under mask 0x10, the bit order of the feature
  // maps. The 1000 events take 125 bytes.
  int n = event - 14000;
  return (events_[n / 8] & (0x80 >> (n % 8))) != 0;
}

void SessionObject::sessShowSess() {
  char text[128];
  printf("Current Server Connection Supports:\n");
  for (int b = 0; b < 128; b++)
    if (testBit(srvMap_, b)) {
      ServerBitMapToString(b, text);
      printf("   %2.2d - %s\n", b, text);
    }
  // The storage agent's features are listed in mode 1 alone, the mode in which sessTestFuncMap
  // looks at that map.
  if (num_[SESS_ATTR_SESS_MODE] == 1) {
    printf("\nCurrent Storage Agent Connection Supports:\n");
    for (int b = 0; b < 128; b++)
      if (testBit(saMap_, b)) {
        ServerBitMapToString(b, text);
        printf("   %2.2d - %s\n", b, text);
      }
  }
  printf("\nClient Supports:\n");
  for (int b = 0; b < 128; b++)
    if (testBit(cliMap_, b)) {
      ClientBitMapToString(b, text);
      printf("   %2.2d - %s\n", b, text);
    }
  printf("\n");
}

void SessionObject::sessDisplayOpt(clientOptions* options) {
  // The options are shown once per session. A clone or a null store returns before the mark is
  // cleared, so the display stays pending.
  if (!displayPending_ || num_[SESS_ATTR_CLONED] || options == nullptr) return;
  options->optDisplay();
  displayPending_ = 0;
}

// ---- Clone data ---------------------------------------------------------------------

sessCloneData* SessionObject::sessExtractCloneData() {
  // Zeroed memory makes a key password that is not copied read as empty. The caller owns the block
  // and frees it with free, after sessClearCloneDataPwd has wiped the passwords.
  sessCloneData* d = static_cast<sessCloneData*>(calloc(1, sizeof(sessCloneData)));
  if (d == nullptr) return nullptr;
  d->useridAuthReq = static_cast<int32_t>(num_[SESS_ATTR_USERID_AUTH_REQ]);
  d->useridState = static_cast<uint8_t>(num_[SESS_ATTR_USERID_STATE]);
  d->authWho = static_cast<uint8_t>(num_[SESS_ATTR_AUTH_WHO]);
  d->noAuth = static_cast<int32_t>(num_[SESS_ATTR_NO_AUTH]);
  d->serverAffinityID = static_cast<uint16_t>(num_[SESS_ATTR_SERVER_AFFINITY]);
  d->sessMode = static_cast<int32_t>(num_[SESS_ATTR_SESS_MODE]);
  // The pointer alone is passed, so the policy of this session must outlive the sessions that take
  // it over.
  d->policy = policy_;
  memcpy(d->userid, text_[SESS_ATTR_USERID], SESS_PSWD_LEN);
  memcpy(d->password, password_, SESS_PSWD_LEN);
  memcpy(d->loginNode, text_[SESS_ATTR_LOGIN_NODE], SESS_PSWD_LEN);
  memcpy(d->asNode, text_[SESS_ATTR_ASNODE], SESS_PSWD_LEN);
  d->proxy = static_cast<int32_t>(num_[SESS_ATTR_PROXY]);
  d->proxyAffinityID = static_cast<uint16_t>(num_[SESS_ATTR_PROXY_AFFINITY]);
  d->parentAffinityID = static_cast<uint32_t>(num_[SESS_ATTR_PARENT_AFFINITY]);
  if (text_[SESS_ATTR_ENCRYPT_KEY_PSWD][0] != '\0') memcpy(d->encryptKeyPswd, text_[SESS_ATTR_ENCRYPT_KEY_PSWD], SESS_PSWD_LEN);
  return d;
}

void SessionObject::sessCopyCloneData(sessCloneData* d) {
  if (d == nullptr) return;
  num_[SESS_ATTR_USERID_AUTH_REQ] = static_cast<uint32_t>(d->useridAuthReq);
  num_[SESS_ATTR_USERID_STATE] = d->useridState;
  num_[SESS_ATTR_AUTH_WHO] = d->authWho;
  num_[SESS_ATTR_NO_AUTH] = static_cast<uint32_t>(d->noAuth);
  num_[SESS_ATTR_SERVER_AFFINITY] = d->serverAffinityID;
  num_[SESS_ATTR_SESS_MODE] = static_cast<uint32_t>(d->sessMode);
  // The worker's own policy object goes; the main session's is borrowed (the worker
  // sets 58 so that it is not deleted twice).
  if (policy_ != d->policy) {
    // A policy that was itself borrowed is just replaced; releasing it is left to the session that
    // owns it.
    if (policy_ != nullptr && !num_[SESS_ATTR_CLONED] && policyRelease_ != nullptr) policyRelease_(policy_);
    policy_ = d->policy;
  }
  // One byte longer than the fields, so a field filled to its last byte still ends in a
  // terminator.
  char tmp[SESS_PSWD_LEN + 1] = {};
  memcpy(tmp, d->userid, SESS_PSWD_LEN);
  sessSetString(SESS_ATTR_USERID, tmp);
  memcpy(tmp, d->password, SESS_PSWD_LEN);
  sessSetPassword(tmp);
  // The buffer is used again for names below, so the password is removed first.
  encWipe(tmp, sizeof tmp);
  memcpy(tmp, d->loginNode, SESS_PSWD_LEN);
  sessSetString(SESS_ATTR_LOGIN_NODE, tmp);
  memcpy(tmp, d->asNode, SESS_PSWD_LEN);
  setAsNode(tmp);
  // Must come after setAsNode, which derives the same mark from this session's own proxy state;
  // here the main session's state decides.
  num_[SESS_ATTR_ASNODE_WANTED] = d->proxy != 0;
  num_[SESS_ATTR_PROXY_AFFINITY] = d->proxyAffinityID;
  // Without a key password in the data, the session keeps the one it has.
  if (d->encryptKeyPswd[0] != '\0') {
    memcpy(tmp, d->encryptKeyPswd, SESS_PSWD_LEN);
    sessSetString(SESS_ATTR_ENCRYPT_KEY_PSWD, tmp);
    encWipe(tmp, sizeof tmp);
  }
}

// ---- Process-wide -------------------------------------------------------------------

int getnumServerSessions() { return gNumServerSessions; }
// Resets the number alone; the sessions in the table are not touched.
void resetNumServerSessions() { gNumServerSessions = 0; }
int getsessionThreshold() { return gSessionThreshold; }
void setsessionThreshold(int threshold) { gSessionThreshold = threshold; }
