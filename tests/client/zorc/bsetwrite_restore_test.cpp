// Sets written by the stand-in's volume writer from a layout, restored from their file
// volumes by zorc: every file of the manifest comes back with the manifest's size and MD5,
// and a set whose objects the restore cannot take names each of them and fails.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "roundtree.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

struct ManifestObject {
  unsigned type = 0;
  std::string hl, ll, md5;
  uint64_t bytes = 0;
};

std::string Md5Hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_md5(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; i++) {
    s += digits[md[i] >> 4];
    s += digits[md[i] & 15];
  }
  return s;
}

// "object ID TYPE FS HL LL BYTES MD5" lines; names hold no escapes in these layouts.
std::vector<ManifestObject> ManifestObjects(const std::string& text) {
  std::vector<ManifestObject> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string word, id, fs;
    ManifestObject o;
    if (!(l >> word) || word != "object") continue;
    l >> id >> o.type >> fs >> o.hl >> o.ll >> o.bytes >> o.md5;
    out.push_back(o);
  }
  return out;
}

int Stat(const std::string& out, const std::string& what) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("Total number of objects " + what + ": +([0-9]+)"))) return -1;
  return std::stoi(m[1]);
}

class WriterSets : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "funcbits = 6 10 15 16 18 19 21 23 26 29\n");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
  }
  // Writes the layout into a folder of its own with the writer's options; the volumes' paths.
  std::vector<std::string> Write(const std::string& name, const std::string& layout, const std::string& opts) {
    const std::string dir = tmp_.file(name);
    EXPECT_TRUE(testWriteFile(dir + ".layout", layout));
    std::string out;
    EXPECT_EQ(RoundtreeShell("mkdir '" + dir + "' && '" + BSETWRITE_BIN + "' '" + dir + ".layout' '" + dir + "' P " +
                                 opts,
                             &out),
              0)
        << out;
    std::vector<std::string> vols;
    for (unsigned n = 1;; n++) {
      char v[16];
      snprintf(v, sizeof v, "/P.%03u", n);
      struct stat st {};
      if (stat((dir + v).c_str(), &st) != 0) break;
      vols.push_back(dir + v);
    }
    manifest_ = testReadFile(dir + "/P.manifest");
    return vols;
  }
  Result Restore(const std::vector<std::string>& vols, const std::string& pattern, const std::string& dest) {
    std::string later;
    for (size_t i = 1; i < vols.size(); i++) later += vols[i] + "\n";
    return inst_->Run({"restore", "backupset", vols[0], pattern, dest + "/", "-location=file", "-subdir=yes",
                       "-password=secret1"},
                      later);
  }
  TestTempDir tmp_{"zorcbsetw"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string manifest_;
};

struct Row {
  const char* name;
  const char* layout;  // below the set and file-space lines
  const char* opts;
  const char* pattern;
  int restored;  // objects the statistics count
};

constexpr const char* kHead = "set node=NODE1 name=S1\nfs name=/fs type=EXT4\n";

const Row kRows[] = {
    {"files under a folder",
     "dir fs=/fs hl=/ ll=/d\nfile fs=/fs hl=/d ll=/f size=300000 seed=7\nfile fs=/fs hl=/d ll=/g size=5000 seed=8\n",
     "devclass=file", "*", 3},
    {"the files of a folder by name",
     "dir fs=/fs hl=/ ll=/d\nfile fs=/fs hl=/d ll=/f size=300000 seed=7\nfile fs=/fs hl=/d ll=/g size=5000 seed=8\n",
     "devclass=file", "{/fs}/d/*", 2},
    {"the file space by its name",
     "dir fs=/fs hl=/ ll=/d\nfile fs=/fs hl=/d ll=/f size=300000 seed=7\nfile fs=/fs hl=/d ll=/g size=5000 seed=8\n",
     "devclass=file", "{/fs}/*", 3},
    {"files at the root", "file fs=/fs hl=/ ll=/r size=70000 seed=3\nfile fs=/fs hl=/ ll=/s size=1 seed=4\n",
     "devclass=file", "*", 2},
    {"empty files",
     "dir fs=/fs hl=/ ll=/e\nfile fs=/fs hl=/e ll=/z size=0\nfile fs=/fs hl=/e ll=/y size=0\n"
     "file fs=/fs hl=/e ll=/x size=11 seed=5\nfile fs=/fs hl=/ ll=/w size=0\n",
     "devclass=file", "*", 5},
    {"several volumes",
     "dir fs=/fs hl=/ ll=/d\nfile fs=/fs hl=/d ll=/a size=50000 seed=1\nfile fs=/fs hl=/d ll=/b size=50000 seed=2\n"
     "file fs=/fs hl=/ ll=/c size=50000 seed=3\n",
     "devclass=file volsize=40000", "*", 4},
};

