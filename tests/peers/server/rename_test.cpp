// Renames of backup names (one name, a name pattern, a directory with its subtree, the
// collision and merge rules), archive renames by id, and the archive description query.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "server_util.h"

namespace {

const char* kRenameConf = "funcbits = 6 10 15 18 23 25 26\nvere = 2\n";

Bytes InsUnsized(const std::string& hl, const std::string& ll, uint8_t type = 1) {
  return BackIns(hl, ll, type);
}

// BackRename (0x96, 25): fsID 1, objType, old hl/ll, new hl/ll.
Bytes Rename(uint8_t type, const std::string& hl, const std::string& ll, const std::string& nhl, const std::string& nll) {
  Bytes v = ShortVerb(0x96, 25, {{9, Str(hl)}, {13, Str(ll)}, {17, Str(nhl)}, {21, Str(nll)}});
  Put32(&v, 4, 1);
  v[8] = type;
  return v;
}

// BackRenameEnhanced (0x97, 43): version, fsID 1, objType, names, merge@26, forceMerge@27.
Bytes RenameEnh(uint8_t version, uint8_t merge, uint8_t force, const std::string& hl, const std::string& ll,
                const std::string& nhl, const std::string& nll) {
  Bytes v = ShortVerb(0x97, 43, {{10, Str(hl)}, {14, Str(ll)}, {18, Str(nhl)}, {22, Str(nll)}});
  v[4] = version;
  Put32(&v, 5, 1);
  v[9] = 1;
  v[26] = merge;
  v[27] = force;
  return v;
}

// ArchIns of /home/u/ + ll with a description and an owner, copy group 2, class 1.
Bytes ArchIns(const std::string& ll, const std::string& descr, const std::string& owner = "") {
  Bytes v = ShortVerb(0x89, 47, {{9, Str("/home/u/")}, {13, Str(ll)}, {25, Str(owner)}, {29, Str(descr)},
                                 {33, Hex("0B09")}});
  Put32(&v, 4, 1);
  v[8] = 1;
  Put32(&v, 17, 2);
  Put32(&v, 21, 1);
  return v;
}

// ArchDescQry (0x45, 46): node {}, description pattern, owner {}, insert-date bounds.
Bytes DescQry(const std::string& pattern, const std::string& lo = "00000000000000",
              const std::string& hi = "00000000000000") {
  Bytes v = ShortVerb(0x45, 46, {{4, {}}, {8, Str(pattern)}, {12, {}}});
  Bytes l = Hex(lo), h = Hex(hi);
  std::copy(l.begin(), l.end(), v.begin() + 16);
  std::copy(h.begin(), h.end(), v.begin() + 23);
  return v;
}

class Renames : public ServerTest {
 protected:
  // "hl+ll:state" of every backup version in file space 1, in id order.
  std::vector<std::string> Names(Conn* c) {
    Bytes q = ShortVerb(0x47, 43, {{4, {}}, {13, Str("\x18")}, {17, Str("\x18")}, {29, {}}});
    Put32(&q, 8, 1);
    q[12] = 0xFE;
    std::vector<std::string> out;
    for (const Bytes& v : Query(c, {q})) {
      if (v[2] != 0x59) continue;
      Bytes hl = FieldOf(v, 9, 94), ll = FieldOf(v, 13, 94);
      out.push_back(std::string(hl.begin(), hl.end()) + std::string(ll.begin(), ll.end()) + ":" +
                    std::to_string(v[58]));
    }
    return out;
  }
};

}  // namespace

TEST_F(Renames, EveryVersionOfTheNameMoves) {
  Start(kRenameConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {InsUnsized("/home/u/", "f")}), kOk);
  ASSERT_EQ(Txn(&c, {InsUnsized("/home/u/", "f")}), kOk);
  ASSERT_EQ(Txn(&c, {Rename(1, "/home/u/", "f", "/home/v/", "g")}), kOk);
  EXPECT_EQ(Names(&c), (std::vector<std::string>{"/home/v/g:2", "/home/v/g:1"}));
  EXPECT_EQ(Txn(&c, {Rename(1, "/home/u/", "f", "/home/v/", "h")}), "000613a50202") << "the old name is gone";
}

// An existing target refuses the rename with 32; with merge the version lists join, the
// newest insert stays active and the version limit applies.
TEST_F(Renames, CollisionsAndMerges) {
  Start(kRenameConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {InsUnsized("/home/u/", "old")}), kOk);
  ASSERT_EQ(Txn(&c, {InsUnsized("/home/u/", "target")}), kOk);
  ASSERT_EQ(Txn(&c, {InsUnsized("/home/u/", "old")}), kOk);  // the newest insert of the three
  EXPECT_EQ(Txn(&c, {Rename(1, "/home/u/", "old", "/home/u/", "target")}), "000613a50220");
  EXPECT_EQ(Txn(&c, {RenameEnh(0, 0, 0, "/home/u/", "old", "/home/u/", "target")}), "000613a50220");
  // Version 1 carries the merge in forceMerge; merge alone is not read then.
  EXPECT_EQ(Txn(&c, {RenameEnh(1, 1, 0, "/home/u/", "old", "/home/u/", "target")}), "000613a50220");
  ASSERT_EQ(Txn(&c, {RenameEnh(1, 0, 1, "/home/u/", "old", "/home/u/", "target")}), kOk);
  // Three versions joined, vere 2 keeps the newest active one and one inactive.
  EXPECT_EQ(Names(&c), (std::vector<std::string>{"/home/u/target:2", "/home/u/target:1"}));
}

