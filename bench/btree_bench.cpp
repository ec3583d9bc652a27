// One million insert-or-replace operations and then one million look-ups of 80-byte
// keys in a cache-object database, against SQLite with a text primary key in one
// transaction, in the same run.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_mixed.h"
#include "common/db/cacheobj.h"

namespace {

constexpr int kCount = 1000000;
// The value "%015d" prints is 15 digits and a terminating zero, which fills these 16 bytes
// exactly; a wider format would be cut by snprintf.
constexpr uint16_t kData = 16;

// The keys, 80 characters each, in one shuffled order shared by both databases.
const std::vector<std::string>& keys() {
  // Built on the first call and shared from then on. The two insert benchmarks call keys() ahead
  // of their loops so that building and shuffling a million strings stays out of the measured
  // time.
  static const std::vector<std::string> k = [] {
    std::vector<std::string> v;
    v.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
      char b[96];
      std::snprintf(b, sizeof b, "/filespace/directory/subdirectory/object-name-%033d", i);
      v.emplace_back(b, 80);
    }
    // The fixed seed gives each run the same order, and the shuffle keeps the inserts from
    // arriving in ascending key order, which would be the easy case for a tree.
    std::shuffle(v.begin(), v.end(), std::mt19937(42));
    return v;
  }();
  return k;
}

// Each call makes a new directory and returns a file name in it that does not exist yet, so a
// database opened there starts empty.
std::string tempName(const char* tag) {
  char tmpl[] = "/tmp/zor_bench_db.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  return std::string(tmpl) + "/" + tag;
}

// Takes a path from tempName and deletes its whole directory, with whatever other files the
// database left beside it: "/tmp/zor_bench_db.Ab12Cd/c.db" removes "/tmp/zor_bench_db.Ab12Cd". A
// path from elsewhere would lose its parent directory.
void removeDb(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  const std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

void fillCache(cacheObject& c) {
  unsigned char data[kData] = {};
  int i = 0;
  for (const std::string& k : keys()) {
    // The value is the key's position in the shuffled order, not the number inside the key;
    // fillSqlite stores the same values.
    std::snprintf(reinterpret_cast<char*>(data), sizeof data, "%015d", i++);
    if (c.dbUpdEntry(k.c_str(), data) != 0) std::abort();
  }
}

void BM_CacheObjectUpdate(benchmark::State& state) {
  keys();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string db = tempName("c.db");
    cacheObject c(kData, 110, dbTypeBaCache, nullptr, 0);
    if (!c.dbOpen(db.c_str(), 1, 1, 0, 0)) std::abort();
    state.ResumeTiming();
    fillCache(c);
    // The close is timed along with the updates, as the commit and close are on the SQLite side.
    c.dbClose();
    state.PauseTiming();
    removeDb(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}

void BM_CacheObjectQuery(benchmark::State& state) {
  const std::string db = tempName("q.db");
  cacheObject c(kData, 110, dbTypeBaCache, nullptr, 0);
  if (!c.dbOpen(db.c_str(), 1, 1, 0, 0)) std::abort();
  // Filled once before the loop and queried through the same open object, so neither the inserts
  // nor a reopening is measured.
  fillCache(c);
  for (auto _ : state) {
    for (const std::string& k : keys()) {
      void* p = c.dbQueryEntry(k.c_str());
      // Every key was inserted above, so a null or a -1 pointer here means a failed look-up, and
      // the run stops.
      if (p == nullptr || p == reinterpret_cast<void*>(-1)) std::abort();
      benchmark::DoNotOptimize(p);
    }
  }
  c.dbClose();
  removeDb(db);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}

sqlite3* openSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "CREATE TABLE t(k TEXT PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
  return db;
}

void fillSqlite(sqlite3* db) {
  // One transaction spans the million rows; without it SQLite would commit after each insert.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t(k, v) VALUES(?, ?)", -1, &st, nullptr);
  char data[kData] = {};
  int i = 0;
  for (const std::string& k : keys()) {
    std::snprintf(data, sizeof data, "%015d", i++);
    // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds because k and data
    // stay unchanged until the step below has run.
    sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, data, kData, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    // A stepped statement has to be reset before new values can be bound to it.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_SqliteInsert(benchmark::State& state) {
  keys();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = tempName("s.db");
    sqlite3* db = openSqlite(path);
    state.ResumeTiming();
    fillSqlite(db);
    sqlite3_close(db);
    state.PauseTiming();
    removeDb(path);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}

void BM_SqliteQuery(benchmark::State& state) {
  const std::string path = tempName("sq.db");
  sqlite3* db = openSqlite(path);
  fillSqlite(db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &st, nullptr);
  for (auto _ : state) {
    // Holds one read transaction over the whole pass, so the look-ups don't each take and drop the
    // file lock.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const std::string& k : keys()) {
      sqlite3_bind_text(st, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_ROW) std::abort();
      // The blob pointer is valid only until the reset below, so it is used first.
      benchmark::DoNotOptimize(sqlite3_column_blob(st, 0));
      sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  removeDb(path);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}

}  // namespace

// One iteration is already a million operations, so the count is fixed at 1 instead of being grown
// by the library.
BENCHMARK(BM_CacheObjectUpdate)->Apply(benchmix::timing)->Iterations(1);
BENCHMARK(BM_SqliteInsert)->Apply(benchmix::timing)->Iterations(1);
BENCHMARK(BM_CacheObjectQuery)->Apply(benchmix::timing)->Iterations(1);
BENCHMARK(BM_SqliteQuery)->Apply(benchmix::timing)->Iterations(1);
