// hwsurvey is started with an argument vector, not a command line through the shell: the
// paths come from ZOR_DIR and ERRORLOGNAME, and a quote, "$" or backquote in them would run
// commands (as root for the scheduler).  Its output file keeps the mode the scanner gave it:
// made writable for everybody, any local user could rewrite the facts reported to the server.
// The file is opened without following links and only when it is a regular file: a link or
// a FIFO planted in a log directory others can write would be read (or hang the client).
#include "common/opt/vepscan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "common/nls/logfront.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/ut/startup.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Runs the hwsurvey program when its XML output cannot be used as it stands, and picks processor,
// hypervisor and network address facts out of that output. executeAndParseVEP derives the paths
// from the thread's options, asks xmlFileOK whether the present output will do, calls runScanner
// if not, and hands the opened file to parseVEP. The XML is matched line by line with strstr, not
// parsed as a tree, so an element and its value have to stand on one line.
const unsigned kLine = 250;
const unsigned kValue = 30;

// The value of the element on line: after the first ">", the first piece between "<"s
// that holds neither "<" nor ">"; false when there is none.
bool elementValue(const char* line, char* out) {
  // For "<Type>4</Type>" rest is "4</Type>" and the piece before the next "<" is "4". An empty
  // element gives an empty piece, which counts as found and overwrites out; a false return leaves
  // out as it was.
  const char* p = strchr(line, '>');
  if (!p) return false;
  std::string rest(p + 1);
  size_t at = 0;
  while (at <= rest.size()) {
    size_t lt = rest.find('<', at);
    std::string piece = rest.substr(at, lt == std::string::npos ? std::string::npos : lt - at);
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.pop_back();
    if (piece.find('>') == std::string::npos) {
      snprintf(out, kValue + 1, "%s", piece.c_str());
      return true;
    }
    if (lt == std::string::npos) break;
    at = lt + 1;
  }
  return false;
}

std::string installDir() {
  clientOptions* o = optGetThreadOptionP();
  std::string d = (o && o->clientDir[0]) ? o->clientDir : (execPath ? execPath : "");
  // With neither a client directory nor execPath the result is "/". The empty test comes first
  // because back() on an empty string is undefined.
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

// The output goes beside the error log: "/var/log/err.log" gives "/var/log/vepScanOutput.xml". A
// log name without a slash puts it in the install directory, an empty one in the current
// directory.
std::string outputFile(const std::string& install) {
  clientOptions* o = optGetThreadOptionP();
  const char* log = o ? o->errorLogName : "";
  std::string dir;
  if (!log || !*log) dir = "./";
  else if (const char* slash = strrchr(log, '/')) dir.assign(log, static_cast<size_t>(slash - log + 1));
  else dir = install;
  return dir + "vepScanOutput.xml";
}

// Runs the scanner, its messages traced; its exit code, or -1.
long runScanner(const std::string& program, const std::string& output, const std::string& config) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return -1;
  }
  if (pid == 0) {
    // dup2 leaves the copies 1 and 2 without close-on-exec, so they survive execv, while the
    // original pipe ends close there.
    dup2(p[1], 1);
    dup2(p[1], 2);
    const char* argv[] = {program.c_str(), "-o", output.c_str(), "-c", config.c_str(), nullptr};
    execv(program.c_str(), const_cast<char* const*>(argv));
    _exit(127);
  }
  // The parent's write end has to be closed before reading, or read would never report the end of
  // the pipe.
  close(p[1]);
  std::string msgs;
  char buf[512];
  ssize_t n;
  // Reading goes on past the 65536-byte limit and merely drops the text: a scanner facing a full
  // pipe would block, and waitpid would then wait for ever.
  while ((n = read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0 && msgs.size() < 65536) msgs.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Scan command messages: %s\n", msgs.c_str());
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return -1;
}

FILE* openNoFollow(const char* path) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // The check is on the open descriptor, so it holds for the very file that is read, even if the
  // path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  FILE* f = fdopen(fd, "r");
  if (!f) close(fd);
  return f;
}

}  // namespace

// Old means that the modification time plus refreshDays calendar days has passed. A file that
// cannot be examined counts as old.
int xmlFileOld(const char* path, uint16_t refreshDays) {
  if (refreshDays == 0) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Refresh days is not valid.  Not scanning.\n");
    return 0;
  }
  struct stat st;
  if (stat(path, &st) != 0) return 1;
  struct tm tm;
  localtime_r(&st.st_mtime, &tm);
  // mktime brings a day past the month's end into range: 30 January plus 5 is day 35, which
  // becomes 4 February. With tm_isdst at -1 it works out summer time for the new date itself, so
  // the hour of day is kept.
  tm.tm_mday += refreshDays;
  tm.tm_isdst = -1;
  time_t refresh = mktime(&tm);
  if (refresh == static_cast<time_t>(-1) || refresh < st.st_mtime) return 0;
  return time(nullptr) > refresh ? 1 : 0;
}

