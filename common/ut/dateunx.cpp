// Host side of the dates: the current time, local conversion and strftime
// display texts.
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/nls/fmt/nlsfmt.h"
#include "common/ut/date.h"
#include "common/ut/pathshim.h"

namespace {

// Two days after the epoch: what a refused conversion converts instead.
const time_t kFallbackTime = 172800;

void localOrFallback(time_t t, struct tm* out) {
  if (localtime_r(&t, out) == nullptr) {
    t = kFallbackTime;
    if (localtime_r(&t, out) == nullptr) memset(out, 0, sizeof *out);
  }
}

void gmtOrFallback(time_t t, struct tm* out) {
  if (gmtime_r(&t, out) == nullptr) {
    t = kFallbackTime;
    if (gmtime_r(&t, out) == nullptr) memset(out, 0, sizeof *out);
  }
}

// strftime into a text of at most 14 characters; empty when it does not fit.
void formatPart(const struct tm* tm, const char* layout, char out[DATE_TEXT_SIZE]) {
  if (strftime(out, DATE_TEXT_SIZE, layout, tm) == 0) out[0] = '\0';
}

}  // namespace

void dateLocal(nfDate* d) {
  struct tm tm;
  localOrFallback(time(nullptr), &tm);
  dateConvert(&tm, d);
}

void dateGmt(nfDate* d) {
  struct tm tm;
  gmtOrFallback(time(nullptr), &tm);
  dateConvert(&tm, d);
}

void dateGmt(dsDate_t* d) {
  nfDate n;
  dateGmt(&n);
  dateNfdateToDsdate(&n, d);
}

void GetTimeOfDay(nfDate* d, long* usec) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  localOrFallback(tv.tv_sec, &tm);
  dateConvert(&tm, d);
  if (usec != nullptr) *usec = tv.tv_usec;
}

void psGetTimeOfDay(long* secs, long* usec) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  if (secs != nullptr) *secs = tv.tv_sec;
  if (usec != nullptr) *usec = tv.tv_usec;
}

void psLocalTime(time_t secs, struct tm* out) { localOrFallback(secs, out); }

char* psDateTimeToString(time_t secs, char* out) {
  struct tm tm;
  psLocalTime(secs, &tm);
  nfDate d;
  dateConvert(&tm, &d);
  return dateNfDateToString(&d, out);
}

void psDateFormat(const nfDate* d, char* dateText, char* timeText) {
  struct tm tm = dateNFDate2Tm(d);
  if (dateText != nullptr) {
    char buf[DATE_TEXT_SIZE];
    formatPart(&tm, date_fmt_str, buf);
    // Dates with two-digit years line up with ten-character dates.
    if (strlen(buf) <= 8) strcat(buf, "  ");
    strcpy(dateText, buf);
  }
  if (timeText != nullptr) formatPart(&tm, time_fmt_str, timeText);
}

void psDateFormat(const nfDate* d, wchar_t* dateText, wchar_t* timeText) {
  char date[DATE_TEXT_SIZE], time[DATE_TEXT_SIZE];
  psDateFormat(d, dateText != nullptr ? date : nullptr, timeText != nullptr ? time : nullptr);
  if (dateText != nullptr) utshim::toWide(dateText, DATE_TEXT_SIZE, date);
  if (timeText != nullptr) utshim::toWide(timeText, DATE_TEXT_SIZE, time);
}
