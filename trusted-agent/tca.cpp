// The trusted communication agent.  It runs as root for a caller without root rights,
// so it trusts nothing the caller controls: the environment is dropped, the message
// catalogue comes from the agent's own folder, the password folder from the root-owned
// system options file beside it (a caller naming another folder is refused), the real
// user must be one the system options file admits, and request C hands out passwords
// only enciphered.  Its error log lies beside it too, and its standard output is the
// caller's: no message goes there.
#include "trusted-agent/tca.h"

#include <grp.h>
#include <iconv.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/enc/crypto.h"
#include "common/com/ctl/tacli.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/cllogin.h"
#include "common/nls/nlcat.h"
#include "common/ut/base/wipe.h"
#include "common/com/pswd/psident.h"
#include "common/com/pswd/pspswd.h"
#include "common/ut/buildstamp.h"
#include "common/nls/logfile.h"
#include "common/com/pswd/pswdf.h"
#include "common/ut/base/rc.h"
#include "common/ut/start/startup.h"
#include "common/ut/trace.h"

namespace {

const unsigned char kAscii = 21, kEbcdic = 22;

// Converts text in place to the server's code set (ASCII: unchanged); false when it
// cannot be converted.
bool toServerCS(char* text, size_t cap, unsigned char codeSet) {
  if (codeSet != kEbcdic) return true;
  iconv_t cd = iconv_open("CP037", "ISO-8859-1");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(text);
  std::vector<char> out(cap);
  char* ip = &in[0];
  char* op = out.data();
  size_t il = in.size(), ol = cap - 1;
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (ok) {
    size_t n = static_cast<size_t>(op - out.data());
    memcpy(text, out.data(), n);
    text[n] = '\0';
  }
  encWipe(out.data(), out.size());
  encWipe(&in[0], in.size());
  return ok;
}

// The 32-byte key from the node's stored password (upper-cased, in the server's code
// set) and the encryption object; 0 or a code.
int keyFromPassword(tcaState* st, unsigned char codeSet, Crypto** crypto, unsigned char key[32]) {
  char* pw = nullptr;
  char node[65] = {};
  snprintf(node, sizeof node, "%s", st->nodeName);
  int rc = st->pwFile->getPassword(PSWD_NODE, pw, nullptr, node, st->serverName, nullptr, false);
  if (rc != 0) return rc;
  char text[81] = {};
  snprintf(text, sizeof text, "%s", pw);
  PasswordFile::secureFree(pw, PSWD_BUF);
  for (char* p = text; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  if (!toServerCS(text, sizeof text, codeSet)) {
    encWipe(text, sizeof text);
    return RC_INVALID_PARM;
  }
  *crypto = new_Crypto(static_cast<char>(st->cryptoType), &rc);
  if (*crypto) {
    encWipe(key, 32);
    rc = (*crypto)->utEncKey(reinterpret_cast<unsigned char*>(text), static_cast<unsigned>(strlen(text)), key);
    if (rc != 0) {
      delete_Crypto(*crypto);
      *crypto = nullptr;
    }
  }
  encWipe(text, sizeof text);
  return rc;
}

int requestBuffer(tcaState* st, char dir) {
  unsigned char cs = 0;
  if (read(st->inFd, &cs, 1) != 1) return TCA_RC_PIPE;
  unsigned char in[64] = {};
  ssize_t n = read(st->inFd, in, sizeof in);
  if (n < 0) return TCA_RC_PIPE;
  Crypto* c = nullptr;
  unsigned char key[32] = {}, out[80] = {};
  int rc = keyFromPassword(st, cs, &c, key);
  unsigned outLen = 0;
  if (rc == 0) rc = c->cipherData(dir, key, in, static_cast<unsigned>(n), out, &outLen);
  if (rc == 0 && !taWriteAll(st->outFd, out, outLen)) rc = TCA_RC_PIPE;
  delete_Crypto(c);
  encWipe(in, sizeof in);
  encWipe(key, sizeof key);
  encWipe(out, sizeof out);
  return rc;
}

int requestName(tcaState* st, bool platform) {
  unsigned char cs = 0;
  if (read(st->inFd, &cs, 1) != 1) return TCA_RC_PIPE;
  char text[81] = {};
  if (platform) snprintf(text, sizeof text, "%s", ZOR_MULTI_USER_TEXT);
  else psGetOwner(text);
  if (!toServerCS(text, sizeof text, cs)) return RC_INVALID_PARM;
  Crypto* c = nullptr;
  unsigned char key[32] = {}, out[96] = {};
  int rc = keyFromPassword(st, cs, &c, key);
  unsigned outLen = 0;
  if (rc == 0) {
    for (unsigned char& b : key) b = static_cast<unsigned char>(b + ZOR_TCA_KEY_ADDEND);
    rc = c->cipherData(1, key, reinterpret_cast<unsigned char*>(text), static_cast<unsigned>(strlen(text)), out,
                       &outLen);
  }
  if (rc == 0 && !taWriteAll(st->outFd, out, outLen)) rc = TCA_RC_PIPE;
  delete_Crypto(c);
  encWipe(key, sizeof key);
  encWipe(out, sizeof out);
  return rc;
}

int requestKeys(tcaState* st) {
  char* keys = nullptr;
  unsigned count = 0;
  char node[65] = {};
  snprintf(node, sizeof node, "%s", st->nodeName);
  int rc = st->pwFile->getPassword(PSWD_ENCRKEY, keys, &count, node, st->serverName, nullptr, false);
  // No saved keys is an empty list: the count 0 and no entries.
  if (rc == PSWD_RC_NONE) {
    rc = 0;
    count = 0;
  }
  if (rc != 0) return rc;
  uint32_t c32 = count;
  if (!taWriteAll(st->outFd, &c32, 4)) rc = TCA_RC_PIPE;
  for (unsigned i = 0; rc == 0 && i < count; ++i)
    if (!taWriteAll(st->outFd, keys + i * PSWD_SLOT, PSWD_SLOT)) rc = TCA_RC_PIPE;
  PasswordFile::secureFree(keys, count * PSWD_SLOT);
  return rc;
}

int requestNewPassword(tcaState* st) {
  unsigned char cs = 0, flag = 0, keyLen = 0, key[32] = {};
  if (!taReadExact(st->inFd, &cs, 1) || !taReadExact(st->inFd, &flag, 1) || !taReadExact(st->inFd, &keyLen, 1) ||
      keyLen > 32 || !taReadExact(st->inFd, key, keyLen))
    return TCA_RC_PIPE;
  char oldPw[81] = {}, newPw[81] = {}, kept[81] = {};
  unsigned char encOld[96] = {}, encNew[96] = {};
  char node[65] = {};
  snprintf(node, sizeof node, "%s", st->nodeName);
  char* pw = nullptr;
  int rc = st->pwFile->getPassword(PSWD_NODE, pw, nullptr, node, st->serverName, nullptr, false);
  if (rc == 0) {
    snprintf(oldPw, sizeof oldPw, "%s", pw);
    PasswordFile::secureFree(pw, PSWD_BUF);
    rc = pswdFGeneratePswd(newPw);
  }
  Crypto* c = nullptr;
  unsigned l1 = 0, l2 = 0;
  if (rc == 0) {
    memcpy(kept, newPw, sizeof kept);
    for (char* s : {oldPw, newPw})
      for (char* p = s; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    if (!toServerCS(oldPw, sizeof oldPw, cs) || !toServerCS(newPw, sizeof newPw, cs)) rc = RC_INVALID_PARM;
  }
  if (rc == 0 && flag == 1) {
    c = new_Crypto(static_cast<char>(st->cryptoType), &rc);
    if (rc == 0) rc = c->cipherData(1, key, reinterpret_cast<unsigned char*>(oldPw), strlen(oldPw), encOld, &l1);
    if (rc == 0) rc = c->cipherData(1, key, reinterpret_cast<unsigned char*>(newPw), strlen(newPw), encNew, &l2);
  } else if (rc == 0) {
    // Without the flag the passwords go as they are.
    l1 = static_cast<unsigned>(strlen(oldPw));
    l2 = static_cast<unsigned>(strlen(newPw));
    memcpy(encOld, oldPw, l1);
    memcpy(encNew, newPw, l2);
  }
  if (rc == 0) {
    uint64_t L1 = l1, L2 = l2;
    if (!taWriteAll(st->outFd, &L1, 8) || !taWriteAll(st->outFd, encOld, l1) || !taWriteAll(st->outFd, &L2, 8) ||
        !taWriteAll(st->outFd, encNew, l2))
      rc = TCA_RC_PIPE;
  }
  if (rc == 0) {
    int32_t confirm = 0;
    if (taReadExact(st->inFd, &confirm, 4) && confirm == 'C') {
      st->pwFile->deletePassword(PSWD_NODE, node, st->serverName);
      rc = st->pwFile->setPassword(PSWD_NODE, kept, node, st->serverName, nullptr);
    }
  }
  delete_Crypto(c);
  for (void* p : {static_cast<void*>(oldPw), static_cast<void*>(newPw), static_cast<void*>(kept)}) encWipe(p, 81);
  encWipe(encOld, sizeof encOld);
  encWipe(encNew, sizeof encNew);
  encWipe(key, sizeof key);
  return rc;
}

std::string ownFolder() {
  char buf[1200];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  std::string s(buf);
  return s.substr(0, s.rfind('/') + 1);
}

bool nameIn(const std::string& list, const char* name) {
  std::string item;
  for (size_t i = 0; i <= list.size(); ++i) {
    char c = i < list.size() ? list[i] : ' ';
    if (c == ' ' || c == '\t' || c == ',') {
      if (!item.empty() && item == name) return true;
      item.clear();
    } else {
      item += c;
    }
  }
  return false;
}

void usage() {
  fprintf(stderr, "TCA: Version %d, Release %d, Level %d.%d %s\n", 7, 1, 1, 0, "");
  fprintf(stderr, "     build date : %s \n", zorBuildDate);
  fprintf(stderr, "     This program is not for general use.  It is used only\n");
  fprintf(stderr, "     by the Dorvantix product.\n");
}

// Catalogue output of the agent: its standard output is the caller's, so nothing is shown;
// errors reach the error log by their severity all the same.
void noOutput(char*) {}

// Opens "zorerror.log" in dir, but only when dir is a folder that root alone can change:
// the agent writes as root, so no caller may place a link or a file of their own there.
// The open itself refuses a link and follows none.
void openErrorLog(const std::string& dir) {
  struct stat st;
  if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022))
    return;
  errorLogFile.InitializeLogFile(0, "", LOG_NEVER_PRUNE, 'D', 0, 0);
  errorLogFile.utOpenOutputFile((dir + TCA_ERROR_LOG).c_str());
}

void closeErrorLog() {
  if (errorLogFile.stream) fclose(errorLogFile.stream);
  errorLogFile.stream = nullptr;
  errorLogFile.loggingOn = 0;
}

void logRc(const char* fmt, int rc) {
  char line[128];
  snprintf(line, sizeof line, fmt, rc);
  LogMsg(line);
}

// A whole decimal number from lo to hi in *v.
bool wholeNumber(const char* t, long lo, long hi, long* v) {
  if (t == nullptr || *t == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long n = strtol(t, &end, 10);
  if (errno != 0 || *end != '\0' || n < lo || n > hi) return false;
  *v = n;
  return true;
}

}  // namespace

void tcaReadArgs(int argc, char** argv, tcaArgs* a) {
  *a = tcaArgs{};
  a->inFd = a->outFd = a->closeFd[0] = a->closeFd[1] = -1;
  a->debugStop = argc > tcaDebugStop && argv[tcaDebugStop][0] == '1';
  a->alerted = argc > tcaAlertString && strcmp(argv[tcaAlertString], ZOR_TCA_ALERT_STRING) == 0;
  a->complete = a->alerted && argc == tcaArgCount;
  if (!a->complete) return;
  a->traceExit = argv[tcaTraceTrusted][0] != '\0' && argv[tcaTraceTrusted][0] != '0';
  a->clientType = static_cast<unsigned char>(argv[tcaCliType][0]);
  a->buildDate = argv[tcaBuildDate];
  a->buildTime = argv[tcaBuildTime];
  long crypto = 0, in = 0, out = 0, c1 = 0, c2 = 0;
  // Descriptors below 3 are refused: the agent would read or write its own standard streams
  // as root.
  a->numbersOk = wholeNumber(argv[tcaCryptoType], 0, 255, &crypto) && wholeNumber(argv[tcaPipe0], 3, INT_MAX, &in) &&
                 wholeNumber(argv[tcaPipe3], 3, INT_MAX, &out) && in != out && wholeNumber(argv[tcaPipe1], INT_MIN, INT_MAX, &c1) &&
                 wholeNumber(argv[tcaPipe2], INT_MIN, INT_MAX, &c2);
  if (a->numbersOk) {
    a->cryptoType = static_cast<unsigned char>(crypto);
    a->inFd = static_cast<int>(in);
    a->outFd = static_cast<int>(out);
    const long ends[2] = {c1, c2};
    for (int i = 0; i < 2; i++)
      if (ends[i] > 2 && ends[i] != in && ends[i] != out) a->closeFd[i] = static_cast<int>(ends[i]);
  }
  a->setCluster = argv[tcaClusterEnabled][0] && argv[tcaClusterEnabled][0] != '0';
  if (a->setCluster) a->clusterFlag = atoi(argv[tcaClusterEnabled]);
  a->request = argv[tcaRequest][0];
  a->nodeName = argv[tcaNodeName];
  a->serverName = argv[tcaServerName];
  a->passwordFile = argv[tcaPasswordFile];
}

void tcaSetUpClusterNode(int clusterFlag) {
  FileSubsystemInit();
  fsubCheckClusterInit();
  fsubSetClusterNodeFlag(clusterFlag);
}

// The common code needs a sign-on hook; the agent opens no session, so nothing is asked.
int gsLoginCallback(uint16_t, loginStruct_t*) { return 0; }

int tcaServe(char request, tcaState* st) {
  switch (request) {
    case 'A': return requestBuffer(st, 1);
    case 'B': return requestBuffer(st, 0);
    case 'C': return requestNewPassword(st);
    case 'D': return requestKeys(st);
    case 'E': return requestName(st, false);
    case 'F': return requestName(st, true);
    default: return TCA_RC_UNKNOWN_REQUEST;
  }
}

bool tcaReadSysOptions(const char* dir, const char* serverName, tcaSysOptions* out) {
  snprintf(out->passwordDir, sizeof out->passwordDir, "/etc/vorn/");
  out->userAllowed = true;
  std::string name = std::string(dir) + "zor.sys";
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022)) return false;
  FILE* f = fopen(name.c_str(), "re");
  if (!f) return false;
  const bool ok = tcaParseSysOptions(f, serverName, out);
  fclose(f);
  return ok;
}

