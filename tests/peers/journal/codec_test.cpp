// The journal stand-in's verbs byte for byte against vectors built by hand from the
// layouts, its request reader's refusals, and the journal's own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "peers/journal/jsdaemon.h"
#include "peers/journal/jsjournal.h"
#include "peers/journal/jsverb.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Host-order helpers for the hand-built vectors.
void put32(Bytes& v, size_t at, uint32_t x) { memcpy(v.data() + at, &x, 4); }
void put16(Bytes& v, size_t at, uint16_t x) { memcpy(v.data() + at, &x, 2); }
void put64(Bytes& v, size_t at, int64_t x) { memcpy(v.data() + at, &x, 8); }
// Builds a zero-filled verb of len bytes with its length in bytes 0 to 3 and its code in byte 4.
// Whatever a test doesn't set afterwards is expected to be zero, including padding and string
// ends. The put helpers and text don't check bounds, so len must already cover every later write.
Bytes framed(uint8_t code, size_t len) {
  Bytes v(len, 0);
  put32(v, 0, static_cast<uint32_t>(len));
  v[4] = code;
  return v;
}
void text(Bytes& v, size_t at, const std::string& s) { memcpy(v.data() + at, s.data(), s.size()); }

TEST(JournalCodec, AnswersAreTheLayoutsByteForByte) {
  Bytes fsid = framed(2, 12);
  put32(fsid, 8, 3);
  EXPECT_EQ(js::FileSpaceIdResp(3), fsid);

  // The name starts at byte 40, inside the 47 fixed bytes. With 7 characters it fills bytes 40 to
  // 46 of 54, and the last 7 bytes must stay zero.
  Bytes obj = framed(4, 47 + 7);
  put32(obj, 8, 4);
  put32(obj, 12, 2);
  put64(obj, 16, 1700000000);
  put64(obj, 24, 631152000);
  put32(obj, 32, 0);
  text(obj, 40, "/home/d");
  EXPECT_EQ(js::QueryObjResp(4, 2, 1700000000, 631152000, 0, "/home/d"), obj);

  // Entry type 0 carries no name: the text passed in must not add to the 47 bytes, while the 12
  // still lands at byte 32.
  Bytes end = framed(4, 47);
  put32(end, 32, 12);
  EXPECT_EQ(js::QueryObjResp(0, 0, 0, 0, 12, "ignored for entry type 0"), end);

  Bytes inc = framed(7, 15 + 4);
  put32(inc, 8, 2);
  text(inc, 12, "/a/b");
  EXPECT_EQ(js::IncNeededResp(2, "/a/b"), inc);
  EXPECT_EQ(js::IncNeededResp(0, "").size(), 15u);

  EXPECT_EQ(js::PingResp(), framed(10, 8));
  Bytes lock = framed(13, 12);
  put16(lock, 8, 7);
  EXPECT_EQ(js::LockResp(7), lock);

  Bytes sig = framed(15, 268);
  text(sig, 12, "/run/s.1");
  EXPECT_EQ(js::SignonResp(0, "/run/s.1"), sig);
}

