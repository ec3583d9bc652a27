// The check program over small trees: its exit code and the lines a fault gives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A source tree in a temporary folder, removed with everything in it.
class Tree {
 public:
  // If no folder can be made dir_ stays empty, and the destructor then removes nothing.
  Tree() {
    char tmpl[] = "/tmp/layercheckXXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
  }
  ~Tree() {
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  // Creates the folders on the way and replaces a file that is already there; the tests use this
  // to change a table or a header between two runs. The stream closes with the statement, so the
  // next run reads the whole text.
  void write(const std::string& rel, const std::string& text) const {
    // rel has to be a relative path: joining an absolute one would drop dir_ and write outside the
    // tree.
    fs::path p = fs::path(dir_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

// out holds normal and error output together, so a test need not know on which of the two a
// message comes.
struct Outcome {
  int rc = -1;  // the program's own exit code; -1 when it did not exit by itself
  std::string out;
};

// Runs the program on the tree with the tree's own layers.txt as its table; args go on the end of
// the command line. The output passes through a file in the root, outside common/, so it does not
// add to the number of files the program reports.
Outcome run(const Tree& t, const std::string& args = "") {
  const std::string out = t.path() + "/check.out";
  const std::string cmd = std::string(ZOR_LAYERCHECK) + " --root " + t.path() + " --table " + t.path() +
                          "/layers.txt " + args + " > " + out + " 2>&1";
  Outcome r;
  int status = std::system(cmd.c_str());
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  r.out = ss.str();
  return r;
}

TEST(LayerCheckProgram, ATreeThatKeepsToItsLayersPasses) {
  Tree t;
  t.write("layers.txt", "layer low\nlayer top\n");
  t.write("common/low/l.h", "#pragma once\n");
  // The table lists the lowest layer first, so top may include low.
  t.write("common/top/t.cpp", "#include \"common/low/l.h\"\n");
  Outcome r = run(t);
  EXPECT_EQ(0, r.rc) << r.out;
  EXPECT_EQ("2 files of common/ keep to the 2 layers; 0 listed climbs remain\n", r.out);
}

TEST(LayerCheckProgram, AClimbFailsWithItsFileAndLine) {
  Tree t;
  t.write("layers.txt", "layer low\nlayer top\n");
  t.write("common/low/l.cpp", "// low\n#include \"common/top/t.h\"\n");
  t.write("common/top/t.h", "#pragma once\n");
  Outcome r = run(t);
  EXPECT_EQ(1, r.rc) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("common/low/l.cpp:2: includes common/top/t.h: low is below top (a climb that is not on the "
                       "table's list of remaining climbs)\n"))
      << r.out;
  // The list mode prints the climb as the table line that would allow it.
  r = run(t, "--list");
  // Listing is no check: the same climb that gave 1 above gives 0 here.
  EXPECT_EQ(0, r.rc) << r.out;
  EXPECT_EQ("climb common/low/l.cpp -> common/top/t.h : ?\n", r.out);
}

TEST(LayerCheckProgram, ABadTableIsAnErrorOfItsOwn) {
  Tree t;
  // The climb has its colon but no reason after it. That is a fault of the table, so the program
  // ends with 2 before the 1 of a climb comes into question.
  t.write("layers.txt", "layer low\nclimb common/low/l.cpp -> common/top/t.h :\n");
  t.write("common/low/l.cpp", "\n");
  Outcome r = run(t);
  EXPECT_EQ(2, r.rc) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("layers.txt: line 2: the climb common/low/l.cpp -> common/top/t.h gives no reason"))
      << r.out;
}

TEST(LayerCheckProgram, ObjectsOfABuildTreeShowCallClimbs) {
  Tree t;
  t.write("layers.txt", "layer low\nlayer top\n");
  // low declares top itself and includes nothing, so the include check has nothing to find; only
  // the undefined symbol in the object shows the climb.
  t.write("common/low/l.cpp", "int top();\nint low() { return top(); }\n");
  t.write("common/top/t.cpp", "int top() { return 1; }\n");
  std::string json = "[\n";
  for (const char* name : {"low/l", "top/t"}) {
    const std::string src = t.path() + "/common/" + name + ".cpp";
    // name + 4 skips "low/" or "top/", leaving obj/l.o and obj/t.o. This works because both folder
    // names have three letters.
    const std::string obj = std::string("obj/") + (name + 4) + ".o";
    fs::create_directories(t.path() + "/obj");
    const std::string cmd = std::string(ZOR_CXX) + " -c -o " + t.path() + "/" + obj + " " + src;
    ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    // The opening "[\n" is two characters long, so a longer text means an entry is already there
    // and a comma is due. The object is given relative to "directory", as build tools write it.
    json += std::string(json.size() > 2 ? ",\n" : "") + "{\n  \"directory\": \"" + t.path() +
            "\",\n  \"command\": \"c++ -o " + obj + " -c " + src + "\",\n  \"file\": \"" + src + "\"\n}";
  }
  t.write("compile_commands.json", json + "\n]\n");
  Outcome r = run(t, "--objects " + t.path());
  EXPECT_EQ(1, r.rc) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("common/low/l.cpp: uses top of common/top/t.cpp: low is below top (a call climb that is not "
                       "on the table's list of remaining climbs)\n"))
      << r.out;
  // Without the objects the includes alone pass.
  EXPECT_EQ(0, run(t).rc);
  // Listed with its reason the climb passes.
  t.write("layers.txt", "layer low\nlayer top\ncall common/low/l.cpp -> common/top/t.cpp : the ground asks the top\n");
  // Both counts appear: climbs by include stay at 0, and the listed call is counted on its own.
  r = run(t, "--objects " + t.path());
  EXPECT_EQ(0, r.rc) << r.out;
  EXPECT_EQ("2 files of common/ keep to the 2 layers; 0 listed climbs remain; the symbols of 2 objects keep to them, "
            "1 listed call climbs remain\n",
            r.out);
  // A build tree without its compile commands is an error of its own.
  EXPECT_EQ(2, run(t, "--objects " + t.path() + "/obj").rc);
}

TEST(LayerCheckProgram, TheReturnCodesRuleNamesEachSecondNameByItsFileAndLine) {
  Tree t;
  t.write("layers.txt", "layer ut/base\nlayer ie\n");
  t.write("common/ut/base/rc.h", "inline constexpr int RC_CONTINUE = 140;\n");
  // Both constants pass: IE_RC_FOUND takes the shared name instead of the number, and kNames has
  // the same 140 but is not named or used as a return code.
  t.write("common/ie/ie.h", "#include \"common/ut/base/rc.h\"\nenum { IE_RC_FOUND = RC_CONTINUE };\n"
                            "const int kNames = 140;\n");
  Outcome r = run(t, "--codes common/ut/base/rc.h");
  EXPECT_EQ(0, r.rc) << r.out;
  EXPECT_EQ("2 files of common/ keep to the 2 layers; 0 listed climbs remain; none gives a second name to one of "
            "the 1 numbers of common/ut/base/rc.h\n",
            r.out);
  t.write("common/ie/ie.h", "// the options file\nenum { IE_RC_UNICODE_NOT_FOUND = 140 };\n");
  r = run(t, "--codes common/ut/base/rc.h");
  EXPECT_EQ(1, r.rc) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("common/ie/ie.h:2: IE_RC_UNICODE_NOT_FOUND = 140 gives rc.h's RC_CONTINUE a second name by its "
                       "number: write IE_RC_UNICODE_NOT_FOUND = RC_CONTINUE (with a comment of its meaning here), or "
                       "use RC_CONTINUE\n"))
      << r.out;
  // A public header named as giving its own numbers is skipped, and only that one.
  t.write("common/ie/iepub.h", "#define IE_RC_CONTINUE 140\n");
  r = run(t, "--codes common/ut/base/rc.h --codes-own common/ie/iepub.h");
  EXPECT_EQ(1, r.rc) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("common/ie/iepub.h")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("common/ie/ie.h:2: IE_RC_UNICODE_NOT_FOUND")) << r.out;
  // Only iepub.h still gives a bare 140. The first run excuses it by name and passes; the second,
  // without that option, reports it.
  t.write("common/ie/ie.h", "enum { IE_RC_UNICODE_NOT_FOUND = RC_CONTINUE };\n");
  EXPECT_EQ(0, run(t, "--codes common/ut/base/rc.h --codes-own common/ie/iepub.h").rc);
  EXPECT_EQ(1, run(t, "--codes common/ut/base/rc.h").rc);
  // Without the rule the layers alone pass; a header that cannot be read is an error of its own.
  EXPECT_EQ(0, run(t).rc);
  EXPECT_EQ(2, run(t, "--codes common/ut/base/none.h").rc);
  EXPECT_EQ(2, run(t, "--codes common/ut/base/rc.h --codes-own common/ie/none.h").rc);
}

}  // namespace

