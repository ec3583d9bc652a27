// System-information report items written into a memory stream.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/ut/start/sysinfo.h"

namespace fs = std::filesystem;

namespace {

// Collects what a report function writes to a FILE* in memory, so that a test can compare it as a
// string. The object owns both the stream and the buffer behind it.
class Report {
 public:
  // The stream stores through the addresses of buf and len, so both must be initialised first.
  // Members are initialised in the order of their declaration, which is why f stands last.
  Report() : f(open_memstream(&buf, &len)) {}
  ~Report() {
    // Closing comes before freeing, because fclose may still write to the buffer and update buf;
    // the memory itself is the caller's to free.
    if (f) std::fclose(f);
    std::free(buf);
  }
  FILE* out() { return f; }
  std::string text() {
    // buf and len are brought up to date only by a flush or a close, so without this the text
    // could be stale or missing. More may be written afterwards and text() called again.
    std::fflush(f);
    return std::string(buf, len);
  }

 private:
  char* buf = nullptr;
  size_t len = 0;
  FILE* f;
};

std::string tempDir() {
  // mkdtemp replaces the X letters in place, so this has to be a writable array and not a pointer
  // to a literal. A failure gives an empty string.
  char t[] = "/tmp/zorsiXXXXXX";
  return mkdtemp(t) ? t : "";
}

TEST(SysInfo, EmptyItemsWriteOneLine) {
  Report r;
  QuerySystemInfoFILESNOTTOBACKUP(r.out());
  QuerySystemInfoREGISTRY(r.out());
  QuerySystemInfoSFP("x", r.out());
  QuerySystemInfoSYSTEMOBJECT(nullptr, r.out());
  // Four calls, four line breaks: each item with nothing to report still writes its one empty
  // line, whether its name is "x" or null.
  EXPECT_EQ(r.text(), "\n\n\n\n");
}

TEST(SysInfo, HeadingIsFramedBy79Equals) {
  Report r;
  siWriteHeader("ENV", r.out());
  std::string eq(79, '=');
  EXPECT_EQ(r.text(), eq + "\nENV\n" + eq + "\n");
}

TEST(SysInfo, FileItemWalksTheTreeDepthFirst) {
  std::string d = tempDir();
  fs::create_directory(d + "/sub");
  std::FILE* f = std::fopen((d + "/sub/a").c_str(), "w");
  std::fclose(f);
  Report r;
  QuerySystemInfoFILE(d.c_str(), r.out());
  std::string t = r.text();
  // The line break at the end of each search text matters: without it the search for the top
  // directory would also match the lines of the entries below it, whose paths begin the same way.
  size_t top = t.find("File name: " + d + "\n");
  size_t sub = t.find("File name: " + d + "/sub\n");
  size_t a = t.find("File name: " + d + "/sub/a\n");
  ASSERT_NE(top, std::string::npos) << t;
  ASSERT_NE(sub, std::string::npos) << t;
  ASSERT_NE(a, std::string::npos) << t;
  // A parent is reported before its contents, so the positions must rise from the directory to sub
  // and then to sub/a.
  EXPECT_LT(top, sub);
  EXPECT_LT(sub, a);
  EXPECT_NE(t.find("   File type:           directory\n"), std::string::npos);
  fs::remove_all(d);
}

TEST(SysInfo, MissingFileIsReported) {
  Report r;
  siGetFileInfo("/nonexistent-zor", "x", r.out());
  // rfind with position 0 can match only at the start, so this tests for a prefix and lets more
  // text follow. Error 2 is ENOENT, and the path shown is the directory and the name joined by a
  // slash.
  EXPECT_EQ(r.text().rfind("ERROR: lstat() for '/nonexistent-zor/x' failed, errno = 2\n", 0), 0u)
      << r.text();
}

TEST(SysInfo, PermissionLetters) {
  struct Row {
    mode_t mode;
    const char* want;
  } rows[] = {{S_IFREG | 04644, "rwSr--r--"}, {S_IFREG | 04755, "rwsr-xr-x"},
              {S_IFDIR | 01777, "rwxrwxrwt"}, {S_IFDIR | 01776, "rwxrwxrwT"},
              {S_IFREG | 02750, "rwxr-s---"}, {S_IFREG | 0, "---------"}};
  // The special bits share the place of an execute letter: small when execute is set too, capital
  // when it is not. 04755 gives the owner rws, but 04644 gives rwS, as 6 has no execute bit; 01777
  // ends in t and 01776 in T.
  for (const auto& row : rows) {
    struct stat st{};
    st.st_mode = row.mode;
    Report r;
    siWriteFileInfo("p", &st, r.out());
    EXPECT_NE(r.text().find(std::string("   Permissions:         ") + row.want + "\n"), std::string::npos)
        << std::oct << row.mode << "\n" << r.text();
  }
}

TEST(SysInfo, UnlimitedLimitPrintsInfinite) {
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_CPU, &rl), 0);
  // A soft limit may not exceed the hard one, so with a finite hard limit the soft limit could not
  // be made infinite and the expected text could not appear.
  if (rl.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "CPU limit has a hard maximum here";
  rlim_t saved = rl.rlim_cur;
  rl.rlim_cur = RLIM_INFINITY;
  ASSERT_EQ(setrlimit(RLIMIT_CPU, &rl), 0);
  Report r;
  siShowLimit("Max CPU seconds", RLIMIT_CPU, r.out());
  EXPECT_EQ(r.text(), "Max CPU seconds\n   Current limit: infinite\n   Maximum limit: infinite\n\n");
  // The limit belongs to the whole process, so the old soft value is put back for the tests that
  // follow.
  rl.rlim_cur = saved;
  setrlimit(RLIMIT_CPU, &rl);
}

