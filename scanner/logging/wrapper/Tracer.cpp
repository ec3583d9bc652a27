/*
 * Offers streamed trace records over interchangeable outputs. Tracer holds one factory, chosen by
 * the first successful initialize, and the factory makes and owns one tracer per component on
 * demand. A Trace object lives for the length of a method: its constructor logs the entry, the <<
 * operators collect text, endm sends that text to the tracer, and the destructor logs the exit.
 * Kivo tracers pass lines to the log wrapper's records, while stdout tracers print them with an
 * indentation shared by all components.
 */
#include "scanner/logging/wrapper/Tracer.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "scanner/base/Assert.h"
#include "scanner/base/ErrorManager.h"
#include "scanner/base/WideChar.h"

bool Tracer::_inited = false;
TracerFactory* Tracer::_tracerFactory = nullptr;
// One depth for all StdoutTracer objects, so the indentation follows calls from one component into
// another.
int StdoutTracer::_nestingLevel = 0;

namespace {

// Indexed by component; each symbol is padded to 8 characters to keep the printed columns aligned.
const char* const componentSymbol[6] = {"Hardware", "Vpd     ", "Com     ", "XSE     ", "FileScan", "Plugin  "};

}  // namespace

// ---- Tracer

int Tracer::initialize(Type type, const char* propertiesPath) {
  // Once a factory exists, the type and path of further calls are ignored and 0 is returned. An
  // unknown type returns -1 and leaves the state unset, so a later call can still succeed.
  if (!_inited) {
    CK_ASSERT(_tracerFactory == nullptr, "_tracerFactory == NULL");
    switch (type) {
      case TYPE_KIVO: _tracerFactory = new KivoTracerFactory(propertiesPath); break;
      case TYPE_STDOUT: _tracerFactory = new StdoutTracerFactory(); break;
      case TYPE_STDERR: _tracerFactory = new StderrTracerFactory(); break;
      default: break;
    }
    _inited = _tracerFactory != nullptr;
  }
  return _inited ? 0 : -1;
}

Tracer& Tracer::getInstance(Component component) {
  // Without an earlier initialize, the first use selects the Kivo output with a null path, which
  // means the default properties file.
  if (!_inited) {
    int rc = initialize(TYPE_KIVO, nullptr);
    CK_ASSERT(rc == 0, "rc == 0");
  }
  CK_ASSERT(_tracerFactory != nullptr, "_tracerFactory != NULL");
  return _tracerFactory->getTracer(component);
}

void Tracer::cleanup() {
  if (!_inited) return;
  CK_ASSERT(_tracerFactory != nullptr, "_tracerFactory != NULL");
  // The factory deletes its tracers, so references from getInstance end here. A Trace calls its
  // tracer in its destructor and therefore has to be gone before this.
  delete _tracerFactory;
  _tracerFactory = nullptr;
  _inited = false;
}

// ---- KivoTracer

KivoTracer::KivoTracer(Component component)
    : _logWrapper(component >= HARDWARE && component <= PLUGIN ? createWrapper(component) : nullptr) {
  // createWrapper returns a record for each component in range even when no logger is found, so
  // only a component out of range fails here.
  CK_ASSERT(_logWrapper != nullptr, "_logWrapper != NULL");
}

void KivoTracer::logMessage(Level level, const char* file, int line, const char* method, const char* text) {
  // Four severities map to three trace levels: fatal and error share MIN, so both appear whenever
  // tracing is on at all.
  switch (level) {
    case LEVEL_FATAL:
    case LEVEL_ERROR: traceMIN(_logWrapper, line, file, method, "%s", text); break;
    case LEVEL_WARNING: traceMID(_logWrapper, line, file, method, "%s", text); break;
    case LEVEL_INFORMATION: traceMAX(_logWrapper, line, file, method, "%s", text); break;
    default: break;
  }
}

void KivoTracer::logEntry(Level, const char* file, int line, const char* method, const char* text) {
  traceEntry(_logWrapper, line, file, method, "%s", text ? text : "");
}

