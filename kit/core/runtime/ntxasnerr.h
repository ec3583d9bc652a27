// Error codes of the kit's ASN.1 layer (0 means success).
#pragma once

constexpr int ASN_NO_MORE_DATA = 0x04E80001;
constexpr int ASN_VALUE_OVERFLOW = 0x04E80002;
constexpr int ASN_INVALID_LENGTH = 0x04E80003;
constexpr int ASN_INVALID_ENCODING = 0x04E80004;
constexpr int ASN_INVALID_PARAMETER = 0x04E80005;
constexpr int ASN_NO_MEMORY = 0x04E80006;
constexpr int ASN_INDEFINITE_NOT_ALLOWED = 0x04E80007;
constexpr int ASN_MUST_BE_PRIMITIVE = 0x04E80008;
constexpr int ASN_MUST_BE_CONSTRUCTED = 0x04E80009;
constexpr int ASN_VALUE_NOT_SET = 0x04E8000A;
constexpr int ASN_INDEFINITE_UNSUPPORTED = 0x04E8000B;
constexpr int ASN_BAD_UNUSED_BITCOUNT = 0x04E8000C;
constexpr int ASN_SEGMENTED_BITCOUNT_ERROR = 0x04E8000D;
constexpr int ASN_WRONG_TYPE = 0x04E8000E;
constexpr int ASN_UNCONSUMED_DATA = 0x04E8000F;
constexpr int ASN_ELEMENTS_MISSING = 0x04E80010;
constexpr int ASN_SELECTION_OUT_OF_RANGE = 0x04E80011;
constexpr int ASN_NO_SELECTION = 0x04E80012;
constexpr int ASN_SPECIFIC_SYNTAX_ESTABLISHED = 0x04E80013;
constexpr int ASN_CANT_CONVERT = 0x04E80014;
constexpr int ASN_CODESET_NOT_PERMITTED = 0x04E80015;
constexpr int ASN_INVALID_VALUE = 0x04E80016;
constexpr int ASN_X500_NO_AVA_SEP = 0x04E80017;
constexpr int ASN_X500_NO_VALUE = 0x04E80018;
constexpr int ASN_X500_OID_SYNTAX_ERROR = 0x04E80019;
constexpr int ASN_PKCS12_BAD_VERSION = 0x04E8001A;
constexpr int ASN_OID_TOO_SHORT = 0x04E8001C;
constexpr int ASN_OID_BAD_FIRST_ARC = 0x04E8001D;
constexpr int ASN_OID_BAD_SECOND_ARC = 0x04E8001E;
constexpr int ASN_PKCS12_BAD_PASSWORD = 0x04E80022;

// Deepest nesting of elements the engine reads (constructed members, segmented
// strings, list elements); deeper input is refused with ASN_INVALID_ENCODING so that
// hostile input cannot exhaust the stack.  Certificates, PKCS#7 and PKCS#12 need
// fewer than 30 levels.
constexpr unsigned NTXASN_MAX_DEPTH = 100;
