// The set-up of a request by its function.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/ba/restore/reqlist.h"
#include "common/ba/restore/restcntl.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restsetup.h"
#include "common/ba/status/restcbkind.h"
#include "common/ba/status/restcbrec.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrstable.h"
#include "common/rs/rsrequest.h"
#include "common/ut/base/rc.h"
#include "restore_testutil.h"
#include "tests/common/standin_signon.h"

namespace {


// One row gives a function and its restart switch, then the return code and the traces that the
// set-up must leave in the object and the request.
struct SetupRow {
  const char* name;
  func_t func;
  int restart;
  int wantRc;
  bool wantFinal;        // the last preparation ran (the directory tree exists)
  uint8_t wantRestorePath;
};

TEST(RequestSetup, EachFunctionGetsItsSetup) {
  corrSTable_t* table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_NE(table, nullptr);
  fileSpaceInfo_t info{};
  snprintf(info.fsName, sizeof info.fsName, "/fs");
  snprintf(info.fsType, sizeof info.fsType, "EXT4");
  info.fsID = 3;
  info.dirDelimiter = '/';
  ASSERT_EQ(table->AddCorrItem(&info, "", "", "NODE1"), 0);
  // A return code of 0 does not prove that a request was prepared. The mail database, function 16
  // and a restartable restore succeed without the final preparation, while the unknown function 99
  // is refused with 131.
  const SetupRow rows[] = {
      {"restore", func_Restore, 0, 0, true, 0},
      {"retrieve", func_Retrieve, 0, 0, true, 0},
      {"backup set", func_BackupSetRestore, 0, 0, true, 7},
      {"image", func_ImageRestore, 0, 0, true, 0},
      {"expire", func_Backup_Expire, 0, 0, true, 0},
      {"mail database passes unchanged", func_MailDbRestore, 0, 0, false, 0},
      {"function 16 passes unchanged", 16, 0, 0, false, 0},
      {"unknown function", 99, 0, 131, false, 0},
      {"restartable restore skips the set-up", func_Restore, 1, 0, false, 0},
  };
  for (const SetupRow& r : rows) {
    std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    ZccRestoreGlobalData g;
    rmSetRestGlobalData(o.get(), &g);
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    fileSpec_t* f = fmNewFileSpec("/fs", "/d", "/*");
    ASSERT_EQ(initDefaultSpec(s.get(), nullptr, f, nullptr, r.func, 1), 0);
    fmDeleteFileSpec(f);
    // The request only borrows the table. The test deletes it once, after the loop, when the
    // requests that pointed to it are gone.
    s->serverFsTable = table;
    s->restart = r.restart;
    // This lets the restart row show that the object type still follows the request: filesOnly 1
    // gives type 1 although the rest of the set-up is skipped.
    s->filesOnly = 1;
    EXPECT_EQ(rpSetupRestSpec(o.get(), s.get()), r.wantRc) << r.name;
    // The directory tree serves as the witness of the final preparation: a fresh object has none,
    // and that step creates it.
    EXPECT_EQ(o->dirTree != nullptr, r.wantFinal) << r.name;
    EXPECT_EQ(s->restorePath, r.wantRestorePath) << r.name;
    if (r.restart) {
      EXPECT_EQ(o->objectType, 1) << r.name;
      EXPECT_EQ(o->mediaWait, RP_MEDIA_WAIT_PROMPT) << r.name;
    }
  }
  delete_CorrSTable(table);
}

// The table is left without file spaces, so the look-up of any source fails. The same request is
// then used again without a table, where no look-up can refuse it.
TEST(RequestSetup, AnUnknownFileSpaceAndAPointInTime) {
  corrSTable_t* table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
  std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
  fileSpec_t* f = fmNewFileSpec("/gone", "/d", "/*");
  ASSERT_EQ(initDefaultSpec(s.get(), nullptr, f, nullptr, func_Restore, 1), 0);
  fmDeleteFileSpec(f);
  s->serverFsTable = table;
  EXPECT_EQ(rpSetupRestSpec(o.get(), s.get()), 2) << "a file space the server does not hold";
  // Without a table the set-up goes on to the final preparation, which is what the point-in-time
  // check needs. The active state becomes 255 there, where a plain restore has 1.
  s->serverFsTable = nullptr;
  s->pitPresent = 1;
  ASSERT_EQ(rpSetupRestSpec(o.get(), s.get()), 0);
  EXPECT_EQ(o->activeState, 255) << "a point in time asks for inactive versions too";
  delete_CorrSTable(table);
}

// The types 32 and 2048 take all files without subdirectories, 256 also turns on wildcards and
// subdirectories, and 0x8000 takes files with subdirectories. Type 7 has no settings of its own
// and must leave the switches alone.
TEST(RequestSetup, SystemObjectTypesSetTheirSwitches) {
  const struct {
    unsigned type;
    int all, wild, files, sub;
  } rows[] = {{32, 1, 0, 1, 0}, {2048, 1, 0, 1, 0}, {256, 1, 1, 0, 1}, {0x8000, 0, 0, 1, 1}, {7, 5, 5, 5, 5}};
  // Case awareness is a setting of the process, not of the request. It is saved here because the
  // set-up turns it off, and put back at the end for the tests that follow.
  const int aware = fsubIsCaseSensitiveAware();
  for (const auto& r : rows) {
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    s->objType = r.type;
    // The value 5 is none of the results 0 and 1, so a switch that was not written stays
    // recognisable. The row for type 7 expects 5 in all four.
    s->allFiles = s->wildcard = s->filesOnly = s->subdir = 5;
    ASSERT_EQ(SystemObjectsSetupRestSpec(nullptr, s.get()), 0);
    EXPECT_EQ(s->allFiles, r.all) << r.type;
    EXPECT_EQ(s->wildcard, r.wild) << r.type;
    EXPECT_EQ(s->filesOnly, r.files) << r.type;
    EXPECT_EQ(s->subdir, r.sub) << r.type;
  }
  // The setting is read once, after all the rows, so this proves only that it is off at the end,
  // not which type turned it off.
  EXPECT_EQ(fsubIsCaseSensitiveAware(), 0);
  fsubSetCaseSensitiveAware(aware);
}

}  // namespace

