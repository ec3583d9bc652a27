#include "kit/keymgmt/ntxkmbase64.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmframe.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned kLineChars = 64;
constexpr int kLineBuffer = 80;

struct Armour {
  const char* begin;
  const char* end;
};
constexpr Armour kArmour[] = {
    {"-----BEGIN PRIVACY-ENHANCED MESSAGE-----", "-----END PRIVACY-ENHANCED MESSAGE-----"},
    {"-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----"},
    {"-----BEGIN NEW CERTIFICATE REQUEST-----", "-----END NEW CERTIFICATE REQUEST-----"},
    {"-----BEGIN X509 CERTIFICATE-----", "-----END X509 CERTIFICATE-----"},
    {"-----BEGIN PKCS #7 SIGNED DATA-----", "-----END PKCS #7 SIGNED DATA-----"},
};

const char* const kPemHeaders[] = {"Proc-Type: 4,MIC-ONLY", "Content-Domain: RFC822", "Originator-Certificate:"};
const char* const kMicInfo[] = {"MIC-Info: RSA-MD2,RSA,", "MIC-Info: RSA-MD5,RSA,"};

// The decoder's table value: "=" 0, the letters 1 to 64, anything else -1.
int tableValue(unsigned char c) {
  if (c == '=') return 0;
  const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
  return p ? static_cast<int>(p - kAlphabet) + 1 : -1;
}

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool atEnd(const unsigned char*& p, const unsigned char* end) {
  while (p < end && blank(*p)) ++p;
  return p >= end || *p == 0;
}

// The bounded cursor over the decoder's input.
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  bool atEnd() { return ::atEnd(p, end); }
  int next() { return KMB64_NextSextet(p, end); }
};

// Opens the file to read after the existence check: 0, 89 or 87.
int openToRead(const char* fileName, FILE** in) {
  *in = nullptr;
  if (!NTXKM_IsFilePresent(fileName)) return NTXKM_ERR_FILE_OPEN_NOT_EXIST;
  *in = std::fopen(fileName, "r");
  return *in ? NTXKM_OK : NTXKM_ERR_FILE_OPEN_TO_READ;
}

