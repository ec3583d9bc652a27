// B-tree operations: look-up, insert-or-replace, delete and walks in key order.
#include <cerrno>
#include <cstring>

#include "common/db/jbbtreev.h"
#include "common/mem/zormem.h"
#include "common/ut/pkprint.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

bTree::inmemNode* const kFailed = reinterpret_cast<bTree::inmemNode*>(-1);
constexpr uint32_t kDropMark = 0xFFFFFFFFu;

// A datum holds its length in bytes 0 and 1, the key's end in bytes 2 and 3, the key from byte 4,
// and the data two bytes behind the key's end. For key abc the end is 7 and the data starts at
// byte 9.
inline uint16_t datumLen(const unsigned char* d) {
  uint16_t v;
  std::memcpy(&v, d, 2);
  return v;
}
inline uint16_t datumKeyEnd(const unsigned char* d) {
  uint16_t v;
  std::memcpy(&v, d + 2, 2);
  return v;
}
inline const char* datumKey(const unsigned char* d) { return reinterpret_cast<const char*>(d + 4); }
inline const unsigned char* datumData(const unsigned char* d) { return d + datumKeyEnd(d) + 2; }

// Unsigned byte order of zero-terminated keys.
inline int keyCmp(const char* a, const char* b) { return std::strcmp(a, b); }

}  // namespace

unsigned char* bTree::firstDatum(inmemNode* node) {
  return reinterpret_cast<unsigned char*>(node) + sizeof(inmemNode);
}

// Walks the stored lengths, as datums vary in size. k equal to count gives the address just behind
// the last datum, which InsertDatum uses to append.
unsigned char* bTree::realAddr(unsigned char* first, int k) {
  if (k < 0) return nullptr;
  unsigned char* p = first;
  for (int i = 0; i < k; ++i) p += datumLen(p);
  return p;
}

unsigned char* bTree::dupDatum(const unsigned char* datum) {
  const uint16_t n = datumLen(datum);
  auto* d = static_cast<unsigned char*>(zorCalloc(1, n, trSrcFile, __LINE__));
  if (d == nullptr) {
    dbErrno = ENOMEM;
    return nullptr;
  }
  std::memcpy(d, datum, n);
  return d;
}

// Opens a gap before datum k and copies the new one in; the branches are left to the caller.
// extendNode may move the buffer, so node is updated through the reference and datum must not
// point into the same node.
int bTree::InsertDatum(inmemNode*& node, int k, const unsigned char* datum) {
  const uint16_t n = datumLen(datum);
  while (node->nd.ci.nodeSize + static_cast<uint64_t>(n) > node->allocSize) {
    if (extendNode(node) != 0) {
      dbErrno = ENOMEM;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "InsertDatum(): memory allocation error.\n");
      return -1;
    }
  }
  unsigned char* base = reinterpret_cast<unsigned char*>(&node->nd);
  unsigned char* at = realAddr(firstDatum(node), k);
  const size_t tail = base + node->nd.ci.nodeSize - at;
  std::memmove(at + n, at, tail);
  std::memcpy(at, datum, n);
  node->nd.count++;
  node->nd.ci.nodeSize += n;
  const uint32_t sub = node->nd.ci.ixaSubscript;
  if (sub != 0 && sub < cr.indexArraySize) indexArray[sub].nodeSize = node->nd.ci.nodeSize;
  opChanged = true;
  return 0;
}

// Closes the gap over datum k. The branches stay as they are, so the caller has to fix them.
void bTree::RemoveDatum(inmemNode* node, int k) {
  unsigned char* base = reinterpret_cast<unsigned char*>(&node->nd);
  unsigned char* at = realAddr(firstDatum(node), k);
  const uint16_t n = datumLen(at);
  node->nd.ci.nodeSize -= n;
  const uint32_t sub = node->nd.ci.ixaSubscript;
  if (sub != 0 && sub < cr.indexArraySize) indexArray[sub].nodeSize = node->nd.ci.nodeSize;
  const size_t tail = base + node->nd.ci.nodeSize - at;
  if (tail) std::memmove(at, at + n, tail);
  node->nd.count--;
  opChanged = true;
}

