// B-tree node store: the index of slots, the cache of node images, placement of
// nodes in the file, eviction and flushing.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/db/jbbtreev.h"
#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Failure value of fetchPage. Null is a different answer, given for location 0 and meaning no such
// node, so a caller has to test for both before it follows the pointer.
bTree::inmemNode* const kFailed = reinterpret_cast<bTree::inmemNode*>(-1);
constexpr uint32_t kDropMark = 0xFFFFFFFFu;  // branch 0 of a node to drop

// Bytes read at offset until n, the end of the file or an error (errno set, or 0 at
// the end); interrupted calls are repeated.
size_t readAt(int fd, void* buf, size_t n, int64_t offset) {
  size_t done = 0;
  // pread may deliver less than asked, so the loop goes on behind what has arrived: after 300 of
  // 1000 bytes the next call asks for 700 at offset + 300.
  while (done < n) {
    const ssize_t r = pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// Bytes written at offset until n or an error (errno set).
size_t writeAt(int fd, const void* buf, size_t n, int64_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = pwrite(fd, static_cast<const char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}

}  // namespace

void bTree::addIndex(nodeIndex*& head, uint32_t subscript) {
  auto* n = static_cast<nodeIndex*>(zorMalloc(sizeof(nodeIndex), trSrcFile, __LINE__));
  if (n == nullptr) {
    // Without the element the node is not tracked; it is freed with the index array.
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "addIndex(): memory allocation error.\n");
    dbErrno = ENOMEM;
    return;
  }
  n->nodeIX = subscript;
  n->next = head;
  head = n;
}

void bTree::delIndex(nodeIndex*& head, uint32_t subscript) {
  for (nodeIndex** p = &head; *p; p = &(*p)->next) {
    if ((*p)->nodeIX == subscript) {
      nodeIndex* n = *p;
      *p = n->next;
      zorFree(n, trSrcFile, __LINE__);
      return;
    }
  }
  TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "delIndex(): subscript %u not in list.\n", subscript);
}

// Creates an empty node that has no place in the index or the file; subscript 0 says so until
// writePage assigns one. allocSize counts the bytes usable from nd on and leaves out 8 of the
// allocation, which extendNode adds back.
bTree::inmemNode* bTree::dbCalloc(const char* /*file*/, int /*line*/, size_t size) {
  if (size == 0) size = defaultNodeSize;
  auto* n = static_cast<inmemNode*>(zorMalloc(size, trSrcFile, __LINE__));
  if (n == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "dbCalloc(): memory allocation error.\n");
    dbErrno = ENOMEM;
    return nullptr;
  }
  // Just the header is cleared. The datum area stays uninitialised, because nodeSize covers a
  // datum's bytes only once InsertDatum has put them there.
  std::memset(n, 0, sizeof(inmemNode));
  n->nd.ci.magic = BT_MAGIC;
  n->nd.ci.ixaSubscript = 0;
  n->nd.ci.nodeSize = BT_NODE_BASE_SIZE;
  n->allocSize = size - sizeof(uint64_t);
  return n;
}

// Enlarges the buffer by defaultNodeSize, which may move it. The caller's reference, rootP and the
// index entry are redirected; other copies of the old pointer dangle afterwards. On failure these
// pointers are left untouched.
int bTree::extendNode(inmemNode*& node) {
  const uint32_t sub = node->nd.ci.ixaSubscript;
  auto* n = static_cast<inmemNode*>(
      zorRealloc(node, node->allocSize + sizeof(uint64_t) + defaultNodeSize, trSrcFile, __LINE__));
  if (n == nullptr) {
    dbErrno = ENOMEM;
    return -1;
  }
  if (rootP == node) rootP = n;
  node = n;
  if (sub != 0 && indexArray && sub < cr.indexArraySize) indexArray[sub].node = n;
  n->allocSize += defaultNodeSize;
  return 0;
}

