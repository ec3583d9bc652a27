// The producer's transaction object: items gathered in the open transaction's pool,
// the closing rules, and the queuing of closed transactions.
#include "common/ba/txn/txnprod.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <strings.h>

#include "common/ba/engine/baentry.h"
#include "common/ba/engine/bacsentdirs.h"
#include "common/ba/tree/dirtree.h"
#include "common/ba/txn/funcspec.h"
#include "common/opt/ie/inclexcl.h"
#include "common/com/sess.h"
#include "common/com/sesslock.h"
#include "common/com/ctl/sesspswd.h"
#include "common/com/sessattr.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfuncs.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cucommon.h"
#include "common/cu/servattr.h"
#include "common/enc/crypto.h"
#include "common/com/ctl/keyring.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/pol/polset.h"
#include "common/rs/rscallback.h"
#include "common/rs/rsquery.h"
#include "common/thrd/mutex.h"
#include "common/thrd/mutexguard.h"
#include "common/com/pswd/psident.h"
#include "common/com/sessfeat.h"
#include "common/unx/fs/psrest.h"
#include "common/unx/psproc.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/timer.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// QueueTransaction starts the timer with this value just before the insert, so its ping comes into
// play when the insert itself kept the producer waiting that long.
constexpr uint32_t kKeepAliveSeconds = 59;
constexpr int kPoolKB = 32;

// Server function-map features this file asks for.
enum : int { FEAT_ARCH_OWNER = 9, FEAT_FILES_ONLY = 18, FEAT_ENCRYPT_GENERATE = 40, FEAT_DEDUP = 46 };

// Turns a null object into a null private part, so callers need to test just the one result.
txnPrivProducer_t* P(txnProducerObject_t* o) { return o ? o->priv : nullptr; }

// The key of a backup parent: its file space and its full path.
std::string sentDirKey(uint32_t fsID, const std::string& path) { return std::to_string(fsID) + ":" + path; }

// true when this producer claims the directory now; false when a request of the run did
// before (in memory short of the record the directory counts as not claimed).
bool claimSentDir(txnPrivProducer_t* p, tlSentDirs_t* dirs, const std::string& key) {
  // The set of claimed keys and the per-producer lists are shared by the producers of a run and
  // must change together, so the lock covers both.
  std::lock_guard<std::mutex> g(dirs->lock);
  try {
    // The insert is test and claim in one step: when two producers reach the same parent, the one
    // whose insert succeeds sends it and the other gets false.
    if (!dirs->claimed.insert(key).second) return false;
    dirs->open[p].push_back(key);
  } catch (const std::bad_alloc&) {
    // A claim that could not be listed under this producer could not be released either, so it is
    // taken back. The caller still sends the directory, at worst a second time.
    dirs->claimed.erase(key);
    return true;
  }
  // Set at the first recorded claim. The three helpers below return at once while it is null, so
  // producers without claims never touch the shared lock.
  p->sentDirs = dirs;
  return true;
}

// The claim goes with the open transaction, which now carries the directory (the
// transaction open at the claim may have been queued on the way).
void holdSentDir(txnPrivProducer_t* p, const std::string& key) {
  if (!p->sentDirs) return;
  std::lock_guard<std::mutex> g(p->sentDirs->lock);
  try {
    // The index creates the list again when keepSentDirs erased it. Example: the parent is claimed
    // while transaction A is open, tlBackObj closes A and puts the parent in B; the key must now
    // be listed again, or dropping B would leave it claimed though unsent.
    std::vector<std::string>& mine = p->sentDirs->open[p];
    // Without a queuing in between, claimSentDir's entry is still there and is not added twice.
    if (std::find(mine.begin(), mine.end(), key) == mine.end()) mine.push_back(key);
  } catch (const std::bad_alloc&) {
    // Kept for good instead: at worst a dropped transaction's parent waits for the next run.
  }
}

// The open transaction was queued: its claims stay.
void keepSentDirs(txnPrivProducer_t* p) {
  if (!p->sentDirs) return;
  std::lock_guard<std::mutex> g(p->sentDirs->lock);
  // Just the list of releasable claims goes. The keys stay in the claimed set, so other requests
  // of the run keep skipping these parents.
  p->sentDirs->open.erase(p);
}

// The open transaction was dropped: the parents it would have sent may be sent by others.
void releaseSentDirs(txnPrivProducer_t* p) {
  if (!p->sentDirs) return;
  std::lock_guard<std::mutex> g(p->sentDirs->lock);
  auto it = p->sentDirs->open.find(p);
  if (it == p->sentDirs->open.end()) return;
  // Both places are cleaned: the keys leave the claimed set so another producer can claim them,
  // and the list goes so a later drop does not release them again.
  for (const std::string& k : it->second) p->sentDirs->claimed.erase(k);
  p->sentDirs->open.erase(it);
}

// Null stands for an unbound object or a class without a backup copy group. Callers then take the
// destination as unknown and deduplication as off.
S_bcg* backupCG(const Attrib* a) { return a && a->mgmtClass ? a->mgmtClass->backupCG : nullptr; }
S_acg* archiveCG(const Attrib* a) { return a && a->mgmtClass ? a->mgmtClass->archiveCG : nullptr; }

// The three binding bits of the status word.
unsigned includeState(const Attrib* a) { return (a->status >> 24) & 7u; }

// Such a name makes checkTxnListCount add the renames gathered so far to the item count.
bool longNameCounted(const fileSpec_t* f) { return f && (f->longNameInfo == 2 || f->longNameInfo == 4); }

// Without a callback the answer is "continue", so a producer with no listener carries on after
// refused items. tlMigrObj tests the callback itself as well.
int report(txnPrivProducer_t* p, int code, TxnBlock* b) {
  if (!p->statusCallback) return RC_CONTINUE;
  return p->statusCallback(code, b, p->callbackData);
}

// Code 71 with the return code in the third word of the status record.
void reportProducerFailed(txnPrivProducer_t* p, int rc) {
  memset(&p->statusBlock, 0, sizeof p->statusBlock);
  p->statusBlock.objRc = rc;
  report(p, BA_CB_CHECK_ABORT, &p->statusBlock);
}

}  // namespace

// 2,048 bytes, or the test flag's kilobytes when that is larger.
uint64_t tlDedupMinimum() {
  // The flag can raise the minimum but not lower it: a value of 4 gives 4,096 bytes, while 1 gives
  // 1,024, which is below the default and is ignored.
  if (TEST_DEDUP_MINSIZE.on && TEST_DEDUP_MINSIZE.value > 0) {
    const uint64_t kb = static_cast<uint64_t>(TEST_DEDUP_MINSIZE.value) * 1024;
    if (kb > TXN_DEDUP_MIN) return kb;
  }
  return TXN_DEDUP_MIN;
}

namespace {

uint64_t dedupMinimum() { return tlDedupMinimum(); }

// The server's largest deduplicated transaction (0 unknown).
uint64_t maxDedupTxnSize(Sess_o* s) {
  // The attribute is read through SessionObject. A null session or one of another class fails the
  // cast and counts as an unknown maximum.
  auto* so = dynamic_cast<SessionObject*>(s);
  return so ? so->sessGetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE) : 0;
}

int dedupOn(Sess_o* sess) {
  const clientOptions* o = sessOptions(sess);
  return o && o->deduplication ? 1 : 0;
}

// The byte limit, lowered to the server's deduplication maximum when deduplicating.
uint64_t byteLimit(txnPrivProducer_t* p) {
  uint64_t limit = p->txnByteLimit;
  if (dedupOn(p->sess) && p->sess) {
    // A maximum of 0 means unknown and leaves the configured limit alone. With a limit of 25 MB
    // and a server maximum of 10 MB, transactions close at 10 MB.
    const uint64_t dmax = maxDedupTxnSize(p->sess);
    if (dmax != 0 && dmax < limit) limit = dmax;
  }
  return limit;
}

bool checkTxnListSize(txnPrivProducer_t* p, uint64_t size) {
  // A group is not split by size; checkTxnListCount makes the same exception for the number of
  // items.
  if (p->isGroup) return false;
  // Reaching the limit exactly still fits: with a limit of 100 and 60 gathered, an object of 40
  // stays and one of 41 closes the transaction.
  return byteLimit(p) < p->txnByteSize + size;
}

bool checkTxnListCount(txnPrivProducer_t* p, const fileSpec_t* f) {
  if (p->isGroup) return false;
  // Renames use up room as well, and one more place is kept for this object's own. With a limit of
  // 10, seven items and two renames give 7 + 2 + 1 = 10 and close the transaction, where a plain
  // object would still be added.
  if (longNameCounted(f)) return static_cast<uint32_t>(p->txnListCount) + p->renameCount + 1u >= p->txnGroupLimit;
  return p->txnListCount >= p->txnGroupLimit;
}

// Deduplication verdict of an object: 1 included, 0 excluded; *cls the class byte.
int isIncludedDistDedup(txnPrivProducer_t* p, const fileSpec_t* f, uint64_t size, int cgDedup, int* cls) {
  *cls = 0;
  Sess_o* s = p->sess;
  const int on = dedupOn(s);
  const int node = s ? s->sessGetUint8(SESS_ATTR_DIST_DEDUP) : 0;
  const int feature = s && s->sessTestFuncMap(FEAT_DEDUP) ? 1 : 0;
  // The check wants a non-const file spec, hence the cast.
  const int osEncrypted = fioSkipOsEncryptedFile(const_cast<fileSpec_t*>(f)) ? 1 : 0;
  const uint64_t dmax = s ? maxDedupTxnSize(s) : 0;
  char* name = fmGetFullName(const_cast<fileSpec_t*>(f));
  int verdict = 0;
  // Minus one in the trace below means that the list was not consulted, because an earlier
  // condition had already settled the verdict.
  int dedupIE = -1, encryptIE = -1;
  // Every condition must hold before the lists are read. If one fails, the verdict is 0 and the
  // class byte stays 0. The size must exceed the minimum: an object of exactly the minimum is not
  // deduplicated.
  if (on && node && feature && cgDedup && size > dedupMinimum() && !osEncrypted && name) {
    // The test for 2048 has to come first: that value is bit 11, which the mask 0x0027FBE0 also
    // contains, so the other order would give class 3 instead of 4.
    const uint32_t t = f->systemObjectType;
    if (t == 2048)
      *cls = 4;
    else if (t & 0x0027FBE0u)
      *cls = 3;
    else if (t == (1u << 26) || t == (1u << 27))
      *cls = 2;
    const clientOptions* o = sessOptions(s);
    const mxInclExcl* list = o && o->includeExclude ? o->includeExclude->fileInExList : nullptr;
    // The class byte goes into the lookup, so a system object can be matched by rules for its
    // class. A file without a matching rule passes, since just an explicit exclude stops it.
    dedupIE = checkIncludeExclude(list, name, IE_FN_DEDUP, 1, static_cast<unsigned char>(*cls));
    if (dedupIE != IE_MODE_EXCLUDE) {
      // An object that is to be encrypted by the client is not deduplicated, so an include for
      // encryption overrides a favourable deduplication rule.
      encryptIE = checkIncludeExclude(list, name, IE_FN_ENCRYPT, 1, 0);
      // A maximum of 0 leaves no size below it: nothing is deduplicated.
      if (encryptIE != IE_MODE_INCLUDE && size < dmax) verdict = 1;
    }
  }
  TRACE_VA(TR_TXN, trSrcFile, __LINE__,
           "IsIncludedDistDedup(%s): option %d, node %d, feature %d, copy group %d, size %llu, minimum %llu, "
           "os encrypted %d, class %d, dedup ie %d, encrypt ie %d, server maximum %llu: %s\n",
           name ? name : "", on, node, feature, cgDedup, static_cast<unsigned long long>(size),
           static_cast<unsigned long long>(dedupMinimum()), osEncrypted, *cls, dedupIE, encryptIE,
           static_cast<unsigned long long>(dmax), verdict ? "included" : "excluded");
  return verdict;
}

