// NTXUtility: decimal text, error names and the hex dump.
#include "kit/core/runtime/ntxutility.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <memory>
#include <new>
#include <ostream>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxdiag.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"

namespace {

// The name tables are positional: a name's index plus the first code given in kRanges is its error
// code. Adding or removing a name in the middle would rename the codes behind it, so new names
// belong at the end. Here NTX_ERR_INVALID_DATA has index 15 and answers to 571016.
const char* const kGeneral[] = {
  "NTX_ERR_BAD_ALLOC", "NTX_ERR_INVALID_ARGUMENT", "NTX_ERR_RANGE_EXCEEDED", "NTX_ERR_NOT_SUPPORTED",
  "NTX_ERR_MUTEX_CREATE_FAILED", "NTX_ERR_MUTEX_LOCK_FAILED", "NTX_ERR_MUTEX_UNLOCK_FAILED",
  "NTX_ERR_MUTEX_DESTROY_FAILED", "NTX_ERR_THREAD_CREATE_FAILED", "NTX_ERR_WAIT_FOR_THREAD_EXIT_FAILED",
  "NTX_ERR_LOAD_LIBRARY_FAILED", "NTX_ERR_GET_FUNC_ADDRESS_FAILED", "NTX_ERR_FREE_LIBRARY_FAILED",
  "NTX_ERR_MULTIPLE_OBJECT_INSTANTIATION", "NTX_ERR_INVALID_RETURN_VALUE", "NTX_ERR_INVALID_DATA"};

// Covers 572001 to 572022; NTXKRY_ERR_INVALID_KEY at index 6 is 572007.
const char* const kCrypto[] = {
  "NTXKRY_ERR_INVALID_POLICY_LIBRARY", "NTXKRY_ERR_POLICY_LIBRARY_NOT_FOUND", "NTXKRY_ERR_INVALID_IMPL_LIBRARY",
  "NTXKRY_ERR_INVALID_ALGORITHM", "NTXKRY_ERR_ALGORITHM_INIT_FAILED", "NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED",
  "NTXKRY_ERR_INVALID_KEY", "NTXKRY_ERR_KEY_INIT_FAILED", "NTXKRY_ERR_RANDOMDATAGEN_FAILED",
  "NTXKRY_ERR_PUBLICKEYGEN_FAILED", "NTXKRY_ERR_SECRETKEYGEN_FAILED", "NTXKRY_ERR_DIGEST_FAILED",
  "NTXKRY_ERR_KEYEDDIGEST_FAILED", "NTXKRY_ERR_SIGNATURE_FAILED", "NTXKRY_ERR_VERIFICATION_FAILED",
  "NTXKRY_ERR_ENCRYPTION_FAILED", "NTXKRY_ERR_DECRYPTION_FAILED", "NTXKRY_ERR_ENCODE_FAILED",
  "NTXKRY_ERR_DECODE_FAILED", "NTXKRY_ERR_COMPRESS_FAILED", "NTXKRY_ERR_DECOMPRESS_FAILED",
  "NTXKRY_ERR_COMPUTEKEY_FAILED"};

// Covers 573501 to 573508; lower 573xxx codes match no range and come out as decimal text.
const char* const kHttp[] = {
  "NTX_HTTPCLN_ERR_CHANNEL_INIT_ERROR", "NTX_HTTPCLN_ERR_SOCKET_CREATE_ERROR",
  "NTX_HTTPCLN_ERR_OPEN_CONNECTION_FAILED", "NTX_HTTPCLN_ERR_INVALID_STATE", "NTX_HTTPCLN_ERR_SOCKET_CLOSED",
  "NTX_HTTPCLN_ERR_IO_ERROR", "NTX_HTTPCLN_ERR_NOT_SUPPROTED", "NTX_HTTPCLN_ERR_CONTENT_TOO_BIG_ERROR"};

// Covers 574001 to 574031.
const char* const kKeyDb[] = {
  "NTXDB_ERR_INVALID_IMPL_LIBRARY", "NTXDB_ERR_DB_NOT_OPENED", "NTXDB_ERR_DB_ALREADY_OPENED",
  "NTXDB_ERR_DB_CREATE_FAILED", "NTXDB_ERR_DB_DELETE_FAILED", "NTXDB_ERR_DB_OPEN_FAILED",
  "NTXDB_ERR_DB_CLOSE_FAILED", "NTXDB_ERR_DB_READ_FAILED", "NTXDB_ERR_DB_WRITE_FAILED",
  "NTXDB_ERR_DB_LOCK_FAILED", "NTXDB_ERR_DB_UNLOCK_FAILED", "NTXDB_ERR_QUERY_RECORD_FAILED",
  "NTXDB_ERR_INSERT_RECORD_FAILED", "NTXDB_ERR_UPDATE_RECORD_FAILED", "NTXDB_ERR_DELETE_RECORD_FAILED",
  "NTXDB_ERR_INVALID_DB_PASSWORD", "NTXDB_ERR_INVALID_DB_HEADER", "NTXDB_ERR_INVALID_DB_MAJOR",
  "NTXDB_ERR_DB_CORRUPTION", "NTXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID", "NTXDB_ERR_DUP_UNIQUE_KEY_LABEL",
  "NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE", "NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CERTIFICATE",
  "NTXDB_ERR_DUP_UNIQUE_KEY_ISSUER_AND_SERIAL_NUMBER", "NTXDB_ERR_DUP_UNIQUE_KEY_SUBJECT_PUBLIC_KEY_INFO",
  "NTXDB_ERR_DUP_UNIQUE_KEY_UNSIGNED_CRL", "NTXDB_ERR_KEY_TABLE_NOT_ENABLED",
  "NTXDB_ERR_KEY_PAIR_TABLE_NOT_ENABLED", "NTXDB_ERR_CRL_TABLE_NOT_ENABLED", "NTXDB_ERR_DB_ALREADY_EXISTS",
  "NTXDB_ERR_DB_NOT_EXIST"};

// Covers 575001 to 575071; NTXVAL_ERR_REVOKED_CERT at index 31 is 575032.
const char* const kValidation[] = {
  "NTXVAL_ERR_UNKNOWN_ERROR", "NTXVAL_ERR_ASN_ERROR", "NTXVAL_ERR_KRY_ERROR", "NTXVAL_ERR_DB_ERROR",
  "NTXVAL_ERR_DIR_ERROR", "NTXVAL_ERR_INVALID_IMPL_LIBRARY", "NTXVAL_ERR_FAILED",
  "NTXVAL_ERR_NO_APPROPRIATE_VALIDATOR", "NTXVAL_ERR_ROOT_NOT_TRUSTED", "NTXVAL_ERR_NO_CHAIN_BUILT",
  "NTXVAL_ERR_SIGALG_MISMATCH", "NTXVAL_ERR_SIGNATURE_MISMATCH", "NTXVAL_ERR_VER_EXCLUDES_UNIQUE_IDS",
  "NTXVAL_ERR_VER_EXCLUDES_EXTNS", "NTXVAL_ERR_UNKNOWN_VERSION", "NTXVAL_ERR_BAD_VALIDITY_RANGE",
  "NTXVAL_ERR_CERT_NOT_YET_VALID", "NTXVAL_ERR_CERT_EXPIRED", "NTXVAL_ERR_UNKNOWN_CRIT_XTNS",
  "NTXVAL_ERR_DUP_XTNS", "NTXVAL_ERR_DIRNAMES_DONT_MATCH", "NTXVAL_ERR_SERIAL_NUMBERS_DONT_MATCH",
  "NTXVAL_ERR_KEY_IDS_DONT_MATCH", "NTXVAL_ERR_UNRECOGNIZED_ISSUERALTNAME", "NTXVAL_ERR_BASIC_CONTRAINTS_NOT_CA",
  "NTXVAL_ERR_PATHLENGTH_WITH_NONCA", "NTXVAL_ERR_BASIC_CONSTRAINTS_PATHLENGTH_EXCEEEDED",
  "NTXVAL_ERR_NO_SIGN_AUTH", "NTXVAL_ERR_NONCA_SIGNED", "NTXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME",
  "NTXVAL_ERR_INVALID_CHAIN", "NTXVAL_ERR_REVOKED_CERT", "NTXVAL_ERR_UNRECOGNIZED_DISTRIBUTION_POINT",
  "NTXVAL_ERR_NAME_CHAINING_FAILED", "NTXVAL_ERR_CERT_NOT_IN_CHAIN", "NTXVAL_ERR_CRL_NOT_YET_VALID",
  "NTXVAL_ERR_CRL_EXPIRED", "NTXVAL_ERR_VER_EXCLUDES_CRIT_EXTNS", "NTXVAL_ERR_UNKNOWN_CRL_DIST_PTS",
  "NTXVAL_ERR_NO_CRLS_FOR_CRL_DIST_PTS", "NTXVAL_ERR_INDIRECT_CRL_NOT_SUPPORTED",
  "NTXVAL_ERR_MISSING_ISSUING_DIST_POINT_NAME", "NTXVAL_ERR_DIST_PTS_DONT_MATCH",
  "NTXVAL_ERR_NO_AVAILABLE_CRL_DATASOURCE", "NTXVAL_ERR_NULL_CA_SUBJECT", "NTXVAL_ERR_NAMES_DONT_CHAIN",
  "NTXVAL_ERR_MISSING_SUBJECTALTNAME", "NTXVAL_ERR_UNIQUEID_MISMATCH", "NTXVAL_ERR_NAME_NOT_PERMITTED",
  "NTXVAL_ERR_NAME_EXCLUDED", "NTXVAL_ERR_CA_MISSING_CRITICAL_BASIC_CONSTRAINT",
  "NTXVAL_ERR_NAME_CONSTRAINTS_NOT_CRITICAL", "NTXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO",
  "NTXVAL_ERR_NAME_CONSTRAINTS_MAX_PRESENT", "NTXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT",
  "NTXVAL_ERR_EMPTY_POLICY_CONSTRAINTS", "NTXVAL_ERR_BAD_CERT_POLICIES", "NTXVAL_ERR_CERT_POLICIES_NOT_ACCEPTABLE",
  "NTXVAL_ERR_BAD_ACCEPTABLE_POLICIES", "NTXVAL_ERR_POLICY_MAPPINGS_CRITICAL",
  "NTXVAL_ERR_INHIBITANYPOLICY_NOT_CRITICAL", "NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED",
  "NTXVAL_ERR_EXTKEYUSG_BADAUTH", "NTXVAL_ERR_OCSP_UNKNOWNVERSION", "NTXVAL_ERR_OCSP_UNKNOWNRESPONSE",
  "NTXVAL_ERR_OCSP_BAD_KEYUSAGE_XTN", "NTXVAL_ERR_OCSP_BAD_NONCE", "NTXVAL_ERR_OCSP_MISSING_NONCE",
  "NTXVAL_ERR_OCSP_NO_CLIENT", "NTXVAL_ERR_OCSP_OLDBUTGOOD", "NTXVAL_ERR_OCSP_OLDBUTREVOKED"};

const char* const kDirectory[] = {
  "NTXDIR_ERR_INVALID_IMPL_LIBRARY", "NTXDIR_ERR_DIR_OPEN_FAILED", "NTXDIR_ERR_DIR_CLOSE_FAILED",
  "NTXDIR_ERR_QUERY_ENTRY_FAILED", "NTXDIR_ERR_INSERT_ENTRY_FAILED", "NTXDIR_ERR_UPDATE_ENTRY_FAILED",
  "NTXDIR_ERR_DELETE_ENTRY_FAILED", "NTXDIR_ERR_AUTHENTICATION_FAILED", "NTXDIR_ERR_INVALID_CREDENTIALS"};

// The null at index 14 holds the place of 577015, a code without a name. Dropping it would move
// NTXPKCS11_ERR_SESSIONDESTROY_FAILED from 577016 to 577015.
const char* const kPkcs11[] = {
  "NTXPKCS11_ERR_INVALID_IMPL_LIBRARY", "NTXPKCS11_ERR_LIBRARY_NOT_LOADED",
  "NTXPKCS11_ERR_PKCS11_LIBRARY_NOT_LOADED", "NTXPKCS11_ERR_TOKEN_LABEL_MISMATCH",
  "NTXPKCS11_ERR_INVALID_OBJECTID", "NTXPKCS11_ERR_INVALID_KEY", "NTXPKCS11_ERR_LOGIN_REQUIRED",
  "NTXPKCS11_ERR_TOKEN_NOT_PRESENT", "NTXPKCS11_ERR_DUP_UNIQUE_INDEX_LABEL",
  "NTXPKCS11_ERR_DUP_UNIQUE_INDEX_SIGNATURE", "NTXPKCS11_ERR_DUP_UNIQUE_INDEX_SUBJECT_AND_ID",
  "NTXPKCS11_ERR_DUP_UNIQUE_INDEX_UNSIGNED_CERTIFICATE", "NTXPKCS11_ERR_DUP_UNIQUE_INDEX_ISSUER_AND_SERIAL_NUMBER",
  "NTXPKCS11_ERR_INVALID_PIN", nullptr, "NTXPKCS11_ERR_SESSIONDESTROY_FAILED"};

// A table of its own because its codes start at 577901, while kPkcs11 ends at 577016; one joint
// table would need 884 null slots between them.
const char* const kPkcs11Functions[] = {
  "NTXPKCS11_ERR_GENERALFUNCTION_FAILED", "NTXPKCS11_ERR_SLOTFUNCTION_FAILED",
  "NTXPKCS11_ERR_TOKENFUNCTION_FAILED", "NTXPKCS11_ERR_SESSIONFUNCTION_FAILED",
  "NTXPKCS11_ERR_OBJECTFUNCTION_FAILED", "NTXPKCS11_ERR_ENCRYPTION_FAILED", "NTXPKCS11_ERR_DECRYPTION_FAILED",
  "NTXPKCS11_ERR_DIGEST_FAILED", "NTXPKCS11_ERR_SIGNATURE_FAILED", "NTXPKCS11_ERR_VERIFICATION_FAILED",
  "NTXPKCS11_ERR_KEYFUNCTION_FAILED", "NTXPKCS11_ERR_RANDOMDATAGEN_FAILED"};

// Starts at 578002, not 578001, so index 0 is 578002 and the last name is 578016.
const char* const kCertStore[] = {
  "NTXCAPI_ERR_CSTORE_OPEN_FAILED", "NTXCAPI_ERR_CSTORE_CLOSE_FAILED", "NTXCAPI_ERR_PLATFORM_NOT_SUPPORT",
  "NTXCAPI_ERR_QUERY_ENTRY_FAILED", "NTXCAPI_ERR_INSERT_ENTRY_FAILED", "NTXCAPI_ERR_UPDATE_ENTRY_FAILED",
  "NTXCAPI_ERR_DELETE_ENTRY_FAILED", "NTXCAPI_ERR_DUP_ENTRY_FAILED", "NTXCAPI_ERR_ACTION_CANCEL",
  "NTXCAPI_ERR_RANDOMDATAGEN_FAILED", "NTXCAPI_ERR_KEYFUNCTION_FAILED", "NTXCAPI_ERR_ENCRYPTION_FAILED",
  "NTXCAPI_ERR_DECRYPTION_FAILED", "NTXCAPI_ERR_SIGNATURE_FAILED", "NTXCAPI_ERR_VERIFICATION_FAILED"};

// Seven nulls fill indexes 26 to 32, the codes 0x04E8001B to 0x04E80021, so that
// ASN_PKCS12_BAD_PASSWORD lands on 0x04E80022.
const char* const kAsn[] = {
  "ASN_NO_MORE_DATA", "ASN_VALUE_OVERFLOW", "ASN_INVALID_LENGTH", "ASN_INVALID_ENCODING",
  "ASN_INVALID_PARAMETER", "ASN_NO_MEMORY", "ASN_INDEFINITE_NOT_ALLOWED", "ASN_MUST_BE_PRIMITIVE",
  "ASN_MUST_BE_CONSTRUCTED", "ASN_VALUE_NOT_SET", "ASN_INDEFINITE_UNSUPPORTED", "ASN_BAD_UNUSED_BITCOUNT",
  "ASN_SEGMENTED_BITCOUNT_ERROR", "ASN_WRONG_TYPE", "ASN_UNCONSUMED_DATA", "ASN_ELEMENTS_MISSING",
  "ASN_SELECTION_OUT_OF_RANGE", "ASN_NO_SELECTION", "ASN_SPECIFIC_SYNTAX_ESTABLISHED", "ASN_CANT_CONVERT",
  "ASN_CODESET_NOT_PERMITTED", "ASN_INVALID_VALUE", "ASN_X500_NO_AVA_SEP", "ASN_X500_NO_VALUE",
  "ASN_X500_OID_SYNTAX_ERROR", "ASN_PKCS12_BAD_VERSION", nullptr, nullptr, nullptr, nullptr, nullptr,
  nullptr, nullptr, "ASN_PKCS12_BAD_PASSWORD"};

// One block of consecutive codes, both ends included; names must have last - first + 1 slots, any
// of which may be null.
struct Range {
  int first;
  int last;
  const char* const* names;
};

// Takes the table by reference so that the compiler deduces its length N: last follows the table
// when names are appended and cannot drift from it. For kGeneral, 571001 + 16 - 1 gives 571016.
template <size_t N>
constexpr Range range(int first, const char* const (&names)[N]) {
  return Range{first, first + static_cast<int>(N) - 1, names};
}

// The ranges must not overlap, since getErrorString stops at the first one that holds the code.
// Before appending to a table, check that its new last code stays below the first code of the next
// block.
const Range kRanges[] = {
  range(571001, kGeneral), range(572001, kCrypto), range(573501, kHttp),
  range(574001, kKeyDb), range(575001, kValidation), range(576001, kDirectory),
  range(577001, kPkcs11), range(577901, kPkcs11Functions), range(578002, kCertStore),
  range(0x04E80001, kAsn)};

// Shared body of the numToString overloads. The caller must pass a format that matches T exactly,
// because snprintf cannot check a format handed in at run time.
template <typename T>
NTXString decimal(T v, const char* fmt) {
  NTXDiagSentry sentry("ntxutility", __LINE__, NTXTRACE_COMP_COMMON, "numToString");
  // Ample for 64-bit values: the longest, -9223372036854775808, takes 20 characters and the
  // terminator.
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, fmt, v);
  return NTXString(buf, static_cast<unsigned long>(n));
}

