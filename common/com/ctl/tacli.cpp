// The client side of the trusted agent: one fresh agent process for each request.
#include "common/com/ctl/tacli.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/com/ctl/sesscntl.h"
#include "common/ut/base/byteorder.h"
#include "common/com/sess.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/cutxn.h"
#include "common/enc/crypto.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/ut/testflag.h"
#include "common/opt/optstore.h"
#include "common/ut/buildstamp.h"
#include "common/com/pswd/pswdf.h"
#include "common/com/sessfeat.h"
#include "common/ut/base/rc.h"
#include "common/ut/startup.h"
#include "common/unx/psproc.h"
#include "common/ut/trace.h"

// Reads to the agent's end of output, not one read: the agent's answer buffer is larger
// than the caller's, and a padded answer longer than cap cut at cap would be taken for a
// whole (and wrong) ciphertext; such an answer fails instead.
long taReadAnswer(int fd, unsigned char* out, unsigned cap) {
  unsigned got = 0;
  for (;;) {
    unsigned char spill;
    unsigned char* at = got < cap ? out + got : &spill;
    ssize_t r = read(fd, at, got < cap ? cap - got : 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return got;
    if (got >= cap) return -1;
    got += static_cast<unsigned>(r);
  }
}

int taReadKeys(int fd, unsigned char** keys, unsigned* keyLen) {
  uint32_t count = 0;
  if (!taReadExact(fd, &count, 4) || count == 0) return TA_RC_NO_ANSWER;
  auto* buf = static_cast<unsigned char*>(zorCalloc(count, 64, trSrcFile, __LINE__));
  if (!buf) return RC_NO_MEMORY;
  unsigned len = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!taReadExact(fd, buf + len, 64)) break;
    len += 64;
  }
  if (len == 0) {
    zorFree(buf, trSrcFile, __LINE__);
    return TA_RC_NO_ANSWER;
  }
  *keys = buf;
  *keyLen = len;
  return 0;
}

int taReadPasswords(int fd, unsigned char* oldPw, unsigned* oldLen, unsigned char* newPw, unsigned* newLen) {
  uint64_t l1 = 0, l2 = 0;
  if (!taReadExact(fd, &l1, 8) || l1 > TA_PW_MAX || !taReadExact(fd, oldPw, l1) || !taReadExact(fd, &l2, 8) ||
      l2 > TA_PW_MAX || !taReadExact(fd, newPw, l2)) {
    TRACE_VA(TR_TRUSTED, trSrcFile, __LINE__, "taExchangeNewPassword: short or oversized answer\n");
    return TA_RC_NO_ANSWER;
  }
  *oldLen = static_cast<unsigned>(l1);
  *newLen = static_cast<unsigned>(l2);
  return 0;
}

std::atomic<void (*)()> taAfterExchangeHook{nullptr};

