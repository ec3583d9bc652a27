// The policy set object: items built by hand, the query over a session that answers
// with canned verbs, the management-class options and the include statements' classes.
#include "common/pol/polset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "pol_fixture.h"

using namespace poltest;

namespace {

// Global because the message callback is a plain function pointer and has no way to reach the
// fixture.
std::vector<std::string> gMessages;
void keep(char* text) { gMessages.emplace_back(text ? text : ""); }

// Options go into the store first, through opt, and query then loads a set through the canned
// session. Tests of the buffer path make their own policy object without a store.
class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installFakeLayer();
    nlsOutFn out[NLS_CALLBACKS];
    // Every output channel leads to the same function, so a message is caught whichever one it
    // takes.
    for (auto& f : out) f = keep;
    newNlsGlobalObject(out, 0);
    nlsReturnInfo_t info{};
    ASSERT_EQ(0, nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"));
    // Drops whatever start-up printed, so that tests can count messages exactly.
    gMessages.clear();
    ASSERT_TRUE(o.usable());
    o.validMode = VM_SYSFILE;
  }
  void TearDown() override {
    delete_PolicyObject(p);
    sessInstallLayerFuncs(nullptr);
    nlterm();
    destroyNlsGlobalObject();
  }
  int opt(const char* keyword, const char* value, int line = 0) {
    return o.optValidateOption(value, keyword, line ? line : ++line_, 1, SRC_FILE);
  }
  // Answers the query with one response of items and a committed end.
  int query(const Bytes& items, const char* node = nullptr) {
    // The object is made at the first query and reused afterwards, so a second call in a test is a
    // reload that has to release the set before it.
    if (!p) p = new_PolicyObject(&o);
    s.answers = {psQryResp(items), endTxn()};
    return p->psqSendQuery(p, &s, node);
  }
  // Joins the names in list order, so a test can check content and order in one comparison.
  std::string names(const pmPolicyHdr* h) {
    std::string out;
    for (const S_mclass* mc = h->classes; mc; mc = mc->next) out += std::string(out.empty() ? "" : ",") + mc->name;
    return out;
  }
  // A member, so it is destroyed only after TearDown has deleted the policy object that refers to
  // it.
  clientOptions o;
  PolicySession s;
  policyObject_t* p = nullptr;
  int line_ = 0;
};

// The backup and archive gaps are deliberate: A has only a backup copy group, C only an archive
// one, and B, the default, has both.
const Bytes kThree = cat({header("B", 100), mclass("A", 1, bcg(11, 10)), mclass("B", 2, cat({bcg(21, 60), acg(22, 365)})),
                          mclass("C", 3, acg(32, 30))});

