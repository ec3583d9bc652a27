// B-tree database file: open, close, control record, make-empty and size.  The
// diagnostics keep their fixed texts, which name fgetpos, freopen and myCalloc where
// this code seeks (fseeko), truncates (ftruncate) and allocates (dbCalloc).
#include "common/db/jbbtreev.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "common/mem/zormem.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// The stream of name opened with flags, never through a symbolic link (a link planted
// in a shared folder would have the database write or truncate its target).
FILE* streamOf(const char* name, int flags, const char* mode) {
  const int fd = open(name, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* fp = fdopen(fd, mode);
  if (fp == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  return fp;
}

// A file stream for name, created empty ("wb+").
FILE* createStream(const char* name) {
  FILE* fp = streamOf(name, O_RDWR | O_CREAT | O_TRUNC, "w+b");
  if (fp != nullptr) setvbuf(fp, nullptr, _IONBF, 0);
  return fp;
}

// The stream of an existing file ("rb+").  Unbuffered: every node and control-record
// write reaches the file (or fails) when it is made, never at a later seek.
FILE* openStream(const char* name) {
  FILE* fp = streamOf(name, O_RDWR, "r+b");
  if (fp != nullptr) setvbuf(fp, nullptr, _IONBF, 0);
  return fp;
}

}  // namespace

bTree::bTree(uint16_t dataLength, uint16_t /*keyLength*/)
    : rootP(nullptr),
      indexArray(nullptr),
      actList(nullptr),
      avlList(nullptr),
      newNDLast(0),
      dataLen(dataLength),
      defaultNodeSize(BT_DEFAULT_NODE_SIZE),
      nodeBaseSize(BT_NODE_BASE_SIZE),
      walkStartKey(nullptr),
      freeOnRelease(0),
      walkSubtree(0),
      walkStarted(0),
      readOnly(0),
      dbHandle(nullptr),
      dbErrno(0),
      ucrSize(BT_UCR_SIZE),
      ctrlSize(BT_CTRL_SIZE),
      dbFileName(nullptr),
      dataBuffer(nullptr),
      pathDepth(0),
      opChanged(false),
      walkVisits(0) {
  std::memset(&cr, 0, sizeof cr);
  cr.dbMagic = BT_MAGIC;
  cr.versionMajor = BT_VERSION_MAJOR;
  cr.versionMinor = BT_VERSION_MINOR;
  dataBuffer = static_cast<unsigned char*>(zorCalloc(1, dataLength ? dataLength : 1, trSrcFile, __LINE__));
  if (dataBuffer == nullptr) {
    dbErrno = RC_NO_MEMORY;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "btree(): base constructor failed - Memory allocation error.\n");
  }
}

bTree::~bTree() {
  if (dbHandle != nullptr) FlushMemNodes();
  releaseAll();
  closeStream();
  if (walkStartKey) zorFree(walkStartKey, trSrcFile, __LINE__);
  if (dbFileName) zorFree(dbFileName, trSrcFile, __LINE__);
  if (dataBuffer) zorFree(dataBuffer, trSrcFile, __LINE__);
}

void bTree::closeStream() {
  if (dbHandle != nullptr) std::fclose(dbHandle);
  dbHandle = nullptr;
}

void bTree::freeLists() {
  for (nodeIndex** head : {&actList, &avlList}) {
    while (*head) {
      nodeIndex* n = *head;
      *head = n->next;
      zorFree(n, trSrcFile, __LINE__);
    }
  }
}

// Frees every node in memory, the lists and the index array.
void bTree::releaseAll() {
  if (indexArray) {
    for (uint32_t i = 0; i < cr.indexArraySize; ++i) {
      if (indexArray[i].node) zorFree(indexArray[i].node, trSrcFile, __LINE__);
      indexArray[i].node = nullptr;
    }
    zorFree(indexArray, trSrcFile, __LINE__);
    indexArray = nullptr;
  }
  rootP = nullptr;
  freeLists();
}

const char* bTree::mapNodeStateStr(int state) {
  static const char* const names[] = {"newIX", "available", "empty", "occupied", "clean", "modified", "modhold"};
  return state >= 0 && state <= 6 ? names[state] : "unknown";
}

