// Referral chasing between two slapds: code-10 referrals and search references are
// followed under the first request's id, within the hop limit; version 2's "Referral:"
// text; URLs that cannot be followed; the re-sent request's bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

// Runs a client against two slapds, where the near one holds an entry at ou=far,o=test that points
// to the far one. The fixture builds the pair once and gives each of its tests a new session on
// the near server, so an option set in one test does not reach the next. Searches that should be
// followed are compared with ldapsearch run directly on the far server. Where nothing can be
// followed, the tests read the code and text from the last message of the result chain. The
// remaining tests call the URL and re-encoding functions directly and need no slapd.
std::string FarLdif() {
  return "dn: o=test\nobjectClass: organization\no: test\n\n"
         "dn: ou=far,o=test\nobjectClass: organizationalUnit\nou: far\n\n"
         "dn: cn=remote one,ou=far,o=test\nobjectClass: person\ncn: remote one\nsn: One\n\n"
         "dn: cn=remote two,ou=far,o=test\nobjectClass: person\ncn: remote two\nsn: Two\n\n";
}

// The referral class alone does not allow the naming attribute ou; extensibleObject does, so the
// entry can be loaded. The ref repeats the entry's own DN, so the same base is valid on both
// servers.
std::string NearLdif(const std::string& far_url) {
  return BaseLdif() + "dn: ou=far,o=test\nobjectClass: referral\nobjectClass: extensibleObject\nou: far\nref: " +
         far_url + "/ou=far,o=test\n\n";
}

class Referrals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The far server has to exist first, because its URL is written into the near server's data.
    far_ = new Slapd(FarLdif());
    near_ = new Slapd(NearLdif(far_->url()));
  }
  static void TearDownTestSuite() {
    delete near_;
    delete far_;
  }
  void SetUp() override {
    ASSERT_TRUE(far_->ok());
    ASSERT_TRUE(near_->ok());
    ld = ldap_init("127.0.0.1", near_->port());
  }
  void TearDown() override { ldap_unbind(ld); }
  // The final result's code and message.
  static int Final(LDAP* ld, LDAPMessage* res, std::string* text) {
    // Returns -1 when the chain is empty or does not end in a search result. For a finished search
    // the result message comes last, after the entries.
    LDAPMessage* last = res;
    while (last && last->lm_next) last = last->lm_next;
    if (!last || last->lm_msgtype != LDAP_RES_SEARCH_RESULT) return -1;
    // A copy of the struct keeps the message's own read position where it was. Both share one
    // buffer, so the copy is not freed; the two scanned strings are separate allocations and are.
    BerElement copy = *last->lm_ber;
    int code = -1;
    char *m = nullptr, *t = nullptr;
    fber_scanf(&copy, "{iaa", &code, &m, &t);
    if (text) *text = t ? t : "";
    free(m);
    free(t);
    (void)ld;
    return code;
  }
  static Slapd* far_;
  static Slapd* near_;
  LDAP* ld = nullptr;
};
Slapd* Referrals::far_ = nullptr;
Slapd* Referrals::near_ = nullptr;

TEST_F(Referrals, ACode10ReferralIsFollowedUnderTheSameId) {
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "ou=far,o=test", 2, "(objectClass=*)", nullptr, 0, nullptr, &res), 0);
  EXPECT_EQ(ReadEntries(ld, res), ParseLdif(far_->Search("-b ou=far,o=test -s sub '(objectClass=*)'")));
  std::string text;
  EXPECT_EQ(Final(ld, res, &text), 0);
  int id = res->lm_msgid;
  // The entries come from a second server, yet the caller must see the id of the request it sent.
  for (LDAPMessage* m = res; m; m = m->lm_next) EXPECT_EQ(m->lm_msgid, id);
  ldap_msgfree(res);
}