// Hands out the next subscript, or 0 when memory runs out. Growing may move indexArray, so an
// indexNode reference held across this call, or across findFit and RealWrite, which lead here, has
// to be taken again by subscript.
uint32_t bTree::addIndexEntry(indexNode* /*unused*/) {
  if (cr.currentIXCount == cr.indexArraySize) {
    const uint32_t newSize = cr.indexArraySize + BT_INDEX_GROWTH;
    auto* a = static_cast<indexNode*>(zorRealloc(indexArray, static_cast<size_t>(newSize) * sizeof(indexNode),
                                                 trSrcFile, __LINE__));
    if (a == nullptr) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "addIndexEntry(): dsReAlloc() returned NULL.\n");
      dbErrno = ENOMEM;
      return 0;
    }
    std::memset(a + cr.indexArraySize, 0, BT_INDEX_GROWTH * sizeof(indexNode));
    indexArray = a;
    cr.indexArraySize = newSize;
  }
  // Subscript 0 is skipped, since 0 stands for no child in a branch and for failure in this
  // function's result. The first entry handed out is therefore 1.
  if (cr.currentIXCount == 0) cr.currentIXCount = 1;
  return cr.currentIXCount++;
}

// First fit: the first free slot long enough is taken off avlList, so it cannot be handed out
// twice. A 500-byte node accepts a slot of 800, and the 300 spare bytes stay with the slot.
// Without a match the result is a new entry in state newIX with nodePos 0, which the caller has to
// place in the file.
uint32_t bTree::findFit(inmemNode* node) {
  const uint32_t size = node->nd.ci.nodeSize;
  for (nodeIndex* n = avlList; n; n = n->next) {
    indexNode& e = indexArray[n->nodeIX];
    if (e.slotLength >= size) {
      // Saved first, because delIndex frees n.
      const uint32_t sub = n->nodeIX;
      e.nodeSize = size;
      delIndex(avlList, sub);
      return sub;
    }
  }
  const uint32_t sub = addIndexEntry(nullptr);
  if (sub == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "findFit(): addIndexEntry() failed on memory allocation.\n");
    return 0;
  }
  indexArray[sub].nodeSize = size;
  indexArray[sub].state = newIX;
  indexArray[sub].nodePos = 0;
  return sub;
}

// Checks what a node image read from disk must satisfy before the tree code walks it:
// its header, the datum count, every datum's lengths and key, and the branches.
int bTree::checkNode(uint32_t location, const inmemNode* node) {
  const nodeData& nd = node->nd;
  const uint32_t size = indexArray[location].nodeSize;
  // The image must agree with the index entry it was reached through. Bounding count by BT_ORDER
  // also keeps later loops over the branches and SearchNode's offset array within their limits.
  if (nd.ci.nodeSize != size || nd.ci.ixaSubscript != location || nd.ci.state != 0 || nd.count > BT_ORDER)
    return RC_DB_CORRUPT;
  const auto* base = reinterpret_cast<const unsigned char*>(&node->nd);
  uint32_t off = BT_NODE_BASE_SIZE;
  for (uint32_t i = 0; i < nd.count; ++i) {
    if (off + 4 > size) return RC_DB_CORRUPT;
    uint16_t nkl;
    uint16_t keyEnd;
    std::memcpy(&nkl, base + off, 2);
    std::memcpy(&keyEnd, base + off + 2, 2);
    if (keyEnd < 5) return RC_DB_CORRUPT;
    const uint32_t keyLen = keyEnd - 4u;
    // The length must be exactly what Insert computes: a 3-byte key and dataLen 8 give keyEnd 7
    // and nkl (3 + 8 + 9) & ~1 = 20. This test comes before the key scan, which would otherwise
    // run past the image.
    if (nkl != ((keyLen + dataLen + 9u) & ~1u) || off + nkl > size) return RC_DB_CORRUPT;
    if (std::memchr(base + off + 4, 0, keyLen) != nullptr || base[off + keyEnd] != 0) return RC_DB_CORRUPT;
    off += nkl;
  }
  if (off != size) return RC_DB_CORRUPT;
  // A node with count datums has count + 1 branches, where 0 means no child. A branch to the node
  // itself is refused here; longer loops are caught by fetchChild, which knows the path.
  for (uint32_t i = 0; i <= nd.count; ++i) {
    const uint32_t b = nd.branches[i];
    if (b >= cr.currentIXCount || b == location) return RC_DB_CORRUPT;
  }
  return 0;
}

