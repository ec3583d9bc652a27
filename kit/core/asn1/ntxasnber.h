// The core library's exported BER helpers, for callers that walk BER data without
// building objects.  Each takes a cursor as (pointer to the byte pointer, pointer to
// the remaining length), advances both past what it consumed and returns 0 or an
// ASN_ code; on failure the cursor is left where it was and nothing stays allocated.
// Blocks they return come from ntx_malloc and are the caller's (ntx_free).
#pragma once

#include <ctime>

// Output record of ntxasn_GetOIDValue: the contents octets of an OBJECT IDENTIFIER.
struct NTXASNOIDRecord {
  unsigned length;
  unsigned char* contents;
};

// Identifier octets: tag number, constructed flag (0/1), class (0-3).
int ntxasn_GetType(const unsigned char** p, unsigned* remaining, unsigned* tag, int* constructed, int* cls);
// Length octets: definite flag (1 definite, 0 indefinite with length 0) and length.
int ntxasn_GetLength(const unsigned char** p, unsigned* remaining, int* definite, unsigned* length);
// n contents octets as a big-endian two's-complement value (n at most 8).
int ntxasn_GetIntegerValue(const unsigned char** p, unsigned* remaining, unsigned n, long* value);
// A new block holding the n (1 to 8) contents octets, reversed when order is 1.
int ntxasn_GetIntegerValue(const unsigned char** p, unsigned* remaining, unsigned n, unsigned char** out,
                           unsigned* outLength, int order);
int ntxasn_GetLongIntegerValueBigEndian(const unsigned char** p, unsigned* remaining, unsigned n,
                                        unsigned char** out, unsigned* outLength);
int ntxasn_GetLongIntegerValueLittleEndian(const unsigned char** p, unsigned* remaining, unsigned n,
                                           unsigned char** out, unsigned* outLength);
int ntxasn_GetNullValue(const unsigned char** p, unsigned* remaining);
// The data octets (n - 1, unused low bits cleared) and their bit count; n at most 8.
int ntxasn_GetBitstringValue(const unsigned char** p, unsigned* remaining, unsigned n, unsigned char** out,
                             unsigned* bitCount);
int ntxasn_GetOIDValue(const unsigned char** p, unsigned* remaining, unsigned n, NTXASNOIDRecord* out);
int ntxasn_GetOctetstringValue(const unsigned char** p, unsigned* remaining, unsigned n, unsigned char** out,
                               unsigned* outLength);
// Copies the n characters into buffer (at least n + 1 bytes) with a terminating NUL.
int ntxasn_GetCharstringValue(const unsigned char** p, unsigned* remaining, unsigned n, char* buffer);

// UTCTime text (YYMMDDhhmm[ss] and Z or +hhmm / -hhmm) to local broken-down time.
// Two-digit years below 50 are 20YY, the others 19YY.
int ntxasn_UTCStrToLocTime(const char* text, struct tm* out);