// Null until an encoder is installed. It is atomic so that an installation on one thread and a
// pemdump on another do not race.
std::atomic<NTXBase64Encoder> s_base64{nullptr};

const char kSource[] = "ntxutility";

}  // namespace

// The exchange stores the new encoder and fetches the old one in one step, so a caller can put the
// old one back later. Installing null makes pemdump throw again.
NTXBase64Encoder ntxutility_set_base64_encoder(NTXBase64Encoder encoder) { return s_base64.exchange(encoder); }

// Whether plain char is signed depends on the platform; the cast through signed char settles it,
// so byte 0xFF gives "-1" everywhere.
NTXString NTXUtility::numToString(char v) { return decimal(static_cast<int>(static_cast<signed char>(v)), "%d"); }
NTXString NTXUtility::numToString(short v) { return decimal(static_cast<int>(v), "%d"); }
NTXString NTXUtility::numToString(int v) { return decimal(v, "%d"); }
NTXString NTXUtility::numToString(long v) { return decimal(v, "%ld"); }
// Widened without a sign, so byte 0xFF gives "255" here, where the char overload gives "-1".
NTXString NTXUtility::numToString(unsigned char v) { return decimal(static_cast<unsigned>(v), "%u"); }
NTXString NTXUtility::numToString(unsigned short v) { return decimal(static_cast<unsigned>(v), "%u"); }
NTXString NTXUtility::numToString(unsigned int v) { return decimal(v, "%u"); }
NTXString NTXUtility::numToString(unsigned long v) { return decimal(v, "%lu"); }