TEST_F(PolicyTest, ClassesFromABufferAreListedNewestFirstAndLookedUp) {
  // A null store is enough here, as nothing in a buffer load needs options.
  p = new_PolicyObject(nullptr);
  ASSERT_EQ(p->psqSetObjectFromVerbPsDataBuf(p, 0, kThree.data(), kThree.size(), 0), 0);
  pmPolicyHdr* h = p->psqGetPolHdr(p, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(p->psqGetPolHdr(p, 0), nullptr) << "the own node's set was not queried";
  EXPECT_EQ(names(h), "C,B,A");
  // DEFAULT is kept apart from the list: it is neither counted here nor measured for the longest
  // name.
  EXPECT_EQ(h->numMCs, 3);
  EXPECT_EQ(h->longestMCName, 1);
  EXPECT_STREQ(h->domainName, "STANDARD");
  EXPECT_STREQ(h->psName, "ACTIVE");
  EXPECT_EQ(GetTwo(h->actDate.year), 2025);
  EXPECT_EQ(h->actDate.day, 24);
  EXPECT_EQ(h->gpBackRet, 30);
  EXPECT_EQ(h->gpArchRet, 365);
  EXPECT_EQ(h->hasBackupCG, 1);
  EXPECT_EQ(h->hasArchiveCG, 1);

  // The list is an array ended by a null pointer, in the reverse of the header's order, which here
  // is also the alphabet's.
  char** list = p->psqGetMCList(p, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0], "A");
  EXPECT_STREQ(list[1], "B");
  EXPECT_STREQ(list[2], "C");
  EXPECT_EQ(list[3], nullptr);
  // One free releases the array; the names in it are not freed one by one.
  free(list);

  // All of these ask for the default class. It has the number 100 from the header but the copy
  // groups of class B, whose own number is 2.
  for (const char* name : {static_cast<const char*>(nullptr), "", "DEFAULT"}) {
    S_mclass* d = p->psqGetMC(p, name, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "DEFAULT");
    EXPECT_EQ(d->number, 100u);
    ASSERT_NE(d->backupCG, nullptr) << "a copy of class B";
    EXPECT_EQ(d->backupCG->retainOnlyVers, 60);
  }
  S_mclass* b = p->psqGetMC(p, "B", 1);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->description, "class B");
  EXPECT_EQ(b->spaceMgTech, 3);
  EXPECT_EQ(b->backupCG->number, 21u);
  EXPECT_EQ(b->backupCG->verDataExists, 2);
  EXPECT_EQ(b->backupCG->retainExtraVers, 30);
  EXPECT_EQ(b->backupCG->copySer, 2);
  EXPECT_STREQ(b->backupCG->destination, "BACKUPPOOL");
  EXPECT_EQ(b->archiveCG->retainVers, 365);
  EXPECT_EQ(p->psqGetMC(p, "b", 1), nullptr) << "names compare exactly";
  EXPECT_STREQ(p->psqGetMC_N(p, 3, 1)->name, "C");
  EXPECT_STREQ(p->psqGetMC_N(p, 100, 1)->name, "DEFAULT");
  EXPECT_STREQ(p->psqGetMC_N(p, 77, 1)->name, "<Unknown>");
  EXPECT_STREQ(p->psqGetMCName(p, 900, 1), "<Grace Period>");
  // 900 is the grace-period number from the header, so it is recognised without any class item
  // carrying it.
  EXPECT_EQ(p->psqGetMC_N(p, 900, 1)->number, 900u);

  // keep 1 adds to the set; keep 0 starts again.
  Bytes more = mclass("D", 4);
  ASSERT_EQ(p->psqSetObjectFromVerbPsDataBuf(p, 0, more.data(), more.size(), 1), 0);
  EXPECT_EQ(names(p->psqGetPolHdr(p, 1)), "D,C,B,A");
  // The same buffer as before, but now A, B and C are gone.
  ASSERT_EQ(p->psqSetObjectFromVerbPsDataBuf(p, 0, more.data(), more.size(), 0), 0);
  EXPECT_EQ(names(p->psqGetPolHdr(p, 1)), "D");
}

struct BadBuffer {
  const char* name;
  Bytes items;
  int rc;
};