// Loads a node if needed and marks it in use: empty and clean become occupied, modified becomes
// modhold. purgeCache evicts nodes in state clean or modified, so a node held this way stays in
// memory until dbFree or ExitCleanup releases it.
bTree::inmemNode* bTree::fetchPage(uint32_t location) {
  dbErrno = 0;
  if (location == 0) return nullptr;
  if (indexArray == nullptr || location >= cr.currentIXCount || location >= cr.indexArraySize) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): Invalid location %d .\n", static_cast<int>(location));
    dbErrno = EINVAL;
    return kFailed;
  }
  indexNode& e = indexArray[location];
  switch (e.state) {
    case empty: {
      auto* n = static_cast<inmemNode*>(zorCalloc(1, static_cast<size_t>(e.nodeSize) + 80, trSrcFile, __LINE__));
      if (n == nullptr) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): memory allocation error .\n");
        dbErrno = ENOMEM;
        return kFailed;
      }
      n->allocSize = e.nodeSize;
      // Cleared so that a read stopped by the end of the file, which sets no errno, can be told
      // from a system error.
      errno = 0;
      if (dbHandle == nullptr || e.nodePos < 0) {
        dbErrno = dbHandle == nullptr ? 13 : 22;
        trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): fsetpos: error %d .\n", dbErrno);
        zorFree(n, trSrcFile, __LINE__);
        return kFailed;
      }
      // One positioned read: the stream is unbuffered, so it holds nothing to go stale.
      if (readAt(fileno(dbHandle), &n->nd, e.nodeSize, e.nodePos) != e.nodeSize) {
        dbErrno = errno ? errno : 13;  // 13: a short read without a system error
        trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): fread: error %d .\n", dbErrno);
        zorFree(n, trSrcFile, __LINE__);
        return kFailed;
      }
      if (n->nd.ci.magic != BT_MAGIC) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): corrupt node, Invalid magic number %04x, expected %04x.\n",
                     n->nd.ci.magic, static_cast<unsigned>(BT_MAGIC));
        cr.dbState = dbCorrupt;
        dbErrno = RC_DB_CORRUPT;
        zorFree(n, trSrcFile, __LINE__);
        return kFailed;
      }
      if (checkNode(location, n) != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): corrupt node %u: bad size, count or datum.\n",
                     location);
        cr.dbState = dbCorrupt;
        dbErrno = RC_DB_CORRUPT;
        zorFree(n, trSrcFile, __LINE__);
        return kFailed;
      }
      // The node is entered as occupied before purgeCache runs, so the purge cannot pick the node
      // just loaded.
      e.node = n;
      e.state = occupied;
      addIndex(actList, location);
      const int rc = purgeCache();  // may move indexArray
      if (rc != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): error purging cache: purgeCache(): rc = %d.\n", rc);
        return kFailed;
      }
      return indexArray[location].node;
    }
    case occupied:
    case modhold:
      break;
    case clean:
      e.state = occupied;
      break;
    case modified:
      e.state = modhold;
      break;
    default:
      break;
  }
  if (e.node == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "fetchPage(): Corrupt Disk Node: data node is NULL.\n");
    cr.dbState = dbCorrupt;
    dbErrno = RC_DB_CORRUPT;
    return kFailed;
  }
  return e.node;
}

// Ends the use of a node: occupied becomes clean and modhold becomes modified, which opens it to
// eviction. With freeOnRelease an unchanged node is freed right away, while a changed one stays
// until it is written. A node without a subscript is ignored and remains the caller's to free.
void bTree::dbFree(const char* /*file*/, int /*line*/, inmemNode* node) {
  if (node == nullptr || node == kFailed) return;
  const uint32_t sub = node->nd.ci.ixaSubscript;
  if (sub == 0 || indexArray == nullptr || sub >= cr.indexArraySize) return;
  indexNode& e = indexArray[sub];
  if (e.state == occupied) {
    // The root stays in memory even in release mode: freed here, the tree's root pointer would dangle.
    if (freeOnRelease && sub != cr.rootOffset) {
      delIndex(actList, sub);
      zorFree(e.node, trSrcFile, __LINE__);
      e.node = nullptr;
      e.state = empty;
    } else {
      e.state = clean;
    }
  } else if (e.state == modhold) {
    e.state = modified;
  }
}