// Keeps included and excluded objects out of the same transaction. If the first large object was
// included, a later 8,000-byte excluded one closes the transaction, while a 1,500-byte one may
// join either kind.
bool checkTxnDistDedup(txnPrivProducer_t* p, uint64_t size, int verdict, int cls) {
  if (size <= dedupMinimum() || cls != 0) return false;
  // The first object that counts sets the state and does not close. The test therefore changes the
  // producer, and must be made once per object, just before the object is added.
  if (!p->dedupStateSet) {
    p->dedupState = verdict;
    p->dedupStateSet = 1;
    return false;
  }
  return p->dedupState != verdict;
}

int QueueTransaction(txnPrivProducer_t* p, int producerDone, int split);

// The closing rules; 0 or the failure to queue.
int closeIfNeeded(txnPrivProducer_t* p, int kind, bool backup, const Attrib* a, const fileSpec_t* f, uint64_t size,
                  int dedupVerdict, int cls) {
  // A group is exempt from these two tests, yet the rules below can still close it. Each later
  // rule is tried while none before it has decided to close.
  bool close = checkTxnListSize(p, size) || checkTxnListCount(p, f);
  // A transaction whose last object belonged to group 7 closes before an object of group 9 or of
  // no group (0). After an ungrouped object, a grouped one may still join.
  if (!close && backup && p->lastGroupId != 0 && f && p->lastGroupId != f->groupId[0]) close = true;
  if (!close && dedupOn(p->sess) && size > dedupMinimum()) close = checkTxnDistDedup(p, size, dedupVerdict, cls);
  // Objects without data do not bind the transaction to a destination, and lastDest is null until
  // the first object with data. An object whose copy group or destination is missing does not
  // close it either.
  if (!close && size != 0 && p->lastDest) {
    const char* dest = nullptr;
    if (backup) {
      if (S_bcg* cg = backupCG(a)) dest = cg->destination;
    } else if (S_acg* cg = archiveCG(a)) {
      dest = cg->destination;
    }
    if (dest && strcmp(dest, p->lastDest) != 0) close = true;
  }
  (void)kind;
  if (!close) return 0;
  // This runs before the new item is built, so the item lands in the fresh transaction that
  // QueueTransaction opens.
  return QueueTransaction(p, 0, 0);
}

// The item at txnListCount, reused or new, cleared and filled.
TxnBlock* initializeTxnItem(txnPrivProducer_t* p, int kind, const Attrib* attrib, const fileSpec_t* object,
                            int updateValue, const char* description, const ServerAttrib* sa, uint64_t size,
                            int dedupVerdict) {
  TxnBlock* b = nullptr;
  // The position is the count, not the end of the list. A refused item leaves its block in the
  // list uncounted: after three counted items and a refusal, position 3 holds the old block, which
  // the next item takes over.
  llNode_t* n = p->itemList->llGetItemAt(p->itemList, p->txnListCount);
  if (n) {
    b = static_cast<TxnBlock*>(n->data);
  } else {
    b = static_cast<TxnBlock*>(mpAlloc(p->memPool, sizeof(TxnBlock)));
    if (!b || !p->itemList->llInsertAtBottom(p->itemList, b)) return nullptr;
  }
  // A reused block still holds the refused item's names, key and return code; none of that may
  // reach the new item.
  memset(b, 0, sizeof *b);
  b->type = kind;
  if (object) {
    // The copy lives in the transaction's pool, so the item stays valid after the caller frees or
    // changes its file spec, as tlSolveSparseTree does right after adding a directory.
    b->objName = fmMPCopyFileSpec(p->memPool, const_cast<fileSpec_t*>(object));
    if (!b->objName) return nullptr;
    // The item's copy must not carry on with the connection of the caller's file spec.
    b->objName->connection = nullptr;
  }
  if (attrib) b->objAttrib = *attrib;
  const clientOptions* o = sessOptions(p->sess);
  b->auditLevel = o ? o->auditLogging : 0;
  b->updateValue = updateValue;
  if (description) {
    b->description = mpStrDup(p->memPool, description);
    if (!b->description) return nullptr;
  }
  // Starts from the producer's compression state; an exclude rule or a file the operating system
  // has already compressed can just switch it off for this item.
  uint8_t compress = p->compressState;
  if (compress && object) {
    const mxInclExcl* list = nullptr;
    if (o && o->includeExclude)
      list = object->fsBasicType == 7 ? o->includeExclude->dfsFileInExList : o->includeExclude->fileInExList;
    char* name = fmGetFullName(const_cast<fileSpec_t*>(object));
    if (name && checkIncludeExclude(list, name, IE_FN_COMPRESS, 1, 0) == IE_MODE_EXCLUDE) compress = 0;
    if (fioSkipOsCompressedFile(const_cast<fileSpec_t*>(object))) compress = 0;
  }
  // The size must exceed the threshold. Callers pass 0 for items without data, which therefore go
  // uncompressed.
  b->compression = size > TXN_COMPRESS_THRESHOLD ? compress : 0;
  if (kind == TXN_ITEM_ARCHIVE_DELETE || kind == TXN_ITEM_REBIND || kind == TXN_ITEM_MIGR_DEL) b->compression = 0;
  b->encryption = 0;
  b->state = 1;
  b->mediaWaitMode = (o && o->tapePrompt) ? 1 : 2;
  // Deletions of migrated files ignore the tape prompt option and take the mode used when it is
  // off.
  if (kind == TXN_ITEM_MIGR_DEL) b->mediaWaitMode = 2;
  if (attrib) {
    if (txnItemSerFromBackup(kind)) {
      if (S_bcg* cg = backupCG(attrib)) b->serialization = cg->copySer;
      // A directory whose copy group asks for shared static goes as shared dynamic; other kinds
      // take the copy group's value unchanged.
      if (kind == TXN_ITEM_DIR && b->serialization == TXN_SER_SHARED_STATIC) b->serialization = TXN_SER_SHARED_DYNAMIC;
    } else if (txnItemSerFromArchive(kind)) {
      if (S_acg* cg = archiveCG(attrib)) b->serialization = cg->copySer;
    }
  }
  if (sa) {
    // Copied because the caller's record may be a local variable, as in tlSolveSparseTree, while
    // the item lives on in the queue.
    b->serverAttrib = static_cast<ServerAttrib*>(mpAlloc(p->memPool, sizeof(ServerAttrib)));
    if (!b->serverAttrib) return nullptr;
    memcpy(b->serverAttrib, sa, sizeof(ServerAttrib));
  }
  b->dedupVerdict = dedupVerdict;
  return b;
}

