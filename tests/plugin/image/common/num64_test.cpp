/*
 * Checks 64-bit arithmetic on numbers held as two 32-bit halves, their conversion to and from
 * text, an interval timer and small text, version and byte-order utilities. Most values are built
 * with v and read back with d64Value, so expectations are plain 64-bit integers. The timer test
 * really sleeps, about four seconds in all.
 */
#include "plugin/image/common/num64.h"

#include <gtest/gtest.h>

#include "plugin/image/common/imgtimer.h"
#include "plugin/image/common/imgutil.h"

#include <unistd.h>

#include <cstring>

namespace {

dsStruct64_t v(uint64_t x) { return d64From(x); }

TEST(ImgNumbers64, IncrementCarriesIntoTheHighHalf) {
  dsStruct64_t x{0, 0xFFFFFFFFu};
  dsStruct64_t r = dIncr64(x, 1);
  EXPECT_EQ(r.hi, 1u);
  EXPECT_EQ(r.lo, 0u);
  EXPECT_EQ(d64Value(dDecr64(r, 1)), 0xFFFFFFFFull);
  // Counting down from 0 wraps to the largest value.
  EXPECT_EQ(d64Value(dDecr64(v(0), 1)), ~0ull);
  EXPECT_EQ(d64Value(dMake64(7)), 7u);
}

TEST(ImgNumbers64, AddSubtractAndShift) {
  EXPECT_EQ(d64Value(dAdd64(v(1ull << 40), v(5))), (1ull << 40) + 5);
  EXPECT_EQ(d64Value(dSub64(v(5), v(6))), ~0ull);
  dsStruct64_t x = v(0x123456789ull);
  // Shifts work in place: 0x123456789 loses its last hex digit and becomes 0x12345678.
  dShiftR64(&x, 4);
  EXPECT_EQ(d64Value(x), 0x12345678ull);
  dShiftL64(&x, 32);
  EXPECT_EQ(d64Value(x), 0x12345678ull << 32);
  dShiftR64(&x, 36);
  EXPECT_EQ(d64Value(x), 0x12345678ull >> 4);
  // A shift by the full width must give 0. In C++ that shift on a 64-bit integer is undefined, so
  // it needs a case of its own.
  dShiftL64(&x, 64);
  EXPECT_EQ(d64Value(x), 0u);
}

TEST(ImgNumbers64, MultiplyFlagsOverflow) {
  // Starts at neither valid answer, so the checks show that both 1 and 0 are written. 2^40 * 2^30
  // = 2^70 overflows, while 2^31 * 2 = 2^32 only crosses into the high half.
  int overflow = -1;
  dMul64(v(1ull << 40), v(1ull << 30), &overflow);
  EXPECT_EQ(overflow, 1);
  EXPECT_EQ(d64Value(dMul64(v(1ull << 31), v(2), &overflow)), 1ull << 32);
  EXPECT_EQ(overflow, 0);
  EXPECT_EQ(d64Value(dMul64(v(123456789), v(1000), &overflow)), 123456789000ull);
  EXPECT_EQ(overflow, 0);
}

TEST(ImgNumbers64, DivideWithRemainder) {
  dsStruct64_t rem = v(99);
  EXPECT_EQ(d64Value(dDiv64(v(10), v(3), &rem)), 3u);
  EXPECT_EQ(d64Value(rem), 1u);
  rem = v(99);
  // Division by zero gives 0 and leaves the remainder as it was, here 99.
  EXPECT_EQ(d64Value(dDiv64(v(10), v(0), &rem)), 0u);
  EXPECT_EQ(d64Value(rem), 99u);
  EXPECT_EQ(d64Value(dDiv64(v(~0ull), v(1ull << 32), &rem)), 0xFFFFFFFFull);
  EXPECT_EQ(d64Value(rem), 0xFFFFFFFFull);
}

TEST(ImgNumbers64, TextBothWays) {
  // The largest value has 20 digits, so 21 bytes with the terminator.
  char text[24];
  dsStruct64_t x = v(18446744073709551615ull);
  EXPECT_STREQ(dI64toCh(&x, text, 10), "18446744073709551615");
  x = v(0);
  EXPECT_STREQ(dI64toCh(&x, text, 10), "0");
  // Writing refuses base 16 with null, although reading below accepts it.
  EXPECT_EQ(dI64toCh(&x, text, 16), nullptr);
  EXPECT_EQ(d64Value(dChtoI64("123", 10)), 123u);
  // One bad digit voids the whole number instead of giving 12; the result cannot be told from a
  // real 0.
  EXPECT_EQ(d64Value(dChtoI64("12a", 10)), 0u);
  EXPECT_EQ(d64Value(dChtoI64("ff", 16)), 255u);
  EXPECT_EQ(d64Value(dChtoI64("", 10)), 0u);
}

TEST(ImgTimer, PopsOncePerIntervalAndNeverWhileStopped) {
  DFcgTimer t;
  EXPECT_FALSE(t.dsHasTimerPopped());
  EXPECT_EQ(t.dsTimeRemaining(), 0.0);
  t.dsStartTimer(1);
  EXPECT_FALSE(t.dsHasTimerPopped());
  EXPECT_LE(t.dsTimeRemaining(), 1.0);
  // Twice the interval, so the pop is certainly due.
  sleep(2);
  EXPECT_TRUE(t.dsHasTimerPopped());
  EXPECT_FALSE(t.dsHasTimerPopped());  // restarted at the pop
  t.dsStopTimer();
  sleep(2);
  EXPECT_FALSE(t.dsHasTimerPopped());
  t.dsStartTimer(0);
  EXPECT_FALSE(t.dsHasTimerPopped());  // an interval of 0 never pops
  t.dsFreeTimer();
  // After dsFreeTimer a start has no effect: the elapsed time stays 0.
  t.dsStartTimer(1);
  EXPECT_FALSE(t.dsHasTimerPopped());
  EXPECT_EQ(t.dsElapsedTime(), 0.0);
  long h, m, s;
  DFcgTimer::dsFormatTime(3 * 3600 + 25 * 60 + 9, &h, &m, &s);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(m, 25);
  EXPECT_EQ(s, 9);
}

TEST(ImgUtilities, CurTimeTextAndApiLevel) {
  char text[IMG_CURTIME_LEN];
  imgFormatCurTime(text, 2026, 3, 5, 9, 7, 3);
  EXPECT_STREQ(text, "03/05/2026 09:07:03");
  getCurTime(text);
  // Ten characters of date, a space and eight of time.
  EXPECT_EQ(std::strlen(text), 19u);
  // 7.1.0 is too low and 7.1.1 just enough. 8.0.0 passes although its later parts are smaller, so
  // the first part decides.
  EXPECT_EQ(imgCheckApiLevel(7, 1, 0), 4107);
  EXPECT_EQ(imgCheckApiLevel(7, 1, 1), 0);
  EXPECT_EQ(imgCheckApiLevel(8, 0, 0), 0);
  EXPECT_EQ(Check_API_Level(), 0);  // the library built here
}

TEST(ImgUtilities, BoundedCopiesAndBigEndian) {
  char dst[4];
  // Four bytes hold three characters and the terminator; the rest is cut.
  imgStrCopy(dst, sizeof dst, "abcdef");
  EXPECT_STREQ(dst, "abc");
  const char unterminated[3] = {'x', 'y', 'z'};
  // The length stops at the size of the field, so a text without a terminator is not read past its
  // end.
  EXPECT_EQ(imgFieldLen(unterminated, 3), 3u);
  EXPECT_FALSE(imgFieldTerminated(unterminated, 3));
  imgStrCopy(dst, sizeof dst, nullptr);
  EXPECT_STREQ(dst, "");
  uint8_t b[8];
  // The most significant byte comes first: 01 lands in b[0] and 08 in b[7].
  imgPutBE64(b, 0x0102030405060708ull);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[7], 8);
  EXPECT_EQ(imgGetBE64(b), 0x0102030405060708ull);
  imgPutBE16(b, 0xED01);
  EXPECT_EQ(imgGetBE16(b), 0xED01);
}

}  // namespace