TEST(JournalCodec, RequestsReadFromHandBuiltVectors) {
  // FileSpaceID for /home from server SRV and node NODE, whole file system (5).
  Bytes fsid = framed(1, 283 + 5 + 3 + 4);
  text(fsid, 8, "/tmp/resp");
  fsid[264] = 3;
  put32(fsid, 268, 5);
  // Offset and length pairs, counted from the data at byte 280: the name has 0 and 5, server and
  // node together have 5 and 7. The 3 at byte 264 splits that second run into SRV and NODE.
  put16(fsid, 272, 0);
  put16(fsid, 274, 5);
  put16(fsid, 276, 5);
  put16(fsid, 278, 7);
  text(fsid, 280, "/homeSRVNODE");
  js::Request r;
  std::string why;
  ASSERT_TRUE(js::ParseRequest(fsid.data(), fsid.size(), &r, &why)) << why;
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.pipe, "/tmp/resp");
  EXPECT_EQ(r.name, "/home");
  EXPECT_EQ(r.server, "SRV");
  EXPECT_EQ(r.node, "NODE");
  EXPECT_EQ(r.selector, 5u);
  // The builder is held to the same hand-made bytes as the parser, so a layout mistake shared by
  // both can't cancel itself out.
  EXPECT_EQ(js::NamedRequest(1, "/tmp/resp", "/home", "SRV", "NODE", 5), fsid);

  // Notify AddEntry for /a/b (o = 4), a directory, insert time 100, object time 50.
  Bytes n = framed(5, 55 + 4 + 1 + 1);
  put32(n, 8, 9);
  put32(n, 12, 2);
  put64(n, 16, 100);
  put64(n, 24, 50);
  n[40] = 1;
  // Byte 44 holds the name length 4; the server and node run then has offset 4 and length 2, split
  // by the 1 at byte 40. The data begins at byte 50 here, not at 280, as this verb has no pipe
  // field.
  put16(n, 44, 4);
  put16(n, 46, 4);
  put16(n, 48, 2);
  text(n, 50, "/a/bSN");
  ASSERT_TRUE(js::ParseRequest(n.data(), n.size(), &r, &why)) << why;
  EXPECT_EQ(r.selector, 9u);
  EXPECT_EQ(r.objType, 2u);
  EXPECT_EQ(r.insTime, 100);
  EXPECT_EQ(r.objTime, 50);
  EXPECT_EQ(r.name, "/a/b");
  EXPECT_EQ(r.server, "S");
  EXPECT_EQ(r.node, "N");
  EXPECT_EQ(js::NotifyRequest(9, 2, 100, 50, "/a/b", "S", "N"), n);

  // LockJournal of /fs for 30 seconds, and its unlock.
  Bytes l = framed(11, 280 + 3);
  text(l, 8, "/tmp/r");
  put64(l, 264, 77);
  put16(l, 272, 30);
  put16(l, 276, 3);
  text(l, 278, "/fs");
  ASSERT_TRUE(js::ParseRequest(l.data(), l.size(), &r, &why)) << why;
  EXPECT_EQ(r.duration, 30);
  EXPECT_EQ(r.name, "/fs");
  EXPECT_EQ(r.insTime, 77);
  EXPECT_EQ(js::LockRequest("/tmp/r", 77, 30, "/fs"), l);
  // Unlock has no duration, so the path length and the path sit two bytes earlier than in the lock
  // request, though both verbs are 283 bytes long.
  Bytes u = framed(12, 280 + 3);
  text(u, 8, "/tmp/r");
  put64(u, 264, 77);
  put16(u, 274, 3);
  text(u, 276, "/fs");
  ASSERT_TRUE(js::ParseRequest(u.data(), u.size(), &r, &why)) << why;
  EXPECT_EQ(r.name, "/fs");
  EXPECT_EQ(js::UnlockRequest("/tmp/r", 77, "/fs"), u);

  Bytes close = framed(16, 12);
  ASSERT_TRUE(js::ParseRequest(close.data(), close.size(), &r, &why)) << why;
  EXPECT_EQ(r.code, 16);
}

// Each row breaks one rule, and the parser must both refuse it and give a reason.
TEST(JournalCodec, BrokenRequestsAreRefused) {
  struct Row {
    const char* what;
    Bytes bytes;
  };
  Bytes unterminated = js::PipeRequest(14, "");
  // Fills the whole pipe field, bytes 8 to 263, so no zero byte is left to end the path.
  memset(unterminated.data() + 8, 'p', 256);
  Bytes namesOutside = js::NamedRequest(3, "/r", "/home", "S", "N", 15);
  // The data is "/homeSN", 7 bytes, so a name offset of 9 starts beyond its end.
  put16(namesOutside, 272, 9);
  Bytes lengthOff = js::NotifyRequest(9, 1, 0, 0, "/a", "S", "N");
  // The name "/a" has 2 bytes; claiming 3 makes the lengths disagree with the size of the verb.
  put16(lengthOff, 44, 3);
  Bytes shortHdr = js::PingResp();
  shortHdr.resize(7);
  const Row rows[] = {
      {"pipe field without terminator", unterminated},
      {"name offset outside the data area", namesOutside},
      {"Notify length not matching its names", lengthOff},
      {"header cut short", shortHdr},
      {"an answer code on the request side", js::PingResp()},
      {"CloseSession of 8 bytes", framed(16, 8)},
      {"length field not the byte count", [] {
         Bytes b = js::PipeRequest(9, "/r");
         put32(b, 0, 300);
         return b;
       }()},
  };
  for (const Row& row : rows) {
    js::Request r;
    // Declared anew for each row, so a reason left by an earlier row can't satisfy the check
    // below.
    std::string why;
    EXPECT_FALSE(js::ParseRequest(row.bytes.data(), row.bytes.size(), &r, &why)) << row.what;
    EXPECT_FALSE(why.empty()) << row.what;
  }
}