NTXString NTXUtility::getErrorString(int code) {
  NTXDiagSentry sentry("ntxutility", __LINE__, NTXTRACE_COMP_COMMON, "getErrorString");
  for (const Range& r : kRanges) {
    if (code >= r.first && code <= r.last) {
      // The range test above keeps the index inside the table: 572007 - 572001 reads slot 6.
      const char* name = r.names[code - r.first];
      // A null slot is a known gap. The loop ends there, as no other range can hold the code, and
      // 577015 comes back as the text "577015".
      if (name) return NTXString(name);
      break;
    }
  }
  return numToString(code);
}

// Writes a row's hex pairs straight to the stream while collecting the same bytes as text in
// column, which is added when the row is complete. An empty input still yields one row, made of
// just the four separating blanks, between the BEGIN and END lines.
void NTXUtility::hexdump(std::ostream& os, const NTXASNCBuffer& bytes, const NTXConstString& label) {
  const unsigned char* p = bytes.data();
  const unsigned n = bytes.length();
  os << "-----BEGIN ";
  label.display(os) << "-----" << std::endl;
  os << std::hex << std::uppercase << std::setfill('0');
  // Sixteen characters and the terminator; inRow must be back at 0 before a seventeenth byte
  // arrives.
  char column[17];
  unsigned inRow = 0;
  for (unsigned i = 0; i < n; ++i) {
    // A full row is closed when the next byte comes, not when its sixteenth is written. The last
    // row is thus left to the code behind the loop, and 16 bytes give one row, not a second empty
    // one.
    if (i > 0 && i % 16 == 0) {
      column[inRow] = '\0';
      os << "    " << column << std::endl;
      inRow = 0;
    }
    // setw holds for one insertion, so it is set again per byte, unlike the fill and the base. The
    // cast to unsigned makes the stream print a number instead of a character.
    os << std::setw(2) << static_cast<unsigned>(p[i]) << ' ';
    // Unprintable bytes become '.', which keeps control characters such as line feeds from
    // breaking the row.
    column[inRow++] = std::isprint(p[i]) ? static_cast<char>(p[i]) : '.';
  }
  // Pads a short last row by three blanks per absent byte so that its text column lines up with
  // the rows above. With 20 bytes the second row holds 4, and 12 * 3 = 36 blanks follow.
  if (n % 16 != 0)
    for (unsigned k = n % 16; k < 16; ++k) os << "   ";
  column[inRow] = '\0';
  os << "    " << column << std::endl;
  os << "-----END ";
  label.display(os) << "-----" << std::endl;
}