void KivoTracer::logExit(Level, const char* file, int line, const char* method, const char* text) {
  traceExit(_logWrapper, line, file, method, "%s", text ? text : "");
}

Tracer::Level KivoTracer::getLevel() {
  int level = getTrcLevel(_logWrapper);
  // The reverse of the mapping in logMessage, where level 1 stands for both fatal and error and so
  // gives the less severe of the two.
  return level == 1 ? LEVEL_ERROR : level == 2 ? LEVEL_WARNING : LEVEL_INFORMATION;
}

// ---- StdoutTracer

StdoutTracer::StdoutTracer(Component component) : StdoutTracer(component, false) {}

StdoutTracer::StdoutTracer(Component component, bool toStderr)
    : _level(LEVEL_FATAL), _component(component), _stream(toStderr ? stderr : stdout) {}

void StdoutTracer::getTimeString(char* buffer, unsigned size) {
  if (!buffer || size == 0) return;
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  // When strftime returns 0 the buffer's contents are unspecified, so it is made an empty text.
  // The format yields 17 characters, which fit the callers' 32 bytes.
  if (strftime(buffer, size, "%y/%m/%d %H:%M:%S", &tm) == 0) buffer[0] = 0;
}

unsigned long StdoutTracer::getThreadId() { return (unsigned long)gettid(); }

char StdoutTracer::getLevelSymbol(int level) {
  static const char symbols[4] = {'F', 'E', 'W', 'I'};
  return level >= 0 && level <= 3 ? symbols[level] : ' ';
}

const char* StdoutTracer::getComponentSymbol(int component) {
  return component >= 0 && component < 6 ? componentSymbol[component] : "Unknown ";
}

void StdoutTracer::logMessage(Level level, const char*, int, const char* method, const char* text) {
  if (!text || level > _level) return;
  // Puts the text under the word ENTRY of the enclosing entry line: at depth 1 the indent is 4,
  // the width of "--> "; at depth 2 it is 6, for two dashes plus the arrow. At depth 0 there is
  // none.
  std::string indent = _nestingLevel > 0 ? std::string(2 * (size_t)_nestingLevel + 2, ' ') : std::string();
  char when[32];
  getTimeString(when, sizeof when);
  // The method name is padded or cut to exactly 30 characters so that the columns after it line
  // up.
  fprintf(_stream, "%s %c [%s] %-30.30s [%04lu] %s%s\n", when, getLevelSymbol(level),
          getComponentSymbol(_component), method ? method : "", getThreadId(), indent.c_str(), text);
  fflush(_stream);
}

void StdoutTracer::logEntry(Level level, const char*, int, const char* method, const char*) {
  if (level > _level) return;
  std::string dashes(2 * (size_t)(_nestingLevel > 0 ? _nestingLevel : 0), '-');
  char when[32];
  getTimeString(when, sizeof when);
  fprintf(_stream, "%s %c [%s] %-30.30s [%04lu] %s--> ENTRY\n", when, getLevelSymbol(level),
          getComponentSymbol(_component), method ? method : "", getThreadId(), dashes.c_str());
  fflush(_stream);
  // Raised after printing, while logExit lowers it before printing, so both lines of a pair show
  // the same number of dashes.
  ++_nestingLevel;
}

void StdoutTracer::logExit(Level level, const char*, int, const char* method, const char*) {
  // The depth changes only for lines that pass this test, so an entry and its exit must get the
  // same verdict to keep the count balanced.
  if (level > _level) return;
  CK_ASSERT(_nestingLevel > 0, "_nestingLevel > 0");
  --_nestingLevel;
  std::string dashes(2 * (size_t)_nestingLevel, '-');
  char when[32];
  getTimeString(when, sizeof when);
  fprintf(_stream, "%s %c [%s] %-30.30s [%04lu] <--%s EXIT\n", when, getLevelSymbol(level),
          getComponentSymbol(_component), method ? method : "", getThreadId(), dashes.c_str());
  fflush(_stream);
}

// ---- factories

