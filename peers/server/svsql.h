// Prepared SQLite statements with bound parameters, shared by the inventory's source files.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "peers/server/svstore.h"

namespace sv {

// Prepared statements kept for reuse, per database and SQL text: StmtTake hands out a
// statement no one else holds (prepared anew when none is free) and the place it goes
// back to (null when the cache is full), StmtGive takes it back reset and without
// bindings, or finalizes it without a place.  StmtDropAll finalizes a database's
// statements before it is closed.
struct StmtSlot;
sqlite3_stmt* StmtTake(sqlite3* db, const char* sql, StmtSlot** slot);
void StmtGive(StmtSlot* slot, sqlite3_stmt* s);
void StmtDropAll(sqlite3* db);

// A prepared statement with bound parameters; given back for reuse on scope exit.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    s_ = StmtTake(db, sql, &slot_);
    ok_ = s_ != nullptr;
  }
  // A statement of the caller's own, prepared into *keep the first time and kept there
  // (the owner finalizes it); on scope exit it is reset and its bindings cleared.  For the
  // statements every object of a commit runs, under the store's lock.
  Stmt(sqlite3* db, const char* sql, sqlite3_stmt** keep) : kept_(true) {
    if (!*keep && sqlite3_prepare_v2(db, sql, -1, keep, nullptr) != SQLITE_OK) {
      sqlite3_finalize(*keep);
      *keep = nullptr;
    }
    s_ = *keep;
    ok_ = s_ != nullptr;
  }
  ~Stmt() {
    if (!kept_) {
      StmtGive(slot_, s_);
    } else if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool Ok() const { return ok_; }
  Stmt& Text(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Blob(int i, const void* p, size_t n) {
    sqlite3_bind_blob(s_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& Blob(int i, const std::vector<unsigned char>& v) { return Blob(i, v.data(), v.size()); }
  // Bindings without a copy: the bytes must stay where they are until the statement's
  // last Step.
  Stmt& TextRef(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Stmt& BlobRef(int i, const void* p, size_t n) {
    sqlite3_bind_blob(s_, i, n ? p : "", static_cast<int>(n), SQLITE_STATIC);
    return *this;
  }
  Stmt& BlobRef(int i, const std::vector<unsigned char>& v) { return BlobRef(i, v.data(), v.size()); }
  Stmt& Date7Ref(int i, const Date& d) { return BlobRef(i, d.data(), d.size()); }
  Stmt& Date7(int i, const Date& d) { return Blob(i, d.data(), d.size()); }
  Stmt& Int(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  int Step() { return ok_ ? sqlite3_step(s_) : SQLITE_ERROR; }
  bool Done() { return Step() == SQLITE_DONE; }
  bool Reset() { return sqlite3_reset(s_) == SQLITE_OK; }
  int64_t ColInt(int i) { return sqlite3_column_int64(s_, i); }
  std::string ColText(int i) {
    const unsigned char* t = sqlite3_column_text(s_, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, i)))
             : std::string();
  }
  std::vector<unsigned char> ColBlob(int i) {
    const unsigned char* b = static_cast<const unsigned char*>(sqlite3_column_blob(s_, i));
    int n = sqlite3_column_bytes(s_, i);
    return b ? std::vector<unsigned char>(b, b + n) : std::vector<unsigned char>();
  }
  Date ColDate(int i) {
    Date d = {};
    std::vector<unsigned char> b = ColBlob(i);
    if (b.size() == d.size()) std::memcpy(d.data(), b.data(), d.size());
    return d;
  }

 private:
  StmtSlot* slot_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
  bool ok_ = false;
  bool kept_ = false;
};

// The columns of an object row in the order ReadObj reads them.
extern const char* const kObjCols;
ObjRec ReadObj(Stmt& s);

}  // namespace sv
