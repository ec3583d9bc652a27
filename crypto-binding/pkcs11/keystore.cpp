// The keystore file of a slot: a 4,096-byte binary header (label, GUID, PIN verifiers, the
// keystore key wrapped for the SO and the user, failure counts, the file digest) followed by
// the token objects as text.  Its safety rests on the file's mode (0600) and the folder's:
// the verifiers are unsalted and the key derivation is fixed by the format.
//
// A save writes the whole new file to "SlotN.kst.new", syncs it and renames it over the old
// one, so that a reader always finds the old file or the new one whole.  Processes share a
// keystore through open-file-description record locks on the file itself: shared for a load,
// exclusive for a save, a PIN check or a creation, and nobody waits.  A writer that finds the
// path replaced after taking its lock takes the new file instead.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto-binding/internal.h"
#include "crypto-binding/pkcs11/token.h"

namespace tok {

namespace {

constexpr size_t kHeader = 4096;
const char kMagic[17] = "QRN PKCS#11     ";
// The version-2 key derivation's constant of its own.
const unsigned char kKekConstant[8] = {'Q', 'R', 'N', '-', 'K', 'E', 'K', '2'};

enum : size_t {
  oMagic = 0,
  oVersion = 16,
  oLabel = 32,
  oGuid = 64,
  oCreated = 100,
  oSoSaved = 126,
  oUserSaved = 152,
  oCount = 178,
  oSoVerifier = 194,
  oSoFlag = 226,
  oSoWrapped = 227,
  oUserVerifier = 275,
  oUserFlag = 307,
  oUserWrapped = 308,
  oSoFails = 356,
  oUserFails = 357,
  oReserved = 358,   // 6 bytes; byte 358 marks sections still wrapped the version-1 way
  oDigest = 364,
  oDigestEnc = 396,
  oRest = 444,
};
constexpr unsigned char kOldMark = 0x80, kOldSo = 1, kOldUser = 2;

void wipeString(std::string& s) {
  wipe(s.data(), s.size());
  s.clear();
}

char gDir[1024];
bool gDirResolved = false;
std::mutex gDirMu;

// ---------------------------------------------------------------- files and locks

bool lockFd(int fd, short type) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void releaseFd(int& fd) {
  if (fd < 0) return;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fcntl(fd, F_OFD_SETLK, &fl);
  close(fd);
  fd = -1;
}

// Opens the keystore, locked; -1 when it is missing, not a regular file, or locked by
// someone else.
int openKeystore(const std::string& path, bool write, bool create) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int flags = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) return -1;
    struct stat st, now;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !lockFd(fd, write ? F_WRLCK : F_RDLCK)) {
      close(fd);
      return -1;
    }
    // A save may have put a new file in place between the open and the lock.
    if (stat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    releaseFd(fd);
  }
  return -1;
}

