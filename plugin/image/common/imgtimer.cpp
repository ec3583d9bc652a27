/*
 * Tells its user when the next report is due by comparing whole clock seconds with an interval
 * kept in a heap block, which is null if memory ran out.
 */
#include "plugin/image/common/imgtimer.h"

#include <new>

DFcgTimer::DFcgTimer() : state_(new (std::nothrow) State{time(nullptr), 0.0, 0}) {}

DFcgTimer::~DFcgTimer() { dsFreeTimer(); }

void DFcgTimer::dsStartTimer(double seconds) {
  if (state_ == nullptr) return;
  state_->start = time(nullptr);
  state_->interval = seconds;
  state_->running = 1;
}

void DFcgTimer::dsStopTimer() {
  if (state_ != nullptr) state_->running = 0;
}

double DFcgTimer::dsElapsedTime() const {
  if (state_ == nullptr) return 0.0;
  return difftime(time(nullptr), state_->start);
}

bool DFcgTimer::dsHasTimerPopped() {
  if (state_ == nullptr || !state_->running || state_->interval <= 0.0) return false;
  if (dsElapsedTime() < state_->interval) return false;
  // Restarts from now, not from the due time: with interval 5, a check at second 12 makes the next
  // one due at 17.
  state_->start = time(nullptr);
  return true;
}

double DFcgTimer::dsTimeRemaining() const {
  if (state_ == nullptr || !state_->running) return 0.0;
  double left = state_->interval - dsElapsedTime();
  return left < 0.0 ? 0.0 : left;
}

void DFcgTimer::dsFreeTimer() {
  delete state_;
  state_ = nullptr;
}

void DFcgTimer::dsFormatTime(long seconds, long* hours, long* minutes, long* secs) {
  if (seconds < 0) seconds = 0;
  if (hours) *hours = seconds / 3600;
  // 3725 seconds give 1, 2 and 5.
  if (minutes) *minutes = (seconds / 60) % 60;
  if (secs) *secs = seconds % 60;
}
