// NTXTraceSentry: entry and exit records of a kit function in the default trace.  The
// exit record (written on return or exception) follows only an entry record that
// was written.  The function name is not copied: pass a literal.
#pragma once

class NTXTraceSentry {
 public:
  NTXTraceSentry(const char* file, unsigned long line, const unsigned& component, const char* function);
  ~NTXTraceSentry();
  NTXTraceSentry(const NTXTraceSentry&) = delete;
  NTXTraceSentry& operator=(const NTXTraceSentry&) = delete;

 private:
  unsigned component;    // the guard's component bit
  const char* function;  // null when no entry record was written
};
