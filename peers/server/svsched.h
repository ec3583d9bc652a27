// Schedules: their definition from command or configuration text, and their start windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "peers/server/svadmcmd.h"
#include "peers/server/svstore.h"

namespace sv {

// Builds a schedule from DEFINE SCHEDULE operands (name, ACTION=, OPTIONS=, OBJECTS=,
// DESCRIPTION=, PRIORITY=, STARTDATE=YYYY-MM-DD, STARTTIME=HH:MM[:SS], DURATION=, DURUNITS=,
// PERIOD=, PERUNITS=, DAYOFWEEK=, EXPIRATION=YYYY-MM-DD, SCHEDSTYLE=, MONTH=, DAYOFMONTH=,
// WEEKOFMONTH=, WEEKDAYS= (the maps in hexadecimal)).  A schedule without a start date and
// time starts at now.  Returns 0, or 3 with err.
int ScheduleFromCommand(const AdmCommand& cmd, int64_t now, ScheduleRec* out, std::string* err);

// One start window: the token that names it and when it opens and closes (seconds).
struct Window {
  Date token = {};
  int64_t open = 0, close = 0;
};

// The window open at now, else the next one, that done() does not exclude; false when the
// schedule has none left.  Units: 0 minutes, 1 hours, 2 days, 3 weeks, 4 months of 30 days,
// 5 years of 365 days, 7 no end; a period unit of 8 (or a period of 0) makes one window.
bool NextWindow(const ScheduleRec& r, int64_t now, const std::function<bool(const Date&)>& done, Window* w);

// True for a loopback address given as text ("127.x.x.x", "::1", "LOCALHOST"), with a
// port of 1 to 65535; the port comes back in port.
bool LoopbackAddress(const std::string& host, const std::string& portText, uint16_t* port);

}  // namespace sv
