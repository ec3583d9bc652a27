// Threads sharing one session against slapd: each gets its own results, and an unbind
// that starts while they run lets the running calls finish and refuses the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

constexpr int kThreads = 16;

// Thread t searches for its own entry, cn=user(100 + t).
struct Worker {
  int t;
  int ok = 0;
  int wrong = 0;
  int refused = 0;
  int other = 0;
};

void Search(LDAP* ld, Worker& w, int times, std::atomic<int>* done) {
  std::string cn = "cn=user" + std::to_string(100 + w.t);
  std::string filter = "(" + cn + ")";
  for (int i = 0; i < times; ++i) {
    LDAPMessage* res = nullptr;
    int rc = ldap_search_st(ld, "ou=people,o=test", 1, filter.c_str(), nullptr, 0, nullptr, &res);
    if (rc == 0) {
      LDAPMessage* e = res ? res : nullptr;
      int n = 0;
      bool mine = true;
      for (LDAPMessage* m = e; m; m = m->lm_next) {
        if (m->lm_msgtype != LDAP_RES_SEARCH_ENTRY) continue;
        ++n;
        BerElement copy = *m->lm_ber;
        char* dn = nullptr;
        if (fber_scanf(&copy, "{a", &dn) == -1 || std::string(dn ? dn : "") != cn + ",ou=people,o=test") mine = false;
        free(dn);
      }
      if (n == 1 && mine)
        ++w.ok;
      else
        ++w.wrong;
    } else if (rc == LDAP_PARAM_ERROR) {
      ++w.refused;
    } else {
      ++w.other;
    }
    ldap_msgfree(res);
    if (done) done->fetch_add(1);
    if (rc == LDAP_PARAM_ERROR) return;  // the session is ending: never touched again
  }
}

TEST(LdapThreads, SixteenThreadsOfAThousandSearchesOnOneSession) {
  Slapd server(BaseLdif());
  ASSERT_TRUE(server.ok());
  LDAP* ld = ldap_init("127.0.0.1", server.port());
  ASSERT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  std::vector<Worker> w(kThreads);
  std::vector<std::thread> th;
  for (int t = 0; t < kThreads; ++t) {
    w[t].t = t;
    th.emplace_back([&, t] { Search(ld, w[t], 1000, nullptr); });
  }
  for (auto& x : th) x.join();
  for (const Worker& x : w) {
    EXPECT_EQ(x.ok, 1000) << "thread " << x.t;
    EXPECT_EQ(x.wrong + x.other + x.refused, 0) << "thread " << x.t;
  }
  ldap_msg_table* tab = ld->ld_default_conn->lc_msg_table;
  EXPECT_EQ(tab->mt_free_rows, (int)tab->mt_size);
  EXPECT_EQ(ldap_unbind(ld), 0);
}

// The unbind waits until no search runs; a search that starts after it is refused.
TEST(LdapThreads, AConcurrentUnbindLetsRunningSearchesFinishAndRefusesLaterOnes) {
  Slapd server(BaseLdif());
  ASSERT_TRUE(server.ok());
  LDAP* ld = ldap_init("127.0.0.1", server.port());
  ASSERT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  std::vector<Worker> w(kThreads);
  std::vector<std::thread> th;
  std::atomic<int> done{0};
  for (int t = 0; t < kThreads; ++t) {
    w[t].t = t;
    th.emplace_back([&, t] { Search(ld, w[t], 1000, &done); });
  }
  while (done.load() < 200) std::this_thread::yield();
  EXPECT_EQ(ldap_unbind(ld), 0);
  for (auto& x : th) x.join();
  for (const Worker& x : w) {
    EXPECT_EQ(x.wrong + x.other, 0) << "thread " << x.t;
    EXPECT_LE(x.refused, 1) << "thread " << x.t;
  }
}

}  // namespace
