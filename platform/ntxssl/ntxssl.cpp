// Stand-in SSL library over OpenSSL's libssl: environments and connection handles
// with numbered attributes, TLS 1.0 to 1.2 client handshakes, PEM trust anchors
// read from the key database file, and the peer certificate's information.
#include "platform/ntxssl/ntxssl.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The first six bytes tell the two handle kinds apart; the last two only pad the tag.
constexpr char kEnvTag[8] = {'N', 'T', 'X', 'E', 'N', 'V', 0, 0};
constexpr char kConnTag[8] = {'N', 'T', 'X', 'S', 'O', 'C', 0, 0};

// Protocol mask bits.
enum : int { P_SSLV2 = 1, P_SSLV3 = 2, P_TLS10 = 4, P_TLS11 = 8, P_TLS12 = 16 };

// The object behind an environment handle. Its attributes can be set only in state 0;
// ntx_environment_init turns them into ctx, which the connections share, and moves to state 1.
struct Env {
  // Has to stay the first member: asEnv and asConn compare the bytes at the handle's address
  // before they know which type it is.
  char tag[8];
  int state = 0;  // 0 open, 1 initialised, 2 close pending
  int sessionType = NTX_CLIENT_SESSION;
  int serverAuth = NTX_SERVER_AUTH_FULL;
  int baseCrypto = 548;
  int sslFips = NTX_SSL_FIPS_MODE_PROCESSING_OFF;
  int socMutex = NTX_USE_SOC_MUTEX_ON;
  // TLS 1.2 is off until NTX_PROTOCOL_TLSV12 switches it on. The two SSL bits can be set, but
  // ntx_environment_init does not offer those protocols.
  int protocolMask = P_SSLV2 | P_SSLV3 | P_TLS10 | P_TLS11;
  int trng = 0;
  std::string keyring, stash, serverName;
  std::string lists[5];  // OpenSSL cipher names per protocol: SSLv3, TLS 1.0, 1.1, 1.2, old-form TLS
  // Connections hold a plain pointer to their Env, so this count decides who frees it: the
  // environment's close at 0, otherwise the close of the last connection.
  std::atomic<long> openConnections{0};
  SSL_CTX* ctx = nullptr;
  std::string version;
};

// The object behind a connection handle. State 1 lasts until ntx_secure_soc_init is called, then
// it is 2, even when the handshake fails; ssl tells whether there is a session.
struct Conn {
  char tag[8];
  int state = 1;
  Env* env = nullptr;
  int fd = -1;
  SSL* ssl = nullptr;
  int lastValidation = 0;
  bool certBuilt = false;
  // Each element points into the string of the same index in elementData, so the two vectors grow
  // together and stay unchanged once the pointers are set.
  std::vector<CertDataElement> elements;
  std::vector<std::string> elementData;
  char resultText[128] = {};
};

// Null for a null handle and for a connection handle, which lets callers tell a wrong kind of
// handle from a wrong attribute.
Env* asEnv(ntx_handle h) {
  return h && memcmp(h, kEnvTag, 6) == 0 ? static_cast<Env*>(h) : nullptr;
}
Conn* asConn(ntx_handle h) {
  return h && memcmp(h, kConnTag, 6) == 0 ? static_cast<Conn*>(h) : nullptr;
}

// Suite names and two-digit codes of the lists the client sets.
struct SuiteName {
  const char* name;
  unsigned code;
  const char* openssl;
};
// Both parsers search this table. The last two codes exceed 0xFF, so the two-digit form cannot
// name them and they are reachable by name only.
const SuiteName kSuites[] = {
    {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", 0x0A, "DES-CBC3-SHA"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", 0x2F, "AES128-SHA"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", 0x35, "AES256-SHA"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA256", 0x3C, "AES128-SHA256"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA256", 0x3D, "AES256-SHA256"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0x9C, "AES128-GCM-SHA256"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", 0x9D, "AES256-GCM-SHA384"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0x2F0, "ECDHE-RSA-AES128-GCM-SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 0x300, "ECDHE-RSA-AES256-GCM-SHA384"},
};

// A name list ("A,B" or "A B") into OpenSSL names; false for an unknown name.
bool parseNames(const char* text, std::string* out) {
  std::string result;
  std::string s(text);
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find_first_of(", ", i);
    // The last word ends at the end of the text; i then becomes size + 1 and the loop stops.
    if (j == std::string::npos) j = s.size();
    std::string word = s.substr(i, j - i);
    i = j + 1;
    // Two separators in a row, as in "A, B", leave an empty word between them, which is skipped.
    // Text made only of separators therefore gives an empty list and true.
    if (word.empty()) continue;
    const SuiteName* hit = nullptr;
    for (const SuiteName& n : kSuites)
      if (word == n.name) hit = &n;
    if (!hit) return false;
    if (!result.empty()) result += ":";
    result += hit->openssl;
  }
  *out = result;
  return true;
}

