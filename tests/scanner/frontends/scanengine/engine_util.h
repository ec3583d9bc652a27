// What the hardware scanner's tests share: hand-built tables (of the real dictionary or
// of a small one of the tests' own), a group whose configuration lists the test sets,
// what a writer puts on a stream, and a fixture installation with the program.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "scanner/hardware/KelTable.h"
#include "scanner/scanner_testutil.h"

namespace enginetest {

// A group with configuration lists of the test's own; it collects nothing.
class FixedGroup : public KelGroup {
 public:
  explicit FixedGroup(unsigned long id) : KelGroup(id, 1) { setAttributeLists(&global, &group); }
  KelTable* getTable() override { return nullptr; }
  KelAttrList global, group;
};

// An attribute of each kind of value.
inline KelTableAttrib* Ulong(unsigned long id, unsigned long v) { return new KelTableAttrib(id, v); }
inline KelTableAttrib* Text(unsigned long id, const char* v) { return new KelTableAttrib(id, v); }

// A row of the attributes given (taken over).
inline KelTableRow* Row(std::initializer_list<KelTableAttrib*> attributes) {
  KelTableRow* row = new KelTableRow;
  for (KelTableAttrib* a : attributes) row->addAttrib(a);
  return row;
}

// What fn writes to a stream.
template <class Fn>
std::string Printed(Fn fn) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  fn(f);
  fclose(f);
  std::string out(buf, size);
  free(buf);
  return out;
}

// A sanitizer's report ends a program with an exit code of its own: a test that expects
// a code sees a report as a failure, never as that code.
inline void NoSanitizerReport(const std::string& err) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    EXPECT_EQ(err.find(mark), std::string::npos) << err;
}

inline std::string Stamp(const KelTable* t) { return std::to_string(t->getTimeStamp()); }

// A fixture installation: bin is a copy of the build tree's scanner folder, config holds
// Vep.properties naming it and trace properties sending the hw component to one file.
class Installation : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(system(("cp -a " + scannertest::ShellQuote(SCANNER_LAYOUT_BIN) + " " +
                      scannertest::ShellQuote(dir / "bin")).c_str()),
              0);
    mkdir((dir / "config").c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/Vep.properties",
                                       "VEP_PROPERTIES_FILE\nconfig_dir=" + dir / "config" + "\n"));
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/VepTrace.properties", TraceProperties(dir / "trace.log")));
  }
  // The installation's default trace properties, into file, the hw component at its
  // most detailed level.
  static std::string TraceProperties(const std::string& file) {
    std::string text = scannertest::ReadFile(VEPTRACE_DEFAULT);
    Replace(text, "handlers.traceFile.fileName=/var/log/vep/trace.log", "handlers.traceFile.fileName=" + file);
    Replace(text, "hw.loggers.trcLogger.level=DEBUG_MIN", "hw.loggers.trcLogger.level=DEBUG_MAX");
    return text;
  }
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  // A hardware configuration naming the groups, as the inventory API writes it.
  std::string Configuration(const std::vector<std::string>& groups, const std::string& name = "config.xml") {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<QRN xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vepcli.xsd\">\n"
        "    <VEP>\n\t\t<Hardware version=\"1.0\">\n";
    for (const std::string& g : groups) text += "\t\t<Group Name=\"" + g + "\"/>\n";
    text += "\t\t</Hardware>\n    </VEP>\n</QRN>\n";
    std::string path = dir / name;
    EXPECT_TRUE(scannertest::WriteFile(path, text));
    return path;
  }

  struct Run {
    int code = -1;  // the exit code; -1 when the program did not end by exiting
    std::string out, err;
  };
  // Runs bin/hwsurvey with the arguments (each quoted for the shell).
  Run Scanner(const std::vector<std::string>& args) {
    std::string line = scannertest::ShellQuote(dir / "bin/hwsurvey");
    for (const std::string& a : args) line += " " + scannertest::ShellQuote(a);
    line += " 2>" + scannertest::ShellQuote(dir / "stderr");
    Run r;
    r.out = scannertest::Shell(line, &r.code);
    r.err = scannertest::ReadFile(dir / "stderr");
    NoSanitizerReport(r.err);
    return r;
  }

  scannertest::TempDir dir{"hwsurvey"};
};

}  // namespace enginetest