namespace {

// None of these requests has a source, so the result shows what is decided from the function and
// the switches alone. A new object starts with rpType 0, which a retrieve changes to 1.
TEST(PreRestore, FunctionsWithoutAListAndRequestsThatNeedNone) {
  const struct {
    const char* name;
    func_t func;
    int noQuery, selection;
    int wantRc;
    rpType_t wantType;
    uint8_t wantObjType;
  } rows[] = {
      {"mail database has no list", func_MailDbRestore, 0, 0, 131, 0, 0},
      {"image has no list", func_ImageRestore, 0, 0, 131, 0, 0},
      {"no-query restore needs none", func_Restore, 1, 0, 0, 0, 0},
      {"no-query retrieve becomes a retrieve", func_Retrieve, 1, 0, 0, 1, 0},
      {"selection asks for kind 12", func_Restore, 1, 1, 0, 0, 12},
  };
  for (const auto& r : rows) {
    std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    s->func = r.func;
    s->noQuery = r.noQuery;
    // Selection sets the object type to 12 even with noQuery, and the call still returns 0.
    s->selection = r.selection;
    EXPECT_EQ(rpPreRestoreProcessing(o.get(), s.get()), r.wantRc) << r.name;
    EXPECT_EQ(o->rpType, r.wantType) << r.name;
    EXPECT_EQ(o->objectType, r.wantObjType) << r.name;
  }
}

// What the restore callback was told: kind, code and the source named or the text.
struct CbSeen {
  // The code is the result that the callback was given; a failed object carries its reason here.
  int kind, code;
  std::string what;
};
// Every call is recorded, including kinds that bring no text, so an unexpected callback shows up
// as a wrong count. RC_CONTINUE tells the caller to go on with the restore.
int recordCb(int kind, rCallBackData* d, void* user, int code, uint64_t, double, int) {
  std::string what;
  if (d && kind == RESTCB_STATUS_MESSAGE && d->statusText) what = d->statusText;
  // The name is joined from its three parts, and a missing directory or file part counts as empty.
  // The parts /fs, /d and /f become /fs/d/f.
  if (d && kind == RESTCB_FAILED && d->srcFs)
    what = std::string(d->srcFs) + (d->srcHl ? d->srcHl : "") + (d->srcLl ? d->srcLl : "");
  static_cast<std::vector<CbSeen>*>(user)->push_back({kind, code, what});
  return RC_CONTINUE;
}

// Group restores of the snapshot-writer function go to the writer list builders by
// object type; without components each finds nothing (0), where the plain group list
// refuses a request without a source.  A file-list name that matched nothing is
// reported failed with 2; a writer restore from the server says so first.
TEST(PreRestore, WriterGroupRestoresAndNamesThatMatchNothing) {
  // The catalogue has to be loaded before the first row, because the status message is checked for
  // the request's name in its text.
  standintest::LoadCatalogueOnce();
  const struct {
    const char* name;
    func_t func;
    uint32_t objType;
    // For writer files the value 2 brings the status message and 1 does not. The rows with a
    // source use 3 and expect only the failure.
    uint8_t backupDest;
    bool withSource;
    int wantRc;
    // The kinds are listed in the order in which the callbacks must arrive.
    std::vector<int> wantKinds;
    // The default lets the other rows omit this member; only the last row sets it to false.
    bool caseSensitive = true;
  } rows[] = {
      {"writer components", func_DirServiceRestore, 0x400000, 0, false, 0, {}},
      {"writer files from the server", func_DirServiceRestore, 0x20, 2, false, 0, {RESTCB_STATUS_MESSAGE}},
      {"writer files kept locally", func_DirServiceRestore, 0x20, 1, false, 0, {}},
      {"another function's group", func_Restore, 0x400000, 0, false, RC_INVALID_PARM, {}},
      {"file-list name matching nothing", func_DirServiceRestore, 0x20, 3, true, 0, {RESTCB_FAILED}},
      {"a name of a case-blind file system keeps its case", func_DirServiceRestore, 0x20, 3, true, 0,
       {RESTCB_FAILED}, false},
  };
  for (const auto& r : rows) {
    std::vector<CbSeen> seen;
    std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, recordCb, &seen));
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    s->func = r.func;
    s->objType = r.objType;
    s->backupDest = r.backupDest;
    s->groupRestore = 1;
    // The name is a string literal lent to the request. The field is cleared again below, so that
    // deleting the request never meets it.
    s->name = const_cast<char*>("REQ");
    fileSpec_t* src = r.withSource ? fmNewFileSpec("/fs", "/d", "/f") : nullptr;
    if (src) {
      src->literalNames = 1;
      src->bIsFSCaseSensitive = r.caseSensitive ? 1 : 0;
    }
    // The request gets the test's own pointer instead of a copy, which allows the later check that
    // the very same object is still in place.
    s->srcFileSpec = src;
    EXPECT_EQ(rpPreRestoreProcessing(o.get(), s.get()), r.wantRc) << r.name;
    // The sizes must agree before the loop, which indexes wantKinds with the positions of seen. A
    // mismatch therefore ends the test here.
    ASSERT_EQ(seen.size(), r.wantKinds.size()) << r.name;
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].kind, r.wantKinds[i]) << r.name;
      if (seen[i].kind == RESTCB_FAILED) {
        EXPECT_EQ(seen[i].code, 2) << r.name;
        EXPECT_EQ(seen[i].what, "/fs/d/f") << r.name;
      } else {
        EXPECT_NE(seen[i].what.find("REQ"), std::string::npos) << r.name;
      }
    }
    // Neither the pointer nor the names may have changed. For the case-blind row this shows that
    // any change of case made for the matching did not reach the request.
    EXPECT_EQ(s->srcFileSpec, src) << r.name;
    if (src) {
      EXPECT_STREQ(src->fs, "/fs") << r.name;
      EXPECT_STREQ(src->hl, "/d") << r.name;
      EXPECT_STREQ(src->ll, "/f") << r.name;
    }
    // The source is detached before the request is deleted and then freed by the test, so it has
    // one owner at a time.
    s->srcFileSpec = nullptr;
    s->name = nullptr;
    fmDeleteFileSpec(src);
  }
}

