// The LDAP fail-over source over scripted sources: which server answers, when the
// first one is asked again, and what an exhausted list says.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "kit/core/keystore/ntxdirmanager.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/ssl/ssldatasrc.h"

namespace {

// Set back to 1000 by SetUp, so a period of 300 ends at 1300 in each test.
int64_t g_now = 1000;
int64_t fixedClock() { return g_now; }

// A source whose answers the test sets: up (a list) or down (an exception); counts
// what it was asked.  Duplicates share the script.
struct Script {
  // The maps are read with operator[], so an id that was never set counts as down, asked zero
  // times and copyable.
  std::map<int, bool> up;
  std::map<int, int> asked;
  std::map<int, bool> copyFails;  // duplicate() raises
  // Makes a server that is down return a null pointer instead of raising an exception.
  bool nullAnswer = false;
};

class ScriptedSource : public NTXDataSource {
 public:
  // The script is borrowed, not owned: it must outlive the source and all its copies. The fixture
  // holds it as a member, while the sources live in locals of the test body.
  ScriptedSource(Script* s, int id) : d_s(s), d_id(id) {}
  NTXDataSource* duplicate() const override {
    if (d_s->copyFails[d_id]) throw NTXDIRException(NTX_SRC, __LINE__, 576003, NTXString("no copy"));
    return new ScriptedSource(d_s, d_id);
  }
  NTXASNCertificateContainer* getCACertificates(const NTXASNx500Name&) override { return nullptr; }
  NTXASNCertificateContainer* getUserCertificates(const NTXASNx500Name&) override { return nullptr; }
  NTXASNCRLContainer* getARLs(const NTXASNx500Name& n) override { return getCRLs(n); }
  NTXASNCRLContainer* getCRLs(const NTXASNx500Name&) override {
    // Counted before the outcome is decided, so failed requests show in the totals too.
    ++d_s->asked[d_id];
    if (!d_s->up[d_id]) {
      if (d_s->nullAnswer) return nullptr;
      throw NTXDIRException(NTX_SRC, __LINE__, 576003, NTXString("server down"));
    }
    // An empty container is still an answer; only a null pointer or an exception is a failure.
    return new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
  }
  NTXASNCRLContainer* getViaURI(const NTXString&) override { return getCRLs(NTXASNx500Name()); }

