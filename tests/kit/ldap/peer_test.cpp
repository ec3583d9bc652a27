// The library against a scripted peer of the test's own: the request bytes pinned to the
// tables, and answers no directory server sends (one byte at a time, foreign ids, bad
// controls, huge lengths, a close in the middle of a message, late answers).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ldap_peer.h"
#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

// A listening socket on a loopback address and a port of the system's choosing.
struct Listener {
  Listener(int family) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET6) {
      auto* a = (sockaddr_in6*)&ss;
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = (sockaddr_in*)&ss;
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    ok = fd >= 0 && bind(fd, (sockaddr*)&ss, len) == 0 && listen(fd, 8) == 0 &&
         getsockname(fd, (sockaddr*)&ss, &len) == 0;
    port = family == AF_INET6 ? ntohs(((sockaddr_in6*)&ss)->sin6_port) : ntohs(((sockaddr_in*)&ss)->sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  int port = 0;
  bool ok = false;
};

// The port the connection's socket reached, or -1.
int PeerPort(ldap_conn* c) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getpeername(c->lc_sb->sb_sd, (sockaddr*)&ss, &len) != 0) return -1;
  return ss.ss_family == AF_INET6 ? ntohs(((sockaddr_in6*)&ss)->sin6_port) : ntohs(((sockaddr_in*)&ss)->sin_port);
}

TEST(HostLists, IpLiteralsWithAndWithoutTheirPorts) {
  Listener v6(AF_INET6), v4(AF_INET);
  if (!v6.ok) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(v4.ok);
  const std::string p6 = std::to_string(v6.port), p4 = std::to_string(v4.port);
  struct Case {
    std::string hosts;
    int record_port;
    int reached;  // 0: nothing is reached
  } cases[] = {
      {"[::1]:" + p6, 1, v6.port},               // the entry's port
      {"[::1]", v6.port, v6.port},               // the record's port
      {"::1", v6.port, v6.port},                 // a bare literal, the record's port
      {"[::1]:1 127.0.0.1:" + p4, 1, v4.port},   // an IPv4 entry after an IPv6 one keeps its port
      {"[::1]:" + std::to_string(v6.port + 65536), 1, 0},  // no port, not its low 16 bits
  };
  for (const Case& c : cases) {
    ldap_conn* conn = ldap_lc_init(c.hosts.c_str(), c.record_port, 8);
    ASSERT_NE(conn, nullptr);
    int rc = open_ldap_connection(nullptr, conn);
    if (c.reached) {
      EXPECT_EQ(rc, 0) << c.hosts;
      if (rc == 0) {
        EXPECT_EQ(PeerPort(conn), c.reached) << c.hosts;
      }
    } else {
      EXPECT_EQ(rc, LDAP_SERVER_DOWN) << c.hosts;
      EXPECT_EQ(ldap_atomic_get(&conn->lc_connected), 0) << c.hosts;
    }
    ldap_free_conns(conn);
  }
}