// A known object goes to the restore as it is: no "nothing matched" and no pick list,
// even when the build added no entry (a request for directories only).
TEST(PreRestore, AKnownObjectIsNotMadeNothingMatched) {
  std::vector<CbSeen> seen;
  std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, recordCb, &seen));
  std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
  s->func = func_Restore;
  s->knownObject = 1;
  s->dirsOnly = 1;
  fileSpec_t* src = fmNewFileSpec("/fs", "/d", "/f");
  ASSERT_NE(src, nullptr);
  src->literalNames = 1;
  s->srcFileSpec = src;
  EXPECT_EQ(rpPreRestoreProcessing(o.get(), s.get()), 0);
  // An empty record is the proof: a name that matched nothing would have left a RESTCB_FAILED
  // entry.
  EXPECT_TRUE(seen.empty());
  s->srcFileSpec = nullptr;
  fmDeleteFileSpec(src);
}

}  // namespace

namespace {

// The event kind matters only for a retention event, where 1, 2 and 3 give 9, 10 and 11. Another
// event, such as 4, falls back to 0, which is also the kind of a plain restore.
TEST(PreRestore, ThePickKindOfEachFunction) {
  const struct {
    func_t func;
    uint8_t retention;
    int kind;
  } rows[] = {
      {func_Restore, 0, 0},         {func_Retrieve, 0, 1},        {func_ArchiveDelete, 0, 2},
      {func_Backup_Expire, 0, 4},   {func_GroupDelete, 0, 6},     {func_RetentionEvent, 1, 9},
      {func_RetentionEvent, 2, 10}, {func_RetentionEvent, 3, 11}, {func_RetentionEvent, 4, 0},
      {func_BackupDelete, 0, 12},   {func_SystemObjectRestore, 0, 0},
  };
  for (const auto& r : rows) {
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    s->func = r.func;
    s->retentionKind = r.retention;
    // The braces turn the event into an int, because a uint8_t would be printed as a character.
    EXPECT_EQ(rpPickKind(s.get()), r.kind) << "function " << r.func << " event " << int{r.retention};
  }
}

}  // namespace

