/*
 * Does arithmetic on pairs of seconds and nanoseconds and builds interval timers on it. Addition
 * and subtraction work on the two integer fields and then normalise; scaling goes through a single
 * double count of nanoseconds and back. A timer's start and stop read the time of day, and stop
 * adds the difference to a running total.
 */
#include "scanner/base/Timestamp.h"

#include <math.h>
#include <stdlib.h>
#include <sys/time.h>

#include <cstdint>

namespace {
const int64_t kBillion = 1000000000;

// Brings nanoseconds into 0..999999999 by carrying into seconds, so a negative time has negative
// seconds and a positive fraction: {0, -300000000} becomes {-1, 700000000}.
void normalise(Timestamp& t) {
  while (t.nanoseconds >= kBillion) {
    t.nanoseconds -= (int)kBillion;
    ++t.seconds;
  }
  while (t.nanoseconds < 0) {
    t.nanoseconds += (int)kBillion;
    --t.seconds;
  }
}

void fromNanos(Timestamp& t, double ns) {
  // floor, unlike truncation, keeps the remainder from going negative: -500000000 gives s = -1 and
  // leaves 500000000 nanoseconds.
  double s = floor(ns / (double)kBillion);
  t.seconds = (int)s;
  t.nanoseconds = (int)(ns - s * (double)kBillion);
  normalise(t);
}

double toNanos(const Timestamp& t) {
  return (double)t.seconds * (double)kBillion + (double)(uint32_t)t.nanoseconds;
}
}  // namespace

Timestamp Timestamp::GetCurrentTimestamp() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return Timestamp((int)tv.tv_sec, (int)tv.tv_usec * 1000);
}

Timestamp& Timestamp::operator+=(const Timestamp& o) {
  seconds += o.seconds;
  nanoseconds += o.nanoseconds;
  normalise(*this);
  return *this;
}

Timestamp& Timestamp::operator-=(const Timestamp& o) {
  seconds -= o.seconds;
  nanoseconds -= o.nanoseconds;
  normalise(*this);
  return *this;
}

Timestamp& Timestamp::operator*=(double f) {
  fromNanos(*this, toNanos(*this) * f);
  return *this;
}

Timestamp& Timestamp::operator/=(double f) {
  fromNanos(*this, toNanos(*this) / f);
  return *this;
}

double Timestamp::ToMilliseconds() const {
  return seconds * 1000.0 + nanoseconds / 1000000.0;
}

Timestamp operator+(const Timestamp& a, const Timestamp& b) {
  Timestamp r(a);
  return r += b;
}
Timestamp operator-(const Timestamp& a, const Timestamp& b) {
  Timestamp r(a);
  return r -= b;
}
Timestamp operator*(const Timestamp& a, double f) {
  Timestamp r(a);
  return r *= f;
}
Timestamp operator*(double f, const Timestamp& a) { return a * f; }
Timestamp operator/(const Timestamp& a, double f) {
  Timestamp r(a);
  return r /= f;
}
Timestamp operator/(double f, const Timestamp& a) { return a / f; }

// ---- Cronograph

PlainArray<Cronograph*> Cronograph::mCronos;

namespace {
// The table's block goes at exit; the timers themselves are never freed.
struct CronosCleanup {
  CronosCleanup() {
    atexit([] { Cronograph::mCronos.setLength(0); });
  }
} cronosCleanup;
}  // namespace

int Cronograph::create() {
  // The zero bytes from calloc take the place of a constructor: total and count must begin at 0
  // because stop only adds to them.
  Cronograph* c = static_cast<Cronograph*>(calloc(1, sizeof(Cronograph)));
  if (!c) return -1;
  int index = -1;
  if (mCronos.add(c, &index) != BASE_OK) {
    free(c);
    return -1;
  }
  return index;
}

Cronograph* Cronograph::getInstance(int i) { return mCronos[i]; }

void Cronograph::start() { current = Timestamp::GetCurrentTimestamp(); }

void Cronograph::stop() {
  Timestamp now = Timestamp::GetCurrentTimestamp();
  // current holds the start time until this line replaces it with the interval, so each stop needs
  // its own start before it.
  current = now - current;
  total += current;
  ++count;
}
