// What the library writes to the kit trace: under the SSL component (0x40), entry and
// exit records named after the function, messages of type 1 and errors of type 2.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslextra.h"
#include "kit_trace.h"

namespace {

constexpr uint32_t kSsl = 0x40;

TEST(SslTrace, ExceptionConversion) {
  KitTraceCapture capture;
  EXPECT_EQ(cms_exceptionToError(NTXException("f", 1, 574016, "x")), 4);
  EXPECT_EQ(cms_exceptionToError(NTXException("f", 1, 123, "x")), -99);
  try {
    throw std::runtime_error("other");
  } catch (...) {
    EXPECT_EQ(ssl_currentExceptionToStatus(), -99);
  }
  std::vector<TraceRecord> r = capture.stop();
  EXPECT_EQ(KitTraceCapture::count(r, kSsl, NTXTRACE_TYPE_MESSAGE, "CMS exception code: 574016."), 1);
  EXPECT_EQ(KitTraceCapture::count(r, kSsl, NTXTRACE_TYPE_MESSAGE, "CMS exception code: 123."), 1);
  EXPECT_EQ(KitTraceCapture::count(r, kSsl, NTXTRACE_TYPE_EXCEPTION, "no conversion for kit code 123."), 1);
  EXPECT_EQ(KitTraceCapture::count(r, kSsl, NTXTRACE_TYPE_EXCEPTION, "UNKNOWN_ERROR set: unknown exception caught."),
            1);
  EXPECT_EQ(KitTraceCapture::count(r, kSsl, NTXTRACE_TYPE_ENTRY, "cms_exceptionToError"), 2);
  EXPECT_EQ(KitTraceCapture::count(r, kSsl, NTXTRACE_TYPE_EXIT, "cms_exceptionToError"), 2);
}

TEST(SslTrace, StashReaderFailures) {
  KitTempDir dir;
  KitTraceCapture capture;
  EXPECT_EQ(recoverStashFile((dir.path() + "/none.kdb").c_str()), nullptr);
  std::vector<TraceRecord> r = capture.stop();
  EXPECT_EQ(KitTraceCapture::count(r, kSsl, NTXTRACE_TYPE_MESSAGE, "fopen failed: errno is 2"), 1);
  EXPECT_EQ(KitTraceCapture::count(r, kSsl, NTXTRACE_TYPE_ENTRY, "recoverStashFile"), 1);
}

}  // namespace
