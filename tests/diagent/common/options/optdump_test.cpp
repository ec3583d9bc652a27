// The GUI option record's trace dump, byte for byte, from options files that set many
// fields: every field as it is derived from the files and printed with its width, range
// and mask.  The derived record itself, byte for byte, from those files and from files
// that set next to nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/opt/opterr.h"
#include "common/opt/optstore.h"
#include "diagent/common/options/optcommon.h"
#include "tests/common/test_files.h"
#include "tests/common/trace_capture.h"
#include "tests/diagent/common/options/optdump_expected.h"
#include "tests/diagent/common/options/optfiles_fixture.h"

namespace {

class OptDump : public OptionFilesTest {
 protected:
  OptDump() : OptionFilesTest(kSys, kUser) {}

  static inline const std::string kSys =
      "SERVERNAME STANDIN\n"
      "   TCPSERVERADDRESS 127.0.0.1\n"
      "   TCPPORT 1500\n"
      "   NODENAME NODE1\n"
      "   ASNODENAME PROXY1\n"
      "   TXNBYTELIMIT 2G\n"
      "   PASSWORDACCESS GENERATE\n"
      "   PASSWORD topsecret\n"
      "   HTTPPORT 1581\n"
      "   WEBPORTS 1600 1601\n"
      "   MANAGEDSERVICES WEBCLIENT SCHEDULE\n"
      "   SCHEDMODE PROMPTED\n"
      "   TCPCLIENTADDRESS client.example\n"
      "   TCPCLIENTPORT 1502\n"
      "   QUERYSCHEDPERIOD 6\n"
      "   RETRYPERIOD 10\n"
      "   MAXCMDRETRIES 3\n"
      "   ERRORLOGNAME /var/log/zorerror.log\n"
      "   ERRORLOGRETENTION 7 D\n"
      "   SCHEDLOGNAME /var/log/zorsched.log\n"
      "   POSTSCHEDULECMD /bin/true\n"
      "   SCHEDLOGMAX 300\n"
      "   COMMRESTARTDURATION 30\n"
      "   COMMRESTARTINTERVAL 20\n"
      "   TCPBUFFSIZE 32\n"
      "   TCPWINDOWSIZE 63\n"
      "   TCPNODELAY YES\n"
      "   RESOURCEUTILIZATION 4\n"
      "   COMPRESSION YES\n"
      "   DEDUPLICATION YES\n"
      "   ENABLEDEDUPCACHE YES\n"
      "   DEDUPCACHEPATH /var/dedup\n"
      "   DEDUPCACHESIZE 512\n"
      "   VMCHOST vc.example\n"
      "   VMCUSER admin\n"
      "   VMCPW vmsecret\n"
      "   VMBACKUPTYPE FULLVM\n"
      "   INCRTHRESHOLD 100\n"
      "   CHANGINGRETRIES 2\n"
      "   SNAPSHOTCACHESIZE 50\n"
      "   SNAPSHOTFSIDLERETRIES 20\n"
      "   IMAGEGAPSIZE 64K\n"
      "   CHECKTHRESHOLDS 5\n";
  static inline const std::string kUser =
      "SERVERNAME STANDIN\n"
      "DATEFORMAT 2\n"
      "TIMEFORMAT 3\n"
      "NUMBERFORMAT 4\n"
      "SCROLLPROMPT YES\n"
      "SCROLLLINES 30\n"
      "REPLACE NO\n"
      "DOMAIN /home /usr\n"
      "DIRMC DIRCLASS\n";
};

class OptRecordBare : public OptionFilesTest {
 protected:
  OptRecordBare() : OptionFilesTest("SERVERNAME STANDIN\n   TCPSERVERADDRESS 127.0.0.1\n", "SERVERNAME STANDIN\n") {}
};

// The record's bytes with its lists and texts of its own left out and the folder of the
// files written as one name, as a 64-bit FNV-1a hash.
std::string recordPrint(const optCommonGuiData& r, const std::string& dir) {
  optCommonGuiData c;
  memcpy(static_cast<void*>(&c), &r, sizeof c);
  c.localFileSpaceList = c.networkFileSpaceList = c.removableFileSpaceList = nullptr;
  c.rawVolumeList = c.virtualMountPointList = c.mcList = nullptr;
  c.domainList = c.domainRemoveList = c.domainNotFoundList = c.imageDomainList = nullptr;
  c.fileInExList = c.inclExclInList = c.inclExclOutList = c.includeFsList = c.includeFsOutList = nullptr;
  c.dirMC = c.defaultMC = c.users = c.groups = nullptr;
  c.dirMCList = nullptr;
  // Without NODENAME the node is the machine's name, and the default logs lie where the
  // run keeps them (the dump shows both).
  memset(c.nodeName, 0, sizeof c.nodeName);
  memset(c.errorLog.pathFileName, 0, sizeof c.errorLog.pathFileName);
  memset(c.schedLog.pathFileName, 0, sizeof c.schedLog.pathFileName);
  std::vector<char> bytes(sizeof c);
  memcpy(bytes.data(), static_cast<const void*>(&c), sizeof c);
  // A text that holds the files' folder or the working folder depends on where the test
  // runs: it is cleared up to its end.
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) cwd.clear();
  cwd.resize(strlen(cwd.c_str()));
  for (const std::string& path : {dir, cwd}) {
    if (path.size() < 2) continue;
    for (size_t at = 0; at + path.size() <= bytes.size(); ++at)
      if (memcmp(bytes.data() + at, path.data(), path.size()) == 0)
        for (size_t i = at; i < bytes.size() && bytes[i] != '\0'; ++i) bytes[i] = '\0';
  }
  uint64_t h = 14695981039346656037ull;
  for (char b : bytes) h = (h ^ static_cast<unsigned char>(b)) * 1099511628211ull;
  char out[17];
  snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST_F(OptDump, TheDumpIsAsBefore) {
  TraceCapture trace(dir + "/trace.out", "CONFIG");
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr) << err->rc << " " << err->keyword;
  std::string traced = trace.stop();
  const size_t from = traced.find("Tracing client options follows:\n");
  ASSERT_NE(from, std::string::npos) << traced;
  const std::string last = "   dedupCacheEnable ";
  const size_t end = traced.find('\n', traced.find(last, from));
  ASSERT_NE(end, std::string::npos) << traced;
  const std::string dump = replaceAll(traced.substr(from, end + 1 - from), dir, "DIR");
  if (getenv("OPTDUMP_PRINT")) fputs(dump.c_str(), stdout);
  EXPECT_EQ(std::string(kOptDumpExpected), dump);
  // The widths and bounds the dump does not show.
  EXPECT_EQ(r->passwordSize, 64);
  EXPECT_EQ(r->vmcPwSize, 255);
  EXPECT_EQ(r->tcpBuffSizeClioMax, 512);
  EXPECT_EQ(r->dirMCList, nullptr);
  EXPECT_EQ(r->fileInExList, nullptr);
  EXPECT_EQ(recordPrint(*r, dir), "40a3bc378abc8b89") << "the derived record changed";
  optGuiDataFree(r);
  delete_optError(err);
}

TEST_F(OptRecordBare, TheRecordIsAsBefore) {
  optionCommonClass common(1, &store, 0);
  optError* err = new_optError();
  optCommonGuiData* r = common.getCommonGuiData(err);
  ASSERT_NE(r, nullptr) << err->rc << " " << err->keyword;
  EXPECT_STREQ(r->tcpClientAddress, "localhost");
  EXPECT_EQ(std::string(r->dedupCachePath), dir);
  EXPECT_EQ(recordPrint(*r, dir), "eca34cbf26988993") << "the derived record changed";
  optGuiDataFree(r);
  delete_optError(err);
}

}  // namespace