// Scans from the highest datum down. On a match it returns 1 with k as the datum's index,
// otherwise 0 with k as the number of smaller keys, which is also the branch to follow. Among b,
// d, f the key d gives 1 and k = 1, while e gives 0 and k = 2.
int bTree::SearchNode(const char* key, inmemNode* node, int& k) {
  k = node->nd.count;
  unsigned char* first = firstDatum(node);
  // Datum offsets of this node, so that each comparison costs no walk.
  unsigned char* addr[BT_ORDER + 1];
  unsigned char* p = first;
  for (int i = 0; i < k; ++i) {
    addr[i] = p;
    p += datumLen(p);
  }
  int c = 0;
  while (k > 0 && (c = keyCmp(key, datumKey(addr[k - 1]))) < 0) --k;
  // k > 0 is needed too: in a node without datums c is still 0, which must not pass for a match.
  if (k > 0 && c == 0) {
    --k;
    return 1;
  }
  return 0;
}

// Records subscript on the current descent; false (corruption) when the path would
// meet a node twice or grow beyond any sound tree's height.
bool bTree::pushPath(uint32_t subscript) {
  for (int i = 0; i < pathDepth; ++i) {
    if (path[i] == subscript) return false;
  }
  if (pathDepth >= kMaxDepth) return false;
  path[pathDepth++] = subscript;
  return true;
}

// Fetches the child subscript of the current descent: null for none, kFailed with
// dbErrno set on failure (228 when the child would close a cycle).
bTree::inmemNode* bTree::fetchChild(uint32_t subscript) {
  if (subscript == 0) return nullptr;
  // Compares the child with its ancestors, so a loop is found before it is followed. The caller
  // must have pushed its own node first.
  for (int i = 0; i < pathDepth; ++i) {
    if (path[i] == subscript) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): corrupt node, branch %u loops.\n", subscript);
      cr.dbState = dbCorrupt;
      dbErrno = RC_DB_CORRUPT;
      return kFailed;
    }
  }
  return fetchPage(subscript);
}

// Loads the root when none is in memory, as after a flush. A null page leaves dbErrno 0, so a
// value is set to keep the failure visible.
int bTree::ensureRoot() {
  if (rootP != nullptr) return 0;
  if (dbHandle == nullptr) {
    dbErrno = EACCES;
    return -1;
  }
  inmemNode* r = fetchPage(cr.rootOffset);
  if (r == nullptr || r == kFailed) {
    if (dbErrno == 0) dbErrno = EACCES;
    return -1;
  }
  rootP = r;
  return 0;
}

// Descends until the key is found or a branch is 0. The result is this object's dataBuffer, which
// the next successful search overwrites, so a caller must copy what it wants to keep.
unsigned char* bTree::Search(const char* key, inmemNode* subtree, int& position) {
  inmemNode* node = subtree;
  for (;;) {
    if (SearchNode(key, node, position)) {
      unsigned char* d = realAddr(firstDatum(node), position);
      if (dataBuffer == nullptr) {
        dataBuffer = static_cast<unsigned char*>(zorCalloc(1, dataLen ? dataLen : 1, trSrcFile, __LINE__));
        if (dataBuffer == nullptr) {
          dbErrno = RC_NO_MEMORY;
          trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "btree:Search(): Memory allocation error.\n");
          if (node != rootP) dbFree(trSrcFile, __LINE__, node);
          return nullptr;
        }
      }
      std::memcpy(dataBuffer, datumData(d), dataLen);
      if (node != rootP) dbFree(trSrcFile, __LINE__, node);
      return dataBuffer;
    }
    // Both values are read before the node is released, because loading the child may evict it and
    // free its buffer.
    const uint32_t b = node->nd.branches[position];
    const uint32_t sub = node->nd.ci.ixaSubscript;
    if (node != rootP) dbFree(trSrcFile, __LINE__, node);
    if (!pushPath(sub)) {
      cr.dbState = dbCorrupt;
      dbErrno = RC_DB_CORRUPT;
      return nullptr;
    }
    inmemNode* child = fetchChild(b);
    if (child == nullptr || child == kFailed) return nullptr;
    node = child;
  }
}

// Null with dbErrno 0 means that the key is absent, empty or null; with dbErrno set, the search
// failed.
unsigned char* bTree::Search(const char* key) {
  dbErrno = 0;
  if (key == nullptr || key[0] == '\0') return nullptr;
  if (ensureRoot() != 0) return nullptr;
  pathDepth = 0;
  int pos = 0;
  unsigned char* r = Search(key, rootP, pos);
  ExitCleanup();
  return r;
}

// Adds datum at k with right as the subtree behind it; branch k stays, as it holds the smaller
// keys. At k = 1 in a node of 3 datums, branches 3 and 2 move to 4 and 3, and right goes to 2.
int bTree::PushIn(unsigned char* datum, inmemNode* right, inmemNode*& node, int k) {
  if (InsertDatum(node, k, datum) != 0) return -1;
  for (int i = node->nd.count; i > k + 1; --i) node->nd.branches[i] = node->nd.branches[i - 1];
  node->nd.branches[k + 1] = right ? right->nd.ci.ixaSubscript : 0;
  return 0;
}

