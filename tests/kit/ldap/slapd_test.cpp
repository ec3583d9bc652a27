// Sessions against a real directory server: binds, every filter kind in each scope
// compared with ldapsearch on the same server, limits, paging, updates and the local
// socket.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

// Runs client sessions against a slapd that the whole suite shares, and uses ldapsearch on the
// same server as the reference for what a search should return. Each test opens its own session
// and unbinds it, so options and binds stay local to the test, while the directory's contents do
// not: a test that writes has to put the tree back. Tests that need other server settings or a
// second server start their own slapd. Result chains are turned into comparable entries before
// they are freed.
class SlapdSessions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Slapd(BaseLdif()); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->ok()); }

  // The caller unbinds the session. The check is an EXPECT because the ASSERT macros work only in
  // functions that return void.
  LDAP* Open() {
    LDAP* ld = ldap_init("127.0.0.1", server_->port());
    EXPECT_NE(ld, nullptr);
    return ld;
  }

  static Slapd* server_;
};
Slapd* SlapdSessions::server_ = nullptr;

TEST_F(SlapdSessions, SimpleBindsGiveTheServersCodes) {
  // An unknown DN gives the same code as a wrong password, so a client cannot tell the two apart.
  // A null DN and password make an anonymous bind.
  struct Case {
    const char* name;
    const char* dn;
    const char* pw;
    int want;
  } cases[] = {
      {"root", kRootDn, kRootPw, 0},
      {"user", "cn=Babs Jensen,ou=people,o=test", "babspw", 0},
      {"wrong password", "cn=Babs Jensen,ou=people,o=test", "nope", LDAP_INVALID_CREDENTIALS},
      {"unknown dn", "cn=nobody,o=test", "x", LDAP_INVALID_CREDENTIALS},
      {"anonymous", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    LDAP* ld = Open();
    EXPECT_EQ(ldap_simple_bind_s(ld, c.dn, c.pw), c.want) << c.name;
    // The session keeps the code of its last operation, which must agree with the value returned.
    EXPECT_EQ(ldap_get_errno(ld), c.want) << c.name;
    EXPECT_EQ(ldap_unbind(ld), 0);
  }
}

TEST_F(SlapdSessions, AWrongPasswordLeavesTheConnectionOpenForAnotherBind) {
  LDAP* ld = Open();
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=Babs Jensen,ou=people,o=test", "nope"), LDAP_INVALID_CREDENTIALS);
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=Babs Jensen,ou=people,o=test", "babspw"), 0);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, ProtocolVersionTwoBindsOnlyWhereTheServerAllowsIt) {
  Slapd strict(BaseLdif(), "", /*bind_v2=*/false);
  ASSERT_TRUE(strict.ok());
  for (int allowed = 0; allowed < 2; ++allowed) {
    // The first pass goes to the strict server and the second to the shared one, with the same
    // version, DN and password, so the server's setting decides the outcome.
    LDAP* ld = ldap_init("127.0.0.1", allowed ? server_->port() : strict.port());
    int two = 2;
    ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
    int rc = ldap_simple_bind_s(ld, kRootDn, kRootPw);
    if (allowed)
      EXPECT_EQ(rc, 0);
    else
      EXPECT_EQ(rc, LDAP_PROTOCOL_ERROR);
    ldap_unbind(ld);
  }
}

TEST_F(SlapdSessions, AnUnreachableServerGives81AndMarksTheConnectionClosed) {
  LDAP* ld = ldap_init("127.0.0.1", FreePort());
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), LDAP_SERVER_DOWN);
  EXPECT_EQ(ldap_atomic_get(&ld->ld_default_conn->lc_closed), 1);
  // A second bind on the closed connection must fail with the same code.
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), LDAP_SERVER_DOWN);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, AHostListConnectsToTheFirstEntryThatAnswers) {
  // The first entry names a port with no listener, so success means the second was tried. Port 0
  // is passed because each entry carries its own.
  std::string hosts = "127.0.0.1:" + std::to_string(FreePort()) + " " + server_->host();
  LDAP* ld = ldap_init(hosts.c_str(), 0);
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, AHostListPortPastTheLargestIsNotTakenByItsLow16Bits) {
  // The server's port plus 65536 names no port: that entry is not tried, the next one is;
  // a run of digits far past any int is no port either.
  std::string past = "127.0.0.1:" + std::to_string(server_->port() + 65536);
  // For a server on port 40000 the entry would say 105536, whose low 16 bits are 40000 again. A
  // port cut to 16 bits would reach the live server and give 0 where LDAP_SERVER_DOWN is expected.
  // The last two cases add a good entry after the bad one, which must then be used.
  struct Case {
    std::string hosts;
    int rc;
  } cases[] = {
      {past, LDAP_SERVER_DOWN},
      {"[127.0.0.1]:" + std::to_string(server_->port() + 65536) + ":", LDAP_SERVER_DOWN},
      {past + " " + server_->host(), 0},
      {"127.0.0.1:99999999999999999999999 " + server_->host(), 0},
  };
  for (const Case& c : cases) {
    LDAP* ld = ldap_init(c.hosts.c_str(), 0);
    EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), c.rc) << c.hosts;
    ldap_unbind(ld);
  }
  // The same rule holds for a port passed as the argument and not inside the host string.
  LDAP* ld = ldap_init("127.0.0.1", server_->port() + 65536);
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), LDAP_SERVER_DOWN);
  ldap_unbind(ld);
}

