// The final statistics of a real backup and restore, line by line, against what the
// stand-in got: the verbs in its verb log and the objects of its inventory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/com/wire/verbcodes.h"
#include "common/ut/numfmt.h"
#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kData = VB_Data, kExtData = VB_ExtData, kBackUpd = VB_BackUpd, kBackRebind = VB_BackRebind,
                   kEndObjData = VB_EndObjData;

// The verbs of the log: count and byte sum by direction and code.
struct Verbs {
  std::map<std::pair<bool, uint32_t>, std::pair<long, uint64_t>> by;
  // Objects the client inserted, by any of the insert verbs.
  long inserts() const {
    long n = 0;
    for (uint32_t c : {VB_BackIns, VB_BackInsNorm, VB_BackInsNormEnhanced, VB_BackInsEnhanced}) n += count(true, c);
    return n;
  }
  long count(bool in, uint32_t code) const {
    auto it = by.find({in, code});
    return it == by.end() ? 0 : it->second.first;
  }
  uint64_t bytes(bool in, uint32_t code) const {
    auto it = by.find({in, code});
    return it == by.end() ? 0 : it->second.second;
  }
  // The bytes of the data verbs, short and extended (a large-buffer session sends these).
  uint64_t dataBytes(bool in) const { return bytes(in, kData) + bytes(in, kExtData); }
};

Verbs ReadVerbs(const std::string& file) {
  Verbs v;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    unsigned session = 0, len = 0;
    std::string who, dir, code;
    if (!(s >> session >> who >> dir >> code >> len)) continue;
    auto& e = v.by[{dir == "in", static_cast<uint32_t>(std::stoul(code, nullptr, 16))}];
    ++e.first;
    e.second += len;
  }
  return v;
}

// The statistics block: each line's label (up to the colon) and its value, trimmed.
std::map<std::string, std::string> StatLines(const std::string& out) {
  std::map<std::string, std::string> m;
  const size_t start = out.rfind("\n\n");
  std::istringstream s(start == std::string::npos ? out : out.substr(start));
  std::string line;
  while (std::getline(s, line)) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    m[line.substr(0, colon + 1)] = v;
  }
  return m;
}

std::string Count(long n) {
  std::string d = std::to_string(n), out;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return out;
}

std::string MegKB(uint64_t bytes) {
  char buf[32];
  const char* p = numFormatUint64ToMegKB(bytes, buf, 12);
  std::string t = p ? p : "";
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  return t;
}

std::string Ratio(uint64_t inspected, uint64_t sent) {
  char buf[32];
  const uint32_t r = numReductionRatioX10k(sent > inspected ? sent : inspected, sent);
  snprintf(buf, sizeof buf, "%.2f%%", r / 100.0);
  return buf;
}

// A number with thousands commas and a unit after it.
double Number(const std::string& text) {
  std::string d;
  for (char c : text)
    if (c != ',') d += c;
  return std::stod(d);
}

long Seconds(const std::string& hms) {
  unsigned h = 0, m = 0, s = 0;
  if (sscanf(hms.c_str(), "%u:%u:%u", &h, &m, &s) != 3) return -1;
  return h * 3600L + m * 60L + s;
}

