// The round-trip tree's maker and comparator: a copy made with cp -a compares equal,
// and a copy with one difference is reported by the check that owns it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "roundtree.h"
#include "tests/common/test_files.h"

namespace {

using zorctest::RoundtreeCompare;
using zorctest::RoundtreeMake;
using zorctest::RoundtreeQuote;

// Makes one reference tree per suite, then gives each test its own cp -a copy, changed by shell
// commands, and checks what the comparator says about the pair. The plain tests cover an unchanged
// copy and the tree's contents; the table-driven suite makes one change per row and compares in
// both directions. Both suites share the static folder and setup result, which googletest fills
// before a suite's first test and clears after its last. The reference tree must stay unmodified,
// since later tests copy it again.
class RoundtreeComparator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TestTempDir("roundtree");
    made_ = RoundtreeMake(tmp_->file("src"), 300000);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  // A failed make leaves its message in made_, so each test stops here with that text before its
  // body runs.
  void SetUp() override { ASSERT_EQ(made_, ""); }
  // A cp -a copy of the tree, changed by the shell commands run inside it.
  static std::string copyChanged(const std::string& name, const std::string& change) {
    const std::string dst = tmp_->file(name);
    // The script is sourced before the change because RT_RETIME's text reads $ROUNDTREE_TIME in
    // the same shell. The cd comes earlier still, so a relative ZOR_ROUNDTREE_SH would be looked
    // up from inside the copy.
    const std::string cmd = "cp -a " + RoundtreeQuote(tmp_->file("src")) + " " + RoundtreeQuote(dst) + " && cd " +
                            RoundtreeQuote(dst) + " && source " + RoundtreeQuote(ZOR_ROUNDTREE_SH) + " && " + change;
    // The second quoting hands the whole command to bash as one argument, so the outer sh expands
    // no variable in it.
    const std::string full = "bash -c " + RoundtreeQuote(cmd);
    // The && chain makes any failed step return "", which callers must check before comparing.
    return std::system(full.c_str()) == 0 ? dst : "";
  }
  static inline TestTempDir* tmp_ = nullptr;
  static inline std::string made_;
};

TEST_F(RoundtreeComparator, CopyKeepingEverythingIsEqual) {
  const std::string dst = copyChanged("same", "true");
  ASSERT_FALSE(dst.empty());
  EXPECT_EQ(RoundtreeCompare(tmp_->file("src"), dst), "");
  EXPECT_EQ(RoundtreeCompare(dst, tmp_->file("src")), "");
}

TEST_F(RoundtreeComparator, TreeHoldsWhatTheRoundTripNeeds) {
  const std::string s = tmp_->file("src");
  std::string out;
  ASSERT_EQ(zorctest::RoundtreeRun("count " + RoundtreeQuote(s), &out), 0);
  EXPECT_EQ(std::stoi(out), 33);
  // "#*: " drops everything through the first ": ", leaving the map. The file is 5 MiB with holes
  // at 1-2 and 3-4 MiB; OneHoleFilled relies on this, as its seek=1 writes zeros over the first
  // hole.
  ASSERT_EQ(std::system(("ZOR_HOLEMAP_OUT=$(" + std::string(ZOR_HOLEMAP_BIN) + " " + RoundtreeQuote(s + "/sparse.img") +
                         ") && test \"${ZOR_HOLEMAP_OUT#*: }\" = 'size 5242880 data 0-1048576 data 2097152-3145728 "
                         "data 4194304-5242880'")
                            .c_str()),
            0);
}

struct RoundtreeCase {
  const char* name;
  const char* change;    // shell commands run inside the copy
  const char* expected;  // how the reported difference begins
  bool needsRoot;
};

// After a change the entry (and its folder) get their 1990 times back, so the row
// shows only the difference it names.
void PrintTo(const RoundtreeCase& c, std::ostream* os) { *os << c.name; }

