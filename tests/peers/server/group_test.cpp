// Logical groups: the group verb's actions, the leader id in EndTxnEnhanced, the group
// query and its response fields, refusals, pruning and deletion of groups.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server_util.h"

namespace {

const char* kGroupConf = "funcbits = 6 10 15 23 26 46\n";

// GroupHandler (0x3E00, 47): action at 12, type at 14, version at 15 (1 except OPEN and
// CLOSE), leader at 16/20, objCount at 24, objList {0, 8n} at 28, the ids from 47.
Bytes Group(uint16_t action, uint8_t type, uint64_t leader, const std::vector<uint64_t>& members = {}) {
  Bytes v = Hex("0000 08 A5 00003E00 00000000  0000 00 00 00000000 00000000 00000000 0000 0000");
  v.resize(47, 0);
  Put16(&v, 12, action);
  v[14] = type;
  if (action != 2 && action != 3) {
    v[15] = 1;
    Put32(&v, 16, static_cast<uint32_t>(leader >> 32));
    Put32(&v, 20, static_cast<uint32_t>(leader));
  }
  Put32(&v, 24, static_cast<uint32_t>(members.size()));
  Put16(&v, 30, static_cast<uint16_t>(8 * members.size()));
  for (uint64_t m : members) {
    Bytes id(8);
    Put32(&id, 0, static_cast<uint32_t>(m >> 32));
    Put32(&id, 4, static_cast<uint32_t>(m));
    v.insert(v.end(), id.begin(), id.end());
  }
  Put32(&v, 8, static_cast<uint32_t>(v.size()));
  return v;
}

// BackInsEnhanced of hl + ll with the given object type, size estimate 0 (no data).
Bytes EnhIns(const std::string& hl, const std::string& ll, uint8_t objType = 1) {
  Bytes v = ShortVerb(0xC6, 79, {{9, Str(hl)}, {13, Str(ll)}, {25, {}}, {29, Hex("0B09")}});
  Put32(&v, 4, 1);
  v[8] = objType;
  Put32(&v, 17, 1);
  Put32(&v, 21, 1);
  return v;
}

// BackQryGroups (0x4E, 44): version 3, node {}, fsID 1, owner {}, groupType, leader,
// objType, hl, objState, token, ordering, avoidGroupInfo.
Bytes QryGroups(uint64_t leader, uint8_t objType = 0xFF, uint8_t type = 2, size_t fixed = 44) {
  Bytes v = ShortVerb(0x4E, fixed, {});
  v[4] = 3;
  Put32(&v, 9, 1);
  v[17] = type;
  Put32(&v, 18, static_cast<uint32_t>(leader >> 32));
  Put32(&v, 22, static_cast<uint32_t>(leader));
  v[26] = objType;
  v[31] = 0xFF;
  return v;
}

uint64_t Id(const Bytes& v, size_t off) { return (uint64_t{Be32(v, off)} << 32) | Be32(v, off + 4); }

class Groups : public ServerTest {
 protected:
  // Begins a group with a leader of type 20 under its temporary name; returns its id.
  uint64_t Begin(Conn* c, const std::string& name) {
    EXPECT_TRUE(c->Send(Hex("0014 C4 A5 00000000 00000000 00 00000000000000")));
    EXPECT_TRUE(c->Send(Group(1, 2, 0)));
    EXPECT_TRUE(c->Send(EnhIns("/home///KVT_TEMP_GROUP_LEADER/", name, 20)));
    EXPECT_TRUE(c->Send(EndTxnEnh(1)));
    Bytes a;
    EXPECT_TRUE(c->Recv(&a));
    EXPECT_EQ(a[4], 1) << ToHex(a);
    return Id(a, 14);
  }
  // Ids of the backup versions of hl + ll of the given type, both states.
  std::vector<uint64_t> Find(Conn* c, const std::string& hl, const std::string& ll, uint8_t type = 0xFE) {
    Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str(hl)}, {17, Str(ll)}, {29, {}}});
    Put32(&q, 8, 1);
    q[12] = type;
    std::vector<uint64_t> ids;
    // Group leaders (type 251) come in the form with the group fields, others without.
    for (const Bytes& v : Query(c, {q}))
      if (v[2] == (type == 251 ? 0x4D : 0x59)) ids.push_back(Id(v, 29));
    return ids;
  }
  // The same, active versions only.
  std::vector<uint64_t> Active(Conn* c, const std::string& hl, const std::string& ll, uint8_t type) {
    Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str(hl)}, {17, Str(ll)}, {29, {}}});
    Put32(&q, 8, 1);
    q[12] = type;
    q[33] = 1;
    std::vector<uint64_t> ids;
    for (const Bytes& v : Query(c, {q}))
      if (v[2] == 0x59) ids.push_back(Id(v, 29));
    return ids;
  }
  std::vector<Bytes> Members(Conn* c, uint64_t leader, uint8_t objType = 0xFF) {
    std::vector<Bytes> out;
    for (const Bytes& v : Query(c, {QryGroups(leader, objType)}))
      if (v[2] == 0x4D) out.push_back(v);
    return out;
  }
};

}  // namespace

