// Schedules: the pending-schedule query, start and result of a scheduled operation, the
// schedule list, prompted sessions over connections the server opens to a listener of the
// test (loopback only), the acceptor registration and client sessions opened back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_util.h"

namespace {

const char* kSchedBits = "funcbits = 6 10 15 23 26\n";

// CSQryPending (0x20, 20): node {0, 5}, addressType (4 bytes), hl and ll address.
Bytes QryPending(uint32_t addressType = 0, const std::string& hl = "", const std::string& ll = "") {
  // The defaults leave the address type zero and both address fields empty, which is what the
  // polling tests send. Type 1 with a host and the port as decimal text registers an address the
  // server may connect to.
  Bytes v = ShortVerb(0x20, 20, {{4, Str("NODE1")}, {12, Str(hl)}, {16, Str(ll)}});
  Put32(&v, 8, addressType);
  return v;
}

// CSStartOp (0x22, 19) and CSResults (0x23, 25): node at 4 (offset = schedule-name length),
// schedule at 8 (offset 0), token at 12; results add successful@19 and returnCode@21.
Bytes StartOp(const std::string& sched, const Bytes& token, bool results = false, uint16_t ok = 1, uint32_t rc = 0) {
  // The variable part starts behind the 19 or 25 fixed bytes and holds the schedule name, then the
  // node name, so the node's offset equals the length of the schedule name. For DAILY the schedule
  // field is {0, 5}, the node field {5, 5}, and a start verb is 19 + 10 = 29 bytes long.
  Bytes v(results ? 25 : 19, 0);
  v[2] = results ? 0x23 : 0x22;
  v[3] = 0xA5;
  Put16(&v, 4, static_cast<uint16_t>(sched.size()));
  // This is the length of the literal NODE1 appended below; the two must change together.
  Put16(&v, 6, 5);
  Put16(&v, 8, 0);
  Put16(&v, 10, static_cast<uint16_t>(sched.size()));
  // The callers pass the seven bytes cut from 12 to 19 of a pending answer. They fill 12 to 18
  // exactly, right up to the success field at 19.
  std::copy(token.begin(), token.end(), v.begin() + 12);
  if (results) {
    Put16(&v, 19, ok);
    Put32(&v, 21, rc);
  }
  v.insert(v.end(), sched.begin(), sched.end());
  Bytes node = Str("NODE1");
  v.insert(v.end(), node.begin(), node.end());
  Put16(&v, 0, static_cast<uint16_t>(v.size()));
  return v;
}

// Fixture for the schedule tests. Pending asks what is due and hands back the raw answer, from
// which a test cuts the name and the token; Confirm then sends a start or a result built from
// them. Both use EXPECT macros because gtest's ASSERT macros need a function that returns void.
class Schedules : public ServerTest {
 protected:
  Bytes Pending(Conn* c, uint32_t addressType = 0, const std::string& hl = "", const std::string& ll = "") {
    Bytes v;
    EXPECT_TRUE(c->Send(QryPending(addressType, hl, ll)));
    EXPECT_TRUE(c->Recv(&v));
    EXPECT_EQ(v[2], 0x21);
    return v;
  }
  uint8_t Confirm(Conn* c, const Bytes& verb) {
    Bytes v;
    EXPECT_TRUE(c->Send(verb));
    EXPECT_TRUE(c->Recv(&v));
    // 0xFF stands for an answer that is not a five-byte ConfirmResp, so a wrong verb can't be
    // taken for yes (1) or no (2).
    return v.size() == 5 && v[2] == 0x0A ? v[4] : 0xFF;
  }
};

}  // namespace