void bTree::markCorrupt(const char* why) {
  const int saved = dbErrno;
  trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "%s: setting db state to dbCorrupt.\n", why);
  cr.dbState = dbCorrupt;
  changeBroken = true;
  // Best effort: the caller fails with the first error (kept in dbErrno), and a
  // failed write has logged its own diagnostic.
  if (dbHandle && WriteCtrlRec() != 0) TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "%s: corrupt mark not written.\n", why);
  dbErrno = saved;
}

int bTree::WriteCtrlRec() {
  if (dbHandle == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "WriteCtrlRec(): NULL dbHandle .\n");
    dbErrno = EINVAL;
    return -1;
  }
  errno = 0;
  if (fseeko(dbHandle, 0, SEEK_SET) != 0 || std::fwrite(&cr, 1, ctrlSize, dbHandle) != ctrlSize ||
      std::fflush(dbHandle) != 0) {
    const int err = errno ? errno : 13;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "WriteCtrlRec(): fwrite: errno %d: \"%s\".\n", err, strerror(err));
    dbErrno = err;
    return -1;
  }
  return 0;
}

int64_t bTree::dbSize() {
  if (dbFileName == nullptr) return 0;
  struct stat st;
  if (stat(dbFileName, &st) != 0) {
    TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "dbSize(): stat(%s): errno %d.\n", dbFileName, errno);
    return 0;
  }
  return st.st_size;
}

// Reads every slot header from the end of the control record and rebuilds the index
// array and the free-slot list.  0, or a result code (the file is still open).
int bTree::loadInventory(int64_t fileSize) {
  // A next subscript past the array's end would have addIndexEntry hand out subscripts
  // beyond it, and their entries would be written past the array.  An array larger
  // than the file's slots could ever need (each owns one of at least 72 bytes) is a
  // damaged size: the open would zero and walk gigabytes of memory for it; and no
  // node the engine writes is larger than 10 datums of 64 KiB, a larger size would
  // have the node read allocate up to 4 GiB for one node.
  const uint64_t slots = static_cast<uint64_t>(fileSize) / BT_NODE_BASE_SIZE;
  constexpr uint64_t kMaxNode = BT_NODE_BASE_SIZE + BT_ORDER * 65536ull;
  if (cr.currentIXCount > cr.indexArraySize || cr.indexArraySize > 2 * slots + 2 * BT_INDEX_GROWTH) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Corrupt disknode detected.\n");
    return RC_DB_CORRUPT;
  }
  indexArray = static_cast<indexNode*>(zorCalloc(cr.indexArraySize, sizeof(indexNode), trSrcFile, __LINE__));
  if (indexArray == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): memory allocation error.\n");
    dbErrno = ENOMEM;
    return RC_NO_MEMORY;
  }
  int64_t offset = static_cast<int64_t>(ctrlSize);
  newNDLast = offset;
  for (;;) {
    ctrlInfo h;
    const size_t got = std::fread(&h, 1, sizeof h, dbHandle);
    if (got < sizeof h) break;
    bool bad = h.magic != BT_MAGIC || h.ixaSubscript < 1 || h.ixaSubscript >= cr.indexArraySize;
    // A slot shorter than a node base would have a zero length reread the same header
    // for ever.  A subscript owning two slots would stay on the free list while its
    // node is in use, and another node would be written over that node.
    if (!bad) {
      bad = h.slotLength < BT_NODE_BASE_SIZE || h.nodeSize > kMaxNode || indexArray[h.ixaSubscript].nodePos != 0;
    }
    if (bad) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Corrupt disknode detected.\n");
      return RC_DB_CORRUPT;
    }
    indexNode& e = indexArray[h.ixaSubscript];
    e.nodePos = offset;
    e.slotLength = h.slotLength;
    e.nodeSize = h.nodeSize;
    if (h.state == 1) {
      e.state = available;
      addIndex(avlList, h.ixaSubscript);
    } else {
      e.state = empty;
    }
    if (static_cast<uint64_t>(offset) + h.slotLength > static_cast<uint64_t>(INT64_MAX)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Corrupt disknode detected.\n");
      return RC_DB_CORRUPT;
    }
    offset += static_cast<int64_t>(h.slotLength);
    newNDLast = offset;
    if (fseeko(dbHandle, offset, SEEK_SET) != 0) {
      dbErrno = errno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): fgetpos: errno %d, \"%s\".\n", errno, strerror(errno));
      return RC_WRITE_FAILED;
    }
  }
  if (std::ferror(dbHandle)) {
    dbErrno = errno ? errno : 13;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): ferror: errno %d: \"%s\".\n", dbErrno, strerror(dbErrno));
    return RC_WRITE_FAILED;
  }
  return 0;
}

