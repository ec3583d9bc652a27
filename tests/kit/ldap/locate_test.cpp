// Server location: the DNS client against a name server of the test's own (UDP and TCP
// on a free loopback port), the records it reads, the weight order, the server cache
// file, the resolver configuration, the per-user file, and a session found by SRV.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/ldap/libraries/libldap/ldapdns.h"
#include "ldap_test_util.h"

using namespace ldaptest;

namespace {

// Two bytes, high byte first as DNS sends numbers: 389 becomes 01 85.
std::string U16(unsigned v) { return std::string{(char)(v >> 8), (char)(v & 255)}; }

// Writes a dotted name as DNS labels, each behind its length byte, with a zero byte at the end:
// "a.bc" becomes 01 'a' 02 'b' 'c' 00. Labels must stay below 64 bytes, since larger length bytes
// are read as pointers.
std::string Name(const std::string& dotted) {
  std::string out;
  size_t p = 0;
  while (p < dotted.size()) {
    size_t d = dotted.find('.', p);
    if (d == std::string::npos) d = dotted.size();
    out.push_back((char)(d - p));
    out += dotted.substr(p, d - p);
    p = d + 1;
  }
  // Built by count, because a "\0" literal would append nothing.
  return out + std::string(1, '\0');
}

// A DNS character string: one length byte and the text, so at most 255 bytes.
std::string CharString(const std::string& s) { return std::string(1, (char)s.size()) + s; }

// One answer record; the owner is a pointer to the question's name.
std::string Answer(unsigned type, const std::string& rdata) {
  // C0 0C points to offset 12, just past the header, where the question's name begins. The strings
  // with zero bytes are given a length, or they would end at the first zero. The four bytes before
  // the data length are the time to live, 60 seconds.
  return std::string("\xC0\x0C", 2) + U16(type) + U16(1) + std::string("\0\0\0\x3C", 4) + U16(rdata.size()) + rdata;
}

// The target comes in wire form already, so a test can pass a pointer or a name cut short.
std::string Srv(unsigned prio, unsigned weight, unsigned port, const std::string& target_wire) {
  return U16(prio) + U16(weight) + U16(port) + target_wire;
}

// A response to query q (its id and question), with the given flags and answers.
std::string Response(const std::string& q, unsigned flags, const std::vector<std::string>& answers) {
  // 0x8180 marks a response with recursion asked for and available. The flags are added to it: 3
  // is the response code for a name that does not exist, 0x0200 the truncation bit.
  std::string r = q.substr(0, 2) + U16(0x8180 | flags) + U16(1) + U16(answers.size()) + U16(0) + U16(0);
  // The question follows the 12 header bytes and is repeated unchanged, since the client drops
  // answers to another question.
  r += q.substr(12);
  for (const std::string& a : answers) r += a;
  return r;
}

// The name a query asks for, and its type.
std::string QName(const std::string& q, unsigned* type) {
  std::string name;
  size_t p = 12;
  // Walks the labels up to the zero byte; pointers are not followed, so this suits queries only.
  while (p < q.size() && q[p]) {
    unsigned n = (unsigned char)q[p];
    if (!name.empty()) name += '.';
    name += q.substr(p + 1, n);
    p += 1 + n;
  }
  // The type is the two bytes after the zero byte. A query that ends before them leaves the
  // caller's value as it was.
  if (type && p + 3 <= q.size()) *type = ((unsigned char)q[p + 1] << 8) | (unsigned char)q[p + 2];
  return name;
}

// A name server: UDP and TCP on one port of 127.0.0.1.  The answer function gets the
// query and says what to send; the transport is given so that it can truncate UDP.
class NameServer {
 public:
  using Answerer = std::function<std::string(const std::string& query, bool tcp)>;
  explicit NameServer(Answerer a) : answer_(std::move(a)) {
    // UDP and TCP have to get the same port number. One that is free for the first may be taken
    // for the second, so both sockets are dropped and another port is tried.
    for (int tries = 0; tries < 20; ++tries) {
      udp_ = socket(AF_INET, SOCK_DGRAM, 0);
      tcp_ = socket(AF_INET, SOCK_STREAM, 0);
      int on = 1;
      setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      port_ = FreePort();
      a.sin_port = htons(port_);
      if (bind(udp_, (sockaddr*)&a, sizeof a) == 0 && bind(tcp_, (sockaddr*)&a, sizeof a) == 0) break;
      close(udp_);
      close(tcp_);
      udp_ = tcp_ = -1;
    }
    listen(tcp_, 8);
    // The destructor writes to this pipe to wake the thread out of a poll that has no time-out.
    pipe(stop_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~NameServer() {
    char c = 1;
    write(stop_[1], &c, 1);
    // The thread has to end before the descriptors are closed, as it may still be using them.
    thread_.join();
    close(udp_);
    close(tcp_);
    close(stop_[0]);
    close(stop_[1]);
  }
  int port() const { return port_; }
  std::vector<std::string> queries() {
    // The server thread may be adding a query while the test reads, so a copy is handed out under
    // the lock.
    std::lock_guard<std::mutex> g(m_);
    return queries_;
  }

 private:
  void Serve() {
    for (;;) {
      pollfd p[3] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 3, -1) <= 0) continue;
      // Looked at before the sockets, so queries still waiting at shutdown get no answer.
      if (p[2].revents) return;
      if (p[0].revents) {
        char buf[1500];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(udp_, buf, sizeof buf, 0, (sockaddr*)&from, &fl);
        if (n > 0) {
          std::string q(buf, n);
          // Recorded before the reply goes out, so a client that has its answer can rely on
          // finding the query in the list.
          Record(q);
          std::string r = answer_(q, false);
          // An empty answer sends nothing over UDP, which lets a test imitate a silent server.
          if (!r.empty()) sendto(udp_, r.data(), r.size(), 0, (sockaddr*)&from, fl);
        }
      }
      if (p[1].revents) {
        int c = accept(tcp_, nullptr, nullptr);
        if (c < 0) continue;
        // One connection carries queries until the client closes it. Meanwhile neither UDP nor the
        // stop pipe is served, so a client must close its TCP connection before this object is
        // destroyed, or the join waits for it.
        for (;;) {
          unsigned char lb[2];
          if (read(c, lb, 2) != 2) break;
          // DNS over TCP puts a two-byte length before each message, high byte first.
          size_t len = (lb[0] << 8) | lb[1];
          std::string q(len, '\0');
          size_t got = 0;
          // A read may return only part of the message, so it is repeated until the announced
          // length is there or the stream ends.
          while (got < len) {
            ssize_t r = read(c, &q[got], len - got);
            if (r <= 0) break;
            got += r;
          }
          Record(q);
          std::string r = answer_(q, true);
          std::string framed = U16(r.size()) + r;
          write(c, framed.data(), framed.size());
        }
        close(c);
      }
    }
  }
  void Record(const std::string& q) {
    std::lock_guard<std::mutex> g(m_);
    queries_.push_back(q);
  }
  Answerer answer_;
  int udp_ = -1, tcp_ = -1, port_ = 0;
  int stop_[2];
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> queries_;
};

// A folder that stands for "/" of the resolver configuration and the server cache file.
class Root {
 public:
  Root() {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char tmpl[] = "/tmp/ntxld.XXXXXX";
    dir_ = mkdtemp(tmpl);
    Shell("mkdir -p " + dir_ + "/etc " + dir_ + "/home");
  }
  ~Root() {
    // The test paths are state of the library and outlast a test, so they are reset before the
    // folder goes.
    ldapdns_set_test_paths(nullptr, 0, nullptr);
    // Also covers a test that a failed assertion ended before its own unsetenv.
    unsetenv("LOCALDOMAIN");
    Shell("rm -rf " + Quote(dir_));
  }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream f(dir_ + rel, std::ios::binary);
    f << text;
  }
  // The port is passed here because a nameserver line in resolv.conf names an address only.
  void Use(int port) { ldapdns_set_test_paths(dir_.c_str(), port, (dir_ + "/home").c_str()); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Reduces a server list to "host:port" strings in list order, so one comparison checks both
// content and order. A null list gives an empty vector.
std::vector<std::string> Hosts(ldap_server_info* l) {
  std::vector<std::string> v;
  for (; l; l = l->next) v.push_back(std::string(l->host) + ":" + std::to_string(l->port));
  return v;
}

TEST(DnsQueries, TheQueryIsTheTablesBytes) {
  NameServer ns([](const std::string& q, bool) { return Response(q, 3, {}); });
  ldapdns_set_test_paths(nullptr, ns.port(), nullptr);
  ldapdns_state st;
  ldapdns_state_init(&st);
  ASSERT_EQ(ldapdns_open_socket(&st, "127.0.0.1", LDAPDNS_UDP), 0);
  ASSERT_EQ(ldapdns_send_query(&st, 255, "ldap.tcp.example.com"), 0);
  EXPECT_EQ(ldapdns_receive(&st), -1);  // response code 3
  // A refused query must not be sent: the server's count below is still one.
  EXPECT_EQ(ldapdns_send_query(&st, 33, "x"), LDAP_DNS_INVALID_DATA);
  ldapdns_state_free(&st);
  ldapdns_set_test_paths(nullptr, 0, nullptr);
  ASSERT_EQ(ns.queries().size(), 1u);
  std::string q = ns.queries()[0];
  // 12 header bytes, 22 for the name (20 characters, a leading length byte and the final zero) and
  // 4 for type and class.
  EXPECT_EQ(q.size(), 38u);
  // The id in the first two bytes is left out. 0x0100 asks for recursion, and the counts announce
  // one question and no records.
  EXPECT_EQ(Hex(q.substr(2)), Hex(U16(0x0100) + U16(1) + U16(0) + U16(0) + U16(0) +
                                  Name("ldap.tcp.example.com") + U16(255) + U16(1)));
}

// The records of one response, read through the client.
struct Parsed {
  int rc = 0;
  std::vector<std::string> servers;
  ldap_server_info* info = nullptr;
};

// Runs one answer through the client without a network, by setting up the state as it would be
// after a query had been sent. With as_host_info the answer fills in one existing server;
// otherwise it builds the state's server list. The caller releases info with
// ldap_server_free_list.
Parsed ParseOne(const std::string& response_answers_tail, unsigned type, const char* domain, bool as_host_info) {
  ldapdns_state st;
  ldapdns_state_init(&st);
  std::string q = U16(0x1234) + U16(0x0100) + U16(1) + U16(0) + U16(0) + U16(0) + Name("ldap.tcp.example.com") +
                  U16(255) + U16(1);
  // The id and the question must agree with the response built below, or it would be dropped as
  // foreign.
  st.last_id = 0x1234;
  st.question = (unsigned char*)malloc(q.size() - 12);
  memcpy(st.question, q.data() + 12, q.size() - 12);
  st.question_len = q.size() - 12;
  st.service = "ldap";
  st.domain = domain;
  std::string r = Response(q, 0, {response_answers_tail});
  Parsed p;
  p.rc = ldapdns_take_response(&st, (const unsigned char*)r.data(), r.size());
  if (p.rc == 0) {
    if (as_host_info) {
      p.info = (ldap_server_info*)calloc(1, sizeof(ldap_server_info));
      // A starting host, so that a test can tell whether a service URL replaced it.
      p.info->host = strdup("ds1");
      p.rc = ldapdns_parse_answers(&st, (int)type, p.info);
    } else {
      p.rc = ldapdns_parse_answers(&st, (int)type, nullptr);
      // Hosts copies the text, so the result stays valid after the state is freed.
      p.servers = Hosts(st.list);
    }
  }
  ldapdns_state_free(&st);
  return p;
}

TEST(DnsRecords, ServiceTextAndAliasRecords) {
  // an SRV whose target is a pointer into the question
  Parsed srv = ParseOne(Answer(33, Srv(1, 2, 3, std::string("\x03" "ds9" "\xC0\x11", 6))), 33, "example.com", false);
  EXPECT_EQ(srv.rc, 0);
  // Offset 0x11 is 17: the question's name starts at 12 and "ldap" takes five bytes, so the
  // pointer leads to "tcp.example.com", which completes "ds9".
  EXPECT_EQ(srv.servers, std::vector<std::string>({"ds9.tcp.example.com:3"}));
  // every length byte of 64 or more starts a pointer in its low 14 bits
  for (const char* first : {"\x40", "\x80"}) {
    std::string target = std::string("\x03" "ds9", 4) + first + std::string("\x11", 1);
    Parsed any = ParseOne(Answer(33, Srv(1, 2, 3, target)), 33, "example.com", false);
    EXPECT_EQ(any.rc, 0) << Hex(target);
    EXPECT_EQ(any.servers, std::vector<std::string>({"ds9.tcp.example.com:3"})) << Hex(target);
  }
  Parsed txt = ParseOne(Answer(16, CharString("0 100 389 ds1")), 16, "example.com", false);
  // The text holds priority, weight, port and host. A host without a final dot gets the domain
  // appended.
  EXPECT_EQ(txt.servers, std::vector<std::string>({"ds1.example.com:389"}));
  Parsed abs = ParseOne(Answer(16, CharString("0 100 389 ds1.other.net.")), 16, "example.com", false);
  // A final dot marks the name as complete: no domain is added and the dot is removed.
  EXPECT_EQ(abs.servers, std::vector<std::string>({"ds1.other.net:389"}));
  Parsed four = ParseOne(Answer(16, CharString("1") + CharString("2") + CharString("3") + CharString("h")), 16,
                         "example.com", false);
  // The same four fields may also come as four separate strings.
  EXPECT_EQ(four.servers, std::vector<std::string>({"h.example.com:3"}));
  Parsed few = ParseOne(Answer(16, CharString("0 100 389")), 16, "example.com", false);
  EXPECT_EQ(few.rc, 0);
  // Without a host there is no server, but the answer as a whole still succeeds.
  EXPECT_TRUE(few.servers.empty());
  Parsed cname = ParseOne(Answer(5, Name("alias.example.com")), 5, "example.com", false);
  // An alias record carries no port, so it is filed as 0.
  EXPECT_EQ(cname.servers, std::vector<std::string>({"alias.example.com:0"}));
}

// Record data that ends inside the second, third or fourth string holds no server record:
// the record is passed over, not the answer refused.
TEST(DnsRecords, TextRecordsEndingInsideAStringAreIgnored) {
  // Each last length byte promises more than the data holds: 5 or 9 bytes where one is left.
  const std::string cut[] = {
      CharString("1") + std::string("\x05" "2", 2),
      CharString("1") + CharString("2") + std::string("\x09" "3", 2),
      CharString("1") + CharString("2") + CharString("3") + std::string("\x05" "h", 2),
  };
  for (const std::string& rdata : cut) {
    Parsed p = ParseOne(Answer(16, rdata), 16, "example.com", false);
    EXPECT_EQ(p.rc, 0) << Hex(rdata);
    EXPECT_TRUE(p.servers.empty()) << Hex(rdata);
  }
}

// The record readers on their own: each reads exactly its RDATA and files one server.
TEST(DnsRecords, EachReaderReadsItsOwnRecordData) {
  struct Row {
    const char* name;
    std::string rdata;
    int (*reader)(ldapdns_state*, size_t, size_t);
    int rc;
    std::vector<std::string> servers;
  };
  // "srv short" has the three numbers but no target. The cut names announce five letters and hold
  // two or three.
  const Row rows[] = {
      {"srv", Srv(5, 6, 1389, Name("ds.example.com")), ldapdns_srv_record, 0, {"ds.example.com:1389"}},
      {"srv short", std::string("\0\1\0\2\0\3", 6), ldapdns_srv_record, LDAP_DNS_INVALID_DATA, {}},
      {"srv name past its data", Srv(1, 1, 1, std::string("\x05" "ds", 3)), ldapdns_srv_record,
       LDAP_DNS_INVALID_DATA, {}},
      {"cname", Name("alias.example.com"), ldapdns_cname_record, 0, {"alias.example.com:0"}},
      {"cname past its data", std::string("\x05" "alias", 6).substr(0, 4), ldapdns_cname_record,
       LDAP_DNS_INVALID_DATA, {}},
  };
  for (const Row& r : rows) {
    ldapdns_state st;
    ldapdns_state_init(&st);
    st.service = "ldap";
    st.domain = "example.com";
    // The spare byte keeps the size above zero; st.len below counts the record data alone, so a
    // reader must stop before it.
    st.buf = (unsigned char*)malloc(r.rdata.size() + 1);
    memcpy(st.buf, r.rdata.data(), r.rdata.size());
    st.len = r.rdata.size();
    EXPECT_EQ(r.reader(&st, 0, r.rdata.size()), r.rc) << r.name;
    EXPECT_EQ(Hosts(st.list), r.servers) << r.name;
    // The rows with invalid data file no server, so there is nothing to look at.
    if (st.list) {
      EXPECT_STREQ(st.list->service, "ldap") << r.name;
      EXPECT_STREQ(st.list->domain, "example.com") << r.name;
    }
    ldapdns_state_free(&st);
  }
}

TEST(DnsRecords, HostInformationStrings) {
  Parsed p = ParseOne(Answer(16, CharString("ldaptype:Replica") + CharString("service: ldaps://ds1.example.com/o=example") +
                                     CharString("ldapvendor:v") + CharString("ldapinfo:") + CharString("nokey")),
                      16, "example.com", true);
  ASSERT_EQ(p.rc, 0);
  ASSERT_NE(p.info, nullptr);
  // "Replica" is stored as 2. The ldaps scheme sets sec_flag to 2 and, as the URL names no port,
  // the port to 636.
  EXPECT_EQ(p.info->replica, 2u);
  EXPECT_EQ(p.info->sec_flag, 2u);
  // The host from the URL has replaced the "ds1" that ParseOne put there.
  EXPECT_STREQ(p.info->host, "ds1.example.com");
  EXPECT_EQ(p.info->port, 636);
  EXPECT_STREQ(p.info->suffix, "o=example");
  EXPECT_STREQ(p.info->vendor, "v");
  // A key with nothing after its colon leaves the field null, and a string without a colon is
  // passed over.
  EXPECT_EQ(p.info->info, nullptr);
  ldap_server_free_list(p.info);
  ldap_server_info s{};
  // On the heap, because a URL that is accepted puts another host in its place, and the test frees
  // whichever is there.
  s.host = strdup("keep");
  // An empty host, an empty port, a letter in the port, nothing after the slash, and another
  // scheme. The URL has to be checked in full before the host is changed.
  for (const char* bad : {"ldap://:389/o=x", "ldap://h:/o=x", "ldap://h:3a/o=x", "ldap://h/", "http://h/o=x"}) {
    ldapdns_parse_service_url(&s, bad);
    EXPECT_STREQ(s.host, "keep") << bad;
  }
  free(s.host);
}

// A port of many digits is refused at the digit that puts it out of range, before the number can overflow
// (the sanitizer build traps a signed overflow); the highest port is still taken.
TEST(DnsRecords, LongServicePortsAreRefusedWithoutOverflow) {
  struct Row {
    const char* name;
    std::string url;
    bool taken;
    uint16_t port;
  };
  // 65535 is the largest 16-bit number. In 65536 the fifth digit goes past it, and nineteen nines
  // are already out of range at 99999.
  const Row rows[] = {
      {"highest port", "ldap://h:65535/o=x", true, 65535},
      {"one past the highest", "ldap://h:65536/o=x", false, 0},
      {"nineteen digits", "ldap://h:" + std::string(19, '9') + "/o=x", false, 0},
      {"forty digits", "ldap://h:" + std::string(40, '7') + "/o=x", false, 0},
      {"digits then a letter", "ldap://h:" + std::string(30, '1') + "x/o=x", false, 0},
  };
  for (const Row& r : rows) {
    ldap_server_info s{};
    s.host = strdup("keep");
    ldapdns_parse_service_url(&s, r.url.c_str());
    if (r.taken) {
      EXPECT_STREQ(s.host, "h") << r.name;
      EXPECT_EQ(s.port, r.port) << r.name;
    } else {
      // Refusal leaves the structure as it was: the old host, and port 0 from the zeroed start.
      EXPECT_STREQ(s.host, "keep") << r.name;
      EXPECT_EQ(s.port, 0) << r.name;
    }
    free(s.host);
    free(s.suffix);
  }
  // The same text reached through a host-information answer.
  Parsed p = ParseOne(Answer(16, CharString("service: ldap://h:" + std::string(25, '9') + "/o")), 16, "example.com",
                      true);
  // A bad service string does not make the answer itself fail.
  EXPECT_EQ(p.rc, 0);
  if (p.info != nullptr) {
    EXPECT_STRNE(p.info->host, "h");
    ldap_server_free_list(p.info);
  }
}

TEST(DnsRecords, MalformedAnswersAreInvalidData) {
  // a pointer to itself, a name past the end, an RDATA past the end
  std::string loop = std::string("\xC0\x0C", 2) + U16(33) + U16(1) + std::string("\0\0\0\0", 4) + U16(8) +
                     Srv(1, 1, 1, std::string("\xC0\x31", 2));
  Parsed p = ParseOne(loop, 33, "d", false);
  EXPECT_EQ(p.rc, LDAP_DNS_INVALID_DATA);
  Parsed longrd = ParseOne(std::string("\xC0\x0C", 2) + U16(33) + U16(1) + std::string("\0\0\0\0", 4) + U16(200), 33,
                           "d", false);
  // The record announces 200 bytes of data and the message ends right there.
  EXPECT_EQ(longrd.rc, LDAP_DNS_INVALID_DATA);
  ldapdns_state st;
  ldapdns_state_init(&st);
  // One byte cannot hold the 12-byte header.
  EXPECT_EQ(ldapdns_take_response(&st, (const unsigned char*)"\x12", 1), LDAP_DNS_INVALID_DATA);
  ldapdns_state_free(&st);
}

TEST(DnsQueries, ForeignIdsAndQuestionsAreDroppedAndTruncationIsReported) {
  int n = 0;
  NameServer ns([&](const std::string& q, bool) {
    ++n;
    std::string wrong = q;
    // Changes the id, so the response looks like one to another query.
    wrong[0] ^= 0x55;
    std::string other = U16(0) + q.substr(2, 10) + Name("x.y") + U16(255) + U16(1);
    // Puts the right id in place of the zero one, so that the question is the only thing that
    // differs.
    other.replace(0, 2, q.substr(0, 2));
    // The three queries below get, in turn, a foreign id, a foreign question, and a proper
    // response with the truncation bit.
    return n == 1 ? Response(wrong, 0, {}) : n == 2 ? Response(other, 0, {}) : Response(q, 0x0200, {});
  });
  ldapdns_set_test_paths(nullptr, ns.port(), nullptr);
  ldapdns_state st;
  ldapdns_state_init(&st);
  // The two dropped responses each make the client wait out the whole time-out, so it is kept to
  // one second.
  st.timeout = 1;
  ASSERT_EQ(ldapdns_open_socket(&st, "127.0.0.1", LDAPDNS_UDP), 0);
  for (int rc : {LDAP_CONNECT_ERROR, LDAP_CONNECT_ERROR, LDAP_DNS_TRUNCATED}) {
    // a foreign id, then a foreign question: dropped, nothing of ours within the time-out
    ASSERT_EQ(ldapdns_send_query(&st, 255, "a.b"), 0);
    EXPECT_EQ(ldapdns_receive(&st), rc);
  }
  ldapdns_state_free(&st);
  ldapdns_set_test_paths(nullptr, 0, nullptr);
}

// Allocated from the heap so that ldap_server_free_list can release it. calloc leaves the port 0,
// which is why the expected strings end in ":0".
ldap_server_info* Server(const char* host, unsigned prio, unsigned weight) {
  ldap_server_info* s = (ldap_server_info*)calloc(1, sizeof(ldap_server_info));
  s->host = strdup(host);
  s->priority = (uint16_t)prio;
  s->weight = (uint16_t)weight;
  return s;
}

TEST(ServerOrder, PrioritiesFirstThenWeightedDraws) {
  ldap_server_info* l = nullptr;
  ldapdns_insert_by_priority(&l, Server("a", 5, 0));
  ldapdns_insert_by_priority(&l, Server("b", 1, 0));
  ldapdns_insert_by_priority(&l, Server("c", 5, 0));
  // The lower number comes first, and servers of equal priority keep the order in which they were
  // inserted.
  EXPECT_EQ(Hosts(l), std::vector<std::string>({"b:0", "a:0", "c:0"}));
  ldap_server_free_list(l);
  int first30 = 0;
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    ldap_server_info* w = nullptr;
    ldapdns_insert_by_priority(&w, Server("w0", 0, 0));
    ldapdns_insert_by_priority(&w, Server("w10", 0, 10));
    ldapdns_insert_by_priority(&w, Server("w30", 0, 30));
    // The seeds are fixed, so the count below does not change from run to run.
    ldapdns_order_by_weight(&w, seed * 7919u);
    std::vector<std::string> h = Hosts(w);
    ASSERT_EQ(h.size(), 3u);
    // A server of weight 0 comes after those that have a weight.
    EXPECT_EQ(h[2], "w0:0") << seed;
    if (h[0] == "w30:0") ++first30;
    ldap_server_free_list(w);
  }
  // Weight 30 out of 40 should come first in about 750 of 1000 draws; the bounds allow 100 either
  // way.
  EXPECT_GT(first30, 650);
  EXPECT_LT(first30, 850);
}

TEST(ServerOrder, SuffixMatching) {
  // A server matches when its suffix is the wanted DN or lies below it: "ou=sales,o=example"
  // serves "o=example", but "o=example" does not serve "cn=a,o=example". Case and blanks around
  // commas do not count. A missing suffix matches only a missing DN.
  struct Case {
    const char* dn;
    const char* suffix;
    int match;
  } cases[] = {
      {nullptr, nullptr, 1},         {"o=example", nullptr, 0},           {"o=example", "ou=sales,o=example", 1},
      {"o=example", "ou=sales, o=Example", 1}, {"cn=a,o=example", "o=example", 0}, {"o=example", "o=other", 0},
      {"ou=x,o=example", "ou=x , o=example", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ldapdns_suffix_match(c.dn, c.suffix), c.match) << (c.dn ? c.dn : "null") << " / " << (c.suffix ? c.suffix : "null");
}

TEST(ServerCacheFile, LinesAndTheirDefaults) {
  Root r;
  // The first line that is neither blank nor a comment is the expiry time, where 0 means none.
  // Then come service, domain and host, optionally followed by priority, weight, port, replica,
  // sec_flag, suffix, vendor and info.
  r.Write("/etc/c1", "# comment\n\n0\nldap example.com ds1.example.com\n"
                     "ldap example.com ds2 1 2 0 1 2 \"o=\\\"q\\\\\" \"\" \"info\"\n");
  ldap_server_info* e = nullptr;
  ASSERT_EQ(ldapdns_read_conf_file((r.dir() + "/etc/c1").c_str(), &e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->host, "ds1.example.com");
  // 389 is the default for a line without a port field; the second line writes 0 and keeps it.
  EXPECT_EQ(e->port, 389);
  EXPECT_EQ(e->priority, 0);
  EXPECT_EQ(e->suffix, nullptr);
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(e->next->port, 0);
  EXPECT_EQ(e->next->sec_flag, 2u);
  // Inside quotes a backslash escapes a quote or another backslash.
  EXPECT_STREQ(e->next->suffix, "o=\"q\\");
  // An empty quoted field is stored as null.
  EXPECT_EQ(e->next->vendor, nullptr);
  EXPECT_STREQ(e->next->info, "info");
  ldap_server_free_list(e);
  for (const char* bad : {"0\nldap example.com ds1 38a\n", "1\nldap example.com ds1\n", "0\nldap example.com\n",
                          "0\nldap d h 1 1 1 1 1 \"open\n"}) {
    r.Write("/etc/c2", bad);
    // The cases are a letter in a number, a file long expired, a missing host and a quote left
    // open.
    EXPECT_EQ(ldapdns_read_conf_file((r.dir() + "/etc/c2").c_str(), &e), LDAP_DNS_CONF_FILE_ERROR) << bad;
    // e still held the address of the list freed above, so this shows that a failed read sets the
    // result to null.
    EXPECT_EQ(e, nullptr);
  }
  // priority, weight and port hold 16 bits: a larger number makes the file invalid
  for (const char* bad : {"0\nldap d h 65536\n", "0\nldap d h 1 65536\n", "0\nldap d h 1 1 65925\n"}) {
    r.Write("/etc/c2", bad);
    // 65925 is 65536 + 389, so a port merely cut to 16 bits would pass for 389.
    EXPECT_EQ(ldapdns_read_conf_file((r.dir() + "/etc/c2").c_str(), &e), LDAP_DNS_CONF_FILE_ERROR) << bad;
    EXPECT_EQ(e, nullptr);
  }
  r.Write("/etc/c2", "0\nldap d h 65535 65535 65535 4294967295 4294967295\n");
  ASSERT_EQ(ldapdns_read_conf_file((r.dir() + "/etc/c2").c_str(), &e), 0);
  EXPECT_EQ(e->priority, 65535);
  EXPECT_EQ(e->port, 65535);
  EXPECT_EQ(e->replica, 4294967295u);
  ldap_server_free_list(e);
  r.Write("/etc/c3", "0\nldap d " + std::string(1100, 'h') + "\n");
  // A line with a host of 1100 characters is an error; it is not shortened.
  EXPECT_EQ(ldapdns_read_conf_file((r.dir() + "/etc/c3").c_str(), &e), LDAP_DNS_CONF_FILE_ERROR);
  EXPECT_EQ(ldapdns_read_conf_file((r.dir() + "/etc/none").c_str(), &e), LDAP_DNS_CONF_FILE_ERROR);
}

TEST(ResolverConfiguration, DomainsAndNameServers) {
  Root r;
  r.Use(0);
  char** d = nullptr;
  char** n = nullptr;
  EXPECT_EQ(ldapdns_resolve_system(&d, &n), LDAP_DNS_RESOLVE_ERROR);  // no file
  r.Write("/etc/resolv.conf", "domain x.example\nsearch y.example z.example\nnameserver 127.0.0.1\n");
  ASSERT_EQ(ldapdns_resolve_system(&d, &n), 0);
  ASSERT_NE(d, nullptr);
  // The search line replaces the domain line before it.
  EXPECT_STREQ(d[0], "y.example");
  EXPECT_STREQ(d[1], "z.example");
  EXPECT_EQ(d[2], nullptr);
  EXPECT_STREQ(n[0], "127.0.0.1");
  ldap_value_free(d);
  ldap_value_free(n);
  setenv("LOCALDOMAIN", "a.example", 1);
  ASSERT_EQ(ldapdns_resolve_system(&d, &n), 0);
  // LOCALDOMAIN takes the place of the file's domains, while the name servers still come from the
  // file.
  EXPECT_STREQ(d[0], "a.example");
  EXPECT_EQ(d[1], nullptr);
  ldap_value_free(d);
  ldap_value_free(n);
  r.Write("/etc/resolv.conf", "search only.example\n");
  EXPECT_EQ(ldapdns_resolve_system(&d, &n), LDAP_DNS_RESOLVE_ERROR);  // no name server
  unsetenv("LOCALDOMAIN");
  // A value is the rest of its line without the newline only; the rest of a line past the
  // line buffer is not read as a line of its own; a keyword counts at the line's start
  // whatever follows it.
  r.Write("/etc/resolv.conf", "domain w.example \r\nnameserver ::1\r\n# " + std::string(253, 'x') +
                                  "nameserver 192.0.2.1\nnameserver 127.0.0.1  \nnameserver10.0.0.1\n");
  ASSERT_EQ(ldapdns_resolve_system(&d, &n), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d[0], "w.example \r");
  EXPECT_EQ(d[1], nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n[0], "::1\r");
  ASSERT_NE(n[1], nullptr);
  EXPECT_STREQ(n[1], "127.0.0.1  ");
  ASSERT_NE(n[2], nullptr);
  EXPECT_STREQ(n[2], "10.0.0.1");
  EXPECT_EQ(n[3], nullptr);
  ldap_value_free(d);
  ldap_value_free(n);
  r.Write("/etc/resolv.conf", "domainx.example\nsearchy.example z.example\nnameserver 127.0.0.1\n");
  ASSERT_EQ(ldapdns_resolve_system(&d, &n), 0);
  ASSERT_NE(d, nullptr);
  // The keyword needs no blank after it: "searchy.example" gives "y.example", and the search line
  // again replaces the domain line.
  EXPECT_STREQ(d[0], "y.example");
  EXPECT_STREQ(d[1], "z.example");
  EXPECT_EQ(d[2], nullptr);
  ldap_value_free(d);
  ldap_value_free(n);
}

TEST(ServerLocation, TheCacheFileAloneFindsTheServer) {
  Root r;
  // Says for every name that it does not exist, so a server that is found must come from the cache
  // file.
  NameServer ns([](const std::string& q, bool) { return Response(q, 3, {}); });
  r.Use(ns.port());
  r.Write("/etc/resolv.conf", "domain example.com\nnameserver 127.0.0.1\n");
  r.Write("/etc/ldap_server_info.conf", "0\nldap example.com ds1.example.com\n");
  ldap_server_info* l = nullptr;
  ASSERT_EQ(ldap_server_locate(nullptr, &l), 0);
  EXPECT_EQ(Hosts(l), std::vector<std::string>({"ds1.example.com:389"}));
  ldap_server_free_list(l);
  // A usable cache file answers alone, without one DNS query.
  EXPECT_TRUE(ns.queries().empty());
  // an expired cache is ignored and DNS is asked
  r.Write("/etc/ldap_server_info.conf", "1000\nldap example.com ds1.example.com\n");
  // With the cache expired and DNS knowing nothing, this code comes back together with a null
  // list.
  EXPECT_EQ(ldap_server_locate(nullptr, &l), LDAP_DNS_SERVERS_FOUND);
  EXPECT_EQ(l, nullptr);
  EXPECT_FALSE(ns.queries().empty());
}

TEST(ServerLocation, ATruncatedAnswerIsAskedAgainByTcp) {
  Root r;
  NameServer ns([](const std::string& q, bool tcp) {
    unsigned type = 0;
    std::string name = QName(q, &type);
    // Text queries find nothing, so the service record has to supply the server.
    if (type == 16) return Response(q, 3, {});
    // UDP gives only the truncated form, so finding ds.example.com shows that the query was
    // repeated by TCP.
    if (!tcp) return Response(q, 0x0200, {});
    return Response(q, 0, {Answer(33, Srv(0, 0, 1389, Name("ds.example.com")))});
  });
  r.Use(ns.port());
  r.Write("/etc/resolv.conf", "domain example.com\nnameserver 127.0.0.1\n");
  ldap_server_info* l = nullptr;
  ASSERT_EQ(ldap_server_locate(nullptr, &l), 0);
  EXPECT_EQ(Hosts(l), std::vector<std::string>({"ds.example.com:1389"}));
  ldap_server_free_list(l);
}

// After a retry by TCP the TCP connection serves the rest of the pass over the domains.
TEST(ServerLocation, TheTcpConnectionServesTheRestOfThePass) {
  Root r;
  // Declared before the name server, so that they are destroyed after its thread has ended.
  std::mutex m;
  std::vector<std::string> asked;
  NameServer ns([&](const std::string& q, bool tcp) {
    unsigned type = 0;
    std::string name = QName(q, &type);
    if (type == 16) return Response(q, 3, {});
    {
      // The answer function runs on the server's thread, while the test reads the list from its
      // own.
      std::lock_guard<std::mutex> g(m);
      asked.push_back(name + (tcp ? " tcp" : " udp"));
    }
    if (!tcp) return Response(q, 0x0200, {});
    return Response(q, 0, {Answer(33, Srv(0, 0, 1389, Name("ds.example.com")))});
  });
  r.Use(ns.port());
  r.Write("/etc/resolv.conf", "search a.example b.example\nnameserver 127.0.0.1\n");
  ldap_server_info* l = nullptr;
  ASSERT_EQ(ldap_server_locate(nullptr, &l), 0);
  ldap_server_free_list(l);
  std::lock_guard<std::mutex> g(m);
  // The second domain is asked by TCP at once, with no UDP attempt. Text queries are missing
  // because the answer function returns before recording them.
  EXPECT_EQ(asked, std::vector<std::string>({"ldap.tcp.a.example udp", "ldap.tcp.a.example tcp",
                                             "ldap.tcp.b.example tcp"}));
}

TEST(ServerLocation, HostListsKeepTheSecureOnesApart) {
  Root r;
  NameServer ns([](const std::string& q, bool) { return Response(q, 3, {}); });
  r.Use(ns.port());
  r.Write("/etc/resolv.conf", "domain example.com\nnameserver 127.0.0.1\n");
  r.Write("/etc/ldap_server_info.conf",
          "0\nldap example.com plain.example.com 0 0 389 0 1 \"o=x\"\n"
          "ldap example.com secure.example.com 1 0 0 0 2 \"o=x\"\n");
  // The second argument chooses the kind: 0 takes servers with sec_flag 1, and 1 those with
  // sec_flag 2. The caller frees the returned string.
  char* plain = auto_server_locate("o=x", 0);
  char* secure = auto_server_locate("o=x", 1);
  EXPECT_STREQ(plain, "plain.example.com:389");
  EXPECT_STREQ(secure, "secure.example.com");  // port 0: the host alone
  free(plain);
  free(secure);
  // A null result means that no server serves the suffix; the empty string below means that
  // servers do, but not of the kind wanted.
  EXPECT_EQ(auto_server_locate("o=other", 0), nullptr);  // no suffix matches
  // Servers found, none of the kind asked for: the empty list, not a failure.
  r.Write("/etc/ldap_server_info.conf", "0\nldap example.com secure.example.com 1 0 0 0 2 \"o=x\"\n");
  char* none = auto_server_locate("o=x", 0);
  EXPECT_STREQ(none, "");
  free(none);
}

TEST(ServerLocation, ASessionForAUrlWithoutHostFindsSlapdBySrv) {
  Slapd server(BaseLdif());
  ASSERT_TRUE(server.ok());
  Root r;
  NameServer ns([&](const std::string& q, bool) {
    unsigned type = 0;
    QName(q, &type);
    // The text record gives the server its suffix, which has to match the o=test of the URL.
    if (type == 16) return Response(q, 0, {Answer(16, CharString("service: ldap://127.0.0.1/o=test"))});
    return Response(q, 0, {Answer(33, Srv(0, 0, server.port(), Name("127.0.0.1")))});
  });
  r.Use(ns.port());
  r.Write("/etc/resolv.conf", "domain example.com\nnameserver 127.0.0.1\n");
  // Three slashes leave the host empty, which makes the library look for a server.
  LDAP* ld = ldap_init("ldap:///o=test", 0);
  ASSERT_NE(ld, nullptr);
  EXPECT_EQ(std::string(ld->ld_host), "127.0.0.1:" + std::to_string(server.port()));
  LDAPMessage* res = nullptr;
  EXPECT_EQ(ldap_search_st(ld, "o=test", 0, "(objectClass=*)", nullptr, 0, nullptr, &res), 0);
  EXPECT_EQ(ldap_count_entries(ld, res), 1);
  ldap_msgfree(res);
  ldap_unbind(ld);
  // the query named the service under the configured domain
  unsigned t;
  EXPECT_EQ(QName(ns.queries()[0], &t), "ldap.tcp.example.com");
}

// Builds one user's record: a length byte and the name, then for each item a presence byte and, if
// present, a length and the data. The length is 4 or 8 bytes wide, high byte first.
std::string Record(const std::string& name, const std::vector<std::pair<bool, std::string>>& items, int width) {
  std::string r(1, (char)name.size());
  r += name;
  for (auto& [present, data] : items) {
    r.push_back(present ? 1 : 0);
    if (!present) continue;
    // Four more zero bytes in front widen the length from 4 bytes to 8.
    if (width == 8) r += std::string(4, '\0');
    // Only the low two bytes are filled, so 11 bytes of data give 00 00 00 0B.
    r += std::string{0, 0, (char)(data.size() >> 8), (char)(data.size() & 255)} + data;
  }
  return r;
}

TEST(UserInfoFile, TheFirstItemOfTheUsersRecord) {
  Root r;
  r.Use(0);
  std::string me = Shell("id -un");
  // Removes the newline that ends the command's output, as it would otherwise become part of the
  // user name.
  me.erase(me.find_last_not_of("\n") + 1);
  char* item = nullptr;
  uint32_t len = 0;
  EXPECT_EQ(getUserInfoItem(&item, &len), LDAP_NO_SUCH_OBJECT);  // no file
  // Nothing in the file says which width it uses, so the reader has to cope with both.
  for (int width : {4, 8}) {
    // Another user's record comes first, so the reader must step over its items, present and
    // absent, to reach the right one.
    r.Write("/home/ldap_user_info", Record("user1", {{true, "other.com"}, {false, ""}, {false, ""}}, width) +
                                        Record(me, {{true, "example.com"}, {false, ""}, {true, "x"}}, width));
    ASSERT_EQ(getUserInfoItem(&item, &len), 0) << width;
    EXPECT_STREQ(item, "example.com");
    // The length leaves out the terminator that the string comparison above relies on.
    EXPECT_EQ(len, 11u);
    free(item);
  }
  r.Write("/home/ldap_user_info", Record("user1", {{true, "a"}, {false, ""}, {false, ""}}, 4));
  EXPECT_EQ(getUserInfoItem(&item, &len), LDAP_NO_SUCH_OBJECT);
  std::string bad = Record(me, {{true, "a"}, {false, ""}, {false, ""}}, 4);
  // The presence byte follows the length byte and the name, hence the name's size plus one.
  bad[me.size() + 1] = 2;  // a presence byte of 2
  r.Write("/home/ldap_user_info", bad);
  EXPECT_EQ(getUserInfoItem(&item, &len), LDAP_INVALID_SYNTAX);
  std::string cut = Record(me, {{true, "abcdef"}, {false, ""}, {false, ""}}, 4);
  // Three bytes less removes the two absent items and the "f", so a length of six stands before
  // five bytes.
  r.Write("/home/ldap_user_info", cut.substr(0, cut.size() - 3));
  EXPECT_EQ(getUserInfoItem(&item, &len), LDAP_INVALID_SYNTAX);
}

// A set-user-id program reads the record of the user it runs as, not the caller's.
TEST(UserInfoFile, TheRecordOfTheEffectiveUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change the real user";
  Root r;
  r.Use(0);
  r.Write("/home/ldap_user_info", Record("root", {{true, "root.example.com"}, {false, ""}, {false, ""}}, 4) +
                                      Record("nobody", {{true, "nobody.example.com"}, {false, ""}, {false, ""}}, 4));
  // The user ids are changed in a child process, so the other tests keep theirs.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The real user becomes 65534 while the effective and saved ones stay root, as in a
    // set-user-id root program.
    if (setresuid(65534, 0, 0) != 0) _exit(2);
    char* item = nullptr;
    uint32_t len = 0;
    int rc = getUserInfoItem(&item, &len);
    // _exit skips destructors and exit handlers, so the child does not remove the folder the
    // parent still uses. Status 2 means the ids could not be changed, 3 that the wrong record or
    // none was read.
    _exit(rc == 0 && item && strcmp(item, "root.example.com") == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