// An old-form list of two-hex-digit codes ("352F").
bool parseCodes(const char* text, std::string* out) {
  // "352F" is read as 0x35 and 0x2F and becomes "AES256-SHA:AES128-SHA", in the caller's order.
  // Empty text succeeds with an empty list. As in parseNames, out is written only on success.
  std::string result;
  size_t n = strlen(text);
  if (n % 2) return false;
  for (size_t i = 0; i < n; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    unsigned long code = strtoul(pair, &end, 16);
    // strtoul stops at the first character that is no hex digit; a stop before the end of the pair
    // rejects the whole list.
    if (!end || *end) return false;
    const SuiteName* hit = nullptr;
    for (const SuiteName& s : kSuites)
      if (s.code == code) hit = &s;
    if (!hit) return false;
    if (!result.empty()) result += ":";
    result += hit->openssl;
  }
  *out = result;
  return true;
}

// The validation code of an OpenSSL verification result.
int validationCode(long verify) {
  // Several OpenSSL results share one code: a self-signed certificate and an issuer that cannot be
  // found both mean that the root is not trusted. Results not listed become NTXVAL_ERROR_FAILED,
  // so a failed verification never maps to 0.
  switch (verify) {
    case X509_V_OK: return 0;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return NTXVAL_ERROR_ROOT_NOT_TRUSTED;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return NTXVAL_ERROR_NO_CHAIN_BUILT;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return NTXVAL_ERROR_CERT_EXPIRED;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return NTXVAL_ERROR_CERT_NOT_YET_VALID;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return NTXVAL_ERROR_BAD_VALIDITY_RANGE;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return NTXVAL_ERROR_SIGNATURE_MISMATCH;
    default:
      return NTXVAL_ERROR_FAILED;
  }
}

// Waits for the socket while OpenSSL asks for it; false on failure or time-out.
bool waitFor(int fd, int sslError) {
  // OpenSSL can need to write while the caller reads and the reverse, so the direction follows its
  // error code and not the caller's operation.
  pollfd p{fd, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
  int n;
  do {
    // Waits up to 120 seconds; a signal starts the wait anew with the full time. A hang-up or
    // socket error also counts as ready, and the next OpenSSL call then reports it.
    n = poll(&p, 1, 120000);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

std::string nameText(X509_NAME* name) {
  BIO* b = BIO_new(BIO_s_mem());
  if (!b) return "";
  // RFC 2253 form puts the last name component first. Without the ESC_MSB flag, characters beyond
  // ASCII stay as UTF-8 bytes and are not written as backslash escapes.
  X509_NAME_print_ex(b, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // Copied before BIO_free, because data points into memory that the BIO owns.
  std::string s(data ? data : "", n > 0 ? static_cast<size_t>(n) : 0);
  BIO_free(b);
  return s;
}

// Leaves cert_data null on purpose: a later push_back can move the strings, and with them the
// bytes of short ones. buildCertInfo sets the pointers when nothing more is added.
void addElement(Conn* c, int id, const std::string& bytes) {
  c->elementData.push_back(bytes);
  CertDataElement e{};
  e.cert_data_id = id;
  e.cert_data_l = static_cast<int32_t>(bytes.size());
  c->elements.push_back(e);
}

void buildCertInfo(Conn* c) {
  // Set before the work starts, so that a peer without a certificate is not asked for again on the
  // next call.
  c->certBuilt = true;
  // This call returns a reference of its own, given back by X509_free below. The names fetched
  // from the certificate belong to it and are not freed.
  X509* cert = SSL_get1_peer_certificate(c->ssl);
  if (!cert) return;
  X509_NAME* subject = X509_get_subject_name(cert);
  int pos = -1;
  // Starts at -1 and continues after the last hit until a negative index comes back, so a subject
  // with two common names gives two elements.
  while ((pos = X509_NAME_get_index_by_NID(subject, NID_commonName, pos)) >= 0) {
    ASN1_STRING* v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, pos));
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, v);
    // On a failed conversion n is negative and utf8 remains null; the name is left out, and
    // OPENSSL_free accepts the null pointer.
    if (n >= 0) addElement(c, NTX_CERT_COMMON_NAME, std::string(reinterpret_cast<char*>(utf8), n));
    OPENSSL_free(utf8);
  }
  addElement(c, NTX_CERT_DN_PRINTABLE, nameText(subject));
  addElement(c, NTX_CERT_ISSUER_DN_PRINTABLE, nameText(X509_get_issuer_name(cert)));
  // Null when the certificate has no such extension; the loop then does not run, and
  // GENERAL_NAMES_free takes null.
  GENERAL_NAMES* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; sans && i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(sans, i);
    if (g->type == GEN_DNS) {
      const ASN1_STRING* s = g->d.dNSName;
      addElement(c, NTX_CERT_SAN_DNS,
                 std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s)));
    } else if (g->type == GEN_IPADD) {
      // The address stays in its binary form, 4 bytes for IPv4 and 16 for IPv6, not as text. It
      // may contain zero bytes, so the length has to come from the ASN.1 string.
      const ASN1_STRING* s = g->d.iPAddress;
      addElement(c, NTX_CERT_SAN_IPADDR,
                 std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s)));
    }
  }
  GENERAL_NAMES_free(sans);
  X509_free(cert);
  for (size_t i = 0; i < c->elements.size(); ++i)
    c->elements[i].cert_data = reinterpret_cast<unsigned char*>(c->elementData[i].data());
}

