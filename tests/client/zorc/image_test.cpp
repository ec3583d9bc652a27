// The image commands run by zorc against the stand-in, with the contract image plug-in
// in the install folder's plug-in directory: QUERY IMAGE, RESTORE IMAGE into a file
// (new, existing, a folder), DELETE BACKUP OBJTYPE=IMAGE, and BACKUP IMAGE's refusals;
// on loop devices with the real image plug-in: backups of raw and mounted volumes and
// their restores.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "zorc_proc.h"

namespace zorctest {
namespace {

// The mount point holding path.
std::string mountPointOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "";
  std::string p = std::filesystem::canonical(path).string();
  while (p != "/") {
    std::string up = std::filesystem::path(p).parent_path().string();
    struct stat ust {};
    if (stat(up.c_str(), &ust) != 0 || ust.st_dev != st.st_dev) break;
    p = up;
  }
  return p;
}

class ImageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    if (geteuid() != 0) GTEST_SKIP() << "image operations need the superuser";
    tree_ = tmp_.file("tree");
    ASSERT_EQ(mkdir(tree_.c_str(), 0755), 0);
    ASSERT_TRUE(testWriteFile(tree_ + "/a", "alpha\n"));
    store_ = tmp_.file("store");
    ASSERT_EQ(mkdir(store_.c_str(), 0700), 0);
    srv_ = std::make_unique<Server>(tmp_.file("srv"), "funcbits = 6 10 15 16 18 19 21 23 26 29\n");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), "");
    const std::string plugins = inst_->dir() + "/plugins";
    ASSERT_EQ(mkdir(plugins.c_str(), 0755), 0);
    std::filesystem::copy_file(plugin(), plugins + "/libPiImage");
    chmod((plugins + "/libPiImage").c_str(), 0755);
    // The file space the images belong to is registered by a file backup.
    Result r = Zorc({"incremental", tree_ + "/"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    fs_ = mountPointOf(tree_);
    ASSERT_FALSE(fs_.empty());
  }
  // The plug-in the install folder gets.
  virtual const char* plugin() const { return ZOR_IMAGE_CONTRACT_PLUGIN; }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input, {"ZOR_TEST_IMAGE_STORE=" + store_});
  }
  void addImage(uint32_t id, int state, const std::string& bytes) {
    std::ofstream(store_ + "/img." + std::to_string(id), std::ios::binary) << bytes;
    std::ofstream(store_ + "/index", std::ios::app)
        << id << " " << state << " " << bytes.size() << " 2026 3 " << id << " 10 0 0 " << fs_ << "\n";
  }
  std::string calls() { return testReadFile(store_ + "/calls.log"); }

  TestTempDir tmp_{"zorcimage"};
  std::string tree_, store_, fs_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_F(ImageCommands, QueryImageListsTheImagesOfTheStore) {
  addImage(1, 2, "old");
  addImage(2, 1, "new image");
  Result r = Zorc({"query", "image", fs_, "-inactive"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1167)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  A  " + fs_), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  I  " + fs_), std::string::npos) << r.out;
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=" + fs_ + " state=255"), std::string::npos) << calls();
  // The secret never reaches the plug-in's options text.
  const std::string log = calls();
  const size_t opts = log.find(" opts=");
  ASSERT_NE(opts, std::string::npos) << log;
  EXPECT_EQ(log.find("secret1", opts), std::string::npos) << log;
  EXPECT_NE(calls().find("opts=-IGNOREFAIL=YES -FASTQUERYBACKUP=NO"), std::string::npos) << calls();
}

