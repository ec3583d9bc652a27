// The agent's packers and unpackers of the GUI verbs.  A packer builds its verb in
// the session's buffer and sends it (the session's send code; flushing packers the
// flush code after a good send).  An unpacker reads the verb the state machine has
// just received into the session's buffer: 0, 136 for another verb code (the
// checking unpackers) or a malformed field, 102 without memory; the fields copied
// before a failure stay in the caller's variables.
#pragma once

#include <cstdint>

#include "common/ut/date.h"
#include "diagent/dicu/dicuframe.h"

class Sess_o;

// ---- Identify, sign-on and authentication ----------------------------------------------

enum : unsigned {
  DI_NODENAME_MAX = 64,
  DI_CREDENTIAL_MAX = 516,  // a sign-on credential
  DI_AUTHMSG_MAX = 64,      // one authentication message
  DI_VERIFIER_MAX = 64,     // a verifier, without its terminator
  DI_TOKEN_CHARS = 32,      // the agent token
  DI_IDENTIFYRESP_LEN = 198,
  DI_SIGNONRESP_BASE = 198,
};

int dicuGetIdentifyRequest(Sess_o* server, Sess_o* gui, char* nodeName, unsigned nodeNameSize, int* forceDES,
                           int* standAlone);
int dicuSendIdentifyResp(Sess_o* server, Sess_o* gui, int resultCode);
// 0; 113 for plug-in type 1 with an empty node name.
int dicuGetSignOnThruApiRequest(Sess_o* gui);
int dicuSendSignOnThruApiResp(Sess_o* gui);
// *certLen: the certificate buffer's size in, the length copied out.  A token other
// than the agent's gives 136 before the virtual-machine-host fields are read.
int dicuGetSignOnRequest(Sess_o* gui, unsigned char* cert, unsigned* certLen);
int dicuSendSignOnResp(Sess_o* server, Sess_o* gui, int resultCode);
int dicuGetSignOnAuthRequest(Sess_o* gui, unsigned char* msg, unsigned* msgLen);
int dicuGetSignOnAuthExRequest(Sess_o* gui, unsigned char* nodeMsg, unsigned* nodeLen, unsigned char* userMsg,
                               unsigned* userLen);
int dicuSendSignOnAuth(Sess_o* gui, const unsigned char* msg, unsigned len);
int dicuSendSignOnAuthEx(Sess_o* gui, const unsigned char* nodeMsg, unsigned nodeLen, const unsigned char* userMsg,
                         unsigned userLen);
int dicuSendAuthResult(Sess_o* server, Sess_o* gui, int result);
int dicuSendAuthResultEx(Sess_o* server, Sess_o* gui, int nodeResult, int userResult, const nfDate& nodeDate,
                         const nfDate& userDate);

// ---- Verifier update, ping and login information ------------------------------------

int dicuGetBeginVerUpdRequest(Sess_o* gui);
// *oldLen, *newLen: each buffer's capacity in (one byte of it never used), the length
// copied out.
int dicuGetVerUpdRequest(Sess_o* gui, unsigned char* oldV, unsigned* oldLen, unsigned char* newV, unsigned* newLen);
int dicuSendVerUpdResp(Sess_o* gui, int resultCode);
// A state-table handler: answers the GUI's ping.
int dicuSendPingResp(Sess_o* server, Sess_o* gui, void** data);
int dicuSendGetLoginInfo(Sess_o* gui, unsigned loginMsg, const char* nodeName, unsigned nodeNameMax,
                         const char* userId, unsigned userIdMax, unsigned verifierMax, unsigned contactInfoMax,
                         int enablePassword, int useEAuth, int caseSensitive);
// Buffers of 65 characters (contact information 256).  0, the GUI's nonzero result
// code (buffers untouched), 101 for a disconnect in its place, 136.
int dicuGetGetLoginInfoResp(Sess_o* gui, char* nodeName, char* userId, char* password, char* newPassword,
                            char* contactInfo);

// ---- End of transaction, confirm, answers, remote operations --------------------------

enum : int {
  DI_CONFIRM_NO = 5009,
  DI_CONFIRM_CANCEL = 5008,
};

int dicuSendEndTxnResp(Sess_o* gui, unsigned char vote, int reason, const char* errorMsg);
// 0 while the timer has not popped; else asks and maps the answer.
int dicuDoConfirm(Sess_o* gui, void* timer);
int dicuDoConfirmForce(Sess_o* gui);
// Waits for the GUI's answer to a question; pings are answered meanwhile.
int dicuGetResponse(Sess_o* gui, unsigned short* resp);
int dicuRemoteOpBeginResp(Sess_o* gui, unsigned processID, const nfDate& procStartTime,
                          const unsigned char* procToken, unsigned char remoteMoverType, unsigned char operationType,
                          const char* sourceFsName, const char* sourceHL, const char* sourceLL,
                          const char* destFsName, const char* destHL, const char* destLL, uint64_t totalBytesInOp,
                          const char* nodeName, const char* initiatingAdmin, unsigned char status,
                          unsigned char abortReasonCode, unsigned char valuesToIgnore);
int dicuRemoteOpCancel(Sess_o* server, Sess_o* gui, uint64_t bytesMoved);

// The agent token compared in constant time: true when equal.
bool dicuTokenMatches(const char* given);