// Called when no connection counts on the environment any more: by its own close, or by the close
// of the last connection. ctx is null if the environment was never initialised.
void freeEnv(Env* e) {
  if (e->ctx) SSL_CTX_free(e->ctx);
  memset(e->tag, 0, sizeof e->tag);
  delete e;
}

const struct {
  int code;
  const char* text;
} kTexts[] = {
    {0, "NTX_OK-Function completed with no error"},
    {1, "NTX_INVALID_HANDLE-Invalid handle passed to function"},
    {3, "NTX_INTERNAL_ERROR"},
    {4, "NTX_INSUFFICIENT_STORAGE"},
    {5, "NTX_INVALID_STATE"},
    {102, "NTX_KEYFILE_IO_ERROR"},
    {202, "NTX_KEYRING_OPEN_ERROR-Keyring file did not open"},
    {402, "NTX_ERROR_NO_CIPHERS"},
    {406, "NTX_ERROR_IO"},
    {408, "NTX_ERROR_BAD_KEYFILE_PASSWORD"},
    {410, "NTX_ERROR_BAD_MESSAGE"},
    {414, "NTX_ERROR_BAD_CERT"},
    {420, "NTX_ERROR_SOCKET_CLOSED"},
    {501, "NTX_INVALID_BUFFER_SIZE-Negative or zero"},
    {701, "NTX_ATTRIBUTE_INVALID_ID-Invalid attribute identifier"},
    {702, "NTX_ATTRIBUTE_INVALID_LENGTH-Length negative or too long"},
    {703, "NTX_ATTRIBUTE_INVALID_ENUMERATION-Invalid enumeration for specified ID"},
    {705, "NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE"},
    {575007, "NTXVAL_ERROR_FAILED"},
    {575008, "NTXVAL_ERROR_NO_APPROPRIATE_VALIDATOR"},
    {575009, "NTXVAL_ERROR_ROOT_NOT_TRUSTED"},
    {575010, "NTXVAL_ERROR_NO_CHAIN_BUILT"},
    {575012, "NTXVAL_ERROR_SIGNATURE_MISMATCH"},
    {575016, "NTXVAL_ERROR_BAD_VALIDITY_RANGE"},
    {575017, "NTXVAL_ERROR_CERT_NOT_YET_VALID"},
    {575018, "NTXVAL_ERROR_CERT_EXPIRED"},
    {13, "NTX_INVALID_PARAMETER"},
};

}  // namespace

