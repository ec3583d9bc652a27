// The session object as the runtime, file, transport and policy layers use it: they
// keep or pass a pointer to it and reach its lock, attributes, verbs and connection
// through these operations.  The session layer supplies the implementation; an
// operation it does not override traces that and answers 131.
#pragma once

#include <cstdint>

#include "common/com/comm.h"
#include "common/com/sessattrids.h"
#include "common/ut/base/clitype.h"

struct Comm_p;
struct clientOptions;
struct policyObject_t;

// Lock requests of Sess_o::sessLock.
enum sessLockType_t : int { TRYLOCK = 0, GETLOCK = 1, HAVELOCK = 2, FREELOCK = 3 };

// Session states.
enum : int { sUninit = 0, sInit = 1, sOpened = 2, sSignedOn = 3, sTRANSERR = 4 };

class Sess_o;
// The session's password routines.
typedef int (*sessGetPswdFn)(Sess_o* sess);
typedef int (*sessPswdEncryptFn)(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out,
                                 unsigned* outLen, int type);
typedef int (*sessPswdDecryptFn)(Sess_o* sess, unsigned char* in, unsigned inLen, unsigned char* out,
                                 unsigned* outLen);
typedef int (*sessPswdExpFn)(Sess_o* sess);
typedef int (*sessNegotiateFn)(Sess_o* sess);

// The session's hook table, in slot order.  A new session takes the process-wide
// defaults (sessSetDefaultHooks); the sign-on code and the programs that embed the
// session replace entries in the session itself.
struct sessHookTable_t {
  sessGetPswdFn getPassword;
  sessGetPswdFn defaultGetPassword;
  sessPswdEncryptFn pswdEncrypt;
  sessPswdDecryptFn pswdDecrypt;
  sessPswdExpFn pswdExpired;
  sessNegotiateFn negotiate;
  void* spare;
};
// Sets the hooks every session made from now on starts with (null: all empty).
void sessSetDefaultHooks(const sessHookTable_t* hooks);
// The defaults in force.
sessHookTable_t sessGetDefaultHooks();

class Sess_o {
 public:
  virtual ~Sess_o() = default;
  // Operates the session's nestable mutex for the calling thread; 0 on success.
  virtual int sessLock(int lockType) = 0;
  // A text owned by the session, or null (an unknown attribute gives null).
  virtual const char* sessGetString(int attribute) = 0;

  // ---- Set-up and connection ----
  // Loads the method into the session's communication object; 0, 101 or a code.
  virtual int sessInit();
  // The connection's start-up values; language may name the catalogue by its path, the
  // session keeps the language's name.
  virtual int sessFillSCBstartUp(const char* serverAddress, int unused, const char* nodeName, int commMethod,
                                 int largeBuffers, const char* language, const char* pipeName);
  // Sends the end-of-session verb unless the broken mark is set, closes the
  // connection, back to state initialised.
  virtual int sessClose();
  // Back to state uninitialised.
  virtual int sessTerminate();
  virtual int sessGetState();
  virtual void sessSetState(int state);
  // The session's communication object (null before sessInit).
  virtual Comm_p* sessGetCommObj();
  // The option store the session was opened with.
  virtual clientOptions* sessGetOptions();
  // The peer address as text (at least 65 characters); 0 or a code.
  virtual int sessGetCommAddrString(char* text);

  // ---- Verbs ----
  // The send buffer; null when none is free.
  virtual unsigned char* sessGetBufferP();
  // Gives back a buffer of sessGetBufferP that is not sent after all (nothing here).
  virtual void sessRetBuffer(unsigned char* buffer);
  virtual int sessSendVerb(unsigned char* buffer);
  virtual int sessFlushVerb();
  // 0 and the received verb (valid until the next receive), or a code.
  virtual int sessRecvVerb(unsigned char** verb);
  // Whether a receive may take what the connection already holds beyond the verb, for
  // the next receives (on a method that can; nothing here): 0 no, COMM_READ_AHEAD yes,
  // COMM_READ_AHEAD_THREAD by a thread that reads on while the receiver works; the
  // setting before.
  virtual int sessSetReadAhead(int mode) {
    (void)mode;
    return 0;
  }

  // ---- Typed attributes ----
  virtual int sessSetString(int attribute, const char* text);
  virtual uint8_t sessGetUint8(int attribute);
  virtual int sessSetUint8(int attribute, uint8_t value);
  virtual bool sessGetBool(int attribute);
  virtual int sessSetBool(int attribute, bool value);
  virtual void* sessGetPointer(int attribute);
  virtual int sessSetPointer(int attribute, void* value);
  // Whether the server's function map has feature n.
  virtual bool sessTestFuncMap(int feature);
  // 1 when file-space names travel in unicode on this session (never here).
  virtual int sessIsUnicodeEnabled() { return 0; }
  // The session's policy object (null when it has none).
  virtual policyObject_t* sessGetPolicyObject() { return nullptr; }

  // ---- Console and security ----
  virtual uint16_t sessGetUint16(int attribute);
  virtual cliType_t sessGetClientType();
  // The password text held by the session ("" when none).
  virtual const char* sessGetPassword() const;
  virtual void sessSetPassword(const char* text);
  virtual void sessClearPassword();
  // Opens, identifies, signs on and authenticates (OpenSess); 0 or a code.
  virtual int sessOpen();
  // The 32 sign-on key bytes of the session (null when none).
  virtual const unsigned char* sessGetSignOnKey();
  // The session's connection information for the login dialogs (may be null).
  virtual void* sessGetConnInfo();

  // The hook table (sessHookTable_t order): get password, the default get password
  // (kept to restore the first), encrypt and decrypt with the password, the expired
  // password handler, the sign-on negotiation and one empty slot.
  sessGetPswdFn getPassword = nullptr;
  sessGetPswdFn promptPassword = nullptr;
  sessPswdEncryptFn pswdEncrypt = nullptr;
  sessPswdDecryptFn pswdDecrypt = nullptr;
  sessPswdExpFn pswdExpired = nullptr;
  sessNegotiateFn negotiate = nullptr;
  void* hookSpare = nullptr;
  // Run by ReopenSess after a scheduled session reconnected (the scheduler's; null by default).
  sessGetPswdFn reopenHandler = nullptr;
  // Handed to every login-callback request made for this session (the program's own).
  void* loginContext = nullptr;
  // 1 when the password held is to be saved in the password file after sign-on.
  int pswdSave = 0;
};

// Read-ahead on a session for a scope; the setting before comes back at its end.
class SessReadAheadScope {
 public:
  explicit SessReadAheadScope(Sess_o* sess, int mode = COMM_READ_AHEAD)
      : sess_(sess), was_(sess ? sess->sessSetReadAhead(mode) : 0) {}
  ~SessReadAheadScope() {
    if (sess_) sess_->sessSetReadAhead(was_);
  }
  SessReadAheadScope(const SessReadAheadScope&) = delete;
  SessReadAheadScope& operator=(const SessReadAheadScope&) = delete;

 private:
  Sess_o* sess_;
  int was_;
};

// The session operations under their procedural names.
cliType_t cuGetClientType(Sess_o* sess);
