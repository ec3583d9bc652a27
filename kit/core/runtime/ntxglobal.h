// NTXCMSGlobal: the core library's process-wide state (system-library binding,
// default trace, plug-in registry, the T.61 switch).  Every kit library holds one
// static NTXCMSGlobal; the first constructed in a process runs init(), the last
// destroyed runs fini(), which also releases the plug-in libraries still loaded,
// newest first.  NTXStaticInitCleanup ends the core library's own static
// initialisation.
#pragma once

#include <atomic>

class NTXMutex;

class NTXCMSGlobal {
 public:
  NTXCMSGlobal();
  ~NTXCMSGlobal();
  NTXCMSGlobal(const NTXCMSGlobal&) = delete;
  NTXCMSGlobal& operator=(const NTXCMSGlobal&) = delete;

  static void init();
  // Never throws: failures of library release are traced and otherwise ignored.
  static void fini();
  // Whether Teletex strings are treated as Latin-1 (set under t61Mutex).
  static void setT61asLatin1(bool on);
  static bool treatT61asLatin1();

  // Changed during library loading and unloading, which the loader serialises.
  static long instanceCount;
  static NTXMutex* t61Mutex;

 private:
  static std::atomic<bool> t61AsLatin1;
};

class NTXStaticInitCleanup {
 public:
  // Traces "NTX static initialization has completed." and turns the default trace off.
  NTXStaticInitCleanup();
};