namespace {

const char kAgentName[] = "zortca";

// Ends the request's side of the pipe to the agent, so that its end of input is seen; the
// descriptor is forgotten, never closed twice (its number may be another thread's by then).
void closeToAgent(int& wfd) {
  if (wfd >= 0) close(wfd);
  wfd = -1;
}

void reapTA(pid_t pid);

// One request around its exchange: lock, start, exchange, close, reap.
template <typename Exchange>
int runRequest(const taCall_t* call, char request, Exchange exchange) {
  psMutexLock(&pswdFMutex, 1);
  // The agent is reaped by its id: the default action while it runs, the caller's own
  // handler back afterwards (a library must not keep an application's signal).
  struct sigaction dfl {}, prev {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  const bool saved = sigaction(SIGCHLD, &dfl, &prev) == 0;
  int rfd = -1, wfd = -1;
  pid_t pid = -1;
  int rc = ForkTA(call, request, &rfd, &wfd, &pid);
  if (rc != 0) {
    if (saved) sigaction(SIGCHLD, &prev, nullptr);
    psMutexUnlock(&pswdFMutex);
    return rc;
  }
  rc = exchange(rfd, wfd);
  if (void (*hook)() = taAfterExchangeHook.load()) hook();
  close(rfd);
  if (wfd >= 0) close(wfd);
  reapTA(pid);
  if (saved) sigaction(SIGCHLD, &prev, nullptr);
  psMutexUnlock(&pswdFMutex);
  return rc;
}

int bufferRequest(char letter, const taCall_t* call, unsigned char codeSet, const unsigned char* in, unsigned inLen,
                  unsigned char* out, unsigned outCap, unsigned* outLen) {
  if (!out || !outLen || (inLen && !in) || inLen > 64) return RC_INVALID_PARM;
  *outLen = 0;
  return runRequest(call, letter, [&](int rfd, int& wfd) {
    if (!taWriteAll(wfd, &codeSet, 1)) return static_cast<int>(TA_RC_NO_ANSWER);
    if (letter == 'A' || letter == 'B') {
      if (!taWriteAll(wfd, in, inLen)) return static_cast<int>(TA_RC_NO_ANSWER);
    }
    closeToAgent(wfd);
    long n = taReadAnswer(rfd, out, outCap);
    if (n <= 0) {
      TRACE_VA(TR_TRUSTED, trSrcFile, __LINE__, "request %c: no answer or one over %u bytes\n", letter, outCap);
      encWipe(out, outCap);
      return static_cast<int>(TA_RC_NO_ANSWER);
    }
    *outLen = static_cast<unsigned>(n);
    return 0;
  });
}

}  // namespace

int GetProgramPath(cliType_t cliType, const char* directory, char* out) {
  std::string base = cliType == ctCLAPI ? (directory ? directory : "") : (execPath ? execPath : "");
  if (base.empty() || base.back() != '/') base += '/';
  base += kAgentName;
  snprintf(out, 1280, "%s", base.c_str());
  struct stat st;
  if (stat(out, &st) != 0) return errno == ENOENT ? TA_RC_NOT_FOUND : (errno == EACCES ? TA_RC_NO_ACCESS : TA_RC_BAD_AGENT);
  if (access(out, X_OK) != 0) return TA_RC_NO_ACCESS;
  if (st.st_uid != 0 || !(st.st_mode & S_ISUID) || !S_ISREG(st.st_mode)) return TA_RC_BAD_AGENT;
  return 0;
}

int ForkTA(const taCall_t* call, taRequest request, int* readFd, int* writeFd, pid_t* pid) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "ForkTA: Enter.\n");
  char path[1280];
  int rc = GetProgramPath(call->cliType, call->directory, path);
  if (rc != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_TRUSTED, "Unable to locate valid trusted communication agent.\n");
    trLogDiagMsg(trSrcFile, __LINE__, TR_TRUSTED, "tcaPath is >%s<.  rc is %d \n", path, rc);
    return rc;
  }
  int p1[2], p2[2];
  if (pipe2(p1, O_CLOEXEC) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_TRUSTED, "Unable to open pipe, errno = %d.\n", errno);
    return -1;
  }
  if (pipe2(p2, O_CLOEXEC) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_TRUSTED, "Unable to open pipe, errno = %d.\n", errno);
    close(p1[0]);
    close(p1[1]);
    return -1;
  }
  // The agent's ends stay open across exec; the client's ends do not.
  fcntl(p1[0], F_SETFD, 0);
  fcntl(p2[1], F_SETFD, 0);
  char fd0[16], fd1[16], fd2[16], fd3[16], req[2] = {request, 0}, cli[2] = {static_cast<char>(call->cliType), 0},
       crypto[8];
  snprintf(fd0, sizeof fd0, "%d", p1[0]);
  snprintf(fd1, sizeof fd1, "%d", p1[1]);
  snprintf(fd2, sizeof fd2, "%d", p2[0]);
  snprintf(fd3, sizeof fd3, "%d", p2[1]);
  snprintf(crypto, sizeof crypto, "%d", call->cryptoType);
  char alert[sizeof ZOR_TCA_ALERT_STRING];
  memcpy(alert, ZOR_TCA_ALERT_STRING, sizeof alert);
  auto text = [](const char* s) { return const_cast<char*>(s ? s : ""); };
  char* argv[tcaArgCount + 1] = {};
  argv[tcaProgramPath] = path;
  argv[tcaDebugStop] = const_cast<char*>(TEST_TCASTOP.on ? "1" : "0");
  argv[tcaAlertString] = alert;
  argv[tcaPipe0] = fd0;
  argv[tcaPipe1] = fd1;
  argv[tcaPipe2] = fd2;
  argv[tcaPipe3] = fd3;
  argv[tcaLang] = text(call->language);
  argv[tcaDsDir] = text(call->dsDir);
  argv[tcaRequest] = req;
  argv[tcaNodeName] = text(call->nodeName);
  argv[tcaServerName] = text(call->serverName);
  argv[tcaPasswordFile] = text(call->passwordFile);
  argv[tcaBuildDate] = const_cast<char*>(zorBuildDate);
  argv[tcaBuildTime] = const_cast<char*>(zorBuildTime);
  argv[tcaCliType] = cli;
  argv[tcaTraceTrusted] = const_cast<char*>(TR_TRUSTED ? "1" : "0");
  argv[tcaClusterEnabled] = const_cast<char*>(fsubIsClusterEnabled() ? "1" : "0");
  argv[tcaCryptoType] = crypto;
  if (TR_GENERAL) {
    for (int i = 0; i < tcaArgCount; ++i) trPrint("ForkTA: argv[%d] = '%s'\n", i, i == tcaCliType ? "N/A" : argv[i]);
  }
  pid_t child = SpawnTask(argv);
  close(p1[0]);
  close(p2[1]);
  if (child < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_TRUSTED, "Unable to create child process for TA, errno = %d.\n", errno);
    close(p1[1]);
    close(p2[0]);
    return TA_RC_NO_CHILD;
  }
  *readFd = p2[0];
  *writeFd = p1[1];
  *pid = child;
  return 0;
}

