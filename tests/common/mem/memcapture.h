// Collects the diagnostic texts of the allocator and the pools while alive.
#pragma once

#include <string>
#include <vector>

// TEST_ASAN is defined when the tests are built with the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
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