// Divides a full node while inserting datum: the upper datums go to a new right node, and the
// middle one leaves as median for the parent. datum is freed on every path, so the caller must not
// touch it again; median becomes the caller's to free.
int bTree::Split(unsigned char* datum, inmemNode* right, inmemNode*& node, int k, unsigned char*& median,
                 inmemNode*& newRight) {
  // The cut depends on where the new datum lands. For k = 5, node keeps datums 0 to 4 and receives
  // the new one as its last, which becomes the median. For k = 7, datums from 6 on move to nr, the
  // new one enters there at 1, and datum 5 is the median.
  const int m = k > 5 ? 6 : 5;
  inmemNode* nr = dbCalloc(trSrcFile, __LINE__, BT_DEFAULT_NODE_SIZE);
  if (nr == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Split(): myCalloc() returned NULL - Memory allocation.\n");
    zorFree(datum, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  for (int i = m; i < BT_ORDER; ++i) {
    if (InsertDatum(nr, i - m, realAddr(firstDatum(node), i)) != 0) {
      zorFree(nr, trSrcFile, __LINE__);
      zorFree(datum, trSrcFile, __LINE__);
      return -1;
    }
    nr->nd.branches[i - m + 1] = node->nd.branches[i + 1];
  }
  // Going from the end down, the remaining indexes stay valid and no bytes have to be moved.
  for (int i = BT_ORDER - 1; i >= m; --i) RemoveDatum(node, i);
  int rc = k > 5 ? PushIn(datum, right, nr, k - m) : PushIn(datum, right, node, k);
  zorFree(datum, trSrcFile, __LINE__);
  if (rc != 0) {
    TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "Split(): Pushin() failed.\n");
    zorFree(nr, trSrcFile, __LINE__);
    return -1;
  }
  const int last = node->nd.count - 1;
  median = dupDatum(realAddr(firstDatum(node), last));
  if (median == nullptr) {
    zorFree(nr, trSrcFile, __LINE__);
    return -1;
  }
  // The subtree right of the median lies below nr's first datum, so it becomes nr's leftmost
  // branch.
  nr->nd.branches[0] = node->nd.branches[last + 1];
  RemoveDatum(node, last);
  // nr receives its subscript in writePage, and the parent needs that to refer to it.
  if (writePage(node) != 0 || writePage(nr) != 0) {
    TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "Split(): writePage() failed. \n ");
    if (nr->nd.ci.ixaSubscript == 0) zorFree(nr, trSrcFile, __LINE__);
    zorFree(median, trSrcFile, __LINE__);
    median = nullptr;
    return -1;
  }
  newRight = nr;
  return 0;
}

// Returns 1 when a datum has to be added one level up, handed over in median with its right
// subtree; 0 means finished or failed, and dbErrno tells which. Below a leaf node is null: the
// datum starts its way up there, and the leaf adds it as a parent would.
int bTree::PushDown(unsigned char* datum, inmemNode*& node, unsigned char*& median, inmemNode*& right) {
  if (node == nullptr) {
    median = dupDatum(datum);
    right = nullptr;
    return median ? 1 : 0;
  }
  int k = 0;
  if (SearchNode(datumKey(datum), node, k)) {
    unsigned char* d = realAddr(firstDatum(node), k);
    // The same key and a fixed dataLen give the same datum length, so nothing behind it has to
    // move.
    std::memcpy(d, datum, datumLen(datum));
    opChanged = true;
    writePage(node);
    return 0;
  }
  if (!pushPath(node->nd.ci.ixaSubscript)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "PushDown(): tree deeper than any sound tree.\n");
    cr.dbState = dbCorrupt;
    dbErrno = RC_DB_CORRUPT;
    return 0;
  }
  const uint32_t childSub = node->nd.branches[k];
  inmemNode* child = fetchChild(childSub);
  if (child == kFailed) {
    popPath();
    return 0;
  }
  unsigned char* med = nullptr;
  inmemNode* rt = nullptr;
  int r = PushDown(datum, child, med, rt);
  popPath();
  if (r == 1) {
    if (node->nd.count < BT_ORDER) {
      const int rc = PushIn(med, rt, node, k);
      zorFree(med, trSrcFile, __LINE__);
      r = 0;
      if (rc == 0) writePage(node);
    } else {
      // Split takes over med and frees it, unlike PushIn, which leaves that to the caller.
      unsigned char* m2 = nullptr;
      inmemNode* r2 = nullptr;
      const int rc = Split(med, rt, node, k, m2, r2);
      if (rc == 0) {
        median = m2;
        right = r2;
        r = 1;
      } else {
        if (dbErrno) TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "Pushdown(): Split() failed .\n");
        if (dbErrno == 0) dbErrno = rc > 0 ? rc : 13;
        r = 0;
      }
    }
  }
  // Looked up by subscript again, because the recursion may have moved the child's buffer.
  if (childSub != 0 && indexArray[childSub].node) dbFree(trSrcFile, __LINE__, indexArray[childSub].node);
  return r;
}