// Most entries are written byte by byte, because the item helpers always produce a correct length.
std::vector<BadBuffer> badBuffers() {
  // A walk that advanced by this length would stay on the same item forever.
  Bytes zeroLength = {0, 0, 0x07, 0xDA};
  // The second item has three bytes left, fewer than its own four-byte header, so even its code
  // cannot be read in full.
  Bytes shortTail = cat({text(PS_ITEM_DOMAIN, "X"), Bytes{0, 8, 0x07}});
  Bytes pastEnd = {0, 40, 0x07, 0xDA, 'X'};
  // A class of 16 bytes whose name item claims 20.
  Bytes nested = {0, 16, 0x0B, 0xB8, 0, 20, 0x0B, 0xC2, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  // Two bytes of data where this number takes four.
  Bytes shortNumber = item(PS_ITEM_DEFMCNUM, Bytes{0, 1});
  Bytes shortDate = item(PS_ITEM_ACTDATE, Bytes{7, 0xE9, 1});
  // The short number sits two levels down, in a copy group inside a class, so the error has to
  // travel up through both.
  Bytes shortInGroup = mclass("A", 1, item(PS_ITEM_BACKCG, u16(CG_ITEM_NUMBER, 5)));
  // Unknown codes are treated by level: an error directly in the policy set, but skipped inside a
  // class or a copy group. A second copy group of the same kind has a return code of its own.
  return {
      {"EmptyBufferIsAnEmptySet", {}, 0},
      {"ZeroLengthNeverLoops", zeroLength, RC_PROTOCOL},
      {"LengthUnderTheHeader", {0, 3, 0x07, 0xDA}, RC_PROTOCOL},
      {"FewerThanAHeaderLeft", shortTail, RC_PROTOCOL},
      {"LengthPastTheBuffer", pastEnd, RC_PROTOCOL},
      {"NestedItemPastItsParent", nested, RC_PROTOCOL},
      {"NumberShorterThanItsWidth", shortNumber, RC_PROTOCOL},
      {"DateShorterThanSevenBytes", shortDate, RC_PROTOCOL},
      {"NumberOfACopyGroupTooShort", shortInGroup, RC_PROTOCOL},
      {"UnknownPolicySetItem", u32(2999, 1), RC_PROTOCOL},
      {"UnknownClassItemIsSkipped", mclass("A", 1, u32(3999, 1)), 0},
      {"UnknownCopyGroupItemIsSkipped", mclass("A", 1, item(PS_ITEM_BACKCG, u32(4999, 1))), 0},
      {"TwoBackupCopyGroups", mclass("A", 1, cat({bcg(1, 1), bcg(2, 2)})), PS_RC_TWO_BCG},
      {"TwoArchiveCopyGroups", mclass("A", 1, cat({acg(1, 1), acg(2, 2)})), PS_RC_TWO_ACG},
  };
}

// No fixture is needed, since the items are applied to a bare header without a policy object or a
// session.
class BadItems : public ::testing::TestWithParam<BadBuffer> {};

TEST_P(BadItems, EachItemLiesInsideItsParent) {
  pmPolicyHdr* h = psqNewPolicyHdr();
  ASSERT_NE(h, nullptr);
  const Bytes& b = GetParam().items;
  // An empty vector is passed as null with size 0, which must count as an empty set.
  EXPECT_EQ(psqApplyItems(h, b.empty() ? nullptr : b.data(), b.size()), GetParam().rc);
  // The header stays with the caller even when applying the items failed.
  psqFreePolicyHdr(h);
}

INSTANTIATE_TEST_SUITE_P(Items, BadItems, ::testing::ValuesIn(badBuffers()),
                         [](const ::testing::TestParamInfo<BadBuffer>& i) { return std::string(i.param.name); });

TEST_F(PolicyTest, TheQuerySendsPSQryForTheUpperCasedNodeAndKeepsTheOwnSet) {
  // The session's node is NODE1, so the upper-cased name is the own node and the set lands under
  // index 0.
  ASSERT_EQ(query(kThree, "node1"), 0);
  ASSERT_EQ(s.sent.size(), 1u);
  // The length 13 is eight bytes of header plus five letters. The node name is described by offset
  // 0 and length 5.
  const Bytes want = {0, 13, VB_PSQry, VB_MAGIC, 0, 0, 0, 5, 'N', 'O', 'D', 'E', '1'};
  EXPECT_EQ(s.sent[0], want);
  EXPECT_EQ(s.beginTxns, 1);
  ASSERT_NE(p->psqGetPolHdr(p, 0), nullptr);
  EXPECT_EQ(names(p->psqGetPolHdr(p, 0)), "C,B,A");

  // Another node's set goes beside it; the own node again releases it.
  ASSERT_EQ(query(mclass("X", 9, bcg(1, 1)), "OTHER"), PS_RC_NO_DEFAULT_MC);
  // Index 1 falls back to the own set when no other node's set is loaded.
  EXPECT_EQ(p->psqGetPolHdr(p, 1), p->psqGetPolHdr(p, 0)) << "a failed query leaves no set";
  ASSERT_EQ(query(cat({header("X"), mclass("X", 9, bcg(1, 1))}), "OTHER"), 0);
  EXPECT_EQ(names(p->psqGetPolHdr(p, 1)), "X");
  EXPECT_EQ(names(p->psqGetPolHdr(p, 0)), "C,B,A");
  ASSERT_EQ(query(kThree, "NODE1"), 0);
  // Equal pointers show that the set of OTHER is gone and index 1 falls back again.
  EXPECT_EQ(p->psqGetPolHdr(p, 1), p->psqGetPolHdr(p, 0));

  // Disabled: nothing is sent.
  p->psqDisableQuery(p);
  // Emptied first, so that anything sent from here on would show.
  s.sent.clear();
  EXPECT_EQ(p->psqSendQuery(p, &s, nullptr), 0);
  EXPECT_TRUE(s.sent.empty());
}

// Reason 2 of an abort is turned into PS_RC_NO_MATCH, while other reasons such as 11 come back
// unchanged. The first row shows that a set may be spread over several responses.
TEST_F(PolicyTest, AnswersThatEndTheQuery) {
  p = new_PolicyObject(&o);
  struct Case {
    const char* what;
    std::deque<Bytes> answers;
    int rc;
  } cases[] = {
      {"responses split over two verbs", {psQryResp(header("A")), psQryResp(mclass("A", 1, bcg(1, 1))), endTxn()}, 0},
      {"no default class", {psQryResp(mclass("A", 1)), endTxn()}, PS_RC_NO_DEFAULT_MC},
      {"abort with reason 2", {psQryResp(kThree), endTxn(2, 2)}, PS_RC_NO_MATCH},
      {"abort with another reason", {endTxn(2, 11)}, 11},
      {"another verb", {Bytes{0, 4, 0x55, VB_MAGIC}}, RC_PROTOCOL},
      {"a response whose field lies past its end", {Bytes{0, 9, VB_PSQryResp, VB_MAGIC, 0, 0, 0, 4, 0}}, RC_PROTOCOL},
      {"a bad item", {psQryResp(Bytes{0, 0, 0, 0})}, RC_PROTOCOL},
      {"the connection fails", {}, -50},
  };
  // One policy object serves all the rows, so each failure also has to drop a set that an earlier
  // row loaded.
  for (Case& c : cases) {
    s.answers = c.answers;
    EXPECT_EQ(p->psqSendQuery(p, &s, nullptr), c.rc) << c.what;
    // In these rows a set exists exactly when the code is 0. An unknown class option is different:
    // it returns a code and keeps the set.
    EXPECT_EQ(p->psqGetPolHdr(p, 0) != nullptr, c.rc == 0) << c.what;
  }
}

TEST_F(PolicyTest, AnUnknownARCHMCCompletesTheQueryWith187) {
  ASSERT_EQ(opt("ARCHMC", "nosuch"), 0);
  // The code reports the bad option, but the set is loaded and usable, as the next check shows.
  ASSERT_EQ(query(kThree), PS_RC_BAD_MC);
  ASSERT_NE(p->psqGetPolHdr(p, 0), nullptr);
  overRideMC* arch = p->psqGetOverRideMC(p, PS_OVR_ARCHMC);
  ASSERT_NE(arch, nullptr);
  EXPECT_STREQ(arch->name, "NOSUCH");
  // The record keeps the name it could not resolve; only the class pointer is null.
  EXPECT_EQ(arch->mcP, nullptr);
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC)->mcP, nullptr) << "ARCHMC names the archive directory class";
}