TEST_F(Referrals, SearchReferencesAreReplacedByTheReferredEntries) {
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=test", 2, "(objectClass=person)", nullptr, 0, nullptr, &res), 0);
  Entries want = ParseLdif(near_->Search("-b o=test -s sub '(objectClass=person)'"));
  Entries far = ParseLdif(far_->Search("-b ou=far,o=test -s sub '(objectClass=person)'"));
  // The near server's own persons and those under ou=far on the other server together make up the
  // expected answer.
  want.insert(far.begin(), far.end());
  EXPECT_EQ(ReadEntries(ld, res), want);
  for (LDAPMessage* m = res; m; m = m->lm_next) EXPECT_NE(m->lm_msgtype, LDAP_RES_SEARCH_REFERENCE);
  ldap_msgfree(res);
}

TEST_F(Referrals, WithChasingOffTheReferralIsDelivered) {
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "ou=far,o=test", 2, "(objectClass=*)", nullptr, 0, nullptr, &res), LDAP_REFERRAL);
  EXPECT_EQ(ldap_count_entries(ld, res), 0);
  ldap_msgfree(res);
}

TEST_F(Referrals, HopLimitZeroFollowsNothingAndReportsTheUrl) {
  int zero = 0;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_HOP_LIMIT, &zero), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "ou=far,o=test", 2, "(objectClass=*)", nullptr, 0, nullptr, &res),
            LDAP_REFERRAL_LIMIT_EXCEEDED);
  std::string text;
  EXPECT_EQ(Final(ld, res, &text), LDAP_REFERRAL_LIMIT_EXCEEDED);
  EXPECT_EQ(text, "Referral:\n" + far_->url() + "/ou=far,o=test??sub\n");
  EXPECT_EQ(ldap_count_entries(ld, res), 0);
  ldap_msgfree(res);
}

TEST_F(Referrals, VersionTwoFollowsTheReferralText) {
  int two = 2;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
  // The bind request is what tells the server the protocol version, so it has to come before the
  // search. Version 2 has no referral result code, so the URL arrives in the message text.
  ASSERT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "ou=far,o=test", 2, "(objectClass=person)", nullptr, 0, nullptr, &res), 0);
  EXPECT_EQ(ReadEntries(ld, res), ParseLdif(far_->Search("-b ou=far,o=test -s sub '(objectClass=person)'")));
  ldap_msgfree(res);
}

TEST(ReferralsUnreachable, AllUrlsUnreachableGiveAFailureWithTheText) {
  std::string dead = "ldap://127.0.0.1:" + std::to_string(FreePort());
  Slapd near(NearLdif(dead));
  ASSERT_TRUE(near.ok());
  LDAP* ld = ldap_init("127.0.0.1", near.port());
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "ou=far,o=test", 2, "(objectClass=*)", nullptr, 0, nullptr, &res), LDAP_SERVER_DOWN);
  LDAPMessage* last = res;
  while (last && last->lm_next) last = last->lm_next;
  ASSERT_NE(last, nullptr);
  BerElement copy = *last->lm_ber;
  int code = -1;
  char *m = nullptr, *t = nullptr;
  fber_scanf(&copy, "{iaa", &code, &m, &t);
  // LDAP_SERVER_DOWN is a client-side code. Finding it in the message's bytes, with the URL as
  // text, shows that the library built this result itself and did not pass on the near server's.
  EXPECT_EQ(code, LDAP_SERVER_DOWN);
  EXPECT_STREQ(t, ("Referral:\n" + dead + "/ou=far,o=test??sub\n").c_str());
  free(m);
  free(t);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST(ReferralUrls, LocalSocketsAndTlsUrlsAreNotFollowed) {
  LDAP* ld = ldap_init("127.0.0.1", FreePort());
  const char* urls[][2] = {{"ldap://%2Ftmp%2Fsock/o=x", nullptr}, {"ldaps://127.0.0.1:1/o=x", nullptr}};
  for (auto& u : urls) {
    // The list and its strings are heap allocations because ldap_value_free releases both; string
    // literals could not be put in directly.
    char** list = (char**)calloc(2, sizeof(char*));
    list[0] = strdup(u[0]);
    LDAPURLDesc* d = nullptr;
    int err = 0;
    EXPECT_EQ(get_referral_connection(ld, list, &d, &err), nullptr) << u[0];
    EXPECT_EQ(err, LDAP_SERVER_DOWN) << u[0];
    EXPECT_EQ(ld->ld_servers->lc_next, nullptr) << u[0];  // no connection was made
    ldap_value_free(list);
  }
  ldap_unbind(ld);
}

