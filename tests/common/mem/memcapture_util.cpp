#include "memcapture.h"

#include <algorithm>
#include <mutex>

#include "common/mem/zormem.h"

namespace {
std::mutex gMu;
std::vector<std::string>* gTexts = nullptr;

void observe(const char* text) {
  std::lock_guard<std::mutex> lk(gMu);
  if (gTexts != nullptr) gTexts->push_back(text);
}
}  // namespace

// Sizes beyond the heap (and beyond 1 GB, so that a pool can be made to fail) come
// back as null instead of stopping the process.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

DiagCapture::DiagCapture() {
  std::lock_guard<std::mutex> lk(gMu);
  gTexts = &texts_;
  zorSetMemDiagObserver(observe);
}

DiagCapture::~DiagCapture() {
  zorSetMemDiagObserver(nullptr);
  std::lock_guard<std::mutex> lk(gMu);
  gTexts = nullptr;
}

std::vector<std::string> DiagCapture::texts() const {
  std::lock_guard<std::mutex> lk(gMu);
  return texts_;
}

std::string DiagCapture::all() const {
  std::string s;
  for (const auto& t : texts()) s += t + "|";
  return s;
}

int DiagCapture::count(const std::string& text) const {
  const auto t = texts();
  return static_cast<int>(std::count(t.begin(), t.end(), text));
}