TEST(JournalCodec, MalformedAnswersBreakTheRuleTheyAreNamedFor) {
  // Reads the length field, which a malformed answer may set to something other than the number of
  // bytes it really holds; size() gives the latter.
  auto len = [](const Bytes& b) {
    uint32_t l = 0;
    memcpy(&l, b.data(), 4);
    return l;
  };
  EXPECT_EQ(len(js::MalformedAnswer("len0")), 0u);
  EXPECT_EQ(len(js::MalformedAnswer("len7")), 7u);
  EXPECT_EQ(js::MalformedAnswer("len2352").size(), 2352u);
  EXPECT_EQ(js::MalformedAnswer("code255")[4], 255);
  EXPECT_EQ(js::MalformedAnswer("objresp_type0_len48").size(), 48u);
  EXPECT_EQ(js::MalformedAnswer("objresp_type1_len47").size(), 47u);
  // A name adds its length to the 47 fixed bytes: 47 + 1279 = 1326, and one character more gives
  // 1327.
  EXPECT_EQ(js::MalformedAnswer("objresp_name1279").size(), 1326u);
  EXPECT_EQ(js::MalformedAnswer("objresp_name1280").size(), 1327u);
  const Bytes early = js::MalformedAnswer("objresp_early_nul");
  // Byte 43 is the fourth byte of the name, which starts at 40. The length field stays true, so
  // the early zero is the only thing wrong.
  EXPECT_EQ(early[43], 0);
  EXPECT_EQ(len(early), early.size());
  EXPECT_TRUE(js::MalformedAnswer("no such kind").empty());
}

TEST(JournalRules, PathsHoldWholeComponents) {
  EXPECT_TRUE(js::PathUnder("/data/x", "/data"));
  EXPECT_TRUE(js::PathUnder("/data", "/data"));
  // A plain prefix test would accept this path, since it starts with "/data"; the match must end
  // at a slash or at the end of the path. The root below is the special case, as it already ends
  // in a slash.
  EXPECT_FALSE(js::PathUnder("/database/x", "/data"));
  EXPECT_TRUE(js::PathUnder("/x", "/"));
}

TEST(JournalRules, ChangesQueriesAndNotifications) {
  js::Journal j;
  j.AddFileSystem("/fs");
  j.AddFileSystem("/fs/inner");
  EXPECT_EQ(j.State("/fs"), js::JS_INVALID_ACTIVE);
  EXPECT_EQ(j.State("/other"), js::JS_NOT_JOURNALED);
  // Both file systems contain this path, and the innermost one must win.
  EXPECT_EQ(j.FileSystemOf("/fs/inner/a"), "/fs/inner");
  EXPECT_EQ(j.FileSystemOf("/fsx/a"), "");

  j.Record("/fs/new", js::EV_ADD, 1, 10);
  j.Record("/fs/new", js::EV_FILECHANGE, 1, 11);  // still new
  j.Record("/fs/d", js::EV_ADD, 2, 12);
  j.Record("/fs/d/f", js::EV_ADD, 1, 13);
  j.Record("/fs/old", js::EV_FILECHANGE, 1, 14);
  j.Record("/fs/old", js::EV_DEL, 1, 15);  // a deletion replaces the change
  j.Record("/elsewhere", js::EV_ADD, 1, 16);  // outside every file system: dropped

  auto names = [](const std::vector<js::Change>& cs) {
    std::string s;
    for (const auto& c : cs) s += c.name + ":" + std::to_string(c.action) + " ";
    return s;
  };
  // Entries come in the order they were recorded, not by name, with one entry per path. Action 4
  // is an addition and 3 a deletion, so /fs/new keeps its 4 despite the later change.
  EXPECT_EQ(names(j.Query("/fs/*", true)), "/fs/new:4 /fs/d:4 /fs/d/f:4 /fs/old:3 ");
  // Without sub-directories /fs/d is still listed, as it lies directly under /fs; only /fs/d/f
  // goes.
  EXPECT_EQ(names(j.Query("/fs/*", false)), "/fs/new:4 /fs/d:4 /fs/old:3 ");
  EXPECT_EQ(names(j.Query("/fs/o?d", false)), "/fs/old:3 ");
  EXPECT_EQ(names(j.Query("/fs/d/*", true)), "/fs/d/f:4 ");

  j.Apply(js::EV_DELENTRY, "/fs/new", 1);
  j.Apply(js::EV_DELRESTOREENTRY, "/fs/old", 1);
  EXPECT_EQ(names(j.Query("/fs/*", false)), "/fs/d:4 ");
  j.Apply(js::EV_ADDENTRY, "/fs/again", 1);
  EXPECT_EQ(names(j.Query("/fs/again", false)), "/fs/again:6 ");

  // Directories needing an incremental are kept apart from the changes: /fs/e is added and taken
  // off again, and the restart then empties the list.
  j.Apply(js::EV_ADDINCNEEDED, "/fs/d", 2);
  j.Apply(js::EV_ADDINCNEEDED, "/fs/e", 2);
  j.Apply(js::EV_DELINCNEEDED, "/fs/e", 2);
  EXPECT_EQ(j.IncNeeded("/fs"), std::vector<std::string>{"/fs/d"});
  j.Apply(js::EV_RESTARTINCDB, "/fs", 2);
  EXPECT_TRUE(j.IncNeeded("/fs").empty());

  j.Apply(js::EV_FULLINCR, "/fs", 2);
  EXPECT_EQ(j.State("/fs"), js::JS_VALID);
  EXPECT_TRUE(j.Query("/fs/*", true).empty());
  // Puts a change back after the full incremental cleared them, so the empty query after the reset
  // proves that the reset drops changes too.
  j.Record("/fs/x", js::EV_ADD, 1, 20);
  j.Apply(js::EV_RESETJOURNAL, "/fs", 2);
  EXPECT_EQ(j.State("/fs"), js::JS_INVALID_ACTIVE);
  EXPECT_TRUE(j.Query("/fs/*", true).empty());
}