class FinalStats : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    verbLog_ = tmp_.file("verbs.log");
    config_ = "verb_log " + verbLog_ + "\n";
    srv_ = std::make_unique<Server>(tmp_.file("srv"), config_);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
  }
  // Runs zorc with a fresh verb log; the wall time of the run in seconds in *wall.
  Result Zorc(std::vector<std::string> args, double* wall) {
    std::ofstream(verbLog_, std::ios::trunc).close();
    args.push_back("-password=secret1");
    const auto t0 = std::chrono::steady_clock::now();
    Result r = inst_->Run(args);
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
  }
  // Inventory rows: the server stops for the reading and starts again on its port.
  std::vector<std::string> Rows(const std::string& sql) {
    srv_->stop();
    std::vector<std::string> rows = standintest::InventoryRows(tmp_.file("srv") + "/data", sql);
    EXPECT_TRUE(srv_->StartAgain(config_)) << srv_->log();
    return rows;
  }
  long Number1(const std::string& sql) {
    std::vector<std::string> r = Rows(sql);
    return r.size() == 1 && !r[0].empty() ? std::stol(r[0]) : -1;
  }
  // Active backup versions of the node, as full names.
  std::vector<std::string> Active() {
    return Rows("SELECT hl || CASE WHEN substr(hl, -1) = '/' AND substr(ll, 1, 1) = '/' THEN substr(ll, 2) ELSE ll "
                "END FROM objects WHERE node = 'NODE1' AND repo = 11 AND state = 1 ORDER BY id");
  }
  // The transfer lines every final block has: the bytes the server got or sent, the
  // time and the two rates, and the elapsed time, against the run's wall time.
  static void CheckTransfer(const std::map<std::string, std::string>& st, uint64_t bytes, double wall) {
    EXPECT_EQ(st.at("Total number of bytes transferred:"), MegKB(bytes));
    const double time = Number(st.at("Data transfer time:"));
    const double net = Number(st.at("Network data transfer rate:"));
    const double agg = Number(st.at("Aggregate data transfer rate:"));
    const long elapsed = Seconds(st.at("Elapsed processing time:"));
    const double kb = bytes / 1024.0;
    EXPECT_LE(time, wall);
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, static_cast<long>(wall) + 1);
    // The shown time is cut to hundredths: the rate lies between the bytes over that
    // time and over a hundredth more.
    if (time > 0) {
      EXPECT_LE(net, kb / time * 1.01 + 0.01);
    }
    // A transfer too short for the clock shows no network rate.
    if (net > 0) {
      EXPECT_GE(net, kb / (time + 0.01) * 0.99);
      // The whole run took at least the transfer time.
      EXPECT_LE(agg, net * 1.0001 + 0.01);
    } else {
      EXPECT_EQ(time, 0);
    }
    // And at most the wall time.
    EXPECT_GE(agg, kb / wall * 0.99);
  }
  TestTempDir tmp_{"zorcstats"};
  std::string verbLog_, config_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

uint64_t SizeOf(const std::string& name) {
  struct stat st{};
  return lstat(name.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The size an object line of the run gave the object ("Directory-->   4,096 /x [Sent]").
// The parent folders of a tree are shared with tests running beside this one, so their
// size may have changed since the backup read it; 0 when the run named no such object.
uint64_t SizeShown(const std::string& out, const std::string& name) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t arrow = line.find("-->");
    const size_t tail = line.rfind(" [");
    if (arrow == std::string::npos || tail == std::string::npos || tail < arrow) continue;
    std::istringstream f(line.substr(arrow + 3, tail - arrow - 3));
    std::string size, shown;
    f >> size;
    std::getline(f >> std::ws, shown);
    if (shown != name) continue;
    size.erase(std::remove(size.begin(), size.end(), ','), size.end());
    return size.empty() ? 0 : std::stoull(size);
  }
  return 0;
}

