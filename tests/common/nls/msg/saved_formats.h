// Saves the process-wide display formats, which the message system's start changes,
// and puts them back at the end of the scope.
#pragma once

#include <cstring>

#include "common/nls/fmt/nlsfmt.h"

struct SavedFormats {
  char date[12], time[12], am[6], pm[6];
  char dsep = date_sep, tsep = time_sep;
  int dfmt = date_fmt, tfmt = time_fmt;
  SavedFormats() {
    std::memcpy(date, date_fmt_str, sizeof date);
    std::memcpy(time, time_fmt_str, sizeof time);
    std::memcpy(am, am_str, sizeof am);
    std::memcpy(pm, pm_str, sizeof pm);
  }
  ~SavedFormats() {
    std::memcpy(date_fmt_str, date, sizeof date);
    std::memcpy(time_fmt_str, time, sizeof time);
    std::memcpy(am_str, am, sizeof am);
    std::memcpy(pm_str, pm, sizeof pm);
    date_sep = dsep;
    time_sep = tsep;
    date_fmt = dfmt;
    time_fmt = tfmt;
  }
  SavedFormats(const SavedFormats&) = delete;
  SavedFormats& operator=(const SavedFormats&) = delete;
};
