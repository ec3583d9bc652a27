// Collects the diagnostic texts of the allocator and the pools while alive.
#pragma once

#include <string>
#include <vector>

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