// Appends a trimmed line to a reader's body: false when memory runs out.
bool append(std::string& body, const char* line) {
  try {
    body += line;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int decodeBody(const std::string& body, unsigned char** out, uint32_t* outLength) {
  if (body.size() > 0xFFFFFFFFu) return NTXKM_ERR_BASE64_INVALID_DATA;
  return KMB64_Decode(out, outLength, reinterpret_cast<const unsigned char*>(body.data()),
                      static_cast<uint32_t>(body.size()));
}

}  // namespace

int KMB64_NextSextet(const unsigned char*& p, const unsigned char* end) {
  if (atEnd(p, end)) return -1;
  return tableValue(*p++);
}

int KMB64_Encode(unsigned char** encodedOut, uint32_t* encodedLengthOut, const unsigned char* data,
                 uint32_t dataLength) {
  if (!encodedOut || !encodedLengthOut) return NTXKM_ERR_NULL_PARAMETER;
  *encodedOut = nullptr;
  *encodedLengthOut = 0;
  if (!data || dataLength == 0) return NTXKM_OK;
  const uint64_t outLength = 4ull * ((static_cast<uint64_t>(dataLength) + 2) / 3);
  if (outLength > 0xFFFFFFFFull) return NTXKM_ERR_MEMORY_ALLOCATE;
  auto* out = static_cast<unsigned char*>(NTXKM_Malloc(static_cast<unsigned long>(outLength)));
  if (!out) return NTXKM_ERR_MEMORY_ALLOCATE;
  uint32_t o = 0;
  for (uint32_t i = 0; i < dataLength; i += 3) {
    const uint32_t left = dataLength - i;
    const unsigned v = (data[i] << 16) | ((left > 1 ? data[i + 1] : 0) << 8) | (left > 2 ? data[i + 2] : 0);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = left > 2 ? kAlphabet[v & 63] : '=';
  }
  *encodedOut = out;
  *encodedLengthOut = o;
  return NTXKM_OK;
}

int KMB64_Decode(unsigned char** decodedOut, uint32_t* decodedLengthOut, const unsigned char* data,
                 uint32_t dataLength) {
  if (!decodedOut || !decodedLengthOut) return NTXKM_ERR_NULL_PARAMETER;
  *decodedOut = nullptr;
  *decodedLengthOut = 0;
  if (!data || dataLength == 0) return NTXKM_OK;
  // Every group of four characters gives at most three bytes; a NUL ends the input.
  auto* out = static_cast<unsigned char*>(NTXKM_Malloc(dataLength / 4 * 3 + 1));
  if (!out) return NTXKM_ERR_MEMORY_ALLOCATE;
  Cursor in{data, data + dataLength};
  uint32_t o = 0;
  bool ok = true;
  while (!in.atEnd()) {
    const int c1 = in.next();
    if (in.atEnd()) break;  // a final lone character is ignored
    const int c2 = in.next();
    const int c3 = in.next();
    const int c4 = in.next();
    if (c1 < 1 || c2 < 1 || c3 < 0 || c4 < 0) {
      ok = false;
      break;
    }
    const int a = c1 - 1, b = c2 - 1, c = c3 - 1, d = c4 - 1;
    // Bounded by the allocation: each group of four input characters yields at most three bytes.
    out[o++] = static_cast<unsigned char>(a << 2 | b >> 4);
    if (c3 == 0) continue;
    out[o++] = static_cast<unsigned char>((b & 15) << 4 | c >> 2);
    if (c4 == 0) continue;
    out[o++] = static_cast<unsigned char>((c & 3) << 6 | d);
  }
  if (!ok) {
    NTXKM_Free(out);
    return NTXKM_ERR_BASE64_DECODING;
  }
  *decodedOut = out;
  *decodedLengthOut = o;
  return NTXKM_OK;
}

int KMB64_WriteArmoredFile(const char* fileName, const unsigned char* encoded, uint32_t encodedLength,
                           int armorType) {
  if (!encoded || encodedLength == 0) return NTXKM_ERR_NULL_PARAMETER;
  if (armorType == 0) return NTXKM_ERR_BASE64_INVALID_MSGTYPE;
  FILE* out = fileName ? std::fopen(fileName, "w") : stdout;
  if (!out) return NTXKM_ERR_FILE_OPEN_TO_WRITE;
  // Only a regular file is removed after a failed write (never a device or a pipe).
  struct stat st;
  const bool regular = fileName && ::fstat(::fileno(out), &st) == 0 && S_ISREG(st.st_mode);
  const bool armoured = armorType >= 1 && armorType <= 5;
  bool ok = true;
  if (armoured) ok = std::fputs(kArmour[armorType - 1].begin, out) >= 0 && std::fputc('\n', out) != EOF;
  for (uint32_t i = 0; ok && i < encodedLength; i += kLineChars) {
    const uint32_t n = encodedLength - i < kLineChars ? encodedLength - i : kLineChars;
    ok = std::fwrite(encoded + i, 1, n, out) == n && std::fputc('\n', out) != EOF;
  }
  if (ok && armoured) ok = std::fputs(kArmour[armorType - 1].end, out) >= 0 && std::fputc('\n', out) != EOF;
  if (fileName) {
    // Every write and the close are checked: a short file is never left behind.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
      if (regular) ::unlink(fileName);
      return NTXKM_ERR_FILE_WRITE;
    }
  } else if (std::fflush(out) != 0 || !ok) {
    return NTXKM_ERR_FILE_WRITE;
  }
  return NTXKM_OK;
}

void KMB64_TrimLine(char* line) {
  if (!line) return;
  std::size_t n = std::strlen(line);
  while (n > 0 && blank(static_cast<unsigned char>(line[n - 1]))) line[--n] = '\0';
  std::size_t lead = 0;
  while (line[lead] == ' ' || line[lead] == '\t') ++lead;
  if (lead) std::memmove(line, line + lead, n - lead + 1);
}

int KMB64_BeginType(const char* line) {
  if (!line) return 0;
  for (int t = 0; t < 5; ++t)
    if (std::strcmp(line, kArmour[t].begin) == 0) return t + 1;
  return std::strncmp(line, "-----BEGIN", 10) == 0 ? NTXKM_ARMOR_OTHER : 0;
}

bool KMB64_IsEndLine(const char* line, int type) {
  if (!line) return false;
  if (type >= 1 && type <= 5) return std::strcmp(line, kArmour[type - 1].end) == 0;
  return type == NTXKM_ARMOR_OTHER && std::strncmp(line, "-----END", 8) == 0;
}

int KMB64_HeaderCompare(const char* line, const char* header, unsigned length) {
  unsigned used = 0;
  const char* l = line;
  const char* h = header;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  while (used < length) {
    while (*h == ' ' || *h == '\t') {
      ++h;
      ++used;
    }
    if (used >= length) break;
    while (*l == ' ' || *l == '\t') ++l;
    if (!*h) return 1;
    if (!*l) return -1;
    const char a = fold(*l), b = fold(*h);
    if (a != b) return a - b;
    ++l;
    ++h;
    ++used;
  }
  return 0;
}