// Without an operand the images of every file space of the node are listed.
TEST_F(ImageCommands, QueryImageWithoutAnOperandListsEveryFileSpacesImages) {
  addImage(1, 1, "image one");
  Result r = Zorc({"query", "image"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1167)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  A  " + fs_), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(Msg(1302, "*", "", "")), std::string::npos) << r.out;
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=" + fs_ + " "), std::string::npos) << calls();
}

// QUERY IMAGE refuses a wildcard operand before any plug-in query; a file space without
// images ends with the nothing-found code, not with a made-up "no such object" line.
TEST_F(ImageCommands, QueryImageRefusesWildcardsAndReportsAnEmptyList) {
  Result r = Zorc({"query", "image", fs_ + "*"});
  EXPECT_NE(r.code, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(Msg(1081, (fs_ + "*").c_str())), std::string::npos) << r.out << r.err;
  EXPECT_EQ(calls().find("piImgBeginQuery"), std::string::npos) << calls();
  r = Zorc({"query", "image", fs_});
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=" + fs_), std::string::npos) << calls();
  EXPECT_EQ(r.out.find(Msg(1302, fs_.c_str(), "", "")), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(Msg(1167)), std::string::npos) << r.out;
}

// Without the image plug-in QUERY IMAGE says so with 1168 and asks nothing.
TEST_F(ImageCommands, QueryImageWithoutThePluginPrints1168) {
  std::filesystem::remove(inst_->dir() + "/plugins/libPiImage");
  Result r = Zorc({"query", "image", fs_});
  EXPECT_NE(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find(Msg(1168)), std::string::npos) << r.out << r.err;
}

TEST_F(ImageCommands, RestoreImageIntoFiles) {
  const std::string bytes(200000, 'i');
  addImage(1, 1, bytes);
  // A new file: no question.
  const std::string fresh = tmp_.file("fresh.img");
  Result r = Zorc({"restore", "image", fs_, fresh, "-imagetofile"});
  EXPECT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_TRUE(testReadFile(fresh) == bytes) << r.out << r.err << calls();
  EXPECT_EQ(r.out.find(Msg(11321, fresh.c_str())), std::string::npos) << r.out;
  // An existing file: asked with 15548; "n" leaves it alone.
  ASSERT_TRUE(testWriteFile(fresh, "kept"));
  r = Zorc({"restore", "image", fs_, fresh, "-imagetofile"}, "n\n");
  EXPECT_EQ(r.code, 8) << r.out << r.err;  // the command's 0, raised by warning 1074
  EXPECT_NE(r.out.find(Msg(1074)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Msg(15548, fresh.c_str())), std::string::npos) << r.out;
  EXPECT_EQ(testReadFile(fresh), "kept");
  r = Zorc({"restore", "image", fs_, fresh, "-imagetofile"}, "y\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(testReadFile(fresh) == bytes);
  // A folder is refused with 1049 on standard error.
  const std::string dir = tmp_.file("adir");
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  r = Zorc({"restore", "image", fs_, dir, "-imagetofile"});
  EXPECT_EQ(r.code, 12);
  EXPECT_NE(r.err.find(Msg(1049, dir.c_str())), std::string::npos) << r.out << r.err;
}

// RESTORE IMAGE with INCREMENTAL reconciles the file space with the image's point in time
// afterwards (from the image's backup date), unless the image holds no file system (type 0)
// or one of type 47. The image is dated after every file backup: nothing to bring back.
TEST_F(ImageCommands, RestoreImageIncrementalReconcilesTheFileSpaceAfterTheImage) {
  struct Row {
    const char* name;
    uint32_t fsType;
    bool incremental;
    bool reconciled;
  };
  const Row rows[] = {
      {"an image of a file system", 31, true, true},
      {"an image without a file system", 0, true, false},
      {"an image of type 47", 47, true, false},
      {"without INCREMENTAL", 31, false, false},
  };
  const std::string bytes(70000, 'r');
  std::ofstream(store_ + "/img.1", std::ios::binary) << bytes;
  for (const Row& row : rows) {
    std::ofstream(store_ + "/index", std::ios::trunc) << "1 1 " << bytes.size() << " 2030 3 1 10 0 0 " << fs_ << " "
                                                      << row.fsType << "\n";
    const std::string out = tmp_.file(std::string("recon") + std::to_string(row.fsType) + (row.incremental ? "i" : ""));
    const std::string trace = out + ".trace";
    std::vector<std::string> args = {"restore", "image", fs_, out, "-imagetofile", "-traceflags=restore",
                                     "-tracefile=" + trace};
    if (row.incremental) args.push_back("-incremental");
    Result r = Zorc(args);
    EXPECT_EQ(r.code, 0) << row.name << r.out << r.err << calls();
    EXPECT_TRUE(testReadFile(out) == bytes) << row.name;
    const std::string log = testReadFile(trace);
    EXPECT_EQ(log.find("DoImageRestore: reconciling '" + fs_ + "'") != std::string::npos, row.reconciled)
        << row.name << log;
  }
}

TEST_F(ImageCommands, DeleteBackupOfImagesAsksFirst) {
  addImage(1, 1, "img");
  Result r = Zorc({"delete", "backup", fs_, "-objtype=image"}, "n\n");
  // The images found are confirmed before anything is deleted; "n" stops the command.
  EXPECT_EQ(r.code, 8) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1074)), std::string::npos) << r.out;
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=" + fs_ + " state=1"), std::string::npos) << calls();
}