TEST_F(PolicyTest, ARCHMCAndBACKMCNameTheirClasses) {
  // Given in lower case and found as C: option values are upper-cased, since class names compare
  // exactly.
  ASSERT_EQ(opt("ARCHMC", "c"), 0);
  ASSERT_EQ(opt("BACKMC", "default"), 0);
  ASSERT_EQ(query(kThree), 0);
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_ARCHMC)->mcP->name, "C");
  // No archive directory class was set, so ARCHMC supplies it.
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC)->mcP->name, "C");
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_BACKMC)->mcP->name, "DEFAULT");
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_DIRMC), p->psqGetOverRideMC(p, PS_OVR_BACKMC))
      << "BACKMC also decides the directories";
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_VMMC)->mcP, nullptr);
  // An index without a record gives null, not an empty record.
  EXPECT_EQ(p->psqGetOverRideMC(p, 11), nullptr);
}

// Texts arrive in the server's code set: 22 (EBCDIC) is converted, 21 kept.
TEST_F(PolicyTest, TextsAreConvertedFromTheServersCodeSet) {
  p = new_PolicyObject(nullptr);
  // "B" and "AB" in EBCDIC.
  const std::string b = "\xC2";
  Bytes described = cat({text(PS_ITEM_DOMAIN, "\xC1\xC2"), text(PS_ITEM_DEFMC, b), u32(PS_ITEM_DEFMCNUM, 100),
                         item(PS_ITEM_MCLASS, cat({text(MC_ITEM_NAME, b), u32(MC_ITEM_NUMBER, 2),
                                                   text(MC_ITEM_DESC, "\xC1\xC2")}))});
  // The second argument is the code set of the buffer's texts. The class name is converted as
  // well, or the lookup of "B" below would fail.
  ASSERT_EQ(p->psqSetObjectFromVerbPsDataBuf(p, 22, described.data(), described.size(), 0), 0);
  EXPECT_STREQ(p->psqGetPolHdr(p, 1)->domainName, "AB");
  S_mclass* mc = p->psqGetMC(p, "B", 1);
  ASSERT_NE(mc, nullptr);
  EXPECT_STREQ(mc->description, "AB");
  // The same bytes declared as 21 are stored unchanged.
  ASSERT_EQ(p->psqSetObjectFromVerbPsDataBuf(p, 21, described.data(), described.size(), 0), 0);
  EXPECT_STREQ(p->psqGetPolHdr(p, 1)->domainName, "\xC1\xC2");

  // The query takes the code set of the session.
  delete_PolicyObject(p);
  p = nullptr;
  s.serverCodeSet = 22;
  ASSERT_EQ(query(described), 0);
  EXPECT_STREQ(p->psqGetMC(p, "B", 0)->description, "AB");
}

