// The file-space database's built-in exercises: adds, reads back, a rename and a delete,
// and a query of every file space, against the open database.  Nothing in the client
// calls them; what they do shows in the trace and in the database.
#include <cstring>
#include <string>

#include "common/ut/trace.h"
#include "common/vs/fmdb/fmdbfs.h"

namespace {

// Passed to each add of the exercise; no later step reads it back.
constexpr uint16_t kCodePage = 0x7000;
constexpr uint16_t kRenameMask = 0x0003;  // name and type
constexpr char kNewName[] = "My New File Space Name";

void note(const char* who, const char* what, long long rc) {
  TRACE_VA(TR_FMDB_FSDB, trSrcFile, __LINE__, "%s(): %s rc=%lld\n", who, what, rc);
}

}  // namespace

// Works on the open database and leaves traces in it: the first two file spaces stay after a full
// pass, and only the third is renamed and deleted. A failure returns at once, so whatever was
// added up to then stays too.
int fmDbFilespaceDatabase::testFSAddUpdateMethods() {
  constexpr char who[] = "testFSAddUpdateMethods";
  struct Space {
    const char* name;
    const char* type;
  } const spaces[] = {{"\\\\TESTHOST\\DbWriter\\TESTDB", "VSS"},
                      {"\\\\TESTHOST\\SQLINSTANCE\\meta\\0000", "XOQ MSSQL Win32"},
                      {"\\\\TESTHOST\\SQLINSTANCE\\data\\0001", "XOQ MSSQL Win32"}};
  uint32_t ids[3] = {};
  for (int i = 0; i < 3; ++i) {
    ids[i] = fmDbFSDbAdd(spaces[i].name, spaces[i].type, '/', kCodePage, 0, 0, 0, nullptr);
    note(who, spaces[i].name, ids[i]);
    // An fsid of 0 means the add failed. When lastRC holds no code, -1 stands in, so a failure is
    // never returned as 0.
    if (ids[i] == 0) return lastRC ? lastRC : -1;
  }
  char name[FMDB_RECORD_SIZE];
  for (int i = 0; i < 3; ++i) {
    const char* got = fmdbFSDbGetFSName(ids[i], name);
    TRACE_VA(TR_FMDB_FSDB, trSrcFile, __LINE__, "%s(): fsid %u is '%s'\n", who, ids[i], got ? got : "(none)");
    if (!got || std::strcmp(got, spaces[i].name) != 0) return -1;
  }
  // The mask selects name and type only, so the other attributes are passed as null.
  int rc = fmDbFSDbUpdate(ids[2], kRenameMask, kNewName, "MyNewFsType", nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, 0, nullptr);
  note(who, "rename of the third", rc);
  if (rc != 0) return rc;
  // The old fsid must now give the new name, and the new name must lead back to that fsid: a
  // rename keeps the fsid.
  const char* got = fmdbFSDbGetFSName(ids[2], name);
  if (!got || std::strcmp(got, kNewName) != 0) return -1;
  fsDbInfo info{};
  rc = fmdbFSDbGetFSInfo(kNewName, &info);
  note(who, "information of the renamed one", rc);
  if (rc != 0) return rc;
  if (info.fsid != ids[2]) return -1;
  rc = fmDbFSDbDelete(kNewName);
  note(who, "delete of the renamed one", rc);
  return rc;
}

// The empty name asks for every file space. Each result is freed as soon as it is traced, and the
// handle is ended after the loop.
int fmDbFilespaceDatabase::testFSQueryMethod() {
  constexpr char who[] = "testFSQueryMethod";
  fmQueryHandle* h = fmDbFSDbQueryBegin("");
  if (!h) {
    note(who, "the query cannot start", -1);
    return -1;
  }
  int count = 0;
  fmDbFSQueryResults* r = nullptr;
  while (fmDbFSDbGetNextQueryResult(h, &r) == 0) {
    const std::string copy = r->fsName ? r->fsName : "";
    TRACE_VA(TR_FMDB_FSDB, trSrcFile, __LINE__, "%s(): '%s'\n", who, copy.c_str());
    fmDbFSDbFree(r);
    ++count;
  }
  fmDbFSDbQueryEnd(h);
  note(who, "file spaces listed", count);
  return count;
}