TEST_F(ImageCommands, DeleteBackupOfImagesQueuesTheRequest) {
  addImage(1, 1, "img");
  Result r = Zorc({"delete", "backup", fs_, "-objtype=image", "-noprompt"});
  EXPECT_EQ(r.out.find(Msg(1074)), std::string::npos) << r.out;
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=" + fs_ + " state=1"), std::string::npos)
      << r.out << r.err << calls();
  EXPECT_NE(calls().find("piImgEndQuery"), std::string::npos) << calls();
}

// The image commands write their own entry line under ENTER, and no entry/exit pair.
TEST_F(ImageCommands, TheImageCommandsTraceOneEntryLine) {
  addImage(1, 1, "img");
  const struct {
    std::vector<std::string> args;
    const char* entry;  // null: none of its own
    const char* function;
  } rows[] = {
      {{"backup", "image", fs_}, "=========> Entering ZrcSelImage()", "ZrcSelImage"},
      {{"delete", "backup", fs_, "-objtype=image", "-noprompt"}, "=========> Entering ZrcDeleteImage()",
       "ZrcDeleteImage"},
      {{"restore", "image", fs_, tmp_.file("nowhere"), "-imagetofile"}, nullptr, "ZrcImageRestore"},
  };
  int n = 0;
  for (const auto& r : rows) {
    const std::string trace = tmp_.file("enter" + std::to_string(++n) + ".trace");
    std::vector<std::string> args = r.args;
    args.push_back("-traceflags=enter,exit");
    args.push_back("-tracefile=" + trace);
    Zorc(args, "n\n");
    const std::string t = testReadFile(trace);
    if (r.entry) {
      EXPECT_NE(t.find(r.entry), std::string::npos) << r.function << "\n" << t.substr(0, 4000);
    }
    EXPECT_EQ(t.find(std::string("ENTER =====> ") + r.function), std::string::npos) << t.substr(0, 4000);
    EXPECT_EQ(t.find(std::string("EXIT  <===== ") + r.function), std::string::npos) << t.substr(0, 4000);
  }
}

TEST_F(ImageCommands, BackupImageRefusals) {
  // Without operands and an empty DOMAIN.IMAGE: 1155.
  Result r = Zorc({"backup", "image"});
  EXPECT_EQ(r.code, 12);
  EXPECT_NE(r.err.find(Msg(1155)), std::string::npos) << r.out << r.err;
  // Without the plug-in: 1168 before the session is checked.
  std::filesystem::remove(inst_->dir() + "/plugins/libPiImage");
  r = Zorc({"backup", "image", "/dev/null"});
  EXPECT_EQ(r.code, 12);
  EXPECT_NE(r.err.find(Msg(1168)), std::string::npos) << r.out << r.err;
}


TEST_F(ImageCommands, DeleteBackupWithPickListsTheImagesOfTheDeleteType) {
  addImage(1, 2, "old");
  addImage(2, 1, "new");
  Result r = Zorc({"delete", "backup", fs_, "-objtype=image", "-pick", "-deltype=inactive", "-noprompt"}, "1\no\n");
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=" + fs_ + " state=2"), std::string::npos)
      << r.out << r.err << calls();
  // Only the inactive image is offered, under the delete title, in the image layout:
  // the state three blanks before the file system.
  EXPECT_NE(r.out.find("Image backups: mark the images to delete"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  I   " + fs_), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("  A   " + fs_), std::string::npos) << r.out;
  // The window left without a choice deletes nothing, says nothing of it and ends 0.
  r = Zorc({"delete", "backup", fs_, "-objtype=image", "-pick", "-noprompt"}, "q\n");
  EXPECT_NE(calls().find("piImgBeginQuery version=3 fs=" + fs_ + " state=1"), std::string::npos) << calls();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(Msg(1074)), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("QJS"), std::string::npos) << r.err;
}

// RESTORE IMAGE -PICK left without a choice, or confirmed with nothing marked, restores
// nothing, says nothing of it and ends 0.
TEST_F(ImageCommands, RestoreImagePickLeftWithoutAChoiceRestoresNothing) {
  addImage(1, 1, std::string(4096, 'i'));
  const std::string dest = tmp_.file("picked.img");
  for (const char* answer : {"q\n", "o\n"}) {
    SCOPED_TRACE(answer);
    Result r = Zorc({"restore", "image", fs_, dest, "-imagetofile", "-pick"}, answer);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(Msg(1074)), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dest)) << r.out;
  }
}

