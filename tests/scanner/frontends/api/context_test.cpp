// The API context: the logger's delivery, the install location from vep.ini or the
// caller, and VEP_init / VEP_free with their messages and codes.
#include <gtest/gtest.h>

#include <string>

#include "api_util.h"
#include "scanner/frontends/api/TemporaryDir.h"
#include "scanner/frontends/api/VepContext.h"
#include "scanner/frontends/api/VepLocation.h"
#include "scanner/frontends/api/VepLog.h"

namespace apitest {
namespace {

// Exercises the API context from its parts up to the whole: first the logger, then the folder
// lookup that logs through it, then VEP_init and VEP_free, which bring both together. Log output
// goes through Recorder, so the tests compare levels, function names and texts instead of internal
// state. The ini file is found below a root that vepIniSetRoot sets for the whole process, so the
// plain tests that set it also clear it again. The fixture tests write their ini and temporary
// folders below the fixture's own folder.
TEST(VepLog, LevelsLabelsAndUserData) {
  Recorder r;
  VEPlog log(3, Recorder::Callback, &r);
  log.traceMIN("one", "a %d", 1);
  log.traceMID("two", "b %s", "x");
  log.traceMAX("three", "c %S", L"wide");
  log.trace(7, "four", "d");
  ASSERT_EQ(r.messages.size(), 4U);
  EXPECT_EQ(r.All(), "0 3 one: a 1\n1 3 two: b x\n2 3 three: c wide\n7 3 four: d\n");
}

// Three loggers each lack something: quiet has a null callback, plain is built with no arguments
// and leveled has a level alone. Their calls must simply return.
TEST(VepLog, NothingIsDeliveredWithoutCallbackTextOrFormat) {
  Recorder r;
  VEPlog quiet(1, nullptr, &r), plain, leveled(4);
  quiet.traceMIN("f", "text");
  plain.traceMIN("f", "text");
  leveled.traceMIN("f", "text");
  VEPlog log(1, Recorder::Callback, &r);
  // The format is present, but the formatted result is empty, and that too keeps the callback from
  // being called.
  log.traceMIN("f", "%s", "");
  log.traceMIN("f", nullptr);
  EXPECT_TRUE(r.messages.empty()) << r.All();
  EXPECT_EQ(leveled.level, 4);
  EXPECT_EQ(plain.level, 0);
  // A wide text the locale cannot write cannot be formatted: the message is dropped.
  log.traceMIN("f", "x %S", L"\u00e9");
  // A plain message straight after the dropped one shows that a failed conversion leaves the
  // logger usable.
  log.traceMIN("f", "y");
  EXPECT_EQ(r.All(), "0 1 f: y\n");
}

// Each row is one ini text with the folder and the registration it must give. The key has to stand
// at the start of a line with one space before the equals sign; one space after it is skipped and
// what follows is kept as it is. An empty location means that no folder was found, and "/bin" is
// added to one that was.
TEST(VepLocation, HomeAndExploitersLines) {
  struct Case {
    const char* name;
    std::string ini;
    const char* location;
    int registered;
  } const cases[] = {
      {"no_space", "VEP_HomeDirectory =/opt/inv\n", "/opt/inv/bin", 0},
      {"one_space", "VEP_HomeDirectory = /opt/inv\n", "/opt/inv/bin", 0},
      {"second_space_stays", "VEP_HomeDirectory =  /opt/inv\n", " /opt/inv/bin", 0},
      {"carriage_return_stays", "VEP_HomeDirectory = /opt/inv\r\n", "/opt/inv\r/bin", 0},
      {"not_at_line_start", " VEP_HomeDirectory = /opt/inv\n", "", 0},
      {"no_space_before_equals", "VEP_HomeDirectory= /opt/inv\n", "", 0},
      {"later_line_wins", "VEP_HomeDirectory = /a\nother = x\nVEP_HomeDirectory = /b\n", "/b/bin", 0},
      {"slashes_collapse", "VEP_HomeDirectory = //opt///inv/\n", "/opt/inv/bin", 0},
      {"registered_between_empty_fields", "VEP_Exploiters = a::tester:\n", "", 1},
      {"registered_without_space", "VEP_Exploiters =tester\n", "", 1},
      {"prefix_is_not_a_name", "VEP_Exploiters = testerX:tes\n", "", 0},
      {"case_counts", "VEP_Exploiters = Tester\n", "", 0},
      {"later_line_never_clears", "VEP_Exploiters = tester\nVEP_Exploiters = other\n", "", 1},
      {"long_line_in_pieces",
       "VEP_HomeDirectory = /" + std::string(1100, 'x') + "\nVEP_Exploiters = tester\n",
       nullptr, 1},
  };
  for (const Case& c : cases) {
    scannertest::TempDir dir("vepini");
    mkdir((dir / "etc").c_str(), 0755);
    mkdir((dir / "etc/vep").c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(dir / "etc/vep/vep.ini", c.ini));
    vepIniSetRoot(dir.path().c_str());
    Recorder r;
    VEPlog log(1, Recorder::Callback, &r);
    VEPlocation where(&log, "tester", nullptr);
    // The root is process-wide, so it is cleared as soon as the constructor has read the file. The
    // getters below still answer from what was read.
    vepIniSetRoot(nullptr);
    // The null location stands for the long line. "VEP_HomeDirectory = /" is 21 characters, so a
    // first piece of 1023 leaves 1023 - 21 = 1002 of the 1100 x's. The other 98 come as a piece of
    // their own that matches no key, and the VEP_Exploiters line after it is still recognised.
    std::string expected = c.location ? c.location : "/" + std::string(1023 - 21, 'x') + "/bin";
    EXPECT_EQ(Narrow(where.getLocation().c_str()), expected) << c.name;
    EXPECT_EQ(where.isRegistered(), c.registered) << c.name;
    // The slash operator binds tighter than the plus, so the closing bracket belongs to the path
    // literal and ends up directly behind the file name.
    EXPECT_TRUE(r.Has(2, "VEPLocation::getSystemLocation()", "Opening a file [" + dir / "etc/vep/vep.ini]")) << c.name;
  }
}

// A folder from the caller replaces the one in the ini, but the ini is still read so that a
// difference can be reported. The given folder is used without adding "/bin".
TEST(VepLocation, GivenFolderWins) {
  scannertest::TempDir dir("vepini");
  mkdir((dir / "etc").c_str(), 0755);
  mkdir((dir / "etc/vep").c_str(), 0755);
  ASSERT_TRUE(scannertest::WriteFile(dir / "etc/vep/vep.ini", "VEP_HomeDirectory = /opt/inv\n"));
  vepIniSetRoot(dir.path().c_str());
  Recorder r;
  VEPlog log(1, Recorder::Callback, &r);
  VEPlocation given(&log, "tester", L"//srv///scan//bin");
  EXPECT_EQ(Narrow(given.getLocation().c_str()), "/srv/scan/bin");
  EXPECT_TRUE(r.Has(1, "VEPLocation::VEPLocation()",
                    "Default location [/opt/inv/bin] is different that specified one [/srv/scan/bin]"))
      << r.All();
  r.messages.clear();
  // Once its slashes are collapsed this equals the ini's /opt/inv/bin, so no difference may be
  // reported: the comparison has to come after normalizing. The messages were cleared above
  // because the first location did log one.
  VEPlocation same(&log, "tester", L"/opt//inv/bin");
  EXPECT_FALSE(r.Holds("is different")) << r.All();
  EXPECT_TRUE(r.Has(2, "VEPLocation::VEPLocation()", "VEP location [/opt/inv/bin]"));
  vepIniSetRoot(nullptr);
  // normalizeDir changes its argument in place and shortens a run of slashes at the end to one
  // slash; it does not remove it.
  std::wstring path = L"a//b///c////";
  VEPlocation::normalizeDir(path);
  EXPECT_EQ(path, L"a/b/c/");
}

class Context : public ApiTest {};

TEST_F(Context, NullArguments) {
  // A marker that is compared but never dereferenced. If VEP_init stored even a null before
  // rejecting its arguments, the marker would be gone.
  VEPCtx* ctx = reinterpret_cast<VEPCtx*>(0x1);
  EXPECT_EQ(VEP_init(nullptr, Recorder::Callback, &log, nullptr, nullptr, &ctx), 2);
  EXPECT_EQ(ctx, reinterpret_cast<VEPCtx*>(0x1)) << "nothing stored";
  EXPECT_TRUE(log.messages.empty());
  // A missing place for the result is code 3, the same code VEP_free gives for a null context,
  // while a missing exploiter name is 2.
  EXPECT_EQ(VEP_init("tester", Recorder::Callback, &log, nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(VEP_free(nullptr), 3);
}

TEST_F(Context, WithoutIniOrFolderItStillStarts) {
  VEPCtx* ctx = nullptr;
  std::wstring tmp = Wide(dir / "tmp");
  ASSERT_EQ(VEP_init("tester", Recorder::Callback, &log, tmp.c_str(), nullptr, &ctx), 0);
  ASSERT_NE(ctx, nullptr);
  // Collects the errors of every function and whatever VEP_init itself logs, in order of arrival.
  // Other messages of higher levels are left out, so they can change without breaking this test.
  std::vector<std::string> mine;
  for (const Message& m : log.messages)
    if (m.level == 0 || m.function == "VEP_init") mine.push_back(std::to_string(m.level) + " " + m.text);
  // The "init OK" line comes before the lookup and prints the folder argument as passed, hence
  // "(null)". The three level 0 lines that follow do not make the call fail.
  EXPECT_EQ(mine, (std::vector<std::string>{
                      "2 init OK, Exploiter: [tester] Version: [11/05/05vep_2.7.0.1001] VEP DIR[(null)]",
                      "0 Can't open file [" + dir / "etc/vep/vep.ini]",
                      "0 Exploiter not correctly registered",
                      "0 VEP not installed, please specify a directory",
                  }))
      << log.All();
  for (const Message& m : log.messages) EXPECT_EQ(m.logger, 1);
  // The context owns one folder below the temporary folder for as long as it lives, and VEP_free
  // removes it.
  EXPECT_EQ(LeftInTmp().size(), 1U);
  EXPECT_EQ(VEP_free(ctx), 0);
  EXPECT_TRUE(log.Has(2, "VEP_free", "Deinit for exploiter: [tester]"));
  EXPECT_TRUE(LeftInTmp().empty()) << "the context's folder is gone";
}

TEST_F(Context, RegisteredWithItsFolder) {
  mkdir((dir / "etc").c_str(), 0755);
  mkdir((dir / "etc/vep").c_str(), 0755);
  ASSERT_TRUE(scannertest::WriteFile(dir / "etc/vep/vep.ini",
                                     "VEP_HomeDirectory = " + dir.path() + "\nVEP_Exploiters = other:tester\n"));
  VEPCtx* ctx = nullptr;
  std::wstring tmp = Wide(dir / "tmp");
  ASSERT_EQ(VEP_init("tester", nullptr, nullptr, tmp.c_str(), nullptr, &ctx), 0) << "no callback: nothing fails";
  // The location is VEP_HomeDirectory with "/bin" added, here the test folder's own bin. The name
  // is found as the second entry of "other:tester".
  EXPECT_EQ(Narrow(ctx->location.c_str()), dir / "bin");
  EXPECT_EQ(VEP_free(ctx), 0);
}

TEST_F(Context, NoTemporaryFolderIsCodeSix) {
  VEPCtx* ctx = nullptr;
  // The parents of the temporary folder are missing too, so it cannot be created. The program
  // folder is given, which leaves the temporary folder as the one cause of code 6, and ctx must
  // stay null.
  std::wstring missing = Wide(dir / "no/such/tmp"), bin = Wide(dir / "bin");
  EXPECT_EQ(VEP_init("tester", Recorder::Callback, &log, missing.c_str(), bin.c_str(), &ctx), 6);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_TRUE(log.Has(2, "TemporaryDir::init()", "initialization failed [")) << log.All();
}

}  // namespace
}  // namespace apitest
