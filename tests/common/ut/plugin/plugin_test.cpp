// The plug-in loader over real shared libraries in a private plug-in folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/filem/fmname.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/svc/plugin.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a private plug-in folder and points the loader at it. A test installs its
// libraries first and then calls piInitGlobalPluginTable, which fills the one global table from
// what it finds there.
class PluginTable : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zorpiXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // mkdtemp creates the folder with mode 0700. The loader refuses a folder that others can write
    // to, so the mode is set outright and does not depend on the umask.
    chmod(dir.c_str(), 0755);
    psSetPluginDir(dir.c_str());
  }
  void TearDown() override {
    // Several tests have already terminated the table themselves, so this call must also work when
    // no table is left. It comes before the files behind the table are deleted.
    piGlobalTerminate();
    psSetPluginDir(nullptr);
    fs::remove_all(dir);
  }
  // Copies a built library under its bare name, without .so. The mode is set after the copy, so
  // neither the source file's bits nor the umask affect it.
  void install(const char* name, mode_t mode = 0755) {
    std::string to = dir + "/" + name;
    fs::copy_file(std::string(ZOR_TEST_PLUGIN_DIR) + "/" + name + ".so", to);
    chmod(to.c_str(), mode);
  }
  std::string dir;
};

TEST_F(PluginTable, EmptyFolderLeavesNoEntriesAndNoMarker) {
  piInitGlobalPluginTable(nullptr);
  piTable* t = getPiGlobalTableHandle();
  // Even with nothing to load there is a table with a support record; the absent marker is what
  // tells it from a filled one.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->first, nullptr);
  EXPECT_NE(t->marker, PI_TABLE_MARKER);
  EXPECT_EQ(t->support->status, 0xC1020000u);
}

TEST_F(PluginTable, ValidPluginsGetHandlesInOrder) {
  install("libPiAImage");
  install("libPiBNas");
  install("libPiCNoQuery");  // no piQueryApp: skipped, no handle
  install("libPiDEncrypt");
  install("libOther");       // not a candidate name
  std::FILE* junk = std::fopen((dir + "/libPiJunk").c_str(), "w");
  std::fputs("not a library", junk);
  std::fclose(junk);
  piInitGlobalPluginTable(nullptr);
  piTable* t = getPiGlobalTableHandle();
  ASSERT_EQ(t->marker, PI_TABLE_MARKER);
  uint16_t h[8];
  ASSERT_EQ(piGetPluginEntries(t, 0, 0, h), 3);
  // Handles count up from 1313 over the accepted plug-ins only. The library without piQueryApp
  // leaves no gap, so A, B and D get 1313, 1314 and 1315.
  EXPECT_EQ(h[0], 1313);
  EXPECT_EQ(h[1], 1314);
  EXPECT_EQ(h[2], 1315);
  piInfoBlock b;
  ASSERT_EQ(piGetPluginInfo(t, 1315, &b), 1);
  EXPECT_EQ(b.type, PI_TYPE_ENCRYPTION);
  EXPECT_EQ(piGetPluginEntries(t, 0, PI_TYPE_NAS, h), 1);
  EXPECT_EQ(h[0], 1314);
  // The second argument filters by function bits and the third by type, with 0 meaning no filter.
  // The test plug-ins report 0x5, that is 0x4 and 0x1, so 0x4 matches all three and 0x2 matches
  // none.
  EXPECT_EQ(piGetPluginEntries(t, 0x4, 0, h), 3);
  EXPECT_EQ(piGetPluginEntries(t, 0x2, 0, h), 0);
  // The caller's array needs room for 32 levels, the number that comes back in count.
  uint8_t levels[32], count = 0;
  piGetSupportArray(t, levels, &count);
  EXPECT_EQ(count, 32);
  EXPECT_EQ(levels[5], 10);
  EXPECT_EQ(levels[8], 22);
  EXPECT_EQ(levels[9], 255);
}

TEST_F(PluginTable, InfoBlockByVersion) {
  install("libPiAImage");  // 5.3: sub-level and version text
  install("libPiBNas");    // 5.2: three numbers only
  piInitGlobalPluginTable(nullptr);
  piInfoBlock a, n;
  ASSERT_EQ(piGetPluginInfo(getPiGlobalTableHandle(), 1313, &a), 1);
  ASSERT_EQ(piGetPluginInfo(getPiGlobalTableHandle(), 1314, &n), 1);
  EXPECT_EQ(a.subLevel, 9);
  EXPECT_STREQ(a.versionText, "v-text");
  // Both builds fill in sub-level 9 and "v-text", so the empty values here come from the loader,
  // which ignores these fields for the older release.
  EXPECT_EQ(n.subLevel, 0);
  EXPECT_STREQ(n.versionText, "");
  EXPECT_EQ(std::string(a.libraryPath), dir + "/libPiAImage");
  EXPECT_EQ(piGetPluginInfo(getPiGlobalTableHandle(), 0, &a), 0);
  EXPECT_EQ(piGetPluginInfo(getPiGlobalTableHandle(), 9999, &a), 0);
}