TEST_F(ImageCommands, PickWithoutImagesEndsTheQueryAndFails) {
  Result r = Zorc({"delete", "backup", fs_, "-objtype=image", "-pick"}, "");
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_NE(calls().find("piImgEndQuery"), std::string::npos) << calls();
}

// The value of the final statistics line that starts with label, trimmed.
std::string StatValue(const std::string& out, const std::string& label) {
  const size_t at = out.rfind(label);
  if (at == std::string::npos) return "";
  std::string v = out.substr(at + label.size(), out.find('\n', at) - at - label.size());
  while (!v.empty() && v.front() == ' ') v.erase(0, 1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
  return v;
}

// Two 64 MiB loop devices, when this host lets the test make them, and the real image
// plug-in.
class ImageOnLoopDevices : public ImageCommands {
 protected:
  const char* plugin() const override { return ZOR_IMAGE_PLUGIN; }
  void SetUp() override {
    ImageCommands::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (std::system("losetup -f >/dev/null 2>&1") != 0) GTEST_SKIP() << "no loop device can be made here";
    for (int i = 0; i < 2; ++i) {
      const std::string file = tmp_.file("disk" + std::to_string(i));
      std::ofstream(file).close();
      ASSERT_EQ(truncate(file.c_str(), 64 << 20), 0);
      dev_[i] = capture("losetup --find --show " + file);
      if (dev_[i].empty()) GTEST_SKIP() << "losetup could not attach " << file;
    }
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + dev_[0] + " >/dev/null 2>&1").c_str()), 0);
  }
  void TearDown() override {
    if (!mounted_.empty()) std::system(("umount " + mounted_ + " >/dev/null 2>&1").c_str());
    for (const std::string& d : dev_)
      if (!d.empty()) std::system(("losetup -d " + d + " >/dev/null 2>&1").c_str());
  }
  static std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // An image of the raw first device on the server.
  void storeFirstDevice() {
    Result r = Zorc({"backup", "image", dev_[0]});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
  }
  std::string dev_[3];
  std::string mounted_;
};