bool tcaParseSysOptions(FILE* f, const char* serverName, tcaSysOptions* out) {
  snprintf(out->passwordDir, sizeof out->passwordDir, "/etc/vorn/");
  out->userAllowed = true;
  std::string users, groups, pwdir;
  bool inStanza = false, ours = true;
  // Whole lines of any length: the tail of a long line is never read as a line of its own.
  char* line = nullptr;
  size_t cap = 0;
  while (getline(&line, &cap, f) >= 0) {
    char* p = line;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p || *p == '*' || *p == '#') continue;
    char* kw = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
    std::string key(kw, p);
    for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    std::string value(p);
    while (!value.empty() && isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (key == "SERVERNAME" || key == "SE") {
      inStanza = true;
      ours = strcasecmp(value.c_str(), serverName) == 0;
      continue;
    }
    if (inStanza && !ours) continue;
    if (key == "PASSWORDDIR") pwdir = value;
    else if (key == "USERS") users += " " + value;
    else if (key == "GROUPS") groups += " " + value;
  }
  free(line);
  if (!pwdir.empty()) {
    if (pwdir.back() != '/') pwdir += '/';
    // A folder name cut short would name another folder.
    if (pwdir.size() >= sizeof out->passwordDir) return false;
    snprintf(out->passwordDir, sizeof out->passwordDir, "%s", pwdir.c_str());
  }
  if (!users.empty() || !groups.empty()) {
    out->userAllowed = getuid() == 0;
    struct passwd pw, *pwp = nullptr;
    char buf[4096];
    if (!out->userAllowed && getpwuid_r(getuid(), &pw, buf, sizeof buf, &pwp) == 0 && pwp) {
      out->userAllowed = nameIn(users, pwp->pw_name);
      if (!out->userAllowed && !groups.empty()) {
        gid_t gids[256];
        int ng = 256;
        if (getgrouplist(pwp->pw_name, getgid(), gids, &ng) >= 0) {
          for (int i = 0; i < ng && !out->userAllowed; ++i) {
            struct group gr, *grp = nullptr;
            char gbuf[4096];
            if (getgrgid_r(gids[i], &gr, gbuf, sizeof gbuf, &grp) == 0 && grp) out->userAllowed = nameIn(groups, grp->gr_name);
          }
        }
      }
    }
  }
  return true;
}

