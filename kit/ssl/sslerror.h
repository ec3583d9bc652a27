// The SSL library's exception and the turning of kit exceptions into the library's
// internal status codes (small negative codes, -10001 to -10032, a few positive key
// database codes and public codes that pass through).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/core/runtime/ntxexception.h"

// The library's internal status codes: what a layer returns or raises before the
// API turns it into its public code (old2newerr, the public code last).  The numbers
// are fixed (callers, the conversion tables and old2newerr key on them).
constexpr int SSL_STATUS_NO_CIPHERS = -1;               // no version enabled or in common (402)
constexpr int SSL_STATUS_NO_CERTIFICATE = -2;           // no key or certificate fit for use (403)
constexpr int SSL_STATUS_BAD_CERTIFICATE = -4;          // own certificate unusable (404)
constexpr int SSL_STATUS_INVALID_V2_HEADER = -5;        // SSLv2 record header refused (433)
constexpr int SSL_STATUS_UNSUPPORTED_CERT_TYPE = -6;    // (405)
constexpr int SSL_STATUS_TIMED_OUT = -10;               // the socket was not ready in time (406)
constexpr int SSL_STATUS_IO_TIMEOUT = -1;                // the I/O time-out passed (402)
constexpr int SSL_STATUS_BAD_MESSAGE = -11;             // malformed message (410)
constexpr int SSL_STATUS_BAD_MAC = -12;                 // record MAC or protection wrong (411)
constexpr int SSL_STATUS_UNSUPPORTED = -13;             // (412)
constexpr int SSL_STATUS_BAD_CERT_SIGNATURE = -14;      // (413)
constexpr int SSL_STATUS_BAD_CERT = -15;                // peer certificate refused (414)
constexpr int SSL_STATUS_BAD_PEER = -16;                // (415)
constexpr int SSL_STATUS_PERMISSION_DENIED = -17;       // (416)
constexpr int SSL_STATUS_SELF_SIGNED = -18;             // (417)
constexpr int SSL_STATUS_NO_MEMORY = -20;               // (4)
constexpr int SSL_STATUS_INVALID_STATE = -21;           // no handle, engine or socket callback (5)
constexpr int SSL_STATUS_SOCKET_CLOSED = -22;           // the peer closed the socket (420)
constexpr int SSL_STATUS_INITIALIZATION_FAILED = -23;   // (426)
constexpr int SSL_STATUS_HANDLE_CREATION_FAILED = -24;  // (425)
constexpr int SSL_STATUS_BAD_DATE = -25;                // own certificate out of date or without chain (401)
constexpr int SSL_STATUS_BAD_KEY_LEN_FOR_EXPORT = -26;  // (409)
constexpr int SSL_STATUS_NO_PRIVATE_KEY = -27;          // no private key, or its operation failed (428)
constexpr int SSL_STATUS_BAD_ARGUMENT = -28;            // an argument out of range (3)
constexpr int SSL_STATUS_INTERNAL = -29;                // (3)
constexpr int SSL_STATUS_WOULD_BLOCK = -30;             // the socket would block; call again (502)
constexpr int SSL_STATUS_LOAD_LIBRARY = -31;            // a library could not be loaded (108)
constexpr int SSL_STATUS_LDAP_NOT_AVAILABLE = -34;      // revocation data out of reach (427)
constexpr int SSL_STATUS_CERT_VALIDATION = -35;         // (8)
constexpr int SSL_STATUS_CRYPTO = -36;                  // a cryptographic operation failed (9)
constexpr int SSL_STATUS_ASN = -37;                     // (10)
constexpr int SSL_STATUS_LDAP = -38;                    // (11)
constexpr int SSL_STATUS_BAD_V2_CIPHER = -40;           // (421)
constexpr int SSL_STATUS_BAD_V3_CIPHER = -41;           // (422)
constexpr int SSL_STATUS_BAD_SEC_TYPE = -42;            // (423)
constexpr int SSL_STATUS_NO_READ_FUNCTION = -43;        // (418)
constexpr int SSL_STATUS_NO_WRITE_FUNCTION = -44;       // (419)
constexpr int SSL_STATUS_BAD_SEC_TYPE_COMBINATION = -45; // (424)
constexpr int SSL_STATUS_CONFLICTING_VALIDATION = -46;  // (706)
constexpr int SSL_STATUS_CSP_OPEN = -47;                // (434)
constexpr int SSL_STATUS_UNSUPPORTED_PLATFORM = -48;    // (436)
constexpr int SSL_STATUS_INCORRECT_SESSION_TYPE = -49;  // (438)
constexpr int SSL_STATUS_UNKNOWN = -99;                 // (12)
constexpr int SSL_STATUS_CLOSE_LOCK_TIMEOUT = -102;     // the close lock was not had in time (302)

