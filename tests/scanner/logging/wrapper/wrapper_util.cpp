#include "wrapper_util.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <sstream>
#include <vector>

namespace wraptest {

void WrapperTest::SetUp() {
  unsetenv("VEP_TEST");
  resetWrapperRecords();
  g_LogPropertiesFile[0] = 0;
}

void WrapperTest::TearDown() {
  TraceWrap::cleanupInstances();
  Tracer::cleanup();
  CCgCloseToolkit();
  resetWrapperRecords();
  setWrapperRoot(nullptr);
  setWrapperPasswdLookup(nullptr);
  unsetenv("VEP_TEST");
}

std::string WrapperTest::Install(const std::string& text) {
  std::string t = text;
  for (size_t at; (at = t.find("ROOT")) != std::string::npos;) t.replace(at, 4, dir.path());
  EXPECT_EQ(system(("mkdir -p '" + dir / "inst/config" + "'").c_str()), 0);
  EXPECT_TRUE(scannertest::WriteFile(dir / "inst/config/VepTrace.properties", t));
  setenv("VEP_TEST", (dir / "inst").c_str(), 1);
  return dir / "inst/config/VepTrace.properties";
}

std::vector<std::string> WrapperTest::Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(scannertest::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FixtureProperties() {
  return "#VEP_TRACE_PROPERTIES_FILE\n"
         "handlers.traceFile.className=ccg_filehandler\n"
         "handlers.traceFile.formatterName=formatters.trace\n"
         "handlers.traceFile.fileName=ROOT/trace/trace.log\n"
         "handlers.traceFile.maxFiles=3\n"
         "handlers.traceFile.maxFileSize=4096\n"
         "formatters.trace.className=ccg_qvltraceformatter\n"
         "handlers.xml.className=ccg_filehandler\n"
         "handlers.xml.formatterName=formatters.xml\n"
         "handlers.xml.fileName=ROOT/xml/vpd.xml\n"
         "handlers.xml.maxFiles=1\n"
         "formatters.xml.className=ccg_xmlformatter\n"
         "handlers.basic.className=ccg_filehandler\n"
         "handlers.basic.formatterName=formatters.basic\n"
         "handlers.basic.fileName=ROOT/basic/common.log\n"
         "handlers.basic.maxFiles=1\n"
         "formatters.basic.className=ccg_basicformatter\n"
         "hw.loggers.trcLogger.className=ccg_basiclogger\n"
         "hw.loggers.trcLogger.listenerNames=handlers.traceFile\n"
         "hw.loggers.trcLogger.level=DEBUG_MID\n"
         "vpd.loggers.trcLogger.className=ccg_basiclogger\n"
         "vpd.loggers.trcLogger.listenerNames=handlers.xml\n"
         "vpd.loggers.trcLogger.level=DEBUG_MAX\n"
         "common.loggers.trcLogger.className=ccg_basiclogger\n"
         "common.loggers.trcLogger.listenerNames=handlers.basic\n"
         "common.loggers.trcLogger.level=DEBUG_MIN\n";
}

}  // namespace wraptest
