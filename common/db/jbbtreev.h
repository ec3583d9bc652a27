// B-tree database file: a B-tree of order 10 over zero-terminated text keys with a
// fixed-length data block per key, kept in one file of native-order records (a
// control record, then slots that each hold one node).  A bTree object is not safe
// for concurrent use; its owner (the cache object) serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/ut/base/rc.h"

// State of a database file as recorded in its control record.
enum dbState_t : uint32_t { dbClosed = 0, dbOpened = 1, dbCorrupt = 2, dbOpenedReadOnly = 3 };

enum : uint32_t {
  BT_MAGIC = 0xABCD,
  BT_VERSION_MAJOR = 2,
  BT_VERSION_MINOR = 3,
  BT_CTRL_SIZE = 4136,     // control record of a version 2.3 file
  BT_CTRL_SIZE_22 = 2088,  // control record of a version 2.2 file
  BT_UCR_SIZE = 4096,
  BT_UCR_SIZE_22 = 2048,
  BT_BASE_CTRL_SIZE = 40,  // the part read first to check magic, version and state
  BT_SLOT_HDR_SIZE = 24,
  BT_NODE_BASE_SIZE = 72,
  BT_DEFAULT_NODE_SIZE = 1918,
  BT_INDEX_GROWTH = 500,
  BT_NAME_MAX = 1279,      // longest database file name
};

enum : int {
  BT_ORDER = 10,      // most datums in a node
  BT_MIN_DATUMS = 5,  // fewest datums in a node other than the root
};

// Control record at offset 0 (version 2.2 files use the first 2,088 bytes).
struct ctrlRec {
  uint16_t dbMagic;
  uint8_t versionMajor;
  uint8_t versionMinor;
  uint32_t dbState;
  uint32_t rootOffset;      // index subscript of the root
  uint32_t indexArraySize;  // entries of the in-memory index (a multiple of 500)
  uint32_t currentIXCount;  // next unused subscript
  uint32_t lastIndex;       // subscript whose slot is last in the file
  uint64_t lastNDRec;       // offset of the last slot
  uint16_t dbKeyLen;        // always 0
  uint16_t dbDataLen;
  unsigned char ucr[BT_UCR_SIZE];  // user control record, owned by the derived class
  uint32_t padding;
};
static_assert(sizeof(ctrlRec) == BT_CTRL_SIZE, "control record is 4,136 bytes");
static_assert(offsetof(ctrlRec, lastNDRec) == 24 && offsetof(ctrlRec, dbDataLen) == 34 &&
                  offsetof(ctrlRec, ucr) == 36 && offsetof(ctrlRec, padding) == 4132,
              "control record layout");

// Slot header at the start of every slot.
struct ctrlInfo {
  uint32_t magic;
  uint32_t nodeSize;    // bytes of the node image, this header included
  uint64_t slotLength;  // bytes the slot occupies
  uint32_t state;       // 0 holds a node, 1 free
  uint32_t ixaSubscript;
};
static_assert(sizeof(ctrlInfo) == BT_SLOT_HDR_SIZE, "slot header is 24 bytes");

// Fixed part of a node image; count datums follow it.
struct nodeData {
  ctrlInfo ci;
  uint16_t count;
  uint16_t padding;
  uint32_t branches[BT_ORDER + 1];  // 0: no child
};
static_assert(sizeof(nodeData) == BT_NODE_BASE_SIZE, "node base is 72 bytes");

// Reads and checks the control record of a database file by name without opening it
// as a database.  0, -1 (bad argument), 104 (missing), 152, 224, 227, 228 or 942.
int btDbReadCtrlRec(const char* fileName, ctrlRec* record, uint16_t* ucrSize);

class bTree {
 public:
  enum btNodeState : int32_t {
    newIX = 0,      // just allocated, no slot
    available = 1,  // owns a free slot
    empty = 2,      // on disk only
    occupied = 3,   // in memory, held, unchanged
    clean = 4,      // in memory, released, unchanged
    modified = 5,   // in memory, released, changed
    modhold = 6,    // in memory, held, changed
  };
  // A node in memory: its capacity, then the image as stored in the file.
  struct inmemNode {
    uint64_t allocSize;
    nodeData nd;
  };
  struct indexNode {
    int64_t nodePos;      // offset of the slot, 0 while it has none
    uint32_t nodeSize;
    uint64_t slotLength;
    btNodeState state;
    inmemNode* node;
  };
  struct nodeIndex {
    nodeIndex* next;
    uint32_t nodeIX;
  };

  // dataLength is the data block of every entry; keyLength is not used.
  bTree(uint16_t dataLength, uint16_t keyLength);
  // Called per visited entry; pointers are valid only during the call.  (The first
  // virtual operation: the cache object's table starts with it.)
  virtual int walkCallback(const char* key, const void* data);
  virtual ~bTree();
  bTree(const bTree&) = delete;
  bTree& operator=(const bTree&) = delete;