// Works by joining string literals, so p must be a literal too. With -h a link is retimed itself,
// not its target.
#define RT_RETIME(p) " && touch -h -d \"$ROUNDTREE_TIME\" " p
// Replacing an entry also changes its folder's time: HardLinkBroken therefore retimes ".", and
// SparseFileFilled saves the folder's time in t and puts it back last.
const RoundtreeCase kRoundtreeCases[] = {
    {"ContentsOfOneByte", "printf y >one-byte" RT_RETIME("one-byte"), "contents: Files ", false},
    {"ExtraFile", "printf z >extra" RT_RETIME("extra"), "contents: Only in ", false},
    {"MissingUtf8Name", "rm 'größe – ü 日本.txt'", "contents: Only in ", false},
    {"SymlinkTarget", "ln -sfn elsewhere link-dangling" RT_RETIME("link-dangling"), "contents: Symbolic links ",
     false},
    {"FifoBecameFile", "rm fifo && : >fifo" RT_RETIME("fifo"), "contents: File ", false},
    {"Mode", "chmod 0644 small.txt", "types, modes, owners, times, link counts or sizes: ", false},
    {"SetGidLost", "chmod g-s dir-setgid", "types, modes, owners, times, link counts or sizes: ", false},
    {"StickyLost", "chmod -t dir-sticky", "types, modes, owners, times, link counts or sizes: ", false},
    {"FileTime", "touch -d '1991-06-15 12:34:56 UTC' large.bin", "types, modes, owners, times", false},
    {"FolderTime", "touch -d '1990-06-15 12:34:57 UTC' sub/deeper", "types, modes, owners, times", false},
    {"Owner", "chown root:root owned-by-nobody", "types, modes, owners, times", true},
    {"LinkOwner", "chown -h root:root link-relative", "types, modes, owners, times", true},
    {"HardLinkBroken", "rm hard-b && cp -p hard-a hard-b" RT_RETIME("."), "types, modes, owners, times, link counts",
     false},
    {"AclEntry", "setfacl -m u:nobody:rw- acl-file", "ACLs: ", false},
    {"DefaultAclEntry", "setfacl -d -m u:nobody:rwx acl-dir", "ACLs: ", false},
    {"InheritedAclLost", "setfacl -x u:nobody,g:nogroup acl-dir/inherited && chmod 0640 acl-dir/inherited",
     "ACLs: ", false},
    {"LinkTime", "touch -h -d '1991-06-15 12:34:56 UTC' link-relative", "types, modes, owners, times", false},
    {"RootTime", "touch -d '1991-06-15 12:34:56 UTC' .", "types, modes, owners, times", false},
    {"XattrValue", "setfattr -n user.colour -v red xattr-file", "extended attributes: ", false},
    {"CapabilityGone", "setfattr -x security.capability one-byte", "extended attributes: ", true},
    {"TrustedGone", "setfattr -x trusted.origin xattr-file", "extended attributes: ", true},
    {"XattrGone", "setfattr -x user.empty xattr-file", "extended attributes: ", false},
    {"FolderXattrGone", "setfattr -x user.onfolder sub", "extended attributes: ", false},
    {"SparseFileFilled",
     "t=$(stat -c %Y .) && cp --sparse=never sparse.img filled && mv filled sparse.img && chmod 0644 sparse.img"
     RT_RETIME("sparse.img") " && touch -d @$t .",
     "holes (sparse files): ", false},
    {"OneHoleFilled",
     "dd if=/dev/zero of=sparse.img bs=1M seek=1 count=1 conv=notrunc status=none" RT_RETIME("sparse.img"),
     "holes: ", false},
};
#undef RT_RETIME

class RoundtreeOneDifference : public RoundtreeComparator, public ::testing::WithParamInterface<RoundtreeCase> {};

TEST_P(RoundtreeOneDifference, IsTheFirstDifferenceReported) {
  const RoundtreeCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "changing an owner or a root-only attribute needs root";
  const std::string dst = copyChanged(c.name, c.change);
  ASSERT_FALSE(dst.empty()) << c.change;
  const std::string d = RoundtreeCompare(tmp_->file("src"), dst);
  // An empty result fails here too, as rfind then gives npos.
  EXPECT_EQ(d.rfind(c.expected, 0), 0u) << c.name << ": " << d;
  // The other way round finds it too.
  const std::string back = RoundtreeCompare(dst, tmp_->file("src"));
  // Only the first 8 characters are compared, enough for the check's name ("contents") while the
  // wording after it may depend on direction.
  EXPECT_EQ(back.rfind(std::string(c.expected).substr(0, 8), 0), 0u) << c.name << " reversed: " << back;
}

// Row names become test names, so they must be unique and alphanumeric. They also name the copies:
// a repeated one would make cp -a put the tree inside the existing folder.
INSTANTIATE_TEST_SUITE_P(Rows, RoundtreeOneDifference, ::testing::ValuesIn(kRoundtreeCases),
                         [](const ::testing::TestParamInfo<RoundtreeCase>& i) { return std::string(i.param.name); });

}  // namespace
