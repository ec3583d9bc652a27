// Collects the diagnostic texts of the allocator and the pools while alive.
#pragma once

#include <string>
#include <vector>

// TEST_SAN_HEAP is defined when the tests run on a sanitizer's heap (address or
// thread sanitizer), whose allocation limit stands in for a small address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEST_SAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TEST_SAN_HEAP 1
#endif
#endif

class DiagCapture {
 public:
  DiagCapture();
  ~DiagCapture();
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;
  std::vector<std::string> texts() const;
  std::string all() const;
  int count(const std::string& text) const;  // texts equal to text

 private:
  std::vector<std::string> texts_;
};
