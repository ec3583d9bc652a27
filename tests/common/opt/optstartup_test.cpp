// The options of a new client as a user sets them up: a client directory with the
// system options file, a user options file named by ZOR_CONFIG and a command line,
// through the common start-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/opt/optmgr.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/start/startup.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/start/sysinfo.h"
#include "shared/guid/guid.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs body in a forked child; its complaints come back, "" when it found none.
std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string r = body();
    if (write(fds[1], r.data(), r.size()) < 0) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += " [child status " + std::to_string(status) + "]";
  return out;
}

#define CHECK(cond)                                                                    \
  do {                                                                                 \
    if (!(cond)) return std::string("line ") + std::to_string(__LINE__) + ": " #cond; \
  } while (0)

// The lines of text that end with a line feed.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> v;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) v.push_back(text.substr(at, nl - at));
  return v;
}

class OptionsOfANewClient : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zornewXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    fs::create_directories(root + "/logs");
    fs::create_directories(root + "/plugins");
    fs::create_directories(root + "/vmp");
    fs::create_directory_symlink(std::string(ZOR_NLS_DIR) + "/EN_US", root + "/EN_US");
    setenv("ZOR_DIR", root.c_str(), 1);
    setenv("ZOR_LOG", (root + "/logs").c_str(), 1);
    setenv("ZOR_CONFIG", (root + "/my.opt").c_str(), 1);
    setenv("LANG", "C", 1);
    psSetGuidFilePath((root + "/guid").c_str());
    psSetPluginDir((root + "/plugins").c_str());
    ASSERT_TRUE(testWriteFile(root + "/ie files.txt", "* statements of a file\ninclude /var/.../*.log\n"
                                                      "exclude.dir /var/cache\n"));
    ASSERT_TRUE(testWriteFile(root + "/my.opt", userFile()));
    ASSERT_TRUE(testWriteFile(root + "/zor.sys", systemFile()));
  }
  void TearDown() override {
    unsetenv("ZOR_CONFIG");
    std::error_code ec;
    fs::remove_all(root, ec);
    psSetPluginDir(nullptr);
  }
  std::string userFile() const {
    return "* the user's own options\n"
           "tracefile " + root + "/trace.out\n"
           "traceflags config\n"
           "\n"
           "   subd      yes\n"
           "dateformat 3\n"
           "vmlist   vm1     vm2\n"
           "DISKCACHELOCATION \"/tmp/A  cache\"\n"
           "skipacl yes\n"
           "exclude /ignored/*\n"
           "compression yes\n";
  }
  std::string systemFile() const {
    return "* system options\r\n"
           "DEFAULTSERVER second\r\n"
           "REPLSERVERNAME repl1\r\n"
           "   REPLTCPSERVERADDRESS repl1.example.com\r\n"
           "   REPLTCPPORT 1600\r\n"
           "   REPLSERVERGUID 01.02.03.04\r\n"
           "HSMBACKENDMODE KVTFREE\r\n"
           "SERVERNAME first\r\n"
           "   TCPPORT 1501\r\n"
           "SERVERNAME second\r\n"
           "   tcps       primary.example.com\r\n"
           "   TCPPORT 1700\r\n"
           "   ERRORLOGNAME " + root + "/logs/err.log\r\n"
           "   INCLEXCL " + root + "/ie files.txt\r\n"
           "   INCLUDE /home/.../* mchome\r\n"
           "   EXCLUDE /home/*/tmp/*\r\n"
           "   EXCLUDE.DIR /home/.../.cache\r\n"
           "   INCLUDE.FS /home snapshotproviderfs=none\r\n"
           "   EXCLUDE.FS /mnt/skip\r\n"
           "   VIRTUALMOUNTPOINT " + root + "/vmp\r\n"
           "   MYREPLICATIONSERVER repl1\r\n"
           "   MYPRIMARYSERVERNAME second\r\n"
           "   RESOURCEUTILIZATION 3";
  }
  std::string root;
};

std::string longLine(char canSet, const char* src, const char* label, const std::string& value) {
  char buf[2048];
  snprintf(buf, sizeof buf, "SrvCanOvrRde(%c) Src(%s) %21s %s", canSet, src, label, value.c_str());
  return buf;
}

