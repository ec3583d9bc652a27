// NTXDBDefaultPassword.
#include "kit/core/keystore/ntxdbdefaultpassword.h"

#include <mutex>

#include "kit/core/kry/ntxkrydefaultpassword.h"

namespace {

// A function-local static is built on first use, so a call made during another file's static
// initialization also finds a constructed mutex.
std::mutex& lock() {
  static std::mutex m;
  return m;
}

NTXBuffer builtIn() {
  NTXBuffer b(static_cast<unsigned long>(ntxkry::kDefaultPasswordLength), ntxkry::kDefaultPassword);
  b.setSensitiveData();
  return b;
}

// Takes no lock itself; get and set hold lock() around each use.
NTXBuffer& current() {
  static NTXBuffer value = builtIn();
  return value;
}

}  // namespace

NTXBuffer NTXDBDefaultPassword::get() {
  std::lock_guard<std::mutex> g(lock());
  return current();
}

void NTXDBDefaultPassword::set(const NTXBuffer& value) {
  // The new value is prepared before the lock is taken.
  NTXBuffer next = value.getLength() ? NTXBuffer(static_cast<unsigned long>(value.getLength()), value.getValue())
                                     : builtIn();
  next.setSensitiveData();
  std::lock_guard<std::mutex> g(lock());
  current() = next;
}