// FS_STATS_NOT_ROOT does not look like a return code by its name. The return statement in
// fsstats.cpp makes it one, yet the finding names the header line where the number is written,
// since that is the line to change.
TEST(LayerCheckProgram, TheReturnCodesRuleTakesAConstantReturnedAsACode) {
  Tree t;
  t.write("layers.txt", "layer ut/base\nlayer fs\n");
  t.write("common/ut/base/rc.h", "inline constexpr int RC_USER_REFUSED = 928;\n");
  t.write("common/fs/fsstats.h", "enum : int { FS_STATS_NOT_ROOT = 928 };\n");
  t.write("common/fs/fsstats.cpp",
          "#include \"common/fs/fsstats.h\"\nint DumpFSStats(bool root) { return root ? 0 : FS_STATS_NOT_ROOT; }\n");
  Outcome r = run(t, "--codes common/ut/base/rc.h");
  EXPECT_EQ(1, r.rc) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("common/fs/fsstats.h:1: FS_STATS_NOT_ROOT = 928 gives rc.h's RC_USER_REFUSED a second name by "
                       "its number"))
      << r.out;
  // Taking the shared name is enough; the return statement stays as it is. The include is allowed
  // because fs is listed above ut/base.
  t.write("common/fs/fsstats.h",
          "#include \"common/ut/base/rc.h\"\nenum : int { FS_STATS_NOT_ROOT = RC_USER_REFUSED };\n");
  r = run(t, "--codes common/ut/base/rc.h");
  EXPECT_EQ(0, r.rc) << r.out;
}