// A server whose accept queue is full drops the connect's first attempts; the connect
// goes on past the library's connect time-out setting and succeeds once there is room.
TEST(HostLists, AConnectWaitsAsLongAsTheSystemLetsIt) {
  setenv("LDAP_CONNECT_TIMEOUT", "1", 0);
  const int limit = ldap_connect_timeout();
  if (limit > 5) GTEST_SKIP() << "the connect time-out setting was read before as " << limit;
  Listener v4(AF_INET);
  ASSERT_TRUE(v4.ok);
  ASSERT_EQ(listen(v4.fd, 0), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons((uint16_t)v4.port);
  // fill the queue: these stay unaccepted until the wait is over
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    connect(fd, (sockaddr*)&to, sizeof to);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ldap_conn* conn = ldap_lc_init(("127.0.0.1:" + std::to_string(v4.port)).c_str(), 1, 8);
  ASSERT_NE(conn, nullptr);
  std::atomic<int> rc{-100};
  const auto start = std::chrono::steady_clock::now();
  std::thread t([&] { rc = open_ldap_connection(nullptr, conn); });
  std::this_thread::sleep_for(std::chrono::milliseconds(limit * 1000 + 1500));
  const bool waited = rc.load() == -100;
  // make room: take every pending connection until the library's is in
  std::vector<int> taken;
  while (rc.load() == -100 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    pollfd p = {v4.fd, POLLIN, 0};
    if (poll(&p, 1, 100) == 1) {
      int a = accept(v4.fd, nullptr, nullptr);
      if (a >= 0) taken.push_back(a);
    }
  }
  t.join();
  EXPECT_TRUE(waited) << "the connect gave up with " << rc.load();
  EXPECT_EQ(rc.load(), 0);
  EXPECT_EQ(ldap_atomic_get(&conn->lc_connected), 1);
  ldap_free_conns(conn);
  for (int fd : fillers) close(fd);
  for (int fd : taken) close(fd);
}


// The first look for a message is a short one, whatever the caller's time-out: nothing
// there gives 0 at once.  Once bytes have come, the rest is waited for with the caller's
// time-out, and a message still short of its end then gives -2.
TEST(MessageReads, TheFirstLookIsShortTheRestUsesTheCallersTimeOut) {
  int fd[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
  Sockbuf sb{};
  sb.sb_sd = fd[0];
  ASSERT_EQ(set_socket_nb(&sb), 0);
  BerElement* ber = fber_alloc_size(0);
  ASSERT_NE(ber, nullptr);
  long state = 0;
  timeval longWait = {30, 0};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_message(&sb, ber, &state, &longWait), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const char head[] = {0x30, 0x05, 0x02, 0x01};
  ASSERT_EQ(write(fd[1], head, sizeof head), (ssize_t)sizeof head);
  timeval shortWait = {0, 300000};
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_message(&sb, ber, &state, &shortWait), -2);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  const char rest[] = {0x05, 0x61, 0x00};
  ASSERT_EQ(write(fd[1], rest, sizeof rest), (ssize_t)sizeof rest);
  EXPECT_EQ(wait_for_message(&sb, ber, &state, &shortWait), 1);
  fber_free(ber);
  close(fd[0]);
  close(fd[1]);
}


// A referral connection dropped while one of its rows is in use is found by no later
// referral (a new record is made), still reads, and goes with the session; a closed
// record is still the one a referral to its server finds.
TEST(ReferralConnections, ADroppedRecordInUseIsUnlinkedAndAClosedOneIsStillFound) {
  Listener main(AF_INET), other(AF_INET);
  ASSERT_TRUE(main.ok && other.ok);
  LDAP* ld = ldap_init("127.0.0.1", main.port);
  ASSERT_NE(ld, nullptr);
  int st = -1;
  ldap_conn* c = ldap_find_conn(ld, "127.0.0.1", other.port, 0, &st, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ldap_find_conn(ld, "127.0.0.1", other.port, 0, &st, 0), c);
  ldap_atomic_set(&c->lc_closed, 1);
  EXPECT_EQ(ldap_find_conn(ld, "127.0.0.1", other.port, 0, &st, 0), c) << "a closed record is still the server's";
  const int id = ldap_msg_table_get_next_msgid(c->lc_msg_table);
  ASSERT_GT(id, 0);
  ldap_atomic_set(&c->lc_closed, 0);
  ldap_drop_conn(ld, c);
  bool linked = false;
  for (ldap_conn* p = ld->ld_servers; p; p = p->lc_next) linked = linked || p == c;
  EXPECT_FALSE(linked);
  EXPECT_EQ(ldap_atomic_get(&c->lc_closed), 0) << "its rows still read";
  ldap_conn* again = ldap_find_conn(ld, "127.0.0.1", other.port, 0, &st, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, c);
  ldap_unbind(ld);  // frees the dropped record too (the leak check sees it)
}


TEST(LdapRequests, TheBindRequestIsTheTablesBytes) {
  std::string got;
  Peer peer([&](int fd) {
    got = ReadMessage(fd);
    Send(fd, Msg(IdOf(got), Result(0x61, 0)));
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  EXPECT_EQ(ldap_simple_bind_s(ld, "cn=a", "pw"), 0);
  ldap_unbind(ld);
  EXPECT_EQ(Hex(got), Hex(C(0x30, I(1) + C(0x60, I(3) + P(0x04, "cn=a") + P(0x80, "pw")))));
}

TEST(LdapRequests, AnAnonymousVersionTwoBindCarriesEmptyTexts) {
  std::string got;
  Peer peer([&](int fd) {
    got = ReadMessage(fd);
    Send(fd, Msg(IdOf(got), Result(0x61, 0)));
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  int two = 2;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two);
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), 0);
  ldap_unbind(ld);
  EXPECT_EQ(Hex(got), Hex(C(0x30, I(1) + C(0x60, I(2) + P(0x04, "") + P(0x80, "")))));
}

TEST(LdapRequests, TheSearchRequestIsTheTablesBytes) {
  std::string got;
  Peer peer([&](int fd) {
    got = ReadMessage(fd);
    Send(fd, Msg(IdOf(got), Result(0x65, 0)));
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  int deref = 3, size = 200, limit = 30;
  ldap_set_option(ld, LDAP_OPT_DEREF, &deref);
  ldap_set_option(ld, LDAP_OPT_SIZELIMIT, &size);
  ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limit);  // the client's own wait is not sent
  const char* attrs[] = {"cn", nullptr};
  LDAPMessage* res = nullptr;
  timeval tv{5, 0};
  EXPECT_EQ(ldap_search_st(ld, "o=x", 2, "(cn=a)", (char**)attrs, 1, &tv, &res), 0);
  ldap_msgfree(res);
  ldap_unbind(ld);
  std::string filter = C(0xA3, P(0x04, "cn") + P(0x04, "a"));
  std::string search = P(0x04, "o=x") + P(0x0A, B({2})) + P(0x0A, B({3})) + P(0x02, B({0, 0, 0, 200})) +
                       P(0x02, B({30})) + P(0x01, B({0xFF})) + filter + C(0x30, P(0x04, "cn"));
  EXPECT_EQ(Hex(got), Hex(C(0x30, I(1) + C(0x63, search))));
}

TEST(LdapRequests, UpdateRequestsAreTheTablesBytes) {
  std::vector<std::string> got;
  Peer peer([&](int fd) {
    for (int i = 0; i < 4; ++i) {
      std::string m = ReadMessage(fd);
      if (m.empty()) return;
      got.push_back(m);
      int op = (unsigned char)m[9];
      int resp = op == 0x4A ? 0x6B : op + 1;
      Send(fd, Msg(IdOf(m), Result(resp, 0)));
    }
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  const char* v[] = {"b", nullptr};
  std::string bin("\x00\x01", 2);
  berval bv{2, bin.data()};
  berval* bvs[] = {&bv, nullptr};
  LDAPMod m1{LDAP_MOD_REPLACE, (char*)"cn", {(char**)v}};
  LDAPMod m2{0x82, (char*)"x", {nullptr}};
  m2.mod_bvalues = bvs;
  LDAPMod m7{7, (char*)"y", {(char**)v}};
  LDAPMod* mods[] = {&m1, &m2, &m7, nullptr};
  EXPECT_EQ(ldap_modify_s(ld, "o=x", mods), 0);
  LDAPMod a1{0, (char*)"cn", {(char**)v}};
  LDAPMod* add[] = {&a1, nullptr};
  EXPECT_EQ(ldap_add_s(ld, "", add), 0);
  EXPECT_EQ(ldap_delete_s(ld, ""), 0);
  EXPECT_EQ(ldap_rename_s(ld, "cn=a", "cn=b", "", 5, nullptr, nullptr), 0);
  ldap_unbind(ld);
  ASSERT_EQ(got.size(), 4u);
  auto mod = [](int op, const char* type, const std::string& value) {
    return C(0x30, P(0x0A, B({op})) + C(0x30, P(0x04, type) + C(0x31, P(0x04, value))));
  };
  EXPECT_EQ(Hex(got[0]), Hex(C(0x30, I(1) + C(0x66, P(0x04, "o=x") + C(0x30, mod(2, "cn", "b") +
                                                                          mod(2, "x", std::string("\0\1", 2)) +
                                                                          mod(7, "y", "b"))))));
  EXPECT_EQ(Hex(got[1]), Hex(C(0x30, I(2) + C(0x68, P(0x04, "") + C(0x30, C(0x30, P(0x04, "cn") + C(0x31, P(0x04, "b"))))))));
  EXPECT_EQ(Hex(got[2]), Hex(C(0x30, I(3) + P(0x4A, ""))));
  EXPECT_EQ(Hex(got[3]), Hex(C(0x30, I(4) + C(0x6C, P(0x04, "cn=a") + P(0x04, "cn=b") + P(0x01, B({0xFF})) + P(0x80, "")))));
}

// The checking layer of each update refuses a missing argument before anything else and
// leaves the id place alone; the sending layer writes on the connection it is given.
TEST(LdapRequests, UpdateLayersCheckThenSendOnTheGivenConnection) {
  std::vector<std::string> got;
  Peer peer([&](int fd) {
    for (int i = 0; i < 2; ++i) {
      std::string m = ReadMessage(fd);
      if (m.empty()) return;
      got.push_back(m);
      Send(fd, Msg(IdOf(m), Result(i == 0 ? 0x6B : 0x6D, 0)));
    }
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(ldap_start_operation(ld), 0);
  LDAPMod* none[] = {nullptr};
  struct Row {
    const char* name;
    std::function<int(int*)> call;
  };
  const Row rows[] = {
      {"modify dn", [&](int* id) { return ldap_modify_ext_int(ld, nullptr, none, nullptr, nullptr, id); }},
      {"modify mods", [&](int* id) { return ldap_modify_ext_int(ld, "o=x", nullptr, nullptr, nullptr, id); }},
      {"add dn", [&](int* id) { return ldap_add_ext_int(ld, nullptr, none, nullptr, nullptr, id); }},
      {"add attrs", [&](int* id) { return ldap_add_ext_int(ld, "o=x", nullptr, nullptr, nullptr, id); }},
      {"delete dn", [&](int* id) { return ldap_delete_ext_int(ld, nullptr, nullptr, nullptr, id); }},
      {"rename rdn", [&](int* id) { return ldap_rename_int(ld, "cn=a", nullptr, nullptr, 1, nullptr, nullptr, id); }},
  };
  for (const Row& r : rows) {
    int id = 77;
    EXPECT_EQ(r.call(&id), LDAP_PARAM_ERROR) << r.name;
    EXPECT_EQ(id, 77) << r.name;
    EXPECT_EQ(ldap_get_errno_direct(ld), LDAP_PARAM_ERROR) << r.name;
  }
  EXPECT_EQ(ldap_delete_ext_int(ld, "o=x", nullptr, nullptr, nullptr), LDAP_PARAM_ERROR);
  int id = 0;
  ASSERT_EQ(ldap_delete_ext_direct(ld, "o=y", nullptr, &id, ld->ld_default_conn), 0);
  EXPECT_EQ(id, 1);
  LDAPMessage* res = nullptr;
  ASSERT_GT(ldap_result_int(ld, id, 1, nullptr, &res), 0);
  EXPECT_EQ(ldap_result2error_direct(ld, res, 1), 0);
  ASSERT_EQ(ldap_rename_direct(ld, "cn=a", "cn=b", nullptr, 0, nullptr, &id, nullptr), 0);
  EXPECT_EQ(id, 2);
  ASSERT_GT(ldap_result_int(ld, id, 1, nullptr, &res), 0);
  EXPECT_EQ(ldap_result2error_direct(ld, res, 1), 0);
  ldap_end_operation(ld);
  ldap_unbind(ld);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(Hex(got[0]), Hex(C(0x30, I(1) + P(0x4A, "o=y"))));
  EXPECT_EQ(Hex(got[1]), Hex(C(0x30, I(2) + C(0x6C, P(0x04, "cn=a") + P(0x04, "cn=b") + P(0x01, B({0}))))));
}

TEST(LdapRequests, SessionControlsAreSentUnlessAnEmptyListIsGiven) {
  std::vector<std::string> got;
  Peer peer([&](int fd) {
    for (int i = 0; i < 2; ++i) {
      std::string m = ReadMessage(fd);
      if (m.empty()) return;
      got.push_back(m);
      Send(fd, Msg(IdOf(m), Result(0x6B, 0)));
    }
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPControl c{(char*)"1.2", {1, (char*)"V"}, 1};
  LDAPControl* list[] = {&c, nullptr};
  ldap_set_option(ld, LDAP_OPT_SERVER_CONTROLS, list);
  EXPECT_EQ(ldap_delete_s(ld, "o=x"), 0);
  LDAPControl* none[] = {nullptr};
  EXPECT_EQ(ldap_delete_ext_s(ld, "o=x", none, nullptr), 0);
  LDAPControl crit{(char*)"1.3", {0, nullptr}, 1};
  LDAPControl* client[] = {&c, &crit, nullptr};
  EXPECT_EQ(ldap_delete_ext_s(ld, "o=x", nullptr, client), LDAP_UNAVAILABLE_CRITICAL_EXTENSION);
  ldap_unbind(ld);
  ASSERT_EQ(got.size(), 2u);
  std::string ctl = C(0xA0, C(0x30, P(0x04, "1.2") + P(0x01, B({0xFF})) + P(0x04, "V")));
  EXPECT_EQ(Hex(got[0]), Hex(C(0x30, I(1) + P(0x4A, "o=x") + ctl)));
  EXPECT_EQ(Hex(got[1]), Hex(C(0x30, I(2) + P(0x4A, "o=x"))));
}

// Attribute names compare without regard to ASCII letter case only, whatever the locale:
// options such as ";binary" are part of the name, and letters beyond ASCII are not folded.
TEST(LdapEntries, AttributeNamesFoldAsciiLettersOnly) {
  const std::string crl("\x30\x00\x01", 3);
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    std::string attrs = C(0x30, P(0x04, "c\xC4") + C(0x31, P(0x04, "v"))) +
                        C(0x30, P(0x04, "CERTIFICATEREVOCATIONLIST;BINARY") + C(0x31, P(0x04, crl)));
    Send(fd, Msg(IdOf(m), C(0x64, P(0x04, "o=x") + C(0x30, attrs))) + Msg(IdOf(m), Result(0x65, 0)));
  });
  const std::string before = setlocale(LC_ALL, nullptr);
  const bool latin1 = setlocale(LC_ALL, "de_DE.iso88591") != nullptr;
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_st(ld, "o=x", 0, "(objectClass=*)", nullptr, 0, nullptr, &res), 0);
  LDAPMessage* e = ldap_first_entry(ld, res);
  ASSERT_NE(e, nullptr);
  berval** v = ldap_get_values_len(ld, e, "certificateRevocationList;binary");
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v[0], nullptr);
  EXPECT_EQ(std::string(v[0]->bv_val, v[0]->bv_len), crl);
  EXPECT_EQ(v[1], nullptr);
  ldap_value_free_len(v);
  EXPECT_EQ(ldap_get_values_len(ld, e, "certificateRevocationList"), nullptr);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_DECODING_ERROR);
  v = ldap_get_values_len(ld, e, "C\xC4");
  EXPECT_NE(v, nullptr);
  ldap_value_free_len(v);
  // 0xC4 and 0xE4 are one letter in Latin-1, not in ASCII
  EXPECT_EQ(ldap_get_values_len(ld, e, "c\xE4"), nullptr);
  ldap_msgfree(res);
  ldap_unbind(ld);
  setlocale(LC_ALL, before.c_str());
  if (!latin1) GTEST_SKIP() << "no Latin-1 locale here: the folding beyond ASCII was not put to the test";
}

// A peer that answers a search with one entry and the done, sent as the script says.
std::string Entry1(int id) { return Msg(id, B({0x64, 7, 4, 3, 'o', '=', 'x', 0x30, 0})); }

TEST(LdapPeers, AnswersArrivingOneByteAtATimeAreRead) {
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    std::string out = Entry1(IdOf(m)) + Msg(IdOf(m), Result(0x65, 0));
    for (char c : out) {
      Send(fd, std::string(1, c));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ReadMessage(fd);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST(LdapPeers, AnswersWithForeignIdsAreDropped) {
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    int id = IdOf(m);
    Send(fd, Entry1(id + 1) + Entry1(100) + Msg(id + 50, Result(0x65, 0)) + Entry1(id) + Msg(id, Result(0x65, 0)) +
                 Msg(id, Result(0x65, 1)));
    ReadMessage(fd);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST(LdapPeers, ABooleanAfterAControlValueIsADecodingError) {
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    std::string op = Result(0x65, 0) + P(0xA0, P(0x30, P(0x04, "1.2") + P(0x04, "") + P(0x01, B({0xFF}))));
    Send(fd, Msg(IdOf(m), op));
    ReadMessage(fd);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  ASSERT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), 0);
  BerElement copy = *res->lm_ber;
  unsigned long len = 0;
  fber_skip_tag(&copy, &len);
  copy.ber_ptr += len;
  LDAPControl** c = (LDAPControl**)1;
  EXPECT_EQ(get_ctrls_from_ber(&copy, &c), LDAP_DECODING_ERROR);
  EXPECT_EQ(c, nullptr);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

// A server that announces the largest content and ends before sending it.
TEST(LdapPeers, AHugeLengthCutShortIsABrokenConnection) {
  Peer peer([&](int fd) {
    ReadMessage(fd);
    Send(fd, Unhex("30847FFFFFFE020101"));
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), LDAP_SERVER_DOWN);
  EXPECT_EQ(res, nullptr);
  EXPECT_EQ(ldap_simple_bind_s(ld, nullptr, nullptr), LDAP_SERVER_DOWN);  // no new attempt
  ldap_unbind(ld);
}

TEST(LdapPeers, ACloseInTheMiddleOfAMessageGives81) {
  Peer peer([&](int fd) {
    ReadMessage(fd);
    Send(fd, Unhex("301002010164"));
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), LDAP_SERVER_DOWN);
  EXPECT_EQ(ldap_get_errno(ld), LDAP_SERVER_DOWN);
  ldap_unbind(ld);
}

TEST(LdapPeers, AnEntryThenACloseLosesNothingAndLeaksNothing) {
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    Send(fd, Entry1(IdOf(m)));
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), LDAP_SERVER_DOWN);
  EXPECT_EQ(res, nullptr);
  ldap_unbind(ld);  // the entry that came goes with the session
}

TEST(LdapPeers, AMessageWhoseOperationIsNoApplicationElementIsABrokenConnection) {
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    Send(fd, Msg(IdOf(m), B({0x00, 0x00})) + Msg(IdOf(m), Result(0x65, 0)));
    ReadMessage(fd);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), LDAP_SERVER_DOWN);
  EXPECT_EQ(res, nullptr);
  ldap_unbind(ld);
}

TEST(LdapPeers, ALateAnswerAfterTheTimeOutIsDiscarded) {
  std::atomic<bool> answer{false};
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Send(fd, Entry1(IdOf(m)) + Msg(IdOf(m), Result(0x65, 0)));
    std::string m2 = ReadMessage(fd);
    if (!m2.empty()) Send(fd, Msg(IdOf(m2), Result(0x65, 0)));
    ReadMessage(fd);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  LDAPMessage* res = nullptr;
  timeval tv{0, 200000};
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, &tv, &res), LDAP_TIMEOUT);
  EXPECT_EQ(res, nullptr);
  answer = true;
  ldap_msg_table* t = ld->ld_default_conn->lc_msg_table;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 0);  // the late entry went with its row
  ldap_msgfree(res);
  EXPECT_EQ(t->mt_free_rows, (int)t->mt_size);  // every row is free again
  ldap_unbind(ld);
}