int bTree::Insert(const char* key, const void* data) {
  if (key == nullptr || key[0] == '\0') {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Insert(): NULL or empty key.\n");
    dbErrno = EINVAL;
    return -1;
  }
  if (readOnly) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Insert(): database is open in read-only mode, operation not allowed.\n");
    dbErrno = EACCES;
    return -1;
  }
  if (cr.dbState == dbCorrupt) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Insert(): database is marked corrupt, operation not allowed.\n");
    dbErrno = RC_DB_CORRUPT;
    return -1;
  }
  const size_t keyLen = std::strlen(key);
  // For key node1 and dataLen 4, raw and nkl are 18, keyEnd is 9 and the data fills bytes 11 to
  // 14. The length has to fit a 16-bit field, hence the limit.
  const size_t raw = keyLen + dataLen + 9;
  if (raw > 0xFFFF) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Insert(): key of %d bytes too long.\n", static_cast<int>(keyLen));
    dbErrno = EINVAL;
    return -1;
  }
  const uint16_t nkl = static_cast<uint16_t>(raw & ~static_cast<size_t>(1));
  auto* datum = static_cast<unsigned char*>(zorCalloc(1, nkl, trSrcFile, __LINE__));
  if (datum == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Insert(): dbCalloc failed.\n");
    dbErrno = ENOMEM;
    return -1;
  }
  const uint16_t keyEnd = static_cast<uint16_t>(keyLen + 4);
  std::memcpy(datum, &nkl, 2);
  std::memcpy(datum + 2, &keyEnd, 2);
  std::memcpy(datum + 4, key, keyLen);
  std::memcpy(datum + keyEnd + 2, data, dataLen);
  dbErrno = 0;
  // Cleared for the test at the end: a failure before a node was changed leaves the database
  // unmarked, a later one marks it corrupt.
  opChanged = false;
  pathDepth = 0;
  if (ensureRoot() != 0) {
    zorFree(datum, trSrcFile, __LINE__);
    return -1;
  }
  unsigned char* median = nullptr;
  inmemNode* right = nullptr;
  const int grow = PushDown(datum, rootP, median, right);
  int result = 0;
  if (grow == 0) {
    zorFree(datum, trSrcFile, __LINE__);
    if (median) zorFree(median, trSrcFile, __LINE__);
    if (right) dbFree(trSrcFile, __LINE__, right);
    ExitCleanup();
    result = dbErrno == 0 ? 0 : -1;
  } else {
    // A median that comes back from the root gets a new root above it, with the old root on its
    // left and the split-off node on its right.
    inmemNode* nr = dbCalloc(trSrcFile, __LINE__, BT_DEFAULT_NODE_SIZE);
    if (nr == nullptr) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Insert(): dbCalloc() returned NULL: %s . \n", "Memory Allocation");
      result = -1;
    } else if (InsertDatum(nr, 0, median) != 0) {
      zorFree(nr, trSrcFile, __LINE__);
      result = -1;
    } else {
      nr->nd.branches[0] = rootP->nd.ci.ixaSubscript;
      nr->nd.branches[1] = right ? right->nd.ci.ixaSubscript : 0;
      if (writePage(nr) != 0) {
        if (nr->nd.ci.ixaSubscript == 0 || indexArray[nr->nd.ci.ixaSubscript].node != nr) zorFree(nr, trSrcFile, __LINE__);
        result = -1;
      } else {
        // Switched before the old root is released, so that dbFree and purgeCache treat that one
        // as an ordinary node.
        cr.rootOffset = nr->nd.ci.ixaSubscript;
        if (WriteCtrlRec() != 0) {
          result = -1;
        }
        inmemNode* old = rootP;
        rootP = nr;
        dbFree(trSrcFile, __LINE__, old);
        if (result == 0) {
          const int prc = purgeCache();
          if (prc != 0) result = prc;
        }
      }
    }
    zorFree(datum, trSrcFile, __LINE__);
    if (median) zorFree(median, trSrcFile, __LINE__);
    if (right) dbFree(trSrcFile, __LINE__, right);
  }
  if (result != 0 && opChanged) markCorrupt("Insert(): failed after changing nodes");
  return result;
}

