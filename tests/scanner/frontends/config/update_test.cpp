// Key updates: the rule of each key, and the rewritten Vep.properties and
// VepTrace.properties compared byte for byte with what the rules give.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config_util.h"

namespace cfgtest {
namespace {

// The default trace properties of the installation, with one line replaced.
std::string DefaultTrace() { return scannertest::ReadFile(VEPTRACE_DEFAULT); }

std::string ReplaceLine(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from + "\n");
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const char* const kLevelKeys[] = {"hw", "vpd", "common", "sigeval", "fscanner", "plugin", "use", "net"};

// The default trace properties with the level lines of the named components at level.
std::string WithLevels(const std::vector<std::string>& components, const std::string& level) {
  std::string t = DefaultTrace();
  for (const std::string& c : components)
    t = ReplaceLine(t, c + ".loggers.trcLogger.level=DEBUG_MIN", c + ".loggers.trcLogger.level=" + level);
  return t;
}

class VepCfgUpdate : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    traceDir = dir / "traces";
    properties = "VEP_PROPERTIES_FILE\n"
                 "# scanner settings\n"
                 "version=2.1\n"
                 "config_dir=" + dir.path() + "/config\n"
                 "=odd line\n"
                 "trace_file=trace.log\n"
                 "trace_level=MIN\n"
                 "trace_comp=HW\n"
                 "trace_file_num=3\n"
                 "trace_file_size=1048576\n"
                 "common_trace_path=" + traceDir + "\n"
                 "trace_file_path=" + traceDir + "\n"
                 "hwscanner.timeout=30\n"
                 "hwscanner.config_file=VepHWConfig.xml\n"
                 "fscanner.home=" + dir.path() + "/fs\n"
                 "fscanner.provider=provider_standard\n"
                 "fscanner.provider_cache.home=/nonexistent\n"
                 "swscanner.default_input_file=in.xml\n";
    WriteTraceProperties(DefaultTrace());
    Load(properties);
    ASSERT_EQ(VepCfg::getError(), VEPCFG_OK);
  }
  // The fixture's Vep.properties with one line replaced.
  std::string VepWith(const std::string& from, const std::string& to) const {
    return ReplaceLine(properties, from, to);
  }
  ino_t Inode(const char* name) const {
    struct stat st;
    return stat((dir / name).c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // No scratch copy is left in the configuration folder.
  void ExpectNoScratch() const {
    EXPECT_EQ(access((dir / "config/Vep.tmp").c_str(), F_OK), -1);
    EXPECT_EQ(access((dir / "config/Trace.tmp").c_str(), F_OK), -1);
  }
  // A stand-in file-system scanner in fscanner.home that records each start.
  void InstallFsScanner() {
    mkdir((dir / "fs").c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(dir / "fs/fssurvey", "#!/bin/sh\necho \"$@\" >> '" + dir / "fs/calls" + "'\n",
                                       0755));
  }
  int FsScannerStarts() const { return static_cast<int>(Lines(scannertest::ReadFile(dir / "fs/calls")).size()); }

  std::string traceDir;
  std::string properties;
};

TEST_F(VepCfgUpdate, APercentSignIsRefusedForEveryKey) {
  for (const wchar_t* key : {L"trace_file", L"trace_level", L"hwscanner.timeout", L"config_dir", L"any.key",
                             L"common_trace_path", L"fscanner.provider"}) {
    SCOPED_TRACE((const char*)String(key));
    EXPECT_EQ(Set(key, L"a%b"), VEPCFG_VALUE_REFUSED);
  }
  EXPECT_EQ(Vep(), properties);
  EXPECT_EQ(Trace(), DefaultTrace());
}

TEST_F(VepCfgUpdate, TraceFileNames) {
  const struct {
    std::string value;
    int expected;
  } cases[] = {
      {"trace.log", VEPCFG_OK},
      {"traceA.log", VEPCFG_OK},
      {"trace_x.log.log", VEPCFG_OK},
      {"trace1.log", VEPCFG_VALUE_REFUSED},
      {"trace.log1.log", VEPCFG_OK},
      {"mytrace.log", VEPCFG_VALUE_REFUSED},
      {"trace.txt", VEPCFG_VALUE_REFUSED},
      {"trace/a.log", VEPCFG_VALUE_REFUSED},
      {"trace\\a.log", VEPCFG_VALUE_REFUSED},
      {"trace:a.log", VEPCFG_VALUE_REFUSED},
      {"trace" + std::string(246, 'x') + ".log", VEPCFG_OK},                   // 255 characters
      {"trace" + std::string(247, 'x') + ".log", VEPCFG_VALUE_REFUSED},        // 256
      {"", VEPCFG_VALUE_REFUSED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Set(L"trace_file", String(c.value.c_str()).getBuffer()), c.expected);
    if (c.expected != VEPCFG_OK) continue;
    EXPECT_EQ(Trace(), ReplaceLine(DefaultTrace(), "handlers.traceFile.fileName=/var/log/vep/trace.log",
                                   "handlers.traceFile.fileName=" + traceDir + "/" + c.value));
    EXPECT_EQ(Vep(), VepWith("trace_file=trace.log", "trace_file=" + c.value));
    EXPECT_EQ(Key(L"trace_file"), c.value);
  }
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, TraceLevelRewritesTheEightLevelLines) {
  EXPECT_EQ(Set(L"trace_level", L"max"), VEPCFG_VALUE_REFUSED);
  EXPECT_EQ(Set(L"trace_level", L"LOW"), VEPCFG_VALUE_REFUSED);
  EXPECT_EQ(Trace(), DefaultTrace());
  EXPECT_EQ(Set(L"trace_level", L"MAX"), VEPCFG_OK);
  EXPECT_EQ(Trace(), WithLevels({std::begin(kLevelKeys), std::end(kLevelKeys)}, "DEBUG_MAX"));
  EXPECT_EQ(Vep(), VepWith("trace_level=MIN", "trace_level=MAX"));
  EXPECT_EQ(Set(L"trace_level", L"MID"), VEPCFG_OK);
  EXPECT_EQ(Trace(), WithLevels({std::begin(kLevelKeys), std::end(kLevelKeys)}, "DEBUG_MID"));
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, TraceComponents) {
  const struct {
    const wchar_t* value;
    int expected;
    std::vector<std::string> raised;
  } cases[] = {
      {L"All", VEPCFG_OK, {"hw", "vpd", "use", "net", "common", "plugin", "sigeval"}},
      {L"HW", VEPCFG_OK, {"hw"}},
      {L"VPD", VEPCFG_OK, {"vpd"}},
      {L"FSS", VEPCFG_OK, {"fscanner"}},
      {L"SWS", VEPCFG_OK, {"sigeval"}},
      {L"PLG", VEPCFG_OK, {"plugin"}},
      {L"COM", VEPCFG_OK, {"common"}},
      {L"NET", VEPCFG_VALUE_REFUSED, {}},
      {L"USE", VEPCFG_VALUE_REFUSED, {}},
      {L"all", VEPCFG_VALUE_REFUSED, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((const char*)String(c.value));
    WriteTraceProperties(DefaultTrace());
    EXPECT_EQ(Set(L"trace_comp", c.value), c.expected);
    EXPECT_EQ(Trace(), c.raised.empty() ? DefaultTrace() : WithLevels(c.raised, "DEBUG_MAX"));
  }
  EXPECT_EQ(Vep(), VepWith("trace_comp=HW", "trace_comp=COM"));
}

TEST_F(VepCfgUpdate, TraceFileCountAndSize) {
  EXPECT_EQ(Set(L"trace_file_num", L"12a"), VEPCFG_VALUE_REFUSED);
  EXPECT_EQ(Set(L"trace_file_size", L"-1"), VEPCFG_VALUE_REFUSED);
  EXPECT_EQ(Set(L"trace_file_num", L""), VEPCFG_OK);
  std::string t = ReplaceLine(DefaultTrace(), "handlers.traceFile.maxFiles=3", "handlers.traceFile.maxFiles=");
  EXPECT_EQ(Trace(), t);
  EXPECT_EQ(Vep(), VepWith("trace_file_num=3", "trace_file_num="));
  EXPECT_EQ(Set(L"trace_file_size", L"65536"), VEPCFG_OK);
  EXPECT_EQ(Trace(), ReplaceLine(t, "handlers.traceFile.maxFileSize=1048576", "handlers.traceFile.maxFileSize=65536"));
}

TEST_F(VepCfgUpdate, KeysThatNeverChange) {
  for (const wchar_t* key :
       {L"fscanner.home", L"version", L"config_dir", L"swscanner.xss_schema_location", L"trace_file_path"}) {
    SCOPED_TRACE((const char*)String(key));
    EXPECT_EQ(Set(key, L"/elsewhere"), VEPCFG_KEY_FIXED);
  }
  EXPECT_EQ(Vep(), properties);
  EXPECT_EQ(Key(L"version"), "2.1");
}

// A key or value that would write other lines than the key's own is refused before
// anything changes: the empty key (every line without "=", the header among them), a key
// holding "=" (read back as another key) and line ends (further lines, even of fixed keys).
TEST_F(VepCfgUpdate, KeysAndValuesThatWouldWriteOtherLinesAreRefused) {
  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {{L"", L"x"},
               {L"a=b", L"1"},
               {L"version=9", L"1"},
               {L"any.key", L"1\nconfig_dir=/elsewhere"},
               {L"hwscanner.config_file", L"a.xml\nversion=9"},
               {L"common_trace_path", L"/tmp\nfscanner.home=/elsewhere"},
               {L"trace_file", L"trace.log\nx=1"},
               {L"any\nversion", L"9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE((const char*)String(c.key));
    EXPECT_EQ(Set(c.key, c.value), VEPCFG_VALUE_REFUSED);
  }
  EXPECT_EQ(Vep(), properties);
  EXPECT_EQ(Trace(), DefaultTrace());
  EXPECT_EQ(Key(L"version"), "2.1");
  EXPECT_EQ(Key(L""), "");
  EXPECT_EQ(Key(L"any.key"), "");
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, PathsWithBackslashesAreStoredWithSlashes) {
  const struct {
    const wchar_t* key;
    const char* line;
  } cases[] = {
      {L"hwscanner.config_file", "hwscanner.config_file=VepHWConfig.xml"},
      {L"swscanner.default_input_file", "swscanner.default_input_file=in.xml"},
  };
  std::string expected = properties;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    String value(L"sub\\dir\\file.xml");
    EXPECT_EQ(VepCfg::setKey(String(c.key), value), VEPCFG_OK);
    EXPECT_STREQ((const char*)value, "sub/dir/file.xml");  // the caller's string too
    std::string key = (const char*)String(c.key);
    expected = ReplaceLine(expected, c.line, key + "=sub/dir/file.xml");
    EXPECT_EQ(Vep(), expected);
  }
  // A key the file does not hold yet: stored in memory, the file rewritten unchanged, 15.
  String value(L"a\\b");
  ino_t before = Inode("config/Vep.properties");
  EXPECT_EQ(VepCfg::setKey(String(L"swscanner.default_config_file"), value), VEPCFG_KEY_NOT_FOUND);
  EXPECT_EQ(Key(L"swscanner.default_config_file"), "a/b");
  EXPECT_EQ(Vep(), expected);
  EXPECT_NE(Inode("config/Vep.properties"), before);
}

TEST_F(VepCfgUpdate, TimeoutDigitsOnly) {
  EXPECT_EQ(Set(L"hwscanner.timeout", L"3 0"), VEPCFG_VALUE_REFUSED);
  EXPECT_EQ(Set(L"hwscanner.timeout", L"x"), VEPCFG_VALUE_REFUSED);
  EXPECT_EQ(Set(L"hwscanner.timeout", L"120"), VEPCFG_OK);
  EXPECT_EQ(Vep(), VepWith("hwscanner.timeout=30", "hwscanner.timeout=120"));
}

TEST_F(VepCfgUpdate, ProviderHomesMustExist) {
  EXPECT_EQ(Set(L"fscanner.provider_cache.home", (L"/no/such/" + std::wstring(L"dir")).c_str()), VEPCFG_NO_DIRECTORY);
  EXPECT_EQ(Vep(), properties);
  String home(dir.path().c_str());
  EXPECT_EQ(VepCfg::setKey(String(L"fscanner.provider_cache.home"), home), VEPCFG_OK);
  EXPECT_EQ(Vep(), VepWith("fscanner.provider_cache.home=/nonexistent", "fscanner.provider_cache.home=" + dir.path()));
  // Not in the file: kept in memory, 15.
  EXPECT_EQ(VepCfg::setKey(String(L"fscanner.provider_monitor.home"), home), VEPCFG_KEY_NOT_FOUND);
  EXPECT_EQ(Key(L"fscanner.provider_monitor.home"), dir.path());
}

TEST_F(VepCfgUpdate, EveryLineOfTheKeyIsRewritten) {
  WriteProperties("VEP_PROPERTIES_FILE\ncolor=red\nother=1\n  color = blue\n#color=green\n");
  EXPECT_EQ(Set(L"color", L"black"), VEPCFG_OK);
  EXPECT_EQ(Vep(), "VEP_PROPERTIES_FILE\ncolor=black\nother=1\ncolor=black\n#color=green\n");
}

// A line without "=" has the empty key: it is copied whatever it holds.
TEST_F(VepCfgUpdate, ALineWithoutEqualsSignIsCopied) {
  const std::string trace = DefaultTrace() + "handlers.traceFile.maxFiles\n";
  WriteTraceProperties(trace);
  EXPECT_EQ(Set(L"trace_file_num", L"7"), VEPCFG_OK);
  EXPECT_EQ(Trace(), ReplaceLine(trace, "handlers.traceFile.maxFiles=3", "handlers.traceFile.maxFiles=7"));
  WriteProperties("VEP_PROPERTIES_FILE\ncolor\n  color  \ncolor=red\n");
  EXPECT_EQ(Set(L"color", L"black"), VEPCFG_OK);
  EXPECT_EQ(Vep(), "VEP_PROPERTIES_FILE\ncolor\n  color  \ncolor=black\n");
}

TEST_F(VepCfgUpdate, ProviderChangesStopTheFileSystemScanner) {
  InstallFsScanner();
  // standard -> cache: stopped once.
  EXPECT_EQ(Set(L"fscanner.provider", L"provider_cache"), VEPCFG_OK);
  EXPECT_EQ(FsScannerStarts(), 1);
  EXPECT_EQ(Lines(scannertest::ReadFile(dir / "fs/calls"))[0], "-shutdown");
  EXPECT_EQ(Vep(), VepWith("fscanner.provider=provider_standard", "fscanner.provider=provider_cache"));
  // cache <-> remote cache: nothing stopped.
  EXPECT_EQ(Set(L"fscanner.provider", L"provider_remote_cache"), VEPCFG_OK);
  EXPECT_EQ(Set(L"fscanner.provider", L"provider_cache"), VEPCFG_OK);
  EXPECT_EQ(FsScannerStarts(), 1);
  // The current value: nothing written.
  ino_t before = Inode("config/Vep.properties");
  EXPECT_EQ(Set(L"fscanner.provider", L"provider_cache"), VEPCFG_OK);
  EXPECT_EQ(Inode("config/Vep.properties"), before);
  EXPECT_EQ(FsScannerStarts(), 1);
  EXPECT_EQ(Set(L"fscanner.provider", L"provider_unknown"), VEPCFG_VALUE_REFUSED);
  // Back to standard: stopped again.
  EXPECT_EQ(Set(L"fscanner.provider", L"provider_standard"), VEPCFG_OK);
  EXPECT_EQ(FsScannerStarts(), 2);
  EXPECT_EQ(Vep(), properties);
}

TEST_F(VepCfgUpdate, ProviderKeyMissingChangesNothing) {
  InstallFsScanner();
  VepCfg::cleanup();
  Load("VEP_PROPERTIES_FILE\nfscanner.home=" + dir.path() + "/fs\n");
  ino_t before = Inode("config/Vep.properties");
  EXPECT_EQ(Set(L"fscanner.provider", L"provider_cache"), VEPCFG_OK);
  EXPECT_EQ(Inode("config/Vep.properties"), before);
  EXPECT_EQ(Key(L"fscanner.provider"), "");
  EXPECT_EQ(FsScannerStarts(), 0);
}

// Runs body as the unprivileged user nobody in a child; its exit code.
template <class Body>
int AsNobody(const std::string& folder, Body body) {
  chmod(folder.c_str(), 0777);
  pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(VepCfgUpdate, MonitorProviderNeedsAGlobalInstallationAndAnAdministrator) {
  InstallFsScanner();
  WriteInstallType("VEP_InstallType=local\n");
  EXPECT_EQ(Set(L"fscanner.provider", L"provider_monitor"), VEPCFG_VALUE_REFUSED);
  WriteInstallType("VEP_InstallType=global\n");
  if (getuid() == 0) {
    for (const char* sub : {"", "/config", "/install"}) chmod((dir.path() + sub).c_str(), 0777);
    chmod((dir / "config/Vep.properties").c_str(), 0666);
    EXPECT_EQ(AsNobody(dir.path(), [] { return Set(L"fscanner.provider", L"provider_monitor"); }),
              VEPCFG_NOT_ADMINISTRATOR);
    EXPECT_EQ(Set(L"fscanner.provider", L"provider_monitor"), VEPCFG_OK);
    EXPECT_EQ(Vep(), VepWith("fscanner.provider=provider_standard", "fscanner.provider=provider_monitor"));
  } else {
    EXPECT_EQ(Set(L"fscanner.provider", L"provider_monitor"), VEPCFG_NOT_ADMINISTRATOR);
  }
}

TEST_F(VepCfgUpdate, AReadOnlyPropertiesFileRefusesTheUpdate) {
  chmod((dir / "config/Vep.properties").c_str(), 0444);
  if (getuid() == 0) {
    EXPECT_EQ(AsNobody(dir.path(), [] { return Set(L"any.key", L"v"); }), VEPCFG_ACCESS_DENIED);
  } else {
    EXPECT_EQ(Set(L"any.key", L"v"), VEPCFG_ACCESS_DENIED);
  }
  EXPECT_EQ(Vep(), properties);
}

TEST_F(VepCfgUpdate, CommonTracePath) {
  std::string wanted = dir / "new/traces";
  std::string backslashed = wanted;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  String value(backslashed.c_str());
  EXPECT_EQ(VepCfg::setKey(String(L"common_trace_path"), value), VEPCFG_OK);
  EXPECT_STREQ((const char*)value, wanted.c_str());
  std::string vep = VepWith("common_trace_path=" + traceDir, "common_trace_path=" + wanted);
  vep = ReplaceLine(vep, "trace_file_path=" + traceDir, "trace_file_path=" + wanted);
  EXPECT_EQ(Vep(), vep);
  EXPECT_EQ(Trace(), ReplaceLine(DefaultTrace(), "handlers.traceFile.fileName=/var/log/vep/trace.log",
                                 "handlers.traceFile.fileName=" + wanted + "/trace.log"));
  EXPECT_EQ(Key(L"trace_file_path"), traceDir);  // the file changed, memory keeps the old value
  // Not a single-user installation: the folder is not made.
  EXPECT_EQ(Octal(wanted), "missing");
}

TEST_F(VepCfgUpdate, SingleUserInstallationMakesAndOpensTheTraceFolder) {
  ASSERT_TRUE(scannertest::WriteFile(dir / "config/SingleUserMode", ""));
  std::string wanted = dir / "own/trace/dir";
  mode_t old = umask(077);
  EXPECT_EQ(Set(L"common_trace_path", String(wanted.c_str()).getBuffer()), VEPCFG_OK);
  umask(old);
  for (const char* sub : {"own", "own/trace", "own/trace/dir"}) EXPECT_EQ(Octal(dir / sub), "0755") << sub;
  std::string t = ReplaceLine(DefaultTrace(), "handlers.traceFile.fileName=/var/log/vep/trace.log",
                              "handlers.traceFile.fileName=" + wanted + "/trace.log");
  t = ReplaceLine(t, "#handlers.traceFile.dirPermission=0750", "handlers.traceFile.dirPermission=0755");
  t = ReplaceLine(t, "#handlers.traceFile.filePermission=0640", "handlers.traceFile.filePermission=0755");
  EXPECT_EQ(Trace(), t);
  EXPECT_EQ(Octal(dir / "config/VepTrace.properties"), "0644");
  EXPECT_EQ(Octal(dir / "config/Vep.properties"), "0644");
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, TraceFileNameNeedsACommonTracePath) {
  VepCfg::cleanup();
  Load("VEP_PROPERTIES_FILE\ntrace_file=trace.log\n");
  EXPECT_EQ(Set(L"trace_file", L"traceB.log"), VEPCFG_BAD_PROPERTIES);
  EXPECT_EQ(Trace(), DefaultTrace());
  EXPECT_EQ(Vep(), "VEP_PROPERTIES_FILE\ntrace_file=trace.log\n");
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, TracePropertiesWithoutTheirHeaderAreLeftAlone) {
  std::string headless = DefaultTrace().substr(DefaultTrace().find('\n') + 1);
  WriteTraceProperties(headless);
  ino_t vepBefore = Inode("config/Vep.properties");
  EXPECT_EQ(Set(L"trace_level", L"MAX"), VEPCFG_BAD_TRACE_PROPERTIES);
  EXPECT_EQ(Trace(), headless);
  EXPECT_EQ(Inode("config/Vep.properties"), vepBefore);
  EXPECT_EQ(Key(L"trace_level"), "MAX");  // memory holds the new value
  WriteTraceProperties("");
  EXPECT_EQ(Set(L"trace_level", L"MIN"), VEPCFG_BAD_TRACE_PROPERTIES);
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, MissingTracePropertiesGiveEighteen) {
  unlink((dir / "config/VepTrace.properties").c_str());
  EXPECT_EQ(Set(L"trace_level", L"MAX"), VEPCFG_OPEN_FAILED);
  EXPECT_EQ(Vep(), properties);
}

TEST_F(VepCfgUpdate, FilesEndWithMode0644WhateverTheMask) {
  chmod((dir / "config/Vep.properties").c_str(), 0600);
  mode_t old = umask(077);
  EXPECT_EQ(Set(L"trace_level", L"MID"), VEPCFG_OK);
  umask(old);
  EXPECT_EQ(Octal(dir / "config/Vep.properties"), "0644");
  EXPECT_EQ(Octal(dir / "config/VepTrace.properties"), "0644");
  // The mask is restored after the call.
  old = umask(022);
  EXPECT_EQ(old, 022);
}

TEST_F(VepCfgUpdate, AScratchNameHoldingALinkIsNotWrittenThrough) {
  std::string victim = dir / "victim";
  ASSERT_TRUE(scannertest::WriteFile(victim, "keep me\n"));
  ASSERT_EQ(symlink(victim.c_str(), (dir / "config/Vep.tmp").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), (dir / "config/Trace.tmp").c_str()), 0);
  EXPECT_EQ(Set(L"trace_level", L"MAX"), VEPCFG_OK);
  EXPECT_EQ(scannertest::ReadFile(victim), "keep me\n");
  EXPECT_EQ(Vep(), VepWith("trace_level=MIN", "trace_level=MAX"));
  EXPECT_EQ(Trace(), WithLevels({std::begin(kLevelKeys), std::end(kLevelKeys)}, "DEBUG_MAX"));
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, AFailedWriteKeepsTheOldFile) {
  // A file-size limit below the rewritten file's size makes the copy's writes fail.
  std::string expectedVep = properties;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(Set(L"hwscanner.timeout", L"99"));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), VEPCFG_OPEN_FAILED);
  EXPECT_EQ(Vep(), expectedVep);
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, ARenameAcrossFileSystemsGivesNineteen) {
  // The scratch copy lies beside Vep.properties; a target on another file system cannot
  // take it by a rename.
  const char* shm = "/dev/shm";
  struct stat a, b;
  if (stat(shm, &a) != 0 || stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system to rename across";
  std::string target = std::string(shm) + "/vepcfg-rename-" + std::to_string(getpid());
  ASSERT_TRUE(scannertest::WriteFile(target, "k=1\n"));
  VepCfg* cfg = VepCfg::m_Instance;
  EXPECT_EQ(cfg->writeToVepFile(String(L"k"), String(L"2"), String(target.c_str())), VEPCFG_RENAME_FAILED);
  EXPECT_EQ(scannertest::ReadFile(target), "k=1\n");
  unlink(target.c_str());
  ExpectNoScratch();
}

TEST_F(VepCfgUpdate, MakeDirectoryPath) {
  std::string deep = dir / "a/b/c";
  mode_t old = umask(077);
  EXPECT_TRUE(makeDirectoryPath(deep.c_str(), 0750));
  umask(old);
  EXPECT_EQ(Octal(dir / "a"), "0750");
  EXPECT_EQ(Octal(deep), "0750");
  EXPECT_TRUE(makeDirectoryPath((dir / "a/b/d").c_str(), 0));
  EXPECT_EQ(Octal(dir / "a/b/d"), "0777");
  ASSERT_TRUE(scannertest::WriteFile(dir / "file", ""));
  EXPECT_FALSE(makeDirectoryPath((dir / "file/sub").c_str(), 0755));
}

}  // namespace
}  // namespace cfgtest
