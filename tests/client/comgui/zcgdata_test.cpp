// The key-value data file, the line store under it, the restorable file and the
// whole-file rewrite they share.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/comgui/textstore.h"
#include "client/comgui/zcgdata.h"
#include "client/comgui/zcgfile.h"

namespace fs = std::filesystem;

namespace {

class AgentData : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorcgdataXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string put(const std::string& name, const std::string& bytes) const {
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir;
};

}  // namespace

TEST_F(AgentData, ReadingValues) {
  ZcgBaseDataServer d(put("d.dat", "a = 5\nb=7\nSizeMax=4\nSize=2\nlist=  x y\nr=12\nz=0\nten=10\n").c_str());
  int v = 0;
  EXPECT_EQ(d.getInt("a", &v), 1);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(d.getInt("b", &v), 1);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(d.getInt("c", &v, 3), 0);
  EXPECT_EQ(v, 3);
  // The whole key: Size is not SizeMax.
  EXPECT_EQ(d.getInt("Size", &v), 1);
  EXPECT_EQ(v, 2);
  int index = 0;
  EXPECT_EQ(d.locateLine("Siz", &index), nullptr);
  EXPECT_EQ(index, -1);
  char s[kZcgValueSize];
  EXPECT_EQ(d.getString("list", s), 1);
  EXPECT_STREQ(s, "  x y");  // blanks after "=" belong to the value
  double x = 0;
  EXPECT_EQ(d.getDouble("b", &x), 1);
  EXPECT_DOUBLE_EQ(x, 7.0);
  struct Range {
    const char* key;
    int value;
  } ranges[] = {{"r", 1}, {"z", 1}, {"ten", 10}, {"missing", 4}};  // over the top: the minimum
  for (const Range& r : ranges) {
    d.getInt(r.key, &v, 4, 1, 10);
    EXPECT_EQ(v, r.value) << r.key;
  }
  EXPECT_EQ(d.hasData(), 1);
  EXPECT_EQ(d.hasDataChanged(), 0);
}

TEST_F(AgentData, WritingValues) {
  const std::string path = put("d.dat", "first=1\r\nkeep=this\r\n");
  ZcgBaseDataServer d(path.c_str());
  EXPECT_EQ(d.setInt("first", 2), 1);
  EXPECT_EQ(d.hasDataChanged(), 1);
  EXPECT_EQ(d.setInt("added", -3), 1);
  EXPECT_EQ(d.setDouble("ratio", 0.25), 1);
  EXPECT_EQ(d.setString("name", "a b"), 1);
  const std::string long489(489 - 4, 'v');
  EXPECT_EQ(d.setString("name", long489.c_str()), 1);
  const std::string long490(490 - 4, 'v');
  EXPECT_EQ(d.setString("name", long490.c_str()), 0);
  EXPECT_EQ(d.setString("two", "lines\nevil=1"), 0);
  EXPECT_EQ(d.setString("", "v"), 1);  // an empty key is never found: its line is added
  EXPECT_EQ(d.setString(nullptr, "v"), 0);
  EXPECT_EQ(d.setString("k", nullptr), 0);
  EXPECT_EQ(d.cgDeleteItem("nothing"), 1);
  EXPECT_EQ(d.cgDeleteItem(nullptr), 0);
  EXPECT_EQ(d.saveAllData(), 1);
  EXPECT_EQ(d.hasDataChanged(), 0);
  // Carriage returns gone, the changed line in its place, new lines at the end.
  EXPECT_EQ(read(path), "first=2\nkeep=this\nadded=-3\nratio=0.25\nname=" + long489 + "\n=v\n");
  EXPECT_EQ(d.cgDeleteItem("keep"), 1);
  EXPECT_EQ(d.saveAllData((dir + "/other.dat").c_str()), 1);
  EXPECT_EQ(read(dir + "/other.dat"), "first=2\nadded=-3\nratio=0.25\nname=" + long489 + "\n=v\n");
}