NTXString NTXUtility::hostStringToNetString(const NTXString& text) {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_COMMON, "hostStringToNetString");
  return text;
}

NTXString NTXUtility::netStringToHostString(const NTXString& text) {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_COMMON, "netStringToHostString");
  return text;
}

// Emits the high half of a byte first, so 0x3F becomes "3f"; hexStringToBinary turns the result
// back into the same bytes.
NTXString NTXUtility::binaryToHexString(const NTXASNCBuffer& bytes) {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_COMMON, "binaryToHexString");
  static const char digits[] = "0123456789abcdef";
  NTXString out;
  // The unsigned long factor does the doubling in that type, so where it has 64 bits, a length
  // above 2 GiB does not wrap.
  out.reserve(2ul * bytes.length());
  for (unsigned i = 0; i < bytes.length(); ++i) {
    out += digits[bytes.data()[i] >> 4];
    out += digits[bytes.data()[i] & 0xF];
  }
  return out;
}

NTXBuffer NTXUtility::hexStringToBinary(const NTXString& text) {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_COMMON, "hexStringToBinary");
  // Checked before anything is read, since the loop takes characters in twos and an odd length
  // would leave the last one without a partner. Empty text is even and gives an empty buffer.
  if (text.length() % 2 != 0)
    throw NTXException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "hexString.length() not divisible by 2 evenly");
  const unsigned long n = text.length() / 2;
  NTXBuffer out;
  if (n == 0) return out;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[n]);
  for (unsigned long i = 0; i < n; ++i) {
    // The terminator stops strtol after two characters; run on the text itself, it would swallow
    // the digits of the following bytes too.
    const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
    // Bad characters raise no error here: "7F" gives 0x7F, "1G" gives 0x01, "G1" gives 0x00, and
    // "-1" is masked to 0xFF. A caller that needs strict hex has to check the text first.
    bytes[i] = static_cast<unsigned char>(std::strtol(pair, nullptr, 16) & 0xFF);
  }
  out.assign(n, bytes.get());
  return out;
}

