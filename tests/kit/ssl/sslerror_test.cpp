// Kit exceptions become the SSL library's internal status codes through one table.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslreturn.h"
#include "kit_trace.h"

namespace {

// Only the code varies; the file, line and text of the exception are fixed fillers.
int convert(int code) { return cms_exceptionToError(NTXException("t", 1, code, "x")); }

// A kit code and the status it must convert to.
struct Case {
  int code;
  int status;
};

// Every value the conversion must give, at and around each family's edges.
const Case kCases[] = {
  // Engine codes pass unchanged, except four.
  {-10001, -10001}, {-10002, -10002}, {-10003, -99}, {-10018, -10018}, {-10019, -99}, {-10022, -10022},
  {-10023, -99}, {-10024, -99}, {-10025, -99}, {-10026, -10026}, {-10028, -10028}, {-10032, -10032},
  {-1, -1}, {-34, -34},
  // Public codes.
  {301, 301}, {302, 302}, {401, 401}, {420, 420}, {441, 441},
  // General.
  {571000, -99}, {571001, -20}, {571002, -28}, {571003, -28}, {571004, -13}, {571005, -29}, {571010, -29},
  {571011, -31}, {571012, -31}, {571013, -31}, {571014, -29}, {571016, -29},
  // Crypto.
  {572001, -36}, {572019, -36}, {572022, -36},
  // HTTP.
  {573501, -35}, {573508, -35},
  // Key database.
  {574001, 2}, {574002, 1}, {574003, 2}, {574004, 1}, {574006, 2}, {574010, 2}, {574030, 2}, {574016, 4},
  {574017, 16}, {574018, 1}, {574019, 3}, {574021, 15}, {574031, 8}, {574020, 14}, {574022, 14}, {574026, 14},
  {574027, 1}, {574029, 1},
  // Validation.
  {575001, -35}, {575002, -37}, {575003, -35}, {575005, -38}, {575015, -35}, {575016, -25}, {575017, -25},
  {575018, -25}, {575019, -35}, {575043, -35}, {575044, -34}, {575045, -35}, {575071, -35},
  // Directory.
  {576001, -38}, {576006, -38}, {576007, -38}, {576008, 107}, {576009, 108},
  // PKCS#11.
  {577001, 440}, {577003, 429}, {577008, 431}, {577014, 432}, {577015, 440}, {577016, 441}, {577901, 440},
  {577912, 440},
  // Platform stores.
  {578001, -48}, {578016, -48}, {579001, -48},
  // ASN.1.
  {0x04E80001, -37}, {0x04E80021, -37}, {0x04E80022, 4},
};

TEST(SslError, ConversionTable) {
  // EXPECT lets the loop go on after a mismatch, so one run lists each code that is wrong.
  for (const Case& c : kCases) EXPECT_EQ(convert(c.code), c.status) << "kit code " << c.code;
}

// Each engine code's name, its fixed number and the public code old2newerr gives it.
struct EngineCode {
  const char* name;
  // The constant as the header defines it, while number is the literal it must equal. Keeping both
  // makes a renumbered constant fail even though the code still compiles.
  int value;
  int number;
  int publicCode;
};
// The public codes are not unique: 417 stands for -10018 and -10023, 401 for -10024 and -10025,
// and 3 for -10003 and -10019. A public code therefore cannot be turned back into one engine code.
const EngineCode kEngineCodes[] = {
  {"SSL_ERR_NOTHING_IN_COMMON", SSL_ERR_NOTHING_IN_COMMON, -10001, 402},
  {"SSL_ERR_NO_OWN_CERTIFICATE", SSL_ERR_NO_OWN_CERTIFICATE, -10002, 403},
  {"SSL_ERR_RESERVED_10003", SSL_ERR_RESERVED_10003, -10003, 3},
  {"SSL_ERR_OWN_CERTIFICATE_UNFIT", SSL_ERR_OWN_CERTIFICATE_UNFIT, -10004, 404},
  {"SSL_ERR_INVALID_V2_HEADER", SSL_ERR_INVALID_V2_HEADER, -10005, 433},
  {"SSL_ERR_UNSUPPORTED_CERT_TYPE", SSL_ERR_UNSUPPORTED_CERT_TYPE, -10006, 405},
  {"SSL_ERR_IO", SSL_ERR_IO, -10010, 406},
  {"SSL_ERR_BAD_MESSAGE", SSL_ERR_BAD_MESSAGE, -10011, 410},
  {"SSL_ERR_BAD_MAC", SSL_ERR_BAD_MAC, -10012, 411},
  {"SSL_ERR_UNSUPPORTED", SSL_ERR_UNSUPPORTED, -10013, 412},
  {"SSL_ERR_BAD_CERT_SIGNATURE", SSL_ERR_BAD_CERT_SIGNATURE, -10014, 413},
  {"SSL_ERR_CERTIFICATE_REJECTED", SSL_ERR_CERTIFICATE_REJECTED, -10015, 414},
  {"SSL_ERR_HANDSHAKE_FAILED", SSL_ERR_HANDSHAKE_FAILED, -10016, 415},
  {"SSL_ERR_PERMISSION_DENIED", SSL_ERR_PERMISSION_DENIED, -10017, 416},
  {"SSL_ERR_SELF_SIGNED", SSL_ERR_SELF_SIGNED, -10018, 417},
  {"SSL_ERR_RESERVED_10019", SSL_ERR_RESERVED_10019, -10019, 3},
  {"SSL_ERR_NO_MEMORY", SSL_ERR_NO_MEMORY, -10020, 4},
  {"SSL_ERR_INVALID_STATE", SSL_ERR_INVALID_STATE, -10021, 5},
  {"SSL_ERR_CLOSED", SSL_ERR_CLOSED, -10022, 420},
  {"SSL_ERR_RESERVED_10023", SSL_ERR_RESERVED_10023, -10023, 417},
  {"SSL_ERR_RESERVED_10024", SSL_ERR_RESERVED_10024, -10024, 401},
  {"SSL_ERR_RESERVED_10025", SSL_ERR_RESERVED_10025, -10025, 401},
  {"SSL_ERR_BAD_KEY_LEN_FOR_EXPORT", SSL_ERR_BAD_KEY_LEN_FOR_EXPORT, -10026, 409},
  {"SSL_ERR_EMPTY_RECORD", SSL_ERR_EMPTY_RECORD, -10027, 442},
  {"SSL_ERR_NO_RENEGOTIATION_INFO", SSL_ERR_NO_RENEGOTIATION_INFO, -10028, 443},
  {"SSL_ERR_SEQUENCE_EXHAUSTED", SSL_ERR_SEQUENCE_EXHAUSTED, -10029, 444},
  {"SSL_ERR_CIPHER_LIMIT_REACHED", SSL_ERR_CIPHER_LIMIT_REACHED, -10030, 445},
  {"SSL_ERR_RECORD_VERSION_MISMATCH", SSL_ERR_RECORD_VERSION_MISMATCH, -10031, 504},
  {"SSL_ERR_PEER_ALERT", SSL_ERR_PEER_ALERT, -10032, 446},
};

TEST(SslError, EngineCodeNamesKeepTheirNumbers) {
  for (const EngineCode& c : kEngineCodes) {
    EXPECT_EQ(c.value, c.number) << c.name;
    EXPECT_EQ(old2newerr(c.value), c.publicCode) << c.name;
  }
  // One name per number: no two rows share one.
  for (const EngineCode& a : kEngineCodes) {
    for (const EngineCode& b : kEngineCodes) {
      // Compares addresses, not values, so that a row is skipped only against itself and two rows
      // with equal numbers are still caught.
      if (&a != &b) {
        EXPECT_NE(a.value, b.value) << a.name << " and " << b.name;
      }
    }
  }
}

TEST(SslError, CodesOutsideEveryRowFallToTheNamedDefault) {
  // Many of these lie one step outside a value that does convert: 303 after 302, 442 after 441,
  // 575072 after 575071, 577913 after 577912 and -10033 after -10032. A range made too wide by one
  // shows up here.
  for (int code : {0, 5, 300, 303, 400, 442, 575072, 576010, 577017, 577900, 577913, 579002, 0x04E80023, -10033,
                   -10000, -2})
    EXPECT_EQ(convert(code), SSL_UNMAPPED_KIT_CODE) << code;
}

// Every code the kit gives a name to has a row: a new kit code without one fails here.
TEST(SslError, EveryNamedKitCodeHasARow) {
  int named = 0;
  auto check = [&](int code) {
    const std::string name = NTXUtility::getErrorString(code).c_str();
    // getErrorString returns the code in decimal digits when it has no name for it, so equal text
    // means there is nothing to check.
    if (name == std::to_string(code)) return;
    ++named;
    EXPECT_NE(ssl_findExceptionCode(code), nullptr) << code << " " << name;
  };
  // The two scans cover 570000 to 580999 and the 256 codes from 0x04E80000. A kit code with a name
  // outside them would go unchecked.
  for (int code = 570000; code < 581000; ++code) check(code);
  for (int code = 0x04E80000; code < 0x04E80100; ++code) check(code);
  // Without this count the test would pass without checking anything if getErrorString stopped
  // giving names.
  EXPECT_GT(named, 200);
  // The kit's codes without a name of their own.
  for (int code : {571000, 576008, 578001, 579001}) EXPECT_NE(ssl_findExceptionCode(code), nullptr) << code;
}

TEST(SslError, EveryRowIsReachable) {
  std::size_t n = 0;
  const NTXSSLCodeRange* t = ssl_exceptionCodeTable(&n);
  ASSERT_GT(n, 0u);
  for (std::size_t i = 0; i < n; ++i) {
    // A row with its ends swapped would also leave the loop below with no code to try.
    EXPECT_LE(t[i].first, t[i].last) << i;
    // Some code of the row is found through the row itself, not an earlier one.
    bool reached = false;
    // The lookup returns a pointer into this same table, so comparing addresses tells which row
    // answered. If a row for 10 to 20 stood before one for 12 to 14, each code of the second would
    // find the first and the second would never be reached. Overlap is allowed as long as one code
    // still arrives.
    for (int c = t[i].first; c <= t[i].last && !reached; ++c) reached = ssl_findExceptionCode(c) == &t[i];
    EXPECT_TRUE(reached) << "row " << i << " from " << t[i].first;
  }
}

TEST(SslError, SslException) {
  NTXSSLException e("f.cpp", 7, -10011, "bad finish");
  EXPECT_EQ(e.getError(), -10011);
  // The class answers to its own name and to its base's, but not to that of another exception
  // class.
  EXPECT_TRUE(e.isKindOf("NTXSSLException"));
  EXPECT_TRUE(e.isKindOf("NTXException"));
  EXPECT_FALSE(e.isKindOf("NTXVALException"));
  EXPECT_STREQ(e.getInstanceName().c_str(), "NTXSSLException");
  EXPECT_EQ(cms_exceptionToError(e), -10011);
  // Copying has to keep the code, since C++ may copy an exception object when it is thrown or
  // caught by value.
  NTXSSLException copy(e);
  EXPECT_EQ(copy.getError(), -10011);
}

// Runs body and converts whatever it throws; 0 means that nothing was thrown. The conversion looks
// at the exception in flight, so it must be called inside the handler. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture anything.
int frame(void (*body)()) {
  try {
    body();
    return 0;
  } catch (...) {
    return ssl_currentExceptionToStatus();
  }
}

TEST(SslError, FrameConversionOrder) {
  EXPECT_EQ(frame([] { throw NTXSSLException("f", 1, 302, "timeout on wantCloseLock"); }), 302);
  // A kit exception goes through the conversion table, where 574016 becomes 4, while the 302 above
  // passes unchanged.
  EXPECT_EQ(frame([] { throw NTXException("f", 1, 574016, "password"); }), 4);
  // std::bad_alloc is also a std::exception, so it must be recognised before the general case, or
  // it would give -99 like the runtime_error below.
  EXPECT_EQ(frame([] { throw std::bad_alloc(); }), -20);
  // A thrown int is taken as the status itself, whatever its sign. A char is not: C++ handlers do
  // not convert between integer types, so 'c' ends in the default of -99.
  EXPECT_EQ(frame([] { throw -10016; }), -10016);
  EXPECT_EQ(frame([] { throw 7; }), 7);
  EXPECT_EQ(frame([] { throw std::runtime_error("x"); }), -99);
  EXPECT_EQ(frame([] { throw 'c'; }), -99);
}

// A kit exception the frame catches is written to the trace as its own record, with
// its class, code and text, before it is converted.
TEST(SslError, FrameTracesTheKitException) {
  // The capture has to be running before the first throw, because the record is written while the
  // exception is being converted.
  KitTraceCapture trace;
  EXPECT_EQ(frame([] { throw NTXSSLException("f", 1, 302, "timeout on wantCloseLock"); }), 302);
  EXPECT_EQ(frame([] { throw std::bad_alloc(); }), -20);
  const std::vector<TraceRecord> records = trace.stop();
  // One match each for the class name and the text shows that the exception was recorded once, and
  // that the bad_alloc did not add a second record under that class.
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "NTXSSLException("), 1);
  EXPECT_EQ(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXCEPTION, "timeout on wantCloseLock"), 1);
}

}  // namespace