namespace {

// The single-threaded path collects each request under the kind of its function on the
// restore object's own request list; a function without a list there is refused, and
// running a list without requests is 0.
TEST(RequestPath, EachFunctionIsCollectedUnderItsKind) {
  // The file space is known to the table, so no request is turned away for its source and only the
  // function decides where it goes.
  corrSTable_t* table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
  ASSERT_NE(table, nullptr);
  fileSpaceInfo_t info{};
  snprintf(info.fsName, sizeof info.fsName, "/fs");
  snprintf(info.fsType, sizeof info.fsType, "EXT4");
  info.fsID = 3;
  info.dirDelimiter = '/';
  ASSERT_EQ(table->AddCorrItem(&info, "", "", "NODE1"), 0);
  const struct {
    const char* name;
    func_t func;
    int rc;
    REQUEST_LIST_TYPE kind;  // where it is collected when rc is 0
  } rows[] = {
      {"restore", func_Restore, 0, REQLIST_FILES},
      {"retrieve", func_Retrieve, 0, REQLIST_FILES},
      {"backup delete", func_BackupDelete, 0, REQLIST_FILES},
      {"image", func_ImageRestore, 0, REQLIST_IMAGES},
      {"backup set", func_BackupSetRestore, 0, REQLIST_BACKUPSETS},
      {"function 7", 7, 0, REQLIST_FUNC7},
      {"mail database has no list here", func_MailDbRestore, 131, 0},
      {"unknown function", 99, 131, 0},
  };
  RequestListObj_t* list = new_RequestListObj();
  ASSERT_NE(list, nullptr);
  std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
  ZccRestoreGlobalData g;
  rmSetRestGlobalData(o.get(), &g);
  rmSetReqListObj(o.get(), list);
  // The list hands back the same pointers it was given, so the requests must live as long as it
  // does. When the vector grows it moves only the unique_ptrs, and the addresses held by the list
  // stay valid.
  std::vector<std::unique_ptr<RestoreSpec_t, SpecDel>> kept;
  for (const auto& r : rows) {
    kept.emplace_back(new_RestoreSpec(-1));
    RestoreSpec_t* s = kept.back().get();
    fileSpec_t* f = fmNewFileSpec("/fs", "/d", "/*");
    ASSERT_EQ(initDefaultSpec(s, nullptr, f, nullptr, r.func, 1), 0);
    fmDeleteFileSpec(f);
    s->serverFsTable = table;
    // The switch is set beforehand to show that the handler clears it, which it does for refused
    // requests too.
    s->knownObject = 1;
    // The count is read before the call because it is also the index at which the new request must
    // appear. For the retrieve it is 1, since the restore was collected before it under the same
    // kind.
    const unsigned before = r.rc == 0 ? list->getNumRequestItems(list, r.kind) : 0;
    EXPECT_EQ(rpRequestHandler(o.get(), s, 0), r.rc) << r.name;
    EXPECT_EQ(s->knownObject, 0) << r.name;
    if (r.rc == 0) {
      EXPECT_EQ(list->getNumRequestItems(list, r.kind), before + 1) << r.name;
      EXPECT_EQ(list->getRequestItem(list, before, r.kind), s) << r.name;
    }
  }
  // Restore, retrieve and backup delete share this kind, which makes three; the other accepted
  // rows went to kinds of their own.
  EXPECT_EQ(list->getNumRequestItems(list, REQLIST_FILES), 3u);
  // Nothing of a kind collected: its handler has nothing to run.
  EXPECT_EQ(DefaultRequestHandler(o.get(), REQLIST_SYSOBJECTS), 0);
  EXPECT_EQ(SystemObjectsRequestHandler(o.get()), 0);
  // The object is detached from the list before the list is deleted, because the object itself
  // lives until the end of the test.
  rmSetReqListObj(o.get(), nullptr);
  delete_RequestListObj(list);
  delete_CorrSTable(table);
}

}  // namespace

