// Restoring links: hard-link groups built while the list is built, members linked to
// the first one restored (or restored alone when that fails or the file space
// differs), existing members under the replace modes, symbolic links from link texts
// in hand-built verbs, and links that must never lead a restore out of its folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "restwrite_util.h"
#include "scriptsess.h"
#include "common/ba/restore/restconflict.h"
#include "common/ba/restore/restlink.h"
#include "common/ba/restore/restlist.h"
#include "common/ba/restore/restroad.h"
#include "common/ba/restore/restwrite.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/opt/optstore.h"
#include "common/rs/rsrequest.h"
#include "tests/common/fio/attr_fixture.h"

namespace {

using rwtest::Harness;
using attrtest::TempDir;
using attrtest::writeFile;

// The attributes of one member of a hard-link group.
Attrib member(uint32_t inode = 77, uint32_t fsId = 1) {
  // Value-initialised, so every field not set below is zero and two calls with the same inode give
  // equal attributes. Tests rely on this: members built by separate calls still compare as one
  // link.
  Attrib a{};
  a.type = ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL | ATTR_TYPE_HARDLINK;
  a.size = 5;
  a.dep.inode = inode;
  a.dep.mode = S_IFREG | 0640;
  a.dep.uid = 10;
  a.dep.gid = 20;
  a.dep.mtime = 1500000000;
  // The file space is no part of Attrib. It travels beside it, as its own argument to rpAdd and
  // SameLink and as fsID in the entry.
  a.dep.allocKB = 4;
  (void)fsId;
  return a;
}

TEST(RestLinkGroups, SameLinkComparesEveryIdentityField) {
  struct Row {
    const char* name;
    void (*change)(Attrib&);
    // Compared with the entry's fsID of 1, so the row passing 2 differs in nothing but its file
    // space.
    uint32_t fsId;
    int same;
  } rows[] = {
      {"identical", [](Attrib&) {}, 1, 1},
      {"inode", [](Attrib& a) { a.dep.inode++; }, 1, 0},
      {"mode", [](Attrib& a) { a.dep.mode ^= 1; }, 1, 0},
      {"owner", [](Attrib& a) { a.dep.uid++; }, 1, 0},
      {"group", [](Attrib& a) { a.dep.gid++; }, 1, 0},
      {"modification time", [](Attrib& a) { a.dep.mtime++; }, 1, 0},
      {"size", [](Attrib& a) { a.size++; }, 1, 0},
      {"allocated size", [](Attrib& a) { a.dep.allocKB++; }, 1, 0},
      {"ACL checksum", [](Attrib& a) { a.dep.aclCheckSum++; }, 1, 0},
      {"file space", [](Attrib&) {}, 2, 0},
      {"access time does not count", [](Attrib& a) { a.dep.atime += 5; }, 1, 1},
  };
  RestEntry_t e{};
  e.attrib = member();
  e.fsID = 1;
  for (const Row& r : rows) {
    // A fresh copy for each row, so a change made by one row cannot leak into the next and a
    // failure points at a single field.
    Attrib a = member();
    r.change(a);
    EXPECT_EQ(r.same, SameLink(&e, &a, r.fsId)) << r.name;
  }
}

TEST(RestLinkGroups, MembersChainBehindTheirFirstEntryAndTakeNoSlot) {
  Harness h;
  // The two groups differ in the inode alone. The plain attributes below lack ATTR_TYPE_HARDLINK,
  // so that entry must take a slot of its own and stay out of every chain.
  Attrib g = member(77), other = member(78);
  Attrib plain{};
  plain.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
  struct Add {
    const char* ll;
    Attrib* a;
    uint32_t fsId;
  } adds[] = {{"/a", &g, 1}, {"/p", &plain, 1}, {"/b", &g, 1}, {"/x", &other, 1}, {"/c", &g, 1}, {"/d", &g, 2}};
  for (const Add& x : adds)
    ASSERT_EQ(0, rpAdd(h.obj, nullptr, x.fsId, "/fs", "/dir", x.ll, nullptr, 0, 0, nullptr, nullptr, nullptr, x.a,
                       nullptr, 0))
        << x.ll;
  // Six adds give four slots: /b and /c match /a and only raise restListLinks to 2, while /p is no
  // link, /x has another inode and /d has the same attributes on file space 2.
  ASSERT_EQ(4u, h.obj->restListCount);  // a, p, x, d
  EXPECT_EQ(2u, h.obj->restListLinks);
  RestEntry_t* a = h.obj->restList[0];
  EXPECT_STREQ("/a", a->srcLl);
  // Each later member goes right behind the first entry.
  ASSERT_NE(nullptr, a->nextLink);
  // The order is not the order of adding: /b is chained first, giving a, b; then /c is put between
  // them, giving a, c, b. Tests further down that watch which member takes over depend on this.
  EXPECT_STREQ("/c", a->nextLink->srcLl);
  ASSERT_NE(nullptr, a->nextLink->nextLink);
  EXPECT_STREQ("/b", a->nextLink->nextLink->srcLl);
  EXPECT_EQ(nullptr, a->nextLink->nextLink->nextLink);
  EXPECT_EQ(nullptr, h.obj->restList[1]->nextLink);
  EXPECT_STREQ("/d", h.obj->restList[3]->srcLl) << "another file space is another group";
  // The table goes with the list.
  EXPECT_EQ(0, rpAbort(h.obj, nullptr));
  EXPECT_EQ(nullptr, h.obj->hlIndex);
  EXPECT_EQ(nullptr, h.obj->hlHeads);
}

TEST(RestLinkGroups, ThousandsOfGroupsStayFindable) {
  // More groups than the table's first size: every second member finds its first.
  Harness h;
  // One Attrib is reused for all adds and only its inode changes, so the inode alone decides the
  // group.
  Attrib a = member();
  for (int i = 0; i < 6000; ++i) {
    // Integer division pairs neighbours: 0 and 1 get inode 0, 2 and 3 get inode 1, up to 5998 and
    // 5999 with inode 2999. That makes 3000 groups of two.
    a.dep.inode = static_cast<uint32_t>(i / 2);
    const std::string ll = "/m" + std::to_string(i);
    ASSERT_EQ(0, rpAdd(h.obj, nullptr, 1, "/fs", "/dir", ll.c_str(), nullptr, 0, 0, nullptr, nullptr, nullptr, &a,
                       nullptr, 0));
  }
  EXPECT_EQ(3000u, h.obj->restListCount);
  EXPECT_EQ(3000u, h.obj->restListLinks);
  for (uint32_t i = 0; i < h.obj->restListCount; ++i) {
    // Equal counts alone could hide members chained to the wrong group, so each head is checked
    // against its own follower.
    RestEntry_t* e = h.obj->restList[i];
    ASSERT_NE(nullptr, e->nextLink) << i;
    EXPECT_EQ(e->attrib.dep.inode, e->nextLink->attrib.dep.inode) << i;
  }
}

// ---- Linking members ----

// The per-file restore the link code hands members to: writes "data" at the entry's
// destination, or fails with the code set for its name.
std::map<std::string, int> gFailFor;
std::vector<std::string> gRestoredAlone;
int fakeProcessFile(RestorePrivObject_t*, RestoreSpec_t*, RestEntry_t* e) {
  gRestoredAlone.push_back(e->srcLl);
  auto it = gFailFor.find(e->srcLl);
  if (it != gFailFor.end()) return it->second;
  // The spec from GetDestName is freed here by the caller, so the full path is first copied into a
  // string that outlives it.
  fileSpec_t* d = GetDestName(e);
  const std::string full = fmGetFullName(d);
  fmDeleteFileSpec(d);
  return writeFile(full, "data") ? 0 : 165;
}
// Only the last slot is filled, the per-file restore. The other roads stay null, so a test using
// this table must not reach them.
const rpRoadFuncs_t kLinkRoads = {nullptr, nullptr, nullptr, nullptr, nullptr, fakeProcessFile};

class RestLinkHard : public ::testing::Test {
 protected:
  void SetUp() override {
    rpInstallRoadFuncs(&kLinkRoads);
    gFailFor.clear();
    gRestoredAlone.clear();
  }
  void TearDown() override { rpInstallRoadFuncs(nullptr); }
  // A group of members named in the destination folder (destination file space per
  // member, "" for the folder itself).
  void group(Harness& h, const std::vector<std::pair<std::string, std::string>>& names) {
    // All members share one set of attributes, so whether they land in one group depends only on
    // the file space number passed below.
    Attrib g = member();
    for (const auto& n : names) {
      // An empty second string means the test's own folder with file space 1; a path means that
      // folder with file space 2. A failed ASSERT here leaves only this helper, not the calling
      // test.
      const std::string fs = n.second.empty() ? dst.path() : n.second;
      ASSERT_EQ(0, rpAdd(h.obj, nullptr, n.second.empty() ? 1 : 2, fs.c_str(), "", n.first.c_str(), nullptr, 0, 0,
                         nullptr, nullptr, nullptr, &g, nullptr, 0));
    }
  }
  struct stat st(const std::string& path) {
    // Zeroed first, so a path that does not exist gives a link count and inode of 0 instead of
    // stack garbage. lstat is used so that a link is described itself, not its target.
    struct stat s {};
    lstat(path.c_str(), &s);
    return s;
  }
  TempDir dst;
};

TEST_F(RestLinkHard, ThreeLinksGiveOneFileAndTwoLinks) {
  Harness h;
  group(h, {{"/a", ""}, {"/sub/b", ""}, {"/c", ""}});
  RestEntry_t* first = h.obj->restList[0];
  // HardLinkRestore takes the result of the first member as its last argument, so the first member
  // is restored beforehand and 0 is passed on.
  ASSERT_EQ(0, fakeProcessFile(h.obj, nullptr, first));
  ASSERT_EQ(0, mkdir((dst / "sub").c_str(), 0755));
  EXPECT_EQ(0, HardLinkRestore(h.obj, nullptr, first, 0));
  EXPECT_EQ(3u, st(dst / "a").st_nlink);
  EXPECT_EQ(st(dst / "a").st_ino, st(dst / "sub/b").st_ino);
  EXPECT_EQ(st(dst / "a").st_ino, st(dst / "c").st_ino);
  EXPECT_EQ(1u, gRestoredAlone.size()) << "only the first was written";
  EXPECT_EQ(2, h.count(RESTCB_RESTORED));
}

TEST_F(RestLinkHard, AMemberLinkedIntoAnotherFolderKeepsThatFoldersTimes) {
  Harness h;
  group(h, {{"/a", ""}, {"/sub/b", ""}});
  RestEntry_t* first = h.obj->restList[0];
  ASSERT_EQ(0, fakeProcessFile(h.obj, nullptr, first));
  ASSERT_EQ(0, mkdir((dst / "sub").c_str(), 0755));
  // The folder took its own times (1990) before the group's first member was written.
  const struct timespec old[2] = {{631152000, 0}, {631152000, 0}};
  // Making a link in a folder changes the folder's modification time. The times must be set after
  // mkdir and before the restore, so that finding them unchanged afterwards shows they were put
  // back.
  ASSERT_EQ(0, utimensat(AT_FDCWD, (dst / "sub").c_str(), old, 0));
  EXPECT_EQ(0, HardLinkRestore(h.obj, nullptr, first, 0));
  EXPECT_EQ(st(dst / "a").st_ino, st(dst / "sub/b").st_ino);
  EXPECT_EQ(631152000, st(dst / "sub").st_mtim.tv_sec);
  EXPECT_EQ(631152000, st(dst / "sub").st_atim.tv_sec);
}

TEST_F(RestLinkHard, AFailingFirstMemberHandsOverToTheSecond) {
  Harness h;
  group(h, {{"/a", ""}, {"/b", ""}, {"/c", ""}});
  RestEntry_t* first = h.obj->restList[0];
  // The chain is a, c, b: c leads once a failed.
  EXPECT_EQ(0, HardLinkRestore(h.obj, nullptr, first, 131));
  // Only /c goes through the per-file restore. /b is then linked to it, which gives c a link count
  // of 2, and the failed /a is not tried again.
  EXPECT_EQ((std::vector<std::string>{"/c"}), gRestoredAlone);
  EXPECT_EQ(2u, st(dst / "c").st_nlink);
  EXPECT_EQ(st(dst / "c").st_ino, st(dst / "b").st_ino);
  EXPECT_EQ("<missing>", streamtest::slurp(dst / "a"));
  // When none can be restored, the first failure is the result.
  Harness h2;
  // /w needs no entry here: its failure is handed in as 131. The chain is w, y, x, so /y fails
  // with 166, then /x with 165, and neither code may replace the 131.
  gFailFor = {{"/x", 165}, {"/y", 166}};
  gRestoredAlone.clear();
  group(h2, {{"/w", ""}, {"/x", ""}, {"/y", ""}});
  EXPECT_EQ(131, HardLinkRestore(h2.obj, nullptr, h2.obj->restList[0], 131));
  EXPECT_EQ((std::vector<std::string>{"/y", "/x"}), gRestoredAlone);
}

TEST_F(RestLinkHard, AMemberOnAnotherFileSpaceIsCopied) {
  TempDir other;
  Harness h;
  group(h, {{"/a", ""}, {"/b", other.path()}});
  RestEntry_t* first = h.obj->restList[0];
  ASSERT_EQ(0, fakeProcessFile(h.obj, nullptr, first));
  // A member of another file space is a group of its own in the list; chained by hand
  // it is what a cross-file-space alias would be.
  RestEntry_t* b = h.obj->restList[1];
  // The list now holds b both in its own slot and behind a. The test calls HardLinkRestore for the
  // first entry only, so b is handled once.
  first->nextLink = b;
  EXPECT_EQ(0, HardLinkRestore(h.obj, nullptr, first, 0));
  EXPECT_EQ("data", streamtest::slurp(other / "b"));
  EXPECT_NE(st(dst / "a").st_ino, st(other / "b").st_ino);
  EXPECT_EQ(1u, st(dst / "a").st_nlink);
  // /a comes from the direct call above and /b from HardLinkRestore, which had to copy it because
  // a link was ruled out by the file space.
  EXPECT_EQ((std::vector<std::string>{"/a", "/b"}), gRestoredAlone);
}

// A member that cannot be linked to the group's first (here: the first's file went
// away) is restored as a file of its own by the per-file restore.
TEST_F(RestLinkHard, AMemberThatCannotBeLinkedIsRestoredAsAFileOfItsOwn) {
  Harness h;
  group(h, {{"/a", ""}, {"/b", ""}});
  RestEntry_t* first = h.obj->restList[0];
  ASSERT_EQ(0, fakeProcessFile(h.obj, nullptr, first));
  // With the source name gone, making a link to it must fail, although the first member was
  // reported as restored.
  ASSERT_EQ(0, unlink((dst / "a").c_str()));
  // Drops the /a noted by the direct call, so the list shows only what HardLinkRestore itself asks
  // for.
  gRestoredAlone.clear();
  EXPECT_EQ(0, HardLinkRestore(h.obj, nullptr, first, 0));
  EXPECT_EQ((std::vector<std::string>{"/b"}), gRestoredAlone);
  EXPECT_EQ("data", streamtest::slurp(dst / "b"));
  // The failed link is not reported as a failed object, since the member still arrives by the
  // other way, and it ends up marked done like a linked one.
  EXPECT_EQ(0, h.count(RESTCB_FAILED));
  EXPECT_EQ(1, first->nextLink->done);
}

TEST_F(RestLinkHard, ExistingMembersUnderTheReplaceModes) {
  // An unlinked alias goes to the per-file restore (here a stand-in that writes it
  // without asking), under every mode.
  struct Row {
    const char* name;
    uint8_t mode;
    bool linkedBefore;
    // Replies queued for the exists message. The unlinked prompt row queues a 141 that must stay
    // unasked, which its expected count of 0 shows; the linked row under "no" gets the message
    // without a queued reply.
    std::deque<int> answers;
    bool linkedAfter;
    int fileExists;  // messages 5 sent
  } rows[] = {
      {"no: a linked alias is left alone and reported", REPLACE_MODE_NO, true, {}, true, 1},
      {"no: an unlinked alias is restored by itself", REPLACE_MODE_NO, false, {}, false, 0},
      {"prompt, linked, yes", REPLACE_MODE_PROMPT, true, {141}, true, 1},
      {"prompt, unlinked: restored by itself", REPLACE_MODE_PROMPT, false, {141}, false, 0},
      {"all, unlinked: restored by itself", REPLACE_MODE_ALL, false, {}, false, 0},
      {"yes, linked: reported without asking", REPLACE_MODE_YES, true, {}, true, 0},
  };
  for (const Row& r : rows) {
    TempDir d;
    ASSERT_TRUE(writeFile(d / "a", "first"));
    if (r.linkedBefore) {
      // b becomes a second name of a's file, which is the state a former restore of the group
      // would have left.
      ASSERT_EQ(0, link((d / "a").c_str(), (d / "b").c_str()));
    } else {
      ASSERT_TRUE(writeFile(d / "b", "older b"));
    }
    Harness h;
    h.global.replaceMode = r.mode;
    rcSetOverWrite(h.obj);
    h.answers[RESTCB_FILE_EXISTS] = r.answers;
    Attrib g = member();
    for (const char* n : {"/a", "/b"})
      ASSERT_EQ(0, rpAdd(h.obj, nullptr, 1, d.path().c_str(), "", n, nullptr, 0, 0, nullptr, nullptr, nullptr, &g,
                         nullptr, 0));
    gRestoredAlone.clear();
    EXPECT_EQ(0, HardLinkRestore(h.obj, nullptr, h.obj->restList[0], 0)) << r.name;
    // Both sides are booleans: equal inodes mean that a and b are one file after the call.
    EXPECT_EQ(r.linkedAfter, st(d / "a").st_ino == st(d / "b").st_ino) << r.name;
    EXPECT_EQ(r.fileExists, h.count(RESTCB_FILE_EXISTS)) << r.name;
    EXPECT_EQ(r.linkedBefore ? std::vector<std::string>{} : std::vector<std::string>{"/b"}, gRestoredAlone) << r.name;
    EXPECT_EQ(r.linkedBefore ? "first" : "data", streamtest::slurp(d / "b")) << r.name;
    // Nothing is left beside the names.
    EXPECT_EQ("", attrtest::run("ls -A '" + d.path() + "' | grep -v '^a$' | grep -v '^b$'")) << r.name;
  }
}

// ---- Symbolic links ----

Bytes beginObj(uint64_t id) {
  // A 4-byte header followed by the object id as two 4-byte halves, high half first: 0x100000002
  // is stored as 1 and then 2.
  Bytes v(12, 0);
  SetVerbHdr(v.data(), 0x50, 12);
  SetFour(v.data() + 4, static_cast<uint32_t>(id >> 32));
  SetFour(v.data() + 8, static_cast<uint32_t>(id));
  return v;
}
Bytes dataOf(const std::string& text) {
  // The length in the header counts the header too, so the four bytes "\0sub" make a verb of 8.
  // The text is copied by size, not as a C string, because it may hold zero bytes.
  Bytes v(4 + text.size());
  SetVerbHdr(v.data(), 7, static_cast<unsigned>(v.size()));
  memcpy(v.data() + 4, text.data(), text.size());
  return v;
}

class RestLinkSym : public ::testing::Test {
 protected:
  // Restores a link entry named rel under the folder from the scripted answers.
  int restore(Harness& h, ScriptSess& s, const std::string& rel, uint64_t size, uint64_t id = 0x100000002ull) {
    // The session lives in the calling test and is only lent to the object, so it has to outlast
    // this call.
    rmSetSession(h.obj, &s);
    RestEntry_t e{};
    e.objId = id;
    e.attrib.type = ATTR_KIND_FILE | ATTR_PLACE_SYMLINK;
    e.attrib.size = size;
    e.attrib.dep.mode = S_IFLNK | 0777;
    // Ids that differ from those of the test process, so the owner checks prove that they were
    // set. Giving a link to another user takes privileges, so these checks need a process that has
    // them.
    e.attrib.dep.uid = 4242;
    e.attrib.dep.gid = 4343;
    fileSpec_t* dest = fmNewFileSpec(dst.path().c_str(), "", rel.c_str());
    const int rc = RestoreSymLink(h.obj, nullptr, &e, dest);
    fmDeleteFileSpec(dest);
    return rc;
  }
  std::string target(const std::string& rel) {
    char buf[4096];
    ssize_t n = readlink((dst / rel.substr(1)).c_str(), buf, sizeof buf);
    return n < 0 ? "<none>" : std::string(buf, static_cast<size_t>(n));
  }
  clientOptions opts;
  TempDir dst;
};

TEST_F(RestLinkSym, TargetsComeFromTheirVerbsAndBecomeLinks) {
  struct Row {
    const char* name;
    std::vector<std::string> pieces;  // data verbs after the begin verb
    std::string want;
  } rows[] = {
      {"relative, in two verbs with the leading zero byte", {std::string("\0../x", 5), "/y"}, "../x/y"},
      {"absolute", {std::string("\0/abs/target", 12)}, "/abs/target"},
      {"dangling", {std::string("\0nowhere/zz", 11)}, "nowhere/zz"},
      {"to a directory", {std::string("\0sub", 4)}, "sub"},
      {"without the zero byte", {"plain"}, "plain"},
  };
  // Every row gets a new name, /l0, /l1 and so on, so no row meets an existing link and the
  // replace modes stay out of play.
  int n = 0;
  for (const Row& r : rows) {
    Harness h;
    ScriptSess s(&opts);
    s.answers.push_back(beginObj(0x100000002ull));
    size_t len = 0;
    for (const std::string& p : r.pieces) {
      s.answers.push_back(dataOf(p));
      len += p.size();
    }
    // The object size does not count the leading zero byte. In the first row the pieces have 5 and
    // 2 bytes, and 7 less 1 is 6, the length of "../x/y"; "plain" has no such byte and keeps 5.
    len -= r.pieces[0][0] == '\0' ? 1 : 0;
    s.answers.push_back(rwtest::endVerb(0x100000002ull));
    s.answers.push_back(endTxnVerb(1, 0));
    const std::string rel = "/l" + std::to_string(n++);
    EXPECT_EQ(0, restore(h, s, rel, len)) << r.name;
    EXPECT_EQ(r.want, target(rel)) << r.name;
    struct stat st;
    // lstat, because the owner of the link itself is wanted, and because the dangling targets
    // would make stat fail.
    ASSERT_EQ(0, lstat((dst / rel.substr(1)).c_str(), &st)) << r.name;
    EXPECT_EQ(4242u, st.st_uid) << r.name;
    EXPECT_EQ(4343u, st.st_gid) << r.name;
    // BeginTxn, then the retrieve of the one object from the backups, not waiting.
    ASSERT_EQ(2u, s.sent.size()) << r.name;
    EXPECT_EQ((Bytes{0, 4, 0x12, 0xA5}), s.sent[0]) << r.name;
    EXPECT_EQ((Bytes{0, 18, 0x48, 0xA5, 11, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2}), s.sent[1]) << r.name;
    EXPECT_EQ(2, h.count(RESTCB_RESTORING) + h.count(RESTCB_RESTORED)) << r.name;
  }
}

TEST_F(RestLinkSym, BadStreamsAndEmptyTargets) {
  struct Row {
    const char* name;
    std::vector<Bytes> answers;
    uint64_t size;
    int rc;
  } rows[] = {
      {"more text than the object holds", {beginObj(0x100000002ull), dataOf(std::string("\0toolong", 8)),
                                           rwtest::endVerb(0x100000002ull), endTxnVerb(1, 0)}, 3, 115},
      {"the server aborts", {beginObj(0x100000002ull), endTxnVerb(2, 14)}, 3, 14},
      {"an object the link did not ask for", {beginObj(0x99), dataOf(std::string("\0abc", 4)), endTxnVerb(1, 0)}, 3,
       131},
      {"an unexpected verb", {Bytes{0, 5, 0x77, 0xA5, 0}, endTxnVerb(1, 0)}, 3, 131},
      {"a NUL byte inside the text", {dataOf(std::string("\0a\0b", 4)), endTxnVerb(1, 0)}, 3, 115},
      {"an empty target cannot be made here", {}, 0, 180},
  };
  for (const Row& r : rows) {
    // The row with the inner NUL has text of exactly the 3 bytes declared, so it is the zero byte
    // and not the length that is refused. The empty target fails with no verbs queued at all, so
    // nothing may be read for it.
    Harness h;
    ScriptSess s(&opts);
    for (const Bytes& a : r.answers) s.answers.push_back(a);
    EXPECT_EQ(r.rc, restore(h, s, "/bad", r.size)) << r.name;
    EXPECT_EQ("<none>", target("/bad")) << r.name;
    // Holds for the failing rows too: verbs left unread would be taken as the answer to whatever
    // the session asks next.
    EXPECT_TRUE(s.answers.empty()) << r.name << ": the stream is read up to its end";
  }
}

TEST_F(RestLinkSym, AnExistingNameIsReplacedAsALinkNeverWrittenThrough) {
  TempDir outside;
  ASSERT_TRUE(writeFile(outside / "secret", "keep me"));
  ASSERT_EQ(0, symlink((outside / "secret").c_str(), (dst / "l").c_str()));
  // The order of the rows matters: the first leaves the link to the outside file in place, and the
  // second needs to find it there.
  struct Row {
    const char* name;
    uint8_t mode;
    std::deque<int> answers;
    std::string want;
  } rows[] = {
      {"prompt, no: left", REPLACE_MODE_PROMPT, {142}, outside / "secret"},
      {"prompt, yes: replaced", REPLACE_MODE_PROMPT, {141}, "new"},
  };
  for (const Row& r : rows) {
    Harness h;
    h.global.replaceMode = r.mode;
    h.answers[RESTCB_FILE_EXISTS] = r.answers;
    ScriptSess s(&opts);
    s.answers = {beginObj(0x100000002ull), dataOf(std::string("\0new", 4)), endTxnVerb(1, 0)};
    EXPECT_EQ(0, restore(h, s, "/l", 3)) << r.name;
    EXPECT_EQ(r.want, target("/l")) << r.name;
    EXPECT_EQ("keep me", streamtest::slurp(outside / "secret")) << r.name;
  }
}

TEST_F(RestLinkSym, ALinkBelowTheDestinationIsNeverFollowed) {
  // A planted link dest/d -> elsewhere: objects below d fail, elsewhere stays as it
  // was, the rest of the destination is written.
  TempDir elsewhere;
  ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (dst / "d").c_str()));
  Harness h;
  h.global.replaceMode = REPLACE_MODE_ALL;
  for (const char* rel : {"/d/f", "/ok"}) {
    Attrib a{};
    a.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
    a.dep.mode = S_IFREG | 0644;
    a.dep.mtime = 1500000000;
    Bytes stream{0, 5};
    streamtest::hdr(stream, 2, 4);
    streamtest::append(stream, "body");
    a.size = 4;
    // Splits at the last slash, which stays with the name: "/d/f" gives "/d" and "/f", while "/ok"
    // gives an empty folder part and "/ok".
    const size_t cut = std::string(rel).rfind('/');
    fileSpec_t* dest = fmNewFileSpec(dst.path().c_str(), std::string(rel).substr(0, cut).c_str(), rel + cut);
    RestoreData_t d;
    // d is declared without an initialiser, so this has to run before anything else uses it.
    rcSetupRestData(h.obj, nullptr, &d);
    rcSetOverWrite(h.obj);
    const int rc = rwtest::feedObject(h, &d, dest, a, {rwtest::dataVerb(stream.data(), stream.size())});
    fmDeleteFileSpec(dest);
    if (std::string(rel) == "/ok") {
      EXPECT_EQ(0, rc);
    } else {
      EXPECT_EQ(126, rc);
    }
  }
  EXPECT_EQ("body", streamtest::slurp(dst / "ok"));
  EXPECT_EQ("", attrtest::run("ls -A '" + elsewhere.path() + "'"));
  // The same for a link made below d.
  ScriptSess s(&opts);
  // The text is one character after the zero byte, which matches the size of 1 set below, so the
  // stream itself gives no reason to fail and 126 must come from the path.
  s.answers = {beginObj(0x100000002ull), dataOf(std::string("\0t", 2)), endTxnVerb(1, 0)};
  rmSetSession(h.obj, &s);
  RestEntry_t e{};
  e.objId = 0x100000002ull;
  e.attrib.type = ATTR_KIND_FILE | ATTR_PLACE_SYMLINK;
  e.attrib.size = 1;
  fileSpec_t* dest = fmNewFileSpec(dst.path().c_str(), "/d", "/l");
  EXPECT_EQ(126, RestoreSymLink(h.obj, nullptr, &e, dest));
  fmDeleteFileSpec(dest);
  EXPECT_EQ("", attrtest::run("ls -A '" + elsewhere.path() + "'"));
}

