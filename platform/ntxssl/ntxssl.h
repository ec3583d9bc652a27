// The SSL library's exported calls as the client programs use them, with the
// attribute identifiers, values and codes they pass.  Until the kit's own TLS
// engine is built, the stand-in beside this header serves these calls over
// OpenSSL's libssl (TLS 1.0 to 1.2, trust anchors read as PEM from the key
// database file).
#pragma once

#include <cstdint>

extern "C" {

typedef void* ntx_handle;

// One element of a certificate's information.
struct CertDataElement {
  int32_t cert_data_id;
  unsigned char* cert_data;
  int32_t cert_data_l;
};

int ntx_environment_open(ntx_handle* env);
int ntx_environment_init(ntx_handle env);
int ntx_environment_close(ntx_handle* env);
int ntx_attribute_set_enum(ntx_handle h, int id, int value);
int ntx_attribute_set_buffer(ntx_handle h, int id, const char* buffer, int length);
int ntx_attribute_set_numeric_value(ntx_handle h, int id, int value);
int ntx_attribute_get_buffer(ntx_handle h, int id, const char** buffer, int* length);
int ntx_attribute_get_numeric_value(ntx_handle h, int id, int* value);
int ntx_attribute_get_cert_info(ntx_handle h, int id, CertDataElement** out, int* count);
int ntx_secure_soc_open(ntx_handle env, ntx_handle* connection);
int ntx_secure_soc_init(ntx_handle connection);
int ntx_secure_soc_read(ntx_handle connection, char* buffer, int size, int* amount);
int ntx_secure_soc_write(ntx_handle connection, const char* buffer, int size, int* amount);
int ntx_secure_soc_close(ntx_handle* connection);
const char* ntx_strerror(int code);

}  // extern "C"

static_assert(sizeof(CertDataElement) == 24, "a certificate element is 24 bytes");

// ---- Buffer attributes ----
enum : int {
  NTX_KEYRING_FILE = 201,
  NTX_KEYRING_STASH_FILE = 204,
  NTX_V3_CIPHER_SPECS = 206,
  NTX_CONNECT_CIPHER_SPEC = 207,
  NTX_CONNECT_SEC_TYPE = 208,
  NTX_TLS_CIPHER_SPECS = 218,
  NTX_VERSION_NUMBER = 220,
  NTX_SSL_EXTN_SERVERNAME_REQUEST = 230,
  NTX_V3_CIPHER_SPECS_EX = 240,
  NTX_TLSV10_CIPHER_SPECS_EX = 241,
  NTX_TLSV11_CIPHER_SPECS_EX = 242,
  NTX_TLSV12_CIPHER_SPECS_EX = 243,
};

// ---- Numeric attributes ----
enum : int {
  NTX_FD = 300,
  NTX_LAST_VALIDATION_ERROR = 311,
  NTX_CRX_TRNG_SELECTION = 328,
};

// ---- Enumeration attributes and values ----
enum : int {
  NTX_SESSION_TYPE = 402,
  NTX_PROTOCOL_SSLV2 = 403,
  NTX_PROTOCOL_SSLV3 = 404,
  NTX_SERVER_AUTH_TYPE = 410,
  NTX_BASE_CRYPTO_LIBRARY = 416,
  NTX_SSL_FIPS_MODE_PROCESSING = 420,
  NTX_USE_SOC_MUTEX = 424,
  NTX_PROTOCOL_TLSV10 = 436,
  NTX_PROTOCOL_TLSV11 = 437,
  NTX_PROTOCOL_TLSV12 = 438,
};
enum : int {
  NTX_FALSE = 0,
  NTX_TRUE = 1,
  NTX_CLIENT_SESSION = 507,
  NTX_PROTOCOL_SSLV2_OFF = 511,
  NTX_PROTOCOL_SSLV3_OFF = 513,
  NTX_SERVER_AUTH_FULL = 534,
  NTX_BASE_CRYPTO_CRX = 547,
  NTX_SSL_FIPS_MODE_PROCESSING_ON = 573,
  NTX_SSL_FIPS_MODE_PROCESSING_OFF = 574,
  NTX_USE_SOC_MUTEX_ON = 590,
  NTX_USE_SOC_MUTEX_OFF = 591,
};

// ---- Certificate information ----
enum : int {
  NTX_CERT_INFO_PEER = 700,
  NTX_CERT_INFO_LOCAL = 701,
  NTX_CERT_COMMON_NAME = 610,
  NTX_CERT_DN_PRINTABLE = 616,
  NTX_CERT_ISSUER_DN_PRINTABLE = 656,
  NTX_CERT_SAN_DNS = 673,
  NTX_CERT_SAN_IPADDR = 676,
};

// ---- Return codes ----
enum : int {
  NTX_OK = 0,
  NTX_INVALID_HANDLE = 1,
  NTX_INTERNAL_ERROR = 3,
  NTX_INSUFFICIENT_STORAGE = 4,
  NTX_INVALID_STATE = 5,
  NTX_INVALID_PARAMETER = 13,
  NTX_KEYFILE_IO_ERROR = 102,
  NTX_KEYRING_OPEN_ERROR = 202,
  NTX_ERROR_NO_CIPHERS = 402,
  NTX_ERROR_IO = 406,
  NTX_ERROR_BAD_KEYFILE_PASSWORD = 408,
  NTX_ERROR_BAD_MESSAGE = 410,
  NTX_ERROR_BAD_CERT = 414,
  NTX_ERROR_SOCKET_CLOSED = 420,
  NTX_INVALID_BUFFER_SIZE = 501,
  NTX_ATTRIBUTE_INVALID_ID = 701,
  NTX_ATTRIBUTE_INVALID_LENGTH = 702,
  NTX_ATTRIBUTE_INVALID_ENUMERATION = 703,
  NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE = 705,
};

// ---- Validation codes (NTX_LAST_VALIDATION_ERROR) ----
enum : int {
  NTXVAL_ERROR_FAILED = 575007,
  NTXVAL_ERROR_NO_APPROPRIATE_VALIDATOR = 575008,
  NTXVAL_ERROR_ROOT_NOT_TRUSTED = 575009,
  NTXVAL_ERROR_NO_CHAIN_BUILT = 575010,
  NTXVAL_ERROR_SIGNATURE_MISMATCH = 575012,
  NTXVAL_ERROR_BAD_VALIDITY_RANGE = 575016,
  NTXVAL_ERROR_CERT_NOT_YET_VALID = 575017,
  NTXVAL_ERROR_CERT_EXPIRED = 575018,
};