TEST(SysInfo, PasswordsGivenToReexecutedCopiesAreHidden) {
  setenv("ZORC_PA_1234", "secret", 1);
  setenv("ZOR_SI_PLAIN", "shown", 1);
  Report r;
  QuerySystemInfoENV(r.out());
  std::string t = r.text();
  // The name stays in the report with nothing after the equals sign. The line breaks on both sides
  // make sure that the whole line is matched.
  EXPECT_NE(t.find("\nZORC_PA_1234=\n"), std::string::npos);
  EXPECT_EQ(t.find("secret"), std::string::npos);
  EXPECT_NE(t.find("\nZOR_SI_PLAIN=shown\n"), std::string::npos);
  unsetenv("ZORC_PA_1234");
}

TEST(SysInfo, OptionFilePasswordsAreMasked) {
  std::string d = tempDir();
  std::string p = d + "/zor.opt";
  std::FILE* f = std::fopen(p.c_str(), "w");
  std::fputs("SERVERNAME srv1\n  password   s3cr3t\nICATPASSWORD other\nPASSWORDACCESS generate\n", f);
  std::fclose(f);
  Report r;
  siWriteFile(p.c_str(), "r", r.out(), true);
  // The mask has eight asterisks for "s3cr3t" as for "other", so it does not give away the length.
  // Blanks before and after the keyword are kept, PASSWORDACCESS is not taken for PASSWORD, and
  // one empty line follows the file's text.
  EXPECT_EQ(r.text(),
            "SERVERNAME srv1\n  password   ********\nICATPASSWORD ********\nPASSWORDACCESS generate\n\n");
  Report missing;
  siWriteFile((d + "/none").c_str(), "r", missing.out());
  EXPECT_EQ(missing.text(), "Unable to open file '" + d + "/none' (it may not exist)\n\n");
  fs::remove_all(d);
}

// Every option whose value is a password is masked by what it is, in any case and any
// abbreviation an options file may use; its neighbours are not.
TEST(SysInfo, EverySecretOptionIsMasked) {
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"VMCPW vc-secret\n", "VMCPW ********\n"},
      {"vmcp   vc-secret\n", "vmcp   ********\n"},
      {"VCDPW cd-secret\n", "VCDPW ********\n"},
      {"VcdP\tcd-secret\n", "VcdP\t********\n"},
      {"PASSWORD pw-secret\n", "PASSWORD ********\n"},
      {"pas pw-secret\n", "pas ********\n"},
      {"ICATPASSWORD ic-secret\n", "ICATPASSWORD ********\n"},
      {"icatpass ic-secret\n", "icatpass ********\n"},
      {"ADLDAPPASSWORD other-secret\n", "ADLDAPPASSWORD ********\n"},
      {"VMCUSER admin\n", "VMCUSER admin\n"},
      {"VCDUSER admin\n", "VCDUSER admin\n"},
      {"VMCHOST vc.example\n", "VMCHOST vc.example\n"},
      {"PASSWORDACCESS generate\n", "PASSWORDACCESS generate\n"},
      {"PASSWORDDIR /etc/vorn\n", "PASSWORDDIR /etc/vorn\n"},
      {"ENCRYPTKEY save\n", "ENCRYPTKEY save\n"},
  };
  std::string d = tempDir();
  std::string p = d + "/zor.opt";
  std::string file, want;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string one = c.line;
    // The function must return true exactly when it changes the line, so the expected result is
    // derived from whether the two texts differ.
    EXPECT_EQ(siMaskSecretOption(&one), std::strcmp(c.line, c.want) != 0);
    EXPECT_EQ(one, c.want);
    // The lines are also gathered into one file, so that the second half checks the same cases
    // through siWriteFile.
    file += c.line;
    want += c.want;
  }
  std::FILE* f = std::fopen(p.c_str(), "w");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  Report r;
  siWriteFile(p.c_str(), "r", r.out(), true);
  EXPECT_EQ(r.text(), want + "\n");
  EXPECT_EQ(r.text().find("-secret"), std::string::npos);
  fs::remove_all(d);
}

