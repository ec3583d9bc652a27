// The verbs against the stand-in server on loopback: objects stored by hand-built
// inserts retrieved, drained and deleted; the option set landing in the store; the
// policy set filling the policy object; the schedule verbs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cuoptqry.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/base/optshared.h"
#include "common/opt/srv/optsrvopt.h"
#include "common/pol/polset.h"
#include "common/sch/cusched.h"
#include "common/ut/base/byteorder.h"
#include "verbs_util.h"

namespace vt {
namespace {

const Bytes kQry = Hex(
    "0034 47 A5  0000 0000  00000001  FE  0000 0008  0008 0001  00000000  00000000  0000 0000  00  00  00"
    "00000000000000  2F686F6D652F752F  18");

class StandinVerbs : public StandinTest {
 protected:
  void start(const std::string& config) { launch(config); }
  // The ids the backup query finds, in the order it answers.
  std::vector<uint64_t> ids() {
    EXPECT_EQ(cuBeginTxn(s_.get()), 0);
    EXPECT_TRUE(sendVerb(s_.get(), kQry));
    s_->sessFlushVerb();
    std::vector<uint64_t> out;
    Bytes v;
    while (recvVerb(s_.get(), &v) && v[2] != 0x13)
      if (v.size() > 37) out.push_back(GetEight(v.data() + 29));
    return out;
  }
  // Reads a retrieve's answer up to its EndTxn: the object ids begun and the data.
  std::string retrieved(std::vector<uint64_t>* begun) {
    std::string data;
    Bytes v;
    while (recvVerb(s_.get(), &v) && v[2] != 0x13) {
      if (v[2] == 0x50) begun->push_back(GetEight(v.data() + 4));
      if (v[2] == 8 && GetFour(v.data() + 4) == 0x100) data.append(v.begin() + 12, v.end());
    }
    return data;
  }
};

TEST_F(StandinVerbs, StoredObjectsAreRetrievedDrainedAndDeleted) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  ASSERT_EQ(txn({kFsAdd}), std::make_pair(1, 0));
  ASSERT_EQ(txn({backIns('f'), ExtData("first body")}), std::make_pair(1, 0));
  ASSERT_EQ(txn({backIns('g'), ExtData("second body")}), std::make_pair(1, 0));
  std::vector<uint64_t> found = ids();
  ASSERT_EQ(found.size(), 2u);

  // Both objects in list order.
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  uint64_t list[] = {found[1], found[0]};
  ASSERT_EQ(cuObjRtrv(s_.get(), list, 2, REPOS_BACKUP, 1), 0);
  ASSERT_EQ(s_->sessFlushVerb(), 0);
  std::vector<uint64_t> begun;
  std::string data = retrieved(&begun);
  EXPECT_EQ(begun, std::vector<uint64_t>(list, list + 2));
  EXPECT_NE(data.find("first body"), std::string::npos);
  EXPECT_NE(data.find("second body"), std::string::npos);

  // The enhanced form, then a retrieve drained after the client gave up on it.
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuObjRtrvEnhanced(s_.get(), list + 1, 1, REPOS_BACKUP, 1, 0), 0);
  ASSERT_EQ(s_->sessFlushVerb(), 0);
  begun.clear();
  EXPECT_EQ(retrieved(&begun), "first body");
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuObjRtrv(s_.get(), list, 2, REPOS_BACKUP, 1), 0);
  ASSERT_EQ(s_->sessFlushVerb(), 0);
  EXPECT_EQ(cuFlushServerStream(s_.get()), 0);
  EXPECT_EQ(Ping(s_.get()), 0) << "the session is in step after the drain";

  // Deleting one by id; the second delete finds nothing.
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuObjectDel(s_.get(), REPOS_BACKUP, found[0]), 0);
  uint8_t vote = 1;
  uint16_t reason = 0;
  ASSERT_EQ(cuEndTxn(s_.get(), &vote, &reason), 0);
  EXPECT_EQ(vote, 1);
  EXPECT_EQ(ids(), std::vector<uint64_t>{found[1]});
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuObjectDel(s_.get(), REPOS_BACKUP, found[0]), 0);
  vote = 1;
  ASSERT_EQ(cuEndTxn(s_.get(), &vote, &reason), 0);
  EXPECT_EQ(vote, 2);
  EXPECT_EQ(reason, 2);
}

TEST_F(StandinVerbs, OptionSetLandsInTheStoreWithItsSources) {
  ASSERT_NO_FATAL_FAILURE(start(
      "client_option 149 0 YES\n"
      "client_option 167 0 /srv\n"
      "client_option 222 1 EXCLUDE.DIR /var/skip\n"
      "client_option 775 1 YES\n"
      "client_option 391 1 x\n"));
  ASSERT_EQ(opts_.optValidateAnyOptionStr("COMPRESSION NO", 1, SRC_FILE), 0);
  clientOptions* saved = optionsP;
  optionsP = &opts_;
  EXPECT_EQ(optSendQuery(s_.get()), 0);
  optionsP = saved;
  EXPECT_EQ(opts_.compression, 0) << "a server default leaves the file's value (418)";
  EXPECT_EQ(opts_.srvOptSetEncryptionDisabled, 0) << "not server-settable (417)";
  uint16_t src = 0;
  ASSERT_TRUE(opts_.optGetSourceEntry(OPTID_DOMAIN, &src));
  EXPECT_NE(src & SRC_SERVER, 0) << "DOMAIN is always applied";
  bool srv = false;
  for (DomainEntryList* d = opts_.domain; d; d = d->next) srv = srv || std::string(d->name) == "/srv";
  EXPECT_TRUE(srv);
  ASSERT_NE(opts_.includeExclude, nullptr);
  ASSERT_NE(opts_.includeExclude->dirExList, nullptr);
  EXPECT_EQ(Ping(s_.get()), 0);
}