TEST_F(WriterSets, EveryFileComesBackAsTheManifestSays) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string tag = std::to_string(&row - kRows);
    const std::vector<std::string> vols = Write("set" + tag, std::string(kHead) + row.layout, row.opts);
    ASSERT_FALSE(vols.empty());
    if (std::string(row.opts).find("volsize") != std::string::npos) {
      EXPECT_GE(vols.size(), 3u);
    }
    const std::string out = tmp_.file("out" + tag);
    Result r = Restore(vols, row.pattern, out);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(Stat(r.out, "restored"), row.restored) << r.out;
    EXPECT_EQ(Stat(r.out, "failed"), 0) << r.out;
    unsigned files = 0;
    for (const ManifestObject& o : ManifestObjects(manifest_)) {
      if (o.type != 1) continue;
      ++files;
      const std::string got = testReadFile(out + (o.hl == "/" ? "" : o.hl) + o.ll);
      EXPECT_EQ(got.size(), o.bytes) << o.hl << o.ll << "\n" << r.out;
      EXPECT_EQ(Md5Hex(got), o.md5) << o.hl << o.ll;
    }
    EXPECT_GE(files, 2u) << manifest_;
  }
}

// Objects whose data the restore cannot take (a data header of a version it does not know):
// each is named and counted failed, and a restore that wrote none of the files it selected
// does not end 0.
TEST_F(WriterSets, ObjectsThatCannotBeTakenAreNamedAndCounted) {
  const std::vector<std::string> vols =
      Write("bad", std::string(kHead) + "file fs=/fs hl=/ ll=/bad1 size=4000 seed=1\n"
                                        "file fs=/fs hl=/ ll=/bad2 size=40 seed=2\n",
            "fault=badheader");
  ASSERT_EQ(vols.size(), 1u);
  const std::string out = tmp_.file("badout");
  Result r = Restore(vols, "*", out);
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_EQ(Stat(r.out, "failed"), 2) << r.out;
  EXPECT_LE(Stat(r.out, "restored"), 0) << r.out;
  for (const char* name : {"/bad1", "/bad2"}) {
    EXPECT_NE((r.out + r.err).find(std::string("/fs") + name + ": "), std::string::npos) << name << "\n" << r.out << r.err;
    struct stat st {};
    EXPECT_NE(stat((out + name).c_str(), &st), 0) << name << " left behind";
  }
}

// A source the set holds nothing of (a name parsed by the local file-space rules, so in the
// file space "/", where the set's objects lie in /fs): the restore says so and fails.
TEST_F(WriterSets, ASourceThatMatchesNothingFails) {
  const std::vector<std::string> vols =
      Write("none", std::string(kHead) + "dir fs=/fs hl=/ ll=/d\nfile fs=/fs hl=/d ll=/f size=10 seed=1\n",
            "devclass=file");
  ASSERT_EQ(vols.size(), 1u);
  const std::string out = tmp_.file("noneout");
  Result r = Restore(vols, "/fs/d/*", out);
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_NE(r.out.find("QJS1302E"), std::string::npos) << r.out << r.err;
  // The run's failure names the file space of the request.
  EXPECT_NE(r.out.find(Msg(1302, "/", "", "")), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace zorctest