int tcaMain(int argc, char** argv) {
  clearenv();
  // Files the agent makes as root are never writable by others, whatever mask the caller had.
  umask(022);
  tcaArgs a;
  tcaReadArgs(argc, argv, &a);
  if (a.debugStop) {
    fprintf(stderr, "+++ Debug stop in PID %d +++\n", static_cast<int>(getpid()));
    for (;;) pause();
  }
  dsOutputFn out[NLS_CALLBACKS];
  for (dsOutputFn& f : out) f = noOutput;
  if (dsCoreInit(out, 0) != 0) return TCA_RC_NO_MEMORY;
  auto finish = [](int rc) {
    closeErrorLog();
    dsCoreRuntimeCleanUp();
    return rc;
  };
  if (!a.alerted) {
    usage();
    return finish(TCA_RC_USAGE);
  }
  if (!a.complete) {
    fprintf(stderr, "Error : calling program and zortca are not compatible\n");
    return finish(TCA_RC_INCOMPATIBLE);
  }
  const bool traceExit = a.traceExit;
  const std::string own = ownFolder();
  // The catalogue of the agent's own installation, never the caller's folder.  Its
  // language stays the installation's own: opened in the caller's, the agent found no
  // generated password for an API caller (168).
  if (nlinit("en_US", 10, own.c_str(), static_cast<cliType_t>(a.clientType), 0, 0, 0, nullptr, nullptr) != 0)
    return finish(TCA_RC_CATALOGUE);
  if (geteuid() != 0) return finish(TCA_RC_INCOMPATIBLE);
  openErrorLog(own);
  if (strcmp(a.buildDate, zorBuildDate) != 0 || strcmp(a.buildTime, zorBuildTime) != 0) {
    fprintf(stderr, "Error : calling program and zortca are not compatible\n");
    fprintf(stderr, "calling program build date : %s \n", a.buildDate);
    fprintf(stderr, "TCA build date             : %s \n", zorBuildDate);
    logRc("TCA EXIT Build Dates do not match rc = %d\n", TCA_RC_INCOMPATIBLE);
    return finish(TCA_RC_INCOMPATIBLE);
  }
  if (!a.numbersOk) {
    fprintf(stderr, "Error : calling program and zortca are not compatible\n");
    return finish(TCA_RC_INCOMPATIBLE);
  }
  for (int fd : a.closeFd)
    if (fd >= 0) close(fd);
  if (a.setCluster) tcaSetUpClusterNode(a.clusterFlag);

  // The password folder is the system's; the caller's argument must name the same one.
  tcaSysOptions sys{};
  if (!tcaReadSysOptions(own.c_str(), a.serverName, &sys)) {
    logRc("TCA EXIT system options file not trusted rc = %d\n", TCA_RC_INCOMPATIBLE);
    return finish(TCA_RC_INCOMPATIBLE);
  }
  const std::string arg12(a.passwordFile);
  const size_t slash = arg12.rfind('/');
  const std::string callerDir = slash == std::string::npos ? std::string() : arg12.substr(0, slash + 1);
  if (callerDir != sys.passwordDir || !sys.userAllowed) {
    logRc("TCA EXIT caller refused rc = %d\n", TCA_RC_INCOMPATIBLE);
    return finish(TCA_RC_INCOMPATIBLE);
  }
  std::string path = std::string(sys.passwordDir) + "KVT.PWD";
  void* mem = zorCalloc(1, sizeof(psPasswordFile), trSrcFile, __LINE__);
  if (!mem) return finish(TCA_RC_NO_MEMORY);
  PasswordFile* pf = new (mem) psPasswordFile(path.c_str());
  pswdFMutexInit();
  tcaState st{a.inFd, a.outFd, a.cryptoType, a.nodeName, a.serverName, pf};
  int rc = tcaServe(a.request, &st);
  delete_PasswordFile(pf);
  close(st.inFd);
  close(st.outFd);
  if (traceExit || rc != 0) logRc("TCA EXIT rc = %d\n", rc);
  return finish(rc);
}