// Settles the item's encryption: 0 or the object's refusal.
// caller is the caller's fileSpec_t, object the item's copy of it.
int fulfillKeyPasswordNeeds(txnPrivProducer_t* p, TxnBlock* b, fileSpec_t* object, keyRingObject** ring,
                            fileSpec_t* caller) {
  // A key ring created here is handed back through ring, also when the object is refused, and the
  // caller deletes it. Whatever the item keeps must therefore be copied into the transaction's
  // pool.
  const clientOptions* o = sessOptions(p->sess);
  const mxInclExcl* list = o && o->includeExclude ? o->includeExclude->fileInExList : nullptr;
  char* name = fmGetFullName(object);
  // Encryption needs an explicit include. An object without a name or without a matching rule goes
  // unencrypted, which is no error.
  if (!name || checkIncludeExclude(list, name, IE_FN_ENCRYPT, 1, 0) != IE_MODE_INCLUDE) {
    TRACE_VA(TR_ENCRYPT, trSrcFile, __LINE__, "FulfillKeyPasswordNeeds(%s): excluded from encryption.\n",
             name ? name : "");
    return 0;
  }
  if (fioSkipOsEncryptedFile(object)) return 0;
  const int encKey = o ? o->encryptKey : 0;
  const int encType = o ? o->encryptionType : 0;
  const uint8_t map = getEncryptionSupportMap();
  if (encKey == 2) {
    // With this setting the key comes from the session, so a server without the feature refuses
    // the object before anything is stored in the item.
    if (!p->sess || !p->sess->sessTestFuncMap(FEAT_ENCRYPT_GENERATE)) return RC_NO_GENERATE_FEATURE;
    b->encryption = tlEncryptionTypeFor(0xC0, encType, map);
    const char* key = p->sess->sessGetString(SESS_ATTR_ENCRYPT_KEY_PSWD);
    if (key) {
      b->encKey = mpStrDup(p->memPool, key);
      if (!b->encKey) return RC_NO_MEMORY;
      // The generated key travels with the object's insert: without it the server could
      // never hand it back and the object would not restore.
      if (fmSetClientEncrKey(object, key) != 0) return RC_NO_MEMORY;
      if (caller && caller != object && fmSetClientEncrKey(caller, key) != 0) return RC_NO_MEMORY;
      // The two callers here pass the item's own copy as object, so this covers a caller that
      // passes some other file spec.
      if (b->objName && b->objName != object && fmSetClientEncrKey(b->objName, key) != 0) return RC_NO_MEMORY;
    }
    return 0;
  }
  const int pswdA = psGetpswdA();
  const int pswdAccess = o ? o->passwordAccess : 0;
  // Setting 1 keeps the key in the ring, which is allowed just together with password access 1.
  // Any other combination refuses the object.
  if (encKey == 1 && pswdAccess != 1) return RC_KEY_SAVE_NEEDS_GENERATE;
  if (!psCanUseEncryption(pswdA, pswdAccess, encKey)) return RC_ENCRYPT_NOT_ALLOWED;
  // Set before the key is known, so that the callback below sees the encryption type in the item.
  // The refusals that follow without asking the user set it back to 0.
  b->encryption = tlEncryptionTypeFor(0x80, encType, map);
  int krc = 0;
  *ring = new_keyRingObject(p->sess, encKey == 1 && pswdAccess == 1, 0, &krc);
  if (!*ring) {
    b->encryption = 0;
    return krc ? krc : RC_NO_MEMORY;
  }
  char* key = keyGetKeyFromRing(*ring);
  // A stored key that is not empty is used without asking the user.
  if (key && *key) {
    // The copy is needed because the caller deletes the ring as soon as the item is settled.
    b->encKey = mpStrDup(p->memPool, key);
    return b->encKey ? 0 : RC_NO_MEMORY;
  }
  // From here on a key would have to be asked for. A process for which psGetpswdA answers non-zero
  // does not ask and refuses the object instead.
  if (pswdA) {
    b->encryption = 0;
    return RC_RW_NO_KEY;
  }
  if (!(*ring)->mayPrompt) {
    b->encryption = 0;
    return RC_KEY_NO_PSWD;
  }
  // For the length of the callback the item points into the ring's own buffer, which is where the
  // entered key is expected. Afterwards the pointer is replaced by a pool copy or cleared.
  b->encKey = (*ring)->keyBuffer;
  int answer = report(p, BA_CB_KEY, b);
  // Both 0 and "continue" mean that a key was entered. Any other answer becomes the object's
  // return code, and the item is left without key or encryption type.
  if (answer == 0 || answer == RC_CONTINUE) {
    char* entered = keyAddKeyToRing(*ring);
    b->encKey = entered ? mpStrDup(p->memPool, entered) : nullptr;
    return b->encKey ? 0 : RC_KEY_NO_PSWD;
  }
  b->encKey = nullptr;
  b->encryption = 0;
  return answer;
}

// A selective backup may take the object (owner rules).
bool authToBackup(txnPrivProducer_t* p, const fileSpec_t* f, const Attrib* a) {
  const char* owner = p->sess ? p->sess->sessGetString(SESS_ATTR_OWNER) : nullptr;
  // Without an owner name on the session there is no restriction, so every object passes.
  if (!owner || !*owner) return true;
  if (a->dep.uid == static_cast<uint32_t>(getuid())) return true;
  // Bits 3 to 5 of the type: a type of 0x28 gives 5. That value passes on file system types 4 and
  // 7 whoever owns the object.
  const unsigned sub = (a->type >> 3) & 7u;
  if ((f->fsBasicType == 7 || f->fsBasicType == 4) && sub == 5) return true;
  if (f->fsBasicType == 7) {
    osUserInfo_t* user = psGetUserInfo(static_cast<uid_t>(a->dep.uid));
    // The comparison is made before the user record is freed, because the name belongs to that
    // record.
    const bool same = user && user->name && strcmp(user->name, owner) == 0;
    psFreeUserInfo(user);
    if (same) return true;
  }
  TRACE_VA(TR_TXN, trSrcFile, __LINE__, "AuthToBackup: object of user %u refused for owner %s\n",
           static_cast<unsigned>(a->dep.uid), owner);
  return false;
}

void updateTxnDestInfo(txnPrivProducer_t* p, const TxnBlock* b, uint64_t size) {
  // Just a storage agent session needs this, and the first item with data decides for the whole
  // transaction. destSet blocks later items until initTxn clears it.
  if (p->destSet || size == 0 || !p->sess || p->sess->sessGetUint8(SESS_ATTR_SESS_MODE) != SESS_MODE_STORAGE_AGENT) return;
  const int k = b->type;
  int kind = -1;
  if (k == TXN_ITEM_FILE || k == TXN_ITEM_DIR || k == TXN_ITEM_SYMLINK || k == TXN_ITEM_MOUNTPOINT)
    kind = 0;
  else if (k == TXN_ITEM_ARCHIVE || k == TXN_ITEM_ARCH_FOLLOW || k == TXN_ITEM_ARCH_DIR || k == TXN_ITEM_ARCH_LINK ||
           k == TXN_ITEM_ARCH_LINK2)
    kind = 1;
  // Kinds outside the two lists leave destSet at 0, so a later backup or archive item can still
  // supply the numbers.
  if (kind < 0) return;
  p->destMcNumbers[0] = b->objAttrib.mcNum;
  p->destMcNumbers[1] = b->objAttrib.cgNum;
  p->destKind = kind;
  p->destSet = 1;
}

int updateLastDest(txnPrivProducer_t* p, const char* dest, uint64_t size) {
  // The first item with data fixes the destination that closeIfNeeded compares with. Later calls
  // change nothing.
  if (size == 0 || p->lastDest || !dest) return 0;
  // The string lives in the transaction's pool, so lastDest must be cleared whenever that pool is
  // queued or destroyed.
  p->lastDest = mpStrDup(p->memPool, dest);
  return p->lastDest ? 0 : RC_NO_MEMORY;
}

void destroySparseTrees(txnPrivProducer_t* p) {
  // The trees go first and the pool last: the nodes that lead to the trees are stored in that
  // pool.
  for (txnSparseNode_t* n = p->sparseNodes; n; n = n->next)
    if (n->tree) dtDestroy(n->tree);
  p->sparseNodes = nullptr;
  if (p->sparsePool > 0) zorpDestroy(p->sparsePool, trSrcFile, __LINE__);
  p->sparsePool = -1;
}

void clearCounts(txnPrivProducer_t* p) {
  p->txnListCount = 0;
  p->renameCount = 0;
  p->txnByteSize = 0;
  // The migration callback is valid for one transaction. After each queuing it has to be
  // registered again with tlRegMigrCB.
  p->migrCallback = nullptr;
}

// Resets what belongs to one transaction, including the group fields. Session, callbacks, limits,
// transaction type and the name to commit belong to the producer and stay.
int initTxn(txnPrivProducer_t* p, int value1, int stopOnFailure) {
  clearCounts(p);
  p->lastGroupId = 0;
  p->lastDest = nullptr;
  p->firstFsName = nullptr;
  p->groupListMode = 0;
  memset(p->groupBytes, 0, sizeof p->groupBytes);
  p->isGroup = 0;
  p->groupLeaderSpec = nullptr;
  p->groupLeaderAttrib = nullptr;
  p->dedupState = p->dedupStateSet = 0;
  p->destMcNumbers[0] = p->destMcNumbers[1] = 0;
  p->destKind = 0;
  p->destSet = 0;
  p->vmEntry = nullptr;
  p->filesOnly = 0;
  p->txnValue1 = value1;
  p->stopOnFailure = stopOnFailure;
  p->objIdList = nullptr;
  p->objIdGroupId = 0;
  // An open pool is kept and gets a new, empty list; a new pool is made just when the old one was
  // queued or dropped.
  if (p->memPool < 1) {
    p->memPool = ZORPCREATE(kPoolKB);
    if (p->memPool < 1) {
      // A failure leaves the "no transaction" state, pool -1 and no list, so the next ensureTxn
      // tries again.
      p->memPool = -1;
      p->itemList = nullptr;
      return RC_NO_MEMORY;
    }
  }
  p->itemList = new_LinkedList(nullptr, p->memPool);
  return p->itemList ? 0 : RC_NO_MEMORY;
}

// An open transaction to add to: 0 or 102.
int ensureTxn(txnPrivProducer_t* p) {
  if (p->memPool > 0 && p->itemList) return 0;
  // After an abort the producer stays usable: the next item opens a transaction with the values
  // last given to tlInit.
  return initTxn(p, p->txnValue1, p->stopOnFailure);
}

void dropTxn(txnPrivProducer_t* p) {
  // Claims are released with the drop because the parents in this transaction will not be sent by
  // this producer.
  releaseSentDirs(p);
  if (p->memPool > 0) zorpDestroy(p->memPool, trSrcFile, __LINE__);
  p->memPool = -1;
  // The list, the object ids and the destination all lived in the pool just destroyed, so their
  // pointers go too.
  p->itemList = nullptr;
  p->objIdList = nullptr;
  p->lastDest = nullptr;
  clearCounts(p);
}

// A record whose insert failed, held since: its request counts it as flushed unsent.
void disposeFailedRecord(txnPrivProducer_t* p) {
  if (!p->txnSpecP) return;
  // The record lies in its own pool, and so do its items. After this call it may no longer be
  // touched, hence the pointer is cleared next.
  tlPostProcessTxnSpec(nullptr, p->txnSpecP, RC_TXN_FLUSHED, nullptr);
  p->txnSpecP = nullptr;
}