extern "C" {

// Creates an environment in state 0 with the defaults of Env. The caller owns the handle and gives
// it back through ntx_environment_close.
__attribute__((visibility("default"))) int ntx_environment_open(ntx_handle* out) {
  if (!out) return NTX_INVALID_HANDLE;
  Env* e = new (std::nothrow) Env;
  if (!e) return NTX_INSUFFICIENT_STORAGE;
  memcpy(e->tag, kEnvTag, sizeof kEnvTag);
  e->version = std::string("stand-in 1.0 over ") + OpenSSL_version(OPENSSL_VERSION);
  *out = e;
  return NTX_OK;
}

__attribute__((visibility("default"))) int ntx_attribute_set_enum(ntx_handle h, int id, int value) {
  Env* e = asEnv(h);
  // A connection handle is valid but has none of these attributes, hence the different code.
  // ntx_attribute_set_buffer answers the same way.
  if (!e) return asConn(h) ? NTX_ATTRIBUTE_INVALID_ID : NTX_INVALID_HANDLE;
  // The context is built from these values once, in ntx_environment_init; a later change would
  // have no effect and is refused.
  if (e->state != 0) return NTX_INVALID_STATE;
  // Returns NTX_OK so that a case can switch a bit and return in one statement; the other bits of
  // the mask are kept.
  auto proto = [&](int bit, bool on) {
    e->protocolMask = on ? (e->protocolMask | bit) : (e->protocolMask & ~bit);
    return NTX_OK;
  };
  switch (id) {
    case NTX_SESSION_TYPE:
      if (value != NTX_CLIENT_SESSION && value != 508 && value != 509 && value != 594)
        return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      e->sessionType = value;
      return NTX_OK;
    case NTX_SERVER_AUTH_TYPE:
      if (value != NTX_SERVER_AUTH_FULL && value != 535) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      e->serverAuth = value;
      return NTX_OK;
    case NTX_BASE_CRYPTO_LIBRARY:
      if (value < 546 || value > 548) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      e->baseCrypto = value;
      return NTX_OK;
    case NTX_SSL_FIPS_MODE_PROCESSING:
      if (value != NTX_SSL_FIPS_MODE_PROCESSING_ON && value != NTX_SSL_FIPS_MODE_PROCESSING_OFF)
        return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      e->sslFips = value;
      // Clears the two bits at the moment of this call. Switching the mode off again does not
      // bring them back.
      if (value == NTX_SSL_FIPS_MODE_PROCESSING_ON) e->protocolMask &= ~(P_SSLV2 | P_SSLV3);
      return NTX_OK;
    case NTX_USE_SOC_MUTEX:
      if (value != NTX_USE_SOC_MUTEX_ON && value != NTX_USE_SOC_MUTEX_OFF) return NTX_ATTRIBUTE_INVALID_ENUMERATION;
      e->socMutex = value;
      return NTX_OK;
    case NTX_PROTOCOL_SSLV2:
      // Each of the two SSL protocols takes its own pair of enumeration values or plain 1 and 0,
      // and refuses other numbers. The TLS cases take any value other than 0 as on.
      if (value == 510 || value == 1) return proto(P_SSLV2, true);
      if (value == NTX_PROTOCOL_SSLV2_OFF || value == 0) return proto(P_SSLV2, false);
      return NTX_ATTRIBUTE_INVALID_ENUMERATION;
    case NTX_PROTOCOL_SSLV3:
      if (value == 512 || value == 1) return proto(P_SSLV3, true);
      if (value == NTX_PROTOCOL_SSLV3_OFF || value == 0) return proto(P_SSLV3, false);
      return NTX_ATTRIBUTE_INVALID_ENUMERATION;
    case NTX_PROTOCOL_TLSV10: return proto(P_TLS10, value != 0);
    case NTX_PROTOCOL_TLSV11: return proto(P_TLS11, value != 0);
    case NTX_PROTOCOL_TLSV12: return proto(P_TLS12, value != 0);
    default: return NTX_ATTRIBUTE_INVALID_ID;
  }
}

__attribute__((visibility("default"))) int ntx_attribute_set_buffer(ntx_handle h, int id, const char* buffer,
                                                                    int length) {
  Env* e = asEnv(h);
  if (!e) return asConn(h) ? NTX_ATTRIBUTE_INVALID_ID : NTX_INVALID_HANDLE;
  if (e->state != 0) return NTX_INVALID_STATE;
  if (length < 0) return NTX_ATTRIBUTE_INVALID_LENGTH;
  std::string text;
  // Length 0 means that the buffer ends with a zero byte; a positive length takes exactly that
  // many bytes. A null buffer gives empty text, which clears a keyring or stash name.
  if (buffer) text = length == 0 ? std::string(buffer) : std::string(buffer, static_cast<size_t>(length));
  std::string names;
  switch (id) {
    case NTX_KEYRING_FILE: e->keyring = text; return NTX_OK;
    case NTX_KEYRING_STASH_FILE: e->stash = text; return NTX_OK;
    case NTX_SSL_EXTN_SERVERNAME_REQUEST:
      // The length counts the terminating zero byte.
      if (!buffer || length < 1 || buffer[length - 1] != '\0') return NTX_ATTRIBUTE_INVALID_LENGTH;
      e->serverName = std::string(buffer);
      return NTX_OK;
    case NTX_V3_CIPHER_SPECS_EX:
    case NTX_TLSV10_CIPHER_SPECS_EX:
    case NTX_TLSV11_CIPHER_SPECS_EX:
    case NTX_TLSV12_CIPHER_SPECS_EX:
      if (text.empty()) return NTX_ATTRIBUTE_INVALID_LENGTH;
      if (!parseNames(text.c_str(), &names)) return NTX_INVALID_PARAMETER;
      // The identifier's distance from NTX_V3_CIPHER_SPECS_EX is the index, so the four
      // identifiers have to be consecutive numbers in the order of Env::lists.
      e->lists[id - NTX_V3_CIPHER_SPECS_EX] = names;
      return NTX_OK;
    case NTX_V3_CIPHER_SPECS:
    case NTX_TLS_CIPHER_SPECS:
      if (!parseCodes(text.c_str(), &names)) return NTX_INVALID_PARAMETER;
      // The old-form SSLv3 list shares slot 0 with its name form, and the later call wins. Slot 4
      // holds the old-form TLS list, which ntx_environment_init joins to the others. Empty text
      // clears the slot.
      e->lists[id == NTX_V3_CIPHER_SPECS ? 0 : 4] = names;
      return NTX_OK;
    default: return NTX_ATTRIBUTE_INVALID_ID;
  }
}

__attribute__((visibility("default"))) int ntx_attribute_set_numeric_value(ntx_handle h, int id, int value) {
  if (Conn* c = asConn(h)) {
    // The socket can be set only before ntx_secure_soc_init, which hands it to OpenSSL; a later
    // change would leave waitFor polling a different socket.
    if (c->state != 1) return NTX_INVALID_STATE;
    if (id != NTX_FD) return NTX_ATTRIBUTE_INVALID_ID;
    c->fd = value;
    return NTX_OK;
  }
  Env* e = asEnv(h);
  if (!e) return NTX_INVALID_HANDLE;
  if (e->state != 0) return NTX_INVALID_STATE;
  if (id != NTX_CRX_TRNG_SELECTION) return NTX_ATTRIBUTE_INVALID_ID;
  if (value != 0 && value != 1) return NTX_ATTRIBUTE_INVALID_NUMERIC_VALUE;
  e->trng = value;
  return NTX_OK;
}

// Hands out pointers into the handle's own object, which the caller must not free. The text of a
// connection is overwritten by the next query on it; neither outlives its handle.
__attribute__((visibility("default"))) int ntx_attribute_get_buffer(ntx_handle h, int id, const char** buffer,
                                                                    int* length) {
  if (!buffer || !length) return NTX_INVALID_PARAMETER;
  if (Conn* c = asConn(h)) {
    // Both attributes describe a negotiated session, so they need a handshake that succeeded.
    if (!c->ssl || c->state != 2) return NTX_INVALID_STATE;
    if (id == NTX_CONNECT_SEC_TYPE) {
      int v = SSL_version(c->ssl);
      const char* t = v == TLS1_2_VERSION ? "TLSV12" : v == TLS1_1_VERSION ? "TLSV11"
                      : v == TLS1_VERSION  ? "TLSV0"  : v == SSL3_VERSION    ? "SSLV3" : "UNDEFINED";
      snprintf(c->resultText, sizeof c->resultText, "%s", t);
    } else if (id == NTX_CONNECT_CIPHER_SPEC) {
      const SSL_CIPHER* cipher = SSL_get_current_cipher(c->ssl);
      if (!cipher) return NTX_INVALID_STATE;
      // Prints only the low byte of the suite's two-byte number as two hex digits:
      // AES256-GCM-SHA384, 0x009D, gives "9D".
      snprintf(c->resultText, sizeof c->resultText, "%02X",
               static_cast<unsigned>(SSL_CIPHER_get_protocol_id(cipher) & 0xFF));
    } else {
      return NTX_ATTRIBUTE_INVALID_ID;
    }
    *buffer = c->resultText;
    *length = static_cast<int>(strlen(c->resultText));
    return NTX_OK;
  }
  Env* e = asEnv(h);
  if (!e) return NTX_INVALID_HANDLE;
  const std::string* s = nullptr;
  if (id == NTX_KEYRING_FILE) s = &e->keyring;
  else if (id == NTX_KEYRING_STASH_FILE) s = &e->stash;
  else if (id == NTX_VERSION_NUMBER) s = &e->version;
  else return NTX_ATTRIBUTE_INVALID_ID;
  *buffer = s->c_str();
  *length = static_cast<int>(s->size());
  return NTX_OK;
}

// Needs no live session, so that NTX_LAST_VALIDATION_ERROR can be read after a failed handshake,
// when ssl is already null.
__attribute__((visibility("default"))) int ntx_attribute_get_numeric_value(ntx_handle h, int id, int* value) {
  if (!value) return NTX_INVALID_PARAMETER;
  if (Conn* c = asConn(h)) {
    if (id == NTX_FD) *value = c->fd;
    else if (id == NTX_LAST_VALIDATION_ERROR) *value = c->lastValidation;
    else return NTX_ATTRIBUTE_INVALID_ID;
    return NTX_OK;
  }
  Env* e = asEnv(h);
  if (!e) return NTX_INVALID_HANDLE;
  if (id != NTX_CRX_TRNG_SELECTION) return NTX_ATTRIBUTE_INVALID_ID;
  *value = e->trng;
  return NTX_OK;
}

// Builds the shared context from the attributes. State and ctx are set only at the very end, so
// after a failure the environment is still in state 0 and the caller can correct an attribute and
// try again.
__attribute__((visibility("default"))) int ntx_environment_init(ntx_handle h) {
  Env* e = asEnv(h);
  if (!e) return NTX_INVALID_HANDLE;
  if (e->state != 0) return NTX_INVALID_STATE;
  int offered = e->protocolMask & (P_TLS10 | P_TLS11 | P_TLS12);
  if (!offered) return NTX_ERROR_NO_CIPHERS;
  struct stat st;
  // Tested apart from the loading below, so that a missing file gives NTX_KEYRING_OPEN_ERROR and
  // one without usable certificates NTX_KEYFILE_IO_ERROR.
  if (e->keyring.empty() || stat(e->keyring.c_str(), &st) != 0) return NTX_KEYRING_OPEN_ERROR;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return NTX_INSUFFICIENT_STORAGE;
  // Only TLS 1.0 to 1.2 are offered, within what the protocol switches leave.
  int lowest = offered & P_TLS10 ? TLS1_VERSION : offered & P_TLS11 ? TLS1_1_VERSION : TLS1_2_VERSION;
  int highest = offered & P_TLS12 ? TLS1_2_VERSION : offered & P_TLS11 ? TLS1_1_VERSION : TLS1_VERSION;
  // The default mask, with TLS 1.0 and 1.1 on, gives the range from TLS1_VERSION to
  // TLS1_1_VERSION.
  SSL_CTX_set_min_proto_version(ctx, lowest);
  SSL_CTX_set_max_proto_version(ctx, highest);
  std::string ciphers;
  // Bits that make each list count, in the order of Env::lists. The old-form TLS list counts as
  // soon as one TLS version is on; a list whose protocol is off is skipped.
  const int bits[5] = {P_SSLV3, P_TLS10, P_TLS11, P_TLS12, P_TLS10 | P_TLS11 | P_TLS12};
  for (int i = 0; i < 5; ++i) {
    if (e->lists[i].empty() || !(e->protocolMask & bits[i])) continue;
    if (!ciphers.empty()) ciphers += ":";
    ciphers += e->lists[i];
  }
  // OpenSSL has one list for the whole context, so the joined lists apply to each version offered.
  // With no list set, its default ciphers stay.
  if (!ciphers.empty() && SSL_CTX_set_cipher_list(ctx, ciphers.c_str()) != 1) {
    SSL_CTX_free(ctx);
    // Left in the thread's error queue, the entries could make SSL_get_error misjudge a later call
    // on this thread.
    ERR_clear_error();
    return NTX_ERROR_NO_CIPHERS;
  }
  if (SSL_CTX_load_verify_locations(ctx, e->keyring.c_str(), nullptr) != 1) {
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return NTX_KEYFILE_IO_ERROR;
  }
  // With full server authentication a certificate that does not verify ends the handshake; with
  // the other accepted value the handshake goes on regardless of the result.
  SSL_CTX_set_verify(ctx, e->serverAuth == NTX_SERVER_AUTH_FULL ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
  e->ctx = ctx;
  e->state = 1;
  return NTX_OK;
}

__attribute__((visibility("default"))) int ntx_environment_close(ntx_handle* h) {
  if (!h) return NTX_INVALID_HANDLE;
  Env* e = asEnv(*h);
  if (!e) return NTX_INVALID_HANDLE;
  *h = nullptr;
  // Released by the last connection's close while connections remain.
  if (e->openConnections.load() > 0) {
    // The caller's handle is gone, but existing sessions can still read and write, as those calls
    // accept state 2. New connections and new handshakes are refused.
    e->state = 2;
    return NTX_OK;
  }
  freeEnv(e);
  return NTX_OK;
}

__attribute__((visibility("default"))) int ntx_secure_soc_open(ntx_handle env, ntx_handle* out) {
  if (!out) return NTX_INVALID_HANDLE;
  *out = nullptr;
  Env* e = asEnv(env);
  if (!e) return NTX_INVALID_HANDLE;
  if (e->state != 1) return e->state == 2 ? 109 : NTX_INVALID_STATE;
  Conn* c = new (std::nothrow) Conn;
  if (!c) return NTX_INSUFFICIENT_STORAGE;
  memcpy(c->tag, kConnTag, sizeof kConnTag);
  c->env = e;
  // Undone in ntx_secure_soc_close. Between the two calls the environment is not freed, which
  // keeps c->env valid.
  e->openConnections.fetch_add(1);
  *out = c;
  return NTX_OK;
}

// Runs the client handshake on the socket set through NTX_FD, until it succeeds or fails for good.
// It handles blocking and non-blocking sockets alike, because waitFor bridges the pauses.
__attribute__((visibility("default"))) int ntx_secure_soc_init(ntx_handle h) {
  Conn* c = asConn(h);
  if (!c) return NTX_INVALID_HANDLE;
  if (c->env->state != 1) return NTX_INVALID_STATE;
  c->state = 2;
  c->ssl = SSL_new(c->env->ctx);
  if (!c->ssl) return NTX_INSUFFICIENT_STORAGE;
  // OpenSSL does not take over the socket this way: SSL_free leaves it open, and closing it
  // remains the caller's part.
  SSL_set_fd(c->ssl, c->fd);
  // Sends the name in the server name extension, so that a server with several certificates can
  // choose one.
  if (!c->env->serverName.empty()) SSL_set_tlsext_host_name(c->ssl, c->env->serverName.c_str());
  for (;;) {
    int r = SSL_connect(c->ssl);
    if (r == 1) return NTX_OK;
    int err = SSL_get_error(c->ssl, r);
    // A time-out or failed poll makes waitFor false and falls through to the failure path with the
    // WANT code, which ends as NTX_ERROR_BAD_MESSAGE when verification reported nothing.
    if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && waitFor(c->fd, err)) continue;
    // Has to be read before SSL_free. It decides the return value: an expired certificate stores
    // NTXVAL_ERROR_CERT_EXPIRED and returns NTX_ERROR_BAD_CERT, whatever err says.
    long verify = SSL_get_verify_result(c->ssl);
    ERR_clear_error();
    c->lastValidation = validationCode(verify);
    SSL_free(c->ssl);
    // Null marks the missing session: reads and writes then return NTX_INSUFFICIENT_STORAGE, and
    // the close does not free it twice.
    c->ssl = nullptr;
    if (c->lastValidation) return NTX_ERROR_BAD_CERT;
    return err == SSL_ERROR_SYSCALL ? NTX_ERROR_IO : NTX_ERROR_BAD_MESSAGE;
  }
}

__attribute__((visibility("default"))) int ntx_secure_soc_read(ntx_handle h, char* buffer, int size, int* amount) {
  Conn* c = asConn(h);
  if (!c) return NTX_INVALID_HANDLE;
  if (size < 0 || (size == 0 && buffer)) return NTX_INVALID_BUFFER_SIZE;
  if (!amount) return NTX_INVALID_PARAMETER;
  *amount = 0;
  if (c->env->state != 1 && c->env->state != 2) return NTX_INVALID_STATE;
  if (!c->ssl) return NTX_INSUFFICIENT_STORAGE;
  // A null buffer asks how many decrypted bytes wait inside OpenSSL. These do not show up in a
  // poll of the socket, so a caller that polls needs this count.
  if (!buffer) {
    *amount = SSL_pending(c->ssl);
    return NTX_OK;
  }
  for (;;) {
    // Returns as soon as there is some data, so amount can be less than size. The peer's orderly
    // close also ends in NTX_ERROR_IO, with amount 0.
    int r = SSL_read(c->ssl, buffer, size);
    if (r > 0) {
      *amount = r;
      return NTX_OK;
    }
    int err = SSL_get_error(c->ssl, r);
    if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && waitFor(c->fd, err)) continue;
    ERR_clear_error();
    return NTX_ERROR_IO;
  }
}

