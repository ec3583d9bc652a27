// The diagnostics sink of the kit's ground floor.  The system wrappers, strings,
// buffers, exceptions and utilities sit below the trace facility and never include
// it: what they trace goes through this sink, which the library start-up installs
// (forwarding to the default trace) and the finalisation removes.  Without a sink
// nothing is written.
#pragma once

struct NTXDiagSink {
  // True when a record of this component and type would be written.
  bool (*isTracing)(unsigned component, unsigned type);
  // Writes one record; true when it was stored.
  bool (*write)(unsigned component, const char* file, unsigned long line, unsigned type,
                const char* text, unsigned long length);
};

// Installs a sink (null removes it); the sink must outlive its installation.
void ntxdiag_install(const NTXDiagSink* sink);
bool ntxdiag_isTracing(unsigned component, unsigned type);
bool ntxdiag_write(unsigned component, const char* file, unsigned long line, unsigned type,
                   const char* text, unsigned long length);
// A record of this type with a NUL-terminated text, when the sink traces it.
void ntxdiag_text(unsigned component, unsigned type, const char* file, unsigned long line, const char* text);
// A message record (type 1) when the sink traces messages of the component.
void ntxdiag_message(unsigned component, const char* file, unsigned long line, const char* text);

// Entry and exit records through the sink, with the rules of NTXTraceSentry: the exit
// record is written only when the entry record was.  Never throws.
class NTXDiagSentry {
 public:
  NTXDiagSentry(const char* file, unsigned long line, unsigned component, const char* function);
  ~NTXDiagSentry();
  NTXDiagSentry(const NTXDiagSentry&) = delete;
  NTXDiagSentry& operator=(const NTXDiagSentry&) = delete;

 private:
  unsigned d_component;
  const char* d_function;  // null when no entry record was written
};
