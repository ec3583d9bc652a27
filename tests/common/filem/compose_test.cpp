// File-name composition, caches, editing and delimiter functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <ctime>
#include <memory>

#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fio/fsinfo.h"
#include "common/unx/fs/psrest.h"
#include "common/ut/date.h"

namespace {

struct FsNameDeleter {
  void operator()(fileSpec_t* s) const { fmDeleteFileSpec(s); }
};
using FSpec = std::unique_ptr<fileSpec_t, FsNameDeleter>;
FSpec make(const char* fs, const char* hl, const char* ll) { return FSpec(fmNewFileSpec(fs, hl, ll)); }

struct ComposeCase {
  const char* what;
  const char* fs;
  const char* hl;
  const char* ll;
  const char* fullName;
  const char* fullPath;
  const char* braced;
  const char* ntw;
  int root;  // after fmGetFullName
};

const ComposeCase kCompose[] = {
    {"root fs is omitted", "/", "/etc", "/passwd", "/etc/passwd", "/etc", "{/}/etc/passwd", "/etc/passwd", 0},
    {"root alone", "/", "", "", "/", "/", "{/}", "", 1},
    {"root with file only", "/", "", "/x", "/x", "/", "{/}/x", "/x", 0},
    {"mount point file", "/home", "/u/docs", "/a.txt", "/home/u/docs/a.txt", "/home/u/docs",
     "{/home}/u/docs/a.txt", "home/u/docs/a.txt", 0},
    {"star path is dropped", "/home", "*", "/a", "/home/a", "/home*", "{/home}*/a", "home*/a", 0},
    {"star path alone stays", "/home", "*", "", "/home*", "/home*", "{/home}*", "home*", 1},
    {"file space only", "/home", "", "", "/home", "/home", "{/home}", "home", 1},
    {"server-side name without slash", "FS1", "\\dir", "\\f", "FS1\\dir\\f", "FS1\\dir", "{FS1}\\dir\\f",
     "\\FS1\\dir\\f", 0},
    {"long-path prefix gets a backslash", "\\\\?\\C:", "", "", "\\\\?\\C:\\", "\\\\?\\C:",
     "{\\\\?\\C:}", "\\\\\\?\\C:", 1},
};

class Compose : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, AllForms) {
  const ComposeCase& c = GetParam();
  FSpec s = make(c.fs, c.hl, c.ll);
  ASSERT_TRUE(s);
  EXPECT_STREQ(fmGetFullName(s.get()), c.fullName);
  EXPECT_EQ(s->fnIsRoot, c.root);
  EXPECT_STREQ(fmGetFullPath(s.get()), c.fullPath);
  EXPECT_STREQ(fmGetFullBracedName(s.get()), c.braced);
  EXPECT_STREQ(fmGetNTWFullName(s.get()), c.ntw);
}