TEST_F(PluginTable, ObjectsRunTheInitEntryPoint) {
  install("libPiAImage");
  install("libPiBNas");
  install("libPiDEncrypt");
  piInitGlobalPluginTable(nullptr);
  piTable* t = getPiGlobalTableHandle();
  piInitIn_t in{};
  piInitOut_t out{};
  // Starts at a value that none of the checks below expect, so a result that was never stored is
  // noticed.
  int rc = -1;
  Plugin_t* img = new_PiObj(t, 1313, &in, &out, &rc);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(rc, 0);
  // The plug-in writes its own call counter into this field, so a second run of the entry point
  // would give 2. The counter belongs to the loaded library, which each test copies into a new
  // folder.
  EXPECT_EQ(out.structVersion, 1);  // the init entry point ran once
  EXPECT_EQ(img->info.type, PI_TYPE_IMAGE);
  EXPECT_NE(img->functions.slot[0], nullptr);
  EXPECT_NE(GlobalImageTerminateP, nullptr);
  destroy_PiObj(img);
  EXPECT_EQ(new_PiObj(t, 1314, &in, &out, &rc), nullptr);
  EXPECT_EQ(rc, 7);  // the plug-in's own code
  // Encryption plug-ins are listed in the table and have a handle, yet no object can be made from
  // them.
  EXPECT_EQ(new_PiObj(t, 1315, &in, &out, &rc), nullptr);
  EXPECT_EQ(rc, PI_RC_NOT_SUPPORTED);
  // An unknown handle and a null table have different codes, and both return null without an
  // object to destroy.
  EXPECT_EQ(new_PiObj(t, 4242, &in, &out, &rc), nullptr);
  EXPECT_EQ(rc, PI_RC_NO_HANDLE);
  EXPECT_EQ(new_PiObj(nullptr, 1313, &in, &out, &rc), nullptr);
  EXPECT_EQ(rc, PI_RC_BAD_TABLE);
  destroy_PiObj(nullptr);
}

// An object carries its own copy of the plug-in's specific record, which outlives the
// table.
TEST_F(PluginTable, AnObjectCarriesItsOwnSpecificRecord) {
  install("libPiESnap");
  piInitGlobalPluginTable(nullptr);
  piTable* t = getPiGlobalTableHandle();
  piInfoBlock b;
  ASSERT_EQ(piGetPluginInfo(t, 1313, &b), 1);
  ASSERT_NE(b.specific, nullptr);
  piInitIn_t in{};
  piInitOut_t out{};
  int rc = -1;
  Plugin_t* snap = new_PiObj(t, 1313, &in, &out, &rc);
  ASSERT_NE(snap, nullptr) << rc;
  ASSERT_NE(snap->info.specific, nullptr);
  EXPECT_NE(snap->info.specific, b.specific) << "a copy of its own";
  // Compared while the table still exists, since b.specific must not be read after
  // piGlobalTerminate.
  EXPECT_EQ(memcmp(snap->info.specific, b.specific, PI_SPECIFIC_SIZE), 0);
  piGlobalTerminate();
  const auto* rec = reinterpret_cast<const piSnapSpecific_t*>(snap->info.specific);
  // Reads the record after the table is gone. A shared pointer would be dangling here; 0x10 is the
  // value set in the plug-in's static record.
  EXPECT_EQ(rec->snapFuncMap, 0x10u);
  destroy_PiObj(snap);
}

// A type the loader does not know still gets a handle and an info block. It is turned down only
// when an object is requested.
TEST_F(PluginTable, UnknownTypeIsInvalidAndCannotBeInitialised) {
  install("libPiFOdd");
  piInitGlobalPluginTable(nullptr);
  piInfoBlock b;
  ASSERT_EQ(piGetPluginInfo(getPiGlobalTableHandle(), 1313, &b), 1);
  char name[32];
  EXPECT_STREQ(piGetPluginType(b.type, name), "Invalid");
  piInitIn_t in{};
  piInitOut_t out{};
  int rc = 0;
  EXPECT_EQ(new_PiObj(getPiGlobalTableHandle(), 1313, &in, &out, &rc), nullptr);
  EXPECT_EQ(rc, PI_RC_NOT_SUPPORTED);
}

