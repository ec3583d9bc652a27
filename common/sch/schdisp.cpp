// Schedules on the console: the node's schedule list, one schedule of it, and the
// next event the scheduler waits for.
#include "common/sch/schpriv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cutxn.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/ut/date.h"

namespace {

enum : int { kShowEvent = 6 };

// The catalogue text of a message without inserts ("" when there is none).
std::string word(unsigned msg) {
  char* t = nullptr;
  nlsprintf(&t, msg);
  std::string s = t ? t : "";
  if (t) zorFree(t, __FILE__, __LINE__);
  while (!s.empty() && (s.back() == '\n')) s.pop_back();
  return s;
}

struct UnitWords {
  unsigned one, many, shortForm;
  bool twoBlanks;  // the count-1 layout ends in two blanks
};
const UnitWords kUnits[] = {{11063, 11065, 11064, false}, {11066, 11068, 11067, false},
                            {11069, 11071, 11070, false}, {11072, 11048, 11047, true},
                            {11049, 11051, 11050, true},  {11052, 11031, 11030, true},
                            {11032, 11034, 11033, true},  {11037, 11037, 11038, false},
                            {11035, 11035, 11036, false}};

// Appends the words of the set bits 0..last of map, separated by ", ".
char* bitmapWords(const unsigned char* map, int last, const std::string (*wordOf)(int), char* out) {
  std::string s;
  for (int n = 0; n <= last; ++n) {
    if (!(map[n / 8] & (0x80 >> (n % 8)))) continue;
    if (!s.empty()) s += ", ";
    s += wordOf(n);
  }
  strcpy(out, s.c_str());
  return out;
}

const std::string monthWord(int n) {
  static const unsigned kMonths[] = {11059, 11222, 11223, 11224, 11225, 11226, 11227,
                                     11228, 11229, 11351, 11352, 11353, 11354};
  return word(kMonths[n]);
}
const std::string dayOfWeekWord(int n) {
  static const unsigned kDays[] = {11059, 11060, 11061, 11058, 11023, 11053, 11054, 11055, 11056, 11057};
  return word(kDays[n]);
}
const std::string weekWord(int n) {
  static const unsigned kWeeks[] = {11059, 11590, 11591, 11592, 11593, 11594};
  return word(kWeeks[n]);
}
const std::string dayOfMonthWord(int n) {
  if (n == 0) return word(11059);
  return std::to_string(n <= 31 ? n - 32 : n - 31);
}

void startAttempt(uint32_t minutes) {
  if (minutes < 60) {
    if (minutes == 1) nlprintf(11260);
    else nlprintf(11261, minutes);
    return;
  }
  const uint32_t hours = minutes / 60, rest = minutes % 60;
  if (hours == 1) nlprintf(11277);
  else nlprintf(11278, hours);
  if (rest == 0) nlprintf(11281);
  else if (rest == 1) nlprintf(11279);
  else nlprintf(11280, rest);
}

}  // namespace

// Outputs of the helpers hold at least 512 bytes; the day-of-month list needs 200.
char* showInterval(uint32_t count, uint32_t units, int longFormat, char* out) {
  if (units >= sizeof kUnits / sizeof kUnits[0]) {
    snprintf(out, 512, "%s%d)", word(11039).c_str(), static_cast<int>(units));
    return out;
  }
  const UnitWords& u = kUnits[units];
  const std::string w = word(longFormat ? (count == 1 ? u.one : u.many) : u.shortForm);
  if (units == 7 || units == 8) snprintf(out, 512, "%s", w.c_str());
  else snprintf(out, 512, count == 1 && u.twoBlanks ? "%d %s  " : "%d %s ", static_cast<int>(count), w.c_str());
  return out;
}

char* showDayOfWeek(uint32_t day, char* out) {
  unsigned msg = 11062;
  if (day <= 6) {
    static const unsigned kDays[] = {11058, 11023, 11053, 11054, 11055, 11056, 11057};
    msg = kDays[day];
  } else if (day >= 99 && day <= 101) {
    msg = 11059 + (day - 99);
  }
  snprintf(out, 512, "%s", word(msg).c_str());
  return out;
}

