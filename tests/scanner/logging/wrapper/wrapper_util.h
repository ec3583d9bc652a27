// Helpers of the tracing wrapper's tests: a fixture installation under a temporary folder
// and a clean wrapper and toolkit for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/logging/wrapper/Tracer.h"
#include "scanner/scanner_testutil.h"

namespace wraptest {

class WrapperTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // inst/config/VepTrace.properties holding text ("ROOT" replaced by the folder); VEP_TEST
  // points at inst.
  std::string Install(const std::string& text);
  // The lines of a file.
  static std::vector<std::string> Lines(const std::string& path);
  scannertest::TempDir dir{"wrapper"};
};

// A properties text of the three fixture components: hw to a trace file (4096 bytes, 3
// files, trace records) at DEBUG_MID, vpd to an XML file at DEBUG_MAX, common to a basic
// file at DEBUG_MIN.
std::string FixtureProperties();

}  // namespace wraptest
