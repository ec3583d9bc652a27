// The NAS filer of the stand-in: its configuration line, the image stream it writes and
// reads, differentials, the table of contents, and restores that never leave their folder.
#include "peers/server/svfiler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace sv {
namespace {

// Exercises the filer functions on byte streams built by hand and on real folders. The free
// helpers put a stream together, the magic first and then the records, with every number high byte
// first. The folder tests make the round trip instead: FilerMakeImage turns a folder into bytes,
// FilerReadImage turns these into entries, and FilerWriteImage needs both to fill a destination.
// The entries of a full image also yield the base listing for a differential.
void Put(std::vector<unsigned char>* v, uint64_t n, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) v->push_back(static_cast<unsigned char>(n >> (8 * i)));
}
// One record of an image stream built by hand.
void Rec(std::vector<unsigned char>* v, const std::string& path, uint32_t mode, const std::string& data) {
  // The lengths precede what they measure: a one-letter name with one byte of data takes 2 + 1 + 4
  // + 8 + 8 + 1 = 24 bytes.
  Put(v, path.size(), 2);
  v->insert(v->end(), path.begin(), path.end());
  Put(v, mode, 4);
  Put(v, 1700000000, 8);
  Put(v, data.size(), 8);
  v->insert(v->end(), data.begin(), data.end());
}
std::vector<unsigned char> Magic() { return {'N', 'A', 'S', 'I', 'M', 'G', '1', '\n'}; }

TEST(FilerLine, NamesNodeFileSystemTypeAndFolder) {
  struct Row {
    const char* line;
    bool ok;
  } rows[] = {
      {"node1 /vol1 WAFL /tmp/x", true},      {"NODE1 /vol1 WAFL", false},
      {"NODE1 vol1 WAFL /tmp/x", false},      {"NODE1 /vol1 WAFL tmp/x", false},
      {"NODE1 /vol1 WAFL /tmp/x more", false}, {"NODE1 / WAFL /tmp/x", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    FilerFs f;
    std::string err;
    EXPECT_EQ(ParseFilerLine(r.line, &f, &err) == 0, r.ok) << err;
    // Fields are compared for accepted lines only, and with fixed values, so another accepted row
    // must name the same node, file system and folder. The lower-case node1 has to come out as
    // NODE1.
    if (r.ok) {
      EXPECT_EQ(f.node, "NODE1");
      EXPECT_EQ(f.fs, "/vol1");
      EXPECT_EQ(f.folder, "/tmp/x");
    }
  }
}

TEST(FilerImage, TheReaderTakesOnlyWholeStreamsOfRelativeNames) {
  struct Row {
    const char* name;
    std::vector<unsigned char> bytes;
    bool ok;
  };
  std::vector<Row> rows;
  auto make = [](std::initializer_list<std::tuple<std::string, uint32_t, std::string>> recs) {
    std::vector<unsigned char> v = Magic();
    for (const auto& [p, m, d] : recs) Rec(&v, p, m, d);
    return v;
  };
  rows.push_back({"a file and a folder with a file", make({{"a", S_IFREG | 0644, "x"}, {"d", S_IFDIR | 0755, ""},
                                                           {"d/b", S_IFREG | 0600, "yz"}}), true});
  // The magic alone is a whole stream with no entries, not an error.
  rows.push_back({"empty image", Magic(), true});
  rows.push_back({"absolute name", make({{"/etc/x", S_IFREG | 0644, "x"}}), false});
  rows.push_back({"dot dot", make({{"d", S_IFDIR | 0755, ""}, {"d/../x", S_IFREG | 0644, "x"}}), false});
  rows.push_back({"a parent not given before", make({{"d/x", S_IFREG | 0644, "x"}}), false});
  rows.push_back({"a link", make({{"l", S_IFLNK | 0777, "target"}}), false});
  rows.push_back({"the same name twice", make({{"a", S_IFREG | 0644, "x"}, {"a", S_IFREG | 0644, "y"}}), false});
  std::vector<unsigned char> cut = make({{"a", S_IFREG | 0644, "hello"}});
  // The record still announces 5 bytes of data while only 4 follow, so the reader must check the
  // length against what is left.
  cut.pop_back();
  rows.push_back({"data cut short", cut, false});
  rows.push_back({"no magic", std::vector<unsigned char>{'x'}, false});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<FilerEntry> out;
    EXPECT_EQ(FilerReadImage(r.bytes.data(), r.bytes.size(), &out) == 0, r.ok);
  }
}

