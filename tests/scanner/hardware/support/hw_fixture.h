// What the hardware inventory library's tests share: a fixture installation (bin with a
// program file and the schema, config with Vep.properties and trace properties that send
// the hw and common components to one file), a fresh configuration, factory and tracing
// for every test, and helpers to read tables.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "scanner/frontends/config/config_util.h"
#include "scanner/frontends/config/VepCfg.h"
#include "scanner/hardware/GroupFactory.h"
#include "scanner/hardware/KelTable.h"
#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/wrapper/CLogWrapper.h"
#include "scanner/logging/wrapper/Tracer.h"
#include "scanner/scanner_testutil.h"

namespace hwtest {

using cfgtest::DataFile;
using cfgtest::Framed;
using cfgtest::Lines;

// Ends the tracing of the process (records, tracers, toolkit), so that the next trace
// starts from the properties again and everything written is in its file.
inline void CloseTracing() {
  TraceWrap::cleanupInstances();
  Tracer::cleanup();
  CCgCloseToolkit();
  resetWrapperRecords();
  g_LogPropertiesFile[0] = 0;
}

// Trace properties sending hw and common at level (DEBUG_MIN/MID/MAX) to file.
inline std::string TraceProperties(const std::string& file, const char* level) {
  std::string l = level;
  return "#VEP_TRACE_PROPERTIES_FILE\n"
         "handlers.basic.className=ccg_filehandler\n"
         "handlers.basic.formatterName=formatters.basic\n"
         "handlers.basic.fileName=" + file + "\n"
         "handlers.basic.maxFiles=1\n"
         "handlers.basic.maxFileSize=16777216\n"
         "formatters.basic.className=ccg_basicformatter\n"
         "hw.loggers.trcLogger.className=ccg_basiclogger\n"
         "hw.loggers.trcLogger.listenerNames=handlers.basic\n"
         "hw.loggers.trcLogger.level=" + l + "\n"
         "common.loggers.trcLogger.className=ccg_basiclogger\n"
         "common.loggers.trcLogger.listenerNames=handlers.basic\n"
         "common.loggers.trcLogger.level=" + l + "\n";
}

class Installation : public testing::Test {
 protected:
  void SetUp() override {
    VepCfg::cleanup();
    GroupFactory::resetForTests();
    CloseTracing();
    unsetenv("VEP_LOCALDIR");
    for (const char* sub : {"bin", "config", "install"}) mkdir((dir / sub).c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/hwsurvey", "", 0755));
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/vepcli.xsd", scannertest::ReadFile(DataFile("vepcli.xsd"))));
    SetTraceLevel("DEBUG_MIN");
    setenv("VEP_TEST", dir.path().c_str(), 1);
  }
  void TearDown() override {
    CloseTracing();
    VepCfg::cleanup();
    GroupFactory::resetForTests();
    unsetenv("VEP_TEST");
  }
  // Trace properties at a level; the next trace reads them.
  void SetTraceLevel(const char* level) {
    CloseTracing();
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/VepTrace.properties", TraceProperties(dir / "trace.log", level)));
    TraceWrap::initialize((dir / "config/VepTrace.properties").c_str());
  }
  // Writes Vep.properties and makes the configuration over the installation.
  void Configure(const std::string& properties) {
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/Vep.properties", "VEP_PROPERTIES_FILE\n" + properties));
    VepCfg::cleanup();
    VepCfg::initialize((dir / "bin/hwsurvey").c_str());
  }
  // Everything traced so far (tracing is closed first).
  std::string TraceText() {
    CloseTracing();
    return scannertest::ReadFile(dir / "trace.log");
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir / name;
    EXPECT_TRUE(scannertest::WriteFile(path, text));
    return path;
  }

  scannertest::TempDir dir{"hwsurvey"};
};

}  // namespace hwtest