// The override references are the option store's own records.
TEST_F(PolicyTest, OverridesAreTheStoresRecords) {
  ASSERT_EQ(opt("ARCHMC", "c"), 0);
  ASSERT_EQ(query(kThree), 0);
  // Addresses are compared, not contents: resolving a class writes straight into the option store.
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_ARCHMC), &o.archMcRecord);
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_BACKMC), &o.backMcRecord);
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_DIRMC), &o.dirMcRecord);
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC), &o.archDirMcRecord);
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_VMMC), &o.vmMcRecord);
  ASSERT_NE(o.archMcRecord.mcP, nullptr);
  EXPECT_STREQ(o.archMcRecord.mcP->name, "C");
  EXPECT_STREQ(o.archMc, "C") << "the store's text, upper-cased";

  // A name already in the store's archive-directory record keeps it from being chosen.
  o.archDirMcRecord = {"A", nullptr};
  ASSERT_EQ(query(kThree), 0);
  // ARCHMC would have put C here. Because the record already holds a name, the choice is not made
  // and the pointer stays null.
  EXPECT_EQ(o.archDirMcRecord.mcP, nullptr);
  // ARCHMC set again after the update is what the next query resolves.
  ASSERT_EQ(opt("ARCHMC", "b"), 0);
  ASSERT_EQ(query(kThree), 0);
  EXPECT_STREQ(o.archMcRecord.mcP->name, "B");
}

// A record an override displaced, or one a failed reload left, never names a class of a
// set that is gone: it names one of the current set, or none.
TEST_F(PolicyTest, ReloadsLeaveNoRecordOnAFreedSet) {
  ASSERT_EQ(opt("ARCHMC", "c"), 0);
  ASSERT_EQ(query(kThree), 0);
  ASSERT_NE(o.archDirMcRecord.mcP, nullptr);
  // These point at the store's own records, to be put back further down.
  overRideMC* saved[2] = {p->psqGetOverRideMC(p, PS_OVR_ARCHMC), p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC)};
  // A local record, so both places that refer to it are switched back before the test ends.
  overRideMC record{"B", p->psqGetMC(p, "B", 0)};
  p->psqSetOverRideMC(p, PS_OVR_ARCHMC, &record);
  p->psqSetOverRideMC(p, PS_OVR_ARCHDIRMC, &record);
  ASSERT_EQ(query(kThree), 0);
  // The reload freed the class this record pointed to, and its name was looked up again in the new
  // set.
  EXPECT_EQ(record.mcP, p->psqGetMC(p, "B", 0)) << "the override, resolved again";
  p->psqSetOverRideMC(p, PS_OVR_ARCHMC, saved[0]);
  p->psqSetOverRideMC(p, PS_OVR_ARCHDIRMC, saved[1]);
  // Comparing with a fresh lookup proves the pointer belongs to the current set and is not merely
  // non-null.
  for (overRideMC* r : {&o.archMcRecord, &o.archDirMcRecord})
    EXPECT_TRUE(r->mcP == nullptr || r->mcP == p->psqGetMC(p, r->mcP->name, 0)) << "a displaced record";
  ASSERT_EQ(query(kThree), 0);
  EXPECT_STREQ(o.archMcRecord.mcP->name, "C") << "the next load resolves the put-back records";

  // A reload the server aborts frees the set and resolves nothing.
  s.answers = {endTxn(2, 11)};
  ASSERT_EQ(p->psqSendQuery(p, &s, nullptr), 11);
  ASSERT_EQ(p->psqGetPolHdr(p, 0), nullptr);
  // With no set left there is nothing a record could name, so every one must be null.
  for (overRideMC* r : {&o.archMcRecord, &o.archDirMcRecord, &o.dirMcRecord, &o.backMcRecord})
    EXPECT_EQ(r->mcP, nullptr);
}