// Releases what is still in use when a tree operation ends, including nodes left held on an error
// path. The root is skipped and keeps its state. Elements of emptied entries are unlinked on the
// way, so p advances only past elements that stay.
void bTree::ExitCleanup() {
  for (nodeIndex** p = &actList; *p;) {
    const uint32_t sub = (*p)->nodeIX;
    indexNode& e = indexArray[sub];
    if (sub == cr.rootOffset) {
      p = &(*p)->next;
      continue;
    }
    if (e.state == empty) {
      nodeIndex* n = *p;
      *p = n->next;
      zorFree(n, trSrcFile, __LINE__);
      continue;
    }
    if (e.node && chkSnake(e.node, trSrcFile, __LINE__) != 0)
      TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "ExitCleanup(): guard of node %u damaged.\n", sub);
    if (e.state == occupied) e.state = clean;
    else if (e.state == modhold) e.state = modified;
    p = &(*p)->next;
  }
}

int bTree::RealWriteEx(FILE* stream, const void* bytes, size_t length, int64_t offset) {
  errno = 0;
  if (stream == nullptr || offset < 0) {
    dbErrno = stream == nullptr ? 13 : 22;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWriteEx(): fsetpos: errno %d: '%s' .\n", dbErrno, strerror(dbErrno));
    return RC_WRITE_FAILED;
  }
  // One positioned write on the unbuffered stream's descriptor.
  const size_t put = writeAt(fileno(stream), bytes, length, offset);
  if (put != length) {
    if (errno) {
      dbErrno = errno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWriteEx(): fwrite: errno: %d: \"%s\".\n", errno, strerror(errno));
    } else {
      dbErrno = EACCES;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWriteEx(): expected to fwrite %d bytes, only wrote %d .\n",
                   static_cast<int>(length), static_cast<int>(put));
    }
    return RC_WRITE_FAILED;
  }
  return 0;
}