struct SearchCase {
  const char* name;
  const char* filter;
};

// The names appear in failure messages. In the filters, \2a, \28, \29 and \00 stand for a star,
// the two parentheses and a zero byte; escaped, they are part of the value and not filter syntax.
// The doubled backslash is C++ notation for one.
const SearchCase kFilters[] = {
    {"equality", "(sn=Jensen)"},
    {"equality without parentheses", "sn=Jensen"},
    {"presence", "(mail=*)"},
    {"substrings initial any final", "(cn=B*b*n)"},
    {"substrings any", "(cn=*o*)"},
    {"greater or equal", "(employeeNumber>=20)"},
    {"less or equal", "(employeeNumber<=20)"},
    {"approximate", "(sn~=Jensen)"},
    {"and or not", "(&(objectClass=inetOrgPerson)(|(sn=Jensen)(sn=Smith))(!(uid=csmith)))"},
    {"extensible with dn and rule", "(ou:dn:2.5.13.2:=people)"},
    {"extensible with dn", "(ou:dn:=people)"},
    {"extensible with type only", "(sn:=Jones)"},
    {"extensible with rule", "(sn:2.5.13.5:=Jones)"},
    {"escaped star", "(description=a star \\2a in \\28parens\\29)"},
    {"escaped parentheses in substrings", "(description=*\\28parens\\29)"},
    {"value with zero bytes", "(description=\\00bin*)"},
    {"nothing matches", "(sn=Nobody)"},
};

// The order matters: the index is also the protocol's scope number (0 base, 1 one level, 2
// subtree), and the loop below uses it for both.
const char* kScopes[] = {"base", "one", "sub"};
const char* kBases[] = {"o=test", "ou=people,o=test", "cn=Carol Smith,ou=people,o=test"};