namespace {

// Every function through both paths' set-up: the consumer's set-up (its code, whether
// the final preparation ran, whether the file space was looked up: a source on a file
// space the server does not hold gives 2), whether a classic list is built, and where
// the single-threaded path collects it (also whether it looks the file space up).
struct FuncPathRow {
  // The columns are independent of each other. A group delete, for example, does not look up the
  // file space in the set-up but does so when it is collected, so one flag cannot be derived from
  // another.
  func_t func;
  int setupRc;           // rpSetupRestSpec on a known file space
  bool tree;             // ... and the final preparation made the folder tree (for 19 to 23 it makes none)
  bool setupFs;          // ... it looks the file space up
  bool list;             // rpPreRestoreProcessing takes it
  REQUEST_LIST_TYPE kind;  // AddRequestToList collects it there; -1 refused (131)
  bool addFs;            // ... it looks the file space up
};

// Three tests below run through this table, so a new function needs only one row to be checked on
// both paths. The numbers 18, 24 and -1 are refused everywhere, while the NAS functions pass the
// set-up but have neither a classic list nor a place on the request list.
constexpr FuncPathRow kFuncPaths[] = {
    {func_Restore, 0, true, true, true, REQLIST_FILES, true},
    {func_Retrieve, 0, true, true, true, REQLIST_FILES, true},
    {func_ArchiveDelete, 0, true, true, true, REQLIST_FILES, true},
    {func_ImageRestore, 0, true, false, false, REQLIST_IMAGES, false},
    {func_BackupSetRestore, 0, true, false, false, REQLIST_BACKUPSETS, false},
    {func_SystemObjectRestore, 0, true, true, true, REQLIST_SYSOBJECTS, true},
    {6, 0, true, false, false, REQLIST_IMAGES, false},
    {7, 0, true, false, true, REQLIST_FUNC7, false},
    {func_Backup_Expire, 0, true, false, true, REQLIST_FILES, true},
    {func_NasRestore, 0, true, false, false, -1, false},
    {func_NasRestore2, 0, true, false, false, -1, false},
    {func_GroupDelete, 0, true, false, true, REQLIST_FILES, true},
    {func_RetentionEvent, 0, true, true, true, REQLIST_FILES, true},
    {func_BackupDelete, 0, true, true, true, REQLIST_FILES, true},
    {func_MailDbRestore, 0, false, false, false, -1, false},
    {func_ImageDelete, 0, true, false, false, REQLIST_IMAGES, false},
    {16, 0, false, false, false, -1, false},
    {func_DirServiceRestore, 0, true, true, true, REQLIST_FILES, true},
    {18, 131, false, false, false, -1, false},
    {func_DirServiceDeletedRestore, 0, false, false, false, REQLIST_DIRSERVICE, false},
    {func_DirServiceRestore2, 0, false, false, false, REQLIST_DIRSERVICE, false},
    {func_VMRestore, 0, false, false, false, -1, false},
    {func_VAppRestore, 0, false, false, false, -1, false},
    {func_VMRestore2, 0, false, false, false, -1, false},
    {24, 131, false, false, false, -1, false},
    {-1, 131, false, false, false, -1, false},
};

// The destructor frees the table, so a test that ends early through an ASSERT does not leave it
// behind.
struct FuncPathFixture {
  corrSTable_t* table = nullptr;
  FuncPathFixture() {
    table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    fileSpaceInfo_t info{};
    snprintf(info.fsName, sizeof info.fsName, "/fs");
    snprintf(info.fsType, sizeof info.fsType, "EXT4");
    info.fsID = 3;
    info.dirDelimiter = '/';
    // A constructor cannot use the ASSERT macros, so the tests check the table pointer themselves.
    // If adding the file space failed, the /fs rows would show it by returning 2.
    if (table) (void)table->AddCorrItem(&info, "", "", "NODE1");
  }
  ~FuncPathFixture() { delete_CorrSTable(table); }
  // An empty pointer means that the defaults could not be set, which is why callers assert the
  // result first. The request borrows the fixture's table, so the fixture must outlive it.
  std::unique_ptr<RestoreSpec_t, SpecDel> spec(func_t func, const char* fs) const {
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    fileSpec_t* f = fmNewFileSpec(fs, "/d", "/*");
    if (initDefaultSpec(s.get(), nullptr, f, nullptr, func, 1) != 0) s.reset();
    fmDeleteFileSpec(f);
    if (s) s->serverFsTable = table;
    return s;
  }
};

TEST(RequestSetup, EveryFunctionThroughTheConsumersSetup) {
  FuncPathFixture fx;
  ASSERT_NE(fx.table, nullptr);
  for (const FuncPathRow& r : kFuncPaths) {
    // Each function runs once with a known file space and once with an unknown one, which shows
    // whether it looks the name up at all.
    for (const char* fs : {"/fs", "/gone"}) {
      const bool gone = fs[1] == 'g';
      std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
      ZccRestoreGlobalData g;
      rmSetRestGlobalData(o.get(), &g);
      auto s = fx.spec(r.func, fs);
      ASSERT_TRUE(s);
      const int aware = fsubIsCaseSensitiveAware();
      // Awareness is turned on first, so that a function turning it off becomes visible; the old
      // value is put back after the checks.
      fsubSetCaseSensitiveAware(1);
      // A failed look-up counts only for functions that make one. On /gone a restore gives 2,
      // while an image restore still gives its usual 0.
      const int want = gone && r.setupFs ? 2 : r.setupRc;
      EXPECT_EQ(rpSetupRestSpec(o.get(), s.get()), want) << "function " << r.func << " " << fs;
      // The look-up comes before the final preparation, so a request refused with 2 must leave no
      // directory tree.
      EXPECT_EQ(o->dirTree != nullptr, r.tree && !(gone && r.setupFs)) << "function " << r.func << " " << fs;
      EXPECT_EQ(s->restorePath, r.func == func_BackupSetRestore ? 7 : 0) << "function " << r.func;
      // Only the system object restore turns awareness off, and it does so on /gone as well. The
      // switch is therefore changed even when the set-up ends with 2.
      EXPECT_EQ(fsubIsCaseSensitiveAware(), r.func == func_SystemObjectRestore ? 0 : 1) << "function " << r.func;
      fsubSetCaseSensitiveAware(aware);
    }
  }
}

TEST(PreRestore, EveryFunctionWithOrWithoutAList) {
  for (const FuncPathRow& r : kFuncPaths) {
    std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    s->func = r.func;
    // With noQuery an accepted function returns 0 without a list being fetched, so the return code
    // tells only whether the function is taken.
    s->noQuery = 1;
    EXPECT_EQ(rpPreRestoreProcessing(o.get(), s.get()), r.list ? 0 : 131) << "function " << r.func;
    // These three functions work on archived objects and switch the object to type 1; the others,
    // refused ones included, leave it at 0.
    const bool archive = r.func == func_Retrieve || r.func == func_ArchiveDelete || r.func == func_RetentionEvent;
    EXPECT_EQ(o->rpType, archive ? 1 : 0) << "function " << r.func;
    if (r.list) {
      // A system object restore leaves this step as a plain func_Restore. Code that runs later
      // cannot recognise it by its function any more.
      EXPECT_EQ(s->func, r.func == func_SystemObjectRestore ? func_Restore : r.func) << "function " << r.func;
    }
  }
}

TEST(RequestPath, EveryFunctionIsCollectedOrRefused) {
  FuncPathFixture fx;
  ASSERT_NE(fx.table, nullptr);
  for (const FuncPathRow& r : kFuncPaths) {
    for (const char* fs : {"/fs", "/gone"}) {
      const bool gone = fs[1] == 'g';
      // Each combination gets a new list, so the total afterwards can only be 0 or come from this
      // one request.
      RequestListObj_t* list = new_RequestListObj();
      ASSERT_NE(list, nullptr);
      std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
      ZccRestoreGlobalData g;
      rmSetRestGlobalData(o.get(), &g);
      rmSetReqListObj(o.get(), list);
      auto s = fx.spec(r.func, fs);
      ASSERT_TRUE(s);
      const int aware = fsubIsCaseSensitiveAware();
      // The refusal is tested first: a function without a place gives 131 even on /gone, and 2 is
      // expected only from a function that is accepted and looks the file space up.
      const int want = r.kind < 0 ? 131 : gone && r.addFs ? 2 : 0;
      EXPECT_EQ(AddRequestToList(o.get(), s.get()), want) << "function " << r.func << " " << fs;
      unsigned collected = 0;
      // Summing over all the kinds also catches a request that was filed twice or under a kind
      // that the row does not name.
      for (REQUEST_LIST_TYPE k = 0; k < REQLIST_KINDS; ++k) collected += list->getNumRequestItems(list, k);
      EXPECT_EQ(collected, want == 0 ? 1u : 0u) << "function " << r.func << " " << fs;
      // The guard keeps a refused row's kind of -1 from being used as an index into the list.
      if (want == 0) {
        EXPECT_EQ(list->getNumRequestItems(list, r.kind), 1u) << "function " << r.func;
      }
      fsubSetCaseSensitiveAware(aware);
      rmSetReqListObj(o.get(), nullptr);
      delete_RequestListObj(list);
    }
  }
}

}  // namespace