char* CsShowDate(const nfDate* date, char* out) {
  const unsigned year = GetTwo(date->year);
  if (year != 0 && year != 0xFFFF)
    snprintf(out, 512, "%02d/%02d/%4d %02d:%02d", date->mon, date->day, year, date->hour, date->min);
  else
    snprintf(out, 512, "%s", word(11040).c_str());
  return out;
}

char* GetMonthsFromBitmap(const unsigned char* map, char* out) { return bitmapWords(map, 12, monthWord, out); }
char* GetDaysOfWeekFromBitmap(const unsigned char* map, char* out) { return bitmapWords(map, 9, dayOfWeekWord, out); }
char* GetWeeksOfMonthFromBitmap(const unsigned char* map, char* out) { return bitmapWords(map, 5, weekWord, out); }
char* GetDaysOfMonthFromBitmap(const unsigned char* map, char* out) {
  return bitmapWords(map, 62, dayOfMonthWord, out);
}

void DisplaySched(const ScheduleEntry* e) {
  char buf[1024];
  nlprintf(11254, e->scheduleName);
  nlprintf(11255, e->description);
  nlprintf(11598, word(e->schedStyle == 0 ? 11599 : 11600).c_str());
  nlprintf(11256, e->actionName);
  nlprintf(11257, e->options);
  nlprintf(11258, e->objects);
  nlprintf(11259, e->priority);
  startAttempt(e->startAttempt);
  nlprintf(11262, showInterval(e->duration, e->durUnits, 1, buf));
  if (e->schedStyle != 0) {
    nlprintf(11263, "");
    nlprintf(11264, GetDaysOfWeekFromBitmap(e->dayOfWeekMap, buf));
  } else {
    nlprintf(11263, showInterval(e->period, e->perUnits, 1, buf));
    nlprintf(11264, showDayOfWeek(e->dayOfWeek, buf));
  }
  nlprintf(11597, GetMonthsFromBitmap(e->monthMap, buf));
  nlprintf(11596, GetDaysOfMonthFromBitmap(e->dayOfMonthMap, buf));
  nlprintf(11595, GetWeeksOfMonthFromBitmap(e->weekOfMonthMap, buf));
  nlprintf(11265, CsShowDate(&e->expireDate, buf));
}

int QuerySchedules(Sess_o* sess) {
  int rc = CheckSession(sess, SESS_LOAD_SESSION);
  if (rc == 0) rc = cuBeginTxn(sess);
  if (rc == 0) rc = cuRequestScheds(sess);
  if (rc != 0) return rc == RC_NO_MORE ? 0 : -1;
  int shown = 0;
  ScheduleEntry* entry = static_cast<ScheduleEntry*>(calloc(1, sizeof(ScheduleEntry)));
  if (!entry) return -1;
  while ((rc = cuReceiveScheds(sess, entry)) == 0) {
    DisplaySched(entry);
    ++shown;
    memset(entry, 0, sizeof *entry);
  }
  int result = -1;
  if (rc == RC_NO_MORE) {
    if (!shown) nlprintf(11273);
    result = 0;
  } else if (rc == SCH_RC_BAD_ACTION) {
    nlprintf(7422, entry->action, entry->scheduleName);
  }
  free(entry);
  return result;
}

void DisplayCmd(privSched_tag* priv, const ScheduledCmd* cmd) {
  char date[64] = "", time[64] = "";
  nfDate when = cmd->startDateToken;
  dateFmt(&when, date, time);
  nlprintf(11247);
  nlprintf(11248);
  nlprintf(11249, cmd->scheduleName);
  nlprintf(11250, cmd->actionName);
  nlprintf(11251, cmd->objects);
  nlprintf(11252, cmd->options);
  nlprintf(11253, time, date);
  nlprintf(11248);
  if (priv && priv->waitCallback) priv->waitCallback(kShowEvent, nullptr, priv->waitDatum);
}
