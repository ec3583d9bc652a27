// Helpers of the child program that runs the composite provider's cases in a layout
// (kit_layout.h): the layout folder, the default trace into a file of it, the notes
// the stand-ins leave, and the texts of recording objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit_test_util.h"
#include "kit_trace.h"
#include "kry_recording.h"

inline std::string layoutDir() {
  const char* d = std::getenv("NTXKIT_TEST_DIR");
  return d ? d : "";
}

// The default trace into the layout's file "trace".
class LayoutTrace : public KitTraceCapture {
 public:
  LayoutTrace() : KitTraceCapture(layoutDir() + "/trace") {}
};

inline int countRecords(const std::vector<TraceRecord>& records, uint32_t component, uint32_t type,
                        const std::string& piece) {
  return KitTraceCapture::count(records, component, type, piece);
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