INSTANTIATE_TEST_SUITE_P(Table, Compose, ::testing::ValuesIn(kCompose),
                         [](const auto& info) {
                           std::string n = info.param.what;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(ComposeForms, ServerFormWithServerNameAndAlias) {
  FSpec s = make("VOL1", "/d", "/f");
  ASSERT_EQ(fmSetNTWServer(s.get(), "/filer"), 0);
  EXPECT_STREQ(s->serverName, "filer");
  EXPECT_STREQ(fmGetNTWFullName(s.get()), "filer\\VOL1/d/f");
  // The alias form names the actual volume in the server form.
  ASSERT_EQ(fmSetActualVolName(s.get(), "REAL"), 0);
  s->useVolAlias = 1;
  s->ntwFullNameValid = 0;
  EXPECT_STREQ(fmGetNTWFullName(s.get()), "filer\\REAL/d/f");
}

TEST(ComposeForms, DriveLetterAndVirtualMountPointPrefixes) {
  FSpec s = make("/home", "/u", "/a");
  fmSetDriveLetter(s.get(), 'c');
  EXPECT_EQ(s->driveLetter, 'C');
  EXPECT_STREQ(fmGetFullName(s.get()), "/home/u/a") << "drive letter counts only for a local fs";
  s->fsIsLocal = 1;
  s->fullNameValid = 0;
  EXPECT_STREQ(fmGetFullName(s.get()), "C:/u/a");
  EXPECT_STREQ(fmGetFullBracedName(s.get()), "{C:}/u/a");
  s->fsIsVMP = 1;
  fmSetVolume(s.get(), "\\\\srv");
  s->fullNameValid = 0;
  EXPECT_STREQ(fmGetFullName(s.get()), "\\/srv/u/a");
}

TEST(ComposeForms, AliasAndActualNames) {
  FSpec s = make("/real/fs", "/u", "/a");
  ASSERT_EQ(fmSetVolNameAlias(s.get(), "ALIAS"), 0);
  ASSERT_EQ(fmUseVolNameAlias(s.get()), 0);
  EXPECT_EQ(s->useVolAlias, 1);
  EXPECT_STREQ(s->fs, "ALIAS");
  EXPECT_STREQ(s->actualVolName, "/real/fs");
  EXPECT_STREQ(fmGetActualFileSpace(s.get()), "/real/fs");
  EXPECT_STREQ(fmGetFullName(s.get()), "ALIAS/u/a");
  EXPECT_STREQ(fmGetActualFullName(s.get()), "/real/fs/u/a");
  EXPECT_STREQ(fmGetActualFullPath(s.get()), "/real/fs/u");
  EXPECT_EQ(s->useVolAlias, 1);
  // Back to the actual form.
  ASSERT_EQ(fmUseVolNameAlias(s.get()), 0);
  EXPECT_EQ(s->useVolAlias, 0);
  EXPECT_STREQ(s->fs, "/real/fs");
  EXPECT_EQ(s->actualVolName, nullptr);
  EXPECT_STREQ(fmGetFullName(s.get()), "/real/fs/u/a");
  EXPECT_STREQ(fmGetActualFullName(s.get()), "/real/fs/u/a");
  // fmSetSpecUseVolAlias switches once and stores the mark.
  EXPECT_EQ(fmSetSpecUseVolAlias(s.get(), 1), 0);
  EXPECT_STREQ(s->fs, "ALIAS");
  EXPECT_EQ(fmSetSpecUseVolAlias(s.get(), 0), 0);
  EXPECT_STREQ(s->fs, "/real/fs");
  EXPECT_EQ(fmUseVolNameAlias(nullptr), 109);
}

TEST(ComposeForms, NameSpaceEightReversesComponents) {
  FSpec s = make(".fs", ".a", ".b");
  s->nameSpace = FM_NAMESPACE_NDS;
  EXPECT_STREQ(fmGetFullName(s.get()), ".b.a.fs");
  char text[] = ".x\\.y.z";
  EXPECT_EQ(fmNDSReverse(text), 0);
  EXPECT_STREQ(text, ".z.x\\.y") << "an escaped '.' stays inside its component";
  char text2[] = ".x\\\\.y";
  EXPECT_EQ(fmNDSReverse(text2), 0);
  EXPECT_STREQ(text2, ".y.x\\\\") << "an escaped backslash does not escape the '.'";
  EXPECT_EQ(fmNDSReverse(nullptr), 0);
}

TEST(Caches, FileNameChangeKeepsThePathCache) {
  FSpec s = make("/home", "/u", "/a");
  char* path = fmGetFullPath(s.get());
  char* name = fmGetFullName(s.get());
  EXPECT_EQ(fmGetFullName(s.get()), name) << "cached";
  ASSERT_EQ(fmSetFileName(s.get(), "/b"), 0);
  EXPECT_EQ(s->fullPathValid, 1);
  EXPECT_EQ(fmGetFullPath(s.get()), path);
  EXPECT_EQ(s->fullNameValid, 0);
  EXPECT_STREQ(fmGetFullName(s.get()), "/home/u/b");
  ASSERT_EQ(fmSetPathName(s.get(), "/v"), 0);
  EXPECT_EQ(s->fullPathValid, 0);
  EXPECT_STREQ(fmGetFullPath(s.get()), "/home/v");
}

struct CacheCase {
  const char* what;
  int part;
  bool pathKept;
  const char* fs;
  const char* hl;
  const char* ll;
};

const CacheCase kConCat[] = {
    {"part 0 extends fs", 0, false, "/homeX", "/u", "/a"},
    {"part 1 extends hl", 1, false, "/home", "/uX", "/a"},
    {"part 2 extends ll", 2, true, "/home", "/u", "/aX"},
    {"part 3 does nothing", 3, true, "/home", "/u", "/a"},
    {"part 4 does nothing", 4, true, "/home", "/u", "/a"},
    {"part 9 does nothing", 9, true, "/home", "/u", "/a"},
    {"part 5 extends alt path", 5, false, "/home", "/u", "/a"},
    {"part 6 extends alt file", 6, true, "/home", "/u", "/a"},
    {"part 7 prefixes the server", 7, false, "/srv\\/home", "/u", "/a"},
};

class ConCat : public ::testing::TestWithParam<CacheCase> {};

TEST_P(ConCat, EditsAndInvalidates) {
  const CacheCase& c = GetParam();
  FSpec s = make("/home", "/u", "/a");
  fmSetNTWServer(s.get(), "srv");
  fmSetAltPathName(s.get(), "/alt");
  fmSetAltFileName(s.get(), "/af");
  ASSERT_NE(fmGetFullName(s.get()), nullptr);
  ASSERT_NE(fmGetFullPath(s.get()), nullptr);
  ASSERT_NE(fmGetNTWFullName(s.get()), nullptr);
  ASSERT_EQ(fmConCat(s.get(), "X", c.part), 0);
  EXPECT_STREQ(s->fs, c.fs);
  EXPECT_STREQ(s->hl, c.hl);
  EXPECT_STREQ(s->ll, c.ll);
  EXPECT_STREQ(s->altPathName, c.part == 5 ? "/altX" : "/alt");
  EXPECT_STREQ(s->altFileName, c.part == 6 ? "/afX" : "/af");
  EXPECT_EQ(s->fullNameValid, 0);
  EXPECT_EQ(s->ntwFullNameValid, 0);
  EXPECT_EQ(s->fullPathValid, c.pathKept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ConCat, ::testing::ValuesIn(kConCat), [](const auto& info) {
  std::string n = info.param.what;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(Editing, MoveHLtoLL) {
  FSpec s = make("/home", "/a/b", "");
  ASSERT_NE(fmGetFullPath(s.get()), nullptr);
  EXPECT_EQ(fmMoveHLtoLL(s.get()), 0);
  EXPECT_STREQ(s->hl, "/a");
  EXPECT_STREQ(s->ll, "/b");
  EXPECT_EQ(s->fullPathValid, 0);
  FSpec n = make("/home", "abc", "/x");
  EXPECT_EQ(fmMoveHLtoLL(n.get()), 0);
  EXPECT_STREQ(n->hl, "abc") << "no delimiter: unchanged";
  EXPECT_STREQ(n->ll, "/x");
  // An escaped delimiter is not a place to cut.
  FSpec e = make("/home", "/a/b\\/c", "");
  e->escapeChar = '\\';
  EXPECT_EQ(fmMoveHLtoLL(e.get()), 0);
  EXPECT_STREQ(e->hl, "/a");
  EXPECT_STREQ(e->ll, "/b\\/c");
}

TEST(Editing, SwapAltNameAndUpperCase) {
  FSpec s = make("/home", "/u", "/a");
  fmSetAltPathName(s.get(), "/alt");
  fmSetAltFileName(s.get(), "/f");
  EXPECT_EQ(fmSwapAltName(s.get()), 0);
  EXPECT_STREQ(s->hl, "/alt");
  EXPECT_STREQ(s->ll, "/f");
  EXPECT_STREQ(s->altPathName, "/u");
  EXPECT_STREQ(s->altFileName, "/a");
  EXPECT_EQ(fmUpperCaseFullName(s.get()), 0);
  EXPECT_STREQ(s->fs, "/home") << "the file space keeps its case";
  EXPECT_STREQ(s->hl, "/ALT");
  EXPECT_STREQ(s->ll, "/F");
  FSpec empty = make("/x", "", "");
  EXPECT_EQ(fmUpperCaseFullName(empty.get()), 0);
}

TEST(Delimiters, CountAndFind) {
  EXPECT_EQ(fmCountDelimiters("/a/b/c", '/', 0), 3);
  const char* t = "/a/b/c";
  EXPECT_EQ(fmDirectoryAtCount(t, 3, '/', 0), t + 4);
  EXPECT_EQ(fmDirectoryAtCount(t, 4, '/', 0), nullptr);
  EXPECT_EQ(fmDirectoryAtCount(t, 0, '/', 0), t);
  EXPECT_EQ(fmDirectoryAtCount("abc", 0, '/', 0), nullptr);
  // With an escape: "\/" is no delimiter, "\\/" is one, a leading "\/" is one.
  EXPECT_EQ(fmCountDelimiters("/a\\/b", '/', '\\'), 1);
  EXPECT_EQ(fmCountDelimiters("/a\\\\/b", '/', '\\'), 2);
  EXPECT_EQ(fmCountDelimiters("\\/b", '/', '\\'), 1);
  const char* s = "x/y";
  EXPECT_EQ(fmIsDelimiterCheck(s, s + 1, '/', 0), 1);
  EXPECT_EQ(fmIsDelimiterCheck(s, s, '/', 0), 0);
  char buf[] = "a\\b\\c";
  EXPECT_EQ(fmConvertCharacter(buf, 3, '\\', '/'), 0);
  EXPECT_STREQ(buf, "a/b\\c");
}

TEST(Delimiters, SettersInvalidateTheCaches) {
  FSpec s = make("/home", "/u", "/a");
  ASSERT_NE(fmGetFullName(s.get()), nullptr);
  ASSERT_NE(fmGetFullPath(s.get()), nullptr);
  EXPECT_EQ(fmSetDirDelimiter(s.get(), '\\'), 0);
  EXPECT_STREQ(s->dirDelimiterStr, "\\");
  EXPECT_EQ(s->fullNameValid + s->fullPathValid + s->ntwFullNameValid, 0);
  EXPECT_EQ(fmSetVolDelimiter(s.get(), "::x"), 0);
  EXPECT_STREQ(s->volDelimiter, "::");
  EXPECT_EQ(fmSetDelimiters(s.get(), 5), 0);
}

struct SetterCase {
  const char* what;
  int (*set)(fileSpec_t*, const char*);
  char* fileSpec_t::*field;
  const char* in;
  const char* out;  // null: the field becomes null
};

const SetterCase kSetters[] = {
    {"volume drops one trailing slash", fmSetVolume, &fileSpec_t::volume, "vol//", "vol/"},
    {"server drops one leading slash", fmSetNTWServer, &fileSpec_t::serverName, "//srv", "/srv"},
    {"null text becomes empty", fmSetNTWAgent, &fileSpec_t::targetService, nullptr, ""},
    {"hfs name empty becomes null", fmSetMacHfsFsName, &fileSpec_t::macHfsFsName, "", nullptr},
    {"hfs name", fmSetMacHfsFsName, &fileSpec_t::macHfsFsName, "h", "h"},
    {"actual volume drops trailing slash", fmSetActualVolume, &fileSpec_t::actualVolume, "v/", "v"},
    {"filer host", fmSetFilerHost, &fileSpec_t::filerHost, "host", "host"},
    {"encryption key null is empty", fmSetClientEncrKey, &fileSpec_t::clientEncrKey, nullptr, ""},
};

class Setters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(Setters, Rule) {
  const SetterCase& c = GetParam();
  FSpec s = make("/home", "/u", "/a");
  EXPECT_EQ(c.set(s.get(), c.in), 0);
  if (c.out == nullptr)
    EXPECT_EQ(s.get()->*c.field, nullptr);
  else
    EXPECT_STREQ(s.get()->*c.field, c.out);
}

INSTANTIATE_TEST_SUITE_P(Table, Setters, ::testing::ValuesIn(kSetters), [](const auto& info) {
  std::string n = info.param.what;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(Setters, MissingObjectCodes) {
  EXPECT_EQ(fmSetFileSpace(nullptr, "x"), 109);
  EXPECT_EQ(fmSetBaseSnapshot(nullptr, "x"), 0);
  EXPECT_EQ(fmSetVolNameAlias(nullptr, "x"), 109);
  EXPECT_EQ(fmSetSnapHandle(nullptr, 1), 102);
  EXPECT_EQ(fmSetActualDriveLetter(nullptr, 'a'), 109);
  FSpec s = make("/home", "", "");
  EXPECT_EQ(fmSetDeltaFileName(s.get(), nullptr), 109);
  EXPECT_EQ(fmSetSystemObjectName(nullptr, "x"), 109);
  EXPECT_EQ(fmGetSnapHandle(nullptr), 0u);
  EXPECT_EQ(fmGetFilerHost(nullptr), nullptr);
  EXPECT_EQ(fmGetActualFileSpace(nullptr), nullptr);
  EXPECT_EQ(fmSetFSStatusFlagBits(nullptr), -1);
  EXPECT_EQ(fmIsFileSizeChecked(nullptr), 1);
  EXPECT_EQ(fmIsFileSizeChecked(s.get()), 0);
  fmSetFsBasicType(nullptr, 3);  // traced, no effect
  EXPECT_EQ(fmGetFullName(nullptr), nullptr);
}

int statAsFat(fileSpec_t*, uint32_t* basicType, int32_t* caseSensitive) {
  *basicType = FS_BASIC_PCFS;
  *caseSensitive = 0;
  return 0;
}

// The platform hooks change nothing and ask for no size check; the file layer holds
// every size a file offset reaches on every file system.
TEST(FileSystemStatus, HooksAnswerNoCheckAndEverySizeIsSupported) {
  const uint64_t k4G = 0xFFFFFFFFull;
  const struct {
    const char* name;
    const char* fs;
    bool fat;
    int holds4G, holds5G, holdsPastOffsets;
  } rows[] = {
      {"the root file system", "/", false, 1, 1, 0},
      {"a FAT file system", "/", true, 1, 1, 0},
      {"a file space that is not there", "/no/such/space", false, 1, 1, 0},
  };
  for (const auto& r : rows) {
    fmSetStatFSFn(r.fat ? statAsFat : nullptr);
    FSpec s = make(r.fs, "/d", "/f");
    EXPECT_EQ(fmSetFSStatusFlagBits(s.get()), 0) << r.name;
    EXPECT_EQ(fmIsFileSizeChecked(s.get()), 0) << r.name;
    EXPECT_EQ(fioIsFilesizeSupported(s.get(), k4G), r.holds4G) << r.name;
    EXPECT_EQ(fioIsFilesizeSupported(s.get(), k4G + 1), r.holds5G) << r.name;
    EXPECT_EQ(fioIsFilesizeSupported(s.get(), 1ull << 63), r.holdsPastOffsets) << r.name;
  }
  fmSetStatFSFn(nullptr);
}

TEST(Setters, CountedAndWideForms) {
  FSpec s = make("/home", "", "");
  EXPECT_EQ(fmzSetPathName(s.get(), "/abcdef", 3), 0);
  EXPECT_STREQ(s->hl, "/ab");
  EXPECT_EQ(fmzSetFileName(s.get(), "/x", 10), 0);
  EXPECT_STREQ(s->ll, "/x");
  EXPECT_EQ(fmSetFileSpace(s.get(), L"/w"), 0);
  EXPECT_STREQ(s->fs, "/w");
  EXPECT_EQ(fmSetVirtualFSName(s.get(), L"virt"), 0);
  EXPECT_STREQ(s->virtualFSName, "virt");
  char* real = fmGetRealVolume(s.get());
  ASSERT_NE(real, nullptr);
  EXPECT_STREQ(real, "");
}

TEST(Setters, SnapshotTimeText) {
  FSpec s = make("/home", "", "");
  fmSetBaseSnapshotTime(s.get(), 0);
  char out[64] = "unchanged";
  fmGetBaseTimeStampStr(s.get(), out);
  EXPECT_STRNE(out, "unchanged");
  nfDate epoch{};
  struct tm tm {};
  time_t zero = 0;
  gmtime_r(&zero, &tm);
  dateConvert(&tm, &epoch);
  char expected[64];
  EXPECT_STREQ(out, dateNfDateToString(&epoch, expected));
  fmGetDiffTimeStampStr(nullptr, out);  // nothing happens
}

int fakeStat(fileSpec_t*, uint32_t* type, int32_t* cs) {
  *type = 31;
  *cs = 0;
  return 0;
}
int failingStat(fileSpec_t*, uint32_t*, int32_t*) { return 124; }

// Without a replacement the file layer's examination answers, which loading the
// library installs; with none installed the examination fails.
TEST(FileSystemStatus, TheInstalledExaminationAnswersWithoutAReplacement) {
  fmSetStatFSFn(nullptr);
  FSpec s = make("/", "", "");
  uint32_t type = 0;
  int32_t cs = -1;
  ASSERT_EQ(fmStatFS(s.get(), &type, &cs), 0);
  fioStatFSInfo info{};
  ASSERT_EQ(fioStatFS(s.get(), &info), 0);
  EXPECT_EQ(type, info.basicType);
  EXPECT_EQ(cs, static_cast<int32_t>(info.bIsFSCaseSensitive));

  const fmStatFSFn_t installed = fmInstallStatFS(nullptr);
  EXPECT_NE(installed, nullptr);
  EXPECT_EQ(fmStatFS(s.get(), &type, &cs), 131);
  fmSetStatFSFn(fakeStat);
  EXPECT_EQ(fmStatFS(s.get(), &type, &cs), 0) << "a replacement needs no installed examination";
  EXPECT_EQ(type, 31u);
  fmSetStatFSFn(nullptr);
  fmInstallStatFS(installed);
  EXPECT_EQ(fmStatFS(s.get(), &type, &cs), 0);
}

TEST(CaseSensitivity, FromTheFileSystemOrGiven) {
  FSpec s = make("/home", "", "");
  fmSetStatFSFn(fakeStat);
  fmSetFSCaseSensitivity(s.get());
  EXPECT_EQ(s->bIsFSCaseSensitive, 0);
  fmSetStatFSFn(failingStat);
  fmSetFSCaseSensitivity(s.get(), 1);
  fmSetFSCaseSensitivity(s.get());
  EXPECT_EQ(s->bIsFSCaseSensitive, 1) << "a failed examination leaves the value";
  fmSetStatFSFn(nullptr);
  s->bIsFSCaseSensitive = 7;
  EXPECT_EQ(fmGetbIsCaseSensitive(s.get()), 7);
  EXPECT_DEATH(fmGetbIsCaseSensitive(nullptr), "fileSpec != NULL");
}

// A local file-system table entry gives its case sensitivity; without one the file
// system is asked as by the one-argument form.
TEST(CaseSensitivity, FromATableEntry) {
  for (int32_t v : {0, 1}) {
    FSpec s = make("/", "/d", "/f");
    fmSetFSCaseSensitivity(s.get(), 1 - v);
    _CorrCInfo entry{};
    entry.caseSensitive = v;
    fmSetFSCaseSensitivity(s.get(), &entry);
    EXPECT_EQ(fmGetbIsCaseSensitive(s.get()), v);
  }
  FSpec asked = make("/", "/d", "/f");
  FSpec plain = make("/", "/d", "/f");
  fmSetFSCaseSensitivity(asked.get(), 7);
  fmSetFSCaseSensitivity(plain.get(), 7);
  fmSetFSCaseSensitivity(asked.get(), static_cast<const _CorrCInfo*>(nullptr));
  fmSetFSCaseSensitivity(plain.get());
  EXPECT_EQ(asked->bIsFSCaseSensitive, plain->bIsFSCaseSensitive);
}

}  // namespace
