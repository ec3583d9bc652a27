// The interval timer that paces progress callbacks.  Every operation does nothing,
// or answers 0 or false, once the state is gone.
#pragma once

#include <ctime>

class DFcgTimer {
 public:
  DFcgTimer();
  ~DFcgTimer();
  DFcgTimer(const DFcgTimer&) = delete;
  DFcgTimer& operator=(const DFcgTimer&) = delete;

  // Start now with the interval; running.
  void dsStartTimer(double seconds);
  void dsStopTimer();
  // Seconds since the start.
  double dsElapsedTime() const;
  // True when running, the interval is above 0 and it has passed; then restarts at now.
  bool dsHasTimerPopped();
  // 0 when stopped, else the interval less the elapsed time, never below 0.
  double dsTimeRemaining() const;
  // Releases the state.
  void dsFreeTimer();

  static void dsFormatTime(long seconds, long* hours, long* minutes, long* secs);

 private:
  struct State {
    time_t start;
    double interval;
    int running;
  };
  State* state_;  // null after dsFreeTimer
};
