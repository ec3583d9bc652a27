// The access check of an archive rule against the stand-in: the archive copies that
// count are those of the session's owner; the API client's own specification.
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/rec/attrnet.h"
#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "common/rs/rsaccess.h"
#include "common/ut/base/clitype.h"
#include "restloop_util.h"

namespace {

class AccessRuns : public restlooptest::StandinTree {
 protected:
  // One archive copy hl ll stored under owner, by the client of the given kind (1 the
  // backup-archive client, 2 the API library).
  void archiveAs(const std::string& hl, const std::string& ll, const char* owner, unsigned char client = 1) {
    // The empty file only lends its attributes. The copy's name comes from hl and ll, so /a/doc
    // need not exist in the source tree.
    file("/empty", "");
    Attrib a;
    memset(&a, 0, sizeof a);
    fileSpec_t* src = fmNewFileSpec(src_.path().c_str(), "", "/empty");
    ASSERT_EQ(fioGetAttrib(src, &a, 0), 0);
    fmDeleteFileSpec(src);
    fileSpec_t* f = fmNewFileSpec("/fs", hl.c_str(), ll.c_str());
    fmSetfsID(f, fsId_);
    f->bIsFSCaseSensitive = 1;
    // Zero-filled, so whatever is not set below goes out as zero. The dependent attributes are
    // written behind the header at NA_HDR_LEN, and their size is recorded in the header.
    std::vector<unsigned char> block(NA_OBJINFO_FIXED, 0);
    auto* h = reinterpret_cast<NetAttribHdr*>(block.data());
    AttribToNet(h, &a);
    AttribSetDepAttribSize(h, AttribDepToNetDep(block.data() + NA_HDR_LEN, &a.dep));
    // Set after AttribToNet has filled the header, so that the caller's kind is what gets stored.
    h->client = client;
    std::string descr = "d", who = owner;
    beginTxn();
    ASSERT_EQ(cuArchIns(main_.get(), f, 1, 1, 2, who.data(), descr.data(), block.data(),
                        static_cast<uint32_t>(block.size()), 0, 1),
              0);
    endTxn();
    fmDeleteFileSpec(f);
  }
  // Returns the validator's code, or -1 when no table could be made.
  int check(const char* operand) {
    corrSTable_t* table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    EXPECT_NE(table, nullptr);
    if (!table) return -1;
    EXPECT_EQ(table->ctGetTable(main_.get()), 0);
    // Starts null, so the validator has only the operand to work from. A specification it leaves
    // here is freed below.
    fileSpec_t* f = nullptr;
    const int rc = buValidateAccess(main_.get(), BU_RULE_ARCHIVE, &f, table, operand);
    if (f) fmDeleteFileSpec(f);
    delete_CorrSTable(table);
    return rc;
  }
};

TEST_F(AccessRuns, AnArchiveRuleCountsTheSessionOwnersCopies) {
  start();
  archiveAs("/a", "/doc", "ALICE");
  struct {
    const char* owner;
    int want;
  } rows[] = {{"ALICE", BU_ACCESS_OK}, {"BOB", BU_ACCESS_NO_OBJECT}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.owner);
    main_->sessSetString(SESS_ATTR_OWNER, r.owner);
    EXPECT_EQ(check("/fs/a/*"), r.want) << node_.Log();
  }
}

}  // namespace

namespace {

// The API client hands in its own file specification: the validator queries it as it
// stands (the operand is not parsed) and leaves it the caller's.
class ApiAccessRuns : public AccessRuns {
 protected:
  // The old client type is read before it is overwritten, because TearDown puts it back.
  void SetUp() override {
    start();
    opts_ = main_->sessGetOptions();
    ASSERT_NE(opts_, nullptr);
    ASSERT_EQ(opts_->optGetClientType(&was_), 0);
    ASSERT_EQ(opts_->optSetClientType(ctCLAPI), 0);
  }
  void TearDown() override {
    // opts_ is still null if SetUp stopped before it had the options; then there is nothing to put
    // back.
    if (opts_) opts_->optSetClientType(was_);
    AccessRuns::TearDown();
  }
  clientOptions* opts_ = nullptr;
  cliType_t was_ = ctCLBackup;
};

TEST_F(ApiAccessRuns, TheCallersSpecificationIsQueriedAsItStands) {
  // Stored as kind 2, to go with the API client type that SetUp gives the session.
  archiveAs("/a", "/doc", "ALICE", 2);
  main_->sessSetString(SESS_ATTR_OWNER, "ALICE");
  struct {
    const char* name;
    const char* hl;
    const char* ll;
    int want;
  } rows[] = {
      {"a stored copy", "/a", "/doc", BU_ACCESS_OK},
      {"an empty name is every object of the folder", "/a", "", BU_ACCESS_OK},
      {"no copy of that name", "/a", "/other", BU_ACCESS_NO_OBJECT},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fileSpec_t* f = fmNewFileSpec("/fs", r.hl, r.ll);
    ASSERT_NE(f, nullptr);
    fmSetfsID(f, fsId_);
    f->bIsFSCaseSensitive = 1;
    // The validator gets the address of f and could replace the pointer, so the original is kept
    // for comparison.
    fileSpec_t* given = f;
    // An operand that no parse would turn into this file name.
    EXPECT_EQ(buValidateAccess(main_.get(), BU_RULE_ARCHIVE, &f, nullptr, "no such operand"), r.want) << node_.Log();
    EXPECT_EQ(f, given) << "the file name stays the caller's";
    fmDeleteFileSpec(f);
  }
  // Same name as the stored copy, so only the missing file space id explains BU_ACCESS_NO_FS.
  fileSpec_t* unknown = fmNewFileSpec("/fs", "/a", "/doc");
  ASSERT_NE(unknown, nullptr);
  fmSetfsID(unknown, NULL_FSID);
  EXPECT_EQ(buValidateAccess(main_.get(), BU_RULE_ARCHIVE, &unknown, nullptr, "/fs/a/doc"), BU_ACCESS_NO_FS);
  fmDeleteFileSpec(unknown);
  // The operand names the stored copy, yet a null specification is refused: for this client the
  // operand is no fallback.
  fileSpec_t* none = nullptr;
  EXPECT_EQ(buValidateAccess(main_.get(), BU_RULE_ARCHIVE, &none, nullptr, "/fs/a/doc"), BU_ACCESS_BAD_OPERAND);
}

TEST_F(ApiAccessRuns, TheAnyMatchSpecificationIsTheCallersMarkedForTheSession) {
  fileSpec_t* f = fmNewFileSpec("", "*", "/*");
  ASSERT_NE(f, nullptr);
  fmSetfsID(f, 5);
  // 7 is neither of the values expected below, so a field left untouched would show.
  f->fsCsType = 7;
  fileSpec_t* given = f;
  EXPECT_EQ(buValidateAccess(main_.get(), BU_RULE_BACKUP, &f, nullptr, "*"), BU_ACCESS_OK);
  EXPECT_EQ(f, given);
  EXPECT_EQ(f->fsID, NULL_FSID);
  EXPECT_EQ(f->fsCsType, main_->sessIsUnicodeEnabled() ? 1 : 0);
  fmDeleteFileSpec(f);
}

}  // namespace