namespace {

// The single-threaded path builds the list of a source on a case-blind file system from
// an upper-cased copy: the request keeps its own names.
TEST(RequestPath, ACaseBlindSourceKeepsItsNames) {
  RequestListObj_t* list = new_RequestListObj();
  ASSERT_NE(list, nullptr);
  std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
  rmSetReqListObj(o.get(), list);
  std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
  s->func = func_DirServiceRestore;
  s->groupRestore = 1;
  s->objType = 0x8000000;
  fileSpec_t* src = fmNewFileSpec("/fs", "/d", "/f");
  ASSERT_NE(src, nullptr);
  // The flag marks the source as case-blind, which is the condition for working on the upper-cased
  // copy.
  src->bIsFSCaseSensitive = 0;
  s->srcFileSpec = src;
  // The request is added to the list directly, without the set-up, so its source is still the
  // test's own object when the handler runs.
  ASSERT_EQ(list->addRequestItem(list, s.get(), REQLIST_FILES), 0);
  (void)DefaultRequestHandler(o.get(), REQLIST_FILES);
  // The same pointer must be back in the request once the handler returns, since the test frees
  // src itself. A copy left in its place would also show changed names below.
  EXPECT_EQ(s->srcFileSpec, src);
  EXPECT_STREQ(src->fs, "/fs");
  EXPECT_STREQ(src->hl, "/d");
  EXPECT_STREQ(src->ll, "/f");
  s->srcFileSpec = nullptr;
  fmDeleteFileSpec(src);
  rmSetReqListObj(o.get(), nullptr);
  delete_RequestListObj(list);
}

}  // namespace