// A reload that ends before the include statements are bound (DIRMC ignored for a proxy
// node) leaves no statement bound to the set it freed: a statement without a class is
// bound by its name when it is used.
TEST_F(PolicyTest, AReloadThatBindsNothingLeavesNoStatementOnTheFreedSet) {
  ASSERT_EQ(opt("INCLUDE", "/data/.../* a"), 0);
  ASSERT_EQ(query(kThree), 0);
  mxInclExcl* rule = p->psqGetInclExcl(p, PS_LIST_INCLEXCL);
  ASSERT_NE(rule, nullptr);
  ASSERT_NE(rule->boundClass, nullptr);
  // The name cannot be resolved, and for a proxy node that ends the load early with code 0, before
  // the statements get their classes.
  ASSERT_EQ(opt("DIRMC", "nosuch"), 0);
  s.proxy = true;
  ASSERT_EQ(query(kThree), 0);
  // Null is acceptable here. A class pointer is acceptable only if a lookup in the current set
  // finds the same object.
  for (mxInclExcl* r = p->psqGetInclExcl(p, PS_LIST_INCLEXCL); r; r = r->next) {
    if (r->boundClass) {
      EXPECT_EQ(r->boundClass, p->psqGetMC(p, static_cast<S_mclass*>(r->boundClass)->name, 0)) << "a class of the set in use";
    }
  }
  // A reload that binds them binds them to the new set.
  s.proxy = false;
  ASSERT_EQ(opt("DIRMC", "b"), 0);
  ASSERT_EQ(query(kThree), 0);
  // The reload makes new class objects, so equal pointers show that the statement was bound again.
  EXPECT_EQ(p->psqGetInclExcl(p, PS_LIST_INCLEXCL)->boundClass, p->psqGetMC(p, "A", 0));
}

// Every policy object made on a store shares its records and statements: freeing one
// object's set forgets only what names that set, never what another object resolved.
TEST_F(PolicyTest, FreeingOneObjectsSetLeavesWhatAnotherResolved) {
  ASSERT_EQ(opt("INCLUDE", "/data/.../* a"), 0);
  ASSERT_EQ(query(kThree), 0);
  policyObject_t* q = new_PolicyObject(&o);
  ASSERT_NE(q, nullptr);
  s.answers = {psQryResp(kThree), endTxn()};
  // The second object resolves the shared records and statements once more, so from here they name
  // classes of its set and no longer those of the first.
  ASSERT_EQ(q->psqSendQuery(q, &s, nullptr), 0);
  delete_PolicyObject(p);
  p = nullptr;
  ASSERT_NE(o.dirMcRecord.mcP, nullptr);
  // The lookup goes through the second object, so a pointer into the deleted set would not match.
  EXPECT_EQ(o.dirMcRecord.mcP, q->psqGetMC(q, o.dirMcRecord.mcP->name, 0));
  ASSERT_NE(o.archDirMcRecord.mcP, nullptr);
  EXPECT_EQ(o.archDirMcRecord.mcP, q->psqGetMC(q, o.archDirMcRecord.mcP->name, 0));
  EXPECT_EQ(q->psqGetInclExcl(q, PS_LIST_INCLEXCL)->boundClass, q->psqGetMC(q, "A", 0));
  delete_PolicyObject(q);
  // The last object's set is gone, and now the records have to be cleared.
  for (overRideMC* r : {&o.dirMcRecord, &o.archDirMcRecord}) EXPECT_EQ(r->mcP, nullptr);
}