// The whole file into out: CKR_OK, CKR_DEVICE_MEMORY when it cannot be looked at, CKR_HOST_MEMORY
// when no buffer of its size can be had.
CK_RV readAll(int fd, std::string* out) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0) return CKR_DEVICE_MEMORY;
  try {
    out->assign(static_cast<size_t>(st.st_size), '\0');
  } catch (const std::exception&) {
    return CKR_HOST_MEMORY;
  }
  size_t done = 0;
  while (done < out->size()) {
    const ssize_t n = pread(fd, &(*out)[done], out->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out->resize(done);
  return CKR_OK;
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void syncFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The whole file through a temporary beside it, synced and renamed into place.
bool writeWhole(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".new";
  // A leftover of a save that did not finish (the caller holds the keystore's lock).
  unlink(tmp.c_str());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  syncFolder(path);
  return true;
}

// ---------------------------------------------------------------- key hierarchy

uint64_t headerVersion(const std::string& h) {
  if (h.size() < oVersion + 16) return 2;
  char text[17];
  std::memcpy(text, h.data() + oVersion, 16);
  text[16] = '\0';
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 16);
  return end == text + 16 ? v : 2;
}

bool zeroGuid(const unsigned char g[16]) {
  static const unsigned char fromZeros[16] = {0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
  unsigned char z = 0;
  for (int i = 0; i < 16; ++i) z |= g[i];
  return z == 0 || std::memcmp(g, fromZeros, 16) == 0;
}

bool makeGuid(TokenSlot& slot) {
  if (!zeroGuid(slot.guid)) return true;
  unsigned char g[16];
  if (!crxRandom(slot.ks, g, sizeof g)) return false;
  g[6] = static_cast<unsigned char>((g[6] & 0x0F) | 0x40);
  g[8] = static_cast<unsigned char>((g[8] & 0x3F) | 0x80);
  std::memcpy(slot.guid, g, 16);
  return true;
}

// The key-encryption key of a PIN value by the format version's derivation.
CK_RV deriveKek(TokenSlot& slot, const unsigned char* pinValue, int version, unsigned char kek[32]) {
  if (slot.ks == nullptr) return CKR_FUNCTION_FAILED;
  if (version == 1) {
    const CRX_KDF_TYPE* kdf = CRX_SP800_108_get_KDFbyname(slot.ks, "AES-256-CTR");
    if (kdf == nullptr) return CKR_FUNCTION_FAILED;
    return CRX_SP800_108_KDF(slot.ks, kdf, pinValue, 32, reinterpret_cast<const unsigned char*>(kMagic), 16,
                             slot.tokenInfo.label, 32, kek, 32) == 1
               ? CKR_OK
               : CKR_FUNCTION_FAILED;
  }
  if (!makeGuid(slot)) return CKR_FUNCTION_FAILED;
  unsigned char buf[32];
  std::memcpy(buf, pinValue, 32);
  for (int i = 0; i < 10; ++i)
    if (!crxSha256(slot.ks, {{slot.guid, 16}, {kKekConstant, 8}, {slot.guid, 16}, {buf, 32}}, buf)) {
      wipe(buf, sizeof buf);
      return CKR_FUNCTION_FAILED;
    }
  std::memcpy(kek, buf, 32);
  wipe(buf, sizeof buf);
  return CKR_OK;
}

CK_RV wrapUnder(TokenSlot& slot, const unsigned char* pinValue, const unsigned char key[32], unsigned char out[48]) {
  unsigned char kek[32];
  CK_RV rv = deriveKek(slot, pinValue, 2, kek);
  Bytes c;
  if (rv == CKR_OK && (!crxAes256Cbc(slot.ks, true, kek, slot.guid, key, 32, &c) || c.size() != kWrapped))
    rv = CKR_FUNCTION_FAILED;
  if (rv == CKR_OK) std::memcpy(out, c.data(), kWrapped);
  wipe(kek, sizeof kek);
  wipeBytes(c);
  return rv;
}

// The derivation a role's section was wrapped with.
int sectionVersion(const TokenSlot& slot, bool so) {
  if (slot.version == 1) return 1;
  return (slot.oldSections & kOldMark) && (slot.oldSections & (so ? kOldSo : kOldUser)) ? 1 : 2;
}

// ---------------------------------------------------------------- digest

bool fileDigest(TokenSlot& slot, const std::string& file, unsigned char out[32]) {
  if (slot.ks == nullptr || file.size() < kHeader) return false;
  const char* h = file.data();
  unsigned char tail[6];
  size_t nTail = 0;
  for (size_t i = oReserved; i < oDigest; ++i)
    if (static_cast<unsigned char>(h[i]) & 0x80) tail[nTail++] = static_cast<unsigned char>(h[i]);
  return crxSha256(slot.ks,
                   {{h, oSoFails}, {h + oRest, kHeader - oRest}, {h + kHeader, file.size() - kHeader}, {tail, nTail}},
                   out);
}

// ---------------------------------------------------------------- object area

void hexAppend(std::string& out, const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  const size_t at = out.size();
  out.resize(at + 2 * n);
  char* q = &out[at];
  for (size_t i = 0; i < n; ++i) {
    *q++ = digits[p[i] >> 4];
    *q++ = digits[p[i] & 15];
  }
}

void decimalAppend(std::string& out, unsigned long v) {
  char d[24];
  int n = 0;
  do {
    d[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += d[--n];
}

// Appends one attribute line; false (nothing appended) for an attribute the keystore does
// not keep.  Written by hand rather than through the formatted-output functions: a save
// writes thousands of these.
bool appendAttributeLine(std::string& out, const TokenAttribute& a) {
  const TemplateRow* d = descriptor(a.type);
  const char* name = attributeName(a.type);
  if (d == nullptr || name == nullptr) return false;
  static const char digits[] = "0123456789abcdef";
  auto head = [&](unsigned long len) {
    out += "<ATTR=";
    out += name;
    out += ':';
    decimalAppend(out, len);
    out += '=';
  };
  switch (d->kind) {
    case Kind::Date:
    case Kind::Mech:
    case Kind::List: return false;
    case Kind::Bool:
      if (a.len != 1) return false;
      head(1);
      out += a.value[0] != 0 ? '1' : '0';
      break;
    case Kind::Flags:
    case Kind::Number: {
      if (a.len != sizeof(CK_ULONG)) return false;
      CK_ULONG v;
      std::memcpy(&v, a.value, sizeof v);
      head(16);
      for (int shift = 60; shift >= 0; shift -= 4) out += digits[(v >> shift) & 15];
      break;
    }
    case Kind::Class:
    case Kind::KeyType: {
      if (a.len != sizeof(CK_ULONG)) return false;
      CK_ULONG v;
      std::memcpy(&v, a.value, sizeof v);
      const char* n = d->kind == Kind::Class ? className(v) : keyTypeName(v);
      if (n == nullptr) n = "(unknown)";
      head(std::strlen(n));
      out += n;
      break;
    }
    default:
      head(2 * a.len);
      hexAppend(out, a.value, a.len);
      break;
  }
  out += ">\n";
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal number at p (not past end); false without digits.
bool decimal(const char*& p, const char* end, long* v) {
  bool neg = false;
  if (p < end && *p == '-') {
    neg = true;
    ++p;
  }
  const char* start = p;
  long n = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (n < 100000000) n = n * 10 + (*p - '0');
    ++p;
  }
  if (p == start) return false;
  *v = neg ? -n : n;
  return true;
}

const char* findText(const char* p, const char* end, const char* what) {
  const size_t n = std::strlen(what);
  if (end - p < static_cast<ptrdiff_t>(n)) return nullptr;
  for (const char* q = p; q + n <= end; ++q)
    if (std::memcmp(q, what, n) == 0) return q;
  return nullptr;
}

// One attribute of the line [p, end); false when it cannot be read.
bool parseAttribute(const char* p, const char* end, ParsedAttribute* out) {
  const char* at = findText(p, end, "<ATTR=");
  if (at == nullptr) return false;
  p = at + 6;
  const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(end - p)));
  if (colon == nullptr || colon - p > 79) return false;
  CK_ATTRIBUTE_TYPE type;
  if (!attributeByName(p, static_cast<size_t>(colon - p), &type)) return false;
  const TemplateRow* d = descriptor(type);
  if (d == nullptr) return false;
  p = colon + 1;
  long len = 0;
  if (!decimal(p, end, &len) || len <= 0 || p >= end || *p != '=') return false;
  ++p;
  const size_t avail = static_cast<size_t>(end - p);
  out->type = type;
  out->value.clear();
  switch (d->kind) {
    case Kind::Bool: {
      if (avail < 1) return false;
      const CK_BBOOL b = *p == '1' ? CK_TRUE : CK_FALSE;
      out->value.assign(&b, &b + 1);
      return true;
    }
    case Kind::Flags:
    case Kind::Number: {
      if (avail < 16) return false;
      CK_ULONG v = 0;
      bool ok = true;
      for (int i = 0; i < 16; ++i) {
        const int h = hexDigit(p[i]);
        if (h < 0) ok = false;
        v = (v << 4) | static_cast<CK_ULONG>(h < 0 ? 0 : h);
      }
      if (!ok) v = 0xFFFFFFFFUL;
      const unsigned char* b = reinterpret_cast<const unsigned char*>(&v);
      out->value.assign(b, b + sizeof v);
      return true;
    }
    case Kind::Class:
    case Kind::KeyType: {
      if (avail < static_cast<size_t>(len)) return false;
      CK_ULONG v = 0;
      const bool found = d->kind == Kind::Class ? classByName(p, static_cast<size_t>(len), &v)
                                                : keyTypeByName(p, static_cast<size_t>(len), &v);
      if (!found) v = static_cast<CK_ULONG>(-1);
      const unsigned char* b = reinterpret_cast<const unsigned char*>(&v);
      out->value.assign(b, b + sizeof v);
      return true;
    }
    case Kind::Date:
    case Kind::Mech:
    case Kind::List: return false;
    default: {
      const size_t bytes = static_cast<size_t>(len) / 2;
      if (avail / 2 < bytes) return false;
      out->value.resize(bytes);
      for (size_t i = 0; i < bytes; ++i) {
        const int hi = hexDigit(p[2 * i]), lo = hexDigit(p[2 * i + 1]);
        out->value[i] = static_cast<unsigned char>((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
      }
      return true;
    }
  }
}

// ---------------------------------------------------------------- header helpers

void putTime(std::string& h, size_t off) {
  char t[26];
  timeText(t);
  std::memcpy(&h[off], t, 26);
}

bool allZero(const char* p, size_t n) {
  unsigned char z = 0;
  for (size_t i = 0; i < n; ++i) z |= static_cast<unsigned char>(p[i]);
  return z == 0;
}

// The header and the object area of a save, into bytes (header first).  h is the current
// header (4,096 bytes) to keep what the slot does not replace.
CK_RV saveBody(TokenSlot& slot, std::string h, std::string* bytes) {
  char ver[17];
  std::snprintf(ver, sizeof ver, "%016lx", 2UL);
  std::memcpy(&h[oMagic], kMagic, 16);
  std::memcpy(&h[oVersion], ver, 16);
  std::memcpy(&h[oLabel], slot.tokenInfo.label, 32);
  char gt[37];
  guidText(slot.guid, gt);
  std::memcpy(&h[oGuid], gt, 36);

  CK_RV rv = ksUnwrapKey(slot);
  if (rv != CKR_OK) return rv;
  // Sections the slot holds a PIN value for are written anew, under the version-2 key; a
  // filled section it does not hold keeps its bytes and, when they are still of the version-1
  // form, the mark that says so.
  unsigned char old = (slot.oldSections & kOldMark) ? static_cast<unsigned char>(slot.oldSections & (kOldSo | kOldUser)) : 0;
  if (slot.version == 1) {
    old = 0;
    if (h[oSoFlag] != 0) old |= kOldSo;
    if (h[oUserFlag] != 0) old |= kOldUser;
  }
  struct Section {
    bool have;
    const unsigned char* pin;
    size_t verifier, flag, wrapped;
    unsigned char bit;
  } sections[2] = {{slot.haveSoPin, slot.soPin, oSoVerifier, oSoFlag, oSoWrapped, kOldSo},
                   {slot.haveUserPin, slot.userPin, oUserVerifier, oUserFlag, oUserWrapped, kOldUser}};
  for (const Section& s : sections) {
    if (!s.have) continue;
    unsigned char verifier[32], wrapped[kWrapped];
    if (!crxSha256(slot.ks, {{s.pin, kPinValue}}, verifier) ||
        wrapUnder(slot, s.pin, slot.ksKey, wrapped) != CKR_OK) {
      wipe(slot.ksKey, sizeof slot.ksKey);
      return CKR_FUNCTION_FAILED;
    }
    h[s.flag] = 1;
    std::memcpy(&h[s.verifier], verifier, 32);
    std::memcpy(&h[s.wrapped], wrapped, kWrapped);
    old &= static_cast<unsigned char>(~s.bit);
    wipe(verifier, sizeof verifier);
    wipe(wrapped, sizeof wrapped);
  }
  h[oReserved] = old != 0 ? static_cast<char>(kOldMark | old) : 0;
  h[oSoFails] = static_cast<char>(slot.soFails & 0xff);
  h[oUserFails] = static_cast<char>(slot.userFails & 0xff);

  // The object area, written in one piece with the header.
  std::string area;
  unsigned long count = 0;
  {
    ReadHold hold(&slot.tokenObjects);
    for (LNode* n = slot.tokenObjects.head; n != nullptr; n = n->next) {
      if (!llLive(n)) continue;
      TokenObject* o = static_cast<TokenObject*>(n->item);
      ++count;
      // Written straight from the object's attributes; secret values of a protected object
      // as their ciphertext under the keystore key.
      const FlatTemplate* ft = objIsProtected(o) ? objTemplate(o) : nullptr;
      const size_t start = area.size();
      area += "<OBJ attrs=0000>\n";
      int lines = 0;
      bool failed = false;
      {
        ReadHold attrHold(&o->attrs);
        for (LNode* an = o->attrs.head; an != nullptr && !failed; an = an->next) {
          if (!llLive(an)) continue;
          const TokenAttribute* a = static_cast<const TokenAttribute*>(an->item);
          const TemplateRow* row = ft != nullptr ? ft->find(a->type) : nullptr;
          if (row != nullptr && (row->flags & kSecret)) {
            Bytes c;
            if (!crxAes256Cbc(slot.ks, true, slot.ksKey, slot.guid, a->value, a->len, &c)) {
              failed = true;
              break;
            }
            const TokenAttribute sealed{a->type, c.data(), static_cast<CK_ULONG>(c.size())};
            if (appendAttributeLine(area, sealed)) ++lines;
          } else if (appendAttributeLine(area, *a)) {
            ++lines;
          }
        }
      }
      if (failed) {
        wipeString(area);
        wipe(slot.ksKey, sizeof slot.ksKey);
        return CKR_FUNCTION_FAILED;
      }
      char lineCount[16];
      std::snprintf(lineCount, sizeof lineCount, "%04d", lines);   // more than 9,999 lines widen the field
      area.replace(start + 11, 4, lineCount);
      area += "</OBJ>\n";
      // Counted a second time once written: the header's count is twice the number of
      // objects, as the format has it.  Loading reads the blocks themselves, not this count.
      ++count;
    }
  }
  char cnt[17];
  std::snprintf(cnt, sizeof cnt, "%016lx", count);
  std::memcpy(&h[oCount], cnt, 16);

  *bytes = h + area;
  wipeString(area);
  unsigned char digest[32];
  Bytes enc;
  if (!fileDigest(slot, *bytes, digest) || !crxAes256Cbc(slot.ks, true, slot.ksKey, slot.guid, digest, 32, &enc) ||
      enc.size() != 48) {
    wipe(slot.ksKey, sizeof slot.ksKey);
    return CKR_FUNCTION_FAILED;
  }
  std::memcpy(&(*bytes)[oDigest], digest, 32);
  std::memcpy(&(*bytes)[oDigestEnc], enc.data(), 48);
  wipe(slot.ksKey, sizeof slot.ksKey);
  return CKR_OK;
}

std::string readHeader(int fd) {
  std::string h(kHeader, '\0');
  size_t done = 0;
  while (done < kHeader) {
    const ssize_t n = pread(fd, &h[done], kHeader - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return h;
}

}  // namespace

// ---------------------------------------------------------------- interface

const char* keystoreDir() {
  std::lock_guard<std::mutex> g(gDirMu);
  if (gDirResolved) return gDir;
  gDirResolved = true;
  const char* root = crxs::env("CRX_PKCS11_ROOT");
  const char* chosen = root != nullptr && std::strlen(root) <= 1012 ? root : "./";
  char* real = realpath(chosen, nullptr);
  std::snprintf(gDir, sizeof gDir, "%s", real != nullptr && std::strlen(real) < sizeof gDir ? real : "./");
  std::free(real);
  return gDir;
}

std::string slotPath(int slot, const char* suffix) {
  std::string p = keystoreDir();
  if (p.empty() || p.back() != '/') p += '/';
  p += "Slot" + std::to_string(slot) + suffix;
  if (p.size() > 1023) p.resize(1023);
  return p;
}

void appendObjectBlock(std::string& out, const std::vector<TokenAttribute>& attrs) {
  const size_t start = out.size();
  out += "<OBJ attrs=0000>\n";
  int n = 0;
  for (const TokenAttribute& a : attrs)
    if (appendAttributeLine(out, a)) ++n;
  char count[16];
  std::snprintf(count, sizeof count, "%04d", n);   // more than 9,999 lines widen the field
  out.replace(start + 11, 4, count);
  out += "</OBJ>\n";
}

std::string objectBlock(const std::vector<TokenAttribute>& attrs) {
  std::string out;
  appendObjectBlock(out, attrs);
  return out;
}

std::vector<std::vector<ParsedAttribute>> parseObjectArea(const char* text, size_t len) {
  std::vector<std::vector<ParsedAttribute>> objects;
  const char* p = text;
  const char* end = text + len;
  for (;;) {
    const char* obj = findText(p, end, "<OBJ attrs=");
    if (obj == nullptr) break;
    p = obj + 11;
    long count = 0;
    if (!decimal(p, end, &count)) continue;
    if (count <= 0) continue;
    std::vector<ParsedAttribute> attrs;
    for (long i = 0; i < count; ++i) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) break;
      p = nl + 1;
      const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (lineEnd == nullptr) lineEnd = end;
      ParsedAttribute a;
      if (parseAttribute(p, lineEnd, &a)) attrs.push_back(std::move(a));
    }
    // A block of which no attribute could be read gives no object, as a count of 0 does.
    if (!attrs.empty()) objects.push_back(std::move(attrs));
  }
  return objects;
}

LockState ksLockTest(TokenSlot& slot, int slotId) {
  (void)slot;
  const std::string path = slotPath(slotId, ".kst");
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LockState::Absent;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  LockState state = LockState::Unlocked;
  if (fcntl(fd, F_OFD_GETLK, &fl) == 0) {
    if (fl.l_type == F_WRLCK)
      state = LockState::WriteLocked;
    else if (fl.l_type == F_RDLCK)
      state = LockState::ReadLocked;
  }
  close(fd);
  return state;
}

CK_RV pinValueOf(TokenSlot& slot, const unsigned char* pin, CK_ULONG len, unsigned char* out) {
  if (slot.ks == nullptr) return CKR_FUNCTION_FAILED;
  return crxSha256(slot.ks, {{pin, len}}, out) ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV ksUnwrapKey(TokenSlot& slot) {
  if (!loggedIn(slot)) return CKR_USER_NOT_LOGGED_IN;
  const unsigned char* pin = slot.userIn ? slot.userPin : slot.soPin;
  unsigned char kek[32];
  CK_RV rv = deriveKek(slot, pin, slot.wrappedVersion, kek);
  Bytes key;
  if (rv == CKR_OK && (!crxAes256Cbc(slot.ks, false, kek, slot.guid, slot.wrapped, kWrapped, &key) || key.size() != kKey))
    rv = CKR_DEVICE_MEMORY;
  if (rv == CKR_OK) std::memcpy(slot.ksKey, key.data(), kKey);
  wipe(kek, sizeof kek);
  wipeBytes(key);
  return rv;
}

CK_RV ksWrapKey(TokenSlot& slot, const unsigned char* pinValue, unsigned char* wrapped) {
  const CK_RV rv = wrapUnder(slot, pinValue, slot.ksKey, wrapped);
  if (rv == CKR_OK && wrapped == slot.wrapped) slot.wrappedVersion = 2;
  return rv;
}

CK_RV ksCreate(TokenSlot& slot, int slotId) {
  const std::string path = slotPath(slotId, ".kst");
  int fd = openKeystore(path, true, true);
  // A keystore that could not be made is a failure: answering CKR_OK would let C_InitToken
  // report a token initialised that has no keystore.
  if (fd < 0) return CKR_FUNCTION_FAILED;
  std::string h(kHeader, '\0');
  CK_RV rv = crxRandom(slot.ks, slot.ksKey, kKey) && makeGuid(slot) ? CKR_OK : CKR_FUNCTION_FAILED;
  if (rv == CKR_OK) {
    putTime(h, oCreated);
    slot.version = 2;
    slot.oldSections = 0;
    rv = ksWrapKey(slot, slot.soPin, slot.wrapped);
  }
  std::string bytes;
  if (rv == CKR_OK) rv = saveBody(slot, h, &bytes);
  if (rv == CKR_OK && !writeWhole(path, bytes)) rv = CKR_FUNCTION_FAILED;
  wipe(slot.ksKey, sizeof slot.ksKey);
  wipeString(bytes);
  releaseFd(fd);
  return rv;
}

void ksForget(TokenSlot& slot) {
  llEmpty(&slot.tokenObjects);
  wipe(slot.userPin, sizeof slot.userPin);
  wipe(slot.soPin, sizeof slot.soPin);
  wipe(slot.ksKey, sizeof slot.ksKey);
  wipe(slot.wrapped, sizeof slot.wrapped);
  slot.haveUserPin = slot.haveSoPin = false;
}

CK_RV ksSave(TokenSlot& slot, int slotId) {
  if (!loggedIn(slot)) return CKR_OK;
  if (ksLockTest(slot, slotId) == LockState::Absent) return CKR_CRYPTOKI_NOT_INITIALIZED;
  const std::string path = slotPath(slotId, ".kst");
  int fd = openKeystore(path, true, false);
  // The login stays when nothing could be written, so that nothing it changed is lost.
  if (fd < 0) return CKR_FUNCTION_FAILED;
  std::string h = readHeader(fd);
  if (slot.soIn) putTime(h, oSoSaved);
  if (slot.userIn) putTime(h, oUserSaved);
  std::string bytes;
  CK_RV rv = saveBody(slot, h, &bytes);
  if (rv == CKR_OK && !writeWhole(path, bytes)) rv = CKR_FUNCTION_FAILED;
  wipeString(bytes);
  releaseFd(fd);
  if (rv != CKR_OK) return rv;
  ksForget(slot);
  slot.soFails = slot.userFails = 0;
  slot.userIn = slot.soIn = false;
  slot.userPinInit = slot.tokenInit = false;
  return CKR_OK;
}

namespace {
// A keystore that does not load ends the login, so that no later save can replace the file's
// objects with the empty list the failed load left.
CK_RV loadFailed(TokenSlot& slot, CK_RV rv) {
  if (loggedIn(slot)) {
    slot.userIn = slot.soIn = false;
    wipe(slot.userPin, sizeof slot.userPin);
    wipe(slot.soPin, sizeof slot.soPin);
    wipe(slot.ksKey, sizeof slot.ksKey);
    slot.haveUserPin = slot.haveSoPin = false;
  }
  return rv;
}
CK_RV loadFile(TokenSlot& slot, int slotId);
}  // namespace

CK_RV ksLoad(TokenSlot& slot, int slotId) {
  const CK_RV rv = loadFile(slot, slotId);
  return rv == CKR_OK ? rv : loadFailed(slot, rv);
}

namespace {
CK_RV loadFile(TokenSlot& slot, int slotId) {
  llEmpty(&slot.tokenObjects);
  if (ksLockTest(slot, slotId) == LockState::Absent) return CKR_CRYPTOKI_NOT_INITIALIZED;
  const std::string path = slotPath(slotId, ".kst");
  int fd = openKeystore(path, false, false);
  std::string file;
  if (fd < 0) return CKR_DEVICE_MEMORY;
  if (CK_RV rv = readAll(fd, &file)) {
    releaseFd(fd);
    return rv;
  }
  releaseFd(fd);
  if (file.size() < kHeader) return CKR_DEVICE_MEMORY;
  unsigned char digest[32];
  if (!fileDigest(slot, file, digest)) return CKR_FUNCTION_FAILED;
  if (std::memcmp(digest, file.data() + oDigest, 32) != 0) return CKR_DEVICE_MEMORY;

  std::memcpy(slot.tokenInfo.label, file.data() + oLabel, 32);
  slot.soFails = static_cast<unsigned char>(file[oSoFails]);
  slot.userFails = static_cast<unsigned char>(file[oUserFails]);
  wipe(slot.wrapped, sizeof slot.wrapped);
  wipe(slot.ksKey, sizeof slot.ksKey);
  slot.userPinInit = !allZero(file.data() + oUserVerifier, 32);
  slot.tokenInit = !allZero(file.data() + oSoVerifier, 32);
  if (!parseGuid(file.data() + oGuid, slot.guid)) std::memset(slot.guid, 0, sizeof slot.guid);
  slot.version = headerVersion(file);
  slot.oldSections = static_cast<unsigned char>(file[oReserved]);
  if (!loggedIn(slot)) return CKR_OK;

  const bool user = slot.userIn;
  std::memcpy(slot.wrapped, file.data() + (user ? oUserWrapped : oSoWrapped), kWrapped);
  slot.wrappedVersion = sectionVersion(slot, !user);
  CK_RV rv = ksUnwrapKey(slot);
  Bytes dec;
  if (rv != CKR_OK ||
      !crxAes256Cbc(slot.ks, false, slot.ksKey, slot.guid, reinterpret_cast<const unsigned char*>(file.data() + oDigestEnc),
                    48, &dec) ||
      dec.size() != 32 || std::memcmp(dec.data(), digest, 32) != 0) {
    slot.userIn = slot.soIn = false;
    wipe(slot.ksKey, sizeof slot.ksKey);
    wipe(slot.userPin, sizeof slot.userPin);
    wipe(slot.soPin, sizeof slot.soPin);
    slot.haveUserPin = slot.haveSoPin = false;
    wipeBytes(dec);
    return CKR_DEVICE_MEMORY;
  }
  wipeBytes(dec);

  std::vector<std::vector<ParsedAttribute>> objects = parseObjectArea(file.data() + kHeader, file.size() - kHeader);
  wipeString(file);
  for (auto& attrs : objects) {
    TokenObject* o = objNew();
    if (o == nullptr) break;
    for (const ParsedAttribute& a : attrs) objSet(o, a.type, a.value.data(), a.value.size());
    if (objIsProtected(o)) {
      const FlatTemplate* ft = objTemplate(o);
      for (const ParsedAttribute& a : attrs) {
        const TemplateRow* row = ft != nullptr ? ft->find(a.type) : nullptr;
        if (row == nullptr || !(row->flags & kSecret)) continue;
        Bytes plain;
        // A value that does not decrypt stays as read.
        if (crxAes256Cbc(slot.ks, false, slot.ksKey, slot.guid, a.value.data(), a.value.size(), &plain))
          objSet(o, a.type, plain.data(), plain.size());
        wipeBytes(plain);
      }
    }
    for (auto& a : attrs) wipeBytes(a.value);
    llWriteHold(&slot.tokenObjects);
    const bool ok = llAppend(&slot.tokenObjects, o);
    llWriteRelease(&slot.tokenObjects);
    if (!ok) discardObject(o);
  }
  wipe(slot.ksKey, sizeof slot.ksKey);
  return CKR_OK;
}
}  // namespace

CK_RV ksVerifyPin(TokenSlot& slot, int slotId, bool so, const unsigned char* pinValue) {
  const std::string path = slotPath(slotId, ".kst");
  int fd = openKeystore(path, true, false);
  if (fd < 0) return CKR_CRYPTOKI_NOT_INITIALIZED;
  std::string h = readHeader(fd);
  slot.version = headerVersion(h);
  slot.oldSections = static_cast<unsigned char>(h[oReserved]);
  if (!parseGuid(h.data() + oGuid, slot.guid)) std::memset(slot.guid, 0, sizeof slot.guid);
  const size_t failsAt = so ? oSoFails : oUserFails;
  unsigned fails = static_cast<unsigned char>(h[failsAt]);
  uint32_t& slotFails = so ? slot.soFails : slot.userFails;
  slotFails = fails;
  if (fails > kPinTries) {
    releaseFd(fd);
    return CKR_PIN_LOCKED;
  }
  const char* verifier = h.data() + (so ? oSoVerifier : oUserVerifier);
  if (allZero(verifier, 32) || h[so ? oSoFlag : oUserFlag] == 0) {
    releaseFd(fd);
    return so ? CKR_CRYPTOKI_NOT_INITIALIZED : CKR_USER_PIN_NOT_INITIALIZED;
  }
  unsigned char computed[32];
  CK_RV rv = CKR_OK;
  if (!crxSha256(slot.ks, {{pinValue, kPinValue}}, computed)) {
    rv = CKR_FUNCTION_FAILED;
  } else {
    unsigned char d = 0;
    for (int i = 0; i < 32; ++i) d |= computed[i] ^ static_cast<unsigned char>(verifier[i]);
    if (d != 0) {
      if (fails < 255) ++fails;
      rv = CKR_PIN_INCORRECT;
    } else {
      fails = 0;
      if (so) {
        slot.soIn = true;
        std::memcpy(slot.soPin, pinValue, kPinValue);
        slot.haveSoPin = true;
      } else {
        slot.userIn = true;
        std::memcpy(slot.userPin, pinValue, kPinValue);
        slot.haveUserPin = true;
      }
      std::memcpy(slot.wrapped, h.data() + (so ? oSoWrapped : oUserWrapped), kWrapped);
      slot.wrappedVersion = sectionVersion(slot, so);
    }
    slotFails = fails;
    // The count sits outside the digest: one byte written in place.
    const char b = static_cast<char>(fails);
    if (rv != CKR_FUNCTION_FAILED && pwrite(fd, &b, 1, static_cast<off_t>(failsAt)) == 1) fsync(fd);
  }
  releaseFd(fd);
  wipe(computed, sizeof computed);
  return rv;
}

bool ksWipeAndDelete(TokenSlot& slot, int slotId) {
  (void)slot;
  const std::string path = slotPath(slotId, ".kst");
  int fd = openKeystore(path, true, false);
  if (fd < 0) return false;
  bool whole = false;  // every old byte overwritten and on the disk
  struct stat st;
  if (fstat(fd, &st) == 0) {
    const char zeros[2048] = {};
    off_t off = 0;
    while (off < st.st_size) {
      const size_t n = static_cast<size_t>(std::min<off_t>(sizeof zeros, st.st_size - off));
      if (pwrite(fd, zeros, n, off) != static_cast<ssize_t>(n)) break;
      off += static_cast<off_t>(n);
    }
    whole = off >= st.st_size && fsync(fd) == 0;
  }
  // Each later step still runs when one fails: the truncation gives back the blocks
  // and the name goes, so no reader can take the old file for a keystore.
  if (ftruncate(fd, 0) != 0) whole = false;
  releaseFd(fd);
  if (unlink(path.c_str()) != 0) whole = false;
  return whole;
}

}  // namespace tok