// Works on bytes, not characters: in UTF-8 text one accented letter counts as two bytes towards
// the length and the repeat limits. Tests run from the length to the byte kinds, and the first
// that fails decides.
bool NTXUtility::checkPasswordStrength(const NTXBuffer& password) {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_COMMON, "checkPasswordStrength");
  const unsigned char* p = password.getValue();
  const unsigned n = password.getLength();
  if (n < 14) return false;
  unsigned counts[256] = {0};
  // The fourth use of a byte value fails at once, wherever in the password it stands; three uses
  // pass this loop.
  for (unsigned i = 0; i < n; ++i)
    if (++counts[p[i]] > 3) return false;
  // Needed besides the count, since "aaa" uses its byte three times, which the loop above accepts.
  // Comparing i + 2 with n keeps the look-ahead inside the buffer.
  for (unsigned i = 0; i + 2 < n; ++i)
    if (p[i] == p[i + 1] && p[i] == p[i + 2]) return false;
  // Three kinds are required, with digits and all remaining bytes sharing one flag: letters of
  // both cases plus a blank or '#' will do without a digit.
  bool upper = false, lower = false, digitOrOther = false;
  for (unsigned i = 0; i < n; ++i) {
    if (std::isdigit(p[i]))
      digitOrOther = true;
    else if (std::isupper(p[i]))
      upper = true;
    else if (std::islower(p[i]))
      lower = true;
    else
      digitOrOther = true;
  }
  return upper && lower && digitOrOther;
}

