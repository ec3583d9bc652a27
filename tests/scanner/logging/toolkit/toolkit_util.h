// Helpers of the logging toolkit's tests: a toolkit opened from a properties text in a
// temporary folder, a handler class that records the events it is given, and the
// toolkit's own messages as they reach the error logger.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/scanner_testutil.h"

namespace cgtest {

// One event as a recording handler saw it.
struct Seen {
  std::string handler;
  CCgLevel level;
  bool isMessage;
  int32_t key;
  std::string text;  // bound
  std::vector<std::pair<std::string, std::string>> props;
  std::string prop(const std::string& key) const {
    for (const auto& p : props)
      if (p.first == key) return p.second;
    return "<none>";
  }
};

// What recording handlers saw, in order.
std::vector<Seen>& Recorded();
// Registers the handler class "test_recorder" (every event it processes is recorded,
// then passed to its own listeners).
void RegisterRecorder();

// Opens the toolkit from a file holding text; closes it when done.
class ToolkitTest : public testing::Test {
 protected:
  void TearDown() override;
  // Writes text to a properties file in the folder and opens the toolkit from it.
  bool Open(const std::string& text);
  std::string Write(const std::string& name, const std::string& text);
  // The toolkit's messages: the error logger's default console replaced by a recorder.
  void RecordToolkitMessages();
  // Keys of the toolkit messages recorded so far.
  std::vector<int32_t> MessageKeys();
  scannertest::TempDir dir{"toolkit"};
};

// A logger of class ccg_basiclogger whose only listener records (named "rec." + name).
CCgObject* RecordedLogger(const std::string& name);

}  // namespace cgtest
