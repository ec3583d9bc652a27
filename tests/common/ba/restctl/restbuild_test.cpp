// Restore list building against the stand-in: objects stored through the backup insert
// verbs, then a request's queries turned into list entries with destination names.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/restore/restbuild.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restobj.h"
#include "common/ba/restore/restsetup.h"
#include "common/com/sessattr.h"
#include "common/cu/cubackins.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/rs/rsrequest.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/ba/restloop/restloop_util.h"
#include "tests/common/restore_store.h"
#include "tests/common/test_files.h"
#include "tests/common/standin_node.h"

namespace {

// Every test gets a fresh node with one file space, /fs. It stores objects with store() or
// archive(), then lets build() turn a request into a map from source to destination names.
class ListBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    standintest::LoadCatalogueOnce();
    ASSERT_TRUE(node_.Start("", STANDIN_BIN));
    main_ = node_.SignOn();
    ASSERT_NE(main_, nullptr);
    fsId_ = restlooptest::AddFileSpace(main_.get(), "/fs");
    // Objects are stored and requested under this id; 0 means that the file space was not added.
    ASSERT_NE(fsId_, 0u);
  }
  void TearDown() override {
    if (main_) main_->sessClose();
  }
  // Stores one object (a directory, or a file with its bytes) in a transaction.
  void store(const char* hl, const char* ll, bool dir, const std::string& data = "x") {
    fileSpec_t* f = fmNewFileSpec("/fs", hl, ll);
    fmSetfsID(f, fsId_);
    f->bIsFSCaseSensitive = 1;
    attrblock::Hdr h = attrblock::hdr(11, 9, 0, 0);
    h.sizeHi = 0;
    h.sizeLo = dir ? 0 : static_cast<uint32_t>(data.size());
    // The low byte, 2 for a directory and 1 for a file, agrees with the object type handed to
    // cuBackIns() below.
    h.type = dir ? 0x0242 : 0x0241;
    attrblock::Bytes block = attrblock::newBlock(h);
    ASSERT_EQ(cuBeginTxn(main_.get()), 0);
    ASSERT_EQ(cuBackIns(main_.get(), f, dir ? 2 : 1, 1, 1, nullptr, block.data(),
                        static_cast<uint32_t>(block.size()), data.size(), 1),
              0);
    // A directory is complete with its insert; only a file is followed by a data verb.
    if (!dir) {
      // The verb is built directly in the session's buffer, 12 header bytes and then the data, so
      // the whole file has to fit there in one piece.
      unsigned char* v = main_->sessGetBufferP();
      memset(v, 0, 12);
      v[2] = 0x08;
      v[3] = 0xA5;
      SetFour(v + 4, 0x100);
      memcpy(v + 12, data.data(), data.size());
      // The length includes the header: "one" gives 12 + 3 = 15.
      SetFour(v + 8, static_cast<uint32_t>(12 + data.size()));
      ASSERT_EQ(main_->sessSendVerb(v), 0);
    }
    uint8_t vote = 1;  // the client's commit vote; the server's answer comes back in it
    uint16_t reason = 0;
    ASSERT_EQ(cuEndTxn(main_.get(), &vote, &reason), 0);
    // The call can succeed while the transaction is refused, so the vote is checked apart from the
    // return code. The size test keeps the subtraction from wrapping when the log is shorter than
    // 1500 characters.
    ASSERT_EQ(vote, 1) << "reason " << reason << "\n" << node_.Log().substr(node_.Log().size() > 1500 ? node_.Log().size() - 1500 : 0);
    fmDeleteFileSpec(f);
  }
  // Archives one file with a description in a transaction of its own.
  void archive(const char* hl, const char* ll, const char* descr, const std::string& data = "x") {
    // The file exists to supply real attributes. It holds the same data that is stored below, so
    // the size in the attributes agrees with the bytes sent.
    ASSERT_TRUE(testWriteFile(tmp_.path() + "/src", data));
    fileSpec_t* local = fmNewFileSpec(tmp_.path().c_str(), "", "/src");
    Attrib a;
    memset(&a, 0, sizeof a);
    ASSERT_EQ(fioGetAttrib(local, &a, 0), 0);
    fmDeleteFileSpec(local);
    ASSERT_EQ(cuBeginTxn(main_.get()), 0);
    ASSERT_EQ(restorestore::StoreObject(main_.get(), fsId_, hl, ll, a, data, 1, descr), 0);
    ASSERT_EQ(restorestore::CommitTxn(main_.get()), 0) << node_.Log();
  }
  // The list of a restore of /fs hl ll into dest (null: none): "source -> destination".
  int build(const char* hl, const char* ll, int subdir, int preservePath, const char* destHl,
            std::map<std::string, std::string>* got, rsStatusCallback_t cb = nullptr, int func = func_Restore) {
    // These deleters release the request and the restore object on return. The spec is declared
    // second and so goes first.
    struct ObjDel {
      void operator()(RestorePrivObject_t* o) const { delete_RestoreObj(o); }
    };
    struct SpecDel {
      void operator()(RestoreSpec_t* s) const { delete_RestoreSpec(s); }
    };
    std::unique_ptr<RestorePrivObject_t, ObjDel> o(new_RestoreObj(main_.get(), 0, cb, nullptr));
    std::unique_ptr<RestoreSpec_t, SpecDel> s(new_RestoreSpec(-1));
    fileSpec_t* src = fmNewFileSpec("/fs", hl, ll);
    fmSetfsID(src, fsId_);
    src->dirDelimiter = '/';
    src->bIsFSCaseSensitive = 1;
    // Without a destination the objects keep their own place, and the names come out under /fs.
    fileSpec_t* dest = destHl ? fmNewFileSpec("/dst", destHl, "") : nullptr;
    if (dest) dest->dirDelimiter = '/';
    EXPECT_EQ(initDefaultSpec(s.get(), main_.get(), src, dest, static_cast<func_t>(func), 1), 0);
    fmDeleteFileSpec(src);
    fmDeleteFileSpec(dest);
    s->subdir = subdir;
    // Only the last name part is searched for '*'; a star in hl would not set the flag.
    s->wildcard = strchr(ll, '*') ? 1 : 0;
    s->preservePath = preservePath;
    EXPECT_EQ(rpSetupRestSpec(o.get(), s.get()), 0);
    // The code is returned instead of checked here, because a test may expect a failure such as
    // the 2 for no match.
    const int rc = rpBuildRestList(o.get(), s.get());
    // Counted apart from the map, which folds several copies of one name into a single key.
    entries_ = o->restListCount;
    for (uint32_t i = 0; i < o->restListCount; ++i) {
      RestEntry_t* e = o->restList[i];
      (*got)[std::string(e->srcHl) + e->srcLl] = std::string(e->destFs) + e->destHl + e->destLl;
    }
    return rc;
  }
  standintest::StandinNode node_{"restbuild"};
  std::unique_ptr<SessionObject> main_;
  uint32_t fsId_ = 0;
  uint32_t entries_ = 0;  // of the last list built
  TestTempDir tmp_{"restbuild"};
};