// Follows branches[k + 1] and then branches[0] to a leaf and puts a copy of the
// leaf's first datum in place of datum k.
int bTree::Successor(inmemNode*& node, int k) {
  uint32_t sub = node->nd.branches[k + 1];
  inmemNode* cur = nullptr;
  int depth = 0;
  for (;;) {
    inmemNode* next = fetchChild(sub);
    // Nodes of this descent are not pushed on the path, so the depth count ends a loop among them.
    if (next == kFailed || next == nullptr || ++depth > kMaxDepth) {
      if (next != kFailed && next != nullptr) dbFree(trSrcFile, __LINE__, next);
      if (cur) dbFree(trSrcFile, __LINE__, cur);
      if (dbErrno == 0) dbErrno = RC_DB_CORRUPT;
      return -1;
    }
    if (cur) dbFree(trSrcFile, __LINE__, cur);
    cur = next;
    sub = cur->nd.branches[0];
    if (sub == 0) break;
  }
  if (cur->nd.count == 0) {
    dbFree(trSrcFile, __LINE__, cur);
    cr.dbState = dbCorrupt;
    dbErrno = RC_DB_CORRUPT;
    return -1;
  }
  // Copied before the release, after which the leaf's buffer may be freed. The leaf keeps its
  // original, which RecDelete removes afterwards.
  unsigned char* copy = dupDatum(firstDatum(cur));
  dbFree(trSrcFile, __LINE__, cur);
  if (copy == nullptr) return -1;
  // Removed and inserted rather than overwritten, because the two keys may differ in length. The
  // branches stay, as the successor divides the same two subtrees.
  RemoveDatum(node, k);
  const int rc = InsertDatum(node, k, copy);
  zorFree(copy, trSrcFile, __LINE__);
  if (rc != 0) return -1;
  return writePage(node) == 0 ? 0 : -1;
}

// Takes out datum k together with branch k + 1, so a branch still needed has to be moved first.
// With 4 datums and k = 1, branches 3 and 4 move to 2 and 3.
int bTree::Remove(inmemNode*& node, int k) {
  for (int i = k + 1; i < node->nd.count; ++i) node->nd.branches[i] = node->nd.branches[i + 1];
  RemoveDatum(node, k);
  return writePage(node);
}

// Rotates one datum through the parent. Left a b c, separator d and right e become a b, separator
// c and right d e, which keeps the key order.
int bTree::MoveRight(inmemNode*& node, int k, inmemNode*& left, inmemNode*& right) {
  for (int i = right->nd.count + 1; i >= 1; --i) right->nd.branches[i] = right->nd.branches[i - 1];
  unsigned char* d = dupDatum(realAddr(firstDatum(node), k));
  if (d == nullptr) return RC_WRITE_FAILED;
  int rc = InsertDatum(right, 0, d);
  zorFree(d, trSrcFile, __LINE__);
  if (rc != 0) return RC_WRITE_FAILED;
  RemoveDatum(node, k);
  const int lastL = left->nd.count - 1;
  if (InsertDatum(node, k, realAddr(firstDatum(left), lastL)) != 0) return RC_WRITE_FAILED;
  // This subtree lies between left's largest key and the old separator, so it now belongs in front
  // of right's first datum. Remove drops it from left.
  right->nd.branches[0] = left->nd.branches[lastL + 1];
  if (Remove(left, lastL) != 0) return RC_WRITE_FAILED;
  if (writePage(right) != 0 || writePage(node) != 0) return RC_WRITE_FAILED;
  return 0;
}

// The mirror of MoveRight: left a, separator b and right c d e become a b, separator c and right d
// e.
int bTree::MoveLeft(inmemNode*& node, int k, inmemNode*& left, inmemNode*& right) {
  unsigned char* d = dupDatum(realAddr(firstDatum(node), k));
  if (d == nullptr) return RC_WRITE_FAILED;
  int rc = InsertDatum(left, left->nd.count, d);
  zorFree(d, trSrcFile, __LINE__);
  if (rc != 0) return RC_WRITE_FAILED;
  RemoveDatum(node, k);
  left->nd.branches[left->nd.count] = right->nd.branches[0];
  if (InsertDatum(node, k, firstDatum(right)) != 0) return RC_WRITE_FAILED;
  // Remove drops branch 1 along with datum 0, so branch 1 is first copied to slot 0, whose old
  // subtree has gone to left.
  right->nd.branches[0] = right->nd.branches[1];
  if (Remove(right, 0) != 0) return RC_WRITE_FAILED;
  if (writePage(left) != 0 || writePage(node) != 0) return RC_WRITE_FAILED;
  return 0;
}