TEST_F(RestLinkSym, AFileRestoredOverALinkReplacesTheLinkNotItsTarget) {
  TempDir outside;
  ASSERT_TRUE(writeFile(outside / "secret", "keep me"));
  ASSERT_EQ(0, symlink((outside / "secret").c_str(), (dst / "f").c_str()));
  for (uint8_t mode : {REPLACE_MODE_YES, REPLACE_MODE_ALL}) {
    Harness h;
    h.global.replaceMode = mode;
    rcSetOverWrite(h.obj);
    Attrib a{};
    a.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
    a.dep.mode = S_IFREG | 0644;
    a.dep.mtime = 1500000000;
    a.size = 4;
    Bytes stream{0, 5};
    streamtest::hdr(stream, 2, 4);
    streamtest::append(stream, "body");
    fileSpec_t* dest = fmNewFileSpec(dst.path().c_str(), "", "/f");
    RestoreData_t d;
    rcSetupRestData(h.obj, nullptr, &d);
    EXPECT_EQ(0, rwtest::feedObject(h, &d, dest, a, {rwtest::dataVerb(stream.data(), stream.size())})) << int{mode};
    fmDeleteFileSpec(dest);
    struct stat st;
    // With stat, a link to the outside file would look like a regular file and the next check
    // would pass wrongly.
    ASSERT_EQ(0, lstat((dst / "f").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << int{mode};
    EXPECT_EQ("body", streamtest::slurp(dst / "f"));
    EXPECT_EQ("keep me", streamtest::slurp(outside / "secret")) << int{mode};
    // Puts the link back, so the second mode starts from the same state as the first.
    ASSERT_EQ(0, unlink((dst / "f").c_str()));
    ASSERT_EQ(0, symlink((outside / "secret").c_str(), (dst / "f").c_str()));
  }
}

TEST_F(RestLinkSym, ALinkPlantedWhileAnObjectIsRestoredRedirectsNeitherItsWriteNorItsAttributes) {
  // Once an object's open has resolved its name, dest/sub moved to dest/moved and a link
  // dest/sub -> elsewhere put in its place leads nothing there: the data and then the
  // owner, mode and times go to the object in the folder the open resolved.
  TempDir elsewhere;
  // Gives the planted link a directory of the same name as the one restored in the second part. If
  // the close went by path, it would change this one.
  ASSERT_EQ(0, mkdir((elsewhere / "d").c_str(), 0755));
  // The listing holds names, modes, owners, sizes and times in seconds, so comparing it later
  // shows a stray new file as well as changed attributes.
  const std::string decoy = attrtest::run("ls -lA --time-style=+%s '" + elsewhere.path() + "'");
  // The rename keeps the opened folder alive under another name before its old name is given to
  // the link. Anything that resolves dest/sub again afterwards ends up in elsewhere.
  auto plant = [&](const char* moved) {
    ASSERT_EQ(0, rename((dst / "sub").c_str(), (dst / moved).c_str()));
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), (dst / "sub").c_str()));
  };
  struct stat st;
  {
    // A file: the link is planted between its first and its last data verb.
    ASSERT_EQ(0, mkdir((dst / "sub").c_str(), 0755));
    Harness h;
    Attrib a{};
    a.type = ATTR_KIND_FILE | ATTR_TYPE_NORMAL;
    a.dep.mode = S_IFREG | 0640;
    // The ids of the process itself, so that setting the owner works without special rights.
    a.dep.uid = geteuid();
    a.dep.gid = getegid();
    a.dep.mtime = 1500000000;
    a.size = 8;
    Bytes stream{0, 5};
    streamtest::hdr(stream, 2, 8);
    streamtest::append(stream, "bodymore");
    // Cuts the stream four bytes before its end, so the first verb ends with "body" and the second
    // is just "more".
    const std::vector<Bytes> verbs = rwtest::verbsOf(stream, stream.size() - 4);
    ASSERT_EQ(2u, verbs.size());
    fileSpec_t* dest = fmNewFileSpec(dst.path().c_str(), "/sub", "/f");
    RestoreData_t d;
    rcSetupRestData(h.obj, nullptr, &d);
    d.attrib = a;
    d.destSpec = dest;
    // With the open pending, the first rcWriteFile opens the object as well as writing to it, so
    // the name is resolved before the link is planted. The handle check below confirms this.
    d.openPending = 1;
    d.writeFlag = 1;
    rwtest::setVerb(&d, verbs[0]);
    Crypto* crypto = nullptr;
    EXPECT_EQ(0, rcInitDataTransformer(h.obj, &d, h.obj->expand, &crypto, nullptr));
    EXPECT_EQ(0, rcWriteFile(h.obj, nullptr, &d, nullptr, nullptr, 0));
    ASSERT_NE(nullptr, d.handle) << "the object is open";
    plant("moved");
    rwtest::setVerb(&d, verbs[1]);
    // Runs while dest/sub is already the link, so these four bytes reach moved/f only if the open
    // object is used and not its name.
    EXPECT_EQ(0, rcWriteFile(h.obj, nullptr, &d, nullptr, nullptr, 0));
    EXPECT_EQ(0, rcCloseFileHandle(h.obj, &d));
    fmDeleteFileSpec(dest);
    EXPECT_EQ("bodymore", streamtest::slurp(dst / "moved/f"));
    ASSERT_EQ(0, lstat((dst / "moved/f").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(1500000000, st.st_mtime);
    EXPECT_EQ(decoy, attrtest::run("ls -lA --time-style=+%s '" + elsewhere.path() + "'"));
  }
  // Removes the planted link, not what it points to, so that the name is free for a real folder
  // again. The first part's folder stays behind as "moved", which is why the second part uses
  // "moved2".
  ASSERT_EQ(0, unlink((dst / "sub").c_str()));
  {
    // A directory: the link is planted between its open and its close, where its
    // owner, mode and times are set.
    ASSERT_EQ(0, mkdir((dst / "sub").c_str(), 0755));
    Harness h;
    Attrib a{};
    a.type = ATTR_KIND_DIR;
    a.dep.mode = S_IFDIR | 0710;
    a.dep.uid = geteuid();
    a.dep.gid = getegid();
    a.dep.mtime = 1400000000;
    fileSpec_t* dest = fmNewFileSpec(dst.path().c_str(), "/sub", "/d");
    RestoreData_t d;
    rcSetupRestData(h.obj, nullptr, &d);
    d.attrib = a;
    d.destSpec = dest;
    Attrib existing{};
    // No data verb follows for a directory, so the open is called directly, and the link is
    // planted before the close that sets the attributes.
    EXPECT_EQ(0, rcOpenForRestore(h.obj, nullptr, &d, &existing, 0));
    plant("moved2");
    EXPECT_EQ(0, rcCloseFileHandle(h.obj, &d));
    fmDeleteFileSpec(dest);
    ASSERT_EQ(0, lstat((dst / "moved2/d").c_str(), &st));
    EXPECT_EQ(0710u, st.st_mode & 07777);
    EXPECT_EQ(1400000000, st.st_mtime);
    EXPECT_EQ(decoy, attrtest::run("ls -lA --time-style=+%s '" + elsewhere.path() + "'"));
  }
}

TEST(RestLinkErrno, TheErrnoTable) {
  struct Row {
    // EPERM belongs with EIO under 115, not with EACCES under 106.
    int err, rc;
  } rows[] = {{ENOENT, 105}, {ENOTDIR, 105}, {EACCES, 106}, {EEXIST, 106}, {ETXTBSY, 106}, {EROFS, 106},
              {ENFILE, 107}, {ENOSPC, 111}, {ENAMETOOLONG, 128}, {ENOSYS, 180}, {ELOOP, 118}, {EIO, 115},
              {EPERM, 115}};
  for (const Row& r : rows) EXPECT_EQ(r.rc, rpSymlinkErrno(r.err)) << r.err;
  TempDir d;
  EXPECT_EQ(180, rpCreateSymlink("", (d / "x").c_str(), 0777, 0));
  EXPECT_EQ(105, rpCreateSymlink("t", (d / "no/such/x").c_str(), 0777, 0));
  // 300 characters exceed the usual limit of 255 for one name, so the system refuses it with
  // ENAMETOOLONG, which the table turns into 128.
  EXPECT_EQ(128, rpCreateSymlink("t", (d / std::string(300, 'n')).c_str(), 0777, 0));
  EXPECT_EQ(0, rpCreateSymlink("t", (d / "x").c_str(), 0777, 0));
  EXPECT_EQ(0, rpCreateSymlink("u", (d / "x").c_str(), 0777, 0)) << "replaced";
  ASSERT_EQ(0, mkdir((d / "dir").c_str(), 0755));
  EXPECT_EQ(106, rpCreateSymlink("t", (d / "dir").c_str(), 0777, 0)) << "a directory is not removed";
  // Only x and dir may remain: neither the failed calls nor the replacement of x may leave another
  // name in the folder.
  EXPECT_EQ("", attrtest::run("ls -A '" + d.path() + "' | grep -v '^x$' | grep -v '^dir$'"));
}

}  // namespace