int xmlFileOK(const char* path, uint16_t refreshDays) {
  FILE* f = openNoFollow(path);
  if (!f) return 0;
  char line[kLine] = {};
  const bool decl = fgets(line, sizeof line, f) && strncmp(line, "<?xml version=", 14) == 0;
  fclose(f);
  return decl && !xmlFileOld(path, refreshDays) ? 1 : 0;
}

int parseVEP(char* vendor, char* brand, char* model, char* type, char* address, char* hypervisor, uint16_t* count,
             FILE* file) {
  if (!file) return -1;
  char line[kLine];
  bool inProc = false;
  // A line longer than the buffer goes on in the next read.
  while (fgets(line, sizeof line, file)) {
    if (strstr(line, "<PhysicalProcessor version")) {
      if (count) ++*count;
      inProc = strstr(line, "</PhysicalProcessor>") == nullptr;
    } else if (strstr(line, "</PhysicalProcessor>")) {
      inProc = false;
    }
    // With several processors the values of the last one remain, as each value found overwrites
    // the buffer.
    if (inProc) {
      if (strstr(line, "<Manufacturer>") && vendor) elementValue(line, vendor);
      if (strstr(line, "<Family>") && brand) elementValue(line, brand);
      if (strstr(line, "<Type>") && model) elementValue(line, model);
      if (strstr(line, "<CorePerPackageCount>") && type) elementValue(line, type);
    }
    if (strstr(line, "<HypervisorType>") && hypervisor) elementValue(line, hypervisor);
    if (strstr(line, "<PermanentAddress>") && address) {
      char v[kValue + 1] = {};
      // Of several addresses the lowest in strcmp order is kept, so the result does not depend on
      // the order in which they are listed. An address buffer that starts empty takes the first
      // one.
      if (elementValue(line, v) && (!address[0] || strcmp(v, address) < 0)) memcpy(address, v, kValue + 1);
    }
  }
  return 0;
}

int executeAndParseVEP(char* vendor, char* brand, char* model, char* type, char* address, char* hypervisor,
                       uint16_t* count, uint16_t refreshDays, int32_t readFlag, int16_t allowScan, char* scannerDir,
                       char* outputPath) {
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "executeAndParseVEP(): refresh %u days, read %d, scan allowed %d\n",
           static_cast<unsigned>(refreshDays), static_cast<int>(readFlag), static_cast<int>(allowScan));
  if (TEST_VEPSCANDISABLE.on) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "TEST_VEPSCANDISABLE is enabled, do not perform scan\n");
    return -1;
  }
  const std::string install = installDir();
  const std::string dir = install + "vep/bin";
  const std::string program = dir + "/hwsurvey";
  const std::string config = install + "vep/vepConfig.xml";
  const std::string output = outputFile(install);
  if (scannerDir) snprintf(scannerDir, 1024, "%s", dir.c_str());
  if (outputPath) snprintf(outputPath, 1280, "%s", output.c_str());
  const bool mayScan = allowScan != 0 || TEST_DISABLE_VEP_PRESCAN.on;
  // A usable output skips the scan entirely. Where scanning is not allowed, an outdated file is
  // still opened and read below, so the facts returned can be older than refreshDays.
  if (!xmlFileOK(output.c_str(), refreshDays)) {
    if (!mayScan) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "VEP scan not allowed. bAllowScan is false\n");
      sleep(1);
    } else {
      if (access(program.c_str(), F_OK) != 0) {
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Unable to find scanner: %s\n", program.c_str());
        return -1;
      }
      long rc = runScanner(program, output, config);
      if (rc != 0) {
        // The command as its line reads, each path quoted.
        const std::string line = "\"" + program + "\" -o \"" + output + "\" -c \"" + config + "\"";
        TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "vepScanCmd=%s: command rc = %ld\n", line.c_str(), rc);
        return -1;
      }
      sleep(1);
    }
  }
  if (!readFlag) return 0;
  FILE* f = openNoFollow(output.c_str());
  if (!f) {
    // errno is saved at once, as the trace and access calls below may change it.
    const int e = errno;
    if (mayScan) return 0;
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "ERROR: Could not open %s. fopen: errno %d: \"%s\"\n", output.c_str(), e,
             strerror(e));
    if (access(program.c_str(), F_OK) != 0) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__,
               "Unable to find scanner: %s. Thus, the VEP may be not installed because this package is optional.\n",
               program.c_str());
      return -1;
    }
    char* m = nullptr;
    nlLogsprintf(&m, 1836, output.c_str(), e, strerror(e));
    if (m) zorFree(m, trSrcFile, __LINE__);
    return -1;
  }
  int rc = parseVEP(vendor, brand, model, type, address, hypervisor, count, f);
  fclose(f);
  if (TR_GENERAL) {
    trPrint("VEP information:\n");
    trPrint("Processor Vendor: %s\n", vendor ? vendor : "");
    trPrint("Processor Brand : %s\n", brand ? brand : "");
    trPrint("Processor Model : %s\n", model ? model : "");
    trPrint("Processor Type  : %s\n", type ? type : "");
    trPrint("Hypervisor      : %s\n", hypervisor ? hypervisor : "");
    trPrint("MAC Address     : %s\n", address ? address : "");
    trPrint("# Processors    : %d\n", count ? *count : 0);
  }
  return rc;
}