// Merges the separator and right into left. Left a, separator b and right c d become a b c d, and
// the parent loses one datum and one branch. The size is tested before a node is changed.
int bTree::Combine(inmemNode*& node, int k, inmemNode*& left, inmemNode*& right) {
  if (left->nd.count + 1 + right->nd.count > BT_ORDER) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Combine(): nodes too full to combine.\n");
    cr.dbState = dbCorrupt;
    dbErrno = RC_DB_CORRUPT;
    return RC_WRITE_FAILED;
  }
  unsigned char* d = dupDatum(realAddr(firstDatum(node), k));
  if (d == nullptr) return RC_WRITE_FAILED;
  int rc = InsertDatum(left, left->nd.count, d);
  zorFree(d, trSrcFile, __LINE__);
  if (rc != 0) return RC_WRITE_FAILED;
  // This also drops branch k + 1, which led to right; branch k still leads to left.
  if (Remove(node, k) != 0) return RC_WRITE_FAILED;
  left->nd.branches[left->nd.count] = right->nd.branches[0];
  unsigned char* p = firstDatum(right);
  for (int i = 0; i < right->nd.count; ++i) {
    if (InsertDatum(left, left->nd.count, p) != 0) return RC_WRITE_FAILED;
    left->nd.branches[left->nd.count] = right->nd.branches[i + 1];
    p += datumLen(p);
  }
  // writePage answers this mark with deleteNode, which frees the slot and sets right to null.
  // Restore then finds no node in the index entry to release.
  right->nd.branches[0] = kDropMark;
  if (writePage(left) != 0) return RC_WRITE_FAILED;
  if (writePage(right) != 0) return RC_WRITE_FAILED;
  if (writePage(node) != 0) return RC_WRITE_FAILED;
  return 0;
}

// Repairs a child short of datums; k names the left one of the pair at branches k and k + 1. A
// datum is borrowed if the neighbour has more than BT_MIN_DATUMS, otherwise the two are merged,
// which may leave node itself short for its own parent to repair.
int bTree::Restore(inmemNode*& node, int k) {
  const uint32_t ls = node->nd.branches[k];
  const uint32_t rs = node->nd.branches[k + 1];
  if (ls == 0 || rs == 0 || ls == rs) {
    if (ls != 0 && ls == rs) {
      cr.dbState = dbCorrupt;
      dbErrno = RC_DB_CORRUPT;
    }
    return -1;
  }
  inmemNode* left = fetchChild(ls);
  if (left == nullptr || left == kFailed) return -1;
  inmemNode* right = fetchChild(rs);
  if (right == nullptr || right == kFailed) {
    dbFree(trSrcFile, __LINE__, indexArray[ls].node);
    return -1;
  }
  int rc = 0;
  const int lc = left->nd.count;
  const int rcnt = right->nd.count;
  if (lc > BT_MIN_DATUMS) {
    if (rcnt < BT_MIN_DATUMS) rc = MoveRight(node, k, left, right);
  } else {
    if (rcnt > BT_MIN_DATUMS) {
      if (lc < BT_MIN_DATUMS) rc = MoveLeft(node, k, left, right);
    } else {
      rc = Combine(node, k, left, right);
    }
  }
  if (indexArray[ls].node) dbFree(trSrcFile, __LINE__, indexArray[ls].node);
  if (indexArray[rs].node) dbFree(trSrcFile, __LINE__, indexArray[rs].node);
  return rc;
}