// Closes the file and frees what the open built so far; rc is handed back.
int bTree::abandonOpen(int rc) {
  closeStream();
  releaseAll();
  return rc;
}

// Opens an existing file and checks its base control record.  A file that is not
// there, or of another version or data length, is to be created (*reset for the
// latter).  0 to go on, or a result code with the file closed.
int bTree::openExistingFile(const char* fileName, bool* create, bool* reset) {
  errno = 0;
  dbHandle = openStream(fileName);
  if (dbHandle == nullptr) {
    if (errno != ENOENT) {
      dbErrno = errno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): fopen(%s): error %d (%s).\n", fileName, errno,
                   strerror(errno));
      return RC_OPEN_FAILED;
    }
    *create = true;
    return 0;
  }
  std::memset(&cr, 0, sizeof cr);
  errno = 0;
  const size_t got = std::fread(&cr, 1, BT_BASE_CTRL_SIZE, dbHandle);
  if (got < BT_BASE_CTRL_SIZE) {
    if (errno) {
      dbErrno = errno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                   "openBtDb(): error reading base control record: fread: errno %d: \"%s\". \n", errno,
                   strerror(errno));
    } else {
      dbErrno = EACCES;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                   "openBtDb(): error reading base control record: Expected to fread %d bytes, only read %d.\n",
                   static_cast<int>(BT_BASE_CTRL_SIZE), static_cast<int>(got));
    }
    return abandonOpen(RC_READ_FAILED);
  }
  bool needReset = false;
  if (cr.versionMajor == 2 && cr.versionMinor == 3) {
    ucrSize = BT_UCR_SIZE;
    ctrlSize = BT_CTRL_SIZE;
  } else if (cr.versionMajor == 2 && cr.versionMinor == 2) {
    ucrSize = BT_UCR_SIZE_22;
    ctrlSize = BT_CTRL_SIZE_22;
  } else {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Invalid or downlevel version '%d.%d' \n",
                 cr.versionMajor, cr.versionMinor);
    needReset = true;
  }
  if (!needReset && cr.dbDataLen != dataLen) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Invalid data length %d . \n", cr.dbDataLen);
    needReset = true;
  }
  if (!needReset && cr.dbMagic != BT_MAGIC) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                 "openBtDb(): Invalid Control record, magic number=%04x, expected %04x .\n", cr.dbMagic,
                 static_cast<unsigned>(BT_MAGIC));
    dbErrno = RC_DB_CTRL_DAMAGED;
    return abandonOpen(RC_DB_CTRL_DAMAGED);
  }
  if (!needReset && cr.dbState == dbCorrupt) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Can't open database, corruption detected.\n");
    dbErrno = RC_DB_CORRUPT;
    return abandonOpen(RC_DB_CORRUPT);
  }
  if (!needReset && cr.dbState == dbOpened) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                 "openBtDb(): Previous process didn't close the database, database may be corrupt.\n");
    dbErrno = RC_DB_NOT_CLOSED;
    return abandonOpen(RC_DB_NOT_CLOSED);
  }
  if (needReset) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Downlevel db or format change, db will be reset.\n");
    ucrSize = BT_UCR_SIZE;
    ctrlSize = BT_CTRL_SIZE;
    closeStream();
    *reset = true;
    *create = true;
  }
  return 0;
}