TEST_F(AgentData, FailedSaveKeepsTheChangeAndTheOldFile) {
  const std::string path = put("d.dat", "a=1\n");
  ZcgBaseDataServer d(path.c_str());
  ASSERT_EQ(d.setInt("a", 2), 1);
  EXPECT_EQ(d.saveAllData((dir + "/no/such/dir.dat").c_str()), 0);
  EXPECT_EQ(d.hasDataChanged(), 1);
  // A write that fails part way: the old file stays whole.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    ZcgBaseDataServer c(path.c_str());
    c.setString("long", std::string(100, 'x').c_str());
    _exit(c.saveAllData() == 0 && c.hasDataChanged() == 1 ? 0 : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(read(path), "a=1\n");
  EXPECT_EQ(d.saveAllData(), 1);
  EXPECT_EQ(read(path), "a=2\n");
  // Without a file name nothing is saved.
  ZcgBaseDataServer none(nullptr);
  EXPECT_EQ(none.getDataFilename(), nullptr);
  none.setInt("x", 1);
  EXPECT_EQ(none.saveAllData(), 1);
  EXPECT_EQ(none.hasDataChanged(), 1);
  // A missing file is an empty store, made by the first save.
  ZcgBaseDataServer fresh((dir + "/fresh.dat").c_str());
  EXPECT_EQ(fresh.hasData(), 0);
  fresh.setString("k", "v");
  EXPECT_EQ(fresh.saveAllData(), 1);
  EXPECT_EQ(read(dir + "/fresh.dat"), "k=v\n");
  char* copy = ZcgBaseDataServer::NewString(nullptr);
  EXPECT_STREQ(copy, "");
  delete[] copy;
}

TEST_F(AgentData, LineStore) {
  TextStoreClass s;
  EXPECT_EQ(s.insertLine(0, "only"), 1);
  EXPECT_EQ(s.insertLine(9, "appended"), 1);
  EXPECT_EQ(s.insertLine(1, "middle"), 1);
  EXPECT_EQ(s.insertLine(-1, "never"), 0);
  EXPECT_EQ(s.addLine(nullptr), 1);  // an absent text is an empty line
  EXPECT_EQ(s.getNumberOfLines(), 4);
  EXPECT_STREQ(s.getLine(0), "only");
  EXPECT_STREQ(s.getLine(1), "middle");
  EXPECT_STREQ(s.getLine(2), "appended");
  EXPECT_STREQ(s.getLine(3), "");
  EXPECT_EQ(s.getLine(4), nullptr);
  EXPECT_EQ(s.getLine(-1), nullptr);
  EXPECT_EQ(s.changeLine(1, "changed"), 1);
  EXPECT_EQ(s.changeLine(7, "nowhere"), 0);
  EXPECT_STREQ(s.getLine(1), "changed");
  s.deleteLine(0);
  s.deleteLine(9);
  EXPECT_STREQ(s.getLine(0), "changed");
  // Reading backwards after forwards starts again from the front.
  EXPECT_STREQ(s.getLine(2), "");
  EXPECT_STREQ(s.getLine(0), "changed");
  const std::string path = dir + "/lines.txt";
  EXPECT_EQ(s.saveToFile(path.c_str()), 0);
  EXPECT_EQ(read(path), "changed\nappended\n\n");
  EXPECT_EQ(s.loadFromFile(path.c_str()), 0);  // appends
  EXPECT_EQ(s.getNumberOfLines(), 6);
  EXPECT_EQ(s.loadFromFile(nullptr), -1);
  EXPECT_EQ(s.loadFromFile((dir + "/missing").c_str()), -1);
  EXPECT_EQ(s.saveToFile(nullptr), -1);
  // A line of 2,048 bytes or more comes in pieces.
  TextStoreClass big(put("big.txt", std::string(3000, 'x') + "\r\nend").c_str());
  EXPECT_EQ(big.getNumberOfLines(), 3);
  EXPECT_EQ(std::string(big.getLine(0)).size(), 2047u);
  EXPECT_EQ(std::string(big.getLine(1)).size(), 953u);
  EXPECT_STREQ(big.getLine(2), "end");
  s.deleteAllLines();
  EXPECT_EQ(s.getNumberOfLines(), 0);
}

TEST_F(AgentData, RestorableFile) {
  const std::string target = put("opt.txt", "original\n"), source = put("src.txt", "replacement\n");
  ZcgRestorableFile r;
  EXPECT_EQ(r.Overwrite(source.c_str()), 0);  // nothing backed up yet
  r.Backup(target.c_str());
  EXPECT_FALSE(r.Restore());  // not modified
  EXPECT_EQ(r.Overwrite(target.c_str()), 0);  // the same file
  EXPECT_EQ(r.Overwrite((dir + "/missing").c_str()), 0);
  EXPECT_EQ(r.Overwrite(source.c_str()), 1);
  EXPECT_EQ(read(target), "replacement\n");
  EXPECT_TRUE(r.Restore());
  EXPECT_EQ(read(target), "original\n");

  // A file absent at backup time is removed by the restore, whatever was written since.
  const std::string absent = dir + "/absent.txt";
  ZcgRestorableFile a;
  a.Backup(absent.c_str());
  EXPECT_EQ(a.Overwrite(source.c_str()), 1);
  EXPECT_EQ(read(absent), "replacement\n");
  EXPECT_TRUE(a.Restore());
  EXPECT_FALSE(fs::exists(absent));

  // A restore that cannot write the content back says so.
  const std::string sub = dir + "/sub";
  fs::create_directory(sub);
  const std::string inSub = put("sub/f.txt", "kept\n");
  ZcgRestorableFile b;
  b.Backup(inSub.c_str());
  ASSERT_EQ(b.Overwrite(source.c_str()), 1);
  fs::remove_all(sub);
  EXPECT_FALSE(b.Restore());
}

TEST_F(AgentData, WholeFileRewriteFollowsLinksAndKeepsModes) {
  const std::string real = put("real.txt", "old\n"), link = dir + "/link.txt";
  ASSERT_EQ(chmod(real.c_str(), 0604), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  TextStoreClass s;
  s.addLine("new");
  ASSERT_EQ(s.saveToFile(link.c_str()), 0);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(read(real), "new\n");
  // A new file takes the umask.
  const mode_t old = umask(027);
  ASSERT_EQ(s.saveToFile((dir + "/masked.txt").c_str()), 0);
  umask(old);
  ASSERT_EQ(stat((dir + "/masked.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Not a regular file: refused.
  EXPECT_EQ(s.saveToFile(dir.c_str()), -1);
  ASSERT_EQ(symlink((dir + "/nothing").c_str(), (dir + "/dangling").c_str()), 0);
  EXPECT_EQ(s.saveToFile((dir + "/dangling").c_str()), -1);
  EXPECT_FALSE(fs::exists(dir + "/nothing"));
}