// The engine's own internal codes.  The numbers are fixed (callers, the conversion
// table below and old2newerr key on them); the public code each becomes is last.
constexpr int SSL_ERR_NOTHING_IN_COMMON = -10001;      // no protocol version or cipher in common (402)
constexpr int SSL_ERR_NO_OWN_CERTIFICATE = -10002;     // own chain missing or its RSA key too short (403)
constexpr int SSL_ERR_RESERVED_10003 = -10003;         // never raised; converts to SSL_STATUS_UNKNOWN
constexpr int SSL_ERR_OWN_CERTIFICATE_UNFIT = -10004;  // Suite B key or curve, no signature algorithm (404)
constexpr int SSL_ERR_INVALID_V2_HEADER = -10005;      // (433)
constexpr int SSL_ERR_UNSUPPORTED_CERT_TYPE = -10006;  // no certificate type the client can answer (405)
constexpr int SSL_ERR_IO = -10010;                     // a record or message could not be read or written (406)
constexpr int SSL_ERR_BAD_MESSAGE = -10011;            // unexpected or malformed message (410)
constexpr int SSL_ERR_BAD_MAC = -10012;                // peer sent bad_record_mac (411)
constexpr int SSL_ERR_UNSUPPORTED = -10013;            // SSLv2 security escape, certificate not X.509 (412)
constexpr int SSL_ERR_BAD_CERT_SIGNATURE = -10014;     // (413)
constexpr int SSL_ERR_CERTIFICATE_REJECTED = -10015;   // peer certificate missing, rejected or refused (414)
constexpr int SSL_ERR_HANDSHAKE_FAILED = -10016;       // peer sent handshake_failure; malformed hello (415)
constexpr int SSL_ERR_PERMISSION_DENIED = -10017;      // (416)
constexpr int SSL_ERR_SELF_SIGNED = -10018;            // (417)
constexpr int SSL_ERR_RESERVED_10019 = -10019;         // never raised; converts to SSL_STATUS_UNKNOWN
constexpr int SSL_ERR_NO_MEMORY = -10020;              // a record buffer could not be allocated (4)
constexpr int SSL_ERR_INVALID_STATE = -10021;          // the state machine is in no known state (5)
constexpr int SSL_ERR_CLOSED = -10022;                 // peer closed, or sent a fatal alert (420)
constexpr int SSL_ERR_RESERVED_10023 = -10023;         // never raised; converts to SSL_STATUS_UNKNOWN (417)
constexpr int SSL_ERR_RESERVED_10024 = -10024;         // never raised; converts to SSL_STATUS_UNKNOWN (401)
constexpr int SSL_ERR_RESERVED_10025 = -10025;         // never raised; converts to SSL_STATUS_UNKNOWN (401)
constexpr int SSL_ERR_BAD_KEY_LEN_FOR_EXPORT = -10026; // (409)
constexpr int SSL_ERR_EMPTY_RECORD = -10027;           // empty record read; read the next one (442)
constexpr int SSL_ERR_NO_RENEGOTIATION_INFO = -10028;  // renegotiation info required, not given (443)
constexpr int SSL_ERR_SEQUENCE_EXHAUSTED = -10029;     // record sequence number wrapped (444)
constexpr int SSL_ERR_CIPHER_LIMIT_REACHED = -10030;   // RC4 or triple-DES use limit reached (445)
constexpr int SSL_ERR_RECORD_VERSION_MISMATCH = -10031; // record version is not the negotiated one (504)
constexpr int SSL_ERR_PEER_ALERT = -10032;             // peer sent another fatal alert (446)

// Raised by the protocol engine with its internal codes (SSL_STATUS_NO_CIPHERS,
// SSL_STATUS_LDAP_NOT_AVAILABLE, -10001 to -10032)
// after it has sent any alert, and by the connection layer with 302.
class NTXSSLException : public NTXException {
 public:
  NTXSSLException(const NTXString& file, int line, int error, const NTXString& message);
  NTXSSLException(const NTXSSLException& other);
  ~NTXSSLException() override;
  // True for "NTXSSLException", else NTXException's answer.
  bool isKindOf(const NTXString& name) const override;
  NTXString getInstanceName() const override;
  static NTXString getClassName();
};

// One row of the conversion table: every code from first to last (inclusive)
// becomes status.  Rows are searched in order; the first that holds wins.
struct NTXSSLCodeRange {
  int first;
  int last;
  int status;
};

// The whole table and its length.  Every code a kit library raises lies in a row.
const NTXSSLCodeRange* ssl_exceptionCodeTable(std::size_t* count);

// The row that holds code, or null when none does.
const NTXSSLCodeRange* ssl_findExceptionCode(int code);

// Status of a code without a row.  Traced as "no conversion for kit code %d.".
constexpr int SSL_UNMAPPED_KIT_CODE = SSL_STATUS_UNKNOWN;  // a kit code without a row

// Traces "CMS exception code: %d." and returns the internal status of the
// exception's code (SSL_UNMAPPED_KIT_CODE when the table has no row for it).
int32_t cms_exceptionToError(const NTXException& e);

// The frame's conversion of the exception being handled (call only inside a catch
// block): a kit exception through cms_exceptionToError, std::bad_alloc SSL_STATUS_NO_MEMORY, a thrown
// int its value, anything else SSL_STATUS_UNKNOWN with the trace "UNKNOWN_ERROR set: unknown
// exception caught.".
int32_t ssl_currentExceptionToStatus();