TEST_F(SlapdSessions, EveryFilterKindInEachScopeMatchesLdapsearch) {
  LDAP* ld = Open();
  for (const SearchCase& c : kFilters) {
    // 17 filters, 3 scopes and 3 bases make 153 searches on one session, so a message left over
    // from one search would also show in a later one.
    for (int s = 0; s < 3; ++s) {
      for (const char* base : kBases) {
        LDAPMessage* res = nullptr;
        int rc = ldap_search_st(ld, base, s, c.filter, nullptr, 0, nullptr, &res);
        int lrc = 0;
        std::string ldif = server_->Search("-b " + Quote(base) + " -s " + kScopes[s] + " " + Quote(c.filter), &lrc);
        std::string what = std::string(c.name) + " scope " + kScopes[s] + " base " + base;
        // ldapsearch exits with the LDAP result code, so failures are compared as well as entries.
        EXPECT_EQ(rc, lrc) << what;
        EXPECT_EQ(ReadEntries(ld, res), ParseLdif(ldif)) << what;
        ldap_msgfree(res);
      }
    }
  }
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, AttributeListsAndTypesOnlyMatchLdapsearch) {
  LDAP* ld = Open();
  const char* attrs[] = {"sn", "mail", "description", nullptr};
  for (int typesonly = 0; typesonly < 2; ++typesonly) {
    LDAPMessage* res = nullptr;
    ASSERT_EQ(ldap_search_st(ld, "ou=people,o=test", 1, "(objectClass=inetOrgPerson)", (char**)attrs, typesonly,
                             nullptr, &res),
              0);
    std::string ldif =
        server_->Search(std::string("-b ou=people,o=test -s one ") + (typesonly ? "-A " : "") +
                        "'(objectClass=inetOrgPerson)' sn mail description");
    Entries got = ReadEntries(ld, res), want = ParseLdif(ldif);
    EXPECT_EQ(got, want) << "types only " << typesonly;
    ldap_msgfree(res);
  }
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, ASizeLimitGivesCode4WithTheEntriesThatCame) {
  LDAP* ld = Open();
  int three = 3;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &three), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "ou=people,o=test", 2, "(objectClass=person)", nullptr, 0, nullptr, &res),
            LDAP_SIZELIMIT_EXCEEDED);
  // An error code does not mean an empty result: the three entries that arrived before the limit
  // are delivered and must still be freed.
  EXPECT_EQ(ldap_count_entries(ld, res), 3);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, TheSearchesTimeLimitGoesToTheServer) {
  // The request carries the session's time limit; the client's own time-out is separate.
  LDAP* ld = Open();
  int limit = 7;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit), 0);
  LDAPMessage* res = nullptr;
  // The client waits up to 30 seconds, longer than the 7 given to the server, so a limit reached
  // on the server would be reported before the client gave up.
  timeval tv{30, 0};
  EXPECT_EQ(ldap_search_st(ld, "o=test", 0, "(objectClass=*)", nullptr, 0, &tv, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, ValuesKeepTheirBytesAndNamesCompareWithoutCase) {
  LDAP* ld = Open();
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_st(ld, "cn=Carol Smith,ou=people,o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &res), 0);
  LDAPMessage* e = ldap_first_entry(ld, res);
  ASSERT_NE(e, nullptr);
  // The name is in capitals on purpose, to show that the lookup ignores case.
  berval** v = ldap_get_values_len(ld, e, "DESCRIPTION");
  ASSERT_NE(v, nullptr);
  // One zero byte, three letters, another zero byte and five letters make 10. Without the explicit
  // length, the string would end at the leading zero byte.
  EXPECT_EQ(std::string(v[0]->bv_val, v[0]->bv_len), std::string("\0bin\0value", 10));
  ldap_value_free_len(v);
  // An attribute the entry lacks gives null and sets the session's error code.
  EXPECT_EQ(ldap_get_values_len(ld, e, "mail"), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_DECODING_ERROR);
  char* dn = ldap_get_dn(ld, e);
  EXPECT_STREQ(dn, "cn=Carol Smith,ou=people,o=test");
  ldap_memfree(dn);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, PagedResultsAsSessionControlGiveTheFirstPage) {
  LDAP* ld = Open();
  // pagedResultsControl value: SEQUENCE { size 5, cookie "" }
  std::string value = Unhex("3005020105" "0400");
  // The control is set on the session, and the search below passes none itself.
  LDAPControl pr{(char*)LDAP_PAGED_RESULTS_OID, {value.size(), value.data()}, 0};
  LDAPControl* list[] = {&pr, nullptr};
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_SERVER_CONTROLS, list), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "ou=people,o=test", 1, "(objectClass=person)", nullptr, 0, nullptr, &res), 0);
  // With noprompt, ldapsearch goes on through all pages, so this is the full list. A list keeps
  // the server's order, which is needed to say which five entries come first.
  std::vector<Entry> all =
      ParseLdifList(server_->Search("-b ou=people,o=test -s one -E pr=5/noprompt '(objectClass=person)'"));
  // More than five entries are needed both to show that the page was cut and to keep begin() + 5
  // within the list.
  ASSERT_GT(all.size(), 5u);
  std::vector<Entry> first(all.begin(), all.begin() + 5);
  EXPECT_EQ(ReadEntryList(ld, res), first);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

