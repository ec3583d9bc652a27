// The access check of an archive rule against the stand-in: the archive copies that
// count are those of the session's owner.
#include <cstring>
#include <string>
#include <vector>

#include "common/ba/rec/attrnet.h"
#include "common/com/sessattrids.h"
#include "common/fs/corrstable.h"
#include "common/rs/rsaccess.h"
#include "restloop_util.h"

namespace {

class AccessRuns : public restlooptest::StandinTree {
 protected:
  // One archive copy hl ll stored under owner.
  void archiveAs(const std::string& hl, const std::string& ll, const char* owner) {
    file("/empty", "");
    Attrib a;
    memset(&a, 0, sizeof a);
    fileSpec_t* src = fmNewFileSpec(src_.path().c_str(), "", "/empty");
    ASSERT_EQ(fioGetAttrib(src, &a, 0), 0);
    fmDeleteFileSpec(src);
    fileSpec_t* f = fmNewFileSpec("/fs", hl.c_str(), ll.c_str());
    fmSetfsID(f, fsId_);
    f->bIsFSCaseSensitive = 1;
    std::vector<unsigned char> block(NA_OBJINFO_FIXED, 0);
    auto* h = reinterpret_cast<NetAttribHdr*>(block.data());
    AttribToNet(h, &a);
    AttribSetDepAttribSize(h, AttribDepToNetDep(block.data() + NA_HDR_LEN, &a.dep));
    std::string descr = "d", who = owner;
    beginTxn();
    ASSERT_EQ(cuArchIns(main_.get(), f, 1, 1, 2, who.data(), descr.data(), block.data(),
                        static_cast<uint32_t>(block.size()), 0, 1),
              0);
    endTxn();
    fmDeleteFileSpec(f);
  }
  int check(const char* operand) {
    corrSTable_t* table = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    EXPECT_NE(table, nullptr);
    if (!table) return -1;
    EXPECT_EQ(table->ctGetTable(main_.get()), 0);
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
