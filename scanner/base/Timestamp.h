// A time value (seconds and nanoseconds) and the process-wide interval timers.
#pragma once

#include "scanner/base/Arrays.h"

class Timestamp {
 public:
  Timestamp() : seconds(0), nanoseconds(0) {}
  Timestamp(int s, int ns) : seconds(s), nanoseconds(ns) {}

  // The time of day (microsecond resolution).
  static Timestamp GetCurrentTimestamp();

  Timestamp& operator+=(const Timestamp& o);
  Timestamp& operator-=(const Timestamp& o);
  Timestamp& operator*=(double f);
  Timestamp& operator/=(double f);
  double ToMilliseconds() const;

  int seconds;
  int nanoseconds;
};

Timestamp operator+(const Timestamp& a, const Timestamp& b);
Timestamp operator-(const Timestamp& a, const Timestamp& b);
Timestamp operator*(const Timestamp& a, double f);
Timestamp operator*(double f, const Timestamp& a);
Timestamp operator/(const Timestamp& a, double f);
Timestamp operator/(double f, const Timestamp& a);

// An interval timer; timers are kept for the life of the process in mCronos and named by
// their index.  create() must not run on two threads at once.
struct Cronograph {
  Timestamp current;  // the start, and after stop() the last interval
  Timestamp total;
  int count;

  static int create();
  static Cronograph* getInstance(int i);
  void start();
  void stop();

  static PlainArray<Cronograph*> mCronos;
};
