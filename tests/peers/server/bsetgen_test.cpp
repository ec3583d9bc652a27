// Backup-set volumes of a set the server made (GENERATE BACKUPSET with DEVCLASS=): the set
// header is the set query's answer and each object header the one the set's no-query restore
// sends, byte for byte; each object's framed data is what its retrieve sends; the dumper
// reads the volumes as the manifest lists them; tape labels read back with iconv.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "peers/bset/bsetfile.h"
#include "peers/bset/bsetwalk.h"
#include "server_util.h"

namespace {

const char* kBsetConf = "funcbits = 6 10 15 23 26 46\ndedup = on\nadmin ADM1\n";

std::string Shell(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = p ? pclose(p) : -1;
  if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

class BsetGen : public ServerTest {
 protected:
  // The return code of one administrative command.
  int Admin(const std::string& text) {
    Bytes r = AdminRun(srv_.port(), "ADM1", "adminpw1", text);
    if (r.size() < 7) return -1;
    return Be16(r, r.size() - 6);
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The volumes a manifest names, as paths.
  std::vector<std::string> Volumes(const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream m(Read(DataDir() + "/volumes/" + prefix + ".manifest"));
    std::string word, num, name;
    while (m >> word) {
      if (word == "volume" && m >> num >> name) {
        out.push_back(DataDir() + "/volumes/" + name);
      } else {
        std::getline(m, word);
      }
    }
    return out;
  }
  // Stores the objects of the set: a tree, empty to 5 MiB files, a chunked and a grouped one.
  void StoreObjects(Conn* c) {
    ASSERT_EQ(Txn(c, {FsAddHome()}), kOk);
    std::vector<Bytes> verbs = {BackIns("/home/", "u", 2), BackIns("/home/u/", "sub", 2)};
    for (size_t n : {size_t{0}, size_t{1}, size_t{32717}, size_t{32718}, size_t{5} << 20}) {
      Bytes data = Pattern(n, static_cast<unsigned>(n + 1));
      verbs.push_back(BackIns("/home/u/sub/", "f" + std::to_string(n), 1, static_cast<uint32_t>(n)));
      for (size_t off = 0; off < n; off += 32756)
        verbs.push_back(ExtDataOf(Bytes(data.begin() + static_cast<long>(off),
                                        data.begin() + static_cast<long>(std::min(n, off + 32756)))));
    }
    ASSERT_EQ(Txn(c, verbs), kOk);
    // A chunked object: data, a marker, a chunk sent with its bytes, the end of the stream.
    Bytes head = Pattern(100, 7), chunk = Pattern(3000, 8);
    Bytes all = head;
    all.insert(all.end(), chunk.begin(), chunk.end());
    Bytes ref = Hex("0000 08 A5 00000600 00000032  01 001E 00000000 0000 0014 00 00000000 01 00");
    Put32(&ref, 15, static_cast<uint32_t>(chunk.size()));
    Bytes sha = Sha1(chunk);
    ref.insert(ref.end(), sha.begin(), sha.end());
    Bytes end = Hex("0000 08 A5 00000700 00000023  01 0013 0000 0010");
    Bytes md5 = Md5(all);
    end.insert(end.end(), md5.begin(), md5.end());
    ASSERT_EQ(Txn(c, {BackIns("/home/u/", "chunked", 1, 3100), ExtDataOf(head), Hex("0000 08 A5 00000400 0000000D 02"),
                      ref, ExtDataOf(chunk), end}),
              kOk);
    // A group leader begun with its group.
    Bytes begin = Hex("0000 08 A5 00003E00 00000000  0001 02 01 00000000 00000000 00000000 0000 0000");
    begin.resize(47, 0);
    Put32(&begin, 8, 47);
    ASSERT_EQ(Txn(c, {begin, BackIns("/home/u/", "leader", 1, 4), ExtDataOf(Str("lead"))}), kOk);
  }
};

TEST_F(BsetGen, VolumesCarryWhatTheNetworkSends) {
  Start(kBsetConf, kNodeAdminPw);
  Conn c;
  SignedOn(&c);
  StoreObjects(&c);
  ASSERT_EQ(Admin("GENERATE BACKUPSET NODE1 SETF /home DEVCLASS=FILE VOLPREFIX=SETF VOLSIZE=1048576"), 0) << srv_.Log();
  ASSERT_EQ(Admin("GENERATE BACKUPSET NODE1 SETT /home DEVCLASS=TAPE VOLPREFIX=SETT BLOCKSIZE=65536 VOLSIZE=2000000"), 0);
  std::vector<std::string> fileVols = Volumes("SETF"), tapeVols = Volumes("SETT");
  ASSERT_EQ(fileVols.size(), 6u) << "5 MiB and more in 1 MiB volumes";
  ASSERT_EQ(tapeVols.size(), 3u);

  for (const auto& [prefix, vols] : {std::pair{std::string("SETF"), fileVols}, {std::string("SETT"), tapeVols}}) {
    // The dumper's records and objects are the manifest's.
    std::string cmd = std::string(BSETDUMP_BIN) + " --objects";
    for (const std::string& v : vols) cmd += " " + v;
    int rc = 0;
    std::string dump = Shell(cmd, &rc);
    ASSERT_EQ(rc, 0) << dump;
    std::string m = Read(DataDir() + "/volumes/" + prefix + ".manifest");
    EXPECT_EQ(dump, m.substr(m.find("record "))) << prefix;

    std::vector<Bytes> streams;
    for (const std::string& v : vols) {
      Bytes file, s;
      std::string why;
      ASSERT_TRUE(bset::ReadWholeFile(v, &file));
      ASSERT_EQ(bset::VolumeStream(file, prefix == "SETT", &s, &why), 0) << why;
      streams.push_back(s);
    }
    std::vector<bset::WalkRecord> recs;
    std::vector<bset::WalkObject> objs;
    std::string why;
    ASSERT_EQ(bset::Walk(streams, &recs, &objs, true, &why), 0) << why;
    Bytes stream;
    for (const Bytes& s : streams) stream.insert(stream.end(), s.begin(), s.end());
    auto recBytes = [&](const bset::WalkRecord& r) { return Sub(stream, r.offset, r.offset + r.length); };

    // The set header is the set query's answer.
    Bytes sq = ExtVerb(0x1400, 90, {{13, Str("NODE1")}, {17, {}}, {21, Str(prefix)}, {26, {}}});
    sq[12] = 2;
    std::vector<Bytes> s = Query(&c, {sq});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(ToHex(s[0]), ToHex(recBytes(recs[0]))) << prefix;
    EXPECT_EQ(s[0][30], 1) << "tocExists";

    // Each object header is the one the set's no-query restore sends.
    std::map<uint64_t, Bytes> volHeaders;
    for (const auto& r : recs)
      if (r.code == 0x1000) {
        Bytes h = recBytes(r);
        volHeaders[uint64_t{Be32(h, 83)} << 32 | Be32(h, 87)] = h;
      }
    Bytes nqr = ExtVerb(0x1600, 105, {{13, Str("NODE1")}, {17, {}}, {21, Str(prefix)}, {26, Str("NODE1")}, {30, {}},
                                      {35, Str("/home")}, {39, Str("\x18")}, {43, Str("\x18")}});
    nqr[12] = 2;
    nqr[25] = 1;
    nqr[34] = 5;
    nqr[64] = 1;
    ASSERT_TRUE(c.Send(nqr));
    size_t headers = 0;
    Bytes v;
    for (int i = 0; i < 100000 && c.Recv(&v); i++) {
      uint32_t code = CodeOf(v);
      if (code == 0x1000) {
        uint64_t id = uint64_t{Be32(v, 83)} << 32 | Be32(v, 87);
        ASSERT_TRUE(volHeaders.count(id)) << id;
        EXPECT_EQ(ToHex(v), ToHex(volHeaders[id])) << "object " << id;
        headers++;
      }
      if (code == 0x13) {
        ASSERT_TRUE(c.Send(Hex("0006 54 A5 01 00")));
      }
      if (code == 0x1700) break;
    }
    EXPECT_EQ(headers, 9u) << "the tree, five files, the chunked object and the leader";
    EXPECT_EQ(volHeaders.size(), 10u) << "and the file-space entry";

    // Each object's framed data is what its retrieve sends.
    for (const bset::WalkObject& o : objs) {
      if (o.type == 8) continue;
      Bytes ids(8);
      Put32(&ids, 0, static_cast<uint32_t>(o.id >> 32));
      Put32(&ids, 4, static_cast<uint32_t>(o.id));
      Bytes rt = ShortVerb(0x48, 10, {{6, ids}});
      rt[4] = 7;
      Bytes got;
      for (const Bytes& a : Query(&c, {rt}))
        if (CodeOf(a) == 0x100) got.insert(got.end(), a.begin() + 12, a.end());
      EXPECT_EQ(got.size(), o.data.size()) << o.ll;
      EXPECT_TRUE(got == o.data) << o.ll;
    }
  }

  // Tape labels read back with iconv.
  std::string labels = Shell("head -c 264 " + tapeVols[1] + " | " + ICONV_BIN + " -f CP037 -t ASCII");
  EXPECT_NE(labels.find("VOL1BS0002"), std::string::npos) << labels;
  EXPECT_NE(labels.find("HDR1SETT"), std::string::npos);
  EXPECT_NE(labels.find("HDR2U65536"), std::string::npos);

  // Refusals: volumes that exist, names and knobs that are not valid; nothing is overwritten.
  const std::string before = Read(DataDir() + "/volumes/SETF.manifest");
  EXPECT_EQ(Admin("GENERATE BACKUPSET NODE1 OTHER /home DEVCLASS=FILE VOLPREFIX=SETF"), 10);
  EXPECT_EQ(Read(DataDir() + "/volumes/SETF.manifest"), before);
  EXPECT_EQ(Admin("GENERATE BACKUPSET NODE1 OTHER /home VOLPREFIX=../x"), 3);
  EXPECT_EQ(Admin("GENERATE BACKUPSET NODE1 OTHER /home VOLPREFIX=X FAULT=nosuch"), 3);
  EXPECT_EQ(Admin("GENERATE BACKUPSET NODE1 OTHER /home DEVCLASS=DISK VOLPREFIX=X"), 3);
  EXPECT_EQ(Admin("GENERATE BACKUPSET NODE1 OTHER /home VOLSIZE=100"), 3) << "knobs without VOLPREFIX";
}

}  // namespace