__attribute__((visibility("default"))) int ntx_secure_soc_write(ntx_handle h, const char* buffer, int size,
                                                                int* amount) {
  Conn* c = asConn(h);
  if (!c) return NTX_INVALID_HANDLE;
  if (size < 1) return NTX_INVALID_BUFFER_SIZE;
  if (!amount) return NTX_INVALID_PARAMETER;
  *amount = 0;
  if (c->env->state != 1 && c->env->state != 2) return NTX_INVALID_STATE;
  if (!c->ssl) return NTX_INSUFFICIENT_STORAGE;
  for (;;) {
    // OpenSSL wants an interrupted write repeated with the same arguments, which this loop does.
    // Partial writes are not enabled, so success means that the whole buffer was taken.
    int r = SSL_write(c->ssl, buffer, size);
    if (r > 0) {
      *amount = r;
      return NTX_OK;
    }
    int err = SSL_get_error(c->ssl, r);
    if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && waitFor(c->fd, err)) continue;
    ERR_clear_error();
    return NTX_ERROR_IO;
  }
}

// The elements are built on the first request and belong to the connection; the caller must not
// free them, and they vanish with ntx_secure_soc_close. No certificate gives NTX_OK with a null
// pointer and count 0.
__attribute__((visibility("default"))) int ntx_attribute_get_cert_info(ntx_handle h, int id, CertDataElement** out,
                                                                       int* count) {
  if (!out || !count) return NTX_INVALID_PARAMETER;
  *out = nullptr;
  *count = 0;
  Conn* c = asConn(h);
  if (!c) return asEnv(h) ? (id == NTX_CERT_INFO_PEER ? NTX_INVALID_HANDLE : NTX_INVALID_STATE) : NTX_INVALID_HANDLE;
  if (id != NTX_CERT_INFO_PEER && id != NTX_CERT_INFO_LOCAL) return NTX_ATTRIBUTE_INVALID_ID;
  if (!c->ssl || c->state != 2) return NTX_INVALID_STATE;
  if (id == NTX_CERT_INFO_LOCAL) return NTX_OK;  // the client has no certificate of its own
  if (!c->certBuilt) buildCertInfo(c);
  if (!c->elements.empty()) {
    *out = c->elements.data();
    *count = static_cast<int>(c->elements.size());
  }
  return NTX_OK;
}

__attribute__((visibility("default"))) int ntx_secure_soc_close(ntx_handle* h) {
  if (!h) return NTX_INVALID_HANDLE;
  Conn* c = asConn(*h);
  if (!c) return NTX_INVALID_HANDLE;
  if (c->ssl) SSL_free(c->ssl);
  // Taken out before the connection is deleted, because the count below is still needed.
  Env* e = c->env;
  memset(c->tag, 0, sizeof c->tag);
  delete c;
  *h = nullptr;
  // fetch_sub returns the value before the subtraction, so 1 means that this was the last
  // connection. The environment is freed here only if its own close came earlier and left state 2.
  if (e->openConnections.fetch_sub(1) <= 1 && e->state == 2) freeEnv(e);
  return NTX_OK;
}

// Returns static text that the caller must not free, and a fixed text for codes not in kTexts,
// never null.
__attribute__((visibility("default"))) const char* ntx_strerror(int code) {
  for (const auto& t : kTexts)
    if (t.code == code) return t.text;
  return "Error value unknown";
}

}  // extern "C"