int KMB64_ReadArmoredFile(unsigned char** decodedOut, uint32_t* decodedLengthOut, const char* fileName) {
  if (!decodedOut || !decodedLengthOut || !fileName) return NTXKM_ERR_NULL_PARAMETER;
  *decodedOut = nullptr;
  *decodedLengthOut = 0;
  FILE* in;
  int rc = openToRead(fileName, &in);
  if (rc != NTXKM_OK) return rc;
  char line[kLineBuffer];
  int type = 0;
  bool ended = false;
  bool memory = true;
  std::string body;
  while (std::fgets(line, sizeof line, in)) {
    KMB64_TrimLine(line);
    if (!type) {
      type = KMB64_BeginType(line);
      continue;
    }
    if (KMB64_IsEndLine(line, type)) {
      ended = true;
      break;
    }
    if (!(memory = append(body, line))) break;
  }
  std::fclose(in);
  if (!memory) return NTXKM_ERR_MEMORY_ALLOCATE;
  if (!ended) return NTXKM_ERR_BASE64_INVALID_DATA;
  return decodeBody(body, decodedOut, decodedLengthOut);
}

int KMB64_ReadPemMessageFile(unsigned char** decodedOut, uint32_t* decodedLengthOut, const char* fileName) {
  if (!decodedOut || !decodedLengthOut || !fileName) return NTXKM_ERR_NULL_PARAMETER;
  *decodedOut = nullptr;
  *decodedLengthOut = 0;
  FILE* in;
  int rc = openToRead(fileName, &in);
  if (rc != NTXKM_OK) return rc;
  char line[kLineBuffer];
  bool begun = false;
  while (!begun && std::fgets(line, sizeof line, in)) {
    KMB64_TrimLine(line);
    begun = KMB64_BeginType(line) == NTXKM_ARMOR_PEM_MESSAGE;
  }
  bool ok = begun;
  for (const char* header : kPemHeaders) {
    if (!ok) break;
    ok = std::fgets(line, sizeof line, in) &&
         KMB64_HeaderCompare(line, header, static_cast<unsigned>(std::strlen(header))) == 0;
  }
  std::string body;
  bool ended = false;
  bool memory = true;
  while (ok && std::fgets(line, sizeof line, in)) {
    KMB64_TrimLine(line);
    for (const char* mic : kMicInfo)
      if (KMB64_HeaderCompare(line, mic, static_cast<unsigned>(std::strlen(mic))) == 0) ended = true;
    if (ended) break;
    if (!(memory = append(body, line))) break;
  }
  std::fclose(in);
  if (!memory) return NTXKM_ERR_MEMORY_ALLOCATE;
  if (!ended) return NTXKM_ERR_BASE64_INVALID_DATA;
  return decodeBody(body, decodedOut, decodedLengthOut);
}

int KMB64_EncodeFile(unsigned char** encodedOut, uint32_t* encodedLengthOut, const char* fileName) {
  if (!encodedOut || !encodedLengthOut || !fileName) return NTXKM_ERR_NULL_PARAMETER;
  *encodedOut = nullptr;
  *encodedLengthOut = 0;
  if (!NTXKM_IsFilePresent(fileName)) return NTXKM_ERR_FILE_OPEN_NOT_EXIST;
  FILE* in = std::fopen(fileName, "rb");
  if (!in) return NTXKM_ERR_FILE_OPEN_TO_READ;
  std::string data;
  char chunk[80];
  std::size_t got;
  try {
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) data.append(chunk, got);
  } catch (...) {
    std::fclose(in);
    return NTXKM_ERR_MEMORY_ALLOCATE;
  }
  std::fclose(in);
  if (data.size() > 0xFFFFFFFFu / 2) return NTXKM_ERR_MEMORY_ALLOCATE;
  return KMB64_Encode(encodedOut, encodedLengthOut, reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<uint32_t>(data.size()));
}

extern "C" {

int NTXKM_Base64EncodeBufToBuf(const unsigned char* data, uint32_t dataLength, unsigned char** encodedOut,
                               uint32_t* encodedLengthOut) {
  KM_SCOPE("NTXKM_Base64EncodeBufToBuf()");
  return KMB64_Encode(encodedOut, encodedLengthOut, data, dataLength);
}

int NTXKM_Base64DecodeBufToBuf(const unsigned char* data, uint32_t dataLength, unsigned char** decodedOut,
                               uint32_t* decodedLengthOut) {
  KM_SCOPE("NTXKM_Base64DecodeBufToBuf()");
  return KMB64_Decode(decodedOut, decodedLengthOut, data, dataLength);
}

int NTXKM_Base64WriteEncodedBuf(const unsigned char* encoded, uint32_t encodedLength, const char* fileName,
                                int armorType) {
  KM_SCOPE("NTXKM_Base64WriteEncodedBuf()");
  return KMB64_WriteArmoredFile(fileName, encoded, encodedLength, armorType);
}

int NTXKM_Base64DecodeFileToBuf(const char* fileName, unsigned char** decodedOut, uint32_t* decodedLengthOut) {
  KM_SCOPE("NTXKM_Base64DecodeFileToBuf()");
  if (KMB64_ReadArmoredFile(decodedOut, decodedLengthOut, fileName) == NTXKM_OK) return NTXKM_OK;
  return KMB64_ReadPemMessageFile(decodedOut, decodedLengthOut, fileName);
}

}  // extern "C"