// Unlike hexdump, depends on state set at run time: without an installed encoder it throws
// NTX_ERR_NOT_SUPPORTED before touching the stream.
void NTXUtility::pemdump(std::ostream& os, const NTXASNCBuffer& bytes, const NTXConstString& label) {
  // Loaded once into a local so that the null test and the call see the same pointer, even if
  // another thread swaps the encoder in between.
  const NTXBase64Encoder encode = s_base64.load();
  if (!encode) throw NTXException(kSource, __LINE__, NTX_ERR_NOT_SUPPORTED, "no base64 encoder installed");
  const NTXBuffer text = encode(bytes);
  os << "-----BEGIN ";
  label.display(os) << "-----" << std::endl;
  const char* p = reinterpret_cast<const char*>(text.getValue());
  // Cuts the text into lines of 64 with a shorter rest: 150 characters give 64, 64 and 22. Empty
  // text gives no line between the frame lines.
  for (unsigned at = 0; at < text.getLength(); at += 64) {
    const unsigned n = text.getLength() - at < 64 ? text.getLength() - at : 64;
    os.write(p + at, n);
    os << std::endl;
  }
  os << "-----END ";
  label.display(os) << "-----" << std::endl;
}

// Reads into a private block and hands it to out after the whole file has arrived, which is how a
// failed read leaves the caller's buffer as it was.
int NTXUtility::readBinaryFile(const NTXString& path, NTXBuffer& out) {
  NTXDiagSentry sentry(kSource, __LINE__, NTXTRACE_COMP_COMMON, "readBinaryFile");
  if (path.empty() || ntx_access(path.c_str(), 4) != 0) return -1;
  // Only a regular file: a FIFO would block the open until some writer came, and the
  // caller would hang.  Buffers hold at most 4 GiB - 1 bytes: a longer file would come
  // back cut.
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is accepted and judged by its target.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // Failures inside, such as no memory for a large file, are traced and turned into -1, so callers
  // have one failure result to test.
  try {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return -1;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg returns -1 on failure, hence the test for a negative size before the conversion to
    // unsigned, where it would turn into a huge number.
    if (size < 0 || static_cast<unsigned long long>(size) > 0xFFFFFFFFull) return -1;
    // An empty file is a success: out is emptied and no zero-length block is allocated or read.
    if (size == 0) {
      out.clear();
      return 0;
    }
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(size)]);
    in.seekg(0, std::ios::beg);
    in.read(reinterpret_cast<char*>(bytes.get()), size);
    // The count must match too: a file that shrank after its size was taken would otherwise pass
    // with an unfilled tail.
    if (in.fail() || in.bad() || in.gcount() != size) return -1;
    in.close();
    out.assign(static_cast<unsigned long>(size), bytes.get());
    return 0;
  } catch (const std::bad_alloc&) {
    ntxdiag_message(NTXTRACE_COMP_VAL, kSource, __LINE__, "unexpected exception 'bad_alloc' caught");
  } catch (int) {
    ntxdiag_message(NTXTRACE_COMP_VAL, kSource, __LINE__, "unexpected exception 'int' caught");
  } catch (...) {
    ntxdiag_message(NTXTRACE_COMP_CMS, kSource, __LINE__, "unexpected exception");
  }
  return -1;
}