TEST_F(StandinVerbs, OptionSetWithIdsNoOptionHasAndWithoutOptions) {
  ASSERT_NO_FATAL_FAILURE(start("client_option 149 1 YES\nfault optqry_bad_ids\n"));
  EXPECT_EQ(optSendQuery(s_.get()), 0);
  EXPECT_EQ(opts_.compression, 1);
  uint16_t src = 0;
  ASSERT_TRUE(opts_.optGetSourceEntry(OPTID_COMPRESSION, &src));
  EXPECT_NE(src & SRC_SERVER_FORCED, 0);
  s_->sessClose();
  s_ = SignedOn(&opts_, *sv_);
  ASSERT_TRUE(s_);
}

TEST_F(StandinVerbs, NoOptionSetEndsWithReasonTwo) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  EXPECT_EQ(optSendQuery(s_.get()), 2);
  EXPECT_EQ(Ping(s_.get()), 0);
}

TEST_F(StandinVerbs, PolicySetFillsThePolicyObject) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  policyObject_t* p = new_PolicyObject(&opts_);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->psqSendQuery(p, s_.get(), nullptr), 0);
  pmPolicyHdr* h = p->psqGetPolHdr(p, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->domainName, "STANDARD");
  ASSERT_NE(h->defaultMC, nullptr);
  ASSERT_NE(h->defaultMC->backupCG, nullptr);
  EXPECT_EQ(h->defaultMC->backupCG->verDataExists, 2);
  EXPECT_EQ(h->defaultMC->backupCG->verDataDeleted, 1);
  ASSERT_NE(h->defaultMC->archiveCG, nullptr);
  S_mclass* std = p->psqGetMC(p, "STANDARD", 0);
  ASSERT_NE(std, nullptr);
  EXPECT_EQ(std->number, 1u);
  EXPECT_EQ(Ping(s_.get()), 0);
  delete_PolicyObject(p);
}

struct PolicyFaultRow {
  const char* name;
  const char* fault;
  int rc;
};

class StandinPolicyFault : public StandinVerbs, public ::testing::WithParamInterface<PolicyFaultRow> {};

// A policy set the client refuses loses nothing it had and leaves the session in step.
TEST_P(StandinPolicyFault, Refused) {
  ASSERT_NO_FATAL_FAILURE(start(std::string("fault ") + GetParam().fault + " nth=2\n"));
  policyObject_t* p = new_PolicyObject(&opts_);
  ASSERT_EQ(p->psqSendQuery(p, s_.get(), nullptr), 0);
  EXPECT_EQ(p->psqSendQuery(p, s_.get(), nullptr), GetParam().rc);
  EXPECT_EQ(Ping(s_.get()), 0);
  delete_PolicyObject(p);
}

INSTANTIATE_TEST_SUITE_P(Rows, StandinPolicyFault,
                         ::testing::Values(PolicyFaultRow{"TwoBackupGroups", "policy_two_cg", 181},
                                           PolicyFaultRow{"NoDefault", "policy_no_default", 183},
                                           PolicyFaultRow{"UnknownItem", "policy_unknown_item", 136}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(StandinVerbs, ScheduleQueryAndList) {
  ASSERT_NO_FATAL_FAILURE(start("funcbits = 6 10 15 23 26\nschedule DAILY ACTION=1 OBJECTS=/home/* DESCRIPTION=Daily DURATION=2 DURUNITS=1\n"
                                "associate DAILY NODE1\n"));
  ScheduledCmd cmd;
  ASSERT_EQ(cuGetSchedCmd(s_.get(), &cmd, 0, "", ""), 0) << sv_->log();
  EXPECT_STREQ(cmd.scheduleName, "DAILY");
  EXPECT_STREQ(cmd.actionName, "Selective");
  EXPECT_STREQ(cmd.objects, "/home/*");
  EXPECT_EQ(cuSendStartOp(s_.get(), &cmd), 0);
  EXPECT_EQ(cuSendSchedResult(s_.get(), &cmd, 0), 0);
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuRequestScheds(s_.get()), 0);
  ScheduleEntry e;
  ASSERT_EQ(cuReceiveScheds(s_.get(), &e), 0);
  EXPECT_STREQ(e.scheduleName, "DAILY");
  EXPECT_STREQ(e.description, "Daily");
  EXPECT_EQ(cuReceiveScheds(s_.get(), &e), 121);
  EXPECT_EQ(Ping(s_.get()), 0);
}

TEST_F(StandinVerbs, OpenRegistrationRegistersTheNode) {
  sv_ = std::make_unique<Standin>(dir_.path(), "open_registration = yes\n");
  ASSERT_GT(sv_->port(), 0);
  s_ = SignedOn(&opts_, *sv_, "NEWNODE", 2);
  ASSERT_TRUE(s_) << sv_->log();
  char verifier[] = "NewPass1";
  char contact[] = "Room 12";
  EXPECT_EQ(cuOpenReg(s_.get(), verifier, contact), 0) << sv_->log();
  EXPECT_STREQ(verifier, "NEWPASS1") << "no complex passwords without bit 51";
  s_->sessClose();
  s_.reset();
  sv_->stop();
  auto rows = sv_->rows("SELECT name, contact FROM nodes WHERE name = 'NEWNODE'");
  ASSERT_EQ(rows.size(), 1u) << sv_->log();
  EXPECT_EQ(rows[0], "NEWNODE|Room 12");
}

}  // namespace
}  // namespace vt