int QueueTransaction(txnPrivProducer_t* p, int producerDone, int split) {
  if (int rc = ensureTxn(p)) return rc;
  // The record is placed in the pool it describes, so record, items and ids travel together and
  // are freed with one pool.
  auto* t = static_cast<txnSpec_t*>(mpAlloc(p->memPool, sizeof(txnSpec_t)));
  if (!t) return RC_NO_MEMORY;
  memset(t, 0, sizeof *t);
  t->itemList = p->itemList;
  // The count decides how much of the list is valid, since a refused item's block may still follow
  // the counted ones.
  t->txnListCount = p->txnListCount;
  t->objIdList = p->objIdList;
  t->objIdGroupId = p->objIdGroupId;
  t->memPool = p->memPool;
  t->txnByteSize = p->txnByteSize;
  t->txnType = p->txnType;
  t->migrCallback = p->migrCallback;
  t->compressAlways = p->compressAlways;
  t->groupListMode = p->groupListMode;
  memcpy(t->groupBytes, p->groupBytes, sizeof t->groupBytes);
  t->isGroup = p->isGroup;
  t->txnValue1 = p->txnValue1;
  t->stopOnFailure = p->stopOnFailure;
  t->groupLeaderSpec = p->groupLeaderSpec;
  t->groupLeaderAttrib = p->groupLeaderAttrib;
  t->txnGroupLimit = p->txnGroupLimit;
  t->queued = 1;
  t->destInfo.mcNumbers[0] = p->destMcNumbers[0];
  t->destInfo.mcNumbers[1] = p->destMcNumbers[1];
  t->destInfo.kind = p->destKind;
  t->destInfo.set = p->destSet;
  t->funcSpecInfo = p->funcSpecInfo;
  t->filesOnly = p->filesOnly;
  t->pluginObj = p->pluginObj;
  t->sent = 0;
  t->vmEntry = p->vmEntry;
  t->splitTxn = split;
  t->pieceNumber = 0;
  t->txnByteLimit = p->txnByteLimit;
  static_assert(sizeof t->toCommitName == sizeof p->toCommitName, "same name buffer");
  memcpy(t->toCommitName, p->toCommitName, sizeof t->toCommitName);
  t->fsIDToCommit = p->toCommitValue;
  // One failed record can be held at a time. The previous one is settled before its pointer is
  // overwritten, otherwise its pool would be lost and its request would not count it.
  disposeFailedRecord(p);
  p->txnSpecP = t;
  // Counted before the insert, because the consumer may take the record the moment it is in the
  // queue. A record that then fails to go in is settled by disposeFailedRecord.
  tlFuncSpecCountTxn(p->funcSpecInfo, producerDone);
  // Started before the insert, which may have to wait, so the timer measures that wait.
  dsStartTimer(p->keepAliveTimer, kKeepAliveSeconds);

  // If the insert waits while this thread holds the session, nobody else can use the session
  // meanwhile. The lock is given up for the insert and taken again, so the caller finds it as it
  // was.
  const bool haveLock = p->sess && p->sess->sessLock(HAVELOCK) == 1;  // 1: this thread holds it
  if (haveLock) p->sess->sessLock(FREELOCK);
  int rc = p->txnQ ? p->txnQ->fifoQinsert(t) : RC_UNEXPECTED;
  if (haveLock) p->sess->sessLock(GETLOCK);
  // Either way the record's pool leaves the open transaction: the consumer owns it, or
  // the failed record does (held in txnSpecP) and the next transaction takes a new pool.
  p->memPool = -1;
  p->itemList = nullptr;
  p->objIdList = nullptr;
  p->lastDest = nullptr;
  // On success the consumer owns the record and this side forgets it. On failure txnSpecP keeps
  // it, and the claims stay listed so that the abort can release them.
  if (rc == 0) {
    keepSentDirs(p);
    p->txnSpecP = nullptr;
    const bool keepAlive = p->sess && dsHasTimerPopped(p->keepAliveTimer);
    // With a null session the guard holds nothing and the ping is skipped. It is also skipped when
    // the lock cannot be had at once, since another thread is then using the session.
    const SessLockGuard hold(keepAlive ? p->sess : nullptr, TRYLOCK);
    if (hold.held()) {
      int prc = cuPing(p->sess);
      // Codes below -49 are taken as a lost session: it is reopened and pinged again until the
      // ping answers otherwise or the reopening fails. The outcome does not change the result of
      // the queuing.
      while (prc < -49) {
        prc = ReopenSess(p->sess, tlHandleReopenCallBackProd, p);
        if (prc == 0) prc = cuPing(p->sess);
        else break;
      }
    }
  }
  // initTxn clears this field, but for an archive it holds for the whole request, so it is carried
  // into the next transaction.
  const uint8_t filesOnly = p->filesOnly;
  int irc = initTxn(p, p->txnValue1, p->stopOnFailure);
  if (p->txnType == TXN_TYPE_ARCHIVE) p->filesOnly = filesOnly;
  // The failed insert is reported first; the trouble of opening the next transaction counts just
  // when the insert went well.
  return rc != 0 ? rc : irc;
}

// Aborts the producer after a failure: code 71, the failure returned.
int producerFails(txnProducerObject_t* obj, int rc) {
  // The transaction is dropped before the failure is reported, so the callback finds the producer
  // already without open items.
  tlAbort(obj);
  reportProducerFailed(P(obj), rc);
  return rc;
}

// Queues the open transaction; a failure aborts the producer as above.
int queueOrFail(txnProducerObject_t* obj, int producerDone, int split) {
  int rc = QueueTransaction(P(obj), producerDone, split);
  return rc ? producerFails(obj, rc) : 0;
}

// Handles a refused item: reported with 66; 0 when the callback answered 140.
int itemRefused(txnProducerObject_t* obj, TxnBlock* b, int rc) {
  txnPrivProducer_t* p = P(obj);
  b->objRc = rc;
  if (!p->statusCallback) return 0;
  int answer = report(p, BA_CB_FAILED, b);
  // The refused item was never counted, so going on needs no clean-up: the next item overwrites
  // its block.
  if (answer == RC_CONTINUE) return 0;
  tlAbort(obj);
  return answer;
}

// The checks of a backup item by transaction type: 0, a return code to report, or
// kSilentSkip for an excluded object of a snapshot-difference request.
constexpr int kSilentSkip = -1;

int backupChecks(txnPrivProducer_t* p, int kind, const backupSpec* request, const Attrib* attrib,
                 const fileSpec_t* object, const S_bcg* cg) {
  int irc = 0;
  if (p->txnType == TXN_TYPE_SELECTIVE && txnItemHasSize(kind)) {
    // The first reason found is the one reported: owner, then exclusion, then missing copy group.
    // Directories skip the owner rule. An object both excluded and unbound is reported as
    // excluded.
    if (kind != TXN_ITEM_DIR && !authToBackup(p, object, attrib))
      irc = RC_NOT_AUTHORIZED;
    else if (includeState(attrib) == 0)
      irc = RC_EXCLUDED;
    else if (!attrib->mgmtClass || !cg)
      irc = RC_NO_COPYGROUP;
    if (irc == RC_EXCLUDED && request && request->backType == backType_SnapDiff) return kSilentSkip;
  } else if (p->txnType == TXN_TYPE_INCR && kind != TXN_ITEM_EXPIRE) {
    // An incremental backup does not test for exclusion here, just for a class with a backup copy
    // group. Expirations need neither.
    if (!attrib->mgmtClass || !cg) irc = RC_NO_COPYGROUP;
  }
  return irc;
}

// Copy of the object's name in a temporary pool and the sparse-tree step for it.
int solveParents(txnProducerObject_t* obj, backupSpec* req, uint8_t function, char* descr, fileSpec_t* f,
                 bool appendSelf) {
  txnPrivProducer_t* p = P(obj);
  // The copy may be altered for the directory case, and the caller's file spec must stay as it is.
  // The small pool lives for this one step.
  int pool = ZORPCREATE(4);
  if (pool < 1) return RC_NO_MEMORY;
  fileSpec_t* copy = fmMPCopyFileSpec(pool, f);
  int rc = copy ? 0 : RC_NO_MEMORY;
  if (rc == 0 && appendSelf) {
    // The directory itself is solved: its name joins the path and nothing is left below.
    std::string hl = std::string(copy->hl ? copy->hl : "") + (copy->ll ? copy->ll : "");
    // Example: path "/home/u" with name "/docs" becomes path "/home/u/docs" with name "/", so the
    // search, which looks at the path part, includes the directory itself.
    copy->hl = mpStrDup(pool, hl.c_str());
    copy->ll = mpStrDup(pool, "/");
    // The cached full name and path still describe the old split and have to be built anew.
    copy->fullNameValid = copy->fullPathValid = 0;
    copy->folderSeen = 0;
    if (!copy->hl || !copy->ll) rc = RC_NO_MEMORY;
  }
  if (rc == 0) rc = tlSolveSparseTree(obj, p->sess, req, function, descr, copy);
  zorpDestroy(pool, trSrcFile, __LINE__);
  return rc;
}

}  // namespace

// ---- Life cycle ----

txnProducerObject_t* tlNewProducerTxn(Sess_o* sess, baStatusCallback_t callback, int sparseTree, void* data) {
  auto* obj = static_cast<txnProducerObject_t*>(ZORCALLOC(1, sizeof(txnProducerObject_t)));
  if (!obj) return nullptr;
  auto* p = static_cast<txnPrivProducer_t*>(ZORCALLOC(1, sizeof(txnPrivProducer_t)));
  if (!p) {
    ZORFREE(obj);
    return nullptr;
  }
  obj->priv = p;
  p->sess = sess;
  p->statusCallback = callback;
  p->callbackData = data;
  p->txnType = TXN_TYPE_INCR;
  // Pools count as absent when below 1, and zeroed memory would do as well; -1 is the value the
  // rest of the code uses. No transaction is opened here, the first item or tlInit does that.
  p->memPool = -1;
  p->sparsePool = -1;
  p->sparseTree = sparseTree;
  p->firstArchDir = 1;
  p->filesOnly = 0;
  p->keepAliveTimer = dsCreateTimer();
  const clientOptions* o = sessOptions(sess);
  // The two options are read atomically because they may be changed while producers are being
  // created.
  tlSetCompressStates(obj, o ? static_cast<uint8_t>(__atomic_load_n(&o->compression, __ATOMIC_RELAXED)) : 0,
                      o ? __atomic_load_n(&o->compressAlways, __ATOMIC_RELAXED) : 0);
  return obj;
}

void tlSetCompressStates(txnProducerObject_t* obj, uint8_t compression, int compressAlways) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return;
  const uint8_t server = p->sess ? p->sess->sessGetUint8(SESS_ATTR_COMPRESSION) : 0;
  // Server value 1 turns compression on whatever the client option says, 3 leaves it to the
  // option, and any other value turns it off. Example: server 3 with the option off gives 0,
  // server 1 with it off gives 2.
  p->compressState = ((server == 3 && compression) || server == 1) ? 2 : 0;
  p->compressAlways = compressAlways;
}

// To be called before items are added: both limits start at 0, and with a group limit of 0
// checkTxnListCount asks for closing even when nothing has been gathered.
int tlInitialzeEx(txnProducerObject_t* obj, uint64_t byteLimit, uint16_t groupLimit, int) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return RC_INVALID_PARM;
  p->txnByteLimit = byteLimit;
  p->txnGroupLimit = groupLimit;
  return 0;
}

int tlInit(txnProducerObject_t* obj, int value1, int stopOnFailure) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return RC_INVALID_PARM;
  return initTxn(p, value1, stopOnFailure);
}