TEST_F(PolicyTest, DirectoryClassesWithoutOptions) {
  // Received A, B, C, D: listed D, C, B, A.  B and D keep archives 30 days, C longer
  // but only for the native destination.
  Bytes items = cat({header("A"), mclass("A", 1, cat({bcg(1, 5), acg(1, 10)})), mclass("B", 2, cat({bcg(2, 90), acg(2, 30)})),
                     mclass("C", 3, acg(3, 400, 1)), mclass("D", 4, cat({bcg(4, 90), acg(4, 30)}))});
  // For archive directories C's 400 days do not count because of its native destination, so B and
  // D tie at 30 and D comes first in the list. For backups B and D tie at 90, with the same
  // outcome.
  ASSERT_EQ(query(items), 0);
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC)->mcP->name, "D") << "the earlier of two equal ones";
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_DIRMC)->mcP->name, "D") << "the longest only-version retention";

  // A server with feature 9: the default class when it has an archive copy group.
  s.features = {9};
  ASSERT_EQ(query(items), 0);
  // The default is A, which does have an archive copy group, so its shorter retention no longer
  // matters.
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC)->mcP->name, "DEFAULT");
  // The default C has only a backup copy group here, which forces a choice. B and D share the
  // lowest value, 5, and the list order D, C, B, A decides.
  Bytes noDefaultArchive = cat({header("C"), mclass("A", 1, acg(1, 10)), mclass("B", 2, acg(2, 5)),
                                mclass("C", 3, bcg(3, 1)), mclass("D", 4, acg(4, 5))});
  ASSERT_EQ(query(noDefaultArchive), 0);
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC)->mcP->name, "D") << "the fewest versions, first in the list";

  // On a NAS session only native destinations count.
  s.platform = "KVTNAS";
  // Feature 9 is dropped, so that the preference for the default class does not interfere.
  s.features.clear();
  ASSERT_EQ(query(items), 0);
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_ARCHDIRMC)->mcP->name, "C");
  // None of the backup copy groups has a native destination, so no directory class can be chosen.
  EXPECT_EQ(p->psqGetOverRideMC(p, PS_OVR_DIRMC)->mcP, nullptr);
}

TEST_F(PolicyTest, DIRMCCodes) {
  ASSERT_EQ(opt("DIRMC", "c"), 0);
  EXPECT_EQ(query(kThree), PS_RC_DIRMC_NO_BCG) << "class C has no backup copy group";

  // A store of its own, so the DIRMC given to the fixture's store plays no part.
  clientOptions o2;
  o2.validMode = VM_SYSFILE;
  ASSERT_EQ(o2.optValidateOption("nosuch", "DIRMC", 1, 1, SRC_FILE), 0);
  policyObject_t* q = new_PolicyObject(&o2);
  s.answers = {psQryResp(kThree), endTxn()};
  EXPECT_EQ(q->psqSendQuery(q, &s, nullptr), PS_RC_BAD_DIRMC);
  s.proxy = true;
  s.answers = {psQryResp(kThree), endTxn()};
  // The same unknown name that failed above passes now, and the record is left without a class.
  EXPECT_EQ(q->psqSendQuery(q, &s, nullptr), 0) << "ignored for a proxy node";
  EXPECT_EQ(q->psqGetOverRideMC(q, PS_OVR_DIRMC)->mcP, nullptr);
  // Turned off again, so that the next result depends on the platform alone.
  s.proxy = false;
  s.platform = "KVTNAS";
  s.answers = {psQryResp(kThree), endTxn()};
  EXPECT_EQ(q->psqSendQuery(q, &s, nullptr), 0) << "ignored for a NAS backup";
  // Deleted while its option store still exists.
  delete_PolicyObject(q);

  clientOptions o3;
  o3.validMode = VM_SYSFILE;
  ASSERT_EQ(o3.optValidateOption("b", "DIRMC", 1, 1, SRC_FILE), 0);
  q = new_PolicyObject(&o3);
  s.platform = "Solaris";
  s.answers = {psQryResp(kThree), endTxn()};
  EXPECT_EQ(q->psqSendQuery(q, &s, nullptr), 0);
  EXPECT_STREQ(q->psqGetOverRideMC(q, PS_OVR_DIRMC)->mcP->name, "B");
  delete_PolicyObject(q);
}

