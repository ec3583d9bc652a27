// Helpers of the child programs that run cases in a layout of kit files
// (kit_layout.h): the layout folder, the default trace into a file of it, and the
// names of a composite's providers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit_test_util.h"
#include "kit_trace.h"

inline std::string layoutDir() {
  const char* d = std::getenv("NTXKIT_TEST_DIR");
  return d ? d : "";
}

// The default trace into the layout's file "trace".
class LayoutTrace : public KitTraceCapture {
 public:
  LayoutTrace() : KitTraceCapture(layoutDir() + "/trace") {}
};

inline std::string nameOf(const NTXKRYAlgorithmFactory* p) { return p ? p->getInstanceName().c_str() : "<null>"; }

inline std::string attachedNames(const NTXKRYCompositeAlgorithmFactory& c) {
  std::string s;
  for (unsigned long i = 0; i < c.getAttributes().getAttachedCount(); ++i)
    s += (i ? "," : "") + nameOf(c.getAttributes().getAttached(i));
  return s;
}