// Lines read as the options-file reader reads them: any blank separates the keyword from
// the value, and a line is one line whatever its length.  None of these values may appear
// in the report (the copy read in 32,768-byte pieces overflowed its buffer for a value at
// a piece's last byte and printed the rest of a longer password line unmasked).
TEST(SysInfo, PasswordValuesNeverSurviveTheMask) {
  // In the first case 8 letters, 32757 blanks, the x and the line break make 32767 bytes, the most
  // that fgets stores in a buffer of 32768. Masking turns the one x into eight asterisks, so the
  // line leaves 7 bytes longer than it came.
  struct Case {
    const char* what;
    std::string line, want;
  } cases[] = {
      {"value in the last byte of a line piece", "PASSWORD" + std::string(32757, ' ') + "x\n",
       "PASSWORD" + std::string(32757, ' ') + "********\n"},
      {"password longer than a line piece", "PASSWORD " + std::string(40000, 's') + "\n", "PASSWORD ********\n"},
      {"value in the next line piece", "PASSWORD" + std::string(40000, ' ') + "secret\n",
       "PASSWORD" + std::string(40000, ' ') + "********\n"},
      {"vertical tab", "PASSWORD\vsecret\n", "PASSWORD\v********\n"},
      {"form feed", "ICATPASSWORD\fsecret\n", "ICATPASSWORD\f********\n"},
      {"carriage return", "PASSWORD \rsecret\n", "PASSWORD \r********\n"},
      {"last line without its end", "SERVERNAME a\npassword last", "SERVERNAME a\npassword ********\n"},
      {"keyword only", "PASSWORD \r\n", "PASSWORD \r\n"},
  };
  std::string d = tempDir();
  std::string p = d + "/zor.opt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::fwrite(c.line.data(), 1, c.line.size(), f);
    std::fclose(f);
    Report r;
    siWriteFile(p.c_str(), "r", r.out(), true);
    // The masked last line gets a line break even where the file had none, and a keyword without a
    // value stays as it is, carriage return included.
    EXPECT_EQ(r.text(), c.want + "\n");
    // This catches the values spelled "secret"; the x and the long run of s are covered by the
    // exact comparison above.
    EXPECT_EQ(r.text().find("secret"), std::string::npos);
    std::string one = c.line;
    siMaskSecretOption(&one);
    EXPECT_EQ(one, c.want);
  }
  fs::remove_all(d);
}

TEST(SysInfo, EncryptionSupport) {
  Report r;
  QuerySystemInfoENCRYPT(r.out());
  EXPECT_NE(r.text().find("\nDES-56 encryption supported  : yes\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(SysInfo, OptionFilesAndLogsComeFromTheSources) {
  std::string d = tempDir();
  std::FILE* f = std::fopen((d + "/zor.sys").c_str(), "w");
  std::fputs("SERVERNAME a\nADLDAPPASSWORD hidden\n", f);
  std::fclose(f);
  f = std::fopen((d + "/zorerror.log").c_str(), "w");
  std::fputs("12/21/2026 10:00:00 an entry\n", f);
  std::fclose(f);
  siSources s;
  s.optionsDir = d;
  s.errorLog = d + "/zorerror.log";
  s.inclExcl = {"EXCLUDE /tmp/.../*"};
  // The sources are global to the report functions: the option file is found by its directory, the
  // log by its full path, and the include-exclude lines are handed over as text. They are reset at
  // the end because the directory is then removed.
  siSetSources(s);
  Report r;
  QuerySystemInfoZORSYSFILE(r.out());
  QuerySystemInfoERRORLOG(r.out());
  QuerySystemInfoINCLEXCL(r.out());
  std::string t = r.text();
  EXPECT_NE(t.find("\nZORSYSFILE\n"), std::string::npos) << t;
  // The mask is applied here without the test asking for it, unlike the direct calls of
  // siWriteFile, which pass true.
  EXPECT_NE(t.find("ADLDAPPASSWORD ********\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("hidden"), std::string::npos) << t;
  EXPECT_NE(t.find("12/21/2026 10:00:00 an entry\n"), std::string::npos) << t;
  EXPECT_NE(t.find("EXCLUDE /tmp/.../*\n"), std::string::npos) << t;
  siSetSources(siSources{});
  fs::remove_all(d);
}

}  // namespace