// Returns 1 when the key was removed; 0 means absent or failed, and dbErrno tells which. On the
// way back up each level repairs the child it came from, so a shortage can travel to the root.
int bTree::RecDelete(const char* key, inmemNode*& node) {
  if (node == nullptr) return 0;
  int k = 0;
  int found = SearchNode(key, node, k);
  if (!pushPath(node->nd.ci.ixaSubscript)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RecDelete(): tree deeper than any sound tree.\n");
    cr.dbState = dbCorrupt;
    dbErrno = RC_DB_CORRUPT;
    return 0;
  }
  uint32_t childSub = 0;
  bool rightChild = false;
  // A nonzero branch means an inner node, whose datum divides two subtrees and cannot just be
  // taken out. Its successor replaces it and is then deleted from the right subtree.
  if (found && node->nd.branches[k] != 0) {
    if (Successor(node, k) != 0) {
      popPath();
      return 0;
    }
    childSub = node->nd.branches[k + 1];
    inmemNode* child = fetchChild(childSub);
    if (child == nullptr || child == kFailed) {
      popPath();
      return 0;
    }
    const size_t len = std::strlen(datumKey(realAddr(firstDatum(node), k)));
    char* succ = static_cast<char*>(zorMalloc(len + 1, trSrcFile, __LINE__));
    if (succ == nullptr) {
      dbErrno = ENOMEM;
      popPath();
      return 0;
    }
    std::memcpy(succ, datumKey(realAddr(firstDatum(node), k)), len + 1);
    found = RecDelete(succ, child);
    zorFree(succ, trSrcFile, __LINE__);
    rightChild = true;
    if (!found) {
      // The successor was copied up but cannot be removed below: the tree is damaged.
      if (dbErrno == 0) dbErrno = RC_DB_CORRUPT;
      cr.dbState = dbCorrupt;
      popPath();
      if (indexArray[childSub].node) dbFree(trSrcFile, __LINE__, indexArray[childSub].node);
      return 0;
    }
  } else if (found) {
    popPath();
    Remove(node, k);
    return dbErrno == 0 ? 1 : 0;
  } else {
    childSub = node->nd.branches[k];
    if (childSub == 0) {
      popPath();
      return 0;
    }
    inmemNode* child = fetchChild(childSub);
    if (child == nullptr || child == kFailed) {
      popPath();
      return 0;
    }
    found = RecDelete(key, child);
  }
  popPath();
  // Taken from the index again, because the recursion may have moved the child's buffer.
  inmemNode* child = indexArray[childSub].node;
  if (child != nullptr && child->nd.count < BT_MIN_DATUMS && dbErrno == 0) {
    // After a successor deletion the child is at k + 1, so the pair starts at k. Otherwise it is
    // at k: k = 2 pairs branches 1 and 2, while k = 0, having no left neighbour, pairs 0 and 1.
    const int r = rightChild ? Restore(node, k) : Restore(node, k == 0 ? 0 : k - 1);
    if (r != 0) found = 0;
  }
  if (indexArray[childSub].node) dbFree(trSrcFile, __LINE__, indexArray[childSub].node);
  return found;
}

// Returns 0 when the key was deleted, 1 when it is absent, null or empty, and -1 on failure.
int bTree::Delete(const char* key) {
  dbErrno = 0;
  if (readOnly) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Delete(): database is open in read-only mode, operation not allowed.\n");
    dbErrno = EACCES;
    return -1;
  }
  if (cr.dbState == dbCorrupt) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "Delete(): database is marked corrupt, operation not allowed.\n");
    dbErrno = RC_DB_CORRUPT;
    return -1;
  }
  if (key == nullptr || key[0] == '\0') return 1;
  if (ensureRoot() != 0) return -1;
  opChanged = false;
  pathDepth = 0;
  const int found = RecDelete(key, rootP);
  if (!found) {
    if (dbErrno == 0) return 1;
    if (opChanged) markCorrupt("Delete(): failed after changing nodes");
    return -1;
  }
  bool emptied = true;
  // The root runs empty when its last two children were merged or the tree's last datum went. In
  // the first case the merged child becomes the root and the tree loses a level; in the second
  // childSub is 0 and fetchPage returns null.
  if (rootP->nd.count == 0) {
    const uint32_t childSub = rootP->nd.branches[0];
    inmemNode* child = fetchPage(childSub);
    if (child == kFailed) return -1;
    inmemNode* old = rootP;
    old->nd.branches[0] = kDropMark;
    if (writePage(old) == 0) {
      cr.rootOffset = childSub ? childSub : 1;
      WriteCtrlRec();
    }
    // Set after the drop, because deleteNode clears rootP while it still points to the old root.
    rootP = child;
    if (child == nullptr) emptied = makeEmpty();
  }
  if (!emptied || dbErrno != 0) {
    markCorrupt("Delete(): failed after changing nodes");
    return -1;
  }
  ExitCleanup();
  return 0;
}

// Returning 0 lets the walk go on; WalkTree stops at a nonzero result and returns it.
int bTree::walkCallback(const char* key, const void* /*data*/) {
  pkPrintf(0, "Retrieved Key: %10s\n", key);
  return 0;
}