namespace {
// Waits for the agent's end.
void reapTA(pid_t pid) {
  for (;;) {
    int status = 0;
    pid_t dead = waitpid(pid, &status, WUNTRACED);
    TRACE_VA(TR_TRUSTED, trSrcFile, __LINE__, "PostTA(): in wait loop deadChildPID >%d< errno >%d<.\n", dead,
             dead < 0 ? errno : 0);
    if (dead < 0 && errno == EINTR) continue;
    if (dead < 0 || (dead == pid && (WIFEXITED(status) || WIFSIGNALED(status)))) break;
    sched_yield();
  }
}
}  // namespace

void PostTA(pid_t pid) {
  reapTA(pid);
  psMutexUnlock(&pswdFMutex);
}

int encryptNonRootBuffer(const taCall_t* call, unsigned char codeSet, const unsigned char* in, unsigned inLen,
                         unsigned char* out, unsigned outCap, unsigned* outLen) {
  return bufferRequest('A', call, codeSet, in, inLen, out, outCap, outLen);
}
int decryptNonRootBuffer(const taCall_t* call, unsigned char codeSet, const unsigned char* in, unsigned inLen,
                         unsigned char* out, unsigned outCap, unsigned* outLen) {
  return bufferRequest('B', call, codeSet, in, inLen, out, outCap, outLen);
}
int encryptNonRootUserName(const taCall_t* call, unsigned char codeSet, unsigned char* out, unsigned outCap,
                           unsigned* outLen) {
  return bufferRequest('E', call, codeSet, nullptr, 0, out, outCap, outLen);
}
int encryptNonRootPlatform(const taCall_t* call, unsigned char codeSet, unsigned char* out, unsigned outCap,
                           unsigned* outLen) {
  return bufferRequest('F', call, codeSet, nullptr, 0, out, outCap, outLen);
}

int getKeyforNonRootUser(const taCall_t* call, unsigned char** keys, unsigned* keyLen) {
  if (!keys || !keyLen) return RC_INVALID_PARM;
  *keys = nullptr;
  *keyLen = 0;
  return runRequest(call, 'D', [&](int rfd, int& wfd) {
    closeToAgent(wfd);
    return taReadKeys(rfd, keys, keyLen);
  });
}

unsigned taBuildVerUpd(unsigned char* verb, const unsigned char* oldPw, unsigned oldLen, const unsigned char* newPw,
                       unsigned newLen) {
  const unsigned total = 12 + oldLen + newLen;
  SetTwo(verb, static_cast<uint16_t>(total));
  verb[2] = 0xDA;
  verb[3] = VB_MAGIC;
  SetTwo(verb + 4, 0);
  SetTwo(verb + 6, static_cast<uint16_t>(oldLen));
  SetTwo(verb + 8, static_cast<uint16_t>(oldLen));
  SetTwo(verb + 10, static_cast<uint16_t>(newLen));
  memcpy(verb + 12, oldPw, oldLen);
  memcpy(verb + 12 + oldLen, newPw, newLen);
  return total;
}

int taExchangeNewPassword(const taCall_t* call, unsigned char codeSet, unsigned char encrFlag,
                          const unsigned char* key, unsigned char keyLen, taConfirmFn confirm, void* ctx) {
  if (keyLen > 32 || (keyLen && !key) || !confirm) return RC_INVALID_PARM;
  return runRequest(call, 'C', [&](int rfd, int wfd) {
    unsigned char oldPw[TA_PW_MAX] = {}, newPw[TA_PW_MAX] = {};
    int rc = 0;
    unsigned l1 = 0, l2 = 0;
    if (!taWriteAll(wfd, &codeSet, 1) || !taWriteAll(wfd, &encrFlag, 1) || !taWriteAll(wfd, &keyLen, 1) ||
        !taWriteAll(wfd, key, keyLen)) {
      rc = TA_RC_NO_ANSWER;
    } else if ((rc = taReadPasswords(rfd, oldPw, &l1, newPw, &l2)) == 0) {
      rc = confirm(ctx, oldPw, l1, newPw, l2);
      if (rc == 0) {
        int32_t yes = 'C';
        if (taWriteAll(wfd, &yes, 4)) {
          TRACE_VA(TR_TRUSTED, trSrcFile, __LINE__, "request successfully sent\n");
        } else {
          TRACE_VA(TR_TRUSTED, trSrcFile, __LINE__, "failed to send request, errno is %d:%s\n", errno, strerror(errno));
          rc = TA_RC_NO_ANSWER;
        }
      }
    }
    encWipe(oldPw, sizeof oldPw);
    encWipe(newPw, sizeof newPw);
    return rc;
  });
}