// A new empty root node and its index entry for a new file: 0; 942 with dbErrno
// ENOMEM when the node cannot be had (a file that cannot be created), 102 with dbErrno
// ENOMEM when the subscript cannot; nothing is left allocated.
int bTree::allocRoot(inmemNode** root, uint32_t* sub) {
  *root = dbCalloc(trSrcFile, __LINE__, 0);
  if (*root == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): myCalloc returned NULL: %s .\n", "Memory Allocation");
    dbErrno = ENOMEM;
    return RC_OPEN_FAILED;
  }
  *sub = addIndexEntry(nullptr);
  if (*sub == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): addIndexEntry() failed on memory allocation.\n");
    zorFree(*root, trSrcFile, __LINE__);
    *root = nullptr;
    dbErrno = ENOMEM;
    return RC_NO_MEMORY;
  }
  return 0;
}

// A new root page at the end of the data of an open file whose inventory holds no
// root.  0, or a result code with the file closed and everything freed.
int bTree::placeNewRoot() {
  inmemNode* root = dbCalloc(trSrcFile, __LINE__, 0);
  if (root == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): myCalloc() returned NULL:  %s .\n",
                 "Memory Allocation");
    dbErrno = ENOMEM;
    return abandonOpen(RC_NO_MEMORY);
  }
  // The end of data is where the reading stopped, but never past the last whole
  // slot: a root put behind a partial slot header would leave those bytes where
  // the next open reads a slot header, and that open would find the file corrupt.
  const off_t pos = ftello(dbHandle);
  if (pos < 0) {
    dbErrno = errno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): fgetpos: locate end-of-data: errno %d: \"%s\".\n",
                 errno, strerror(errno));
    zorFree(root, trSrcFile, __LINE__);
    return abandonOpen(RC_READ_FAILED);
  }
  if (pos < newNDLast) newNDLast = pos;
  const uint32_t sub = addIndexEntry(nullptr);
  if (sub == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): addIndexEntry() failed on memory allocation.\n");
    zorFree(root, trSrcFile, __LINE__);
    dbErrno = ENOMEM;
    return abandonOpen(RC_NO_MEMORY);
  }
  cr.rootOffset = cr.lastIndex = sub;
  // The root's slot is now the last one: with the old offset the former last slot
  // would still count as last, and a node growing in place there would overwrite the
  // new root.
  cr.lastNDRec = static_cast<uint64_t>(newNDLast);
  root->nd.ci.ixaSubscript = sub;
  indexNode& e = indexArray[sub];
  e.node = root;
  e.nodePos = newNDLast;
  e.state = modified;
  e.nodeSize = BT_NODE_BASE_SIZE;
  e.slotLength = 0;
  addIndex(actList, sub);
  rootP = root;
  return 0;
}

// The whole control record, the slot inventory and the root page of an open file.
// 0, or a result code with the file closed and everything freed.
int bTree::loadExistingDb() {
  errno = 0;
  size_t got = 0;
  if (fseeko(dbHandle, 0, SEEK_SET) != 0 || (got = std::fread(&cr, 1, ctrlSize, dbHandle)) != ctrlSize) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb():  Error reading  control record .\n");
    if (errno) {
      dbErrno = errno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): fread: errno %d: \"%s\". \n", errno, strerror(errno));
    } else {
      dbErrno = EACCES;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): fread: Expected to fread %d bytes, only read %d.\n",
                   static_cast<int>(ctrlSize), static_cast<int>(got));
    }
    return abandonOpen(RC_READ_FAILED);
  }
  struct stat st;
  if (fstat(fileno(dbHandle), &st) != 0) {
    dbErrno = errno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                 "openBtDb(): fgetpos attempt to access db cntrl record: errno %d: \"%s\".\n", errno, strerror(errno));
    return abandonOpen(RC_READ_FAILED);
  }
  bool newRoot = false;
  if (static_cast<uint64_t>(st.st_size) == ctrlSize || (cr.indexArraySize == 0 && cr.currentIXCount == 0)) {
    cr.indexArraySize = 0;
    cr.currentIXCount = 0;
    newNDLast = static_cast<int64_t>(ctrlSize);
    newRoot = true;
  } else {
    const int rc = loadInventory(st.st_size);
    if (rc != 0) {
      if (rc == RC_DB_CORRUPT) {
        cr.dbState = dbCorrupt;
        WriteCtrlRec();  // best effort: the open fails with 228 whatever the write gives
        dbErrno = RC_DB_CORRUPT;
      }
      return abandonOpen(rc);
    }
    if (cr.rootOffset >= 1 && cr.rootOffset < cr.indexArraySize && indexArray[cr.rootOffset].state == available)
      newRoot = true;  // the root's slot is free
  }
  if (newRoot) return placeNewRoot();
  inmemNode* root = fetchPage(cr.rootOffset);
  if (root == nullptr || root == reinterpret_cast<inmemNode*>(-1)) {
    int rc = RC_OPEN_FAILED;
    if (dbErrno == RC_DB_CORRUPT && cr.rootOffset != 0) {
      WriteCtrlRec();  // fetchPage set the corrupt state; best effort, as above
      dbErrno = RC_DB_CORRUPT;
      rc = RC_DB_CORRUPT;
    } else if (dbErrno == 0) {
      dbErrno = EACCES;
    }
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): unable to load root page.\n");
    return abandonOpen(rc);
  }
  rootP = root;
  const int prc = purgeCache();
  if (prc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                 "openBtDb(): purgeCache(): rc=%d, setting db state to dbCorrupt.\n", prc);
    cr.dbState = dbCorrupt;
    WriteCtrlRec();  // best effort: the open fails with the purge's result
    return abandonOpen(prc);
  }
  return 0;
}