KivoTracerFactory::KivoTracerFactory(const char* propertiesPath) : _tracers{} {
  // Only stores the path. It must happen before the first KivoTracer is made, since that is when
  // createWrapper reads it.
  initializeWrapper(propertiesPath);
}

namespace {

void DeleteAll(Tracer* (&tracers)[6]) {
  for (Tracer*& t : tracers) {
    delete t;
    t = nullptr;
  }
}

// The tracer of component c, made by make on the first request.
template <class Make>
Tracer& TracerOf(Tracer* (&tracers)[6], Tracer::Component c, Make make) {
  Tracer* tracer = nullptr;
  if (c >= Tracer::HARDWARE && c <= Tracer::PLUGIN) {
    // A tracer is made once and then reused, so the returned reference stays valid until the
    // factory is deleted.
    if (!tracers[c]) tracers[c] = make(c);
    tracer = tracers[c];
  }
  CK_ASSERT(tracer != nullptr, "tracer != 0");
  return *tracer;
}

}  // namespace

KivoTracerFactory::~KivoTracerFactory() { DeleteAll(_tracers); }

Tracer& KivoTracerFactory::getTracer(Tracer::Component c) {
  return TracerOf(_tracers, c, [](Tracer::Component k) -> Tracer* { return new KivoTracer(k); });
}

StdoutTracerFactory::StdoutTracerFactory() : StdoutTracerFactory(false) {}

StdoutTracerFactory::StdoutTracerFactory(bool toStderr) : _toStderr(toStderr), _tracers{} {}

StdoutTracerFactory::~StdoutTracerFactory() { DeleteAll(_tracers); }

Tracer& StdoutTracerFactory::getTracer(Tracer::Component c) {
  return TracerOf(_tracers, c, [this](Tracer::Component k) -> Tracer* { return new StdoutTracer(k, _toStderr); });
}

// ---- Trace

Trace::Trace(Tracer& tracer, const char* method)
    : _tracer(tracer), _level(Tracer::LEVEL_INFORMATION), _tracerLevel(tracer.getLevel()), _method(method),
      _line(0), _formatted(nullptr) {
  // Uses the members set above and then clears the record for the first message. With an empty
  // method name neither entry nor exit is logged.
  logEntry();
}

Trace::Trace(Tracer& tracer, const wchar_t* method)
    : _tracer(tracer), _level(Tracer::LEVEL_INFORMATION), _tracerLevel(tracer.getLevel()), _method(method),
      _line(0), _formatted(nullptr) {
  logEntry();
}

Trace::~Trace() {
  logExit();
  free(_formatted);
}

Trace& Trace::append(const char* text) {
  if (!quiet()) _message.concat(text);
  return *this;
}

Trace& Trace::operator<<(bool value) { return append(value ? "true" : "false"); }

Trace& Trace::operator<<(int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return append(text);
}

Trace& Trace::operator<<(unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  return append(text);
}

Trace& Trace::operator<<(long value) {
  char text[24];
  snprintf(text, sizeof text, "%ld", value);
  return append(text);
}

Trace& Trace::operator<<(void* value) {
  char text[24];
  snprintf(text, sizeof text, "%p", value);
  return append(text);
}

Trace& Trace::operator<<(const char* value) { return append(value ? value : "(null)"); }

Trace& Trace::operator<<(const wchar_t* value) {
  // Wide text goes straight to the String, as append takes only narrow text, so the quiet test is
  // repeated here.
  if (!quiet()) {
    if (value)
      _message.concat(value);
    else
      _message.concat("(null)");
  }
  return *this;
}

Trace& Trace::operator<<(char value) {
  char text[2] = {value, 0};
  return value ? append(text) : *this;  // a NUL adds nothing to a text
}

Trace& Trace::operator<<(const String& value) {
  if (!quiet()) _message.concat(value);
  return *this;
}

Trace& Trace::operator<<(const Object& value) {
  if (!quiet()) _message.concat(value.toString());
  return *this;
}