TEST(LdapPeers, AWaitEndsAtItsTimeOutAndTheAnswerItReadForAnotherRequestIsKept) {
  // The wait for the first request reads the second request's answer after one second and
  // ends at its two seconds (a read's first look at the socket is a short one); the
  // second request's answer is then there at once.  The first answer comes too late.
  Peer peer([&](int fd) {
    std::string m1 = ReadMessage(fd);
    std::string m2 = ReadMessage(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Send(fd, Msg(IdOf(m2), Result(0x65, 0)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Send(fd, Msg(IdOf(m1), Result(0x65, 0)));
    ReadMessage(fd);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  int id1 = ldap_search(ld, "o=x", 0, "(a=*)", nullptr, 0);
  ASSERT_GT(id1, 0);
  int id2 = ldap_search(ld, "o=x", 0, "(b=*)", nullptr, 0);
  ASSERT_GT(id2, 0);
  timeval tv{2, 0};
  LDAPMessage* res = nullptr;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ldap_result(ld, id1, 1, &tv, &res), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  ldap_msgfree(res);
  res = nullptr;
  timeval none{0, 0};
  EXPECT_EQ(ldap_result(ld, id2, 1, &none, &res), 101);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST(LdapPeers, AWaiterBlocksInsteadOfSpinning) {
  // A search waiting two seconds for a late answer uses a small fraction of a second of
  // processor time.
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Send(fd, Msg(IdOf(m), Result(0x65, 0)));
    ReadMessage(fd);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  clock_t c0 = clock();
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res), 0);
  double cpu = double(clock() - c0) / CLOCKS_PER_SEC;
  EXPECT_LT(cpu, 0.5);
  ldap_msgfree(res);
  ldap_unbind(ld);
}

TEST(LdapPeers, UnbindWaitsForTheRunningCallsBeforeItRefusesNewOnes) {
  std::atomic<bool> answer{false};
  Peer peer([&](int fd) {
    std::string m = ReadMessage(fd);
    while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Send(fd, Msg(IdOf(m), Result(0x65, 0)));
    ReadMessage(fd);
  });
  LDAP* ld = ldap_init("127.0.0.1", peer.port());
  int search_rc = -1;
  std::thread searcher([&] {
    LDAPMessage* res = nullptr;
    search_rc = ldap_search_st(ld, "o=x", 0, "(a=*)", nullptr, 0, nullptr, &res);
    ldap_msgfree(res);
  });
  auto locked = [&](auto read) {
    pthread_mutex_lock(&ld->ld_mutex);
    auto v = read();
    pthread_mutex_unlock(&ld->ld_mutex);
    return v;
  };
  while (locked([&] { return ld->ld_active_ops; }) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<int> unbind_rc{-1};
  std::thread unbinder([&] { unbind_rc = ldap_unbind(ld); });
  // While the search runs the unbind waits, and calls still enter.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(locked([&] { return ld->ld_unbinding; }), 0);
  int meanwhile = -1;
  std::thread other([&] { meanwhile = ldap_get_errno(ld); });
  other.join();
  EXPECT_EQ(meanwhile, 0);
  EXPECT_EQ(unbind_rc, -1);
  // A second unbind is refused: only one frees the session.
  std::atomic<int> second_rc{-1};
  std::thread second([&] { second_rc = ldap_unbind(ld); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  answer = true;
  searcher.join();
  unbinder.join();
  second.join();
  EXPECT_EQ(search_rc, 0);
  EXPECT_EQ(std::min(unbind_rc.load(), second_rc.load()), 0);
  EXPECT_EQ(std::max(unbind_rc.load(), second_rc.load()), LDAP_PARAM_ERROR);
}

// Servers played over socket pairs through the session's connection hook: each host's
// answers are written before the library asks, then the server's side stops sending.
struct HookedServers {
  std::vector<std::pair<std::string, std::string>> answers;  // host, bytes
  std::vector<std::string> asked;                           // "host:port" in order
  std::vector<int> ends;

  static int Connect(LDAP*, const char* host, int port, int, int* sd, void* arg) {
    auto* self = static_cast<HookedServers*>(arg);
    self->asked.push_back(std::string(host) + ":" + std::to_string(port));
    for (const auto& [name, bytes] : self->answers) {
      if (name != host) continue;
      int fd[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) return LDAP_SERVER_DOWN;
      if (write(fd[1], bytes.data(), bytes.size()) != (ssize_t)bytes.size()) return LDAP_SERVER_DOWN;
      shutdown(fd[1], SHUT_WR);
      self->ends.push_back(fd[1]);
      *sd = fd[0];
      return 0;
    }
    return LDAP_SERVER_DOWN;
  }
  ~HookedServers() {
    for (int fd : ends) close(fd);
  }
};

// A version-2 referral result: code 9 and the referral's text.
std::string V2Referral(int id, const std::string& url) {
  const std::string text = "Referral:\n" + url + "\n";
  return Msg(id, B({0x65, (int)text.size() + 7, 0x0A, 1, 9, 4, 0, 4, (int)text.size()}) + text);
}

// Version 2, a referral to b.example that cannot be followed to its end: b.example takes
// the referral's bind and ends before it answers the search, or answers the bind itself
// with a referral (which a bind does not follow: it authenticates its own connection).
// The search fails with the referral's URL, every record goes with the session, and
// every connection comes from the hook.
struct UnfollowedRow {
  const char* name;
  std::string referredAnswers;
  int code;
};

class UnfollowedReferral : public ::testing::TestWithParam<UnfollowedRow> {};

TEST_P(UnfollowedReferral, TheSearchFailsWithTheUrlAndNothingIsKept) {
  HookedServers servers;
  servers.answers = {{"a.example", V2Referral(1, "ldap://b.example/o=y")}, {"b.example", GetParam().referredAnswers}};
  LDAP* ld = ldap_init("a.example", 389);
  ASSERT_NE(ld, nullptr);
  ld->ld_connect_hook = HookedServers::Connect;
  ld->ld_connect_arg = &servers;
  int two = 2;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=x", 2, "(a=*)", nullptr, 0, nullptr, &res), GetParam().code);
  LDAPMessage* last = res;
  while (last && last->lm_next) last = last->lm_next;
  ASSERT_NE(last, nullptr);
  BerElement copy = *last->lm_ber;
  int code = -1;
  char *matched = nullptr, *text = nullptr;
  fber_scanf(&copy, "{iaa", &code, &matched, &text);
  EXPECT_EQ(code, GetParam().code);
  EXPECT_STREQ(text, "Referral:\nldap://b.example/o=y\n");
  free(matched);
  free(text);
  ldap_msgfree(res);
  ldap_unbind(ld);
  EXPECT_EQ(servers.asked, (std::vector<std::string>{"a.example:389", "b.example:389"}));
}

// Search references a.example -> c.example -> b.example -> b.example again (the chase
// reuses b.example's connection), the last chase ending with an answer that is no search
// result: the references the chases took go with the session when it ends (under ASan a
// leak fails the test), and each server is dialled once.
TEST(LdapPeers, ARecordTakenByAChaseThatNeverEndsGoesWithTheSession) {
  HookedServers servers;
  auto reference = [](int id, const std::string& url) { return Msg(id, P(0x73, P(0x04, url))); };
  const std::string onward = reference(1, "ldap://b.example/o=z") + Msg(2, Result(0x6F, 0));
  servers.answers = {{"a.example", reference(1, "ldap://c.example/o=y")}, {"c.example", onward}, {"b.example", onward}};
  LDAP* ld = ldap_init("a.example", 389);
  ASSERT_NE(ld, nullptr);
  ld->ld_connect_hook = HookedServers::Connect;
  ld->ld_connect_arg = &servers;
  LDAPMessage* res = nullptr;
  ldap_search_st(ld, "o=x", 2, "(a=*)", nullptr, 0, nullptr, &res);
  ldap_msgfree(res);
  ldap_unbind(ld);
  EXPECT_EQ(servers.asked, (std::vector<std::string>{"a.example:389", "c.example:389", "b.example:389"}));
}

// A version-2 referral of 66 lines, one of them empty: every line is tried in order until
// the last, whose server is reached.
TEST(LdapPeers, EveryLineOfAVersionTwoReferralIsTriedInOrder) {
  HookedServers servers;
  std::string text = "Referral:\n";
  std::vector<std::string> asked = {"a.example:389"};
  for (int i = 0; i < 64; ++i) {
    text += "ldap://h" + std::to_string(i) + ".example/o=y\n";
    asked.push_back("h" + std::to_string(i) + ".example:389");
    if (i == 10) text += "\n";
  }
  text += "ldap://b.example/o=y\n";
  asked.push_back("b.example:389");
  const std::string op = B({0x65}) + Len4(text.size() + 7) + B({0x0A, 1, 9, 4, 0, 0x04}) + Len4(text.size()) + text;
  const std::string body = Id(1) + op;
  servers.answers = {{"a.example", B({0x30}) + Len4(body.size()) + body}, {"b.example", Msg(1, Result(0x61, 0))}};
  LDAP* ld = ldap_init("a.example", 389);
  ASSERT_NE(ld, nullptr);
  ld->ld_connect_hook = HookedServers::Connect;
  ld->ld_connect_arg = &servers;
  int two = 2;
  ASSERT_EQ(ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &two), 0);
  LDAPMessage* res = nullptr;
  ldap_search_st(ld, "o=x", 2, "(a=*)", nullptr, 0, nullptr, &res);
  ldap_msgfree(res);
  ldap_unbind(ld);
  EXPECT_EQ(servers.asked, asked);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnfollowedReferral,
    ::testing::Values(UnfollowedRow{"EndsBeforeItsAnswer", Msg(1, Result(0x61, 0)), LDAP_SERVER_DOWN},
                      UnfollowedRow{"AnswersTheBindWithAReferral", V2Referral(1, "ldap://c.example/o=z"),
                                    LDAP_PARTIAL_RESULTS}),
    [](const ::testing::TestParamInfo<UnfollowedRow>& i) { return std::string(i.param.name); });

}  // namespace
