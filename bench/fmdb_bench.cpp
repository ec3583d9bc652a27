// The local catalog's object database with its policy enforcer: 100,000 versions (10,000
// names, ten each) inserted in transactions of 40 with a version limit of 3 enforced at
// every commit, against SQLite doing the same inserts and deleting all but the newest
// three versions of each name in the same transactions; then a query of the file space's
// versions read to the end, against a SELECT of the same rows in (hl, ll, id) order.
// Neither store syncs its file (the catalog's files are written without a sync), so
// SQLite runs with synchronous=OFF.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_mixed.h"
#include "common/pol/polenfrc.h"
#include "common/vs/fmdb/fmdbobj.h"

namespace {

// ZOR_FMDB_BENCH_NAMES scales the run down (the catalog at full size takes minutes per run).
const int kNames = [] {
  // An unset, non-numeric, zero or negative value falls back to 10000. The count is fixed during
  // static initialisation and sizes both stores alike.
  const char* v = std::getenv("ZOR_FMDB_BENCH_NAMES");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 10000;
}();
constexpr int kVersions = 10;
constexpr int kTxn = 40;  // the catalog's transaction group limit

std::string tempDir() {
  char tmpl[] = "/tmp/zor_bench_fmdb.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  return tmpl;
}

void removeDir(const std::string& dir) {
  const std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

// Zero padding makes text order agree with number order for up to five digits: 42 becomes
// file00042. Both stores take their names from here.
std::string llOf(int n) {
  char b[32];
  std::snprintf(b, sizeof b, "file%05d", n);
  return b;
}

// A ready-to-fill catalog in its own temporary folder. The policy and file space entries are added
// and their databases closed before the object database is opened. pe points at db and is declared
// after it, so it is destroyed first.
struct Catalog {
  std::string dir = tempDir();
  fmDbObjectDatabase db;
  std::unique_ptr<ZccPolicyEnforcer> pe;
  Catalog() {
    if (db.fmDbObjDbInit(dir.c_str(), 7, 1) != 0) std::abort();
    fmDbNodeProxyDatabase* np = db.policyDatabase();
    if (np->fmDbNodeProxyDbOpen(1, 60, 0) != 0) std::abort();
    // The 3 has to agree with LIMIT 3 in fillSqlite and with the row checks of both query
    // benchmarks, which expect three versions per name.
    np->fmDbNodeProxyDbAddCG("STANDARD", "STANDARD", "STANDARD", "STANDARD", 3, 1, 30, 60, nullptr, polOpUpdate, 1, nullptr);
    np->fmDbNodeProxyDbClose(0, 0);
    fmDbFilespaceDatabase* fs = db.filespaceDatabase();
    if (fs->fmDbFSDbOpen("BENCH", 1, 60, 0) != 0) std::abort();
    fs->fmDbFSDbAdd("/fs", "EXT4", '/', 0, 0, 0, 0, nullptr);
    fs->fmDbFSDbClose(0, 0);
    if (db.fmDbObjDbOpen("BENCH", "", 1, 0, 60, 0) != 0) std::abort();
    pe = std::make_unique<ZccPolicyEnforcer>(dataStoreVSDB, &db);
  }
  ~Catalog() {
    db.fmDbObjDbClose(1, 0);
    removeDir(dir);
  }
  void fill() {
    const unsigned char info[64] = {};
    int inTxn = 0;
    // Versions are the outer loop, so the versions of one name lie kNames inserts apart. At 10,000
    // names a group of 40 therefore touches 40 different names, and no name goes over the limit
    // before the fourth round.
    for (int v = 0; v < kVersions; ++v)
      for (int n = 0; n < kNames; ++n) {
        const uint64_t id = db.fmDbObjDbInsertObject("/fs", "/dir/", llOf(n).c_str(), 1, 0, 0, 0, sizeof info, "root",
                                                     "STANDARD", "STANDARD", "STANDARD", info);
        // An id of 0 means the insert failed. Each new object is handed to the enforcer, which is
        // run once per group of kTxn inserts.
        if (id == 0 || pe->AddObjectToPolicyList(id) != 0) std::abort();
        if (++inTxn == kTxn) {
          if (pe->EnforcePolicy() != 0) std::abort();
          inTxn = 0;
        }
      }
    // Handles a last group shorter than kTxn. With 7 names there are 70 inserts: 40 are dealt with
    // in the loop and 30 here.
    if (pe->EnforcePolicy() != 0) std::abort();
  }
};

void BM_CatalogInsertWithVersionLimit(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Creating and destroying the catalog happens with the clock stopped; only fill is measured.
    auto c = std::make_unique<Catalog>();
    state.ResumeTiming();
    c->fill();
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  // Counts versions inserted, not versions kept: 100,000 at full size, of which 30,000 remain.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNames * kVersions);
}

sqlite3* openSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  // The index serves the lookups by name in the update and the trim, and it already holds the (hl,
  // ll, id) order that the later SELECT asks for.
  sqlite3_exec(db,
               "CREATE TABLE v(id INTEGER PRIMARY KEY, hl TEXT, ll TEXT, state INTEGER, info BLOB);"
               "CREATE INDEX v_name ON v(hl, ll, id)",
               nullptr, nullptr, nullptr);
  return db;
}

void fillSqlite(sqlite3* db) {
  sqlite3_stmt *ins = nullptr, *old = nullptr, *trim = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO v(id, hl, ll, state, info) VALUES(?, '/dir/', ?, 1, ?)", -1, &ins, nullptr);
  // Moves the name's current version from state 1 to state 2. It has to run before the insert, or
  // it would change the new row as well.
  sqlite3_prepare_v2(db, "UPDATE v SET state = 2 WHERE hl = '/dir/' AND ll = ? AND state = 1", -1, &old, nullptr);
  // Ids only grow, so the three highest are the newest. The first name gets ids 1, 10001, 20001
  // and 30001 in the first four rounds at full size, and the fourth round's trim deletes id 1.
  // Both places use ?1, so one bind fills them.
  sqlite3_prepare_v2(db,
                     "DELETE FROM v WHERE hl = '/dir/' AND ll = ?1 AND id NOT IN "
                     "(SELECT id FROM v WHERE hl = '/dir/' AND ll = ?1 ORDER BY id DESC LIMIT 3)",
                     -1, &trim, nullptr);
  const unsigned char info[64] = {};
  int64_t id = 0;
  int inTxn = 0;
  std::vector<std::string> touched;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  // Trims every name touched since the last commit inside the same transaction, commits, and at
  // once begins the next one, so a transaction is open whenever the insert loop runs.
  auto commit = [&] {
    for (const std::string& ll : touched) {
      sqlite3_bind_text(trim, 1, ll.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(trim) != SQLITE_DONE) std::abort();
      sqlite3_reset(trim);
    }
    touched.clear();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  };
  for (int v = 0; v < kVersions; ++v)
    for (int n = 0; n < kNames; ++n) {
      const std::string ll = llOf(n);
      // SQLITE_STATIC makes SQLite keep the pointer without copying the text, so ll has to outlive
      // the sqlite3_step calls that use it.
      sqlite3_bind_text(old, 1, ll.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(old) != SQLITE_DONE) std::abort();
      sqlite3_reset(old);
      sqlite3_bind_int64(ins, 1, ++id);
      sqlite3_bind_text(ins, 2, ll.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_blob(ins, 3, info, sizeof info, SQLITE_STATIC);
      if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
      sqlite3_reset(ins);
      touched.push_back(ll);
      if (++inTxn == kTxn) {
        commit();
        inTxn = 0;
      }
    }
  commit();
  // The commit lambda has just begun another transaction; this ends that empty one.
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // sqlite3_close refuses to close a connection that still has unfinalized statements, so they go
  // here, before the caller closes it.
  sqlite3_finalize(ins);
  sqlite3_finalize(old);
  sqlite3_finalize(trim);
}

void BM_SqliteInsertKeepingThree(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = tempDir();
    sqlite3* db = openSqlite(dir + "/s.db");
    state.ResumeTiming();
    fillSqlite(db);
    sqlite3_close(db);
    state.PauseTiming();
    removeDir(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNames * kVersions);
}

void BM_CatalogQueryFileSpace(benchmark::State& state) {
  Catalog c;
  // Filled ahead of the loop, so only the query is timed.
  c.fill();
  size_t rows = 0;
  for (auto _ : state) {
    fmDbObjectQueryCriteria q;
    std::memset(&q, 0, sizeof q);
    std::strcpy(q.fsName, "/fs");
    q.objState = OBJ_STATE_ANY;
    q.objType = OBJ_TYPE_ANY;
    fmQueryHandle* h = c.db.fmDbObjDbQueryBegin(&q);
    fmbDObjectQueryResults* r;
    rows = 0;
    // Any nonzero code ends the loop, whether it means the end or an error; the row check after
    // the timing catches a query that stopped early. Each result is freed before the next is
    // fetched.
    while (c.db.fmDbObjDbGetNextQueryResult(h, &r) == 0) {
      benchmark::DoNotOptimize(r->info.objId);
      freeQueryResult(r);
      ++rows;
    }
    c.db.fmDbObjDbQueryEnd(h);
  }
  if (rows != static_cast<size_t>(kNames) * 3) std::abort();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

void BM_SqliteSelectFileSpace(benchmark::State& state) {
  const std::string dir = tempDir();
  sqlite3* db = openSqlite(dir + "/s.db");
  fillSqlite(db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT hl, ll, id, state, info FROM v ORDER BY hl, ll, id", -1, &st, nullptr);
  size_t rows = 0;
  for (auto _ : state) {
    // SQLite's column pointers last only until the next step or reset, so every row is copied into
    // memory of its own.
    struct Row {
      std::string hl, ll;
      int64_t id;
      int state;
      std::vector<unsigned char> info;
    };
    std::vector<Row> all;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(st, 4));
      all.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                     reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_int64(st, 2),
                     sqlite3_column_int(st, 3), std::vector<unsigned char>(b, b + sqlite3_column_bytes(st, 4))});
    }
    // Rewinds the statement, which is prepared once and run again on each pass.
    sqlite3_reset(st);
    rows = all.size();
    benchmark::DoNotOptimize(all.data());
  }
  if (rows != static_cast<size_t>(kNames) * 3) std::abort();
  sqlite3_finalize(st);
  sqlite3_close(db);
  removeDir(dir);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

}  // namespace

BENCHMARK(BM_CatalogInsertWithVersionLimit)->Apply(benchmix::timing)->Iterations(1);
BENCHMARK(BM_SqliteInsertKeepingThree)->Apply(benchmix::timing)->Iterations(1);
BENCHMARK(BM_CatalogQueryFileSpace)->Apply(benchmix::timing)->Iterations(1);
BENCHMARK(BM_SqliteSelectFileSpace)->Apply(benchmix::timing)->Iterations(1);
