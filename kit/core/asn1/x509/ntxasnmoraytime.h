// The X.509 Time and the kit's date helpers.
//
// NTXVariantTime: an instant as a day count in a double (whole part: days since
// 1899-12-31, so 1900-01-01 is 1.0 and 1970-01-01 is 25568.0; fraction: time of day).
// NTXASNTime: CHOICE { UTCTime, GeneralizedTime }.  NTXASNMorayTime: the Time that
// certificates and CRLs hold, with conversions, "now", stepping and comparison across
// encodings; setting a value chooses UTCTime up to 2049 and GeneralizedTime from 2050
// (RFC 5280).  Reading a time applies its UTC offset.  NTXASNUTCDateTime: a plain UTC
// date-time record with normalisation and comparisons.
#pragma once

#include <ctime>
#include <iosfwd>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasntime.h"

class NTXVariantTime {
 public:
  // From a broken-down time (wday, yday and isdst ignored; fields not range-checked).
  explicit NTXVariantTime(const std::tm* t);
  // From seconds since 1970-01-01 00:00:00 UTC.
  explicit NTXVariantTime(long seconds);
  NTXVariantTime(const NTXVariantTime& other);
  virtual ~NTXVariantTime();
  NTXVariantTime& operator=(const NTXVariantTime& other);
  NTXVariantTime& operator=(const std::tm* t);
  NTXVariantTime& operator=(long seconds);

  // The broken-down time, to the nearest second, with wday and yday; isdst 0.
  void get_value(std::tm& t) const;
  double get_days() const { return d_days; }
  // -1, 0 or 1; instants within one second of each other compare equal.
  static int compare(const NTXVariantTime& a, const NTXVariantTime& b);

 private:
  double d_days;
};

class NTXASNTime : public NTXASNChoice {
 public:
  explicit NTXASNTime(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNTime() override;
  NTXASNUTCTime utcTime;
  NTXASNGeneralizedTime generalTime;
};

struct NTXASNUTCDateTime {
  unsigned year, month, day, hour, minute, second, millisecond;
};

class NTXASNMorayTime : public NTXASNTime {
 public:
  explicit NTXASNMorayTime(NTXASNSecurityType security = NTXASN_ORDINARY);
  ~NTXASNMorayTime() override;

  // The instant (offset applied, fraction dropped); the alternative's error otherwise.
  int get_value(std::tm& t) const;
  int get_value(long& seconds) const;
  int get_value(NTXVariantTime& v) const;
  int get_value(NTXASNGeneralizedTime& g) const;
  int get_value(NTXASNUTCDateTime& r) const;
  int set_now();
  // Years 1950-2049 as UTCTime, 2050-9999 as GeneralizedTime.
  int set_value(const std::tm* t);
  int set_value(const NTXASNUTCDateTime& r);
  int add_hours(int hours);
  int add_seconds(int seconds);
  static int compare(const NTXASNMorayTime& a, const NTXASNMorayTime& b);
  std::ostream& dump(std::ostream& os) const override;

 private:
  // The fields of the selected alternative converted to UTC.
  int fields(NTXASNTimeFields& f) const;
};

std::tm ntxasn_UTC2TM(const NTXASNUTCDateTime& r);
NTXASNUTCDateTime ntxasn_TM2UTC(std::tm t);
NTXASNUTCDateTime ntxasn_Gen2UTC(const NTXASNGeneralizedTime& g);
NTXASNUTCDateTime ntxasn_UTCNow();
void ntxasn_UTCNormalize(NTXASNUTCDateTime& r);
NTXASNUTCDateTime ntxasn_UTCCopy(const NTXASNUTCDateTime& r);
bool ntxasn_UTCEQ(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b);
bool ntxasn_UTCNE(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b);
bool ntxasn_UTCLT(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b);
bool ntxasn_UTCLE(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b);
bool ntxasn_UTCGT(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b);
bool ntxasn_UTCGE(const NTXASNUTCDateTime& a, const NTXASNUTCDateTime& b);