// Visits branch i, then datum i, and at the end the last branch, which has no datum behind it;
// this gives key order.
int bTree::WalkTree(inmemNode* node) {
  if (node == nullptr || node == kFailed) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "WalkTree(): Null branch.\n");
    dbErrno = EINVAL;
    return RC_INVALID_PARM;
  }
  // Every node is visited once in a sound tree; more visits mean shared branches.
  if (++walkVisits > cr.currentIXCount || !pushPath(node->nd.ci.ixaSubscript)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "walkTree(): corrupt node, branches loop or are shared.\n");
    cr.dbState = dbCorrupt;
    dbErrno = RC_DB_CORRUPT;
    return RC_FIO_IO_ERROR;
  }
  int rc = 0;
  const int count = node->nd.count;
  for (int i = 0; i <= count && rc == 0; ++i) {
    const uint32_t b = node->nd.branches[i];
    // Before the start key is reached, a branch left of a key below the start holds only
    // keys below the start: it is not read.
    const bool below = walkSubtree && !walkStarted && i < count &&
                       keyCmp(walkStartKey, datumKey(realAddr(firstDatum(node), i))) > 0;
    // With start key m and datum g, the subtree left of g is skipped here and g itself below.
    if (b != 0 && !below) {
      inmemNode* child = fetchChild(b);
      if (child == nullptr || child == kFailed) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "walkTree(): fetchPage() returned -1, dbErrno: %d, \"%s\".\n",
                     dbErrno, strerror(dbErrno));
        rc = dbErrno == ENOMEM ? RC_NO_MEMORY : 164;
        break;
      }
      rc = WalkTree(child);
      if (indexArray[b].node) dbFree(trSrcFile, __LINE__, indexArray[b].node);
      if (rc != 0) break;
    }
    if (i == count) break;
    // The node may have moved in memory while its subtree was walked.
    node = indexArray[path[pathDepth - 1]].node;
    if (node == nullptr) {
      dbErrno = EINVAL;
      rc = RC_FIO_IO_ERROR;
      break;
    }
    unsigned char* d = realAddr(firstDatum(node), i);
    if (walkSubtree && !walkStarted) {
      if (keyCmp(walkStartKey, datumKey(d)) <= 0) walkStarted = 1;
      else continue;
    }
    rc = walkCallback(datumKey(d), datumData(d));
  }
  popPath();
  return rc;
}

// Walks the whole tree from the root.  The cached nodes stay: a changed one is walked
// as it stands in memory and written later like any other.
int bTree::walkFromRoot(const char* caller) {
  if (rootP == nullptr) rootP = fetchPage(cr.rootOffset);
  if (rootP == nullptr || rootP == kFailed) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "%s(): fetchPage(): dbErrno: %d, \"%s\".\n", caller, dbErrno,
                 strerror(dbErrno));
    // Reset, so that the next operation does not take the failure value for a loaded root.
    rootP = nullptr;
    return dbErrno == ENOMEM ? RC_NO_MEMORY : 164;
  }
  pathDepth = 0;
  walkVisits = 0;
  return WalkTree(rootP);
}

int bTree::WalkTree() {
  // Unchanged nodes are freed as the walk leaves them, which keeps memory use low on a large tree.
  // The flag is cleared afterwards, so that other operations keep released nodes cached.
  freeOnRelease = 1;
  walkSubtree = 0;
  int rc = walkFromRoot("walkTree");
  ExitCleanup();
  freeOnRelease = 0;
  return rc;
}

// Walks from the first key not below startKey to the end of the tree, not just one subtree. The
// object keeps its own copy of the key during the walk.
int bTree::WalkSubtree(const char* startKey) {
  freeOnRelease = 1;
  walkSubtree = 1;
  walkStarted = 0;
  if (walkStartKey) zorFree(walkStartKey, trSrcFile, __LINE__);
  const size_t len = startKey ? std::strlen(startKey) : 0;
  walkStartKey = static_cast<char*>(zorMalloc(len + 1, trSrcFile, __LINE__));
  if (walkStartKey == nullptr) {
    // The early return has to clear the flags too, or later releases would go on freeing nodes.
    freeOnRelease = 0;
    walkSubtree = 0;
    dbErrno = ENOMEM;
    return RC_NO_MEMORY;
  }
  std::memcpy(walkStartKey, startKey ? startKey : "", len + 1);
  int rc = walkFromRoot("WalkSubtree");
  walkSubtree = 0;
  zorFree(walkStartKey, trSrcFile, __LINE__);
  walkStartKey = nullptr;
  ExitCleanup();
  freeOnRelease = 0;
  return rc;
}