// BEGIN with the leader's insert: EndTxnEnhanced answers the new leader's id, which the
// leader query (object type 251) finds again.
TEST_F(Groups, BeginAnswersTheLeaderId) {
  Start(kGroupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  uint64_t leader = Begin(&c, "g1");
  ASSERT_NE(leader, 0u);
  EXPECT_EQ(Find(&c, "/home///KVT_TEMP_GROUP_LEADER/", "\x18", 251), (std::vector<uint64_t>{leader}));
  EXPECT_TRUE(Find(&c, "/home///KVT_TEMP_GROUP_LEADER/", "\x18", 1).empty()) << "a leader is no file";
  // A transaction without BEGIN answers leader 0.
  EXPECT_EQ(TxnEnh(&c, {EnhIns("/home/u/", "plain")}),
            "001c3ca5" "01" "0000" "00" "0000" "0000" "0001" "00000000" "00000000" "000000000000");
}

// ADD: the objects inserted after it become members; the group query answers one
// BackQryRespEnhanced3 per member with the group fields.
TEST_F(Groups, AddedMembersAreListedWithTheirGroupFields) {
  Start(kGroupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  uint64_t leader = Begin(&c, "g1");
  ASSERT_EQ(Txn(&c, {Group(4, 2, leader), EnhIns("/home/u/", "a"), EnhIns("/home/u/", "b")}), kOk);
  std::vector<Bytes> m = Members(&c, leader);
  ASSERT_EQ(m.size(), 2u);
  std::set<std::string> names;
  for (const Bytes& v : m) {
    ASSERT_EQ(v.size() >= 131, true);
    Bytes ll = FieldOf(v, 13, 131);
    names.insert(std::string(ll.begin(), ll.end()));
    EXPECT_EQ(v[78], 2) << "groupType PEER";
    EXPECT_EQ(Id(v, 79), leader) << "groupObjId";
    EXPECT_EQ(v[111], 0) << "not a leader";
    Bytes info(9, 0);
    info[0] = 2;
    Put32(&info, 1, static_cast<uint32_t>(leader >> 32));
    Put32(&info, 5, static_cast<uint32_t>(leader));
    EXPECT_EQ(FieldOf(v, 113, 131), info) << "groupInfo {type, id high, id low}";
  }
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
  // Object type 1 only, and the 43-byte form of the query.
  EXPECT_EQ(Members(&c, leader, 1).size(), 2u);
  EXPECT_TRUE(Members(&c, leader, 2).empty());
  std::vector<Bytes> short43 = Query(&c, {QryGroups(leader, 0xFF, 2, 43)});
  EXPECT_EQ(short43.size(), 3u) << "two members and EndTxn";
  // An unknown leader matches nothing.
  EXPECT_EQ(ToHex(Query(&c, {QryGroups(leader + 1000)}).at(0)), "000613a50202");
}

// OPEN ... CLOSE: the inserts between them become members of the leader inserted right
// after CLOSE; a group can itself be a member (isGroupLeader).
TEST_F(Groups, OpenCloseAndNestedGroups) {
  Start(kGroupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {Group(2, 2, 0), EnhIns("/home/u/", "x"), EnhIns("/home/u/", "y"), Group(3, 2, 0),
                     EnhIns("/home/u/", "leader11", 11)}),
            kOk);
  std::vector<uint64_t> l = Find(&c, "/home/u/", "leader11", 11);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(Members(&c, l[0]).size(), 2u);
  uint64_t outer = Begin(&c, "outer");
  ASSERT_EQ(Txn(&c, {Group(5, 2, outer, {l[0]})}), kOk);
  std::vector<Bytes> m = Members(&c, outer);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0][111], 1) << "the member group leads a group of its own";
}