 private:
  Script* d_s;
  int d_id;
};

struct Failover : ::testing::Test {
  Script script;
  NTXASNx500Name issuer;
  void SetUp() override {
    g_now = 1000;
    ssl_setDataSourceClock(&fixedClock);
  }
  void TearDown() override { ssl_setDataSourceClock(nullptr); }
  std::unique_ptr<LDAPDataSource> make(int servers, int period) {
    std::vector<NTXDataSource*> list;
    for (int i = 0; i < servers; ++i) {
      // Marks the server as up, so a test must take servers down after calling make(), not before.
      script.up[i] = true;
      list.push_back(new ScriptedSource(&script, i));
    }
    return std::unique_ptr<LDAPDataSource>(new LDAPDataSource(&list, period));
  }
  // Which server answered: the one asked last.
  bool answered(LDAPDataSource& s) {
    std::unique_ptr<NTXASNCRLContainer> c(s.getCRLs(issuer));
    return c != nullptr;
  }
  // Returns an empty string when nothing was raised, so a call that unexpectedly succeeds fails
  // the comparison with the expected text.
  std::string failure(LDAPDataSource& s) {
    try {
      std::unique_ptr<NTXASNCRLContainer> c(s.getCRLs(issuer));
    } catch (const NTXException& e) {
      return std::to_string(e.getError()) + " " + e.getMessage().c_str();
    }
    return "";
  }
};

TEST_F(Failover, NullOrEmptyListsAreRefused) {
  std::vector<NTXDataSource*> empty;
  // The cast gives both elements the same pointer type, without which the braced list would have
  // no single type to deduce.
  for (std::vector<NTXDataSource*>* list : {static_cast<std::vector<NTXDataSource*>*>(nullptr), &empty}) {
    try {
      LDAPDataSource s(list, -1);
      ADD_FAILURE();
    } catch (const NTXException& e) {
      EXPECT_EQ(e.getError(), 571002);
      EXPECT_STREQ(e.getMessage().c_str(), list ? "failOverListPtr is empty" : "failOverListPtr is NULL");
    }
  }
}

TEST_F(Failover, TheSecondServerServesUntilThePeriodHasPassed) {
  auto s = make(3, 300);
  ASSERT_TRUE(answered(*s));
  EXPECT_EQ(script.asked[0], 1);
  script.up[0] = false;
  ASSERT_TRUE(answered(*s));
  EXPECT_EQ(script.asked[1], 1);
  EXPECT_EQ(s->retryTime(), 1300);
  script.up[0] = true;
  g_now = 1299;
  ASSERT_TRUE(answered(*s));
  EXPECT_EQ(script.asked[1], 2) << "still the second server";
  g_now = 1300;
  ASSERT_TRUE(answered(*s));
  // The three requests are the first answer, the failed one that caused the switch, and this one
  // at 1300. The call at 1299 added none.
  EXPECT_EQ(script.asked[0], 3) << "back to the first";
  EXPECT_EQ(s->retryTime(), 0);
}

TEST_F(Failover, OneServerWithTheDefaultPeriodIsAskedAgainEveryTime) {
  auto s = make(1, -1);
  script.up[0] = false;
  EXPECT_EQ(failure(*s), "576004 Ran out of LDAPservers to query.");
  script.up[0] = true;
  EXPECT_TRUE(answered(*s));
}

TEST_F(Failover, AnExhaustedListFailsAtOnceUntilThePeriodHasPassed) {
  auto s = make(2, 300);
  script.up[0] = script.up[1] = false;
  EXPECT_EQ(failure(*s), "576004 Ran out of LDAPservers to query.");
  EXPECT_EQ(failure(*s), "576004 Ran out of LDAP servers to query.");
  // Each server was asked once by the first call; the second call failed without asking either.
  EXPECT_EQ(script.asked[0] + script.asked[1], 2);
  g_now += 300;
  script.up[0] = true;
  EXPECT_TRUE(answered(*s));
}

// A null answer moves the walk on just as an exception does. Each server is asked exactly once,
// and the third, which is up, ends the walk.
TEST_F(Failover, ASourceThatAnswersNothingIsPassedOverNotAskedForever) {
  auto s = make(3, 300);
  script.nullAnswer = true;
  script.up[0] = script.up[1] = false;
  EXPECT_TRUE(answered(*s));
  EXPECT_EQ(script.asked[0], 1);
  EXPECT_EQ(script.asked[1], 1);
  EXPECT_EQ(script.asked[2], 1);
}

TEST_F(Failover, DuplicatesShareTheFailoverState) {
  auto s = make(2, 300);
  script.up[0] = false;
  ASSERT_TRUE(answered(*s));
  std::unique_ptr<NTXDataSource> copy(s->duplicate());
  // Confirms the dynamic type before the static_cast below relies on it.
  ASSERT_TRUE(copy->isKindOf(NTXString("LDAPDataSource")));
  EXPECT_EQ(static_cast<LDAPDataSource*>(copy.get())->position(), 1u);
  std::unique_ptr<NTXASNCRLContainer> c(copy->getCRLs(issuer));
  EXPECT_NE(c, nullptr);
  // The single request is the one that failed before the copy was made; the copy went straight to
  // position 1.
  EXPECT_EQ(script.asked[0], 1) << "the copy starts where the state stands";
  // Destroys the original first, so the next request runs with the copy as the only holder of the
  // shared state.
  s.reset();
  std::unique_ptr<NTXASNCRLContainer> again(copy->getCRLs(issuer));
  EXPECT_NE(again, nullptr) << "the state lives on with the last holder";
}

// A source whose copy cannot be made counts as failed: the walk goes on to the next
// one, and the object keeps a current source it can still ask and delete.
TEST_F(Failover, ASourceThatCannotBeCopiedDuringTheWalkIsPassedOver) {
  auto s = make(3, 300);
  script.up[0] = false;
  // Server 1 is up and does get asked, but the failed copy rules it out, so the walk ends at
  // position 2.
  script.copyFails[1] = true;
  EXPECT_TRUE(answered(*s));
  EXPECT_EQ(script.asked[1], 1);
  EXPECT_EQ(script.asked[2], 1);
  EXPECT_EQ(s->position(), 2u);
  EXPECT_TRUE(answered(*s));
  EXPECT_EQ(script.asked[2], 2) << "the third server is now the current one";
}

// A copy whose source cannot be duplicated is dropped without taking the shared
// state from the original.
TEST_F(Failover, AFailedDuplicateLeavesTheOriginalWhole) {
  auto s = make(2, 300);
  script.copyFails[0] = true;
  EXPECT_THROW(std::unique_ptr<NTXDataSource>(s->duplicate()), NTXException);
  // The second attempt shows that the first failure did not release a hold on the state that
  // belongs to the original.
  EXPECT_THROW(std::unique_ptr<NTXDataSource>(s->duplicate()), NTXException);
  script.copyFails[0] = false;
  std::unique_ptr<NTXDataSource> copy(s->duplicate());
  s.reset();
  std::unique_ptr<NTXASNCRLContainer> c(copy->getCRLs(issuer));
  EXPECT_NE(c, nullptr) << "the state lives on with the copy";
}

// The scripted sources return null for certificates, so the empty container checked here is made
// by the fail-over source itself.
TEST_F(Failover, NoCertificatesComeFromHere) {
  auto s = make(1, -1);
  std::unique_ptr<NTXASNCertificateContainer> ca(s->getCACertificates(issuer));
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(ca->size(), 0u);
  std::unique_ptr<NTXASNCertificateContainer> user(s->getUserCertificates(issuer));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(s->getInstanceName().compare(NTXString("LDAPDataSource")), 0);
}

}  // namespace