// A new, empty file with its control record and root node.  0, or 102 (with the file
// closed) when the root gets no index subscript; another failure leaves its errno in
// dbErrno and the caller ends the open.
int bTree::createNewDb(const char* fileName) {
  dbHandle = createStream(fileName);
  if (dbHandle == nullptr) {
    dbErrno = errno ? errno : EACCES;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): fopen: errno %d: \"%s\".\n", dbErrno, strerror(dbErrno));
  } else {
    releaseAll();
    std::memset(&cr, 0, sizeof cr);
    cr.dbMagic = BT_MAGIC;
    cr.versionMajor = BT_VERSION_MAJOR;
    cr.versionMinor = BT_VERSION_MINOR;
    cr.dbDataLen = dataLen;
    cr.dbKeyLen = 0;
    ucrSize = BT_UCR_SIZE;
    ctrlSize = BT_CTRL_SIZE;
    if (WriteCtrlRec() == 0 && ftello(dbHandle) < 0) {
      dbErrno = errno;
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): fgetpos:  errno %d, \"%s\".\n", errno,
                   strerror(errno));
    }
    if (dbErrno == 0) {
      inmemNode* root = nullptr;
      uint32_t sub = 0;
      const int rc = allocRoot(&root, &sub);
      if (rc == RC_NO_MEMORY) return abandonOpen(rc);
      // A failure leaves ENOMEM, or the failed write's errno, in dbErrno.
      if (rc == 0) installRoot(root, sub);
    }
  }
  return 0;
}

int bTree::openBtDb(const char* fileName, int create) {
  dbErrno = 0;
  releaseAll();
  closeStream();
  if (dbFileName) zorFree(dbFileName, trSrcFile, __LINE__);
  dbFileName = nullptr;
  opChanged = false;
  changeBroken = false;
  pathDepth = 0;
  if (fileName == nullptr) {  // copying a null name would crash
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): missing file name.\n");
    dbErrno = EINVAL;
    return RC_OPEN_FAILED;
  }
  const size_t nameLen = std::strlen(fileName);
  dbFileName = static_cast<char*>(zorMalloc(nameLen + 1, trSrcFile, __LINE__));
  if (dbFileName == nullptr) {
    dbErrno = RC_NO_MEMORY;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): memory allocation error .\n");
    return RC_NO_MEMORY;
  }
  std::memcpy(dbFileName, fileName, nameLen + 1);

  bool reset = false;
  bool doCreate = create != 0;
  if (!doCreate) {
    const int rc = openExistingFile(fileName, &doCreate, &reset);
    if (rc != 0) return rc;
  }
  const int rc = doCreate ? createNewDb(fileName) : loadExistingDb();
  if (rc != 0) return rc;
  if (dbErrno != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Unable to open db file '%s'.\n", fileName);
    return abandonOpen(RC_OPEN_FAILED);
  }

  if (reset) dbErrno = RC_DB_INCOMPATIBLE;
  if (readOnly) {
    cr.dbState = dbOpenedReadOnly;
    TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__,
             "openBtDb(): Database opened in read-only mode, Insert and Delete operations will not be allowed.\n");
  } else {
    cr.dbState = dbOpened;
  }
  const int keep = dbErrno;
  // An open whose state could not be recorded is not reported as a success.
  if (WriteCtrlRec() != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "openBtDb(): Unable to open db file '%s'.\n", fileName);
    return abandonOpen(RC_OPEN_FAILED);
  }
  dbErrno = keep;
  return 0;
}