// CLOSE after ADD: the inserts joined the added-to group, and the insert after CLOSE is
// a leader of its own without members.  A group object (a full or a differential group)
// stays active when a leader, an object of another type or the other kind of group is
// stored under its name; another version of the same type replaces it.
TEST_F(Groups, CloseAfterAddAndTheGroupObjectUnderItsName) {
  Start(kGroupConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_TRUE(c.Send(Hex("0014 C4 A5 00000000 00000000 00 00000000000000")));
  ASSERT_TRUE(c.Send(Group(1, 2, 0)));
  ASSERT_TRUE(c.Send(EnhIns("/home/", "g1", 20)));
  ASSERT_TRUE(c.Send(EndTxnEnh(1)));
  Bytes a;
  ASSERT_TRUE(c.Recv(&a));
  ASSERT_EQ(a[4], 1) << ToHex(a);
  const uint64_t full = Id(a, 14);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Txn(&c, {Group(4, 2, full), EnhIns("/home/u/", "m" + std::to_string(round)), Group(3, 2, 0),
                       EnhIns("/home/", "g1", 11)}),
              kOk)
        << round;
  }
  EXPECT_EQ(Members(&c, full).size(), 2u) << "the two inserts after ADD, not the leaders";
  EXPECT_EQ(Active(&c, "/home/", "g1", 20), (std::vector<uint64_t>{full}));
  const std::vector<uint64_t> leaders = Active(&c, "/home/", "g1", 11);
  ASSERT_EQ(leaders.size(), 1u) << "the second leader replaced the first";
  EXPECT_TRUE(Members(&c, leaders[0]).empty());
  EXPECT_EQ(Find(&c, "/home/", "g1", 11).size(), 2u);
  // A differential group under the same name leaves the full one active.
  ASSERT_EQ(Txn(&c, {EnhIns("/home/", "g1", 21)}), kOk);
  EXPECT_EQ(Active(&c, "/home/", "g1", 20), (std::vector<uint64_t>{full}));
  EXPECT_EQ(Active(&c, "/home/", "g1", 21).size(), 1u);
  // A plain file under the name leaves both groups; a new full group replaces the old.
  ASSERT_EQ(Txn(&c, {EnhIns("/home/", "g1", 1)}), kOk);
  EXPECT_EQ(Active(&c, "/home/", "g1", 20), (std::vector<uint64_t>{full}));
  ASSERT_EQ(Txn(&c, {EnhIns("/home/", "g1", 20)}), kOk);
  const std::vector<uint64_t> now = Active(&c, "/home/", "g1", 20);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], full);
  EXPECT_EQ(Active(&c, "/home/", "g1", 21).size(), 1u);
}

struct Refusal {
  const char* name;
  std::vector<Bytes> verbs;
  std::string answer;
};