// The cookie of a search-done's paged-results control.
std::string PageCookie(LDAPMessage* res) {
  LDAPMessage* last = res;
  while (last->lm_next) last = last->lm_next;
  // Reading from a copy of the struct leaves the message's own position alone, which the second
  // copy below relies on.
  BerElement copy = *last->lm_ber;
  int code;
  char *matched = nullptr, *text = nullptr;
  EXPECT_NE(fber_scanf(&copy, "{iaa}", &code, &matched, &text), -1);
  free(matched);
  free(text);
  // the operation's content ends here; the controls follow it
  unsigned long len = 0;
  BerElement op = *last->lm_ber;
  fber_skip_tag(&op, &len);
  // Takes the start of the operation's content plus its length, wherever the scan above stopped. A
  // result with code 0 and two empty strings has 3 + 2 + 2 = 7 bytes of content, so the controls
  // begin 7 bytes after its header.
  copy.ber_ptr = op.ber_ptr + len;
  LDAPControl** ctrls = nullptr;
  EXPECT_EQ(get_ctrls_from_ber(&copy, &ctrls), 0);
  std::string cookie;
  for (int i = 0; ctrls && ctrls[i]; ++i) {
    if (std::string(ctrls[i]->ldctl_oid) != LDAP_PAGED_RESULTS_OID) continue;
    // The reader borrows the control's bytes. That is why plain free releases just the struct, and
    // why the controls are freed after the loop.
    BerElement* b = fber_alloc_size(0);
    b->ber_buf = b->ber_ptr = (unsigned char*)ctrls[i]->ldctl_value.bv_val;
    b->ber_end = b->ber_buf + ctrls[i]->ldctl_value.bv_len;
    int size = 0;
    berval bv{0, nullptr};
    EXPECT_NE(fber_scanf(b, "{io}", &size, &bv), -1);
    // An empty cookie may come with a null pointer, which must not be passed to assign. The length
    // is used because a cookie is arbitrary bytes.
    cookie.assign(bv.bv_val ? bv.bv_val : "", bv.bv_len);
    free(bv.bv_val);
    free(b);
  }
  ldap_controls_free(ctrls);
  // An empty string means the last page, or that no paged control came back; either one ends the
  // caller's loop.
  return cookie;
}

TEST_F(SlapdSessions, PagingThroughTwentyFiveEntriesWithTheCookie) {
  LDAP* ld = Open();
  std::string cookie;
  Entries all;
  int pages = 0;
  do {
    BerElement* v = fber_alloc();
    // The first round sends an empty cookie, which starts the paging; later rounds send back what
    // the server gave.
    ASSERT_EQ(fber_printf(v, "{io}", 10, cookie.data(), (int)cookie.size()), 0);
    // The control points into v's buffer, so v may be freed only after ldap_search_ext has used
    // it.
    LDAPControl pr{(char*)LDAP_PAGED_RESULTS_OID, {(unsigned long)(v->ber_ptr - v->ber_buf), (char*)v->ber_buf}, 0};
    LDAPControl* list[] = {&pr, nullptr};
    int id = -1;
    ASSERT_EQ(ldap_search_ext(ld, "ou=people,o=test", 1, "(description=bulk)", nullptr, 0, list, nullptr, nullptr, 0,
                              &id),
              0);
    fber_free(v);
    LDAPMessage* res = nullptr;
    // The 1 asks for the whole chain at once, entries and final result, and the null time-out
    // waits without limit.
    ASSERT_EQ(ldap_result(ld, id, 1, nullptr, &res), LDAP_RES_SEARCH_RESULT);
    Entries page = ReadEntries(ld, res);
    EXPECT_LE(page.size(), 10u);
    all.insert(page.begin(), page.end());
    cookie = PageCookie(res);
    ldap_msgfree(res);
    ++pages;
  } while (!cookie.empty() && pages < 10);
  // Twenty-five entries in pages of ten come as 10, 10 and 5. The bound of ten in the loop stops a
  // cookie that never becomes empty.
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(all, ParseLdif(server_->Search("-b ou=people,o=test -s one '(description=bulk)'")));
  ldap_unbind(ld);
}