int tlInitGroup(txnProducerObject_t* obj, int isGroup, fileSpec_t* leader, Attrib* leaderAttrib, int groupListMode,
                char* groupBytes, int value1, int stopOnFailure) {
  // Has to come first, since it clears the group fields set below. For the same reason the group
  // holds for one transaction: queuing it runs initTxn again.
  int rc = tlInit(obj, value1, stopOnFailure);
  if (rc) return rc;
  txnPrivProducer_t* p = P(obj);
  p->isGroup = isGroup;
  // The leader's file spec and attributes are not copied here, and QueueTransaction passes the
  // same pointers on. They must stay valid as long as the queued record is in use.
  p->groupLeaderSpec = leader;
  p->groupLeaderAttrib = leaderAttrib;
  p->groupListMode = groupListMode;
  if (groupBytes) memcpy(p->groupBytes, groupBytes, sizeof p->groupBytes);
  return 0;
}

int tlAbort(txnProducerObject_t* obj) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return 0;
  destroySparseTrees(p);
  // Items of a migration are reported one by one before the pool is dropped, because the blocks
  // handed to the callback lie in it. Just the counted ones are reported, not a refused leftover.
  if (p->txnType == TXN_TYPE_MIGRATE && p->statusCallback && p->migrCallback && p->itemList) {
    for (uint32_t i = 0; i < p->txnListCount; i++)
      if (llNode_t* n = p->itemList->llGetItemAt(p->itemList, i))
        p->migrCallback(BA_CB_FAILED, static_cast<TxnBlock*>(n->data), p->callbackData);
  }
  dropTxn(p);
  return 0;
}

int tlFlush(txnProducerObject_t* obj) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return RC_INVALID_PARM;
  // There is no test for an empty transaction: a record is queued even with a count of 0.
  return queueOrFail(obj, 0, 0);
}

int tlEnd(txnProducerObject_t* obj, int split) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return RC_INVALID_PARM;
  // After an abort there is nothing left to queue, and the end counts as successful.
  if (p->memPool < 1) {
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlEnd, mempool already deleted.\n");
    return 0;
  }
  // The known directories are forgotten here, so the next transaction looks its parents up again.
  destroySparseTrees(p);
  int rc;
  if (split == 0) {
    // Duplicates are removed just at a normal end. A split transaction keeps its items and their
    // order.
    tlMakeListUnique(obj);
    rc = queueOrFail(obj, 0, 0);
  } else {
    rc = queueOrFail(obj, 0, 1);
  }
  if (rc == 0) clearCounts(p);
  return rc;
}

int tlSetProdFinished(txnProducerObject_t* obj, int processed) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return RC_INVALID_PARM;
  if (p->funcSpecInfo) {
    // Stored before the final record is queued, so whoever handles that record finds the number in
    // place.
    MutexDescGuard g(p->funcSpecInfo->mutex);
    p->funcSpecInfo->processed = processed;
  }
  int rc = 0;
  // An aborted producer has no pool left, yet the final record must still go out, so a transaction
  // is opened for it.
  if (p->memPool < 1) rc = initTxn(p, p->txnValue1, p->stopOnFailure);
  if (rc == 0) {
    // An empty record: any items still held are dropped with it.
    p->txnListCount = 0;
    p->itemList = new_LinkedList(nullptr, p->memPool);
    // The 1 marks the last record of this producer for the request's count.
    rc = p->itemList ? QueueTransaction(p, 1, 0) : RC_NO_MEMORY;
  }
  if (rc) reportProducerFailed(p, rc);
  // Cleared after the queuing, because QueueTransaction copies the pointer into the record and
  // counts the transaction through it.
  p->funcSpecInfo = nullptr;
  dropTxn(p);
  return rc;
}

int tlDestroyMP(txnProducerObject_t* obj) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return 0;
  if (p->memPool > 0) zorpDestroy(p->memPool, trSrcFile, __LINE__);
  p->memPool = -1;
  p->itemList = nullptr;
  return 0;
}

void tlDeleteProducerTxn(txnProducerObject_t* obj) {
  txnPrivProducer_t* p = P(obj);
  if (!obj) return;
  if (p) {
    destroySparseTrees(p);
    // A record that never reached the queue is settled here at the latest, so its request still
    // counts it. Session, queue and request are not freed, as they belong to others.
    disposeFailedRecord(p);
    dsDestroyTimer(p->keepAliveTimer);
    dropTxn(p);
    ZORFREE(p);
  }
  ZORFREE(obj);
}

// ---- Items ----

int tlBackObj(txnProducerObject_t* obj, int kind, backupSpec* request, Attrib* attrib, fileSpec_t* object) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !attrib) return RC_INVALID_PARM;
  if (!object) object = request ? request->fileSpec : nullptr;
  if (!object) return RC_INVALID_PARM;
  // Under the encrypting-file-system test flag only that check runs.
  if (TEST_EFSSIZEESTIMATE.on) {
    // The result goes into the trace and nowhere else; the caller gets 0 although no item was
    // added.
    const int applies = psEfsEncryptionApplies(attrib);
    TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlBackObj(%s): encrypting file system check %d, nothing queued.\n",
             fmGetFullName(object) ? fmGetFullName(object) : "", applies);
    return 0;
  }
  if (int rc = ensureTxn(p)) return rc;
  // 1. Group members take the leader's binding.  An object of a group request made
  // without a group (a parent directory) joins the group of the request's entry: sent
  // in the group's transaction without the group's id, the server refuses it and the
  // group's transaction with it, so every object of the group backup would fail.
  if (request && request->fileSpec && object != request->fileSpec && object->groupId[0] == 0 &&
      request->fileSpec->groupId[0] != 0) {
    // The change is made in the caller's file spec, so the item's copy and the group rule of
    // closeIfNeeded both see the new id.
    object->groupId[0] = request->fileSpec->groupId[0];
    object->groupId[1] = request->fileSpec->groupId[1];
  }
  if (p->isGroup && p->groupLeaderAttrib) {
    // Done before the copy group is read below, so destination, serialization and deduplication
    // follow the leader's class.
    attrib->mgmtClass = p->groupLeaderAttrib->mgmtClass;
    if (kind == TXN_ITEM_DIR && p->groupListMode == 0) {
      attrib->mcNum = p->groupLeaderAttrib->mcNum;
      attrib->cgNum = p->groupLeaderAttrib->cgNum;
    }
  }
  // 2. Parents first.
  if (p->sparseTree && kind != TXN_ITEM_EXPIRE) {
    // The parents go through tlBackObj again with the sparse step switched off. They join the open
    // transaction or an earlier one, ahead of this object, and may even close it.
    int rc = solveParents(obj, request, 11, nullptr, object, false);
    if (rc) return producerFails(obj, rc);
  }
  // 3. Size and deduplication verdict.
  const bool sized = txnItemHasSize(kind);
  // Kinds without data count as 0 bytes, so they neither fix a destination nor take part in the
  // deduplication rule.
  const uint64_t size = sized ? fioApproxSize(attrib) : 0;
  S_bcg* cg = backupCG(attrib);
  int cls = 0;
  const int verdict = isIncludedDistDedup(p, object, size, cg ? cg->dedupData : 0, &cls);
  // 4. Closing rules.
  if (int rc = closeIfNeeded(p, kind, true, attrib, object, size, verdict, cls)) return producerFails(obj, rc);
  // 5.
  if (!p->dedupStateSet && size > dedupMinimum()) {
    // Set after the closing rules, because closing clears the state. Example: an excluded
    // 8,000-byte object closes an "included" transaction, and the new one then starts here as
    // "excluded".
    p->dedupState = verdict;
    p->dedupStateSet = 1;
  }
  // 6.
  TxnBlock* b = initializeTxnItem(p, kind, attrib, object, 0, nullptr, nullptr, size, verdict);
  if (!b) return producerFails(obj, RC_NO_MEMORY);
  // 7. Encryption.
  keyRingObject* ring = nullptr;
  int rc = fulfillKeyPasswordNeeds(p, b, b->objName, &ring, object);
  // Lack of memory ends the producer. Any other code concerns this object alone and leaves the
  // decision to the callback.
  if (rc == RC_NO_MEMORY) {
    if (ring) delete_keyRingObject(ring);
    return producerFails(obj, rc);
  }
  if (rc) {
    if (ring) delete_keyRingObject(ring);
    return itemRefused(obj, b, rc);
  }
  // 8. Checks by transaction type.
  const int irc = backupChecks(p, kind, request, attrib, object, cg);
  if (ring) delete_keyRingObject(ring);
  // The item's block stays uncounted and nobody is told; the next item takes its place.
  if (irc == kSilentSkip) return 0;
  if (irc) {
    b->objRc = irc;
    return itemRefused(obj, b, irc);
  }
  // 9. Counted.
  p->txnListCount++;
  // Feeds checkTxnListCount, where renames take up room of their own next to long names.
  if (object->doRename && p->txnType == TXN_TYPE_INCR) p->renameCount++;
  p->txnByteSize += size;
  // 10.
  if (kind != TXN_ITEM_EXPIRE) {
    updateTxnDestInfo(p, b, size);
    // Done once the item is counted, so a refused object cannot fix the destination of the
    // transaction.
    if (updateLastDest(p, cg ? cg->destination : nullptr, size)) return producerFails(obj, RC_NO_MEMORY);
  }
  // 11.
  p->lastGroupId = object->groupId[0];
  return 0;
}

// Queues a change of attributes. It follows the steps of tlBackObj but settles no encryption,
// leaves the group fields alone and passes 0 as the deduplication verdict.
int tlBackUpdAttr(txnProducerObject_t* obj, int kind, backupSpec* request, Attrib* attrib, int updateValue,
                  fileSpec_t* object) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !attrib) return RC_INVALID_PARM;
  if (!object) object = request ? request->fileSpec : nullptr;
  if (!object) return RC_INVALID_PARM;
  if (int rc = ensureTxn(p)) return rc;
  if (p->sparseTree && kind != TXN_ITEM_EXPIRE) {
    int rc = solveParents(obj, request, 11, nullptr, object, false);
    if (rc) return producerFails(obj, rc);
  }
  const bool sized = txnItemHasSize(kind);
  const uint64_t size = sized ? fioApproxSize(attrib) : 0;
  bool close = checkTxnListSize(p, size) || checkTxnListCount(p, object);
  // The verdict 0 means that an update above the minimum size does not join a transaction already
  // marked as deduplicated.
  if (!close && dedupOn(p->sess) && size > dedupMinimum()) close = checkTxnDistDedup(p, size, 0, 0);
  S_bcg* cg = backupCG(attrib);
  if (!close && size != 0 && p->lastDest && cg && cg->destination && strcmp(cg->destination, p->lastDest) != 0)
    close = true;
  if (close)
    if (int rc = QueueTransaction(p, 0, 0)) return producerFails(obj, rc);
  TxnBlock* b = initializeTxnItem(p, kind, attrib, object, updateValue, nullptr, nullptr, size, 0);
  if (!b) return producerFails(obj, RC_NO_MEMORY);
  const int irc = backupChecks(p, kind, request, attrib, object, cg);
  if (irc == kSilentSkip) return 0;
  if (irc) return itemRefused(obj, b, irc);
  p->txnListCount++;
  if (object->doRename) p->renameCount++;
  p->txnByteSize += size;
  if (kind != TXN_ITEM_EXPIRE) {
    updateTxnDestInfo(p, b, size);
    if (updateLastDest(p, cg ? cg->destination : nullptr, size)) return producerFails(obj, RC_NO_MEMORY);
  }
  return 0;
}

