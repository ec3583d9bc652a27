// Conversions between the byte forms of the ASN.1 character strings: UCS-4 (U),
// UCS-2 (BMP), UTF-8, IA5 (one byte, 0x80-0xFF read as Latin-1), T.61, and the
// Printable and Visible repertoires.  Multi-byte units are most significant byte
// first.  Each function reads the whole input view, appends to out (never clears
// it) and returns 0 or ASN_CANT_CONVERT; what a failure leaves in out is said per
// function.  An input that is not a whole number of units reads as if its last unit
// were completed with zero bytes (except BMP2T61, which refuses an odd length).
//
// The T.61 pair reads the process-wide Teletex-as-Latin-1 switch once per call.
#pragma once

#include "kit/core/runtime/ntxasnbuffer.h"

// Never fail; a UCS-4 unit above 0x7FFFFFFF is skipped.
int ntxasn_U2UTF8(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_BMP2UTF8(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_IA52UTF8(const NTXASNCBuffer& in, NTXASNBuffer& out);
// UTF-8 decoding (one to six bytes per character, surrogate values taken as they
// come): a bad lead byte, a byte after the lead that is not 10xxxxxx, an overlong
// form or a sequence cut off by the end fails, keeping what was appended before.
int ntxasn_UTF82U(const NTXASNCBuffer& in, NTXASNBuffer& out);
// As UTF82U; also fails on a character above U+FFFF.
int ntxasn_UTF82BMP(const NTXASNCBuffer& in, NTXASNBuffer& out);
// As UTF82U; also fails on a character above U+00FF.
int ntxasn_UTF82IA5(const NTXASNCBuffer& in, NTXASNBuffer& out);
// Narrowing: a unit that does not fit fails and out is restored.
int ntxasn_U2BMP(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_U2IA5(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_BMP2IA5(const NTXASNCBuffer& in, NTXASNBuffer& out);
// Widening: never fail.
int ntxasn_BMP2U(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_IA52BMP(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_IA52U(const NTXASNCBuffer& in, NTXASNBuffer& out);
// IA5 through BMP to T.61, and T.61 through BMP to IA5 (restored on failure).
int ntxasn_IA52T61(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_T612IA5(const NTXASNCBuffer& in, NTXASNBuffer& out);
// Plain copies.
int ntxasn_P2IA5(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_V2IA5(const NTXASNCBuffer& in, NTXASNBuffer& out);
// Repertoire tests: the whole input is appended only when every byte passes.
int ntxasn_IA52P(const NTXASNCBuffer& in, NTXASNBuffer& out);
int ntxasn_IA52V(const NTXASNCBuffer& in, NTXASNBuffer& out);
// BMP to T.61: an odd length or a character without a T.61 form fails; out is
// restored (in Latin-1 mode the low byte of the failing unit stays written).
int ntxasn_BMP2T61(const NTXASNCBuffer& in, NTXASNBuffer& out);
// T.61 to BMP: a byte or pair without meaning fails and out is restored.
int ntxasn_T612BMP(const NTXASNCBuffer& in, NTXASNBuffer& out);

// Whether a byte is in the PrintableString repertoire (X.680: letters, digits, space
// and ' ( ) + , - . / : = ?).
bool ntxasn_is_printable(unsigned char c);
// Whether a byte is in the VisibleString repertoire (0x20-0x7E).
inline bool ntxasn_is_visible(unsigned char c) { return c >= 0x20 && c <= 0x7E; }