// The last directory of the source path is kept below the destination: /a/b/f1 restored into
// /dst/r becomes /dst/r/b/f1. /z/other lies outside the request and must not show up.
TEST_F(ListBuild, ATreeBelowADirectoryWithItsDestinationNames) {
  store("/a", "/b", true);
  store("/a/b", "/f1", false, "one");
  store("/a/b", "/d", true);
  store("/a/b/d", "/f2", false, "two");
  store("/z", "/other", false, "three");
  std::map<std::string, std::string> got;
  ASSERT_EQ(build("/a/b", "/*", 1, 1, "/r", &got), 0);
  // The restore point's own directory comes back as a parent with its attributes.
  const std::map<std::string, std::string> want = {{"/a/b", "/dst/r/b"},
                                                   {"/a/b/f1", "/dst/r/b/f1"},
                                                   {"/a/b/d", "/dst/r/b/d"},
                                                   {"/a/b/d/f2", "/dst/r/b/d/f2"}};
  EXPECT_EQ(got, want);
  // build() only adds to the map, so /a/b/d/f2 from the first list would otherwise remain and
  // spoil the second comparison.
  got.clear();
  // With subdir 0 the directory /a/b/d is still listed, being an object of /a/b itself, but f2
  // inside it is not.
  ASSERT_EQ(build("/a/b", "/*", 0, 1, nullptr, &got), 0);
  const std::map<std::string, std::string> flat = {
      {"/a/b", "/fs/a/b"}, {"/a/b/f1", "/fs/a/b/f1"}, {"/a/b/d", "/fs/a/b/d"}};
  EXPECT_EQ(got, flat) << "without subdirectories only the directory's own objects";
}

// Global because build() passes no user data along with the callback; a test clears it before its
// run.
std::vector<std::string> gFailed;
int recordFailed(int kind, rCallBackData* d, void*, int code, uint64_t, double, int) {
  // Only reports of kind 4 are kept, and only for them is d read.
  if (kind == 4) gFailed.push_back(std::string(d->srcHl) + d->srcLl + " " + std::to_string(code));
  return 140;
}

// Put together plainly, the second object would become /dst/r/a/../evil, which is /dst/r/evil and
// outside the restored directory. One object has ".." in its path and the other as its name, so
// both parts must be checked, while /a/ok is still listed and the build returns 0.
TEST_F(ListBuild, ANameThatWouldLeaveTheDestinationFailsAlone) {
  store("/a", "/ok", false);
  store("/a/..", "/evil", false);
  store("/a", "/..", false);
  gFailed.clear();
  std::map<std::string, std::string> got;
  ASSERT_EQ(build("/a", "/*", 1, 1, "/r", &got, recordFailed), 0);
  const std::map<std::string, std::string> want = {{"/a/ok", "/dst/r/a/ok"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(gFailed.size(), 2u) << "each refused object is reported failed";
}

// /a/one is archived twice, with and without a description. The map therefore ends with 2 names
// while the list holds 3 entries, which is why entries_ is compared too.
TEST_F(ListBuild, EveryArchivedCopyWithItsDescription) {
  archive("/a", "/one", "first set");
  archive("/a", "/two", "second set");
  archive("/a", "/one", "");
  std::map<std::string, std::string> got;
  ASSERT_EQ(build("/a", "/*", 0, 1, nullptr, &got, nullptr, func_Retrieve), 0) << node_.Log();
  const std::map<std::string, std::string> want = {{"/a/one", "/fs/a/one"}, {"/a/two", "/fs/a/two"}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(entries_, 3u) << "both copies of /a/one" << node_.Log();
}

TEST_F(ListBuild, NothingMatched) {
  // The file space is not empty, so the result comes from the path that does not match and not
  // from a server without objects.
  store("/a", "/f", false);
  std::map<std::string, std::string> got;
  // No match is told by the code 2, not by 0 with an empty list.
  EXPECT_EQ(build("/none", "/*", 1, 1, nullptr, &got), 2);
  EXPECT_TRUE(got.empty());
}

}  // namespace
