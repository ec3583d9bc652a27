// Tracers per component behind one process-wide factory, and the stream-style trace
// record over a tracer: its entry is logged when it is made, its message on the end
// modifier, its exit when it is destroyed.  Nothing here takes a lock.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#include "scanner/base/String.h"
#include "scanner/logging/wrapper/CLogWrapper.h"

class TracerFactory;

class Tracer {
 public:
  enum Type { TYPE_KIVO = 0, TYPE_STDOUT = 1, TYPE_STDERR = 2 };
  enum Level { LEVEL_FATAL = 0, LEVEL_ERROR = 1, LEVEL_WARNING = 2, LEVEL_INFORMATION = 3 };
  enum Component { HARDWARE = 0, VPD = 1, COMMON = 2, XSE = 3, FILESCAN = 4, PLUGIN = 5 };

  virtual void logMessage(Level level, const char* file, int line, const char* method, const char* text) = 0;
  virtual void logEntry(Level level, const char* file, int line, const char* method, const char* text) = 0;
  virtual void logExit(Level level, const char* file, int line, const char* method, const char* text) = 0;
  virtual void setLevel(Level level) = 0;
  virtual Level getLevel() = 0;
  virtual ~Tracer() {}

  // Once per process: 0 the toolkit, 1 standard output, 2 standard error; 0 when a
  // factory exists on return, else -1.
  static int initialize(Type type, const char* propertiesPath);
  // The component's tracer (the toolkit's when nothing was initialised).
  static Tracer& getInstance(Component component);
  static void cleanup();

 protected:
  static bool _inited;
  static TracerFactory* _tracerFactory;
};

class TracerFactory {
 public:
  virtual ~TracerFactory() {}
  // Components 0..5; any other stops the process.
  virtual Tracer& getTracer(Tracer::Component component) = 0;
};

// Writes through the tracing wrapper's record of its component.
class KivoTracer : public Tracer {
 public:
  explicit KivoTracer(Component component);
  void logMessage(Level level, const char* file, int line, const char* method, const char* text) override;
  void logEntry(Level level, const char* file, int line, const char* method, const char* text) override;
  void logExit(Level level, const char* file, int line, const char* method, const char* text) override;
  void setLevel(Level) override {}
  Level getLevel() override;

 private:
  LogWrapperRecord* _logWrapper;
};

// Lines "time level [component] method [thread] text" on standard output or error.
class StdoutTracer : public Tracer {
 public:
  explicit StdoutTracer(Component component);
  StdoutTracer(Component component, bool toStderr);
  void logMessage(Level level, const char* file, int line, const char* method, const char* text) override;
  void logEntry(Level level, const char* file, int line, const char* method, const char* text) override;
  void logExit(Level level, const char* file, int line, const char* method, const char* text) override;
  void setLevel(Level level) override { _level = level; }
  Level getLevel() override { return _level; }

  // "%y/%m/%d %H:%M:%S" of the local time (empty when it does not fit).
  static void getTimeString(char* buffer, unsigned size);
  static unsigned long getThreadId();
  static char getLevelSymbol(int level);
  static const char* getComponentSymbol(int component);

  // The entry depth shared by every such tracer.
  static int _nestingLevel;

 private:
  Level _level;
  Component _component;
  FILE* _stream;
};

// One tracer per component, made on the first request and owned.
class KivoTracerFactory : public TracerFactory {
 public:
  explicit KivoTracerFactory(const char* propertiesPath);
  ~KivoTracerFactory() override;
  Tracer& getTracer(Tracer::Component component) override;

 private:
  Tracer* _tracers[6];
};

class StdoutTracerFactory : public TracerFactory {
 public:
  StdoutTracerFactory();
  ~StdoutTracerFactory() override;
  Tracer& getTracer(Tracer::Component component) override;

 protected:
  explicit StdoutTracerFactory(bool toStderr);

 private:
  bool _toStderr;
  Tracer* _tracers[6];
};

class StderrTracerFactory : public StdoutTracerFactory {
 public:
  StderrTracerFactory() : StdoutTracerFactory(true) {}
};

class Trace {
 public:
  // Given to operator<<: 0 ends the message (and writes it).
  enum Modifier { endm = 0 };

  Trace(Tracer& tracer, const char* method);
  Trace(Tracer& tracer, const wchar_t* method);
  virtual ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Each appends to the message, and does nothing while the record's level (3) is above
  // the tracer's.
  Trace& operator<<(bool value);
  Trace& operator<<(int value);
  Trace& operator<<(unsigned value);
  Trace& operator<<(long value);
  Trace& operator<<(void* value);
  Trace& operator<<(const char* value);
  Trace& operator<<(const wchar_t* value);
  Trace& operator<<(char value);
  Trace& operator<<(const String& value);
  Trace& operator<<(const Object& value);
  Trace& operator<<(Trace& record);
  Trace& operator<<(const Modifier& modifier);

  // The level of the next message (LEVEL_INFORMATION again after it is written).
  Trace& setLevel(Tracer::Level level) {
    _level = level;
    return *this;
  }
  // The file and line of the next message.
  Trace& pos(const char* file, int line);
  // The calling thread's error stack as the message.
  Trace& dumpError();
  // A hex dump of data, 16 bytes a line, appended to the message.
  Trace& hex(const char* data, unsigned length);
  // The formatted text, kept by the record until the next call.
  const char* format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A newly allocated formatted text (free), or null.
  static char* vsprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

  void logMessage();
  void logEntry();
  void logExit();
  void resetInfo();

 private:
  bool quiet() const { return _level > _tracerLevel; }
  Trace& append(const char* text);

  Tracer& _tracer;
  int _level;
  int _tracerLevel;
  String _message;
  String _method;
  String _file;
  int _line;
  char* _formatted;
};
