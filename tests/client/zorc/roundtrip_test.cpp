// The main job end to end: zorc backs the round-trip tree up to the stand-in and gets it
// back into another folder, where it compares equal; a second INCREMENTAL sends nothing
// and after changes it sends exactly what rsync finds changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "roundtree.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// The large file is bigger than the transaction byte limit the suite sets.
constexpr long kRoundtripLarge = 1200000;

class RoundTrip : public InstalledSuite<RoundTrip> {
 protected:
  static void SetUpTestSuite() {
    StartSuite("zorcrt", "");
    inst_->Options(srv_->port(), "   TXNBYTELIMIT 300K\n");
  }
  // zorc in a UTF-8 locale, so names in UTF-8 are names it can convert.
  static Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args, "", {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  }
  // A fresh tree named name in the suite's folder.
  static std::string Tree(const std::string& name) {
    const std::string root = tmp_->file(name);
    EXPECT_EQ(RoundtreeMake(root, kRoundtripLarge), "");
    return root;
  }
};

// The figure a statistics line gives (-1 when the output has no such line).
long RoundtripStatistic(const std::string& out, const std::string& label) {
  const size_t at = out.find(label);
  if (at == std::string::npos) return -1;
  std::string digits;
  for (size_t i = at + label.size(); i < out.size() && out[i] != '\n'; i++)
    if (out[i] >= '0' && out[i] <= '9') digits += out[i];
  return digits.empty() ? -1 : std::stol(digits);
}

// The names a backup reports sent or updated, relative to root.
std::set<std::string> RoundtripSentNames(const std::string& out, const std::string& root) {
  static const std::regex line(R"(--> +(?:[0-9,]+ +)?(.*?)(?: +\[Sent\])?$)");
  std::set<std::string> names;
  size_t from = 0;
  while (from < out.size()) {
    size_t nl = out.find('\n', from);
    if (nl == std::string::npos) nl = out.size();
    const std::string l = out.substr(from, nl - from);
    from = nl + 1;
    std::smatch m;
    if ((l.find("[Sent]") == std::string::npos && l.rfind("Updating-->", 0) != 0) || !std::regex_search(l, m, line))
      continue;
    std::string p = m[1];
    if (p.rfind(root + "/", 0) == 0) p = p.substr(root.size() + 1);
    else if (p == root) p = ".";
    while (!p.empty() && p.back() == '/') p.pop_back();
    names.insert(p);
  }
  return names;
}

// What rsync -a finds changed in src against dst, relative names.
std::set<std::string> RoundtripRsyncChanges(const std::string& src, const std::string& dst) {
  std::set<std::string> names;
  std::string out;
  if (RoundtreeShell("rsync -a --dry-run --itemize-changes " + RoundtreeQuote(src + "/") + " " +
                         RoundtreeQuote(dst + "/"),
                     &out) != 0)
    return {"<rsync failed: " + out + ">"};
  size_t from = 0;
  while (from < out.size()) {
    size_t nl = out.find('\n', from);
    if (nl == std::string::npos) nl = out.size();
    const std::string l = out.substr(from, nl - from);
    from = nl + 1;
    if (l.size() < 13 || l[11] != ' ') continue;  // "YXcstpoguax name"
    // A link's time is not one of the attributes the round trip compares, and a folder
    // whose time alone changed is not backed up again (its entries are).
    if ((l[1] == 'L' || l[1] == 'd') && l.find_first_not_of(".tT", 2) == 11) continue;
    std::string name = l.substr(12);
    while (!name.empty() && name.back() == '/') name.pop_back();
    size_t arrow = name.find(" -> ");
    if (l[1] == 'L' && arrow != std::string::npos) name = name.substr(0, arrow);
    names.insert(name.empty() ? "." : name);
  }
  return names;
}

std::string RoundtripJoin(const std::set<std::string>& s) {
  std::string j;
  for (const std::string& n : s) j += "[" + n + "] ";
  return j;
}

constexpr const char* kRoundtripBackedUp = "Total number of objects backed up:";
constexpr const char* kRoundtripRestored = "Total number of objects restored:";

