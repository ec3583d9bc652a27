// The restore list: destination names by preserve-path value, the growth of the list,
// the orderings and the duplicate rules.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restnqr.h"
#include "common/ba/restore/restobj.h"
#include "common/cu/servattr.h"
#include "common/filem/fmname.h"
#include "common/rs/rsrequest.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ut/testflag.h"
#include "common/mem/zormem.h"
#include "restore_testutil.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_trace_file.h"

namespace {

struct FsDel {
  void operator()(fileSpec_t* f) const { fmDeleteFileSpec(f); }
};
using Fs = std::unique_ptr<fileSpec_t, FsDel>;

Fs req(const char* fs, const char* hl, const char* ll) {
  Fs f(fmNewFileSpec(fs, hl, ll));
  f->dirDelimiter = '/';
  return f;
}

struct PathRow {
  const char* name;
  int preservePath;
  std::string destHl;
  const char* destLl;
  std::string want;
  int wantRc;
};

TEST(DestinationNames, PreservePathLayoutsOfARestoreWithSubdirectories) {
  // Restore /home/a/* with subdirectories into /tmp/r/: the stored /home/a/b/d/e.txt.
  const PathRow rows[] = {
      {"subtree keeps the source's last directory", 1, "/tmp/r", nullptr, "/tmp/r/a/b/d/e.txt", 0},
      {"complete keeps the whole path", 2, "/tmp/r", nullptr, "/tmp/r/home/a/b/d/e.txt", 0},
      {"no base drops the source's directory", 3, "/tmp/r", nullptr, "/tmp/r/b/d/e.txt", 0},
      {"none puts the file in the destination", 0, "/tmp/r", nullptr, "/tmp/r/e.txt", 0},
      {"a destination file name renames", 1, "/tmp/r", "/new.txt", "/tmp/r/new.txt", 0},
      {"1,024 bytes are accepted", 1, "/" + std::string(1017, 'x'), nullptr, "", 0},
      {"1,025 bytes are too long", 1, "/" + std::string(1018, 'x'), nullptr, "", 128},
  };
  for (const PathRow& r : rows) {
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    Fs src = req("/", "/home/a", "/*");
    ASSERT_EQ(initDefaultSpec(s.get(), nullptr, src.get(), nullptr, func_Restore, 1), 0);
    s->subdir = 1;
    s->wildcard = 1;
    s->preservePath = r.preservePath;
    Fs dest = req("/", r.destHl.c_str(), r.destLl ? r.destLl : "");
    Fs out = req("", "", "");
    const size_t kept = rpKeptPosition(s->srcFileSpec);
    const int rc = MakePreservePath(s.get(), "/home/a/b/d", "/e.txt", s->srcFileSpec, dest.get(), out.get(), kept,
                                    nullptr);
    ASSERT_EQ(rc, r.wantRc) << r.name;
    if (rc != 0) continue;
    const std::string got = std::string(out->hl) + out->ll;
    if (r.want.empty())
      EXPECT_EQ(strlen(out->hl), 1024u) << r.name;
    else
      EXPECT_EQ(got, r.want) << r.name;
    EXPECT_STREQ(out->fs, "/") << r.name;
  }
}

// The output takes the destination's file-space settings along with its names.
TEST(DestinationNames, TheDestinationsSettingsGoWithItsNames) {
  std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
  Fs src = req("/", "/home/a", "/*");
  ASSERT_EQ(initDefaultSpec(s.get(), nullptr, src.get(), nullptr, func_Restore, 1), 0);
  s->subdir = 1;
  s->wildcard = 1;
  s->preservePath = 1;
  Fs dest = req("/", "/tmp/r", "");
  dest->fsID = 5;
  dest->serverNameSpace = 4;
  dest->nwRemoteSrv = 1;
  dest->fsIsUncName = 1;
  dest->fsIsVMP = 1;
  dest->fsIsLocal = 1;
  ASSERT_EQ(fmSetNTWServer(dest.get(), "srv1"), 0);
  ASSERT_EQ(fmSetVolume(dest.get(), "vol1"), 0);
  Fs out = req("", "", "");
  ASSERT_EQ(MakePreservePath(s.get(), "/home/a/b", "/e.txt", s->srcFileSpec, dest.get(), out.get(),
                             rpKeptPosition(s->srcFileSpec), nullptr),
            0);
  EXPECT_EQ(out->fsID, 5u);
  EXPECT_EQ(out->serverNameSpace, 4u);
  EXPECT_EQ(out->nwRemoteSrv, 1);
  EXPECT_EQ(out->fsIsUncName, 1);
  EXPECT_EQ(out->fsIsVMP, 1);
  EXPECT_EQ(out->fsIsLocal, 1);
  EXPECT_STREQ(out->serverName, "srv1");
  EXPECT_STREQ(out->volume, "vol1");
}

TEST(DestinationNames, WithoutADestinationTheStoredNamesStay) {
  std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
  Fs src = req("/home", "/u", "/f.txt");
  src->fsID = 9;
  ASSERT_EQ(initDefaultSpec(s.get(), nullptr, src.get(), nullptr, func_Restore, 1), 0);
  Fs out = req("", "", "");
  ASSERT_EQ(MakePreservePath(s.get(), "/u", "/f.txt", s->srcFileSpec, nullptr, out.get(), 0, nullptr), 0);
  EXPECT_STREQ(out->fs, "/home");
  EXPECT_STREQ(out->hl, "/u");
  EXPECT_STREQ(out->ll, "/f.txt");
  EXPECT_EQ(out->fsID, 9u);
  EXPECT_EQ(s->knownObject, 1) << "one named object";
}

class RestList : public ::testing::Test {
 protected:
  void SetUp() override {
    obj_.reset(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    spec_.reset(new_RestoreSpec(-1));
  }
  int add(const char* hl, const char* ll, uint16_t kind, uint32_t order, int day) {
    Attrib a{};
    a.type = kind;
    a.fsType = 0;
    a.insDate.year[1] = 1;
    a.insDate.day = static_cast<unsigned char>(day);
    ServerAttrib sa{};
    sa.objId = static_cast<uint64_t>(obj_->restListCount + 1);
    sa.restoreOrder.part[4] = order;
    sa.objState = 1;
    return rpAdd(obj_.get(), spec_.get(), 5, "/fs", hl, ll, nullptr, 0, 0, nullptr, nullptr, nullptr, &a, &sa, 0);
  }
  std::unique_ptr<RestorePrivObject_t, ObjDel> obj_;
  std::unique_ptr<RestoreSpec_t, SpecDel> spec_;
};

TEST_F(RestList, TheArrayGrowsByBlocksAndRefusesWhileTheLoopRuns) {
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(add("/d", "/f", ATTR_KIND_FILE, 0, 1), 0);
  EXPECT_EQ(obj_->restListCap, 1024u);
  ASSERT_EQ(add("/d", "/g", ATTR_KIND_FILE, 0, 1), 0);
  EXPECT_EQ(obj_->restListCap, 2048u) << "the 1,025th entry grows the array";
  EXPECT_EQ(rmGetListSize(obj_.get()), 1025u);
  RestEntry_t* e = obj_->restList[1024];
  EXPECT_STREQ(e->srcLl, "/g");
  EXPECT_STREQ(e->destHl, "/d") << "the source's name without a destination";
  EXPECT_EQ(e->srcHl, obj_->restList[0]->srcHl) << "equal names are stored once";
  EXPECT_EQ(e->active, 1);
  obj_->busy = 1;
  EXPECT_EQ(add("/d", "/h", ATTR_KIND_FILE, 0, 1), 131);
  EXPECT_EQ(rpAbort(obj_.get(), spec_.get()), 113) << "a busy list stays";
  EXPECT_EQ(rmGetListSize(obj_.get()), 1025u);
  obj_->busy = 0;
  EXPECT_EQ(rpAbort(obj_.get(), spec_.get()), 0);
  EXPECT_EQ(rmGetListSize(obj_.get()), 0u);
  EXPECT_EQ(obj_->poolHandle, -1);
  EXPECT_EQ(add("/d", "/h", ATTR_KIND_FILE, 0, 1), 0) << "a new list starts";
}

// An expire of names from a file list asks the server nothing: its entry has the names,
// an unknown size and the request alone; with the test flag that queries, a full entry.
TEST_F(RestList, AnExpireFromAFileListTakesOnlyTheNamesAndAnUnknownSize) {
  for (const bool query : {false, true}) {
    std::unique_ptr<RestorePrivObject_t, ObjDel> obj(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    std::unique_ptr<RestoreSpec_t, SpecDel> request(new_RestoreSpec(-1));
    Fs src = req("/fs", "/d", "/f");
    ASSERT_EQ(initDefaultSpec(request.get(), nullptr, src.get(), nullptr, func_Backup_Expire, 1), 0);
    request->srcFileSpec->literalNames = 1;
    TEST_EXPIREFILELISTDOQUERY.on = query ? 1 : 0;
    Attrib a{};
    a.type = ATTR_KIND_FILE;
    a.size = 5;
    ServerAttrib sa{};
    sa.objId = 9;
    sa.objState = 1;
    const int rc = rpAdd(obj.get(), request.get(), 5, "/fs", "/d", "/f", nullptr, 0, 0, nullptr, nullptr, nullptr, &a, &sa, 0);
    TEST_EXPIREFILELISTDOQUERY.on = 0;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(rmGetListSize(obj.get()), 1u);
    const RestEntry_t* e = obj->restList[0];
    EXPECT_STREQ(e->srcFs, "/fs");
    EXPECT_STREQ(e->srcHl, "/d");
    EXPECT_STREQ(e->srcLl, "/f");
    EXPECT_EQ(e->req, request.get());
    EXPECT_EQ(e->attrib.size, query ? 5u : ~uint64_t{0}) << query;
    EXPECT_EQ(e->objId, query ? 9u : 0u) << query;
    EXPECT_EQ(e->active, query ? 1 : 0) << query;
  }
}

TEST_F(RestList, ADirectoryServiceEntryTakesOnlyItsLowLevelName) {
  for (const func_t f : {func_DirServiceDeletedRestore, func_DirServiceRestore2}) {
    std::unique_ptr<RestorePrivObject_t, ObjDel> obj(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    std::unique_ptr<RestoreSpec_t, SpecDel> request(new_RestoreSpec(-1));
    Fs src = req("/fs", "/d", "/cn=x");
    ASSERT_EQ(initDefaultSpec(request.get(), nullptr, src.get(), nullptr, f, 1), 0);
    Attrib a{};
    a.size = 5;
    ServerAttrib sa{};
    sa.objId = 9;
    ASSERT_EQ(rpAdd(obj.get(), request.get(), 5, "/fs", "/d", "/cn=x", nullptr, 0, 0, nullptr, nullptr, nullptr, &a, &sa, 0),
              0);
    const RestEntry_t* e = obj->restList[0];
    EXPECT_STREQ(e->srcLl, "/cn=x") << f;
    EXPECT_EQ(e->srcFs, nullptr) << f;
    EXPECT_EQ(e->srcHl, nullptr) << f;
    EXPECT_EQ(e->objId, 0u) << f;
    EXPECT_EQ(e->attrib.size, 0u) << f;
  }
}

TEST_F(RestList, OrderOfRestoreThenDirectoriesFirst) {
  ASSERT_EQ(add("/d", "/f1", ATTR_KIND_FILE, 0, 1), 0);
  ASSERT_EQ(add("/", "/d", ATTR_KIND_DIR, 0, 1), 0);
  SortRestList(obj_->restList, obj_->restListCount);
  EXPECT_STREQ(obj_->restList[0]->srcLl, "/d") << "without restore orders directories come first";
  rpDestroyRestList(obj_.get());
  rmDestroyMemPool(obj_.get());
  ASSERT_EQ(add("/", "/d", ATTR_KIND_DIR, 9, 1), 0);
  ASSERT_EQ(add("/d", "/f1", ATTR_KIND_FILE, 3, 1), 0);
  SortRestList(obj_->restList, obj_->restListCount);
  EXPECT_STREQ(obj_->restList[0]->srcLl, "/f1") << "restore orders alone decide";
}

TEST_F(RestList, DuplicatesLeaveTheNewestVersion) {
  ASSERT_EQ(add("/d", "/f", ATTR_KIND_FILE, 0, 3), 0);
  ASSERT_EQ(add("/d", "/f", ATTR_KIND_FILE, 0, 9), 0);
  ASSERT_EQ(add("/d", "/g", ATTR_KIND_FILE, 0, 1), 0);
  rpSortUnique(obj_.get());
  MakeUnique(obj_->restList, obj_->restListCount, 0);
  ASSERT_STREQ(obj_->restList[0]->srcLl, "/f");
  EXPECT_EQ(obj_->restList[0]->attrib.insDate.day, 9) << "newest first";
  EXPECT_EQ(obj_->restList[0]->done, 0);
  EXPECT_EQ(obj_->restList[1]->done, 1);
  EXPECT_EQ(obj_->restList[2]->done, 0);
}

TEST_F(RestList, DirectoriesOnlyMarksDirectoryDuplicates) {
  ASSERT_EQ(add("/", "/d", ATTR_KIND_DIR, 0, 3), 0);
  ASSERT_EQ(add("/", "/d", ATTR_KIND_DIR, 0, 4), 0);
  ASSERT_EQ(add("/d", "/f", ATTR_KIND_FILE, 0, 3), 0);
  ASSERT_EQ(add("/d", "/f", ATTR_KIND_FILE, 0, 4), 0);
  rpSortUnique(obj_.get());
  MakeUnique(obj_->restList, obj_->restListCount, 1);
  int doneDirs = 0, doneFiles = 0;
  for (uint32_t i = 0; i < obj_->restListCount; ++i) {
    RestEntry_t* e = obj_->restList[i];
    if ((e->attrib.type & ATTR_KIND_MASK) == ATTR_KIND_DIR) doneDirs += e->done;
    else doneFiles += e->done;
  }
  EXPECT_EQ(doneDirs, 1) << "two entries of one directory become one";
  EXPECT_EQ(doneFiles, 0) << "both versions of the file stay";
}

TEST_F(RestList, DestinationFileSpecificationOfAnEntry) {
  Fs src = req("/fs", "/d", "/*");
  ASSERT_EQ(initDefaultSpec(spec_.get(), nullptr, src.get(), nullptr, func_Restore, 1), 0);
  ASSERT_EQ(rpAdd(obj_.get(), spec_.get(), 5, "/fs", "/d", "/f", nullptr, 0, 0, "/other", "/x", "/y", nullptr,
                  nullptr, 0),
            0);
  Fs d(getDestFileSpec(spec_.get(), obj_->restList[0]));
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->fs, "/other");
  EXPECT_STREQ(d->hl, "/x");
  EXPECT_STREQ(d->ll, "/y");
  EXPECT_EQ(d->fsID, 5u);
  EXPECT_EQ(d->dirDelimiter, '/');
}

// The request's destination lends the entry's destination its server, volume and flags.
TEST_F(RestList, AnEntrysDestinationTakesTheRequestsSettings) {
  Fs src = req("/fs", "/d", "/*");
  Fs dest = req("/other", "/x", "");
  dest->fsIsUncName = 1;
  dest->fsIsVMP = 1;
  dest->nwRemoteSrv = 1;
  dest->longNameInfo = 3;
  ASSERT_EQ(fmSetNTWServer(dest.get(), "srv1"), 0);
  ASSERT_EQ(fmSetVolume(dest.get(), "vol1"), 0);
  ASSERT_EQ(fmSetNTWAgent(dest.get(), "agent1"), 0);
  dest->fnIsRoot = 1;
  // The file-space naming settings come from the source.
  ASSERT_EQ(fmSetMacHfsFsName(src.get(), "hfs1"), 0);
  ASSERT_EQ(fmSetBIsMacHfsFS(src.get(), 1), 0);
  ASSERT_EQ(initDefaultSpec(spec_.get(), nullptr, src.get(), dest.get(), func_Restore, 1), 0);
  ASSERT_EQ(rpAdd(obj_.get(), spec_.get(), 5, "/fs", "/d", "/f", nullptr, 0, 0, "/other", "/x", "/y", nullptr,
                  nullptr, 0),
            0);
  Fs d(getDestFileSpec(spec_.get(), obj_->restList[0]));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->fsIsUncName, 1);
  EXPECT_EQ(d->fsIsVMP, 1);
  EXPECT_EQ(d->nwRemoteSrv, 1);
  EXPECT_EQ(d->longNameInfo, 3);
  EXPECT_STREQ(d->serverName, "srv1");
  EXPECT_STREQ(d->volume, "vol1");
  EXPECT_STREQ(d->targetService, "agent1");
  EXPECT_EQ(d->fnIsRoot, 1);
  EXPECT_STREQ(d->macHfsFsName, "hfs1");
  EXPECT_EQ(d->bIsMacHfsFS, 1);
  EXPECT_EQ(d->isDestination, 1) << "the entry has a destination";
}

}  // namespace

// The hard-link table of the no-query road is made on first use: a part of it that cannot
// be had ends the call with 102 and the message of that part, and leaves no table behind.
TEST(HardLinkTable, EachPartThatCannotBeHadHasItsOwnMessage) {
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  static const char* failFile;
  static size_t failSize;
  const struct {
    const char* file;
    size_t size;  // 0: any
    const char* text;
  } rows[] = {{"restlist.cpp", RP_LIST_GROWTH * sizeof(RestEntry_t*), "no memory for the hard-link list"},
              {"strhash.cpp", 0, "no memory for the hard-link name table"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    std::unique_ptr<RestorePrivObject_t, ObjDel> obj(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    std::unique_ptr<RestoreSpec_t, SpecDel> spec(new_RestoreSpec(-1));
    Fs dest = req("/fs", "/d", "/f");
    Attrib a{};
    a.type = ATTR_KIND_FILE | ATTR_TYPE_HARDLINK;
    int found = -1;
    fileSpec_t* first = nullptr;
    std::string traced;
    int rc;
    {
      TestTraceFile trace("RESTORE");
      ASSERT_TRUE(trace.ok());
      failFile = r.file;
      failSize = r.size;
      zorSetAllocFailHook([](size_t size, const char* file, int) {
        return std::strcmp(file, failFile) == 0 && (failSize == 0 || size == failSize);
      });
      rc = rpAddHL(obj.get(), spec.get(), 5, "/fs", "/d", "/f", dest.get(), &a, nullptr, &found, &first);
      zorSetAllocFailHook(nullptr);
      traced = trace.text();
    }
    EXPECT_EQ(rc, 102);
    EXPECT_EQ(found, 0);
    EXPECT_NE(traced.find(r.text), std::string::npos) << traced;
    EXPECT_EQ(obj->poolHandle, -1);
    EXPECT_EQ(obj->restList, nullptr);
    EXPECT_EQ(rpAddHL(obj.get(), spec.get(), 5, "/fs", "/d", "/f", dest.get(), &a, nullptr, &found, &first), 0)
        << "the next call makes the table";
    EXPECT_EQ(obj->restListCount, 1u);
  }
}

// Without a destination a plain file of a writer restored by folder (restore flags 0x4,
// 0x8 or 0x10 without 0x20) gets no name of its own, unless machine-recovery mode is on
// and the host allows it.
TEST(DestinationNames, AWritersFileByFolderLosesItsNameUnlessRecoveryModeKeepsIt) {
  osSystemInfo_t* info = dsGetSystemInfo();
  ASSERT_NE(info, nullptr);
  clientOptions opts{};
  clientOptions* saved = optionsP;
  optionsP = &opts;
  const uint8_t savedHost = info->vssAsrSupport;
  const struct {
    int32_t flags;
    uint16_t kind;
    int asr;
    uint8_t host;
    const char* wantLl;
  } rows[] = {
      {0x4, ATTR_KIND_FILE, 0, 0, ""},        {0x8, ATTR_KIND_FILE, 0, 1, ""},
      {0x10, ATTR_KIND_FILE, 1, 0, ""},       {0x14, ATTR_KIND_FILE, 1, 1, "/f"},
      {0x24, ATTR_KIND_FILE, 0, 0, "/f"},     {0, ATTR_KIND_FILE, 0, 0, "/f"},
      {0x4, ATTR_KIND_DIR, 0, 0, "/f"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.flags);
    opts.asrMode = r.asr;
    info->vssAsrSupport = r.host;
    std::unique_ptr<RestoreSpec_t, SpecDel> spec(new_RestoreSpec(-1));
    Fs src = req("/fs", "/d", "/f");
    spec->srcFileSpec = src.get();
    spec->restFlags = r.flags;
    Attrib a{};
    a.type = r.kind;
    Fs out(fmNewFileSpec("", "", ""));
    EXPECT_EQ(MakePreservePath(spec.get(), "/d", "/f", src.get(), nullptr, out.get(), 0, &a, "test"), 0);
    EXPECT_STREQ(out->ll, r.wantLl);
    spec->srcFileSpec = nullptr;
  }
  info->vssAsrSupport = savedHost;
  optionsP = saved;
}
