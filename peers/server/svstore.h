// Inventory of the stand-in storage server: SQLite tables plus append-only content files.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace sv {

using Date = std::array<unsigned char, 7>;  // nfDate
Date NowDate();

struct NodeRec {
  std::string name;
  bool locked = false, expired = false;
  bool hasDes = false, hasAes = false;
  unsigned char pkDes[8] = {}, pkAes[16] = {};  // password-derived keys, never the password
  Date lastAccess = {};
};

struct FsRec {
  std::string node;
  uint32_t fsId = 0;
  std::string name, type;
  std::vector<unsigned char> info;
  uint8_t delim = '/';
  uint16_t codePage = 0;
  uint64_t occupancy = 0, capacity = 0;
  Date backStart = {}, backComplete = {};
  uint32_t maxPathLength = 0, objectCount = 0;
};

struct ObjRec {
  uint64_t id = 0;
  std::string node;
  uint32_t fsId = 0;
  uint8_t objType = 0;
  std::string hl, ll, owner;
  std::string descr;  // archive description
  uint32_t copyGroup = 0, mgmtClass = 0;
  std::vector<unsigned char> objInfo;
  uint8_t state = 1;  // 1 active, 2 inactive
  uint8_t repo = 11;  // 11 backup, 10 archive
  Date insDate = {}, expDate = {};
  std::string contentFile;
  uint64_t contentOff = 0, contentLen = 0;
};

// One change of a transaction, applied at commit.
struct Op {
  enum Kind { FsAdd, FsUpd, FsDel, BackIns, BackDel, BackUpd, BackRebind, VerUpd, OpenReg, ArchIns, ArchDel, ArchUpd, ObjDel } kind;
  FsRec fs;            // FsAdd / FsUpd (fields selected by action)
  uint64_t action = 0; // FsUpd: action vector; BackUpd: action vector
  uint8_t repository = 0;
  ObjRec obj;          // BackIns / BackDel / BackUpd / BackRebind (name fields)
  uint32_t newMgmtClass = 0;
  std::vector<unsigned char> pkDes, pkAes;  // VerUpd / OpenReg
  std::string contact;
};

class Store {
 public:
  Store() = default;
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens (creating when needed) the inventory under dir.  Returns 0 or non-zero with err.
  int Open(const std::string& dir, std::string* err);
  const std::string& Dir() const { return dir_; }

  // Adds a node with its password-derived keys unless it exists already.
  int SeedNode(const std::string& name, const std::vector<unsigned char>& pkDes,
               const std::vector<unsigned char>& pkAes, bool locked, bool expired);
  bool GetNode(const std::string& name, NodeRec* out);
  void SetLastAccess(const std::string& name, const Date& d);

  std::vector<FsRec> QueryFs(const std::string& node, const std::string& pattern);
  // Backup versions of a node matching the query; objType 0xFE/0xFF match files and dirs.
  std::vector<ObjRec> QueryBackup(const std::string& node, uint32_t fsId, uint8_t objType,
                                  const std::string& hlPat, const std::string& llPat, uint8_t state,
                                  uint32_t copyGroup, uint32_t mgmtClass);
  // Archive objects of a node matching the query (description pattern empty = any).
  std::vector<ObjRec> QueryArchive(const std::string& node, uint32_t fsId, uint8_t objType,
                                   const std::string& hlPat, const std::string& llPat, const std::string& descrPat,
                                   uint32_t copyGroup, uint32_t mgmtClass);
  bool GetObject(const std::string& node, uint64_t id, ObjRec* out);
  void LogEvent(const std::string& node, uint16_t num, uint8_t severity, const std::string& text);

  // Applies a transaction's changes as one SQLite transaction.  Returns 0, or the abort
  // reason (19 file space exists, 2 unknown file space or object, 104 unknown node,
  // 131 inventory failure).
  int Commit(const std::string& node, const std::vector<Op>& ops, uint16_t vere, uint16_t verd);

  // Counts rows for tests and diagnostics.
  long Count(const char* table);

 private:
  int ApplyOp(const std::string& node, const Op& op, uint16_t vere, uint16_t verd, const std::string& now);
  int Prune(const std::string& node, uint32_t fsId, uint8_t objType, const std::string& hl,
            const std::string& ll, uint16_t vere, uint16_t verd);
  int Exec(const char* sql);

  std::mutex mu_;
  sqlite3* db_ = nullptr;
  std::string dir_;
};

// Append-only content file of one session.  Data is appended as it arrives; Sync makes it
// durable before the inventory names it; Rewind drops what an aborted transaction wrote.
class ContentFile {
 public:
  ContentFile() = default;
  ~ContentFile();
  ContentFile(const ContentFile&) = delete;
  ContentFile& operator=(const ContentFile&) = delete;
  int Open(const std::string& dir, std::string* err);
  const std::string& Name() const { return name_; }
  uint64_t Size() const { return size_; }
  int Append(const unsigned char* p, size_t n);
  // Moves n bytes from the socket sock to the end of the file.
  int SpliceFrom(int sock, size_t n);
  int Sync();
  int Rewind(uint64_t size);

 private:
  // Starts the writeback of the bytes written since the last start, once enough came.
  void StartWriteback();

  int fd_ = -1;
  int pipe_[2] = {-1, -1};
  std::string name_;
  uint64_t size_ = 0;
  uint64_t started_ = 0;  // bytes whose writeback has been started
};

// Reads n bytes of stored content at off from the named content file in dir.
int ReadContent(const std::string& dir, const std::string& file, uint64_t off, unsigned char* out, size_t n);

}  // namespace sv