TEST_F(ImageOnLoopDevices, RestoreImageOntoAnUnmountedDevice) {
  ASSERT_NO_FATAL_FAILURE(storeFirstDevice());
  Result r = Zorc({"restore", "image", dev_[0], dev_[1], "-noprompt"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(std::system(("cmp -s " + dev_[0] + " " + dev_[1]).c_str()), 0) << r.out;
}

// BACKUP IMAGE of the raw first device stores one image, QUERY IMAGE lists it, and
// RESTORE IMAGE puts it onto the second device byte for byte, also with verification.
TEST_F(ImageOnLoopDevices, BackupImageOfARawVolumeSendsItOnceAndItComesBack) {
  Result r = Zorc({"backup", "image", dev_[0]});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The plug-in's notice, in the catalogue's words.
  EXPECT_NE((r.out + r.err).find("Static image backup of volume " + dev_[0]), std::string::npos) << r.out << r.err;
  // The volume's bytes are counted once: what went is the volume with a little framing,
  // uncompressed.
  const std::string sent = StatValue(r.out, "Total number of bytes transferred:");
  ASSERT_NE(sent.find(" MB"), std::string::npos) << r.out;
  const double mb = std::stod(sent);
  EXPECT_GE(mb, 64.0) << r.out;
  EXPECT_LT(mb, 65.0) << r.out;
  EXPECT_EQ(StatValue(r.out, "Objects compressed by:"), "0%") << r.out;
  r = Zorc({"query", "image", dev_[0]});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(dev_[0]), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RAW"), std::string::npos) << r.out;
  r = Zorc({"restore", "image", dev_[0], dev_[1], "-noprompt", "-verifyimage"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(std::system(("cmp -s " + dev_[0] + " " + dev_[1]).c_str()), 0) << r.out;
}

// -IMAGETOFILE writes the image into a new file, equal to the volume.
TEST_F(ImageOnLoopDevices, RestoreImageToAFileGivesTheVolumeBytes) {
  ASSERT_NO_FATAL_FAILURE(storeFirstDevice());
  const std::string file = tmp_.file("image.out");
  Result r = Zorc({"restore", "image", dev_[0], file, "-imagetofile", "-noprompt"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(std::system(("cmp -s " + dev_[0] + " " + file).c_str()), 0) << r.out;
}

// DELETE BACKUP OBJTYPE=IMAGE removes the whole family: the stand-in keeps none of it.
TEST_F(ImageOnLoopDevices, DeleteBackupRemovesTheImageFamily) {
  ASSERT_NO_FATAL_FAILURE(storeFirstDevice());
  Result r = Zorc({"delete", "backup", dev_[0], "-objtype=image", "-noprompt"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = Zorc({"query", "image", dev_[0]});
  EXPECT_EQ(r.out.find("RAW"), std::string::npos) << r.out;
  srv_->stop();  // the stand-in holds its inventory locked while it runs
  const std::string rows = capture("sqlite3 " + tmp_.file("srv") +
                                   "/data/inventory.db \"SELECT objtype, state FROM objects WHERE hl LIKE '%KVTImage-SUN%'\"");
  EXPECT_EQ(rows, "") << rows;
  // The query reads the inventory: the file backup of the set-up is there.
  const std::string all = capture("sqlite3 " + tmp_.file("srv") + "/data/inventory.db \"SELECT count(*) FROM objects\"");
  EXPECT_FALSE(all.empty() || all == "0") << all;
}

TEST_F(ImageOnLoopDevices, AMountedDestinationIsRefusedAndKept) {
  ASSERT_NO_FATAL_FAILURE(storeFirstDevice());
  ASSERT_EQ(std::system(("mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 " + dev_[1] + " >/dev/null 2>&1").c_str()), 0);
  const std::string mp = tmp_.file("mnt");
  ASSERT_EQ(mkdir(mp.c_str(), 0755), 0);
  // Read-only: the file system itself writes nothing while the test compares bytes.
  ASSERT_EQ(std::system(("mount -o ro " + dev_[1] + " " + mp).c_str()), 0);
  mounted_ = mp;
  std::system("sync");
  const std::string before = capture("md5sum " + dev_[1]);
  Result r = Zorc({"restore", "image", dev_[0], dev_[1], "-noprompt"});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(Msg(43507, dev_[0].c_str(), "", "")), std::string::npos) << r.out << r.err;
  EXPECT_EQ(capture("md5sum " + dev_[1]), before);
}


// A mounted volume is backed up by its mount point; read-only, so its bytes stay those the
// restore must reproduce.
TEST_F(ImageOnLoopDevices, BackupImageOfAMountedVolumeComesBackOntoTheSecondDevice) {
  const std::string mp = tmp_.file("mnt");
  ASSERT_EQ(mkdir(mp.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("mount -o ro,noload " + dev_[0] + " " + mp).c_str()), 0);
  mounted_ = mp;
  Result r = Zorc({"backup", "image", mp});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_EQ(std::system(("umount " + mp).c_str()), 0);
  mounted_.clear();
  r = Zorc({"restore", "image", mp, dev_[1], "-noprompt"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(std::system(("cmp -s " + dev_[0] + " " + dev_[1]).c_str()), 0) << r.out;
}

// A static backup of a volume mounted read-write remounts it read-only while it reads
// and read-write after: a file written after the backup lands, and the restore gives the
// bytes of the moment of the backup.
TEST_F(ImageOnLoopDevices, AStaticBackupOfAMountedVolumeRemountsItReadOnlyAndBack) {
  const std::string mp = tmp_.file("mnt");
  ASSERT_EQ(mkdir(mp.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("mount " + dev_[0] + " " + mp).c_str()), 0);
  mounted_ = mp;
  ASSERT_TRUE(testWriteFile(mp + "/f", "before the image\n"));
  std::system("sync");
  Result r = Zorc({"backup", "image", mp});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string opts = capture("findmnt -n -o OPTIONS " + mp);
  EXPECT_EQ(opts.rfind("rw", 0), 0u) << opts;
  ASSERT_EQ(std::system(("umount " + mp).c_str()), 0);
  mounted_.clear();
  r = Zorc({"restore", "image", mp, dev_[1], "-noprompt"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_EQ(std::system(("mount -o ro,noload " + dev_[1] + " " + mp).c_str()), 0);
  mounted_ = mp;
  EXPECT_EQ(testReadFile(mp + "/f"), "before the image\n");
}

// After a complete progressive incremental of the volume's file space, an image
// incremental by date is refused before anything reaches the plug-in.
TEST_F(ImageOnLoopDevices, IncrementalByImageDateRefusesAFileSpaceWithProgressiveIncrementals) {
  const std::string mp = tmp_.file("mnt");
  ASSERT_EQ(mkdir(mp.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("mount " + dev_[0] + " " + mp).c_str()), 0);
  mounted_ = mp;
  ASSERT_TRUE(testWriteFile(mp + "/f", "file on the volume\n"));
  Result r = Zorc({"incremental", mp});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  r = Zorc({"backup", "image", mp, "-mode=incremental"});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(Msg(41434, mp.c_str(), "", "")), std::string::npos) << r.out << r.err;
}

// A DOMAIN entry that is a mount point is a whole file system: the incremental backs it up
// and records its date; one below a mount point is refused.
TEST_F(ImageOnLoopDevices, ADomainMountPointIsIncrementedWholeAndDated) {
  const std::string mp = tmp_.file("mnt");
  ASSERT_EQ(mkdir(mp.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("mount " + dev_[0] + " " + mp).c_str()), 0);
  mounted_ = mp;
  ASSERT_EQ(mkdir((mp + "/d").c_str(), 0755), 0);
  ASSERT_TRUE(testWriteFile(mp + "/d/f", "file on the volume\n"));
  inst_->Options(srv_->port(), "   DOMAIN " + mp + "\n");
  Result r = Zorc({"incremental"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(mp + "/d/f"), std::string::npos) << r.out;
  r = Zorc({"query", "filespace"});
  const size_t line = r.out.find(" " + mp + "\n");
  ASSERT_NE(line, std::string::npos) << r.out;
  const std::string row = r.out.substr(r.out.rfind('\n', line) + 1, line - r.out.rfind('\n', line));
  EXPECT_EQ(row.find("00/00/0"), std::string::npos) << row;
  inst_->Options(srv_->port(), "   DOMAIN " + mp + "/d\n");
  r = Zorc({"incremental", "-testflags=disableconsistentrc"});
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_EQ(r.err, Msg(1071, (mp + "/d").c_str()) + Msg(1149));
}

// A destination larger than the image: with -noprompt the image goes onto its start; a user
// who answers no to the question leaves the device as it was.
TEST_F(ImageOnLoopDevices, ALargerDestinationIsAskedForFirst) {
  ASSERT_NO_FATAL_FAILURE(storeFirstDevice());
  const std::string file = tmp_.file("disk2");
  std::ofstream(file).close();
  ASSERT_EQ(truncate(file.c_str(), 128 << 20), 0);
  dev_[2] = capture("losetup --find --show " + file);
  if (dev_[2].empty()) GTEST_SKIP() << "losetup could not attach " << file;
  const std::string before = capture("md5sum " + dev_[2]);
  Result r = Zorc({"restore", "image", dev_[0], dev_[2]}, "y\nn\n");
  EXPECT_NE(r.code, 0) << r.out << r.err;
  EXPECT_EQ(capture("md5sum " + dev_[2]), before);
  r = Zorc({"restore", "image", dev_[0], dev_[2], "-noprompt"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(std::system(("cmp -s -n " + std::to_string(64 << 20) + " " + dev_[0] + " " + dev_[2]).c_str()), 0);
}

TEST_F(ImageOnLoopDevices, RestoreImageWithPickOntoTheSecondDevice) {
  ASSERT_NO_FATAL_FAILURE(storeFirstDevice());
  Result r = Zorc({"restore", "image", dev_[0], dev_[1], "-pick", "-noprompt"}, "1\no\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(std::system(("cmp -s " + dev_[0] + " " + dev_[1]).c_str()), 0) << r.out;
}

// Ctrl-C at RESTORE IMAGE's pick window ends the run by its own exit, with the stop's
// code and message, nothing restored and the terminal as it was found.
TEST_F(ImageCommands, CtrlCAtThePickWindowEndsTheRun) {
  addImage(1, 1, std::string(4096, 'i'));
  const std::string dest = tmp_.file("interrupted.img");
  Terminal t(*inst_, {"restore", "image", fs_, dest, "-imagetofile", "-pick", "-password=secret1"}, 24, 200,
             {"TERM=dumb", "ZOR_TEST_IMAGE_STORE=" + store_});
  const bool asked = t.Expect("O confirms the marks");
  ASSERT_TRUE(asked) << t.output();
  t.Type("\x03");
  const int code = t.Finish();
  EXPECT_EQ(code, 8) << t.output();
  EXPECT_NE(t.output().find(Head(2820)), std::string::npos) << t.output();
  EXPECT_TRUE(t.SettingsAsFound()) << t.output();
  EXPECT_FALSE(std::filesystem::exists(dest)) << t.output();
}

}  // namespace
}  // namespace zorctest
