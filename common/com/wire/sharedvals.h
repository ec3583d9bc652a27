// Values both ends of the verb protocol must agree on: the repository codes, the verb
// frame constants, the fixed DES key and chaining values, the AES-128 derivation byte
// and the key-check text.  Changing any of them makes stored data and passwords of
// earlier builds unreadable, so they are fixed for good.
#pragma once

#include <cstdint>

// Repositories of the server's objects.
enum : uint8_t {
  REPOS_ALL = 1,
  REPOS_ARCHIVE = 10,
  REPOS_BACKUP = 11,
  REPOS_ANYMATCH = 12,
  REPOS_DISASTERBACKUP = 13,
};

// Verb frame.
constexpr unsigned char VB_MAGIC = 0xA5;          // byte 3 of every header
constexpr unsigned char VB_EXT_MARK = 8;          // byte 2 of an extended header
constexpr unsigned VB_SHORT_HDR_LEN = 4;
constexpr unsigned VB_EXT_HDR_LEN = 12;
constexpr unsigned VB_MAX_LEN = 32768;            // largest verb without large buffers
constexpr unsigned VB_MAX_LEN_LARGE = 1048576;    // largest verb with large buffers
constexpr unsigned VB_BUFFER_SIZE = 1048584;      // every verb buffer (1 MiB + 8)
constexpr unsigned VB_CRC_LEN = 21;

// DES-56: starting chaining value of the one-shot cipher.
constexpr unsigned char ZOR_DES_ONESHOT_IV[8] = {0x3B, 0x91, 0x5E, 0x07, 0xC2, 0x6D, 0xA8, 0x14};
// DES-56: starting chaining value of a data stream.
constexpr unsigned char ZOR_DES_STREAM_IV[8] = {0x72, 0x0F, 0xD9, 0x46, 0x1B, 0xE3, 0x58, 0xAC};
// DES-56: key and chaining value that turn a password into a key.
constexpr unsigned char ZOR_DES_PSWD_KEY[8] = {0xE6, 0x2A, 0x71, 0x9C, 0x05, 0xBD, 0x43, 0xF8};
constexpr unsigned char ZOR_DES_PSWD_IV[8] = {0x19, 0xC7, 0x64, 0xB0, 0x8E, 0x23, 0xFA, 0x5D};

// AES-128: every byte of the key that turns a password into a key.
constexpr unsigned char ZOR_AES128_DERIVE_BYTE = 0x6B;

// Key-check text: enciphered with a fresh key, its first 4 bytes identify the key.
constexpr char ZOR_KEY_CHECK_TEXT[] = "ZorKeyCheck-v1";
static_assert(sizeof(ZOR_KEY_CHECK_TEXT) == 15, "the key-check text has 14 characters");

// Marker byte, four times, in front of a client encryption key carried in a verb.
constexpr unsigned char ZOR_ENCRKEY_MARKER = 0xA5;

// Subject names of the storage server's self-signed certificates (the first, and its
// SHA variant, issued under the first), as the client reads them from a certificate.
constexpr char ZOR_SSL_SELFSIGNED_SUBJECT[] = "CN=Zor Storage Server,OU=Self-Signed Certificate,O=Zor,C=US";
constexpr char ZOR_SSL_SELFSIGNED_SHA_SUBJECT[] =
    "CN=Zor Storage Server SHA,OU=Self-Signed Certificate,O=Zor,C=US";

// Data checksum of the first deciphered bytes (key test at restore): a zero byte
// counts as this value; products are reduced modulo ZOR_KEY_MODULUS.
constexpr unsigned ZOR_CHECKSUM_ZERO_SUBST = 0x9D;
// Modulus of the data checksum and of the password-file key derivation.
constexpr unsigned ZOR_KEY_MODULUS = 2147483629u;  // 2^31 - 19
// The two text forms of the running value of the password-file key derivation;
// the first 8 characters of each feed crypt(3), so both use salt characters only.
constexpr char ZOR_PWKEY_FORMAT1[] = "%08x";
constexpr char ZOR_PWKEY_FORMAT2[] = "%010u";

// Trusted agent: the interface string of argument 2 (38 printable characters, five
// words), the addend of every key byte for the user-name and platform requests (the
// server adds the same), and the platform marker of the multi-user client.
constexpr char ZOR_TCA_ALERT_STRING[] = "Zor client calls trusted-agent v7.1.1a";
static_assert(sizeof(ZOR_TCA_ALERT_STRING) == 39, "the interface string has 38 characters");
constexpr unsigned char ZOR_TCA_KEY_ADDEND = 1;
constexpr char ZOR_MULTI_USER_TEXT[] = "MULTI-USER";

// The trusted agent's argument vector, element by element (tcaArgCount elements, then the
// null pointer).
enum tcaArgument : int {
  tcaProgramPath = 0,
  tcaDebugStop,
  tcaAlertString,
  tcaPipe0,  // read end of the pipe to the agent
  tcaPipe1,  // its write end
  tcaPipe2,  // read end of the pipe from the agent
  tcaPipe3,  // its write end
  tcaLang,
  tcaDsDir,
  tcaRequest,
  tcaNodeName,
  tcaServerName,
  tcaPasswordFile,
  tcaBuildDate,
  tcaBuildTime,
  tcaCliType,
  tcaTraceTrusted,
  tcaClusterEnabled,
  tcaCryptoType,
  tcaArgCount
};
static_assert(tcaArgCount == 19, "the agent takes 19 arguments");

// A request to the trusted agent: one letter, 'A' to 'F'.
using taRequest = char;

