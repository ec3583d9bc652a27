// The verbs that open a conversation with the server: identification, the sign-on
// forms, the authentication messages and results, the server-time query and the
// password (verifier) update.  Each builder fills one verb in the session's buffer and
// sends it; each parser receives one verb, checks its code and bounds, and stores what
// it carries in the session or in the caller's outputs.  0 or a code (136: no send
// buffer, an unexpected verb or a field outside the verb).
#pragma once

#include <cstdint>

#include "common/cu/cuclinfo.h"  // VB_GetClientInfo
#include "common/com/wire/verbcodes.h"
#include "common/ut/date.h"

class Sess_o;


// Fixed lengths (header included).
enum : unsigned {
  CU_IDENTIFYRESP_LEN = 45,
  CU_SAIDENTIFYRESP_LEN = 53,
  CU_SIGNON_LEN = 42,
  CU_SIGNONENH_LEN = 33,
  CU_SIGNONENH2_LEN = 103,
  CU_SIGNONRESP_LEN = 18,
  CU_SIGNONERESP_LEN = 193,
  CU_SIGNONASADMIN_LEN = 20,
  CU_SIGNONASADMINRESP_LEN = 16,
  CU_SIGNONAUTH_LEN = 8,
  CU_SIGNONAUTHEX_LEN = 32,
  CU_SIMPLEAUTH_LEN = 23,
  CU_AUTHRESULT_LEN = 12,
  CU_AUTHRESULTEX_LEN = 44,
  CU_VERUPD_LEN = 12,
  CU_TIMEQRYRESP_LEN = 18,
  CU_EVENT_VECTOR_MAX = 313,
  CU_REPL_ENTRIES = 8,
};

// A replication server of a SignOnEResp (version 3 and up), checked field by field.
struct cuReplEntry {
  char name[65];
  char address[65];
  int32_t tcpPort;
  int32_t sslPort;
  char guid[49];  // sixteen two-digit lower-case hexadecimal numbers joined by dots
};

// The list a sign-on reply announced, kept in the session until the authentication
// succeeded.
struct cuReplPending {
  unsigned count;
  cuReplEntry entries[CU_REPL_ENTRIES];
  char primaryName[65];  // the server's name (attribute 34) at the time of the reply
};

int cuIdentify(Sess_o* sess);
// Reads the identify chain (GetClientInfo, SAIdentifyResp, IdentifyResp) and chooses the
// session cipher (attribute 79).
int cuIdentifyResp(Sess_o* sess);
int cuSignOn(Sess_o* sess);
// Sends Ping and reads one verb: 0 when it is Ping, else 136; -72 without a send buffer.
int cuPingServer(Sess_o* sess);
// The ping of the session layer's table, or cuPingServer when the table has none.
int cuPing(Sess_o* sess);
// SignOnEnhanced2, or SignOnEnhanced for a server without capability 26.
int cuSignOnEnhanced(Sess_o* sess);
int cuSignOnEnhancedPrev(Sess_o* sess);
// 0, or 50 + the server's result code (19 on a main session is 0 with attribute 45).
int cuSignOnResp(Sess_o* sess);
int cuSignOnEResp(Sess_o* sess);
// Validates the replication list of a version-3 reply and keeps it in the session.
int cuSignOnERespV3(Sess_o* sess, const unsigned char* verb);
// Writes the list kept by cuSignOnERespV3 into the option store and the options file;
// called once the authentication succeeded.  0 when nothing was kept.
int cuApplyReplServerList(Sess_o* sess);
// Drops a kept list unapplied.
void cuDropReplServerList(Sess_o* sess);
int cuSignOnAsAdmin(Sess_o* sess, const char* adminName, const char* token, uint16_t flag);
int cuSignOnAsAdminResp(Sess_o* sess);
int cuSignOnAuth(Sess_o* sess, const unsigned char* msg, unsigned len);
// Copies at most *len bytes of the message and sets *len to the copied length.
int cuGetSignOnAuth(Sess_o* sess, unsigned char* out, unsigned* len);
int cuSignOnAuthEx(Sess_o* sess, const unsigned char* node, unsigned nodeLen, const unsigned char* user,
                   unsigned userLen);
int cuGetSignOnAuthEx(Sess_o* sess, unsigned char* node, unsigned* nodeLen, unsigned char* user,
                      unsigned* userLen);
// Either password may be null.
int cuSignOnSimpleAuth(Sess_o* sess, const char* nodePassword, const char* userPassword);
int cuGetAuthResult(Sess_o* sess, nfDate* lastAccess);
// Maps both codes; key may be null.
int cuGetAuthResultEx(Sess_o* sess, int* nodeResult, int* userResult, nfDate* lastNode, nfDate* lastUser,
                      unsigned char* key, unsigned* keyLen);
// VerUpd inside a transaction; oldFlag 1 also sends the current password.
int cuUpdatePassword(Sess_o* sess, char* newPassword, int oldFlag);
int cuUpdVerifier(Sess_o* sess, char* newPassword);
int cuSendVerUpdVerb(Sess_o* sess, const unsigned char* oldV, unsigned oldLen, const unsigned char* newV,
                     unsigned newLen);
int cuGetServerTime(Sess_o* sess, nfDate* serverDate, nfDate* gmtDate);

// The stand-in password of a process without a password file (fresh random text, made
// once per process); a server never accepts it.
const char* cuPlaceholderPassword();
// Trace name of a session type.
const char* cuSessTypeName(int type);