void bTree::closeBtDb(int* flushRc, int /*unused*/) {
  dbErrno = 0;
  int rc = 0;
  if (dbHandle != nullptr) {
    rc = FlushMemNodes();
    if (rc != 0) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "closeBtDb(): FlushMemNodes(): rc=%d, setting db state to dbCorrupt.\n",
                   rc);
      cr.dbState = dbCorrupt;
    } else {
      // A tree left half changed by a failed insert or delete stays marked: recorded
      // closed, the next open would take it as sound and its lost keys would go
      // unnoticed.  A bad node found on reading is found again at its next read.
      cr.dbState = changeBroken ? dbCorrupt : dbClosed;
      readOnly = 0;
    }
    // A state that did not reach the file reads as "not closed" at the next open.
    if (WriteCtrlRec() != 0 && rc == 0) rc = RC_WRITE_FAILED;
    releaseAll();
    closeStream();
    if (dbFileName) zorFree(dbFileName, trSrcFile, __LINE__);
    dbFileName = nullptr;
  }
  if (flushRc) *flushRc = rc;
}

// A new empty root node at index entry sub, written right after the control record:
// 0, or -1 when the control record could not be written.
int bTree::installRoot(inmemNode* root, uint32_t sub) {
  cr.rootOffset = cr.lastIndex = sub;
  root->nd.ci.ixaSubscript = sub;
  addIndex(actList, sub);
  indexNode& e = indexArray[sub];
  e.state = modified;
  e.nodeSize = BT_NODE_BASE_SIZE;
  e.node = root;
  e.nodePos = static_cast<int64_t>(ctrlSize);
  e.slotLength = 0;
  cr.lastNDRec = ctrlSize;
  newNDLast = static_cast<int64_t>(ctrlSize + BT_NODE_BASE_SIZE);
  rootP = root;
  return WriteCtrlRec();
}

bool bTree::makeEmpty() {
  errno = 0;
  dbErrno = 0;
  if (dbHandle == nullptr || std::fflush(dbHandle) != 0 || ftruncate(fileno(dbHandle), 0) != 0 ||
      fseeko(dbHandle, 0, SEEK_SET) != 0) {
    dbErrno = errno ? errno : 22;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "makeEmpty(): freopen: errno %d: \"%s\".\n", dbErrno, strerror(dbErrno));
    closeStream();
    return false;
  }
  opChanged = true;
  cr.rootOffset = cr.lastIndex = 1;
  cr.lastNDRec = ctrlSize;
  releaseAll();
  cr.indexArraySize = cr.currentIXCount = 0;
  // A failed write is kept in dbErrno; the empty root is still set up and the
  // result is a failure.
  if (WriteCtrlRec() == 0 && ftello(dbHandle) < 0) {
    dbErrno = errno;
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "makeEmpty(): fgetpos: errno %d: \"%s\".\n", errno, strerror(errno));
  }
  inmemNode* root = dbCalloc(trSrcFile, __LINE__, 0);
  if (root == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "makeEmpty(): myCalloc() returned NULL: %s .\n", "Memory Allocation");
    dbErrno = ENOMEM;
    return false;
  }
  const uint32_t sub = addIndexEntry(nullptr);
  if (sub == 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "makeEmpty(): addIndexEntry() failed on memory allocation.\n");
    zorFree(root, trSrcFile, __LINE__);
    return false;
  }
  return installRoot(root, sub) == 0 && dbErrno == 0;
}