int tlArchFile(txnProducerObject_t* obj, int kind, backupSpec* request, Attrib* attrib, ServerAttrib* serverAttrib,
               char* description, fileSpec_t* object) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !attrib) return RC_INVALID_PARM;
  if (!object) object = request ? request->fileSpec : nullptr;
  if (!object) return RC_INVALID_PARM;
  if (int rc = ensureTxn(p)) return rc;
  bool solvedDir = false;
  if (p->sparseTree) {
    // When just files are to be sent and the server supports that, no parent directories are
    // looked up or queued.
    if (p->filesOnly && p->sess && p->sess->sessTestFuncMap(FEAT_FILES_ONLY)) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "Archive using V2ARCHIVE option: sending only files.\n");
    } else {
      // For a directory the sparse step is asked to include the directory itself, so it is queued
      // there as the last part of its own path.
      const bool self = kind == TXN_ITEM_ARCH_DIR;
      if (self) p->firstArchDir = 0;
      int rc = solveParents(obj, request, 10, description, object, self);
      if (rc) return producerFails(obj, rc);
      solvedDir = self;
    }
  }
  // The directory has already been dealt with by the sparse step; adding it here would send it
  // twice. Objects of name space 7 go on and get their own item.
  if (solvedDir && object->nameSpace != 7) return 0;
  const uint64_t size = fioApproxSize(attrib);
  S_acg* cg = archiveCG(attrib);
  int cls = 0;
  const int verdict = isIncludedDistDedup(p, object, size, cg ? cg->dedupData : 0, &cls);
  if (int rc = closeIfNeeded(p, kind, false, attrib, object, size, verdict, cls)) return producerFails(obj, rc);
  if (size > dedupMinimum()) {
    p->dedupState = verdict;
    p->dedupStateSet = 1;
  } else {
    p->dedupStateSet = 0;
  }
  TxnBlock* b = initializeTxnItem(p, kind, attrib, object, 0, description, serverAttrib, size, verdict);
  if (!b) return producerFails(obj, RC_NO_MEMORY);
  // Directories are kept even when the request deletes files after archiving, since the test
  // leaves out both directory kinds.
  b->deleteAfterArchive = request && request->archiveValue == 1 && kind != TXN_ITEM_ARCH_DIR &&
                                  kind != TXN_ITEM_ARCH_DIR_UPD
                              ? 1
                              : 0;
  keyRingObject* ring = nullptr;
  int rc = fulfillKeyPasswordNeeds(p, b, b->objName, &ring, object);
  // The key has been copied into the transaction's pool by now, so the ring can go before the
  // result is looked at.
  if (ring) delete_keyRingObject(ring);
  if (rc == RC_NO_MEMORY) return producerFails(obj, rc);
  if (rc) return itemRefused(obj, b, rc);
  int irc = 0;
  // Exclusion is tested before the class, so an object with both problems is reported as excluded.
  if (includeState(attrib) == 0)
    irc = RC_EXCLUDED;
  else if (attrib->mcNum == 0)
    irc = RC_NO_ARCH_CLASS;
  if (irc) return itemRefused(obj, b, irc);
  p->txnListCount++;
  p->txnByteSize += size;
  updateTxnDestInfo(p, b, size);
  if (updateLastDest(p, cg ? cg->destination : nullptr, size)) return producerFails(obj, RC_NO_MEMORY);
  return 0;
}

namespace {

// An item of a kind without data (archive deletion, rebind): rules 1 and 2 only.
int addPlainItem(txnProducerObject_t* obj, int kind, fileSpec_t* object, Attrib* attrib, TxnBlock** out) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !object) return RC_INVALID_PARM;
  if (int rc = ensureTxn(p)) return rc;
  // The object adds no bytes, but a transaction that is already over its byte limit or full by
  // count still closes first.
  if (checkTxnListSize(p, 0) || checkTxnListCount(p, object))
    if (int rc = QueueTransaction(p, 0, 0)) return producerFails(obj, rc);
  // The item is not counted yet. The callers fill in their own field and then raise the count.
  TxnBlock* b = initializeTxnItem(p, kind, attrib, object, 0, nullptr, nullptr, 0, 0);
  if (!b) return producerFails(obj, RC_NO_MEMORY);
  *out = b;
  return 0;
}

// A request item, alone in its transaction.
int addRequestItem(txnProducerObject_t* obj, int kind, const uint8_t* snapValue) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return RC_INVALID_PARM;
  if (!p->funcSpecInfo || !p->funcSpecInfo->fileSpec) return RC_INVALID_PARM;
  if (int rc = ensureTxn(p)) return rc;
  // The item describes the request's own object, not a single file, so it needs a request with a
  // file spec.
  fileSpec_t* fs = p->funcSpecInfo->fileSpec;
  // Empty attributes carry no management class, so the item gets neither a destination nor a copy
  // group's serialization.
  Attrib zero;
  memset(&zero, 0, sizeof zero);
  TxnBlock* b = initializeTxnItem(p, kind, &zero, fs, 0, nullptr, nullptr, TXN_REQUEST_ESTIMATE, 0);
  if (!b) return producerFails(obj, RC_NO_MEMORY);
  if (kind == TXN_ITEM_SNAPIMAGE && b->objName && b->objName->fs) {
    // A snapshot image is named after its file space. The cached full name is marked invalid next,
    // or the old name would still be returned.
    b->objName->ll = mpStrDup(p->memPool, b->objName->fs);
    b->objName->fullNameValid = 0;
  }
  // Written into the item's copy, so the request's file spec is unchanged.
  if (snapValue && b->objName) memcpy(&b->objName->sendValue, snapValue, sizeof b->objName->sendValue);
  p->txnListCount++;
  p->txnByteSize += TXN_REQUEST_ESTIMATE;
  // Queued at once, so that no later item joins the request's transaction.
  return queueOrFail(obj, 0, 0);
}

}  // namespace

int tlArchDel(txnProducerObject_t* obj, fileSpec_t* object, Attrib* attrib, uint64_t objectId) {
  TxnBlock* b = nullptr;
  int rc = addPlainItem(obj, TXN_ITEM_ARCHIVE_DELETE, object, attrib, &b);
  if (rc) return rc;
  b->serverObjId = objectId;
  P(obj)->txnListCount++;
  return 0;
}

int tlBackRebind(txnProducerObject_t* obj, fileSpec_t* object, Attrib* attrib, uint32_t newMcId) {
  TxnBlock* b = nullptr;
  int rc = addPlainItem(obj, TXN_ITEM_REBIND, object, attrib, &b);
  if (rc) return rc;
  b->newClassId = static_cast<int32_t>(newMcId);
  txnPrivProducer_t* p = P(obj);
  p->txnListCount++;
  if (object->doRename) p->renameCount++;
  return 0;
}

int tlMigrObj(txnProducerObject_t* obj, int kind, fileSpec_t* object, Attrib* attrib, int updateValue, int* rcOut) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !object || !attrib) return RC_INVALID_PARM;
  if (int rc = ensureTxn(p)) return rc;
  // A migrated file goes alone: whatever is open is queued first, and the file itself is queued at
  // the end of this function. The second kind is gathered up to the group limit.
  if ((kind == TXN_ITEM_MIGR_OBJ && p->txnListCount > 0) ||
      (kind == TXN_ITEM_MIGR_OBJ2 && p->txnListCount >= p->txnGroupLimit))
    if (int rc = QueueTransaction(p, 0, 0)) return producerFails(obj, rc);
  // When just the attributes are migrated, no data moves and the size counts as 0.
  const uint64_t size = (kind == TXN_ITEM_MIGR_OBJ && !attrib->attrOnly) ? fioApproxSize(attrib) : 0;
  TxnBlock* b = initializeTxnItem(p, kind, attrib, object, updateValue, nullptr, nullptr, size, 0);
  if (!b) return producerFails(obj, RC_NO_MEMORY);
  int irc = 0;
  if (kind == TXN_ITEM_MIGR_OBJ) {
    const S_mclass* mc = attrib->mgmtClass;
    if (mc && mc->spaceMgTech == 3)  // the class allows no migration
      irc = 191;
    else if (attrib->migrState == 2)
      irc = 192;
    else if (includeState(attrib) == 4)
      irc = 821;
    else if (includeState(attrib) == 0)
      irc = RC_EXCLUDED;
  }
  // The caller learns the refusal through this value, because the function itself returns 0 when
  // the callback lets the work go on.
  if (rcOut) *rcOut = irc;
  if (irc) {
    b->objRc = irc;
    int answer = report(p, BA_CB_FAILED, b);
    if (p->statusCallback && answer != RC_CONTINUE) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlMigrObj: Callback returned %d\n", answer);
      tlAbort(obj);
      return answer;
    }
    return 0;
  }
  p->txnListCount++;
  p->txnByteSize += size;
  if (kind == TXN_ITEM_MIGR_OBJ) {
    if (int rc = updateLastDest(p, attrib->mgmtClass ? attrib->mgmtClass->migDestination : nullptr, size))
      return producerFails(obj, rc);
    // Notes the file space of the first file, in the transaction's pool; the queuing that follows
    // clears it again.
    if (!p->firstFsName && object->fs) p->firstFsName = mpStrDup(p->memPool, object->fs);
    return queueOrFail(obj, 0, 0);
  }
  return 0;
}

