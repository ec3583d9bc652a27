// Helpers of the child program that runs the composite provider's cases in a layout
// (kit_layout.h): the layout folder, the default trace into a file of it, the notes
// the stand-ins leave, and the texts of recording objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/runtime/trace_reader.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit_test_util.h"
#include "kry_recording.h"

inline std::string layoutDir() {
  const char* d = std::getenv("NTXKIT_TEST_DIR");
  return d ? d : "";
}

// The default trace, every component and record type, into the layout's file "trace".
class LayoutTrace {
 public:
  LayoutTrace() : d_file(layoutDir() + "/trace") {
    EXPECT_TRUE(NTXTrace::s_defaultTracePtr->turnOn(0, 0xFFFFFFFFu, 0xFFFFFFFFu, d_file.c_str()));
  }
  // Turns the trace off and reads the records back.
  std::vector<TraceRecord> stop() {
    NTXTrace::s_defaultTracePtr->turnOff();
    bool whole = false;
    std::vector<TraceRecord> r = traceRecords(kitReadFile(d_file), &whole);
    EXPECT_TRUE(whole);
    return r;
  }

 private:
  std::string d_file;
};

// Records of this component and type whose text contains the piece.
inline int countRecords(const std::vector<TraceRecord>& records, uint32_t component, uint32_t type,
                        const std::string& piece) {
  int n = 0;
  for (const TraceRecord& r : records)
    if (r.component == component && r.type == type && r.text.find(piece) != std::string::npos) ++n;
  return n;
}

// The notes the stand-ins wrote into NTXKIT_TEST_LOG.
inline std::string standinNotes() { return kitReadFile(layoutDir() + "/log"); }

inline std::string nameOf(const NTXKRYAlgorithmFactory* p) { return p ? p->getInstanceName().c_str() : "<null>"; }

inline std::string attachedNames(const NTXKRYCompositeAlgorithmFactory& c) {
  std::string s;
  for (unsigned long i = 0; i < c.getAttributes().getAttachedCount(); ++i)
    s += (i ? "," : "") + nameOf(c.getAttributes().getAttached(i));
  return s;
}

inline std::string bufferText(const NTXBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// Runs f and gives the kit error code of what it threw (0 when nothing).
template <class F>
int errorOf(F f, std::string* message = nullptr, std::string* instance = nullptr) {
  try {
    f();
  } catch (const NTXException& e) {
    if (message) *message = e.getMessage().c_str();
    if (instance) *instance = e.getInstanceName().c_str();
    return e.getError();
  }
  return 0;
}