// A polling schedule: pending now, started, reported, then the next window is pending.
TEST_F(Schedules, PollingScheduleQueriedStartedAndReported) {
  // DURATION=2 with DURUNITS=1 is a window of two hours, and PERIOD=1 with PERUNITS=2 repeats it
  // daily; the minutes checked below follow from these values.
  Start(std::string(kSchedBits) +
        "schedule DAILY ACTION=1 OPTIONS=-subdir=yes OBJECTS=/home DESCRIPTION=\"nightly run\" DURATION=2 DURUNITS=1"
        " PERIOD=1 PERUNITS=2\n"
        "associate DAILY NODE1\nsched_max_retries = 3\nsched_retry_wait = 5\n");
  Conn c;
  SignedOn(&c);
  Bytes p = Pending(&c);
  EXPECT_EQ(FieldOf(p, 8, 49), Str("DAILY"));
  // The token names one window of the schedule. A start must bring it back unchanged, and once the
  // result is in, the next query returns a different one.
  Bytes token = Sub(p, 12, 19);
  EXPECT_EQ(Be32(p, 19), 0u) << "the window is open";
  // Two hours are 120 minutes; 119 is accepted as well because time passes between the start of
  // the server and the query.
  EXPECT_GE(Be32(p, 23), 119u) << "minutes until it closes";
  EXPECT_LE(Be32(p, 23), 120u);
  EXPECT_EQ(Be32(p, 27), 1u) << "action Selective";
  EXPECT_EQ(FieldOf(p, 31, 49), Str("-subdir=yes"));
  EXPECT_EQ(FieldOf(p, 35, 49), Str("/home"));
  EXPECT_EQ(Be16(p, 39), 3) << "maxRetries";
  EXPECT_EQ(Be16(p, 41), 5) << "retryWait";
  EXPECT_EQ(Be16(p, 43), 0xFFFF) << "schRefresh left to the client";
  EXPECT_EQ(Be32(p, 45), 0u) << "polling";
  Bytes other = token;
  other[6] ^= 1;
  // The refused starts come first on purpose: the correct start after them shows that a refusal
  // leaves the window open.
  EXPECT_EQ(Confirm(&c, StartOp("DAILY", other)), 2) << "not the open window";
  EXPECT_EQ(Confirm(&c, StartOp("NOSUCH", token)), 2);
  EXPECT_EQ(Confirm(&c, StartOp("DAILY", token)), 1);
  EXPECT_EQ(Confirm(&c, StartOp("DAILY", token, true, 1, 4)), 1);
  p = Pending(&c);
  EXPECT_NE(Sub(p, 12, 19), token) << "the next window";
  // A day has 1440 minutes, so this leaves ten for the time since the current window opened.
  EXPECT_GE(Be32(p, 19), 1430u) << "opens in about a day";
  // The schedule list (classic layout).
  std::vector<Bytes> list = Query(&c, {ShortVerb(0x24, 8, {{4, Str("NODE1")}})});
  ASSERT_EQ(list.size(), 2u);
  const Bytes& s = list[0];
  ASSERT_EQ(s[2], 0x25);
  EXPECT_EQ(FieldOf(s, 8, 61), Str("DAILY"));
  EXPECT_EQ(FieldOf(s, 12, 61), Str("nightly run"));
  EXPECT_EQ(Be32(s, 20), 1u);
  EXPECT_EQ(Be16(s, 32), 5) << "priority";
  EXPECT_EQ(Be32(s, 34), 2u) << "duration";
  EXPECT_EQ(Be32(s, 38), 1u) << "durUnits";
  EXPECT_EQ(Be32(s, 42), 1u) << "period";
  EXPECT_EQ(Be32(s, 46), 2u) << "perUnits";
  EXPECT_EQ(ToHex(list[1]), "000613a50100");
}

TEST_F(Schedules, EnhancedScheduleListAndNoSchedule) {
  Start(std::string(kSchedBits) + "schedule ENH ACTION=0 SCHEDSTYLE=1 MONTH=7FF8 DAYOFMONTH=0000000100000000 WEEKOFMONTH=80"
                             " WEEKDAYS=4000 EXPIRATION=2099-12-31\nassociate ENH NODE1\nnode NODE2\n",
        "NODE1 secret1\nNODE2 secret2\n");
  Conn c;
  SignedOn(&c);
  std::vector<Bytes> list = Query(&c, {ShortVerb(0x24, 8, {{4, Str("NODE1")}})});
  ASSERT_EQ(list.size(), 2u);
  const Bytes& s = list[0];
  ASSERT_EQ(s[2], 0xA7);
  // The expiry date takes seven bytes from 42 and begins with a two-byte year, which puts
  // schedStyle at 49.
  EXPECT_EQ(Be16(s, 42), 2099) << "expireDate";
  EXPECT_EQ(Be16(s, 49), 1) << "schedStyle";
  // The masks are written as hexadecimal text in the configuration and come back as byte strings
  // of the same digits: 7FF8 becomes two bytes, the day-of-month mask eight.
  EXPECT_EQ(FieldOf(s, 63, 95), Hex("7FF8"));
  EXPECT_EQ(FieldOf(s, 67, 95), Hex("0000000100000000"));
  EXPECT_EQ(FieldOf(s, 71, 95), Hex("80"));
  EXPECT_EQ(FieldOf(s, 75, 95), Hex("4000"));
  // A node without schedules: CSQryPendResp with an empty name.
  Conn d;
  SignOnOpts o;
  o.node = "NODE2";
  o.password = "secret2";
  SignedOn(&d, o);
  Bytes p = Pending(&d);
  EXPECT_EQ(Be16(p, 10), 0) << "no schedule pending";
  EXPECT_EQ(ToHex(Query(&d, {ShortVerb(0x24, 8, {{4, Str("NODE2")}})}).at(0)), "000613a50202");
}

