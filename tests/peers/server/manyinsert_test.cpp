// Transactions of many backup inserts: every stored version keeps its own name, id and
// data, a name sent more than once in one transaction makes versions of it, a deletion
// between inserts takes effect in the order sent, and the data of an aborted transaction
// of small objects never reaches a later one.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "peers/server/svstore.h"
#include "server_util.h"

namespace {

struct Version {
  uint64_t id = 0;
  uint8_t state = 0;  // 1 active, 2 inactive
};

Bytes DataOf(const std::string& s) { return ExtDataOf(Str(s)); }

// BackDel of /home/u/ + ll in file space 1.
Bytes BackDel(const std::string& ll) {
  Bytes del = ShortVerb(0x8C, 21, {{9, Str("/home/u/")}, {13, Str(ll)}});
  Put32(&del, 4, 1);
  del[8] = 1;
  Put32(&del, 17, 1);
  return del;
}

std::string Name(char prefix, int i) {
  char b[16];
  snprintf(b, sizeof b, "%c%03d", prefix, i);
  return b;
}

std::string LongName(int t, int i) { return Name('t', t) + "-" + Name('o', i) + std::string(80, 'n'); }

// A store opened in dir with the file space /home of NODE1, whose id goes into *fsId.
void OpenWithHome(sv::Store* store, const std::string& dir, uint32_t* fsId) {
  std::string err;
  ASSERT_EQ(store->Open(dir + "/data", &err), 0) << err;
  sv::Op fs;
  fs.kind = sv::Op::FsAdd;
  fs.fs.name = "/home";
  fs.fs.type = "EXT4";
  ASSERT_EQ(store->Commit("NODE1", {fs}), 0);
  *fsId = store->FsIdOf("NODE1", "/home");
  ASSERT_NE(*fsId, 0u);
}

// A backup insert of /home/u/ + ll in file space fsId, copy group and class 1.
sv::Op HomeIns(uint32_t fsId, const std::string& ll, const std::string& contentFile = "") {
  sv::Op op;
  op.kind = sv::Op::BackIns;
  op.obj.fsId = fsId;
  op.obj.objType = 1;
  op.obj.hl = "/home/u/";
  op.obj.ll = ll;
  op.obj.copyGroup = 1;
  op.obj.mgmtClass = 1;
  op.obj.contentFile = contentFile;
  return op;
}

class ManyInserts : public ServerTest {
 protected:
  // Every version under /home/u/ by name, in the order the query answers them.
  std::map<std::string, std::vector<Version>> Versions(Conn* c) {
    std::map<std::string, std::vector<Version>> out;
    for (const Bytes& v : Query(c, {kBackQryHome})) {
      if (v[2] != 0x59) continue;
      const Bytes ll = FieldOf(v, 13, 94);
      Version ver;
      ver.id = (static_cast<uint64_t>(Be32(v, 29)) << 32) | Be32(v, 33);
      ver.state = v[58];
      out[std::string(ll.begin(), ll.end())].push_back(ver);
    }
    return out;
  }
  // The data the server retrieves for a version.
  std::string DataById(Conn* c, uint64_t id) {
    Bytes rtrv = Hex("0012 48 A5 0B 01 0000 0008 0000000000000000");
    Put32(&rtrv, 10, static_cast<uint32_t>(id >> 32));
    Put32(&rtrv, 14, static_cast<uint32_t>(id));
    Bytes v;
    if (!FirstAnswer(c, rtrv, &v) || v.size() < 3 || v[2] != 0x50) return "no object";
    return RetrievedData(c, &v);
  }
  // The active version's data and the inactive ones' data, newest first.
  void ExpectData(Conn* c, const std::vector<Version>& versions, const std::string& active,
                  const std::vector<std::string>& inactive, const std::string& name) {
    std::string got;
    std::vector<std::string> old;
    int actives = 0;
    for (const Version& v : versions) {
      if (v.state == 1) {
        actives++;
        got = DataById(c, v.id);
      } else {
        old.push_back(DataById(c, v.id));
      }
    }
    EXPECT_EQ(actives, 1) << name;
    EXPECT_EQ(got, active) << name;
    std::set<std::string> want(inactive.begin(), inactive.end()), have(old.begin(), old.end());
    EXPECT_EQ(have, want) << name;
  }
};

TEST_F(ManyInserts, AFreshFileSpaceKeepsEveryNameWithItsData) {
  Start("vere = 2\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  // 75 names; n007 comes three times (the second time after a full run of rows, the
  // third as the last insert), n050 twice in a row.
  std::vector<Bytes> verbs;
  auto add = [&](const std::string& name, const std::string& data) {
    verbs.push_back(Ins(name));
    verbs.push_back(DataOf(data));
  };
  for (int i = 0; i < 75; i++) {
    add(Name('n', i), "data of " + Name('n', i));
    if (i == 40) add("n007", "second n007");
    if (i == 50) add("n050", "second n050");
  }
  add("n007", "third n007");
  ASSERT_EQ(Txn(&c, verbs), kOk);

  auto all = Versions(&c);
  ASSERT_EQ(all.size(), 75u);
  std::set<uint64_t> ids;
  for (const auto& [name, versions] : all)
    for (const Version& v : versions) EXPECT_TRUE(ids.insert(v.id).second) << "id of " << name << " twice";
  for (int i = 0; i < 75; i++) {
    const std::string n = Name('n', i);
    const auto& versions = all[n];
    if (n == "n007") {
      // vere 2: the first of the three versions is pruned.
      ASSERT_EQ(versions.size(), 2u);
      ExpectData(&c, versions, "third n007", {"second n007"}, n);
    } else if (n == "n050") {
      ASSERT_EQ(versions.size(), 2u);
      ExpectData(&c, versions, "second n050", {"data of n050"}, n);
    } else {
      ASSERT_EQ(versions.size(), 1u) << n;
      ExpectData(&c, versions, "data of " + n, {}, n);
    }
  }
}

TEST_F(ManyInserts, NewAndKnownNamesMixWithADeletionInOrder) {
  Start("vere = 3\n");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  std::vector<Bytes> first;
  for (int i = 0; i < 10; i++) {
    first.push_back(Ins(Name('k', i)));
    first.push_back(DataOf("old " + Name('k', i)));
  }
  ASSERT_EQ(Txn(&c, first), kOk);
  // 40 new names, two known ones sent again, and k005 deleted between inserts and then
  // sent again; m010 is inserted before the deletion and m030 after it.
  std::vector<Bytes> verbs;
  for (int i = 0; i < 40; i++) {
    verbs.push_back(Ins(Name('m', i)));
    verbs.push_back(DataOf("new " + Name('m', i)));
    if (i == 3) {
      verbs.push_back(Ins("k001"));
      verbs.push_back(DataOf("again k001"));
    }
    if (i == 20) verbs.push_back(BackDel("k005"));
    if (i == 33) {
      verbs.push_back(Ins("k005"));
      verbs.push_back(DataOf("again k005"));
      verbs.push_back(Ins("k009"));
      verbs.push_back(DataOf("again k009"));
    }
  }
  ASSERT_EQ(Txn(&c, verbs), kOk);

  auto all = Versions(&c);
  ASSERT_EQ(all.size(), 50u);
  for (int i = 0; i < 40; i++) {
    const std::string n = Name('m', i);
    ASSERT_EQ(all[n].size(), 1u) << n;
    ExpectData(&c, all[n], "new " + n, {}, n);
  }
  for (int i = 0; i < 10; i++) {
    const std::string n = Name('k', i);
    if (i == 1 || i == 5 || i == 9) {
      ASSERT_EQ(all[n].size(), 2u) << n;
      ExpectData(&c, all[n], "again " + n, {"old " + n}, n);
    } else {
      ASSERT_EQ(all[n].size(), 1u) << n;
      ExpectData(&c, all[n], "old " + n, {}, n);
    }
  }
}

TEST_F(ManyInserts, AnAbortedTransactionOfSmallObjectsLeavesNoData) {
  Start("");
  Conn c;
  SignedOn(&c);
  ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
  auto batch = [](char prefix, const std::string& tag) {
    std::vector<Bytes> verbs;
    for (int i = 0; i < 50; i++) {
      const std::string data = tag + " " + Name(prefix, i) + std::string(static_cast<size_t>(i) * 37, 'x');
      verbs.push_back(BackIns("/home/u/", Name(prefix, i), 1, static_cast<uint32_t>(data.size())));
      verbs.push_back(DataOf(data));
    }
    return verbs;
  };
  ASSERT_EQ(Txn(&c, batch('a', "kept")), kOk);
  // Vote 2: the transaction is aborted by the client.
  EXPECT_EQ(TxnAnswer(&c, batch('b', "dropped"), Hex("0006 13 A5 02 29")).substr(0, 10), "000613a502");
  ASSERT_EQ(Txn(&c, batch('c', "later")), kOk);

  auto all = Versions(&c);
  ASSERT_EQ(all.size(), 100u);
  for (int i = 0; i < 50; i++) {
    EXPECT_EQ(all.count(Name('b', i)), 0u);
    for (const auto& [prefix, tag] : {std::pair<char, const char*>{'a', "kept"}, {'c', "later"}}) {
      const std::string n = Name(prefix, i);
      ASSERT_EQ(all[n].size(), 1u) << n;
      ExpectData(&c, all[n], tag + (" " + n) + std::string(static_cast<size_t>(i) * 37, 'x'), {}, n);
    }
  }
}

// The inventory's log goes back into the inventory file while the server runs, and what
// was committed outlives a kill right after the last answer.
TEST_F(ManyInserts, TheLogIsFoldedBackAndCommitsOutliveAKill) {
  Start("");
  const std::string db = DataDir() + "/inventory.db";
  {
    Conn c;
    SignedOn(&c);
    ASSERT_EQ(Txn(&c, {kFsAdd}), kOk);
    const auto before = std::filesystem::file_size(db);
    // Long names: the log passes a thousand pages within the 8,000 objects.
    for (int t = 0; t < 40; t++) {
      std::vector<Bytes> verbs;
      for (int i = 0; i < 200; i++) {
        const std::string data = "object " + std::to_string(t) + "/" + std::to_string(i);
        verbs.push_back(BackIns("/home/u/", LongName(t, i), 1, static_cast<uint32_t>(data.size())));
        verbs.push_back(DataOf(data));
      }
      ASSERT_EQ(Txn(&c, verbs), kOk) << t;
    }
    EXPECT_GT(std::filesystem::file_size(db), before + (256u << 10)) << "the committed pages reached the file";
    srv_.Kill(SIGKILL);
  }
  ASSERT_TRUE(srv_.Restart()) << srv_.Log();
  Conn c;
  SignedOn(&c);
  auto all = Versions(&c);
  EXPECT_EQ(all.size(), 8000u);
  const auto& last = all[LongName(39, 199)];
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(DataById(&c, last[0].id), "object 39/199");
}

// The inventory itself: the ids a commit hands out name the rows of its inserts, in order,
// also for the inserts stored together and around other changes of the commit.
TEST(ManyInsertsStore, TheIdsOfACommitNameItsInserts) {
  TempDir dir;
  sv::Store store;
  uint32_t fsId = 0;
  ASSERT_NO_FATAL_FAILURE(OpenWithHome(&store, dir.path(), &fsId));
  auto ins = [&](const std::string& ll) { return HomeIns(fsId, ll, "c1"); };
  for (int round = 0; round < 2; round++) {
    // The second round is a file space with objects: names new and known.
    std::vector<sv::Op> ops;
    std::vector<std::string> names;
    auto add = [&](const std::string& ll) {
      names.push_back(ll);
      ops.push_back(ins(ll));
    };
    for (int i = 0; i < 90; i++) {
      add(Name(round ? 'q' : 'p', i));
      if (i == 45) {
        add("p003");
        add(Name(round ? 'q' : 'p', i) + "x");
      }
      if (i == 60) {
        sv::Op up;
        up.kind = sv::Op::BackUpd;
        up.obj = ins("p010").obj;
        up.obj.owner = "someone";
        ops.push_back(up);
      }
    }
    sv::CommitResult res;
    ASSERT_EQ(store.Commit("NODE1", ops, &res), 0);
    ASSERT_EQ(res.inserted.size(), names.size());
    for (size_t k = 0; k < names.size(); k++) {
      sv::ObjRec o;
      ASSERT_TRUE(store.GetObject("NODE1", res.inserted[k], &o)) << k;
      EXPECT_EQ(o.ll, names[k]) << k;
      const bool last = std::find(names.begin() + static_cast<long>(k) + 1, names.end(), names[k]) == names.end();
      EXPECT_EQ(o.state, last ? 1 : 2) << names[k];
      if (k > 0) {
        EXPECT_GT(res.inserted[k], res.inserted[k - 1]);
      }
    }
  }
}

// A name given a version by a rename is known to the inserts of later commits: the new
// insert makes the renamed version inactive (one active version per name).
TEST(ManyInsertsStore, ARenamedNameHasItsVersionForLaterInserts) {
  TempDir dir;
  sv::Store store;
  uint32_t fsId = 0;
  ASSERT_NO_FATAL_FAILURE(OpenWithHome(&store, dir.path(), &fsId));
  auto ins = [&](const std::string& ll) { return HomeIns(fsId, ll); };
  ASSERT_EQ(store.Commit("NODE1", {ins("a"), ins("c")}), 0);
  sv::Op mv;
  mv.kind = sv::Op::BackRename;
  mv.obj.fsId = fsId;
  mv.obj.objType = 1;
  mv.obj.hl = "/home/u/";
  mv.obj.ll = "a";
  mv.newHl = "/home/u/";
  mv.newLl = "b";
  ASSERT_EQ(store.Commit("NODE1", {mv}), 0);
  ASSERT_EQ(store.Commit("NODE1", {ins("b"), ins("d")}), 0);
  for (const auto& [ll, active, inactive] :
       {std::tuple<const char*, size_t, size_t>{"a", 0, 0}, {"b", 1, 1}, {"c", 1, 0}, {"d", 1, 0}}) {
    EXPECT_EQ(store.QueryBackup("NODE1", fsId, 0xFE, "/home/u/", ll, 1, 0, 0).size(), active) << ll;
    EXPECT_EQ(store.QueryBackup("NODE1", fsId, 0xFE, "/home/u/", ll, 2, 0, 0).size(), inactive) << ll;
  }
}

}  // namespace