// Writes a cached node to its slot and moves it first when it no longer fits. The last node of the
// file can grow in place, as nothing follows it: lastNDRec is its offset, lastIndex its subscript,
// and newNDLast the offset where the next node would be appended.
int bTree::RealWrite(uint32_t subscript) {
  // indexArray may move when findFit adds an entry: entries are taken by subscript.
  auto E = [this](uint32_t i) -> indexNode& { return indexArray[i]; };
  inmemNode* node = E(subscript).node;
  if (node == nullptr) return 0;
  if (node->nd.ci.magic != BT_MAGIC) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWrite(): corrupt node, Invalid magic number %04x, expected %04x.\n",
                 node->nd.ci.magic, static_cast<unsigned>(BT_MAGIC));
    cr.dbState = dbCorrupt;
    dbErrno = RC_DB_CORRUPT;
    return RC_DB_CORRUPT;
  }
  const uint32_t size = node->nd.ci.nodeSize;
  bool last = static_cast<uint64_t>(E(subscript).nodePos) == cr.lastNDRec;
  if (!last && size > E(subscript).slotLength) {
    // The node outgrew a slot that is not the last: it moves.
    const uint32_t fitSub = findFit(node);
    if (fitSub == 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWrite() findFit() failed.\n");
      return RC_NO_MEMORY;
    }
    if (E(fitSub).state == newIX) {
      const uint32_t li = cr.lastIndex;
      // After the append, the present last node can no longer grow in place. Its pending changes
      // are therefore written first, which also brings newNDLast past its final size.
      if (li != subscript && li < cr.indexArraySize && (E(li).state == modified || E(li).state == modhold)) {
        const int rc = RealWrite(li);
        if (rc != 0) {
          trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWrite(): RealWrite(): rc=%d .\n", rc);
          return rc;
        }
        const int64_t end = static_cast<int64_t>(cr.lastNDRec) + E(li).nodeSize;
        if (end > newNDLast) newNDLast = end;
        E(li).state = occupied;
      }
      indexNode& fit = E(fitSub);
      indexNode& e = E(subscript);
      // The new entry takes over the slot being left, and the node goes to the end. If 900 bytes
      // leave a 600-byte slot at offset 2000 and newNDLast is 10000, the free entry gets 2000 and
      // 600, the node's entry 10000 and 900, and the code below raises newNDLast to 10900.
      fit.state = available;
      fit.nodePos = e.nodePos;
      fit.slotLength = e.slotLength;
      fit.nodeSize = static_cast<uint32_t>(e.slotLength);
      cr.lastNDRec = static_cast<uint64_t>(newNDLast);
      e.nodePos = newNDLast;
      cr.lastIndex = subscript;
      e.nodeSize = size;
      e.slotLength = size;
      node->nd.ci.slotLength = size;
      addIndex(avlList, fitSub);
    } else if (E(fitSub).state == available) {
      indexNode& fit = E(fitSub);
      indexNode& e = E(subscript);
      // The two entries swap slots, so subscripts stay fixed and the parents' branches remain
      // valid. A 900-byte node moving from a slot of 600 to a free one of 1000 owns 1000 bytes
      // afterwards, and the free entry describes the 600.
      const int64_t pos = e.nodePos;
      const uint64_t len = e.slotLength;
      e.nodePos = fit.nodePos;
      e.slotLength = fit.slotLength;
      node->nd.ci.slotLength = fit.slotLength;
      fit.nodePos = pos;
      fit.slotLength = len;
      fit.nodeSize = static_cast<uint32_t>(len);  // a free slot: its header says the same
      e.nodeSize = size;
      // lastIndex has to follow when the slot received is the last one, because the node there
      // must be written before an append.
      if (static_cast<uint64_t>(e.nodePos) == cr.lastNDRec) cr.lastIndex = subscript;
      addIndex(avlList, fitSub);
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWrite(): write failure .\n");
      dbErrno = EINVAL;
      return RC_WRITE_FAILED;
    }
    // Marks the abandoned slot as free in the file by replacing its header alone; the old datums
    // behind it are left.
    ctrlInfo h;
    h.magic = BT_MAGIC;
    h.nodeSize = static_cast<uint32_t>(E(fitSub).slotLength);
    h.slotLength = E(fitSub).slotLength;
    h.state = static_cast<uint32_t>(E(fitSub).state);
    h.ixaSubscript = fitSub;
    const int rc = RealWriteEx(dbHandle, &h, sizeof h, E(fitSub).nodePos);
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWrite(): RealWriteEx(): rc=%d .\n", rc);
      return rc;
    }
    // Evaluated again, since the move changed nodePos and perhaps lastNDRec.
    last = static_cast<uint64_t>(E(subscript).nodePos) == cr.lastNDRec;
  }
  indexNode& e = E(subscript);
  if (last) {
    const int64_t end = static_cast<int64_t>(cr.lastNDRec) + size;
    if (end > newNDLast) newNDLast = end;
    // Growth in place: with lastNDRec 5000, a slot of 600 and a node of 700, newNDLast is at least
    // 5700 and the slot becomes 700. The header is updated before the image is written.
    if (size > e.slotLength) {
      e.slotLength = size;
      node->nd.ci.slotLength = size;
    }
  }
  const int rc = RealWriteEx(dbHandle, &node->nd, size, e.nodePos);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "RealWrite(): RealWriteEx(): rc=%d .\n", rc);
    return rc;
  }
  e.state = occupied;
  return 0;
}

// Drops a node for good: its entry turns available and joins avlList for findFit, and the buffer
// is freed even if the header cannot be written. node is null on return, and so is rootP if it
// pointed here.
int bTree::deleteNode(inmemNode*& node) {
  const uint32_t sub = node->nd.ci.ixaSubscript;
  int rc = 0;
  if (sub != 0 && sub < cr.indexArraySize) {
    indexNode& e = indexArray[sub];
    delIndex(actList, sub);
    e.state = available;
    node->nd.ci.state = available;
    addIndex(avlList, sub);
    if (e.nodePos != 0) {
      // The freed slot's header describes the slot, not the node: a node that grew in
      // memory past its slot and was never written would claim more than the slot holds.
      ctrlInfo h;
      h.magic = BT_MAGIC;
      h.nodeSize = static_cast<uint32_t>(e.slotLength);
      h.slotLength = e.slotLength;
      h.state = static_cast<uint32_t>(available);
      h.ixaSubscript = sub;
      e.nodeSize = h.nodeSize;
      rc = RealWriteEx(dbHandle, &h, sizeof h, e.nodePos);
      if (rc != 0) trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "deleteNode(): RealWriteEx(): rc=%d .\n", rc);
    }
    e.node = nullptr;
  }
  if (rootP == node) rootP = nullptr;
  zorFree(node, trSrcFile, __LINE__);
  node = nullptr;
  return rc;
}