// A prompted client action: the server connects to the address the node registered,
// sends CSSchedPing, and the client signs on over that connection and runs it.
TEST_F(Schedules, PromptedClientActionOverAConnectionTheServerOpens) {
  Start(std::string(kSchedBits) + "admin ADM1\nsched_mode = 2\nsched_poll_ms = 50\n", "NODE1 secret1\nADM1 adminpw1\n");
  // The listener has to exist before the address is registered, since its port is part of the
  // registration.
  Listener l;
  Conn c;
  SignedOn(&c);
  Bytes p = Pending(&c, 1, "127.0.0.1", std::to_string(l.port()));
  EXPECT_EQ(Be32(p, 45), 2u) << "prompted mode granted";
  Conn adm;
  SignOnOpts ao;
  ao.node = "ADM1";
  ao.password = "adminpw1";
  ao.version = 103;
  ao.idType = 1;
  ao.sessType = 7;
  ao.enhanced = false;
  ao.ex = false;
  ASSERT_TRUE(adm.Open(srv_.port()));
  SignOnResult ar;
  ASSERT_TRUE(SignOn(&adm, ao, &ar));
  std::string cmd = "DEFINE CLIENTACTION NODE1 ACTION=1 OBJECTS=/home";
  // The command travels encrypted under the session key that the administrator's sign-on returned,
  // so that sign-on must come first.
  Bytes t = SessionCipher(false, ar.sessionKey, Str(cmd), true);
  Bytes av(10, 0);
  av[2] = 0xF0;
  av[3] = 0xA5;
  Put16(&av, 6, static_cast<uint16_t>(t.size()));
  av[8] = 1;
  av.insert(av.end(), t.begin(), t.end());
  Put16(&av, 0, static_cast<uint16_t>(av.size()));
  ASSERT_TRUE(adm.Send(av));
  Bytes v;
  ASSERT_TRUE(adm.Recv(&v));
  int fd = l.Accept();
  ASSERT_GE(fd, 0) << "the server opened a connection to the registered address";
  Conn prompted;
  prompted.Adopt(fd);
  ASSERT_TRUE(prompted.Recv(&v));
  // The bytes read as length 13, verb 0x26, a name field {0, 5} and the five letters of NODE1.
  EXPECT_EQ(ToHex(v), "000d26a5000000054e4f444531") << "CSSchedPing naming the node";
  SignOnResult r;
  ASSERT_TRUE(SignOn(&prompted, SignOnOpts{}, &r));
  ASSERT_EQ(r.authCode, 1);
  p = Pending(&prompted);
  Bytes name = FieldOf(p, 8, 49);
  ASSERT_EQ(std::string(name.begin(), name.begin() + 3), "@CA");
  EXPECT_EQ(Be32(p, 27), 1u);
  EXPECT_EQ(FieldOf(p, 35, 49), Str("/home"));
  // The server makes up the name of a client action. The test checks just its prefix and sends the
  // full name from the answer back in the start and the result.
  std::string sched(name.begin(), name.end());
  EXPECT_EQ(Confirm(&prompted, StartOp(sched, Sub(p, 12, 19))), 1);
  EXPECT_EQ(Confirm(&prompted, StartOp(sched, Sub(p, 12, 19), true, 1, 0)), 1);
  // A client action runs once. Unlike DAILY above, it has no next window to offer after its
  // result.
  EXPECT_EQ(Be16(Pending(&prompted), 10), 0) << "done: nothing pending";
}