// Returns the right-hand record, so whatever follows in the chain is added to that one and not to
// this.
Trace& Trace::operator<<(Trace& record) { return record; }

Trace& Trace::operator<<(const Modifier& modifier) {
  // Nothing is sent before endm; any other modifier has no effect here.
  if (modifier == endm) logMessage();
  return *this;
}

Trace& Trace::pos(const char* file, int line) {
  _file.assign(file ? file : "");
  _line = line;
  return *this;
}

Trace& Trace::dumpError() {
  if (quiet()) return *this;
  long length = 0;
  // Called with no buffer to learn the length, then again to fill the allocated one. If there is
  // no stack or no memory, the dump is written with an empty stack part.
  ErrorManager::getStackDump(nullptr, &length);
  char* stack = length > 0 ? static_cast<char*>(calloc((size_t)length, 1)) : nullptr;
  if (stack) ErrorManager::getStackDump(stack, &length);
  long code = 0;
  const char* file = nullptr;
  int line = 0;
  ErrorManager::getError(&code);
  ErrorManager::getFile(&file);
  ErrorManager::getLine(&line);
  char* text = i_sprintf("\n\n----[ ERROR DUMP ]----\nError: %d  File: %s  Line: %d\n----< call stack >----\n%s",
                         (int)code, file ? file : "", line, stack ? stack : "");
  free(stack);
  // Replaces whatever was streamed into this message before, so text meant to go with the dump has
  // to be added after it.
  _message.assign(text ? text : "");
  free(text);
  return *this;
}

Trace& Trace::hex(const char* data, unsigned length) {
  if (quiet() || !data || length == 0) return *this;
  std::string out;
  char piece[64];
  snprintf(piece, sizeof piece, "\n-START DATA-: %d (0x%x) bytes-\n", (int)length, length);
  out += piece;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  for (unsigned start = 0; start < length; start += 16) {
    unsigned n = length - start < 16 ? length - start : 16;
    snprintf(piece, sizeof piece, "%08x: ", start);
    out += piece;
    for (unsigned i = 0; i < n; ++i) {
      snprintf(piece, sizeof piece, "%02x ", bytes[start + i]);
      out += piece;
    }
    // Pads a short last row so its text column lines up: for 20 bytes the second row holds 4 and
    // gets 3 * 12 = 36 spaces.
    out.append(3 * (16 - n), ' ');
    for (unsigned i = 0; i < n; ++i) {
      unsigned char c = bytes[start + i];
      // Codes from 123 up are shown as dots too, which includes "{", "|", "}" and "~".
      out.push_back(c < 32 || c >= 123 ? '.' : (char)c);
    }
    out += "\n";
  }
  out += "-END DATA-";
  return append(out.c_str());
}

const char* Trace::format(const char* fmt, ...) {
  // The object owns the last result, which is valid until the next format call or the destructor.
  // It must therefore not be passed as an argument to the next call.
  free(_formatted);
  va_list ap;
  va_start(ap, fmt);
  _formatted = vsprintf(fmt, ap);
  va_end(ap);
  return _formatted;
}

char* Trace::vsprintf(const char* fmt, va_list ap) { return i_vsprintf(fmt, ap); }

void Trace::logMessage() {
  _tracer.logMessage((Tracer::Level)_level, _file, _line, _method, _message);
  resetInfo();
}

void Trace::logEntry() {
  if (_method.length() > 0) _tracer.logEntry((Tracer::Level)_level, _file, _line, _method, _message);
  resetInfo();
}

void Trace::logExit() {
  // Text streamed without a closing endm is still in _message and goes along with the exit;
  // KivoTracer writes it, StdoutTracer ignores it.
  if (_method.length() > 0) _tracer.logExit((Tracer::Level)_level, _file, _line, _method, _message);
  resetInfo();
}

void Trace::resetInfo() {
  // Runs after each logged line, so text, position and level apply to one message only and pos has
  // to be called again for the next.
  _message.assign("");
  _file.assign("");
  _line = 0;
  _level = Tracer::LEVEL_INFORMATION;
}