// A DIRMC text put into the store in lower case after the option parser (as the GUI
// agent's options do) is looked up upper-cased, and the store's text is upper-cased.
TEST_F(PolicyTest, ADIRMCSetInLowerCaseIsLookedUpUpperCased) {
  ASSERT_EQ(opt("DIRMC", "b"), 0);
  ASSERT_STREQ(o.dirMc, "B");
  // Writes into the store's own text, past the parser that would have upper-cased it.
  o.dirMc[0] = 'b';
  ASSERT_EQ(query(kThree), 0);
  ASSERT_NE(p->psqGetOverRideMC(p, PS_OVR_DIRMC)->mcP, nullptr);
  EXPECT_STREQ(p->psqGetOverRideMC(p, PS_OVR_DIRMC)->mcP->name, "B");
  EXPECT_STREQ(o.dirMc, "B");
}

TEST_F(PolicyTest, IncludeStatementsGetTheirClassesAndUnknownNamesTheDefault) {
  ASSERT_EQ(opt("INCLUDE", "/data/.../* a"), 0);
  // A fixed line number, so that the message can be checked for it.
  ASSERT_EQ(opt("INCLUDE", "/data/x/* nosuch", 12), 0);
  ASSERT_EQ(opt("INCLUDE", "/data/y/*"), 0);
  ASSERT_EQ(opt("INCLUDE.SIZE", "/big/* c size=100"), 0);
  ASSERT_EQ(query(kThree), 0);
  // The statements are listed newest first, so the walk meets /data/y, /data/x and then the first
  // one.
  const mxInclExcl* y = o.includeExclude->fileInExList;
  const mxInclExcl* x = y->next;
  const mxInclExcl* a = x->next;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(static_cast<S_mclass*>(a->boundClass)->name, "A");
  EXPECT_STREQ(static_cast<S_mclass*>(x->boundClass)->name, "DEFAULT");
  EXPECT_STREQ(static_cast<S_mclass*>(y->boundClass)->name, "DEFAULT");
  // Size rules are kept in a list of their own, and it is bound as well.
  EXPECT_STREQ(static_cast<S_mclass*>(o.includeExclude->sizeList->boundClass)->name, "C");
  // Just one message: a statement that names no class takes the default silently, and only the
  // unknown name is reported.
  ASSERT_EQ(gMessages.size(), 1u);
  EXPECT_NE(gMessages[0].find("'NOSUCH'"), std::string::npos) << gMessages[0];
  EXPECT_NE(gMessages[0].find("line 12"), std::string::npos) << gMessages[0];
}

TEST_F(PolicyTest, TheUpdateTakesTheStoresListsAndAuditLogging) {
  ASSERT_EQ(opt("EXCLUDE.DIR", "/skip"), 0);
  // Set before the policy object is made, because the object takes its value from the store then,
  // without a query.
  o.auditLogging = 4;
  p = new_PolicyObject(&o);
  EXPECT_EQ(p->psqGetDirExcl(p, PS_LIST_DIREXCL), o.includeExclude->dirExList);
  EXPECT_NE(p->psqGetDirExcl(p, PS_LIST_DIREXCL), nullptr);
  EXPECT_EQ(p->psqGetInclExcl(p, PS_LIST_INCLEXCL), nullptr);
  EXPECT_EQ(p->psqPolicyGetAuditLogging(p), 4);
  ASSERT_EQ(opt("INCLUDE", "/a/*"), 0);
  // The statement was added after the object was made and is visible at once, since the object
  // refers to the list head and holds no copy of it.
  EXPECT_EQ(p->psqGetInclExcl(p, PS_LIST_INCLEXCL), o.includeExclude->fileInExList) << "a reference to the list head";
  // A null reference is allowed and reads as an empty list.
  p->psqSetInclExcl(p, PS_LIST_INCLEXCL, nullptr);
  EXPECT_EQ(p->psqGetInclExcl(p, PS_LIST_INCLEXCL), nullptr);
}

}  // namespace