TEST_F(PluginTable, FilesOthersCanChangeAreRefused) {
  // 0757 is the usual 0755 plus write permission for others, and that one bit keeps the library
  // out of the table.
  install("libPiAImage", 0757);
  install("libPiBNas");
  piInitGlobalPluginTable(nullptr);
  uint16_t h[4];
  ASSERT_EQ(piGetPluginEntries(getPiGlobalTableHandle(), 0, 0, h), 1);
  piInfoBlock b;
  // Uses the handle that was returned, so the check does not depend on whether the refused file
  // used up a number.
  piGetPluginInfo(getPiGlobalTableHandle(), h[0], &b);
  EXPECT_EQ(b.type, PI_TYPE_NAS);
}

TEST_F(PluginTable, FolderOthersCanChangeIsRefused) {
  install("libPiAImage");
  chmod(dir.c_str(), 0777);
  piInitGlobalPluginTable(nullptr);
  piTable* t = getPiGlobalTableHandle();
  EXPECT_EQ(t->first, nullptr);
  // Only the PI_ST_DIR_UNREADABLE bits are compared, as the status may carry others. The library
  // itself has a good mode, so the empty table is due to the folder.
  EXPECT_EQ(t->support->status & PI_ST_DIR_UNREADABLE, PI_ST_DIR_UNREADABLE);
  chmod(dir.c_str(), 0755);
}

TEST_F(PluginTable, SnapshotSpecificInfo) {
  install("libPiESnap");
  piInitGlobalPluginTable(nullptr);
  piInfoBlock b;
  ASSERT_EQ(piGetPluginInfo(getPiGlobalTableHandle(), 1313, &b), 1);
  ASSERT_NE(b.specific, nullptr);
  char text[200];
  // The text is built in the caller's buffer and copied into a string for searching. Only two of
  // its fields are checked, so others may be added or moved.
  std::string info = piGetPluginSpecificInfo(b.type, b.specific, text);
  EXPECT_NE(info.find("<Stack Position:Volume Manager>"), std::string::npos) << info;
  EXPECT_NE(info.find("<SnapFuncMap:0x00000010>"), std::string::npos) << info;
  // A null record gives the word NONE and not an empty text.
  EXPECT_STREQ(piGetPluginSpecificInfo(PI_TYPE_IMAGE, nullptr, text), "NONE");
}

TEST_F(PluginTable, TerminateForgetsTheTable) {
  install("libPiAImage");
  piInitGlobalPluginTable(nullptr);
  piTable* t = getPiGlobalTableHandle();
  piGlobalTerminate();
  EXPECT_EQ(getPiGlobalTableHandle(), nullptr);
  // A null table counts as having no entries, and the null output array is then not touched.
  EXPECT_EQ(piGetPluginEntries(nullptr, 0, 0, nullptr), 0);
  (void)t;
}

TEST(PluginTexts, SnapTypesAndProviders) {
  char out[512];
  // Each of these bits adds its name with nothing between them, so 0x3 gives two names run
  // together and 0 gives an empty string.
  EXPECT_STREQ(piGetSnapTypeStr(0x3, out), "Copy-On-WriteFull-copy");
  EXPECT_STREQ(piGetSnapTypeStr(0, out), "");
  EXPECT_STREQ(piGetSnapTypeStr(0x100 | 0x400, out), "Cancel Full-copyReverse Incremental-copy");
  // A provider number without a name is shown as the number itself.
  EXPECT_STREQ(piGetSnapProviderStr(13, out), "UNKNOWN:13");
  char t[32];
  EXPECT_STREQ(piGetPluginType(PI_TYPE_VCLOUD, t), "vCloud");
  // Agrees with new_PiObj, which answers PI_RC_NOT_SUPPORTED for an encryption plug-in.
  EXPECT_EQ(PiIsPluginSupported(PI_TYPE_ENCRYPTION), 0);
  EXPECT_EQ(PiIsPluginSupported(PI_TYPE_VCLOUD), 1);
}

}  // namespace

namespace {

TEST_F(PluginTable, ServiceInterfaceCreatesPluginObjects) {
  install("libPiAImage");
  install("libPiESnap");  // provider 3
  ClientUtil cu;
  // The global points to a local object, so it must be cleared before cu goes out of scope.
  // TearDown runs after that, which is why the table is terminated here, while the pointer is
  // still valid.
  ClientUtilP = &cu;
  piInitGlobalPluginTable(nullptr);
  int rc = -1;
  Plugin_t* img = cu.suCreatePluginObj(PI_TYPE_IMAGE, &rc);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(rc, 0);
  cu.suDestroyPluginObj(img);
  Plugin_t* snap = cu.suCreateSnapshotPluginObj(&rc, 3);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(rc, 0);
  cu.suDestroyPluginObj(snap);
  // A snapshot plug-in is loaded, but for provider 3; asking for 4 must not fall back to it.
  EXPECT_EQ(cu.suCreateSnapshotPluginObj(&rc, 4), nullptr);
  EXPECT_EQ(rc, PI_RC_NO_SNAP_PROVIDER);
  piGlobalTerminate();
  ClientUtilP = nullptr;
}

}  // namespace

