// Shared helpers of the platform service tests.
#pragma once

#include <functional>

#include "tests/common/test_trace_file.h"
#include "tests/common/test_wait.h"

namespace unxtest {

using TraceFile = TestTraceFile;

// Exit code of a child that could not give up root.
constexpr int kCannotDropRoot = 250;

// Runs body in a child process that switched to user and group 65534 and returns the
// child's exit code (body's result), kCannotDropRoot when it could not switch, -1 when
// the child could not be made or did not exit normally.
int runAsNobody(const std::function<int()>& body);

}  // namespace unxtest