// Records a changed node. One with a subscript is normally just marked modhold and written later
// by purgeCache or FlushMemNodes. A new one gets a slot and is written at once, so that a parent
// can store its subscript. One whose branch 0 is kDropMark is deleted instead.
int bTree::writePage(inmemNode*& node) {
  dbErrno = 0;
  opChanged = true;
  const uint32_t sub = node->nd.ci.ixaSubscript;
  if (sub != 0 && sub < cr.indexArraySize && indexArray[sub].node != node) indexArray[sub].node = node;
  if (node->nd.branches[0] == kDropMark) return deleteNode(node);
  if (sub != 0) {
    if (static_cast<uint64_t>(indexArray[sub].nodePos) == cr.lastNDRec) {
      if (sub == cr.rootOffset) {
        const int rc = RealWrite(sub);
        if (rc != 0) {
          trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "writePage(): RealWrite() returned %d: errno %d: \"%s\".\n", rc,
                       dbErrno, strerror(dbErrno));
          return rc;
        }
        indexArray[sub].state = occupied;
      }
      indexNode& e = indexArray[sub];
      const uint32_t size = node->nd.ci.nodeSize;
      // Space the last node has grown into is claimed now, although its image may be written
      // later. At offset 5000, growth from 600 to 700 bytes moves newNDLast from 5600 to 5700;
      // otherwise an append could overlap the node.
      if (static_cast<int64_t>(cr.lastNDRec) + size > newNDLast) {
        if (size > e.slotLength) {
          e.slotLength = size;
          node->nd.ci.slotLength = size;
        }
        newNDLast = static_cast<int64_t>(cr.lastNDRec) + size;
      }
    }
    indexArray[sub].state = modhold;
    return 0;
  }
  const uint32_t fitSub = findFit(node);
  if (fitSub == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "writePage() findFit() failed.\n");
    return RC_NO_MEMORY;
  }
  node->nd.ci.ixaSubscript = fitSub;
  // The purge may itself write a node and look for a slot. findFit has already taken fitSub out of
  // reach, so the two cannot collide.
  int rc = purgeCache();
  if (rc != 0) return rc;
  if (indexArray[fitSub].nodePos == 0) {
    const uint32_t li = cr.lastIndex;
    // As in RealWrite, the last node is written before something is appended behind it. newNDLast
    // is read after this, because the write may raise it.
    if (li < cr.indexArraySize && (indexArray[li].state == modified || indexArray[li].state == modhold)) {
      rc = RealWrite(li);
      if (rc != 0) {
        trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "writePage(): RealWrite() returned %d: errno %d: \"%s\".\n", rc,
                     dbErrno, strerror(dbErrno));
        return rc;
      }
      indexArray[li].state = occupied;
    }
    indexNode& e = indexArray[fitSub];
    e.nodePos = newNDLast;
    cr.lastIndex = fitSub;
    e.slotLength = node->nd.ci.nodeSize;
    node->nd.ci.slotLength = node->nd.ci.nodeSize;
    cr.lastNDRec = static_cast<uint64_t>(newNDLast);
  } else {
    // A reused slot keeps its full length: a 500-byte node in a slot of 800 records 800 and may
    // grow that far without moving.
    node->nd.ci.slotLength = indexArray[fitSub].slotLength;
  }
  indexArray[fitSub].node = node;
  indexArray[fitSub].nodeSize = node->nd.ci.nodeSize;
  rc = RealWrite(fitSub);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "writePage(): RealWrite() returned %d: errno %d: \"%s\".\n", rc, dbErrno,
                 strerror(dbErrno));
    return rc;
  }
  indexArray[fitSub].state = occupied;
  addIndex(actList, fitSub);
  return 0;
}

