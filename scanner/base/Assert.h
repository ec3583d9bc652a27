// Fatal checks of the scanner base library: a failed check prints its text with the
// source file and line and stops the process.  They guard programming errors, never input.
#pragma once

namespace corekit {

[[noreturn]] void assertFailed(const char* text, const char* file, int line);

}  // namespace corekit

#define CK_ASSERT(cond, text) \
  do { \
    if (!(cond)) ::corekit::assertFailed(text, __FILE__, __LINE__); \
  } while (0)

// The same with the source file named explicitly.
#define CK_ASSERT_IN(cond, text, file) \
  do { \
    if (!(cond)) ::corekit::assertFailed(text, file, __LINE__); \
  } while (0)