namespace {

// The two expected columns differ only for a device name with a trailing slash: the image
// specification drops the slash and the restore specifications keep it.
struct ImgSpecRow {
  const char* name;
  const char* volume;
  const char* imageFs;    // psCreateImgFileSpec
  const char* restoreFs;  // psCreateImgRestSrcFileSpec and the volume destination
};

class ImageFileSpecs : public ::testing::TestWithParam<ImgSpecRow> {};

// Building a std::string from null is undefined, so null becomes a visible word that shows up in a
// failed comparison.
std::string text(const char* s) { return s ? s : "(null)"; }

TEST_P(ImageFileSpecs, FileSpaceIsTheVolumeWithEmptyPathAndName) {
  const ImgSpecRow& r = GetParam();
  fileSpec_t* img = psCreateImgFileSpec(r.volume);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(text(img->fs), r.imageFs);
  EXPECT_EQ(text(img->hl), "");
  EXPECT_EQ(text(img->ll), "");
  fmDeleteFileSpec(img);

  char buffer[PSOPER_BUF];
  // Filled with non-zero bytes so that a missing terminator or an untouched buffer makes the
  // comparison fail.
  std::memset(buffer, 'x', sizeof buffer);
  fileSpec_t* src = psCreateImgRestSrcFileSpec(r.volume, buffer);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(text(src->fs), r.restoreFs);
  EXPECT_STREQ(buffer, r.restoreFs);
  EXPECT_EQ(text(src->hl), "");

  fileSpec_t* dest = psCreateImgRestDestFileSpec(r.volume, src, 0);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(text(dest->fs), r.restoreFs);
  EXPECT_EQ(text(dest->ll), "");
  fmDeleteFileSpec(dest);
  fmDeleteFileSpec(src);
}

// A trailing slash is dropped only from a device below /dev: "/dev/" itself and mount points
// outside it keep theirs.
INSTANTIATE_TEST_SUITE_P(
    Volumes, ImageFileSpecs,
    ::testing::Values(ImgSpecRow{"DeviceWithTrailingSlash", "/dev/dsk/c0t0d0s1/", "/dev/dsk/c0t0d0s1", "/dev/dsk/c0t0d0s1/"},
                      ImgSpecRow{"DeviceWithoutSlash", "/dev/sda1", "/dev/sda1", "/dev/sda1"},
                      ImgSpecRow{"DevDirectoryItselfKeepsItsSlash", "/dev/", "/dev/", "/dev/"},
                      ImgSpecRow{"MountPointKeepsItsSlash", "/export/home/", "/export/home/", "/export/home/"},
                      ImgSpecRow{"MountPoint", "/export/home", "/export/home", "/export/home"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageSpecs, EmptyAndNullNamesGiveNoSpecification) {
  EXPECT_EQ(psCreateImgFileSpec(nullptr), nullptr);
  EXPECT_EQ(psCreateImgFileSpec(""), nullptr);
  char buffer[PSOPER_BUF] = "keep";
  EXPECT_EQ(psCreateImgRestSrcFileSpec(nullptr, buffer), nullptr);
  EXPECT_EQ(psCreateImgRestSrcFileSpec("", buffer), nullptr);
  // The refused calls must return before writing to the buffer.
  EXPECT_STREQ(buffer, "keep");
  // The buffer is optional; with null the specification is still made.
  fileSpec_t* src = psCreateImgRestSrcFileSpec("/dev/sda1", nullptr);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(psCreateImgRestDestFileSpec("", src, 0), nullptr);
  EXPECT_EQ(psCreateImgRestDestFileSpec(nullptr, src, 1), nullptr);
  EXPECT_EQ(psCreateImgRestDestFileSpec("/tmp/image.out", nullptr, 1), nullptr);
  fmDeleteFileSpec(src);
}

// With imageToFile the destination is a restore destination: a file named by the
// operand, split at its mount point.
TEST(ImageSpecs, ImageToFileParsesTheDestination) {
  fileSpec_t* src = psCreateImgRestSrcFileSpec("/dev/sda1", nullptr);
  ASSERT_NE(src, nullptr);
  const std::string target = fs::temp_directory_path().string() + "/zor_image.out";
  fileSpec_t* dest = psCreateImgRestDestFileSpec(target.c_str(), src, 1);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(text(fmGetFullName(dest)), target);
  // The last part keeps its leading slash. Where the rest is split depends on how the temporary
  // folder is mounted, so only this part and the full name are checked.
  EXPECT_EQ(text(dest->ll), "/zor_image.out");
  fmDeleteFileSpec(dest);
  fmDeleteFileSpec(src);
}

}  // namespace
