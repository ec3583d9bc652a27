#include "scanner/base/ErrorManager.h"

#include <pthread.h>
#include <string.h>

#include <climits>

#include "scanner/base/Library.h"
#include "scanner/base/Thread.h"

// ---- ErrorStack

ErrorStack::ErrorStack() : first(0), last(0), cursor(0), file(nullptr), line(0), errorCode(0) {
  memset(functions, 0, sizeof(functions));
  functions[0] = "Error code not set.";
}

void ErrorStack::setErrorCode(long code, const char* function, const char* f, long l) {
  errorCode = code;
  file = f;
  line = (int)l;
  first = last;
  cursor = first;
  functions[last] = function;
}

long ErrorStack::addFunction(const char* function) {
  last = (last + 1) % kSlots;
  functions[last] = function;
  if (last == first) {
    first = (first + 1) % kSlots;
    return BASE_ERR_STACK_FULL;
  }
  return BASE_OK;
}

const char* ErrorStack::getFirstFunction() {
  cursor = first;
  return functions[cursor];
}

const char* ErrorStack::getNextFunction() {
  if (cursor == last) {
    cursor = first;
    return nullptr;
  }
  cursor = (cursor + 1) % kSlots;
  return functions[cursor];
}

int ErrorStack::getStackSize() const {
  int n = last - first + 1;
  if (last < first) n += kSlots;
  return n;
}

long ErrorStack::getStackDump(char* buffer, long* length) {
  long available = buffer ? (length ? *length : 0) : (long)INT_MAX;
  long written = 0;
  if (buffer && available > 0) buffer[0] = 0;
  for (const char* f = getFirstFunction(); f; f = getNextFunction()) {
    long n = (long)strlen(f);
    if (written + n + 1 > available) break;
    if (buffer) {
      if (written + n + 2 > available) break;  // the terminating zero must fit too
      memcpy(buffer + written, f, (size_t)n);
      buffer[written + n] = '\n';
      buffer[written + n + 1] = 0;
    }
    written += n + 1;
  }
  cursor = first;
  if (length) *length = written + 1;
  return BASE_OK;
}

// ---- ErrorManager

unsigned ErrorManager::m_Key = 0;
bool ErrorManager::m_Initialized = false;

namespace {
bool keyExists = false;
}  // namespace

namespace {
// A thread that ends without unregistering (the one that started the library,
// say) still gives its stack back.
void releaseStack(void* stack) { delete static_cast<ErrorStack*>(stack); }
}  // namespace

long ErrorManager::initialize() {
  if (m_Initialized) return BASE_OK;
  unsigned key = 0;
  long rc = Thread::createNewKey(&key, releaseStack);
  if (rc != BASE_OK) return rc;
  m_Key = key;
  keyExists = true;
  newThread();
  m_Initialized = true;
  return BASE_OK;
}

long ErrorManager::registerThread() {
  if (!m_Initialized) return BASE_ERR_EM_NOT_INIT;
  return newThread();
}

long ErrorManager::newThread() {
  // After cleanup the key is destroyed: its slot may belong to another key by now, and
  // a stack stored there would overwrite that key's value.
  if (!keyExists) return BASE_OK;
  if (!pthread_getspecific((pthread_key_t)m_Key)) {
    ErrorStack* s = new ErrorStack();
    if (pthread_setspecific((pthread_key_t)m_Key, s) != 0) delete s;
  }
  return BASE_OK;
}

long ErrorManager::unregisterThread() {
  ErrorStack* s = nullptr;
  long rc = lookup(&s);
  if (rc != BASE_OK) return rc;
  delete s;
  if (pthread_setspecific((pthread_key_t)m_Key, nullptr) != 0) return BASE_ERR_STACK_CLEAR;
  return BASE_OK;
}

long ErrorManager::cleanup() {
  long rc = BASE_OK;
  if (m_Initialized && keyExists) rc = unregisterThread();
  if (keyExists) pthread_key_delete((pthread_key_t)m_Key);
  keyExists = false;
  return rc;
}

long ErrorManager::lookup(ErrorStack** stack) {
  if (!keyExists) return BASE_ERR_NO_STACK;
  *stack = static_cast<ErrorStack*>(pthread_getspecific((pthread_key_t)m_Key));
  return *stack ? BASE_OK : BASE_ERR_NO_STACK;
}

long ErrorManager::setError(long code, const char* function, const char* file, int line) {
  InitLibrary();
  if (!m_Initialized) return BASE_ERR_EM_NOT_INIT;
  ErrorStack* s = nullptr;
  long rc = lookup(&s);
  if (rc != BASE_OK) return rc;
  s->setErrorCode(code, function, file, line);
  return BASE_OK;
}

long ErrorManager::addFunction(const char* function) {
  if (!m_Initialized) return BASE_ERR_EM_NOT_INIT;
  ErrorStack* s = nullptr;
  long rc = lookup(&s);
  if (rc != BASE_OK) return rc;
  return s->addFunction(function);
}

long ErrorManager::getError(long* code) {
  if (!m_Initialized) return BASE_ERR_EM_NOT_INIT;
  ErrorStack* s = nullptr;
  long rc = lookup(&s);
  if (rc == BASE_OK && code) *code = s->errorCode;
  return rc;
}

long ErrorManager::getFile(const char** file) {
  if (!m_Initialized) return BASE_ERR_EM_NOT_INIT;
  ErrorStack* s = nullptr;
  long rc = lookup(&s);
  if (rc == BASE_OK && file) *file = s->file;
  return rc;
}

long ErrorManager::getLine(int* line) {
  if (!m_Initialized) return BASE_ERR_EM_NOT_INIT;
  ErrorStack* s = nullptr;
  long rc = lookup(&s);
  if (rc == BASE_OK && line) *line = s->line;
  return rc;
}

long ErrorManager::getStackDump(char* buffer, long* length) {
  ErrorStack* s = nullptr;
  long rc = lookup(&s);
  if (rc != BASE_OK) return rc;
  return s->getStackDump(buffer, length);
}

long ErrorManager::getStack(ErrorStack** stack) { return lookup(stack); }

long ErrorManager::getStack(ErrorStack& copy) {
  if (!m_Initialized) return BASE_ERR_EM_NOT_INIT;
  ErrorStack* s = nullptr;
  long rc = lookup(&s);
  if (rc == BASE_OK) memcpy(static_cast<void*>(&copy), s, sizeof(ErrorStack));
  return rc;
}