// Refused actions abort the transaction at its end: 2 for an unknown leader or member, 19
// for a member already in that group; malformed verbs close the session.
TEST_F(Groups, RefusedAndMalformedActions) {
  Start(kGroupConf + std::string("txn_group_limit = 4\n"));
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  uint64_t leader = Begin(&c, "g1");
  ASSERT_EQ(Txn(&c, {Group(4, 2, leader), EnhIns("/home/u/", "a")}), kOk);
  uint64_t a = Find(&c, "/home/u/", "a").at(0);
  const Refusal cases[] = {
      {"ADD to an unknown leader", {Group(4, 2, leader + 99), EnhIns("/home/u/", "n")}, "000613a50202"},
      {"ASSIGNTO an unknown member", {Group(5, 2, leader, {a + 99})}, "000613a50202"},
      {"ASSIGNTO a member already in the group", {Group(5, 2, leader, {a})}, "000613a50213"},
      {"REMOVE an object that is no member", {Group(6, 2, leader, {leader})}, "000613a50202"},
      {"CLOSE without OPEN", {Group(3, 2, 0), EnhIns("/home/u/", "l", 11)}, "000613a50202"},
  };
  for (const Refusal& k : cases) EXPECT_EQ(Txn(&c, k.verbs), k.answer) << k.name;
  EXPECT_EQ(Members(&c, leader).size(), 1u) << "nothing of the refused transactions remains";
  ASSERT_EQ(Txn(&c, {Group(6, 2, leader, {a})}), kOk) << "REMOVE";
  EXPECT_TRUE(Members(&c, leader).empty());

  Bytes odd = Group(5, 2, leader, {a});
  Put16(&odd, 30, 12);  // a list of 12 bytes
  Bytes many = Group(5, 2, leader, {1, 2, 3, 4, 5});
  Bytes action = Group(7, 2, leader);
  Bytes count = Group(5, 2, leader, {a});
  Put32(&count, 24, 2);  // objCount says 2, the list holds 1
  for (const Bytes& bad : {odd, many, action, count}) {
    Conn s;
    SignedOn(&s);
    ASSERT_TRUE(s.Send(Hex("0004 12 A5")));
    ASSERT_TRUE(s.Send(bad));
    EXPECT_TRUE(s.ClosedByPeer()) << ToHex(bad);
  }
}

// Grouped versions are exempt from per-name version pruning; deleting the leader deletes
// the group with the members that belong to no other group.
TEST_F(Groups, PruningAndDeletingALeader) {
  Start(kGroupConf + std::string("vere = 2\n"));
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  uint64_t g1 = Begin(&c, "g1"), g2 = Begin(&c, "g2");
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(Txn(&c, {Group(4, 2, g1), EnhIns("/home/u/", "m")}), kOk);
    ASSERT_EQ(Txn(&c, {EnhIns("/home/u/", "free")}), kOk);
  }
  EXPECT_EQ(Find(&c, "/home/u/", "m").size(), 3u) << "members keep every version";
  EXPECT_EQ(Find(&c, "/home/u/", "free").size(), 2u) << "others keep vere versions";
  std::vector<uint64_t> m = Find(&c, "/home/u/", "m");
  ASSERT_EQ(Txn(&c, {Group(5, 2, g2, {m[0]})}), kOk);  // the oldest is in both groups
  Bytes del = Hex("001E 9A A5 00 0B");
  Bytes id(8);
  Put32(&id, 0, static_cast<uint32_t>(g1 >> 32));
  Put32(&id, 4, static_cast<uint32_t>(g1));
  del.insert(del.end(), id.begin(), id.end());
  del.resize(30, 0);
  ASSERT_EQ(Txn(&c, {del}), kOk);
  EXPECT_EQ(Find(&c, "/home/u/", "m"), (std::vector<uint64_t>{m[0]})) << "the member of g2 stays";
  EXPECT_TRUE(Find(&c, "/home///KVT_TEMP_GROUP_LEADER/", "g1", 251).empty());
  EXPECT_EQ(Members(&c, g2).size(), 1u);
}