// A search request with two controls, re-encoded for a referral.
TEST(ReferralReencode, TheUrlGivesBaseAndScopeAndThePagedControlGoes) {
  LDAP* ld = ldap_init("127.0.0.1", 1);
  BerElement* old = ldap_new_request_ber(ld, 0);
  const char* attrs[] = {"cn", nullptr};
  // Message id 7, a search request for base o=old with scope 2, dereferencing 0, size limit 5,
  // time limit 6 and types-only off. The braces left open here are closed after the attributes and
  // after the controls.
  ASSERT_EQ(fber_printf(old, "{it{seeiib", 7, (uint64_t)0x63, "o=old", 2, 0, 5, 6, 0), 0);
  ASSERT_EQ(put_filter(old, "(cn=a)", 0), 0);
  ASSERT_EQ(fber_printf(old, "{v}}", attrs), 0);
  LDAPControl paged{(char*)LDAP_PAGED_RESULTS_OID, {2, (char*)"\x30\x00"}, 0};
  LDAPControl other{(char*)"1.9", {0, nullptr}, 1};
  LDAPControl* list[] = {&paged, &other, nullptr};
  ASSERT_EQ(put_ctrls_into_ber(old, list), 0);
  ASSERT_EQ(fber_printf(old, "}"), 0);

  LDAPURLDesc* d = nullptr;
  // This URL names a base and scope one but no attributes or filter, so those two must come from
  // the old request.
  ASSERT_EQ(ldap_url_parse_internal("ldap://host/o=x??one", &d), 0);
  BerElement* fresh = re_encode_request(ld, old, 9, d);
  ASSERT_NE(fresh, nullptr);
  BerElement* want = ldap_new_request_ber(ld, 0);
  // Compared with the old request, the id goes from 7 to 9, the base from o=old to o=x and the
  // scope from 2 to 1. Limits, filter, attributes and the critical control 1.9 stay.
  fber_printf(want, "{it{seeiib", 9, (uint64_t)0x63, "o=x", 1, 0, 5, 6, 0);
  put_filter(want, "(cn=a)", 0);
  fber_printf(want, "{v}}", attrs);
  LDAPControl* kept[] = {&other, nullptr};
  put_ctrls_into_ber(want, kept);
  fber_printf(want, "}");
  EXPECT_EQ(Hex(std::string((char*)fresh->ber_buf, fresh->ber_ptr - fresh->ber_buf)),
            Hex(std::string((char*)want->ber_buf, want->ber_ptr - want->ber_buf)));
  fber_free(fresh);
  fber_free(want);
  ldap_free_urldesc(d);

  // a URL with a host only keeps base, scope and filter
  ASSERT_EQ(ldap_url_parse_internal("ldap://host", &d), 0);
  // The old request is encoded a second time, so the first call must have left it readable.
  fresh = re_encode_request(ld, old, 9, d);
  ASSERT_NE(fresh, nullptr);
  // With no DN in the URL, the call fills in the old request's base in the descriptor too.
  EXPECT_STREQ(d->lud_dn, "o=old");
  BerElement copy = *fresh;
  // After writing, ber_ptr stands at the end of the data. It has to become ber_end before it is
  // moved back to the start; in the other order the readable range would be empty.
  copy.ber_end = copy.ber_ptr;
  copy.ber_ptr = copy.ber_buf;
  int id = 0, scope = -1;
  char* base = nullptr;
  EXPECT_NE(fber_scanf(&copy, "{i{ae", &id, &base, &scope), -1);
  EXPECT_EQ(id, 9);
  EXPECT_STREQ(base, "o=old");
  EXPECT_EQ(scope, 2);
  free(base);
  fber_free(fresh);
  ldap_free_urldesc(d);
  fber_free(old);
  ldap_unbind(ld);
}

}  // namespace