int btDbReadCtrlRec(const char* fileName, ctrlRec* record, uint16_t* ucrSize) {
  if (fileName == nullptr || fileName[0] == '\0' || record == nullptr) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "btDbReadCtrlRec(): NULL or empty string specified.\n");
    return -1;
  }
  if (std::strlen(fileName) > BT_NAME_MAX) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "btDbReadCtrlRec(): file name longer than %d bytes.\n",
                 static_cast<int>(BT_NAME_MAX));
    return -1;
  }
  std::memset(record, 0, sizeof *record);
  if (ucrSize) *ucrSize = BT_UCR_SIZE;
  errno = 0;
  FILE* fp = streamOf(fileName, O_RDWR, "r+b");
  if (fp == nullptr) {
    if (errno == ENOENT) {
      TRACE_VA(TR_BTREEDB, trSrcFile, __LINE__, "btDbReadCtrlRec(): '%s' does not exist.\n", fileName);
      return RC_NOT_FOUND;
    }
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "btDbReadCtrlRec(): fopen: errno: %d, \"%s\".\n", errno, strerror(errno));
    return RC_OPEN_FAILED;
  }
  ctrlRec tmp;
  std::memset(&tmp, 0, sizeof tmp);
  errno = 0;
  size_t got = std::fread(&tmp, 1, BT_BASE_CTRL_SIZE, fp);
  if (got < BT_BASE_CTRL_SIZE) {
    int rc;
    if (errno) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "btDbReadCtrlRec(): fread: errno: %d, \"%s\".\n", errno,
                   strerror(errno));
      rc = RC_READ_FAILED;
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                   "btDbReadCtrlRec(): corrupt base control record detected, %d bytes read, expected %d .\n",
                   static_cast<int>(got), static_cast<int>(BT_BASE_CTRL_SIZE));
      rc = RC_DB_CTRL_DAMAGED;
    }
    std::fclose(fp);
    return rc;
  }
  std::memcpy(record, &tmp, BT_BASE_CTRL_SIZE);
  int rc = 0;
  if (tmp.dbMagic != BT_MAGIC) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                 "btDbReadCtrlRec(): Corrupt btree control record detected, expected magic number %04x, read %04x .\n",
                 static_cast<unsigned>(BT_MAGIC), tmp.dbMagic);
    rc = RC_DB_CTRL_DAMAGED;
  } else if (tmp.dbState == dbCorrupt) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "btDbReadCtrlRec(): database is in corrupt state.\n");
    rc = RC_DB_CORRUPT;
  } else if (tmp.versionMajor != 2 || (tmp.versionMinor != 3 && tmp.versionMinor != 2)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB, "btDbReadCtrlRec(): Downlevel or invalid db version: %d.%d .\n",
                 tmp.versionMajor, tmp.versionMinor);
    rc = RC_DB_INCOMPATIBLE;
  }
  if (rc != 0) {
    std::fclose(fp);
    return rc;
  }
  const size_t size = tmp.versionMinor == 3 ? BT_CTRL_SIZE : BT_CTRL_SIZE_22;
  if (ucrSize) *ucrSize = tmp.versionMinor == 3 ? BT_UCR_SIZE : BT_UCR_SIZE_22;
  errno = 0;
  if (fseeko(fp, 0, SEEK_SET) != 0) got = 0;
  else got = std::fread(&tmp, 1, size, fp);
  if (got < size) {
    if (errno) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                   "btDbReadCtrlRec(): error reading control record: fread: errno: %d, \"%s\".\n", errno, strerror(errno));
      rc = RC_READ_FAILED;
    } else {
      trLogDiagMsg(trSrcFile, __LINE__, TR_BTREEDB,
                   "btDbReadCtrlRec(): corrupt control record detected, %d bytes read, expected %d .\n",
                   static_cast<int>(got), static_cast<int>(size));
      rc = RC_DB_CTRL_DAMAGED;
    }
  } else {
    std::memcpy(record, &tmp, size);
  }
  std::fclose(fp);
  return rc;
}