TEST_F(FinalStats, BackupAndRestoreFiguresAreWhatTheServerGot) {
  const std::string src = tmp_.file("tree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((src + "/d1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((src + "/d1/sub").c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/a.txt", "alpha\n"));
  ASSERT_TRUE(testWriteFile(src + "/gone", std::string(100, 'g')));
  ASSERT_TRUE(testWriteFile(src + "/d1/f1", "one\n"));
  ASSERT_TRUE(testWriteFile(src + "/d1/sub/deep", testRandomBytes(150000, 5)));

  // A first backup: every object inspected is new and goes to the server once.
  double wall = 0;
  Result r = Zorc({"incremental", src + "/", "-subdir=yes"}, &wall);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  Verbs v = ReadVerbs(verbLog_);
  std::map<std::string, std::string> st = StatLines(r.out);
  std::vector<std::string> active = Active();
  const long inserts = v.inserts();
  ASSERT_GT(active.size(), 5u);
  uint64_t inspected = 0;
  for (const std::string& name : active)
    inspected += name.rfind(src, 0) == 0 ? SizeOf(name) : SizeShown(r.out, name);
  EXPECT_EQ(st["Total number of objects inspected:"], Count(static_cast<long>(active.size()))) << r.out;
  EXPECT_EQ(st["Total number of objects backed up:"], Count(inserts)) << r.out;
  EXPECT_EQ(inserts, static_cast<long>(active.size()));
  EXPECT_EQ(st["Total number of objects updated:"], Count(v.count(true, kBackUpd)));
  EXPECT_EQ(st["Total number of objects rebound:"], Count(v.count(true, kBackRebind)));
  EXPECT_EQ(st["Total number of objects deleted:"], "0");
  EXPECT_EQ(st["Total number of objects expired:"], "0");
  EXPECT_EQ(st["Total number of objects failed:"], "0");
  EXPECT_EQ(st["Total number of objects encrypted:"],
            Count(Number1("SELECT COUNT(*) FROM objects WHERE length(client_key) > 0")));
  // Nothing went twice: as many data streams as objects with data.
  EXPECT_EQ(st["Total number of objects with code 155:"], "0");
  EXPECT_EQ(st["Total number of retries:"], "0");
  EXPECT_EQ(Number1("SELECT COUNT(*) FROM objects WHERE content_len > 0"), 4);
  EXPECT_EQ(st["Total number of bytes inspected:"], MegKB(inspected)) << r.out;
  const uint64_t sent = v.dataBytes(true);
  EXPECT_EQ(st["Objects compressed by:"], "0%");
  EXPECT_EQ(st["Total data reduction ratio:"], Ratio(inspected, sent)) << r.out;
  CheckTransfer(st, sent, wall);

  // A second backup: a changed file and two new ones go, a mode change updates the
  // attributes only, and a removed file is expired.
  const std::vector<std::string> before = active;
  ASSERT_TRUE(testWriteFile(src + "/d1/f1", "one, changed\n"));
  ASSERT_TRUE(testWriteFile(src + "/new.txt", "new\n"));
  // A new file whose name sorts before the server's removed one.
  ASSERT_TRUE(testWriteFile(src + "/b.new", std::string(50, 'b')));
  ASSERT_EQ(chmod((src + "/a.txt").c_str(), 0600), 0);
  ASSERT_EQ(unlink((src + "/gone").c_str()), 0);
  r = Zorc({"incremental", src + "/", "-subdir=yes"}, &wall);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  v = ReadVerbs(verbLog_);
  st = StatLines(r.out);
  active = Active();
  long gone = 0;
  for (const std::string& b : before)
    if (std::find(active.begin(), active.end(), b) == active.end()) ++gone;
  const long inserts2 = v.inserts();
  EXPECT_EQ(inserts2, 3);
  EXPECT_EQ(st["Total number of objects backed up:"], Count(inserts2)) << r.out;
  EXPECT_EQ(st["Total number of objects updated:"], Count(v.count(true, kBackUpd))) << r.out;
  EXPECT_EQ(v.count(true, kBackUpd), 1);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(st["Total number of objects expired:"], Count(gone)) << r.out;
  EXPECT_EQ(st["Total number of objects deleted:"], "0");
  EXPECT_EQ(st["Total number of objects failed:"], "0");
  // The objects of the tree that exist now were inspected, the tree itself with them,
  // and the expired file as the server held it.
  long below = 0;
  uint64_t inspected2 = SizeOf(src) + 100;
  for (const std::string& a : active)
    if (a.compare(0, src.size() + 1, src + "/") == 0) {
      ++below;
      inspected2 += SizeOf(a);
    }
  EXPECT_EQ(st["Total number of objects inspected:"], Count(below + 1 + gone)) << r.out;
  EXPECT_EQ(st["Total number of bytes inspected:"], MegKB(inspected2)) << r.out;
  const uint64_t sent2 = v.dataBytes(true);
  EXPECT_EQ(st["Total data reduction ratio:"], Ratio(inspected2, sent2)) << r.out;
  CheckTransfer(st, sent2, wall);

  // A restore of the tree: each object the server sent is restored, and the bytes are
  // what it sent.
  const std::string dest = tmp_.file("back");
  r = Zorc({"restore", src + "/*", dest + "/", "-subdir=yes"}, &wall);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  v = ReadVerbs(verbLog_);
  st = StatLines(r.out);
  long restored = 0;
  for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it) ++restored;
  EXPECT_EQ(restored, below + 1) << "the tree's folder and what is below it";
  EXPECT_EQ(st["Total number of objects restored:"], Count(v.count(false, kEndObjData))) << r.out;
  EXPECT_EQ(v.count(false, kEndObjData), restored);
  EXPECT_EQ(st["Total number of objects failed:"], "0");
  CheckTransfer(st, v.dataBytes(false), wall);
  EXPECT_EQ(testReadFile(dest + "/tree/d1/f1"), "one, changed\n");
}

// An object that cannot be sent (a name the locale cannot convert) is counted failed and
// the server gets nothing for it; the rest is backed up.
TEST_F(FinalStats, AnObjectNotSentIsCountedFailed) {
  const std::string src = tmp_.file("ftree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/good", "good\n"));
  ASSERT_TRUE(testWriteFile(src + "/bad\xff", "bad\n"));
  std::ofstream(verbLog_, std::ios::trunc).close();
  Result r = inst_->Run({"selective", src + "/*", "-password=secret1"}, "", {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  // The failed object's message is an error: the run never ends with 0.
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  std::map<std::string, std::string> st = StatLines(r.out);
  const Verbs v = ReadVerbs(verbLog_);
  const long files = Number1("SELECT COUNT(*) FROM objects WHERE ll = 'good' OR ll LIKE 'bad%'");
  EXPECT_EQ(files, 1) << r.out;
  EXPECT_EQ(st["Total number of objects failed:"], "1") << r.out;
  EXPECT_EQ(st["Total number of objects backed up:"], Count(v.inserts())) << r.out;
}

// With compression, the share the data shrank by is what the server stored against
// the size of the files.
TEST_F(FinalStats, CompressedByIsWhatTheServerStoredAgainstTheFiles) {
  const std::string src = tmp_.file("ctree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/big", std::string(200000, 'y')));
  std::string nums;
  for (int i = 1; i <= 5000; ++i) nums += std::to_string(i) + "\n";
  ASSERT_TRUE(testWriteFile(src + "/nums", nums));
  double wall = 0;
  Result r = Zorc({"selective", src + "/*", "-compression=yes"}, &wall);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  Verbs v = ReadVerbs(verbLog_);
  std::map<std::string, std::string> st = StatLines(r.out);
  const long objects = Number1("SELECT COUNT(*) FROM objects WHERE content_len > 0");
  const long stored = Number1("SELECT SUM(content_len) FROM objects WHERE content_len > 0");
  ASSERT_EQ(objects, 2);
  const uint64_t plain = 200000 + nums.size();
  // Each stored object carries a small header of its own before the data: the share is
  // the same whether it is counted or not.
  const long withHeader = 100 - static_cast<long>(stored * 100 / plain);
  const long withoutHeader = 100 - static_cast<long>((stored - 21 * objects) * 100 / plain);
  ASSERT_EQ(withHeader, withoutHeader);
  EXPECT_EQ(st["Objects compressed by:"], std::to_string(withHeader) + "%") << r.out;
  EXPECT_EQ(st["Total number of objects with code 155:"], "0");
  EXPECT_EQ(st["Total number of objects backed up:"], Count(v.inserts()));
  // The folders above the files were new too.
  uint64_t inspected = 0;
  for (const std::string& name : Active()) inspected += SizeOf(name);
  EXPECT_EQ(st["Total number of bytes inspected:"], MegKB(inspected)) << r.out;
  EXPECT_EQ(st["Total data reduction ratio:"], Ratio(inspected, v.dataBytes(true))) << r.out;
  CheckTransfer(st, v.dataBytes(true), wall);
}

// A selective backup of one named file inspects that file (and the folders above it that
// go with it), not the other files of its folder.
TEST_F(FinalStats, SelectiveOfOneFileInspectsThatFile) {
  const std::string src = tmp_.file("otree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/one", std::string(2048, 'o')));
  ASSERT_TRUE(testWriteFile(src + "/two", "22"));
  ASSERT_TRUE(testWriteFile(src + "/three", testRandomBytes(300000, 7)));
  double wall = 0;
  Result r = Zorc({"selective", src + "/one"}, &wall);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::map<std::string, std::string> st = StatLines(r.out);
  const std::vector<std::string> active = Active();
  ASSERT_EQ(std::count(active.begin(), active.end(), src + "/one"), 1) << r.out;
  EXPECT_EQ(std::count(active.begin(), active.end(), src + "/two"), 0) << r.out;
  uint64_t inspected = 0;
  for (const std::string& name : active)
    inspected += name.rfind(src, 0) == 0 ? SizeOf(name) : SizeShown(r.out, name);
  EXPECT_EQ(st["Total number of objects inspected:"], Count(static_cast<long>(active.size()))) << r.out;
  EXPECT_EQ(st["Total number of objects backed up:"], Count(static_cast<long>(active.size()))) << r.out;
  EXPECT_EQ(st["Total number of bytes inspected:"], MegKB(inspected)) << r.out;
}