namespace {

void fillCall(Sess_o* sess, taCall_t* call) {
  clientOptions* o = sess->sessGetOptions();
  if (!o) o = optGetThreadOptionP();
  call->cryptoType = sess->sessGetUint8(SESS_ATTR_PSWD_CIPHER);
  call->cliType = sess->sessGetClientType();
  call->directory = o ? o->clientDir : "";
  call->serverName = o ? o->serverName : "";
  call->language = o ? o->language : "";
  call->dsDir = o ? o->clientDir : "";
  call->nodeName = sess->sessGetString(SESS_ATTR_NODENAME);
  call->passwordFile = (pwFile && pwFile->getFileName()) ? pwFile->getFileName() : "/etc/vorn/KVT.PWD";
}

// Sends VerUpd with the two passwords and ends the transaction.
int sendVerUpd(void* ctx, const unsigned char* oldPw, unsigned oldLen, const unsigned char* newPw, unsigned newLen) {
  auto* sess = static_cast<Sess_o*>(ctx);
  int rc = cuBeginTxn(sess);
  if (rc != 0) return rc;
  unsigned char* verb = sess->sessGetBufferP();
  if (!verb) return RC_UNEXPECTED;
  taBuildVerUpd(verb, oldPw, oldLen, newPw, newLen);
  if ((rc = sess->sessSendVerb(verb)) != 0) return rc;
  uint8_t vote = 1;  // commit: the server keeps the new password
  uint16_t reason = 0;
  if ((rc = cuEndTxn(sess, &vote, &reason)) != 0) return rc;
  if (vote != 2) return 0;
  return reason ? static_cast<int>(reason) : static_cast<int>(RC_UNEXPECTED);
}

}  // namespace

int taPswdExpGenerate(Sess_o* sess) {
  if (!sess) return RC_INVALID_PARM;
  const unsigned char codeSet = sess->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  const uint8_t saved = sess->sessGetUint8(SESS_ATTR_SESS_TYPE);
  sess->sessSetUint8(SESS_ATTR_SESS_TYPE, SESS_TYPE_NODE_UPDATE);
  int rc = OpenSess(sess);
  if (rc == 0) {
    const uint8_t flag = sess->sessGetUint8(SESS_ATTR_SESSKEY_ENCRYPT);
    if (flag == 0) {
      rc = TA_RC_NO_ANSWER;
    } else {
      taCall_t call{};
      fillCall(sess, &call);
      const unsigned char keyLen = Crypto::getKeySize(static_cast<char>(call.cryptoType));
      const unsigned char* key = sess->sessGetSignOnKey();
      rc = key ? taExchangeNewPassword(&call, codeSet, flag, key, keyLen, sendVerUpd, sess) : RC_UNEXPECTED;
    }
  }
  sess->sessSetUint8(SESS_ATTR_SESS_TYPE, saved);
  return rc;
}

int taPswdEncrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen, int type) {
  if (!sess) return RC_INVALID_PARM;
  taCall_t call{};
  fillCall(sess, &call);
  const unsigned char cs = sess->sessGetUint8(SESS_ATTR_SERVER_CODESET);
  switch (type) {
    case KVT_SERVER_PSWD: return encryptNonRootBuffer(&call, cs, in, inLen, out, 64, outLen);
    case KVT_ENC_USER_NAME: return encryptNonRootUserName(&call, cs, out, 64, outLen);
    case KVT_ENC_PLATFORM: return encryptNonRootPlatform(&call, cs, out, 64, outLen);
    default: return 0;
  }
}

int taPswdDecrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen) {
  if (!sess) return RC_INVALID_PARM;
  taCall_t call{};
  fillCall(sess, &call);
  return decryptNonRootBuffer(&call, sess->sessGetUint8(SESS_ATTR_SERVER_CODESET), in, inLen, out, 64, outLen);
}

void psPtrsInitTCA(Sess_o* sess) {
  if (!sess) return;
  sess->pswdEncrypt = taPswdEncrypt;
  sess->pswdDecrypt = taPswdDecrypt;
  sess->pswdExpired = taPswdExpGenerate;
}