  // Opens (or, with create set or a missing file, creates) the database: 0 or a
  // result code (102, 152, 165, 227, 228, 229, 942).  dbErrno 224 after a reset.
  int openBtDb(const char* fileName, int create);
  // Writes the cached nodes and the final state and closes the file; *flushRc gets
  // the flush result when given (165 when only the final control record failed).
  void closeBtDb(int* flushRc, int unused);
  // Truncates the open file to an empty database; false when that failed (dbErrno
  // tells why).
  bool makeEmpty();
  // Size of the database file, 0 when no name is set or it cannot be read.
  int64_t dbSize();
  // Writes cr at offset 0: 0 or -1.
  int WriteCtrlRec();
  int dbGetLastError() const { return dbErrno; }
  void SetDbErrno(int err) { dbErrno = err; }

  // The data of key copied into the data buffer, or null (absent: dbErrno 0).
  unsigned char* Search(const char* key);
  // Inserts key or replaces its data: 0 or -1.
  int Insert(const char* key, const void* data);
  // 0 deleted, 1 absent, -1 failure.
  int Delete(const char* key);
  // Visits every entry (or those from the first key not below startKey) in key order
  // through walkCallback: 0, the first non-zero callback result, or a failure.
  int WalkTree();
  int WalkSubtree(const char* startKey);

  // Name of a node state ("unknown" for other values).
  static const char* mapNodeStateStr(int state);

  // Read-only view for the owner and the tests.
  const ctrlRec& controlRecord() const { return cr; }
  bool isOpen() const { return dbHandle != nullptr; }

 protected:
  // ---- node store ----
  inmemNode* fetchPage(uint32_t location);
  int writePage(inmemNode*& node);
  void dbFree(const char* file, int line, inmemNode* node);
  void ExitCleanup();
  inmemNode* dbCalloc(const char* file, int line, size_t size);
  int extendNode(inmemNode*& node);
  uint32_t findFit(inmemNode* node);
  uint32_t addIndexEntry(indexNode* unused);
  int RealWrite(uint32_t subscript);
  int RealWriteEx(FILE* stream, const void* bytes, size_t length, int64_t offset);
  int deleteNode(inmemNode*& node);
  int purgeCache();
  int FlushMemNodes();
  void addIndex(nodeIndex*& head, uint32_t subscript);
  void delIndex(nodeIndex*& head, uint32_t subscript);

  // ---- tree operations ----
  static unsigned char* realAddr(unsigned char* first, int k);
  static unsigned char* firstDatum(inmemNode* node);
  int SearchNode(const char* key, inmemNode* node, int& k);
  unsigned char* Search(const char* key, inmemNode* subtree, int& position);
  int PushDown(unsigned char* datum, inmemNode*& node, unsigned char*& median, inmemNode*& right);
  int PushIn(unsigned char* datum, inmemNode* right, inmemNode*& node, int k);
  int Split(unsigned char* datum, inmemNode* right, inmemNode*& node, int k, unsigned char*& median,
            inmemNode*& newRight);
  int RecDelete(const char* key, inmemNode*& node);
  int Remove(inmemNode*& node, int k);
  int Successor(inmemNode*& node, int k);
  int Restore(inmemNode*& node, int k);
  int MoveRight(inmemNode*& node, int k, inmemNode*& left, inmemNode*& right);
  int MoveLeft(inmemNode*& node, int k, inmemNode*& left, inmemNode*& right);
  int Combine(inmemNode*& node, int k, inmemNode*& left, inmemNode*& right);
  int InsertDatum(inmemNode*& node, int k, const unsigned char* datum);
  void RemoveDatum(inmemNode* node, int k);
  unsigned char* dupDatum(const unsigned char* datum);
  int WalkTree(inmemNode* node);
  int walkFromRoot(const char* caller);
  int installRoot(inmemNode* root, uint32_t sub);

  // ---- helpers of this implementation ----
  void releaseAll();
  void freeLists();
  int loadInventory(int64_t fileSize);
  int abandonOpen(int rc);
  int openExistingFile(const char* fileName, bool* create, bool* reset);
  int allocRoot(inmemNode** root, uint32_t* sub);
  int loadExistingDb();
  int placeNewRoot();
  int createNewDb(const char* fileName);
  int checkNode(uint32_t location, const inmemNode* node);
  bool pushPath(uint32_t subscript);
  void popPath() { --pathDepth; }
  void markCorrupt(const char* why);
  inmemNode* fetchChild(uint32_t subscript);
  int ensureRoot();
  void closeStream();

  inmemNode* rootP;
  indexNode* indexArray;
  nodeIndex* actList;
  nodeIndex* avlList;
  int64_t newNDLast;
  uint16_t dataLen;
  uint64_t defaultNodeSize;
  uint64_t nodeBaseSize;
  char* walkStartKey;
  int32_t freeOnRelease;
  int32_t walkSubtree;
  int32_t walkStarted;
  int32_t readOnly;
  FILE* dbHandle;
  int32_t dbErrno;
  ctrlRec cr;
  uint16_t ucrSize;
  uint64_t ctrlSize;
  char* dbFileName;
  unsigned char* dataBuffer;

 private:
  enum { kMaxDepth = 64 };
  uint32_t path[kMaxDepth];  // subscripts of the nodes on the current descent
  int pathDepth;
  bool opChanged;            // the running insert or delete changed a node
  bool changeBroken = false;  // an insert or delete failed after changing nodes
  uint64_t walkVisits;       // nodes visited by the running walk
};