int bTree::purgeCache() {
  // At most one released node goes per call: the earliest loaded clean one, else the
  // earliest loaded modified one, written first.
  nodeIndex* lastClean = nullptr;
  nodeIndex* lastModified = nullptr;
  // addIndex puts new elements at the head, so the last match left in these variables is the
  // earliest loaded node. A clean one is preferred because evicting it costs no write.
  for (nodeIndex* n = actList; n; n = n->next) {
    indexNode& e = indexArray[n->nodeIX];
    if (e.node == nullptr) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                   "purgeCache(): db corruption deteted, actlist points to a disk node not in memory.\n"
                   "   cur->nodeIX:      %d\n   indexArray count: %d entries\n\n",
                   static_cast<int>(n->nodeIX), static_cast<int>(cr.currentIXCount));
      dbErrno = RC_DB_CORRUPT;
      return RC_DB_CORRUPT;
    }
    if (e.node->nd.ci.magic != BT_MAGIC) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "purgecache(): corrupt node, Invalid magic number %04x, expected %04x.\n",
                   e.node->nd.ci.magic, static_cast<unsigned>(BT_MAGIC));
      dbErrno = RC_DB_CORRUPT;
      return RC_DB_CORRUPT;
    }
    if (n->nodeIX == cr.rootOffset) continue;  // the root stays in memory: evicted, the root pointer would dangle
    if (e.state == clean) lastClean = n;
    else if (e.state == modified) lastModified = n;
  }
  nodeIndex* victim = lastClean ? lastClean : lastModified;
  if (victim == nullptr) return 0;
  const uint32_t sub = victim->nodeIX;
  if (indexArray[sub].state == modified) {
    const int rc = RealWrite(sub);  // may move indexArray
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "purgecache(): RealWrite(): rc=%d .\n", rc);
      return rc;
    }
  }
  indexNode& e = indexArray[sub];
  zorFree(e.node, trSrcFile, __LINE__);
  e.node = nullptr;
  e.state = empty;
  delIndex(actList, sub);
  return 0;
}

// Empties the cache: changed nodes are written if the file is open, and the buffers are freed. A
// node that is missing or has a wrong magic number stops the loop at once and leaves the remaining
// nodes in memory.
int bTree::FlushMemNodes() {
  int result = 0;
  while (actList) {
    const uint32_t sub = actList->nodeIX;
    if (indexArray[sub].state != empty && (indexArray[sub].node == nullptr || indexArray[sub].node->nd.ci.magic != BT_MAGIC)) {
      indexNode& e = indexArray[sub];
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "FlushMemNodes(): corrupt node, Invalid magic number %04x, expected %04x.\n",
                   e.node ? e.node->nd.ci.magic : 0u, static_cast<unsigned>(BT_MAGIC));
      cr.dbState = dbCorrupt;
      // Best effort: the corruption is the result either way.
      if (dbHandle && WriteCtrlRec() != 0) TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "FlushMemNodes(): corrupt mark not written.\n");
      dbErrno = RC_DB_CORRUPT;
      return RC_DB_CORRUPT;
    }
    const btNodeState state = indexArray[sub].state;
    if (dbHandle && (state == modified || state == modhold)) {
      const int rc = RealWrite(sub);  // may move indexArray
      // The first failure is the result: a later success must not hide lost changes.
      if (rc != 0 && result == 0) result = rc;
      std::fflush(dbHandle);
    } else if (state != occupied && state != clean && state != empty) {
      TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "FlushMemNodes() invalid entry in the  activeNode list: %d\n",
               static_cast<int>(sub));
    }
    indexNode& e = indexArray[sub];
    if (e.node) {
      if (e.node == rootP) rootP = nullptr;
      zorFree(e.node, trSrcFile, __LINE__);
    }
    e.node = nullptr;
    e.state = empty;
    delIndex(actList, sub);
    // A control record that did not reach the file is a failure, not a success.
    if (dbHandle && WriteCtrlRec() != 0 && result == 0) result = RC_WRITE_FAILED;
  }
  // Freed last, because the writes above may take slots from this list and put others back. The
  // index entries themselves stay.
  while (avlList) {
    nodeIndex* n = avlList;
    avlList = n->next;
    zorFree(n, trSrcFile, __LINE__);
  }
  return result;
}