namespace {

// Texts and failure codes are kept apart, so that the failures can be compared as a whole vector
// while the texts are searched for parts.
struct CopySeen {
  std::vector<std::string> texts;
  std::vector<int> failures;
};

int copySeen(int kind, rCallBackData* d, void* ud, int code, uint64_t, double, int) {
  auto* seen = static_cast<CopySeen*>(ud);
  if (kind == RESTCB_STATUS_MESSAGE && d && d->statusText) seen->texts.emplace_back(d->statusText);
  if (kind == RESTCB_FAILED) seen->failures.push_back(code);
  return RC_CONTINUE;
}

// Each comparison adds 0 or 1, so the result is the number of texts that contain the part, not the
// number of times it occurs.
size_t countWith(const std::vector<std::string>& texts, const std::string& part) {
  size_t n = 0;
  for (const std::string& t : texts) n += t.find(part) != std::string::npos;
  return n;
}

// The single-threaded path's copy back: only the requests marked for it are copied, the
// system-state phase brings its messages, each failure is named; after a run that went
// well, the system objects that need a reboot get their notices unless they refuse them.
TEST(RequestPath, TheCopyBackTakesTheMarkedRequestsAndReportsEachFailure) {
  // A fatal failure inside a called function only ends that function, so this wrapper is needed to
  // end the test as well.
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  CopySeen seen;
  RequestListObj_t* list = new_RequestListObj();
  ASSERT_NE(list, nullptr);
  std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(nullptr, 0, copySeen, &seen));
  rmSetReqListObj(o.get(), list);
  ZccRestoreController ctl;
  ctl.sysStatePhase = 2;
  // The controller lives on the stack and the object merely points to it, so the test clears the
  // pointer before leaving.
  o->controller = &ctl;
  // Only MARKED is to be copied. NOTICE and REFUSES have the same object type 32 and differ in the
  // flag alone, so a difference between their results comes from that flag.
  const struct {
    const char* name;
    int marked;
    uint32_t objType;
    int32_t flags;
  } rows[] = {{"MARKED", 1, 0, 0}, {"PLAIN", 0, 0, 0}, {"NOTICE", 0, 32, 0}, {"REFUSES", 0, 32, RS_FLAG_NO_REBOOT_A}};
  std::vector<std::unique_ptr<RestoreSpec_t, SpecDel>> kept;
  for (const auto& r : rows) {
    kept.emplace_back(new_RestoreSpec(-1));
    RestoreSpec_t* s = kept.back().get();
    s->func = func_Restore;
    // Without a query the requests need no object list, and the run reaches the copy back
    // directly.
    s->noQuery = 1;
    s->backupDest = 1;
    s->name = const_cast<char*>(r.name);
    s->copyFromSnapshot = r.marked;
    s->objType = r.objType;
    s->restFlags = r.flags;
    s->srcFileSpec = fmNewFileSpec("/fs", "/d", "/f");
    ASSERT_EQ(list->addRequestItem(list, s, REQLIST_FILES), 0);
  }
  // The marked request has no scan lists: its copy fails with 109.
  EXPECT_EQ(DefaultRequestHandler(o.get(), REQLIST_FILES), RC_INVALID_PARM);
  EXPECT_EQ(seen.failures, std::vector<int>{RC_INVALID_PARM}) << "the unmarked requests are not copied";
  EXPECT_EQ(countWith(seen.texts, "The copy back from the snapshot volumes of MARKED failed."), 1u);
  EXPECT_EQ(countWith(seen.texts, "PLAIN"), 0u);
  EXPECT_EQ(countWith(seen.texts, "Objects prepared: \t\t   10\n"), 1u);
  EXPECT_EQ(countWith(seen.texts, "Objects failed: \t\t    0\n"), 1u);
  EXPECT_EQ(countWith(seen.texts, "Copying back from the snapshot volumes."), 1u) << "once, before the first copy";
  // Index 2 is the NOTICE request. It would qualify for a notice, so the 0 shows that the failure
  // of another request holds its notices back.
  EXPECT_EQ(kept[2]->srcFileSpec->systemObjectType, 0u) << "no notices after a failure";