// An old name part with wildcards moves every matching name of the directory part to the
// new one, each keeping its name; a directory takes its subtree along.
TEST_F(Renames, PatternsAndSubtrees) {
  Start(kRenameConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {InsUnsized("/home/u/", "a.txt"), InsUnsized("/home/u/", "b.txt"), InsUnsized("/home/u/", "c.dat")}), kOk);
  ASSERT_EQ(Txn(&c, {Rename(1, "/home/u/", "\x18.txt", "/home/t/", "ignored")}), kOk);
  EXPECT_EQ(Names(&c), (std::vector<std::string>{"/home/t/a.txt:1", "/home/t/b.txt:1", "/home/u/c.dat:1"}));

  ASSERT_EQ(Txn(&c, {InsUnsized("/home/u/", "d", 2), InsUnsized("/home/u/d/", "x"), InsUnsized("/home/u/d/e/", "y"),
                     InsUnsized("/home/u/dx/", "z")}),
            kOk);
  ASSERT_EQ(Txn(&c, {Rename(2, "/home/u/", "d", "/home/w/", "d2")}), kOk);
  std::vector<std::string> n = Names(&c);
  std::vector<std::string> want = {"/home/w/d2:1", "/home/w/d2/x:1", "/home/w/d2/e/y:1", "/home/u/dx/z:1"};
  for (const std::string& w : want) EXPECT_NE(std::find(n.begin(), n.end(), w), n.end()) << w;
  EXPECT_EQ(std::find(n.begin(), n.end(), "/home/u/d/x:1"), n.end());
}

TEST_F(Renames, ArchiveRenameById) {
  Start(kRenameConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {ArchIns("f", "monthly")}), kOk);
  Bytes qry = ShortVerb(0x46, 67, {{4, {}}, {13, Str("\x18")}, {17, Str("\x18")}, {29, {}}, {62, {}}});
  Put32(&qry, 8, 1);
  qry[12] = 0xFE;
  std::vector<Bytes> a = Query(&c, {qry});
  ASSERT_EQ(a.size(), 2u);
  Bytes id = Sub(a[0], 29, 37);
  // ArchRename (0x98, 42): version 0, fsID 1, objType 1, the id, new names.
  Bytes rn = ShortVerb(0x98, 42, {{18, Str("/arch/")}, {22, Str("F2")}});
  Put32(&rn, 5, 1);
  rn[9] = 1;
  std::copy(id.begin(), id.end(), rn.begin() + 10);
  ASSERT_EQ(Txn(&c, {rn}), kOk);
  a = Query(&c, {qry});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(Sub(a[0], 29, 37), id) << "the same object";
  EXPECT_EQ(FieldOf(a[0], 9, 97), Str("/arch/"));
  EXPECT_EQ(FieldOf(a[0], 13, 97), Str("F2")) << "names keep their case";
  rn[17] ^= 0x55;  // another id
  EXPECT_EQ(Txn(&c, {rn}), "000613a50202");
}

TEST_F(Renames, ArchiveDescriptionQuery) {
  Start(kRenameConf);
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {ArchIns("a", "monthly"), ArchIns("b", "monthly"), ArchIns("c", "weekly", "ann")}), kOk);
  std::vector<Bytes> a = Query(&c, {DescQry("\x18")});
  ASSERT_EQ(a.size(), 3u) << "one answer per distinct file space, description and owner";
  std::map<std::string, Bytes> byDescr;
  for (size_t i = 0; i + 1 < a.size(); i++) {
    ASSERT_EQ(a[i][2], 0x0F);
    Bytes d = FieldOf(a[i], 4, 44);
    byDescr[std::string(d.begin(), d.end())] = a[i];
  }
  const Bytes& w = byDescr.at("weekly");
  EXPECT_EQ(FieldOf(w, 8, 44), Str("/home"));
  EXPECT_EQ(Be32(w, 12), 1u);
  EXPECT_EQ(FieldOf(w, 16, 44), Str("ann"));
  EXPECT_GE(Be16(w, 20), 2024) << "insert date";
  EXPECT_EQ(w[27], 1) << "descrVer";
  EXPECT_EQ(Be16(w, 28), 0) << "codePage of the file space";
  EXPECT_EQ(ToHex(a.back()), kOk);
  EXPECT_EQ(Query(&c, {DescQry("mon\x18")}).size(), 2u);
  EXPECT_EQ(ToHex(Query(&c, {DescQry("yearly")}).at(0)), "000613a50202");
  EXPECT_EQ(ToHex(Query(&c, {DescQry("\x18", "00000000000000", "07D00101000000")}).at(0)), "000613a50202")
      << "inserted after the upper bound";
}

// With confirm_every 1 each answer is preceded by a Confirm; declining ends the stream.
TEST_F(Renames, DescriptionQueryConfirms) {
  Start(std::string(kRenameConf) + "confirm_every = 1\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  ASSERT_EQ(Txn(&c, {ArchIns("a", "one"), ArchIns("b", "two")}), kOk);
  ASSERT_TRUE(c.Send(Hex("0004 12 A5")));
  ASSERT_TRUE(c.Send(DescQry("\x18")));
  Bytes v;
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000409a5");
  ASSERT_TRUE(c.Send(Hex("0005 0A A5 01")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(v[2], 0x0F);
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), "000409a5");
  ASSERT_TRUE(c.Send(Hex("0005 0A A5 02")));
  ASSERT_TRUE(c.Recv(&v));
  EXPECT_EQ(ToHex(v), kOk) << "declined: the stream ends with a committing EndTxn";
}