class FilerFolders : public ::testing::Test {
 protected:
  std::string Dir(const std::string& name) {
    const std::string d = tmp_.path() + "/" + name;
    std::filesystem::create_directories(d);
    return d;
  }
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before an image is made. An existing file is replaced.
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  TestTempDir tmp_{"filer"};
};

TEST_F(FilerFolders, AFullImageRestoresTheFolderAndADifferentialOnlyWhatChanged) {
  const std::string src = Dir("src"), dst = Dir("dst");
  Write(src + "/a", "alpha");
  std::filesystem::create_directory(src + "/sub");
  Write(src + "/sub/b", "beta");
  Write(src + "/empty", "");
  symlink("/etc/passwd", (src + "/link").c_str());
  std::vector<unsigned char> full;
  std::string err;
  ASSERT_EQ(FilerMakeImage(src, nullptr, &full, &err), 0) << err;
  std::vector<FilerEntry> entries;
  ASSERT_EQ(FilerReadImage(full.data(), full.size(), &entries), 0);
  // Stops the test here on a wrong count, because the checks below index up to entry 3.
  ASSERT_EQ(entries.size(), 4u) << "the link stays out";
  std::vector<TocEntry> toc = FilerToc(entries);
  ASSERT_EQ(toc.size(), 4u);
  // The path sub/b splits after its last slash and gains a leading one; a top-level name gets "/"
  // alone.
  EXPECT_EQ(toc[3].hl, "/sub/");
  EXPECT_EQ(toc[3].ll, "b");
  EXPECT_EQ(toc[2].objType, 2);
  EXPECT_EQ(toc[0].hl, "/");

  // Changed and new files go into the differential; unchanged ones stay out.
  Write(src + "/a", "alpha, changed");
  Write(src + "/sub/c", "new");
  // The base comes from the entries of the full image, so it holds the state before the two writes
  // above.
  const FilerListing base = FilerListingOf(entries);
  std::vector<unsigned char> diff;
  ASSERT_EQ(FilerMakeImage(src, &base, &diff, &err), 0) << err;
  std::vector<FilerEntry> changed;
  ASSERT_EQ(FilerReadImage(diff.data(), diff.size(), &changed), 0);
  std::vector<std::string> paths;
  for (const FilerEntry& e : changed) paths.push_back(e.path);
  // The unchanged sub is listed because the reader refuses sub/c unless its parent came before;
  // sub/b and empty are left out.
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "sub", "sub/c"})) << "folders always, files when changed";

  // The full image goes first, since its older "alpha" must not land on top of the changed text.
  // The second restore meets a and sub already in place.
  ASSERT_EQ(FilerWriteImage(dst, full.data(), entries, &err), 0) << err;
  ASSERT_EQ(FilerWriteImage(dst, diff.data(), changed, &err), 0) << err;
  EXPECT_EQ(testReadFile(dst + "/a"), "alpha, changed");
  // This file is not in the differential, so it shows that the second restore leaves unlisted
  // files alone.
  EXPECT_EQ(testReadFile(dst + "/sub/b"), "beta");
  EXPECT_EQ(testReadFile(dst + "/sub/c"), "new");
  EXPECT_TRUE(std::filesystem::exists(dst + "/empty"));
  EXPECT_FALSE(std::filesystem::exists(dst + "/link"));
}

TEST_F(FilerFolders, ARestoreNeverGoesThroughALinkInTheDestination) {
  const std::string src = Dir("src"), dst = Dir("dst"), outside = Dir("outside");
  std::filesystem::create_directory(src + "/sub");
  Write(src + "/sub/b", "beta");
  // The image holds sub as a folder, but here that name leads to outside; following it would
  // create outside/b.
  symlink(outside.c_str(), (dst + "/sub").c_str());
  std::vector<unsigned char> img;
  std::string err;
  ASSERT_EQ(FilerMakeImage(src, nullptr, &img, &err), 0) << err;
  std::vector<FilerEntry> entries;
  ASSERT_EQ(FilerReadImage(img.data(), img.size(), &entries), 0);
  // The names in the image are acceptable and reading succeeds, so the refusal has to come from
  // the restore looking at the destination.
  EXPECT_NE(FilerWriteImage(dst, img.data(), entries, &err), 0);
  EXPECT_FALSE(std::filesystem::exists(outside + "/b")) << "nothing written outside the destination";
}

}  // namespace
}  // namespace sv
