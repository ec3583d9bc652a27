// UTCTime and GeneralizedTime: OCTET STRINGs whose value is the time text.  Reading
// checks the text; setters write the canonical form; normalize() rewrites a value
// with a zone offset as the equivalent UTC text ending in "Z".  Offsets are two
// signed numbers carrying the sign of the offset east of UTC (-1, -30 is 01:30 west).
#pragma once

#include "kit/core/asn1/ntxasnprimitive.h"

// Fields of a parsed or given time; offsetHours 100 marks GeneralizedTime local time.
struct NTXASNTimeFields {
  long year, month, day, hour, minute, second, fraction;
  int offsetHours, offsetMinutes;
};

// Parsers of the two texts (n characters at p); 0 or ASN_INVALID_ENCODING.
int ntxasn_parse_utctime(const unsigned char* p, unsigned n, NTXASNTimeFields& f);
int ntxasn_parse_generalizedtime(const unsigned char* p, unsigned n, NTXASNTimeFields& f);
// Converts the fields to UTC (offsets become 0); ASN_INVALID_VALUE for a bad offset.
int ntxasn_apply_offset(NTXASNTimeFields& f);

class NTXASNUTCTime : public NTXASNOctetString {
 public:
  explicit NTXASNUTCTime(NTXASNSecurityType security = NTXASN_ORDINARY);
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  int get_value(unsigned& year, unsigned& month, unsigned& day, unsigned& hour, unsigned& minute,
                unsigned& second, int& offsetHours, int& offsetMinutes) const;
  // Years 1950 to 2049 (two digits, read back with the rule below 50 = 20YY).
  int set_value(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                unsigned second, int offsetHours, int offsetMinutes);
  int normalize() override;
  using NTXASNOctetString::get_value;
  using NTXASNOctetString::set_value;
};

class NTXASNGeneralizedTime : public NTXASNOctetString {
 public:
  explicit NTXASNGeneralizedTime(NTXASNSecurityType security = NTXASN_ORDINARY);
  int decode_value(NTXASNCBuffer& cursor, unsigned length) override;
  // Parses the stored text (an absent value has none: ASN_INVALID_ENCODING).
  int get_value(unsigned& year, unsigned& month, unsigned& day, unsigned& hour, unsigned& minute,
                unsigned& second, unsigned& fraction, int& offsetHours, int& offsetMinutes) const;
  // Always writes UTC: a non-zero offset is applied first.
  int set_value(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                unsigned second, unsigned fraction, int offsetHours, int offsetMinutes);
  int normalize() override;
  using NTXASNOctetString::get_value;
  using NTXASNOctetString::set_value;
};