TEST(JournalRules, ConfigurationAndCommandFiles) {
  char dir[] = "/tmp/jscfg.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string cfgPath = std::string(dir) + "/j.conf";
  FILE* f = fopen(cfgPath.c_str(), "w");
  // Covers a comment line, a repeated key that must collect its values in order, and both
  // spellings, with and without an equals sign.
  fputs("# test\nsignon_pipe /tmp/x.pipe\nwatch /fs\nwatch /other\nallowed_uid = 1234\n", f);
  fclose(f);
  js::Config c;
  std::string why;
  ASSERT_TRUE(js::LoadConfig(cfgPath, &c, &why)) << why;
  EXPECT_EQ(c.signonPipe, "/tmp/x.pipe");
  ASSERT_EQ(c.watch.size(), 2u);
  EXPECT_EQ(c.watch[0], "/fs");
  EXPECT_EQ(c.watch[1], "/other");
  EXPECT_EQ(c.allowedUid, 1234u);
  f = fopen(cfgPath.c_str(), "w");
  fputs("allowed_uid x\n", f);
  fclose(f);
  EXPECT_FALSE(js::LoadConfig(cfgPath, &c, &why));
  EXPECT_NE(why.find(":1:"), std::string::npos) << why;

  const std::string cmdPath = std::string(dir) + "/cmd";
  f = fopen(cmdPath.c_str(), "w");
  // The unknown last word must not spoil the commands before it.
  fputs("state /fs 2\nquery_fail /fs\nheartbeats 3\nstall_query\nrefuse_signon 9\nmalformed len7\nbogus\n", f);
  fclose(f);
  const js::Commands cmd = js::ReadCommands(cmdPath);
  ASSERT_EQ(cmd.states.size(), 1u);
  EXPECT_EQ(cmd.states[0].second, 2u);
  EXPECT_EQ(cmd.queryFail, std::vector<std::string>{"/fs"});
  EXPECT_EQ(cmd.heartbeats, 3);
  EXPECT_TRUE(cmd.stallQuery);
  EXPECT_EQ(cmd.refuseSignon, 9u);
  EXPECT_EQ(cmd.malformed, "len7");
  // A missing command file reads as no commands, not as an error.
  EXPECT_FALSE(js::ReadCommands(std::string(dir) + "/missing").stallQuery);
  // Both files must go first, because rmdir removes only an empty directory.
  unlink(cfgPath.c_str());
  unlink(cmdPath.c_str());
  rmdir(dir);
}

}  // namespace