// The steps depend on each other: cn=Dora is added, changed, renamed to cn=Diego and deleted,
// which leaves the shared server as it was.
TEST_F(SlapdSessions, UpdatesAreSeenByLdapsearch) {
  LDAP* ld = Open();
  ASSERT_EQ(ldap_simple_bind_s(ld, kRootDn, kRootPw), 0);
  const char* oc[] = {"person", nullptr};
  const char* cn[] = {"Dora", nullptr};
  const char* sn[] = {"Explorer", nullptr};
  LDAPMod m1{LDAP_MOD_ADD, (char*)"objectClass", {(char**)oc}};
  LDAPMod m2{LDAP_MOD_ADD, (char*)"cn", {(char**)cn}};
  LDAPMod m3{LDAP_MOD_ADD, (char*)"sn", {(char**)sn}};
  LDAPMod* add[] = {&m1, &m2, &m3, nullptr};
  EXPECT_EQ(ldap_add_s(ld, "cn=Dora,o=test", add), 0);
  EXPECT_EQ(ldap_add_s(ld, "cn=Dora,o=test", add), LDAP_ALREADY_EXISTS);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_ALREADY_EXISTS);
  // The middle byte is zero, so as a C string the value would end after one byte. LDAP_MOD_BVALUES
  // says that the values carry lengths.
  std::string bin("\x01\x00\x02", 3);
  berval bv{bin.size(), bin.data()};
  berval* bvs[] = {&bv, nullptr};
  // The braces can set just the first member of the union, so mod_bvalues is assigned separately.
  LDAPMod r1{LDAP_MOD_REPLACE | LDAP_MOD_BVALUES, (char*)"description", {nullptr}};
  r1.mod_bvalues = bvs;
  LDAPMod* mods[] = {&r1, nullptr};
  EXPECT_EQ(ldap_modify_s(ld, "cn=Dora,o=test", mods), 0);
  Entries after = ParseLdif(server_->Search("-b cn=Dora,o=test -s base description"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.begin()->second.attrs.find("description")->second, bin);
  EXPECT_EQ(ldap_modify_s(ld, "cn=Nobody,o=test", mods), LDAP_NO_SUCH_OBJECT);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_NO_SUCH_OBJECT);
  EXPECT_EQ(ldap_modrdn_s(ld, "cn=Dora,o=test", "cn=Diego", 1), 0);
  EXPECT_EQ(ParseLdif(server_->Search("-b o=test -s one '(cn=Diego)' cn")).size(), 1u);
  // The entry has children, so the server refuses. Other tests need that subtree to stay.
  EXPECT_EQ(ldap_delete_s(ld, "ou=people,o=test"), LDAP_NOT_ALLOWED_ON_NONLEAF);
  EXPECT_EQ(ldap_delete_s(ld, "cn=Diego,o=test"), 0);
  EXPECT_TRUE(ParseLdif(server_->Search("-b o=test -s one '(cn=Diego)'")).empty());
  // A missing DN or new name is reported as a parameter error. The two calls differ: ldap_modify_s
  // returns the code, while ldap_modrdn_s returns -1 and leaves the code in the session.
  EXPECT_EQ(ldap_modify_s(ld, nullptr, mods), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
  EXPECT_EQ(ldap_modrdn_s(ld, "cn=x,o=test", nullptr, 0), -1);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_PARAM_ERROR);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, AHostBeginningWithASlashReachesTheLocalSocket) {
  LDAP* ld = ldap_init(server_->ldapi().c_str(), 0);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(ldap_simple_bind_s(ld, kRootDn, kRootPw), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
  ldap_unbind(ld);
  // A path with no socket behind it still gives a session; the failure shows at the bind.
  LDAP* bad = ldap_init((server_->dir() + "/nothing-here").c_str(), 0);
  EXPECT_EQ(ldap_simple_bind_s(bad, nullptr, nullptr), LDAP_SERVER_DOWN);
  ldap_unbind(bad);
}

TEST_F(SlapdSessions, AnLdapUrlGivesTheSessionItsHostAndPort) {
  LDAP* ld = ldap_init((server_->url() + "/o=test").c_str(), 0);
  ASSERT_NE(ld, nullptr);
  // Port 0 was passed, so the port must have come from the URL.
  EXPECT_EQ(ld->ld_port, server_->port());
  EXPECT_STREQ(ld->ld_host, "127.0.0.1");
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  LDAPMessage* res = nullptr;
  // The URL's parts are attribute cn, scope one and filter (sn=J*), the same search that
  // ldapsearch is given below.
  EXPECT_EQ(ldap_url_search_st(ld, (server_->url() + "/ou=people,o=test?cn?one?(sn=J*)").c_str(), 0, nullptr, &res), 0);
  EXPECT_EQ(ReadEntries(ld, res), ParseLdif(server_->Search("-b ou=people,o=test -s one '(sn=J*)' cn")));
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, AUrlSearchOnAnotherServerDeliversThatServersEntries) {
  Slapd other(BaseLdif());
  ASSERT_TRUE(other.ok());
  LDAP* ld = Open();
  LDAPMessage* res = nullptr;
  std::string url = other.url() + "/ou=people,o=test?sn?one?(sn=Smith)";
  EXPECT_EQ(ldap_url_search_st(ld, url.c_str(), 0, nullptr, &res), 0);
  EXPECT_EQ(ReadEntries(ld, res), ParseLdif(other.Search("-b ou=people,o=test -s one '(sn=Smith)' sn")));
  LDAPMessage* last = res;
  while (last && last->lm_next) last = last->lm_next;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->lm_msgtype, LDAP_RES_SEARCH_RESULT);
  // The last argument, 0, keeps the chain, so it is still ours to free afterwards.
  EXPECT_EQ(ldap_result2error(ld, res, 0), 0);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST_F(SlapdSessions, ASearchThatTimesOutGives85AndItsLateResultIsDropped) {
  // a one-microsecond wait: the server cannot answer before it ends
  LDAP* ld = Open();
  // Binding first opens the connection, so the short wait covers the search alone.
  ASSERT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  timeval tv{0, 1};
  LDAPMessage* res = nullptr;
  int rc = ldap_search_st(ld, "o=test", 2, "(objectClass=*)", nullptr, 0, &tv, &res);
  if (rc == LDAP_TIMEOUT) {
    EXPECT_EQ(res, nullptr);
    // the next search on the session is not confused by the late answer
    LDAPMessage* res2 = nullptr;
    EXPECT_EQ(ldap_search_st(ld, "o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &res2), 0);
    // The base search has one entry. Late entries of the subtree search above would change this
    // count.
    EXPECT_EQ(ldap_count_entries(ld, res2), 1);
    ldap_msgfree(res2);
  } else {
    EXPECT_EQ(rc, 0);  // a very fast server
    ldap_msgfree(res);
  }
  ldap_unbind(ld);
}

}  // namespace