int tlMigrDel(txnProducerObject_t* obj, fileSpec_t* object, Attrib* attrib) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !object) return RC_INVALID_PARM;
  if (int rc = ensureTxn(p)) return rc;
  // Deletions are measured against the plain limits, without the server's deduplication maximum.
  // An exact match of the byte limit still leaves the transaction open.
  if (p->txnByteSize > p->txnByteLimit || p->txnListCount >= p->txnGroupLimit)
    if (int rc = QueueTransaction(p, 0, 0)) return producerFails(obj, rc);
  TxnBlock* b = initializeTxnItem(p, TXN_ITEM_MIGR_DEL, attrib, object, 0, nullptr, nullptr, 0, 0);
  if (!b) return producerFails(obj, RC_NO_MEMORY);
  p->txnListCount++;
  return 0;
}

int tlRegMigrCB(txnProducerObject_t* obj, baStatusCallback_t cb) {
  txnPrivProducer_t* p = P(obj);
  // The callback belongs to an open transaction, so tlInit or an item must come first. For other
  // transaction types it is ignored without an error.
  if (!p || p->memPool < 1) return RC_NO_MEMORY;
  if (p->txnType == TXN_TYPE_MIGRATE) p->migrCallback = cb;
  return 0;
}

int tlBackImage(txnProducerObject_t* obj, int kind) { return addRequestItem(obj, kind, nullptr); }
int tlBackVSSImage(txnProducerObject_t* obj, backupSpec* request) {
  // All zero when there is no request, so the item's value is defined in either case.
  uint8_t v[8] = {};
  if (request) memcpy(v, request->imageOptions, sizeof v);
  return addRequestItem(obj, TXN_ITEM_SNAPIMAGE, v);
}
int tlMonitorProcess(txnProducerObject_t* obj) { return addRequestItem(obj, TXN_ITEM_MONPROC, nullptr); }
int tlBackVrn(txnProducerObject_t* obj, int kind) { return addRequestItem(obj, kind, nullptr); }
int tlBackOrx(txnProducerObject_t* obj, int kind) { return addRequestItem(obj, kind, nullptr); }

int tlInsertObjId(txnProducerObject_t* obj, uint64_t objectId, uint64_t groupId) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return RC_INVALID_PARM;
  if (int rc = ensureTxn(p)) return rc;
  if (!p->objIdList) {
    // The list is made with the first id and lies in the transaction's pool. The ids travel beside
    // the items and do not raise the item count.
    p->objIdList = new_LinkedList(nullptr, p->memPool);
    if (!p->objIdList) return RC_NO_MEMORY;
  }
  auto* id = static_cast<uint64_t*>(mpAlloc(p->memPool, sizeof(uint64_t)));
  if (!id) return RC_NO_MEMORY;
  *id = objectId;
  if (!p->objIdList->llInsertAtBottom(p->objIdList, id)) return RC_NO_MEMORY;
  // One group id serves the whole list; the last call decides.
  p->objIdGroupId = groupId;
  return 0;
}

// ---- Uniqueness ----

namespace {

int sortCompare(void* a, void* b, void* ctx) {
  auto* x = static_cast<TxnBlock*>(a);
  auto* y = static_cast<TxnBlock*>(b);
  // An item without a name is compared as an empty string, so such items sort to the front and
  // count as equal to each other.
  const char* nx = x->objName ? fmGetFullName(x->objName) : "";
  const char* ny = y->objName ? fmGetFullName(y->objName) : "";
  const bool caseSensitive = *static_cast<int*>(ctx) != 0;
  return caseSensitive ? strcmp(nx ? nx : "", ny ? ny : "") : strcasecmp(nx ? nx : "", ny ? ny : "");
}

}  // namespace

int tlMakeListUnique(txnProducerObject_t* obj) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !p->itemList || p->itemList->count <= 1) return 0;
  LinkedList_t* l = p->itemList;
  // The leftover of a refused item is removed before sorting. Otherwise it could move in among the
  // counted items and be sent in place of a valid one. As the list held more than one entry, the
  // head still exists afterwards.
  if (llNode_t* extra = l->llGetItemAt(l, p->txnListCount)) l->llDeleteItem(l, extra);
  auto* first = static_cast<TxnBlock*>(l->head->data);
  // The first item's file system decides about upper and lower case for the whole list.
  int caseSensitive = fmIsCaseSensitive(first->objName);
  l->llSortList(l, sortCompare, &caseSensitive);
  llNode_t* n = l->head;
  while (n && n->next) {
    auto* a = static_cast<TxnBlock*>(n->data);
    auto* b = static_cast<TxnBlock*>(n->next->data);
    // Sorting has put equal names next to each other, so one pass finds them all. The earlier of
    // two is dropped: "/a", "/b", "/b" becomes "/a", "/b" and the count goes from 3 to 2.
    if (sortCompare(a, b, &caseSensitive) == 0) {
      llNode_t* next = n->next;
      // Reported before the node is deleted, while the block is still part of the list.
      report(p, BA_CB_REMOVED, a);
      l->llDeleteItem(l, n);
      if (p->txnListCount) p->txnListCount--;
      n = next;
    } else {
      n = n->next;
    }
  }
  return 0;
}

int tlRemoveDirEntries(txnProducerObject_t* obj) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !p->itemList) return 0;
  LinkedList_t* l = p->itemList;
  llNode_t* n = l->head;
  while (n) {
    // Read in advance, since the current node may be deleted below.
    llNode_t* next = n->next;
    auto* b = static_cast<TxnBlock*>(n->data);
    if ((b->objAttrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR) {
      report(p, BA_CB_REMOVED, b);
      l->llDeleteItem(l, n);
      if (p->txnListCount) p->txnListCount--;
    }
    n = next;
  }
  return 0;
}

// ---- Sparse tree ----

namespace {

PrivDirTree* sparseTreeFor(txnPrivProducer_t* p, uint32_t fsID, int* rc) {
  *rc = 0;
  // Paths of different file spaces can be alike, so each file space has a tree of its own, found
  // by a walk through the short list.
  for (txnSparseNode_t* n = p->sparseNodes; n; n = n->next)
    if (n->fsID == fsID) return n->tree;
  if (p->sparsePool < 1) {
    p->sparsePool = ZORPCREATE(16);
    if (p->sparsePool < 1) {
      p->sparsePool = -1;
      *rc = RC_NO_MEMORY;
      return nullptr;
    }
  }
  auto* n = static_cast<txnSparseNode_t*>(mpAlloc(p->sparsePool, sizeof(txnSparseNode_t)));
  PrivDirTree* t = n ? dtCreate(0, "sparse") : nullptr;
  if (!t) {
    // Half a set of trees is not kept: all are dropped, and the next call starts over and looks
    // the directories up again.
    destroySparseTrees(p);
    *rc = RC_NO_MEMORY;
    return nullptr;
  }
  n->fsID = fsID;
  n->tree = t;
  n->next = p->sparseNodes;
  p->sparseNodes = n;
  return t;
}

}  // namespace