  // Nothing marked and no phase: no messages, and the notices are derived.
  seen = CopySeen{};
  ctl.sysStatePhase = 0;
  // Clearing the mark takes away the only copy that could fail, so this run succeeds and gets as
  // far as the notices.
  kept[0]->copyFromSnapshot = 0;
  EXPECT_EQ(DefaultRequestHandler(o.get(), REQLIST_FILES), 0);
  EXPECT_TRUE(seen.texts.empty());
  EXPECT_TRUE(seen.failures.empty());
  // The notice takes over the request's object type, 32, into the source, which held 0 after the
  // failed run.
  EXPECT_EQ(kept[2]->srcFileSpec->systemObjectType, 32u);
  EXPECT_EQ(kept[3]->srcFileSpec->systemObjectType, 0u) << "its flags refuse the notices";

  // The controller is detached first, then each request gives up its source and its literal name,
  // and the list goes last. The requests are deleted only when the vector is destroyed at the end
  // of the test.
  o->controller = nullptr;
  for (auto& s : kept) {
    fmDeleteFileSpec(s->srcFileSpec);
    s->srcFileSpec = nullptr;
    s->name = nullptr;
  }
  rmSetReqListObj(o.get(), nullptr);
  delete_RequestListObj(list);
}

}  // namespace
