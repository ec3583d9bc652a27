// Administration: administrator sign-on, SignOnAsAdmin inside a node session, and the
// AdmCmd commands with their response record stream, checked byte by byte.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/com/wire/admcmd.h"
#include "peers/server/svadmcmd.h"
#include "server_util.h"

namespace {

// The response records the stand-in writes, byte for byte as the shared layout reads them.
TEST(AdmWire, ResponseRecordsFollowTheSharedLayout) {
  using namespace admwire;
  using Bytes = std::vector<unsigned char>;
  // A text record is the kind byte, a two-byte big-endian length and the bytes themselves, so "ab"
  // gives 0, 2, 'a', 'b'.
  sv::AdmResp text;
  text.Text("ab");
  EXPECT_EQ(text.Bytes(), (Bytes{kRecText, 0, 2, 'a', 'b'}));
  sv::AdmResp headed;
  headed.Kind3("xyz");
  // The expected record starts as the kind byte and an all-zero head. Only the low byte of the
  // length is then set, so the comparison also proves that the rest of the head is written as
  // zeros. Head offsets count from after the kind byte, hence the 1 added to them here and below.
  Bytes want(1 + kHeadedHead, 0);
  want[0] = kRecHeadedText;
  want[1 + kHeadedLenAt + 1] = 3;
  want.insert(want.end(), {'x', 'y', 'z'});
  EXPECT_EQ(headed.Bytes(), want);
  const unsigned char date[7] = {0x07, 0xEA, 12, 30, 5, 6, 7};
  sv::AdmResp event;
  // Nine fields, of which two hold text. The empty ones add no data but keep their descriptors, so
  // the record is the kind byte, the fixed head and 5 + 3 = 8 bytes of data.
  event.Event(0x01020304, date, {"", "NODE1", "", "", "", "", "", "", "msg"});
  const Bytes& e = event.Bytes();
  ASSERT_EQ(e.size(), 1 + kEventHead + 8);
  EXPECT_EQ(e[0], kRecEvent);
  EXPECT_EQ(Bytes(e.begin() + 1 + kEventSession, e.begin() + 1 + kEventDate), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Bytes(e.begin() + 1 + kEventDate, e.begin() + 1 + kEventFields), Bytes(date, date + 7));
  // The second field (the node) at 0 for 5 bytes, the ninth (the text) at 5 for 3.
  EXPECT_EQ(Bytes(e.begin() + 1 + kEventFields + 4, e.begin() + 1 + kEventFields + 8), (Bytes{0, 0, 0, 5}));
  // Each descriptor is a two-byte offset and a two-byte length, so the ninth starts 8 * 4 = 32
  // bytes into the descriptors. It is also the last thing in the head: the data follows directly,
  // and offsets count from there.
  EXPECT_EQ(Bytes(e.begin() + 1 + kEventFields + 32, e.begin() + 1 + kEventHead), (Bytes{0, 5, 0, 3}));
  EXPECT_EQ(std::string(e.begin() + 1 + kEventHead, e.end()), "NODE1msg");
  sv::AdmResp table;
  // One column "H" of width 7 and alignment 2, and one row holding 9. An item is its type, three
  // zero bytes, a two-byte length and the data; an unsigned number takes four bytes. The items
  // close with a six-byte end item.
  table.Table("T", {{"H", 7, 2}}, {{sv::AdmResp::Unsigned(9)}});
  EXPECT_EQ(table.Bytes(), (Bytes{kRecTable, 0, 1, 0, 1, 'T', 0, 7, 2, 0, 1, 'H', kItemUnsigned, 0, 0, 0, 0, 4, 0, 0, 0,
                                  9, kItemEnd, 0, 0, 0, 0, 0}));
  sv::AdmResp end;
  // The code takes two bytes and the count four, both high byte first: a count of 0x00010002 is
  // written 0, 1, 0, 2.
  end.End(3, 0x00010002);
  EXPECT_EQ(end.Bytes(), (Bytes{kRecEnd, 0, 3, 0, 1, 0, 2}));
  EXPECT_EQ(end.Bytes().size(), 1 + kEndHead);
}

const char* kAdminConf = "funcbits = 6 10 15 23 26\nadmin ADM1 authority=5\n";

// Builds the expected kind 1 record by hand rather than through sv::AdmResp, so a mistake in the
// server's writer can't hide in the expectation too. The length field is 16 bits wide, which
// bounds s at 65535 bytes.
Bytes Rec1(const std::string& s) {
  Bytes b = {1, 0, 0};
  Put16(&b, 1, static_cast<uint16_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// The seven-byte record that closes a command's answer: 0xFF, the return code at byte 1, the count
// at byte 3. EndRec(11, 0) is FF 000B 00000000.
Bytes EndRec(uint16_t rc, uint32_t count) {
  Bytes b(7, 0);
  b[0] = 0xFF;
  Put16(&b, 1, rc);
  Put32(&b, 3, count);
  return b;
}

// Signs an administrator on and runs commands. AdminOn leaves the session key in key_ and Run
// builds its commands with it, so a test sets the key before its first Run, and a later sign-on
// replaces it for any connection used afterwards.
class Admin : public ServerTest {
 protected:
  // Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves this helper only;
  // the calling test carries on.
  void AdminOn(Conn* c) {
    ASSERT_TRUE(c->Open(srv_.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(c, AdminOpts(), &r)) << srv_.Log();
    ASSERT_EQ(r.signOnRc, 0);
    ASSERT_EQ(r.authCode, 1);
    key_ = r.sessionKey;
  }
  // Sends one command and collects the record stream up to and including the end record.
  Bytes Run(Conn* c, const std::string& text, uint8_t commit = 1, uint8_t confirm = 0, int* verbs = nullptr) {
    EXPECT_TRUE(c->Send(AdmCmd(key_, text, commit, confirm)));
    Bytes stream, v;
    int n = 0;
    // An empty stream is not complete, so at least one verb is read. The loop also ends when Recv
    // fails, in which case the caller gets whatever arrived, possibly without an end record.
    while (!Complete(stream) && c->Recv(&v)) {
      EXPECT_EQ(v[2], 0xF1);
      // The first four bytes are the verb's own header. Dropping them joins the payloads into one
      // stream, whatever the places where the server cut it.
      stream.insert(stream.end(), v.begin() + 4, v.end());
      n++;
    }
    if (verbs) *verbs = n;
    return stream;
  }
  // True once the stream holds whole records up to the end record (the record layouts).
  static bool Complete(const Bytes& s) {
    // Walks the stream from its start on each call, since a verb may end in the middle of a
    // record. Each branch checks that a record's fixed part is present before reading lengths from
    // it.
    size_t p = 0;
    while (p < s.size()) {
      uint8_t kind = s[p];
      // The end record counts only when it finishes the stream exactly: with a byte missing, or a
      // byte after it, the answer is false.
      if (kind == 0xFF) return p + 7 == s.size();
      if (kind == 1 || kind == 4) {
        if (p + 3 > s.size()) return false;
        // The body may not have arrived in full. Then p moves past the end of s, the loop stops
        // and the result is false, so the body needs no check of its own.
        p += 3 + Be16(s, p + 1);
      } else if (kind == 3) {
        if (p + 13 > s.size()) return false;
        p += 13 + Be16(s, p + 11);
      } else if (kind == 5) {
        if (p + 52 > s.size()) return false;
        size_t sum = 0;
        // The nine descriptors start at byte 16, each an offset and then a length, and end at 16 +
        // 36 = 52, where the data begins. The lengths at 18, 22 and so on add up to the size of
        // the data.
        for (int k = 0; k < 9; k++) sum += Be16(s, p + 18 + 4 * k);
        p += 52 + sum;
      } else if (kind == 2) {
        if (p + 5 > s.size()) return false;
        size_t cols = Be16(s, p + 1);
        // After the five-byte table head come the title, then one five-byte head with its heading
        // text for each column, then the items.
        p += 5 + Be16(s, p + 3);
        for (size_t k = 0; k < cols; k++) {
          if (p + 5 > s.size()) return false;
          p += 5 + Be16(s, p + 3);
        }
        for (;;) {
          if (p + 6 > s.size()) return false;
          // Inside a table 0xFF is the six-byte end item, not the seven-byte end record. Treating
          // the two alike would end the walk at the first table.
          if (s[p] == 0xFF) {
            p += 6;
            break;
          }
          p += 6 + Be16(s, p + 4);
        }
      } else {
        // A kind with no known length is stepped over one byte at a time, so p always advances and
        // the loop ends.
        p++;
      }
    }
    return false;
  }
  Bytes key_;
};

}  // namespace

TEST_F(Admin, SignOnAsAdministrator) {
  Start(kAdminConf, kNodeAdminPw);
  Conn c;
  ASSERT_TRUE(c.Open(srv_.port()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&c, AdminOpts(), &r));
  EXPECT_EQ(r.resp[2], 0x1C) << "only SignOnResp, no SignOnEResp";
  EXPECT_EQ(r.signOnRc, 0);
  EXPECT_EQ(r.authCode, 1) << "AuthResult after the exchange under the administrator's password";
  struct {
    const char* name;
    SignOnOpts o;
    uint8_t rc;
  } cases[] = {
      {"a node id signing on as an administrator", AdminOpts("NODE1", "secret1"), 3},
      {"an unknown administrator", AdminOpts("NOBODY", "x"), 3},
      {"version 102 for an administrator", [] { SignOnOpts o = AdminOpts(); o.version = 102; return o; }(), 3},
  };
  // Each attempt gets a connection of its own, so one refused sign-on can't influence the next.
  for (const auto& k : cases) {
    Conn d;
    ASSERT_TRUE(d.Open(srv_.port()));
    SignOnResult s;
    ASSERT_TRUE(SignOn(&d, k.o, &s)) << k.name;
    EXPECT_EQ(s.signOnRc, k.rc) << k.name;
  }
  Conn w;
  ASSERT_TRUE(w.Open(srv_.port()));
  SignOnResult s;
  ASSERT_TRUE(SignOn(&w, AdminOpts("ADM1", "wrong"), &s));
  // A wrong password shows up as authCode 2 from the exchange, whereas the unknown administrator
  // above is already turned away with signOnRc 3.
  EXPECT_EQ(s.authCode, 2);
  // An administrator is no node: signing on as node ADM1 is refused.
  SignOnOpts asNode;
  asNode.node = "ADM1";
  asNode.password = "adminpw1";
  Conn n;
  ASSERT_TRUE(n.Open(srv_.port()));
  ASSERT_TRUE(SignOn(&n, asNode, &s));
  EXPECT_EQ(s.signOnRc, 3);
}

// QUERY NODE: a table record and the end record, byte by byte from the record layouts.
TEST_F(Admin, QueryNodeRecordsAreByteExact) {
  Start(kAdminConf, kNodeAdminPw);
  {
    Conn node;
    SignedOn(&node);  // the node signs on once: platform "Linux", last access today
  }
  Conn c;
  AdminOn(&c);
  // Lower case on purpose of coverage: command words are accepted in either case, as the
  // upper-case query below shows.
  Bytes got = Run(&c, "query node");
  Bytes want = Hex("02 0006 0005") ;
  want.insert(want.end(), {'N', 'o', 'd', 'e', 's'});
  // Appends one column head: width, alignment, heading length, heading. "Node Name" becomes 0014
  // 01 0009 and its nine letters.
  auto col = [&](uint16_t width, uint8_t align, const std::string& head) {
    Bytes b(5, 0);
    Put16(&b, 0, width);
    b[2] = align;
    Put16(&b, 3, static_cast<uint16_t>(head.size()));
    b.insert(b.end(), head.begin(), head.end());
    want.insert(want.end(), b.begin(), b.end());
  };
  col(20, 1, "Node Name");
  col(16, 1, "Platform");
  col(20, 1, "Policy Domain Name");
  col(12, 2, "Days Since Last Access");
  col(12, 2, "Days Since Password Set");
  col(8, 1, "Locked?");
  auto item = [&](uint8_t type, const Bytes& data) {
    Bytes b(6, 0);
    b[0] = type;
    Put16(&b, 4, static_cast<uint16_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    want.insert(want.end(), b.begin(), b.end());
  };
  item(1, Str("NODE1"));
  item(1, Str("Linux"));
  item(1, Str("STANDARD"));
  item(2, Hex("00000000"));
  item(2, Hex("00000000"));
  item(1, Str("No"));
  // The table's own end item comes first, then the end record, whose count of 1 stands for the
  // single row.
  Bytes endTable = Hex("FF 0000 00 0000");
  want.insert(want.end(), endTable.begin(), endTable.end());
  Bytes end = EndRec(0, 1);
  want.insert(want.end(), end.begin(), end.end());
  EXPECT_EQ(ToHex(got), ToHex(want));
  // A pattern that matches nothing: a kind 1 text and return code 11.
  Bytes none = Run(&c, "QUERY NODE ZZ*");
  Bytes wantNone = Rec1("No match was found.");
  Bytes e = EndRec(11, 0);
  wantNone.insert(wantNone.end(), e.begin(), e.end());
  EXPECT_EQ(ToHex(none), ToHex(wantNone));
}

// The record stream may split anywhere across AdmCmdResp verbs.
TEST_F(Admin, ResponseStreamSplitsAcrossVerbs) {
  Start(std::string(kAdminConf) + "adm_resp_chunk = 7\n", kNodeAdminPw);
  Conn c;
  AdminOn(&c);
  int verbs = 0;
  // The whole answer is 94 bytes: 19 for table head and title, 37 for the two columns, 25 for the
  // two items and 13 for the two endings. Cut into sevens that makes 14 verbs, with cuts inside
  // lengths and texts; the check asks only for more than 5.
  Bytes got = Run(&c, "QUERY OPTION ALIASHALT", 1, 0, &verbs);
  EXPECT_GT(verbs, 5);
  Bytes want = Hex("02 0002 000E");
  std::string title = "Server Options";
  want.insert(want.end(), title.begin(), title.end());
  for (const auto& [w, h] : std::vector<std::pair<uint16_t, std::string>>{{20, "Server Option"}, {30, "Option Setting"}}) {
    Bytes b(5, 0);
    Put16(&b, 0, w);
    b[2] = 1;
    Put16(&b, 3, static_cast<uint16_t>(h.size()));
    b.insert(b.end(), h.begin(), h.end());
    want.insert(want.end(), b.begin(), b.end());
  }
  for (const std::string& s : {std::string("ALIASHALT"), std::string("HALT")}) {
    Bytes b(6, 0);
    b[0] = 1;
    Put16(&b, 4, static_cast<uint16_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    want.insert(want.end(), b.begin(), b.end());
  }
  // Six bytes end the table, seven end the answer with return code 0 and a count of 1.
  Bytes tail = Hex("FF 0000 00 0000 FF 0000 00000001");
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(ToHex(got), ToHex(want));
}

struct Bad {
  const char* text;
  uint16_t rc;
};

TEST_F(Admin, UnknownCommandsAndBadOperands) {
  Start(kAdminConf, kNodeAdminPw);
  Conn c;
  AdminOn(&c);
  // Code 4 means that the command itself is not known; code 3 means a known command with missing,
  // surplus or malformed operands.
  const Bad cases[] = {
      {"FROBNICATE", 4},
      {"QUERY WIDGETS", 4},
      {"REGISTER NODE onlyname", 3},
      {"REGISTER NODE n1 pw EXTRA=1", 3},
      {"LOCK NODE", 3},
      {"DEFINE SCHEDULE s1 ACTION=99", 3},
      {"SET SERVERDATE tomorrow", 3},
      {"REGISTER NODE bad/name pw", 3},
      {"QUERY NODE \"unclosed", 3},
  };
  for (const Bad& k : cases) {
    Bytes got = Run(&c, k.text);
    // Needed before the slice below: with fewer than seven bytes, size() - 7 would wrap around to
    // a huge unsigned value.
    ASSERT_GE(got.size(), 7u) << k.text;
    EXPECT_EQ(got[0], 1) << k.text << ": a message first";
    EXPECT_EQ(ToHex(Sub(got, got.size() - 7, got.size())), ToHex(EndRec(k.rc, 0))) << k.text;
  }
}

// Node maintenance: held changes until COMMIT, ROLLBACK, confirmation of REMOVE NODE,
// LOCK and UNLOCK; passwords never reach the log.
TEST_F(Admin, NodeMaintenanceAndHeldChanges) {
  Start(kAdminConf, kNodeAdminPw);
  Conn c;
  AdminOn(&c);
  // Tries a sign-on over a fresh connection and folds the outcome into one number: 0 for success,
  // -1 when the connection or the dialogue fails, the sign-on code when that refuses, and 100 plus
  // the AuthResult code when only the password exchange fails, so authCode 2 gives 102.
  auto signOnRc = [&](const std::string& node, const std::string& pw) {
    Conn n;
    SignOnOpts o;
    o.node = node;
    o.password = pw;
    SignOnResult r;
    if (!n.Open(srv_.port()) || !SignOn(&n, o, &r)) return -1;
    return r.signOnRc == 0 ? (r.authCode == 1 ? 0 : 100 + r.authCode) : r.signOnRc;
  };
  // A commit argument of 0 leaves the change held. The name is typed in lower case, yet the node
  // signs on as HELD1.
  EXPECT_EQ(ToHex(Sub(Run(&c, "register node held1 Pass-Word9", 0), 0, 1)), "01");
  EXPECT_EQ(signOnRc("HELD1", "Pass-Word9"), 3) << "held until COMMIT";
  Run(&c, "ROLLBACK");
  // Shows that ROLLBACK really dropped the change: had it still been held, this COMMIT would have
  // registered the node.
  Run(&c, "COMMIT");
  EXPECT_EQ(signOnRc("HELD1", "Pass-Word9"), 3) << "rolled back";
  Run(&c, "register node held1 Pass-Word9", 0);
  Bytes committed = Run(&c, "COMMIT");
  EXPECT_EQ(ToHex(Sub(committed, committed.size() - 7, committed.size())), ToHex(EndRec(0, 1)));
  EXPECT_EQ(signOnRc("HELD1", "Pass-Word9"), 0);
  Bytes again = Run(&c, "REGISTER NODE held1 other");
  EXPECT_EQ(ToHex(Sub(again, again.size() - 7, again.size())), ToHex(EndRec(10, 0))) << "exists";

  Run(&c, "LOCK NODE held1");
  // Here 11 is the sign-on code for a locked node, unrelated to the 11 that QUERY NODE returns for
  // no match.
  EXPECT_EQ(signOnRc("HELD1", "Pass-Word9"), 11);
  Run(&c, "UNLOCK NODE held1");
  Run(&c, "UPDATE NODE held1 NewPass7 CONTACT=\"the admin\"");
  EXPECT_EQ(signOnRc("HELD1", "NewPass7"), 0);

  // With confirm set to 1 the server answers with return code 1 and removes nothing. The same
  // command with confirm 0 carries it out.
  Bytes ask = Run(&c, "REMOVE NODE held1", 1, 1);
  EXPECT_EQ(ToHex(Sub(ask, ask.size() - 7, ask.size())), ToHex(EndRec(1, 0))) << "confirmation wanted";
  EXPECT_EQ(signOnRc("HELD1", "NewPass7"), 0) << "not removed yet";
  Run(&c, "REMOVE NODE held1", 1, 0);
  EXPECT_EQ(signOnRc("HELD1", "NewPass7"), 3);

  // Read after the last command so that it covers them all. Passwords are looked for as typed and
  // in upper case.
  std::string log = srv_.Log();
  for (const char* secret : {"Pass-Word9", "PASS-WORD9", "NewPass7", "NEWPASS7", "adminpw1"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // Proves that commands are logged at all; otherwise the searches above would pass on an empty
  // log.
  EXPECT_NE(log.find("administrative command REGISTER NODE"), std::string::npos);
}

// SignOnAsAdmin inside a node session: with a token (the password enciphered with the
// session key) or with the exchange for the administrator's id; then AdmCmd is allowed
// there.  Without it, AdmCmd closes a node session.
TEST_F(Admin, SignOnAsAdminInsideANodeSession) {
  Start(kAdminConf, kNodeAdminPw);
  {
    Conn n;
    SignedOn(&n);
    ASSERT_TRUE(n.Send(AdmCmd(Bytes(8, 0), "QUERY NODE")));
    EXPECT_TRUE(n.ClosedByPeer()) << "administrative commands are refused on node sessions";
  }
  for (const char* pw : {"adminpw1", "wrong"}) {
    Conn n;
    ASSERT_TRUE(n.Open(srv_.port()));
    SignOnResult r;
    ASSERT_TRUE(SignOn(&n, SignOnOpts{}, &r));
    ASSERT_EQ(r.authCode, 1);
    Bytes token = SessionCipher(false, r.sessionKey, Str(pw), true);
    // The request runs inside a transaction opened by verb 0x12, so two answers follow: 0x28 with
    // the result in byte 7 (0 or 3), then 0x13 ending the transaction. Both must be read before
    // Run, which expects only 0xF1 verbs.
    ASSERT_TRUE(n.Send(Hex("0004 12 A5")));
    ASSERT_TRUE(n.Send(ShortVerb(0x27, 20, {{4, Str("ADM1")}, {8, token}})));
    Bytes v;
    ASSERT_TRUE(n.Recv(&v));
    bool ok = std::string(pw) == "adminpw1";
    EXPECT_EQ(ToHex(v), ok ? "001028a5000501000000000000000000" : "001028a5000501030000000000000000");
    ASSERT_TRUE(n.Recv(&v));
    EXPECT_EQ(ToHex(v), ok ? "000613a50100" : "000613a50202");
    if (!ok) continue;
    // The administrator has no separate session here, so AdmCmd uses the node session's key.
    key_ = r.sessionKey;
    Bytes got = Run(&n, "QUERY OPTION ALIASHALT");
    EXPECT_EQ(got[0], 2) << "a table";
  }
  // Without a token: SignOnAsAdminResp, the Ex exchange for the administrator's id, then
  // EndTxn.
  Conn n;
  ASSERT_TRUE(n.Open(srv_.port()));
  SignOnResult r;
  ASSERT_TRUE(SignOn(&n, SignOnOpts{}, &r));
  ASSERT_TRUE(n.Send(Hex("0004 12 A5")));
  ASSERT_TRUE(n.Send(ShortVerb(0x27, 20, {{4, Str("ADM1")}, {8, {}}})));
  Bytes v;
  ASSERT_TRUE(n.Recv(&v));
  EXPECT_EQ(v[7], 0);
  // The client picks k, the key for the rest of the exchange, and an eight-byte value to go with
  // it. Both travel enciphered under a key derived from the password, which is given in upper case
  // here though the token above used lower case.
  Bytes k = Hex("2122232425262728"), vt = Hex("3132333435363738");
  Bytes m1 = k;
  m1.insert(m1.end(), vt.begin(), vt.end());
  Bytes msg = SessionCipher(false, DerivePk("ADMINPW1", false), m1, true);
  ASSERT_TRUE(n.Send(ShortVerb(0x3A, 32, {{4, {}}, {8, msg}})));
  ASSERT_TRUE(n.Recv(&v));
  ASSERT_EQ(v[2], 0x3A);
  Bytes reply = SessionCipher(false, k, FieldOf(v, 8, 32), false);
  ASSERT_EQ(reply.size(), 16u);
  // The second half of the server's reply goes back enciphered with k, which shows that the client
  // holds that key.
  ASSERT_TRUE(n.Send(ShortVerb(0x3A, 32, {{4, {}}, {8, SessionCipher(false, k, Sub(reply, 8, 16), true)}})));
  ASSERT_TRUE(n.Recv(&v));
  ASSERT_EQ(v[2], 0x3B);
  EXPECT_EQ(v[19], 1) << "the administrator's part";
  ASSERT_TRUE(n.Recv(&v));
  EXPECT_EQ(ToHex(v), "000613a50100");
}

// QUERY ACTLOG answers kind 5 records of the stored events; QUERY SESSION lists sessions;
// HALT stops the server.
TEST_F(Admin, ActivityLogSessionsAndHalt) {
  Start(std::string(kAdminConf) + "funcbits = 6 10 15 23 26\n", kNodeAdminPw);
  Conn node;
  SignedOn(&node);
  Bytes ev = ShortVerb(0xE0, 30, {{10, {}}, {14, Str("fail-over started")}});
  Put16(&ev, 4, 14061);
  ASSERT_TRUE(node.Send(ev));
  // Reading the answer to this Ping makes sure the event is stored before another connection asks
  // for the log.
  ASSERT_TRUE(node.Send(Hex("0004 18 A5")));
  Bytes v;
  ASSERT_TRUE(node.Recv(&v));
  Conn c;
  AdminOn(&c);
  Bytes log = Run(&c, "QUERY ACTLOG");
  ASSERT_GE(log.size(), 52u);
  EXPECT_EQ(log[0], 5);
  size_t data = 52;
  auto field = [&](size_t k) {
    // Descriptor k sits at 16 + 4k, offset before length, and offsets count from byte 52. For the
    // message, k = 8, they are at 48 and 50.
    uint16_t off = Be16(log, 16 + 4 * k), len = Be16(log, 18 + 4 * k);
    return Sub(log, data + off, data + off + len);
  };
  EXPECT_EQ(field(1), Str("NODE1")) << "the node";
  EXPECT_EQ(field(8), Str("QJE14061 fail-over started")) << "the message with its identifier";
  EXPECT_EQ(ToHex(Sub(log, log.size() - 7, log.size())), ToHex(EndRec(0, 1)));
  Bytes sessions = Run(&c, "QUERY SESSION");
  // Looks for the name anywhere in the answer. The - 1 leaves out the literal's closing NUL, which
  // the stream need not contain.
  EXPECT_NE(std::search(sessions.begin(), sessions.end(), std::begin("NODE1"), std::end("NODE1") - 1), sessions.end());
  EXPECT_NE(std::search(sessions.begin(), sessions.end(), std::begin("ADM1"), std::end("ADM1") - 1), sessions.end());
  Run(&c, "HALT");
  EXPECT_TRUE(c.ClosedByPeer());
  Conn after;
  // Any one of the three steps failing is enough, as a connection might still open before the
  // server has fully gone.
  EXPECT_FALSE(after.Open(srv_.port()) && after.Send(Hex("0004 1D A5")) && after.Recv(&v)) << "the server is gone";
}

// Each event record of the activity log carries the number of the session that sent the
// event, outside a transaction and inside one.
TEST_F(Admin, EventRecordsCarryTheirSession) {
  Start(kAdminConf, kNodeAdminPw);
  Conn first, second;
  SignedOn(&first);   // session 1
  SignedOn(&second);  // session 2
  auto event = [](const std::string& text) {
    Bytes ev = ShortVerb(0xE0, 30, {{10, {}}, {14, Str(text)}});
    Put16(&ev, 4, 14061);
    return ev;
  };
  // The later session sends first, so the order of the records differs from the order of the
  // sign-ons, and a number taken from the wrong session would show.
  ASSERT_TRUE(second.Send(event("from the second")));
  Bytes v;
  ASSERT_TRUE(second.Send(Hex("0004 18 A5")) && second.Recv(&v)) << "stored before the Ping is answered";
  ASSERT_EQ(Txn(&first, {event("from the first")}), "000613a50100");
  Conn c;
  AdminOn(&c);
  Bytes log = Run(&c, "QUERY ACTLOG");
  std::vector<std::pair<uint32_t, std::string>> got;
  // Steps through the kind 5 records and stops at the end record, whose first byte is 0xFF. The
  // size check comes first so that no head is read beyond the stream.
  for (size_t p = 0; p + 52 <= log.size() && log[p] == 5;) {
    size_t sum = 0;
    for (int k = 0; k < 9; k++) sum += Be16(log, p + 18 + 4 * k);
    uint16_t off = Be16(log, p + 16 + 4 * 8), len = Be16(log, p + 18 + 4 * 8);
    Bytes text = Sub(log, p + 52 + off, p + 52 + off + len);
    // The session number is the four bytes from byte 5 of the record, after the kind byte and four
    // others.
    got.push_back({Be32(log, p + 5), std::string(text.begin(), text.end())});
    p += 52 + sum;
  }
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, std::string>>{{2, "QJE14061 from the second"},
                                                                 {1, "QJE14061 from the first"}}));
}