// The restores keep the source's lowest folder (PRESERVEPATH's default), so the copy of
// src is dst/name.
TEST_F(RoundTrip, IncrementalThenRestoreIsEqual) {
  const std::string name = "incr", src = Tree(name), dst = tmp_->file("incr-restored");
  Result r = Zorc({"incremental", src + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_GT(RoundtripStatistic(r.out, kRoundtripBackedUp), 30) << r.out;
  r = Zorc({"restore", src + "/*", dst + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Every entry of the tree, and the tree's own folder when the restore counts it.
  const long restored = RoundtripStatistic(r.out, kRoundtripRestored);
  EXPECT_TRUE(restored == 33 || restored == 34) << r.out;
  EXPECT_EQ(RoundtreeCompare(src, dst + "/" + name), "") << r.out << r.err;
  // The lines name the restored objects as paths: a root file space does not double the slash.
  EXPECT_NE(r.out.find(" " + dst + "/" + name + "/"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("//"), std::string::npos) << r.out;
  // The rate is bytes over the time spent writing them: no disk takes a megabyte in
  // under a microsecond (hundredths of KB/sec, so below 10^9 KB/sec).
  const long rate = RoundtripStatistic(r.out, "Network data transfer rate:");
  EXPECT_GE(rate, 0) << r.out;
  EXPECT_LT(rate, 100000000000L) << r.out;
}

TEST_F(RoundTrip, SecondIncrementalSendsNothingThenExactlyTheChanges) {
  const std::string src = Tree("again"), before = tmp_->file("again-before");
  Result r = Zorc({"incremental", src + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_GT(RoundtripStatistic(r.out, kRoundtripBackedUp), 30) << r.out;
  ASSERT_EQ(std::system(("cp -a " + RoundtreeQuote(src) + " " + RoundtreeQuote(before)).c_str()), 0);

  r = Zorc({"incremental", src + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(RoundtripStatistic(r.out, kRoundtripBackedUp), 0) << r.out;
  EXPECT_EQ(RoundtripSentNames(r.out, src), std::set<std::string>{}) << r.out;

  // Changes rsync -a sees: contents (same size), a mode, a time (of both names of a hard
  // link), a new file in a folder.
  const std::string change = "cd " + RoundtreeQuote(src) +
                             " && printf 'B small file of fixed contents.\\nIts second line.\\n' >small.txt"
                             " && chmod 0700 one-byte && touch -d '1991-03-04 05:06:07 UTC' hard-across"
                             " && printf 'new\\n' >sub/deeper/new.txt";
  ASSERT_EQ(std::system(("bash -c " + RoundtreeQuote(change)).c_str()), 0);
  const std::set<std::string> changed = RoundtripRsyncChanges(src, before);
  EXPECT_EQ(RoundtripJoin(changed), "[hard-across] [one-byte] [small.txt] [sub/deeper/new.txt] [sub/hard-across-too] ");
  r = Zorc({"incremental", src + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(RoundtripJoin(RoundtripSentNames(r.out, src)), RoundtripJoin(changed)) << r.out;
}

TEST_F(RoundTrip, SelectiveThenRestoreIsEqual) {
  const std::string name = "sel", src = Tree(name), dst = tmp_->file("sel-restored");
  Result r = Zorc({"selective", src + "/*", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_GT(RoundtripStatistic(r.out, kRoundtripBackedUp), 30) << r.out;
  r = Zorc({"restore", src + "/*", dst + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(RoundtreeCompare(src, dst + "/" + name), "") << r.out << r.err;
}

// The folder sub holds a hard link to a file of the folder above: the link is made when
// that file is retrieved, after sub took its times, and must leave them.
TEST_F(RoundTrip, ArchiveThenRetrieveIsEqual) {
  const std::string name = "arch", src = Tree(name), dst = tmp_->file("arch-retrieved");
  Result r = Zorc({"archive", src + "/*", "-subdir=yes", "-archsymlinkasfile=no"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_GT(RoundtripStatistic(r.out, "Total number of objects processed:"), 30) << r.out;
  // Without DELETEFILES the archive leaves the tree as it was.
  EXPECT_EQ(RoundtripStatistic(r.out, "Total number of objects deleted:"), 0) << r.out;
  std::string count;
  ASSERT_EQ(RoundtreeRun("count " + RoundtreeQuote(src), &count), 0);
  EXPECT_EQ(std::stoi(count), 33) << r.out;
  r = Zorc({"retrieve", src + "/*", dst + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(RoundtreeCompare(src, dst + "/" + name), "") << r.out << r.err;
  // A retrieve ends with its own closing line, not a backup's.
  EXPECT_NE(r.out.find(Msg(11160, Msg(11140).c_str())), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Backup"), std::string::npos) << r.out;
  // Retrieving what was never archived fails and names the file space it was asked in.
  r = Zorc({"retrieve", src + "/never-archived", dst + "/"});
  EXPECT_NE(r.code, 0) << r.out << r.err;
  const std::string all = r.out + r.err;
  const std::string head = Msg(1302, "\x01", "", "");
  const std::string before = head.substr(0, head.find('\x01')), after = head.substr(head.find('\x01') + 1);
  const size_t at = all.find(before);
  ASSERT_NE(at, std::string::npos) << all;
  const size_t end = all.find(after, at + before.size());
  ASSERT_NE(end, std::string::npos) << all;
  const std::string fs = all.substr(at + before.size(), end - at - before.size());
  EXPECT_FALSE(fs.empty()) << all;
  EXPECT_EQ(src.compare(0, fs.size(), fs), 0) << fs << " is not the file space of " << src;
}

// The line of text that holds what (the first), "" when none does.
std::string RoundtripLineWith(const std::string& text, const std::string& what) {
  const size_t at = text.find(what);
  if (at == std::string::npos) return "";
  const size_t from = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  return text.substr(from, text.find('\n', at) - from);
}

// The headings of QUERY BACKUP and QUERY FILESPACE stand over their columns: each
// heading word starts (or, for a right-aligned column, ends) where its values do.
TEST_F(RoundTrip, QueryHeadingsLineUpWithTheirRows) {
  const std::string src = Tree("cols");
  Result r = Zorc({"incremental", src + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  r = Zorc({"query", "backup", src + "/small.txt"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string head = RoundtripLineWith(r.out, "Mgmt Class"), row = RoundtripLineWith(r.out, src + "/small.txt");
  ASSERT_FALSE(head.empty() || row.empty()) << r.out;
  const size_t sizeEnd = row.find(" B ") + 2, state = row.find("  A  ") + 2;
  EXPECT_EQ(head.find("Size") + 4, sizeEnd) << head << "\n" << row;
  EXPECT_EQ(head.find("A/I") + 1, state) << head << "\n" << row;
  EXPECT_EQ(head.find("File"), row.find(src + "/small.txt")) << head << "\n" << row;
  EXPECT_EQ(head.find("Backup Date"), row.find_first_of("0123456789", sizeEnd)) << head << "\n" << row;
  r = Zorc({"query", "filespace"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string fsHead = RoundtripLineWith(r.out, "File Space Name");
  const std::string fsRow = RoundtripLineWith(r.out, "  1  ");
  ASSERT_FALSE(fsHead.empty() || fsRow.empty()) << r.out;
  EXPECT_EQ(fsHead.find("#"), fsRow.find("1")) << fsHead << "\n" << fsRow;
  const std::string trimmed = fsRow.substr(0, fsRow.find_last_not_of(' ') + 1);
  const size_t name = trimmed.find_last_of(' ') + 1;
  const size_t type = trimmed.find_last_of(' ', trimmed.find_last_not_of(' ', name - 1)) + 1;
  // The heading's number column ("  #   ") is two narrower than the rows' ("%3d     "),
  // and the date of this row is shorter than a real one (below): the heading words keep
  // the spacing of their values.
  EXPECT_EQ(fsHead.find("Last Incr Date") + 2, 8u) << fsHead << "\n" << fsRow;
  EXPECT_EQ(fsHead.find("File Space Name") - fsHead.find("Type"), name - type) << fsHead << "\n" << fsRow;
  // Only a folder of it was backed up: the date of a whole incremental is the unset one
  // the table holds, shown as the table gives it.
  EXPECT_EQ(fsRow.find("(none)"), std::string::npos) << fsRow;
  EXPECT_EQ(fsRow.substr(8, 6), "00/00/") << fsRow;
}

// The helpers the round trip reads zorc's and rsync's output with.
TEST(RoundTripHelpers, SentNamesStatisticsAndRsyncChanges) {
  const std::string out =
      "Directory-->                   0 /t/src/sub [Sent]\n"
      "Normal File-->             1,234 /t/src/name with  blanks.txt [Sent]\n"
      "Symbolic Link-->              9 /t/src/link-relative [Sent]\n"
      "Updating-->                  1 /t/src/one-byte\n"
      "Normal File-->                 5 /t/src/failed.txt ** Unsuccessful **\n"
      "Total number of objects backed up:        1,024\n";
  EXPECT_EQ(RoundtripJoin(RoundtripSentNames(out, "/t/src")),
            "[link-relative] [name with  blanks.txt] [one-byte] [sub] ");
  EXPECT_EQ(RoundtripStatistic(out, kRoundtripBackedUp), 1024);
  EXPECT_EQ(RoundtripStatistic(out, kRoundtripRestored), -1);

  TestTempDir dir("rtrsync");
  const std::string a = dir.file("a"), b = dir.file("b");
  const std::string make = "mkdir -p " + RoundtreeQuote(a + "/sub") + " && cd " + RoundtreeQuote(a) +
                           " && printf x >f && printf y >sub/g && ln -s f l && ln -s f m && touch -d 1990-01-01 f sub/g sub . && cp -a " +
                           RoundtreeQuote(a) + " " + RoundtreeQuote(b) +
                           " && printf z >f && chmod 0600 sub/g && printf n >sub/new && touch -h -d 1991-01-01 l && ln -sfn g m"
                           " && mkdir -p d2 && touch -d 1990-01-01 d2 && cp -a d2 ../b/ && touch d2 && chmod 0750 sub";
  ASSERT_EQ(std::system(("bash -c " + RoundtreeQuote(make)).c_str()), 0);
  EXPECT_EQ(RoundtripJoin(RoundtripRsyncChanges(a, b)), "[f] [m] [sub] [sub/g] [sub/new] ");
}

}  // namespace
}  // namespace zorctest