// Only loopback addresses are registered; the fault table's ping names another node and a
// prompted session can announce another authentication method.
TEST_F(Schedules, LoopbackOnlyAndPromptedFaults) {
  Start(std::string(kSchedBits) + "sched_mode = 2\nsched_poll_ms = 50\nfault ping_other_node\nfault prompted_auth 0\n"
                             "schedule NOW ACTION=0 DURATION=1 DURUNITS=1\nassociate NOW NODE1\n");
  Listener l;
  Conn c;
  SignedOn(&c);
  Pending(&c, 1, "10.1.2.3", std::to_string(l.port()));
  // The silence is not for lack of work: the same schedule is prompted as soon as the loopback
  // address is registered below.
  EXPECT_LT(l.Accept(400), 0) << "an address elsewhere is never contacted";
  Pending(&c, 1, "127.0.0.1", std::to_string(l.port()));
  int fd = l.Accept();
  ASSERT_GE(fd, 0);
  Conn prompted;
  prompted.Adopt(fd);
  Bytes v;
  ASSERT_TRUE(prompted.Recv(&v));
  EXPECT_EQ(FieldOf(v, 4, 8), Str("OTHERNODE")) << "the client answers this with 307";
  SignOnResult r;
  SignOnOpts o;
  // The sign-on is sent verb by verb so that the test can read the authentication byte of the
  // second answer, 0x1C, before any authentication takes place.
  ASSERT_TRUE(prompted.Send(Hex("0004 1D A5")) && prompted.Recv(&v));
  Bytes signOn = ShortVerb(0x1A, 42, {{5, Str("Linux")}, {11, Str("NODE1")}});
  signOn[4] = 102;
  signOn[9] = 5;
  signOn[10] = 2;
  ASSERT_TRUE(prompted.Send(signOn) && prompted.Send(SignOnEnh({})));
  ASSERT_TRUE(prompted.Recv(&v) && prompted.Recv(&v));
  ASSERT_EQ(v[2], 0x1C);
  EXPECT_EQ(v[15], 0) << "authentication none announced on the prompted session";
}

// RegisterZir in a transaction, then OpenClientSession: the server connects back, sends
// NewClientSession and a session signs on over it; CSEndSchedPing ends the first session.
TEST_F(Schedules, AcceptorRegistrationAndSessionsOpenedBack) {
  Start(kSchedBits);
  Listener l;
  Conn c;
  SignedOn(&c);
  auto zir = [](const std::string& host, const std::string& port) {
    Bytes v = ExtVerb(0x31600, 38, {{13, Str(host)}, {17, Str(port)}});
    v[12] = 1;
    v[21] = 1;
    return v;
  };
  std::vector<Bytes> a = Query(&c, {zir("10.0.0.9", "1501")});
  ASSERT_EQ(a.size(), 2u);
  // The answer's code is 0x31700 and its length 0x21, or 33 bytes; the comparison covers the first
  // 17, up to the return code 1. A refused registration is still followed by an EndTxn, hence two
  // answers.
  EXPECT_EQ(ToHex(Sub(a[0], 0, 17)), "000008a50003170000000021" "01" "00000001") << "refused: not this host";
  a = Query(&c, {zir("127.0.0.1", std::to_string(l.port()))});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(Be32(a[0], 13), 0u);
  EXPECT_EQ(ToHex(a[1]), "000613a50100");
  // Sent after both answers to the registration were read, so the server already knows where to
  // connect back to.
  ASSERT_TRUE(c.Send(Hex("0004 A4 A5")));
  int fd = l.Accept();
  ASSERT_GE(fd, 0);
  Conn back;
  back.Adopt(fd);
  Bytes v;
  ASSERT_TRUE(back.Recv(&v));
  EXPECT_EQ(ToHex(v), "0004a5a5") << "NewClientSession";
  SignOnResult r;
  ASSERT_TRUE(SignOn(&back, SignOnOpts{}, &r));
  EXPECT_EQ(r.authCode, 1);
  ASSERT_TRUE(c.Send(Hex("0004 A6 A5")));
  EXPECT_TRUE(c.ClosedByPeer()) << "CSEndSchedPing ends the persistent session";
}