TEST_F(OptionsOfANewClient, StartUpDumpFileLayerAndRewrite) {
  std::string out = root + "/stdout.txt";
  std::string r = inChild([&]() -> std::string {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0) return "redirect";
    std::vector<std::string> args = {fs::read_symlink("/proc/self/exe").string(), "-SERVERNAME=second",
                                     "-TCPPORT=1600"};
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    thrdCleanUp_t cleanUps[THRD_NUM_KEYS] = {};
    dsInitInfo info{};
    info.clientType = ctCLBackup;
    info.argc = static_cast<int32_t>(args.size());
    info.argv = argv.data();
    info.tsdCleanUps = cleanUps;
    int rc = dsCommonInit(&info);
    fflush(nullptr);
    if (rc != 0) return "dsCommonInit " + std::to_string(rc) + " rc " + std::to_string(info.rc);
    clientOptions* o = optionsP;
    CHECK(o->tcpPort == 1700);
    CHECK(std::string(o->serverName) == "SECOND");
    CHECK(std::string(o->diskCacheLocation) == "/tmp/A  cache");
    CHECK(std::string(o->vmList) == "vm1 vm2");
    CHECK(o->compression == 0);
    // The file layer took its values from the store.
    CHECK(fioGetAttribOptions().skipAcl == 1);
    CHECK(baCheckFsExclude("/mnt/skip", 1) == IE_EXCLUDED);
    CHECK(baCheckFsExclude("/mnt/other", 1) == IE_NOT_EXCLUDED);
    CHECK(IsVirtual((root + "/vmp").c_str()) == 1);
    // The include-exclude list, newest first.
    const mxInclExcl* list = o->includeExclude->fileInExList;
    CHECK(checkIncludeExclude(list, "/home/u/a.txt", IE_FN_ALL, 1, 0) == IE_MODE_INCLUDE);
    CHECK(checkIncludeExclude(list, "/home/u/tmp/x", IE_FN_ALL, 1, 0) == IE_MODE_EXCLUDE);
    CHECK(checkIncludeExclude(list, "/var/log/a.log", IE_FN_ALL, 1, 0) == IE_MODE_INCLUDE);
    CHECK(checkIncludeExclude(list, (root + "/trace.out").c_str(), IE_FN_ALL, 1, 0) == IE_MODE_EXCLUDE);
    CHECK(checkIncludeExclude(list, "/ignored/x", IE_FN_ALL, 1, 0) == 0);
    CHECK(CheckDirExclude(o->includeExclude, "/var/cache", 1, nullptr) == IE_EXCLUDED);
    CHECK(CheckDirExclude(o->includeExclude, "/home/u/.cache", 1, nullptr) == IE_EXCLUDED);
    FILE* report = fopen((root + "/report.txt").c_str(), "w");
    QuerySystemInfoINCLEXCL(report);
    fclose(report);
    // The dump and the rewrite of the system options file.
    o->optDisplay();
    if (o->optSaveReplConnInfo() != 0) return "rewrite failed";
    std::string once = testReadFile(root + "/zor.sys");
    if (o->optSaveReplConnInfo() != 0) return "second rewrite failed";
    CHECK(testReadFile(root + "/zor.sys") == once);
    CHECK(dsCommonExit() == 0);
    return "";
  });
  ASSERT_EQ(r, "");

  std::string shown = testReadFile(out);
  EXPECT_NE(shown.find("The option 'EXCLUDE' in '" + root + "/my.opt' at line 10 is not valid in this file and is ignored."),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("The option 'COMPRESSION' in '" + root + "/my.opt' at line 11"), std::string::npos) << shown;

  std::string report = testReadFile(root + "/report.txt");
  EXPECT_NE(report.find("Excl Filespace /mnt/skip"), std::string::npos) << report;
  EXPECT_NE(report.find("Include All       /home/.../*"), std::string::npos) << report;

  // The dump: a stanza value replaces the command line's (TCPPORT, 0x09), except
  // for the preparsed server name; prescanned options count as the program's.
  std::vector<std::string> dump = linesOf(testReadFile(root + "/trace.out"));
  const std::string golden[] = {
      longLine('N', "0x00=Default", "commmethod", "TCP/IP"),
      longLine('N', "0x01=File   ", "tcpserveraddress", "primary.example.com"),
      longLine('N', "0x09=Multi  ", "tcpport", "1700"),
      longLine('N', "0x00=Default", "tcpadminport", "1700"),
      longLine('N', "0x08=Appl   ", "servername", "SECOND"),
      longLine('N', "0x08=Appl   ", "dateformat", "3"),
      longLine('N', "0x01=File   ", "errorlogname", root + "/logs/err.log"),
      longLine('N', "0x01=File   ", "skipacl", "Yes"),
      longLine('Y', "0x01=File   ", "subdir", "Yes"),
      longLine('Y', "0x00=Default", "compression", "No"),
      longLine('N', "0x01=File   ", "defaultserver", "SECOND"),
      longLine('N', "0x00=Default", "schedlogname", root + "/logs/zorsched.log"),
  };
  for (const std::string& g : golden) {
    EXPECT_NE(std::find(dump.begin(), dump.end(), g), dump.end()) << "missing: '" << g << "'";
  }

  // The rewritten system options file, line ends and the last line kept.
  const std::string rewritten =
      "*** The following replication server connection information is automatically updated\n"
      "*** These options should not be changed manually\n"
      "REPLSERVERNAME          repl1\n"
      "   REPLTCPSERVERADDRESS repl1.example.com\n"
      "   REPLTCPPORT          1600\n"
      "   REPLSERVERGUID       01.02.03.04\n"
      "   REPLSSLPORT          1500\n\n"
      "*** end of automatically updated options\n"
      "* system options\r\n"
      "DEFAULTSERVER second\r\n"
      "HSMBACKENDMODE KVTFREE\r\n"
      "SERVERNAME first\r\n"
      "   TCPPORT 1501\r\n"
      "SERVERNAME second\r\n"
      "   *** The MYREPLICATIONServer and MYPRIMARYServername options are automatically updated and should not "
      "be changed manually\n"
      "   MYREPLICATIONServer REPL1\n"
      "   MYPRIMARYServername SECOND\n"
      "   tcps       primary.example.com\r\n"
      "   TCPPORT 1700\r\n"
      "   ERRORLOGNAME " + root + "/logs/err.log\r\n"
      "   INCLEXCL " + root + "/ie files.txt\r\n"
      "   INCLUDE /home/.../* mchome\r\n"
      "   EXCLUDE /home/*/tmp/*\r\n"
      "   EXCLUDE.DIR /home/.../.cache\r\n"
      "   INCLUDE.FS /home snapshotproviderfs=none\r\n"
      "   EXCLUDE.FS /mnt/skip\r\n"
      "   VIRTUALMOUNTPOINT " + root + "/vmp\r\n"
      "   RESOURCEUTILIZATION 3";
  EXPECT_EQ(testReadFile(root + "/zor.sys"), rewritten);
}

}  // namespace