// Works through the parents of the object that the tree does not know yet. Each is bound and
// entered in the tree, looked up on the server and, if missing there, queued ahead of the object.
int tlSolveSparseTree(txnProducerObject_t* obj, Sess_o* sess, backupSpec* request, uint8_t function,
                      char* description, fileSpec_t* object) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !p->sparseTree) return 0;
  if (!object) return RC_INVALID_PARM;
  int rc = 0;
  PrivDirTree* tree = sparseTreeFor(p, object->fsID, &rc);
  if (!tree) return rc;
  const int caseSensitive = fmIsCaseSensitive(object);
  const bool archive = function == 10;
  std::string path = std::string(object->hl ? object->hl : "");
  std::vector<char> missing(path.size() + 2);
  for (;;) {
    int m = dtFindMissingDir(tree, path.c_str(), missing.data(), caseSensitive);
    // Anything but "a directory is missing" ends the loop; 0 and 2 are both good ends, other codes
    // are failures.
    if (m != RC_NO_VOLUME_MATCH) return m == 0 || m == 2 ? 0 : m;
    // The directory's own name and its parent path.
    std::string dir(missing.data());
    const size_t slash = dir.find_last_of('/');
    // Example: "/home/u/docs" gives parent "/home/u" and name "/docs"; "/home" has its slash at
    // position 0 and gives an empty parent and name "/home".
    std::string parent = slash == std::string::npos || slash == 0 ? std::string() : dir.substr(0, slash);
    std::string name = slash == std::string::npos ? dir : dir.substr(slash);
    fileSpec_t* d = fmNewFileSpec(object->fs ? object->fs : "", parent.c_str(), name.c_str());
    if (!d) return RC_NO_MEMORY;
    d->fsID = object->fsID;
    d->fsBasicType = object->fsBasicType;
    d->mountEntry = object->mountEntry;
    d->corrEntry = object->corrEntry;
    Attrib a;
    memset(&a, 0, sizeof a);
    // A parent whose attributes cannot be read ends the search without an error, so the object
    // itself is still sent.
    if (fioGetAttrib(d, &a, 0) != 0) {
      fmDeleteFileSpec(d);
      return 0;
    }
    policyObject_t* pol = sess ? sess->sessGetPolicyObject() : nullptr;
    if (d->isSystemObject)
      pbFileBind(pol, fmGetFullName(d), &a, archive ? 3 : 0, d->systemObjectType, 0);
    else
      pbDirBind(pol, &a, archive ? 3 : 0);
    // Entered before the outcome is known. This is what moves the loop on: the next search no
    // longer finds this directory missing, whatever is decided about it below.
    if (dtInsDir(tree, dir.c_str(), &a, nullptr, 0) == -1) {
      fmDeleteFileSpec(d);
      destroySparseTrees(p);
      return RC_NO_MEMORY;
    }
    // A parent another request of the run sends (perhaps uncommitted) is not sent twice:
    // a second copy is a version of its own that could push an older one out.
    const bool shared = !archive && request && request->sentDirs && object->groupId[0] == 0;
    const std::string key = shared ? sentDirKey(object->fsID, dir) : std::string();
    // The directory counts as settled for this producer, and the loop goes on to the next missing
    // one.
    if (shared && !claimSentDir(p, request->sentDirs, key)) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "tlSolveSparseTree: %s is sent by another request of the run.\n",
               dir.c_str());
      fmDeleteFileSpec(d);
      continue;
    }
    // If the server is not asked, because there is no session or an archive server lacks the
    // feature, the directory counts as missing and is sent.
    int q = HL_RC_NOT_FOUND;
    Attrib srvA;
    ServerAttrib srvSA;
    const bool ask = !archive || (sess && sess->sessTestFuncMap(FEAT_ARCH_OWNER));
    if (ask && sess) {
      char owner[BA_OWNER_SIZE] = "";
      if (archive) baDetermineArchiveOwner(sess, owner);
      do {
        // The session is held for the query alone. It is released before a reopening, which locks
        // and calls back on its own.
        SessLockGuard hold(sess, tlProducerSessLock(p->txnQ, sess), SessLockGuard::Adopt{});
        q = hlQryOneObj(sess, archive ? 10 : 11, d, 1, nullptr, archive ? owner : const_cast<char*>(""), 0, &srvA,
                        &srvSA, nullptr, nullptr, 0);
        hold.unlock();
        // A lost session is reopened and the query repeated. If reopening fails, the negative code
        // stays in q and is returned at the bottom of the loop.
        if (q < -49 && ReopenSess(sess, tlHandleReopenCallBackProd, p) != 0) break;
      } while (q < -49);
    }
    if (q == 0) {
      // For a backup a directory that the server already has needs nothing more. An archive queues
      // an update with the attributes the server returned.
      if (archive && sess->sessTestFuncMap(FEAT_FILES_ONLY)) {
        // Keeps tlArchFile from entering the sparse step again for the directory being solved; it
        // is switched back on right after the call.
        p->sparseTree = 0;
        rc = tlArchFile(obj, TXN_ITEM_ARCH_DIR_UPD, request, &srvA, &srvSA, description, d);
        p->sparseTree = 1;
      }
    } else if (q == HL_RC_NOT_FOUND) {
      if (p->firstArchDir || !archive) {
        // A temporary block just for the report; the item to be sent is built later by tlBackObj
        // or tlArchFile.
        TxnBlock rb;
        memset(&rb, 0, sizeof rb);
        rb.type = archive ? static_cast<int32_t>(TXN_ITEM_ARCH_DIR) : static_cast<int32_t>(TXN_ITEM_DIR);
        rb.objName = d;
        rb.objAttrib = a;
        report(p, BA_CB_PROCESSED, &rb);
      }
      if (archive && p->txnListCount == 0) p->firstArchDir = 1;
      p->sparseTree = 0;
      if (!archive) {
        rc = tlBackObj(obj, TXN_ITEM_DIR, request, &a, d);
        // tlBackObj may have closed the transaction that was open at the claim, so the claim is
        // tied to the one that now holds the directory.
        if (rc == 0 && shared) holdSentDir(p, key);
      } else if (p->filesOnly && sess && sess->sessTestFuncMap(FEAT_FILES_ONLY)) {
        TRACE_VA(TR_TXN, trSrcFile, __LINE__,
                 "tlSolveSparseTree: Archive using V2ARCHIVE option: sending only files.\n");
        rc = 0;
      } else
        rc = tlArchFile(obj, TXN_ITEM_ARCH_DIR, request, &a, nullptr, description, d);
      p->sparseTree = 1;
    } else if (q == HL_RC_GROUP_MEMBER_FOUND) {
      TRACE_VA(TR_TXN, trSrcFile, __LINE__, "SolveSparseTree queuing ID %llu, for %s%s\n",
               static_cast<unsigned long long>(srvSA.objId), d->hl ? d->hl : "", d->ll ? d->ll : "");
      // The server already has the directory, so its id is queued for the object's group instead
      // of a second copy.
      rc = tlInsertObjId(obj, srvSA.objId, object->groupId[0]);
      TxnBlock rb;
      memset(&rb, 0, sizeof rb);
      rb.objName = d;
      rb.objAttrib = a;
      report(p, BA_CB_ASSIGN, &rb);
      report(p, BA_CB_PROCESSED, &rb);
    } else {
      rc = q;
      if (rc == RC_NO_MEMORY) destroySparseTrees(p);
    }
    // The queued item has its own copy of the name, so the file spec can be freed before the
    // result is examined.
    fmDeleteFileSpec(d);
    if (rc) return rc;
  }
}

int tlAddToSparseTree(txnProducerObject_t* obj, fileSpec_t* directory, Attrib* attrib) {
  txnPrivProducer_t* p = P(obj);
  if (!p || !directory) return RC_INVALID_PARM;
  int rc = 0;
  PrivDirTree* tree = sparseTreeFor(p, directory->fsID, &rc);
  if (!tree) return rc;
  std::string path = std::string(directory->hl ? directory->hl : "") + (directory->ll ? directory->ll : "");
  // From now on the directory counts as known, and tlSolveSparseTree neither looks it up nor sends
  // it until the trees are destroyed.
  return dtInsDir(tree, path.c_str(), attrib, nullptr, 0) == -1 ? RC_NO_MEMORY : 0;
}

// ---- Accessors ----

void tlSetTxnType(txnProducerObject_t* obj, uint8_t type) {
  if (P(obj)) P(obj)->txnType = type;
}
void tlSetTxnVMEntry(txnProducerObject_t* obj, dsVmEntry_t* vm) {
  if (P(obj)) P(obj)->vmEntry = vm;
}
void tlSetTxnFilesOnly(txnProducerObject_t* obj, uint8_t filesOnly) {
  if (P(obj)) P(obj)->filesOnly = filesOnly;
}
void tlSetSparseTree(txnProducerObject_t* obj, int sparseTree) {
  if (P(obj)) P(obj)->sparseTree = sparseTree;
}
idObject_t* tlGetIdObject(txnProducerObject_t* obj) { return P(obj) ? P(obj)->idObject : nullptr; }
int tlSetIdObject(txnProducerObject_t* obj, idObject_t* id) {
  if (P(obj)) P(obj)->idObject = id;
  return 0;
}
Sess_o* tlGetSessP(txnProducerObject_t* obj) { return P(obj) ? P(obj)->sess : nullptr; }
// This and the next two return the address of the field, so the caller can create or replace the
// list through it.
BackMigrLinkedList** tlGetbmLL(txnProducerObject_t* obj) { return P(obj) ? &P(obj)->bmLinkedList : nullptr; }
BackMigrIndexList** tlGetbmIL(txnProducerObject_t* obj) { return P(obj) ? &P(obj)->bmIndexList : nullptr; }
BackRetrIndexList** tlGetbrIL(txnProducerObject_t* obj) { return P(obj) ? &P(obj)->brIndexList : nullptr; }
funcSpecInfo_t* tlGetInfoP(txnProducerObject_t* obj) { return P(obj) ? P(obj)->funcSpecInfo : nullptr; }
int tlSetTxnQ(txnProducerObject_t* obj, fifoObject* txnQ) {
  if (P(obj)) P(obj)->txnQ = txnQ;
  return 0;
}
fifoObject* tlGetTxnQ(txnProducerObject_t* obj) { return P(obj) ? P(obj)->txnQ : nullptr; }
void tlSetCallback(txnProducerObject_t* obj, baStatusCallback_t cb, void* data) {
  if (!P(obj)) return;
  P(obj)->statusCallback = cb;
  P(obj)->callbackData = data;
}
int tlSetSnapObjP(txnProducerObject_t* obj, ZccPISnapshot* snap) {
  if (!P(obj)) return RC_NO_MEMORY;
  P(obj)->snapObj = snap;
  return 0;
}
ZccPISnapshot* tlGetSnapObjP(txnProducerObject_t* obj) { return P(obj) ? P(obj)->snapObj : nullptr; }
void tlSetPluginObjP(txnProducerObject_t* obj, void* plugin) {
  if (P(obj)) P(obj)->pluginObj = plugin;
}
void* tlGetPluginObjP(txnProducerObject_t* obj) { return P(obj) ? P(obj)->pluginObj : nullptr; }
uint16_t getTxnGroupLimit(txnProducerObject_t* obj) { return P(obj) ? P(obj)->txnGroupLimit : 0; }
void tlSetToCommitFields(txnProducerObject_t* obj, char* name, uint32_t fsId) {
  txnPrivProducer_t* p = P(obj);
  if (!p) return;
  // A longer name is cut to the buffer and stays terminated. Name and number hold for all later
  // transactions, since initTxn does not clear them.
  snprintf(p->toCommitName, sizeof p->toCommitName, "%s", name ? name : "");
  p->toCommitValue = static_cast<int32_t>(fsId);
}

// ---- Session operations ----

int tlProducerSessLock(fifoObject* txnQ, Sess_o* sess) {
  if (!sess) return RC_INVALID_PARM;
  timeval a, b;
  gettimeofday(&a, nullptr);
  int rc = sess->sessLock(GETLOCK);
  gettimeofday(&b, nullptr);
  // The microsecond part may be negative and evens out: from 10.9 s to 12.1 s gives 2,000 - 800 =
  // 1,200 ms.
  const long ms = (b.tv_sec - a.tv_sec) * 1000L + (b.tv_usec - a.tv_usec) / 1000L;
  // The time is passed as a negative change, so waiting for the session is taken off the queue's
  // wait time.
  if (txnQ) txnQ->fifoQchangeWaitTime(-ms);
  return rc;
}

int tlReportReopenEvent(baStatusCallback_t cb, void* data, uint8_t event, const char* text) {
  if (!cb) return RC_CONTINUE;
  // Events outside 1 to 5 are passed on with code 0, which also keeps the index inside the table.
  const int code = event >= 1 && event <= 5 ? kBaReopenCodes[event] : 0;
  ReopenRecord r{0, 0, const_cast<char*>(text)};
  // The record is no TxnBlock, it just goes through that parameter. The callback has to look at
  // the code before it reads the block.
  return cb(code, reinterpret_cast<TxnBlock*>(&r), data);
}

int tlHandleReopenCallBackProd(Sess_o*, uint8_t event, void* obj, const char* text) {
  auto* p = static_cast<txnPrivProducer_t*>(obj);
  if (!p) return RC_CONTINUE;
  return tlReportReopenEvent(p->statusCallback, p->callbackData, event, text);
}

uint8_t tlEncryptionTypeFor(uint8_t base, int encryptionType, uint8_t map) {
  // A stronger type is used when the support map has its bit; otherwise the result falls back to
  // base | 1. Example: base 0x80 with type 2 gives 0x84 if bit 4 is in the map, else 0x81.
  if (encryptionType == 1 && (map & 2)) return static_cast<uint8_t>(base | 2);
  if (encryptionType == 2 && (map & 4)) return static_cast<uint8_t>(base | 4);
  return static_cast<uint8_t>(base | 1);
}
