// PKCS11Global: the plug-in's registration under "ntx8p11" while it is loaded, and its
// entry, which makes a PKCS11Manager from an NTXPKCS11ConnectInfo.
#pragma once

class PKCS11Global {
 public:
  PKCS11Global();
  ~PKCS11Global();
  PKCS11Global(const PKCS11Global&) = delete;
  PKCS11Global& operator=(const PKCS11Global&) = delete;

  // The entry: args must be an NTXPKCS11ConnectInfo; a new manager, the caller's.
  static void* libraryFunction(void* args);
  static unsigned long instances() { return instanceCount; }

 private:
  static void init();
  static void fini();
  static unsigned long instanceCount;
};

// Whether process ids alone miss a forked child here (false on this system); when set,
// the process identity includes the thread id.
bool getpidBroken();
extern bool s_pidBroken;

// The plug-in's absolute path (malloc'ed, the caller frees it), or null.
extern "C" char* ntxp11_loaded_from();
