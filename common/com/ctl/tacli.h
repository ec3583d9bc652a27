// The client side of the trusted agent "zortca": for each request a fresh set-uid agent
// is started with 19 arguments and two pipes, fed, read and reaped under pswdFMutex.
#pragma once

#include <sys/types.h>

#include <atomic>

#include "common/ut/base/clitype.h"
#include "common/com/wire/sharedvals.h"
#include "common/ut/base/rc.h"

class Sess_o;

// Codes of the trusted-agent layer.
enum : int {
  TA_RC_NOT_FOUND = 160,
  TA_RC_NO_ACCESS = 161,
  TA_RC_BAD_AGENT = 138,
  TA_RC_NO_ANSWER = RC_KEY_NO_PSWD,  // the trusted agent gave no password
  TA_RC_NO_CHILD = 292,
};

// Password types of taPswdEncrypt.
enum : int { KVT_SERVER_PSWD = 0, KVT_ENC_PSWD = 1, KVT_ENC_USER_NAME = 6, KVT_ENC_PLATFORM = 7 };

// What every request hands to the agent besides its data.
struct taCall_t {
  unsigned char cryptoType;   // for new_Crypto
  cliType_t cliType;
  const char* directory;      // the agent's folder for ctCLAPI
  const char* serverName;
  const char* language;
  const char* nodeName;
  const char* dsDir;
  const char* passwordFile;   // the password file the client would use
};

// The agent's path into out (1,280 bytes): 0 when it exists, is owned by root, set-uid
// and executable by the caller; 160, 161 or 138.
int GetProgramPath(cliType_t cliType, const char* directory, char* out);
// Starts one agent for request; 0 with the client's pipe ends and the child, or a code.
int ForkTA(const taCall_t* call, taRequest request, int* readFd, int* writeFd, pid_t* pid);
// Reaps the agent and releases pswdFMutex.
void PostTA(pid_t pid);

// Requests A and B: in holds at most 64 bytes; out has room for outCap bytes (at least
// 64); the whole answer must fit, else 168.
int encryptNonRootBuffer(const taCall_t* call, unsigned char codeSet, const unsigned char* in, unsigned inLen,
                         unsigned char* out, unsigned outCap, unsigned* outLen);
int decryptNonRootBuffer(const taCall_t* call, unsigned char codeSet, const unsigned char* in, unsigned inLen,
                         unsigned char* out, unsigned outCap, unsigned* outLen);
// Requests E and F.
int encryptNonRootUserName(const taCall_t* call, unsigned char codeSet, unsigned char* out, unsigned outCap,
                           unsigned* outLen);
int encryptNonRootPlatform(const taCall_t* call, unsigned char codeSet, unsigned char* out, unsigned outCap,
                           unsigned* outLen);
// Request D: *keys becomes an array of 64-byte entries (zorFree), *keyLen its bytes.
int getKeyforNonRootUser(const taCall_t* call, unsigned char** keys, unsigned* keyLen);

// Request C on its own, for a caller that talks to the server itself: sends the key,
// reads both passwords (each at most 71 bytes), then confirm(ctx, ...) decides; only
// its 0 sends the confirmation.  0, 168, or confirm's code.
typedef int (*taConfirmFn)(void* ctx, const unsigned char* oldPw, unsigned oldLen, const unsigned char* newPw,
                           unsigned newLen);
int taExchangeNewPassword(const taCall_t* call, unsigned char codeSet, unsigned char encrFlag,
                          const unsigned char* key, unsigned char keyLen, taConfirmFn confirm, void* ctx);
// Builds the VerUpd verb (0xDA) into verb (12 + L1 + L2 bytes); its length.
unsigned taBuildVerUpd(unsigned char* verb, const unsigned char* oldPw, unsigned oldLen, const unsigned char* newPw,
                       unsigned newLen);

// The session-level routines.
int taPswdExpGenerate(Sess_o* sess);
int taPswdEncrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen, int type);
int taPswdDecrypt(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out, unsigned* outLen);
// Installs the three routines above in the session.
void psPtrsInitTCA(Sess_o* sess);

// The readers of the agent's answers on its reply pipe.  Requests A, B, E and F: the
// whole answer into out (cap bytes): its length, or -1 on an error or when more arrives.
long taReadAnswer(int fd, unsigned char* out, unsigned cap);
// Request D: the count (not 0) and that many 64-byte keys into *keys (zorFree); a key
// cut short ends the list.  0, 168, or 102 without memory.
int taReadKeys(int fd, unsigned char** keys, unsigned* keyLen);
// Request C: two passwords, each an 8-byte length and at most TA_PW_MAX bytes, into buffers
// of TA_PW_MAX bytes.  0 or 168.
enum : unsigned { TA_PW_MAX = 71 };
int taReadPasswords(int fd, unsigned char* oldPw, unsigned* oldLen, unsigned char* newPw, unsigned* newLen);

// Tests: called after each request's exchange, before the request closes its pipe ends.
extern std::atomic<void (*)()> taAfterExchangeHook;

// The pipes between client and agent: all n bytes written, or exactly n read; false on a
// short write, an error, or the end of the pipe first.
bool taWriteAll(int fd, const void* p, size_t n);
bool taReadExact(int fd, void* p, size_t n);