// With compression off nothing is compressed, whatever the tree holds: a special file, a
// link that points nowhere and a file that is mostly holes; and the run writes no memory
// diagnostics into the error log.
TEST_F(FinalStats, NothingIsCompressedWithCompressionOff) {
  const std::string src = tmp_.file("stree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((src + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink((src + "/nowhere").c_str(), (src + "/dangling").c_str()), 0);
  const int fd = open((src + "/holes").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "end", 3, 4 << 20), 3);
  close(fd);
  ASSERT_TRUE(testWriteFile(src + "/plain", "plain\n"));
  double wall = 0;
  Result r = Zorc({"incremental", src + "/", "-subdir=yes", "-compression=no"}, &wall);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::map<std::string, std::string> st = StatLines(r.out);
  EXPECT_EQ(st["Objects compressed by:"], "0%") << r.out;
  EXPECT_EQ(st["Total number of objects failed:"], "0") << r.out;
  const std::string log = testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_EQ(log.find("DIAGNOSTIC"), std::string::npos) << log;
}

// With compression on and COMPRESSALWAYS NO, a file that grows when compressed is sent
// again uncompressed: its event is for the server alone (the run's code stays 0 and the
// error log does not name it), the object counts under code 155, and the share
// compressed is what the server stored against the files, the resent file counted as
// it went.
TEST_F(FinalStats, AFileThatGrowsIsResentAndTheRunSaysSo) {
  inst_->Options(srv_->port(), "   COMPRESSALWAYS NO\n");
  const std::string src = tmp_.file("gtree");
  ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(src + "/noise", testRandomBytes(300000, 11)));
  std::string nums;
  for (int i = 1; i <= 5000; ++i) nums += std::to_string(i) + "\n";
  ASSERT_TRUE(testWriteFile(src + "/nums", nums));
  double wall = 0;
  Result r = Zorc({"selective", src + "/*", "-compression=yes"}, &wall);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  std::map<std::string, std::string> st = StatLines(r.out);
  const std::string log = testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_EQ(log.find(src + "/noise"), std::string::npos) << log;
  EXPECT_EQ(st["Total number of objects with code 155:"], "1") << r.out;
  EXPECT_EQ(st["Total number of objects failed:"], "0") << r.out;
  const long objects = Number1("SELECT COUNT(*) FROM objects WHERE content_len > 0");
  const long stored = Number1("SELECT SUM(content_len) FROM objects WHERE content_len > 0");
  ASSERT_EQ(objects, 2);
  const uint64_t plain = 300000 + nums.size();
  const long withHeader = 100 - static_cast<long>(stored * 100 / plain);
  const long withoutHeader = 100 - static_cast<long>((stored - 21 * objects) * 100 / plain);
  ASSERT_EQ(withHeader, withoutHeader);
  EXPECT_EQ(st["Objects compressed by:"], std::to_string(withHeader) + "%") << r.out;
}

}  // namespace
}  // namespace zorctest
