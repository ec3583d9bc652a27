// Schedules: their definition and their start windows.
#include "peers/server/svsched.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace sv {

namespace {

std::string Up(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Takes plain decimal digits only, so a sign or a space fails. The limit of 10 digits keeps the
// sum far inside 64 bits before it is compared with max; out is written only on success.
bool Num(const std::string& s, uint64_t max, uint64_t* out) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

// Needs exactly two digits per byte. Each digit shifts the one before it into the high half: "1F"
// gives 0x01, then 0x1F. A bad digit leaves out partly filled.
bool Hex(const std::string& s, size_t bytes, std::vector<unsigned char>* out) {
  if (s.size() != 2 * bytes) return false;
  out->assign(bytes, 0);
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    (*out)[i / 2] = static_cast<unsigned char>((*out)[i / 2] << 4 | v);
  }
  return true;
}

// Units outside 0 to 5 yield 0 seconds; NextWindow handles duration unit 7 and period unit 8
// before it calls this.
int64_t UnitSeconds(uint32_t u) {
  switch (u) {
    case 0: return 60;
    case 1: return 3600;
    case 2: return 86400;
    case 3: return 7 * 86400;
    case 4: return 30 * 86400;
    case 5: return 365 * 86400;
    default: return 0;
  }
}

// YYYY-MM-DD and HH:MM[:SS] into a local time; false for a malformed text.
bool LocalTime(const std::string& date, const std::string& time, int64_t* out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The trailing %c matches only if text follows the last number, which raises the sscanf count
  // and so rejects input such as "2024-05-01x".
  char tail = 0;
  if (sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3 || y < 1970 || y > 9999 || mo < 1 || mo > 12 ||
      d < 1 || d > 31)
    return false;
  // An empty time leaves midnight.
  if (!time.empty()) {
    int n = sscanf(time.c_str(), "%2d:%2d:%2d%c", &h, &mi, &s, &tail);
    if ((n != 2 && n != 3) || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return false;
  }
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  *out = static_cast<int64_t>(mktime(&tm));
  return true;
}

}  // namespace

int ScheduleFromCommand(const AdmCommand& cmd, int64_t now, ScheduleRec* r, std::string* err) {
  *r = ScheduleRec{};
  if (cmd.args.empty()) {
    *err = "a schedule needs a name";
    return 3;
  }
  r->name = Up(cmd.args[0]);
  // Names that start with "@CA" skip the character check but not the length limit.
  if (r->name.size() > 30 || (!ValidAdmName(r->name) && r->name.rfind("@CA", 0) != 0)) {
    *err = "a schedule name has 1 to 30 letters, digits, '.', '_' or '-'";
    return 3;
  }
  // A missing operand and an empty one look the same to the code below: both take the default.
  auto key = [&](const char* k) {
    auto it = cmd.keys.find(k);
    return it == cmd.keys.end() ? std::string() : it->second;
  };
  auto number = [&](const char* k, uint64_t max, uint64_t dflt, uint64_t* v) {
    std::string s = key(k);
    *v = dflt;
    if (s.empty()) return true;
    if (Num(s, max, v)) return true;
    *err = std::string(k) + " is a number up to " + std::to_string(max);
    return false;
  };
  uint64_t v = 0;
  if (!number("ACTION", 16, 0, &v)) return 3;
  r->action = static_cast<uint8_t>(v);
  r->options = key("OPTIONS");
  r->objects = key("OBJECTS");
  r->descr = key("DESCRIPTION");
  if (r->options.size() > 512 || r->objects.size() > 512 || r->descr.size() > 255) {
    *err = "OPTIONS and OBJECTS have at most 512 characters, DESCRIPTION 255";
    return 3;
  }
  if (!number("PRIORITY", 10, 5, &v)) return 3;
  r->priority = static_cast<uint16_t>(v);
  // With none of the next four operands given, the schedule has a window of one hour (1 of unit 1)
  // every day (1 of unit 2).
  if (!number("DURATION", 9999, 1, &v)) return 3;
  r->duration = static_cast<uint32_t>(v);
  if (!number("DURUNITS", 8, 1, &v)) return 3;
  r->durUnits = static_cast<uint32_t>(v);
  if (!number("PERIOD", 9999, 1, &v)) return 3;
  r->period = static_cast<uint32_t>(v);
  if (!number("PERUNITS", 8, 2, &v)) return 3;
  r->perUnits = static_cast<uint32_t>(v);
  if (!number("DAYOFWEEK", 101, 0, &v)) return 3;
  r->dayOfWeek = static_cast<uint32_t>(v);
  if (!number("SCHEDSTYLE", 1, 0, &v)) return 3;
  r->style = static_cast<uint16_t>(v);
  int64_t start = now;
  std::string sd = key("STARTDATE"), st = key("STARTTIME");
  if (!sd.empty() || !st.empty()) {
    // A start time alone means that time today. The year is held high byte first: 7 and 232 make
    // 2024.
    if (sd.empty()) {
      Date today = TimeToDate(now);
      char buf[16];
      snprintf(buf, sizeof buf, "%04u-%02u-%02u", (today[0] << 8) | today[1], today[2], today[3]);
      sd = buf;
    }
    if (!LocalTime(sd, st, &start)) {
      *err = "STARTDATE is YYYY-MM-DD and STARTTIME HH:MM[:SS]";
      return 3;
    }
  }
  r->start = TimeToDate(start);
  std::string ex = key("EXPIRATION");
  if (!ex.empty()) {
    int64_t e = 0;
    // Expiring at the last second of the day lets windows still open on the expiration date
    // itself.
    if (!LocalTime(ex, "23:59:59", &e)) {
      *err = "EXPIRATION is YYYY-MM-DD";
      return 3;
    }
    r->expire = TimeToDate(e);
  }
  // Sizes are in bytes, so MONTH takes 4 hexadecimal digits and DAYOFMONTH 16. An omitted map is
  // left as the reset record has it.
  const struct {
    const char* k;
    size_t bytes;
    std::vector<unsigned char>* out;
  } maps[] = {{"MONTH", 2, &r->months}, {"DAYOFMONTH", 8, &r->days}, {"WEEKOFMONTH", 1, &r->weeks},
              {"WEEKDAYS", 2, &r->weekdays}};
  for (const auto& m : maps) {
    std::string s = key(m.k);
    if (!s.empty() && !Hex(s, m.bytes, m.out)) {
      *err = std::string(m.k) + " is a map of " + std::to_string(m.bytes) + " bytes in hexadecimal";
      return 3;
    }
  }
  return 0;
}

bool NextWindow(const ScheduleRec& r, int64_t now, const std::function<bool(const Date&)>& done, Window* w) {
  const int64_t start = DateToTime(r.start);
  // No end is 2^40 seconds, over 30,000 years, which can still be added to a start time without
  // overflow.
  const int64_t dur = r.durUnits == 7 ? int64_t{1} << 40 : int64_t{r.duration} * UnitSeconds(r.durUnits);
  const int64_t per = r.perUnits == 8 || r.period == 0 ? 0 : int64_t{r.period} * UnitSeconds(r.perUnits);
  bool hasExpire = false;
  // An expiration date of all zero bytes means that the schedule does not expire.
  for (unsigned char b : r.expire) hasExpire = hasExpire || b != 0;
  const int64_t expire = hasExpire ? DateToTime(r.expire) : INT64_MAX;
  // Index of the latest window opened by now, or 0 before the start. With a daily period and now
  // 200000 seconds after the start, k is 2; a one-hour window opened at 172800 has closed, so the
  // loop goes on to k 3, at 259200.
  int64_t k = per == 0 || now < start ? 0 : (now - start) / per;
  // Looks at no more than three windows in a row, so if done() excludes them all the result is
  // false.
  for (int i = 0; i < 3; i++, k++) {
    if (per == 0 && k > 0) break;
    int64_t s = start + k * per;
    // Only the opening is held against the expiration; a window opened in time may close after it.
    if (s > expire) break;
    Date token = TimeToDate(s);
    if (now < s + dur && !done(token)) {
      w->token = token;
      w->open = s;
      w->close = s + dur;
      return true;
    }
  }
  return false;
}

// The port is stored before the host is checked, so it means something only when the result is
// true.
bool LoopbackAddress(const std::string& host, const std::string& portText, uint16_t* port) {
  uint64_t p = 0;
  if (!Num(portText, 65535, &p) || p == 0) return false;
  *port = static_cast<uint16_t>(p);
  std::string h = Up(host);
  if (h == "LOCALHOST" || h == "::1") return true;
  in_addr a{};
  // Only numeric IPv4 text parses here; no name is looked up. The address is put in host byte
  // order so that its top byte is the first number, 127 for the whole loopback block.
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace sv
