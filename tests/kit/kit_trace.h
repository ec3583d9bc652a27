// The kit's default trace into a file for a test: every component and record type,
// read back with the tests' own reader of the binary trace file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/trace_reader.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit_test_util.h"

class KitTraceCapture {
 public:
  // Into the file (by default one in a temporary folder of its own).
  explicit KitTraceCapture(const std::string& file = std::string())
      : d_file(file.empty() ? d_dir.file("trace") : file) {
    EXPECT_TRUE(NTXTrace::s_defaultTracePtr->turnOn(0, 0xFFFFFFFFu, 0xFFFFFFFFu, d_file.c_str()));
  }
  ~KitTraceCapture() { NTXTrace::s_defaultTracePtr->turnOff(); }
  KitTraceCapture(const KitTraceCapture&) = delete;
  KitTraceCapture& operator=(const KitTraceCapture&) = delete;

  // Turns the trace off and reads the records back.
  std::vector<TraceRecord> stop() {
    NTXTrace::s_defaultTracePtr->turnOff();
    bool whole = false;
    std::vector<TraceRecord> r = traceRecords(kitReadFile(d_file), &whole);
    EXPECT_TRUE(whole);
    return r;
  }
  // Records of the component and type whose text contains piece.
  static int count(const std::vector<TraceRecord>& records, uint32_t component, uint32_t type,
                   const std::string& piece) {
    int n = 0;
    for (const TraceRecord& r : records)
      if (r.component == component && r.type == type && r.text.find(piece) != std::string::npos) ++n;
    return n;
  }
  // stop, then count.
  int count(uint32_t component, uint32_t type, const std::string& piece) {
    return count(stop(), component, type, piece);
  }

 private:
  KitTempDir d_dir;
  std::string d_file;
};
