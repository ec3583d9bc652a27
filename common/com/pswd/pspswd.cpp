// The password file "KVT.PWD".  Every rewrite takes the lock file, builds the whole new
// file in a temporary file beside the old one (with the old one's owner and group; 0600
// after a new password, else the old permissions), syncs it and renames it over the old one, so a
// crash leaves either the old or the new file, and two processes rewriting at once do not
// lose one's record.  Where the folder takes neither the lock file nor the temporary file
// (a file made writable for a user in a folder the user cannot write), the file is
// rewritten in place.  A damaged record stops a rewrite (165) instead of dropping the
// records behind it.
#include "common/com/pswd/pspswd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/enc/crypto.h"
#include "common/enc/descrypt.h"
#include "common/fio/fiorest.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/com/pswd/psident.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"

namespace {

const char kFileName[] = "KVT.PWD";
const char kDefaultDir[] = "/etc/vorn/";

bool isOther(char type) { return PasswordFile::isOtherType(type); }

void clearOut(char type, char* out) {
  if (out) encWipe(out, type == PSWD_ENCRKEY ? PSWD_SLOT * PSWD_ENCR_SLOTS : PSWD_BUF);
}

// One record held in memory while the file is rewritten.
struct Entry {
  int include = 0;
  passwordRecord hdr{};
  std::string fields;  // the five fields back to back
  ~Entry() {
    if (!fields.empty()) encWipe(&fields[0], fields.size());
  }
};

// The DES-56 one-shot cipher of the records.
int desCipher(char dir, const unsigned char* key, const unsigned char* in, unsigned len, unsigned char* out) {
  DESCrypt des;
  unsigned outLen = 0;
  if (len == 0) return 0;
  return des.cipherData(dir, const_cast<unsigned char*>(key), const_cast<unsigned char*>(in), len, out, &outLen);
}

bool readAll(FILE* f, void* p, size_t n) { return n == 0 || fread(p, 1, n, f) == n; }

// Collects every record of an open file (after its header) into entries.  False at a
// damaged record or a read error; entries then holds the records before it.
bool makePswdList(FILE* f, std::vector<Entry>& entries, char type, const char* node, const char* server,
                  bool* savedFound) {
  pwfRecordData rec;
  for (;;) {
    pwfReadResult r = pwfReadRecord(f, &rec);
    if (r == PWF_REC_END) break;
    if (r == PWF_REC_DAMAGED) {
      encWipe(&rec, sizeof rec);
      return false;
    }
    Entry e;
    e.hdr = rec.hdr;
    e.fields.append(rec.userId, rec.hdr.userIdLen);
    e.fields.append(rec.serverName, rec.hdr.serverLen);
    e.fields.append(rec.nodeName, rec.hdr.nodeLen);
    e.fields.append(reinterpret_cast<char*>(rec.encryptCheck), rec.hdr.checkLen);
    e.fields.append(reinterpret_cast<char*>(rec.password), rec.hdr.passwordLen);
    if (static_cast<char>(rec.hdr.type) == type) {
      const bool serverEq = strcmp(rec.serverName, server) == 0;
      const bool nodeEq = strcmp(rec.nodeName, node) == 0;
      e.include = isOther(type) ? serverEq : (serverEq && nodeEq);
      if (savedFound && !*savedFound) {
        for (unsigned char lead : {PWF_SAVED_ORIG, PWF_SAVED_CONV}) {
          if (static_cast<unsigned char>(rec.serverName[0]) == lead &&
              static_cast<unsigned char>(rec.nodeName[0]) == lead && strcmp(rec.serverName + 1, server) == 0 &&
              strcmp(rec.nodeName + 1, node) == 0)
            *savedFound = true;
        }
      }
    }
    entries.push_back(std::move(e));
  }
  encWipe(&rec, sizeof rec);
  return !ferror(f);
}

bool writeRecord(FILE* f, const passwordRecord& hdr, const std::string& fields) {
  unsigned char h[PWF_RECHDR_LEN];
  pwfPackHeader(hdr, h);
  return fwrite(h, 1, sizeof h, f) == sizeof h &&
         (fields.empty() || fwrite(fields.data(), 1, fields.size(), f) == fields.size());
}

// Builds the fields of a record.
std::string makeFields(const char* userId, const std::string& server, const std::string& node,
                       const unsigned char* check, unsigned checkLen, const unsigned char* pswd, unsigned pswdLen,
                       passwordRecord* hdr) {
  hdr->userIdLen = static_cast<uint32_t>(strlen(userId));
  hdr->serverLen = static_cast<uint32_t>(server.size());
  hdr->nodeLen = static_cast<uint32_t>(node.size());
  hdr->checkLen = checkLen;
  hdr->passwordLen = pswdLen;
  std::string s(userId);
  s += server;
  s += node;
  s.append(reinterpret_cast<const char*>(check), checkLen);
  s.append(reinterpret_cast<const char*>(pswd), pswdLen);
  return s;
}

// The lock file, held with flock for the life of the object.
class FileLock {
 public:
  explicit FileLock(const char* name) {
    fd = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~FileLock() {
    if (fd >= 0) close(fd);
  }
  bool held() const { return fd >= 0; }

 private:
  int fd = -1;
};

}  // namespace

void pwfPackHeader(const passwordRecord& rec, unsigned char out[PWF_RECHDR_LEN]) {
  out[0] = rec.type;
  out[1] = rec.marker;
  out[2] = rec.version;
  SetFour(out + 3, rec.userIdLen);
  SetFour(out + 7, rec.serverLen);
  SetFour(out + 11, rec.nodeLen);
  SetFour(out + 15, rec.checkLen);
  SetFour(out + 19, rec.passwordLen);
}

void pwfUnpackHeader(const unsigned char in[PWF_RECHDR_LEN], passwordRecord* rec) {
  rec->type = in[0];
  rec->marker = in[1];
  rec->version = in[2];
  rec->userIdLen = GetFour(in + 3);
  rec->serverLen = GetFour(in + 7);
  rec->nodeLen = GetFour(in + 11);
  rec->checkLen = GetFour(in + 15);
  rec->passwordLen = GetFour(in + 19);
}

pwfReadResult pwfReadRecord(FILE* f, pwfRecordData* rec) {
  memset(rec, 0, sizeof *rec);
  unsigned char h[PWF_RECHDR_LEN];
  size_t got = fread(h, 1, sizeof h, f);
  if (got == 0) return PWF_REC_END;
  if (got != sizeof h) return PWF_REC_DAMAGED;
  pwfUnpackHeader(h, &rec->hdr);
  if (rec->hdr.marker != PWF_MARKER) return PWF_REC_DAMAGED;
  const passwordRecord& r = rec->hdr;
  if (r.userIdLen > PWF_FIELD_MAX || r.serverLen > PWF_FIELD_MAX || r.nodeLen > PWF_FIELD_MAX ||
      r.checkLen > PWF_FIELD_MAX || r.passwordLen > PWF_FIELD_MAX) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "One or more fields are larger than expected!\n");
    return PWF_REC_DAMAGED;
  }
  struct {
    void* p;
    uint32_t n;
    const char* what;
  } const fields[] = {{rec->userId, r.userIdLen, "Could not read user ID.\n"},
                      {rec->serverName, r.serverLen, "Could not read server name.\n"},
                      {rec->nodeName, r.nodeLen, "Could not read node name.\n"},
                      {rec->encryptCheck, r.checkLen, "Could not read encryptCheck.\n"},
                      {rec->password, r.passwordLen, "Could not read password.\n"}};
  for (const auto& fd : fields) {
    if (!readAll(f, fd.p, fd.n)) {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s", fd.what);
      return PWF_REC_DAMAGED;
    }
  }
  return PWF_REC_OK;
}

psPasswordFile::psPasswordFile(const clientOptions* options) { setPasswordFile(options); }

psPasswordFile::psPasswordFile(const char* name) {
  setName(name);
  authorized = isWriteable();
}

psPasswordFile::~psPasswordFile() {
  if (fileName) zorFree(fileName, trSrcFile, __LINE__);
}

void psPasswordFile::setName(const char* name) {
  if (fileName) zorFree(fileName, trSrcFile, __LINE__);
  fileName = nullptr;
  size_t n = strlen(name) + 1;
  fileName = static_cast<char*>(zorMalloc(n, trSrcFile, __LINE__));
  if (fileName) memcpy(fileName, name, n);
}

int psPasswordFile::setPasswordFile(const clientOptions* options) {
  const char* dir = (options && options->passwordDir[0]) ? options->passwordDir : kDefaultDir;
  std::string name(dir);
  if (name.empty() || name.back() != '/') name += '/';
  name += kFileName;
  setName(name.c_str());
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "Password file is %s\n", fileName ? fileName : "");
  authorized = isWriteable();
  return fileName ? 0 : RC_NO_MEMORY;
}

void psPasswordFile::getLockFileName(char* out) {
  std::string s;
  const char* name = fileName ? fileName : "";
  const char* at = strstr(name, kFileName);
  if (at && strlen(name) >= sizeof kFileName - 1) s.assign(name, strlen(name) - (sizeof kFileName - 1));
  else s = kDefaultDir;
  if (s.empty() || s.back() != '/') s += '/';
  s += "kvtpswd.lck";
  strcpy(out, s.c_str());
}

FILE* psPasswordFile::psOpenPswdFile(const char* name, const char* mode) {
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "psOpenPswdFile(): %s, mode %s\n", name, mode);
  struct stat before;
  if (lstat(name, &before) == 0) {
    if (!S_ISREG(before.st_mode)) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_PASSWORD, "Password file is a symbolic link\n");
      return nullptr;
    }
    if (before.st_nlink > 1) {
      trLogDiagMsg(trSrcFile, __LINE__, TR_PASSWORD, "Password file has multiple hard links\n");
      return nullptr;
    }
  } else if (errno == ENOENT) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "password file does not exist \n");
  } else {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "lstat() of the password file failed: errno %d (%s)\n", errno,
             strerror(errno));
    return nullptr;
  }
  int flags = O_NOFOLLOW | O_CLOEXEC;
  if (mode[0] == 'r') flags |= strchr(mode, '+') ? O_RDWR : O_RDONLY;
  else flags |= O_RDWR | O_CREAT | O_EXCL;  // "wx": a new file only
  int fd = open(name, flags, 0600);
  if (fd < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_PASSWORD,
                 "fopen() for password file failed with errno = %d (reason: %s)!\n", errno, strerror(errno));
    return nullptr;
  }
  struct stat after;
  if (fstat(fd, &after) != 0) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "fstat() of the password file failed: errno %d (%s)\n", errno,
             strerror(errno));
    close(fd);
    return nullptr;
  }
  if (mode[0] == 'r' && (after.st_dev != before.st_dev || after.st_ino != before.st_ino || after.st_nlink > 1)) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_PASSWORD, "Password file was changed\n");
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, mode[0] == 'r' ? (strchr(mode, '+') ? "rb+" : "rb") : "wb+");
  if (!f) close(fd);
  return f;
}

bool psPasswordFile::writeHeader(FILE* f) {
  unsigned char h[PWF_HEADER_LEN] = {};
  char* text = nullptr;
  nlsprintf(&text, 11342);
  if (text) {
    size_t n = strlen(text);
    memcpy(h, text, n < sizeof h ? n : sizeof h);
    zorFree(text, trSrcFile, __LINE__);
  }
  return fwrite(h, 1, sizeof h, f) == sizeof h;
}

int psPasswordFile::readRecord(FILE* f, passwordRecord* rec, char* userId, char* nodeName, char* serverName,
                               unsigned char* encryptCheck, unsigned char* password) {
  pwfRecordData d;
  if (pwfReadRecord(f, &d) != PWF_REC_OK) {
    encWipe(&d, sizeof d);
    return 0;
  }
  *rec = d.hdr;
  memcpy(userId, d.userId, PWF_FIELD_MAX + 1);
  memcpy(nodeName, d.nodeName, PWF_FIELD_MAX + 1);
  memcpy(serverName, d.serverName, PWF_FIELD_MAX + 1);
  memcpy(encryptCheck, d.encryptCheck, PWF_FIELD_MAX + 1);
  memcpy(password, d.password, PWF_FIELD_MAX + 1);
  encWipe(&d, sizeof d);
  return static_cast<int>(PWF_RECHDR_LEN + rec->userIdLen + rec->serverLen + rec->nodeLen + rec->checkLen +
                          rec->passwordLen);
}

// The probe opens an existing file without creating or truncating it, and removes only
// a file it has just created itself: removing any file of size 0 could remove the file
// another process has just truncated for its rewrite, and its passwords with it.
bool psPasswordFile::isWriteable() {
  if (!fileName) return false;
  psMutexLock(&pwMutex, 1);
  bool ok = false;
  int fd = open(fileName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    ok = true;
    close(fd);
  } else if (errno == ENOENT) {
    fd = open(fileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ok = true;
      close(fd);
      unlink(fileName);
    }
  }
  psMutexUnlock(&pwMutex);
  return ok;
}

// Gives the new file at fd the owner and group of the file it replaces, and its
// permissions unless ownerOnly (a new password: 0600; a new file: 0600).  A root program
// rewriting for another user must not hand the file to itself; when the owner cannot be
// kept (a caller without the right) the rewrite goes on, as losing a password the server
// already took would be worse.
static void keepOwnerAndMode(const char* fileName, int fd, bool ownerOnly) {
  struct stat old, now;
  if (lstat(fileName, &old) != 0 || !S_ISREG(old.st_mode)) {
    fchmod(fd, 0600);
    return;
  }
  if (fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0)
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "rewrite: cannot keep owner %d:%d: %s\n", static_cast<int>(old.st_uid),
             static_cast<int>(old.st_gid), strerror(errno));
  fchmod(fd, ownerOnly ? 0600 : (old.st_mode & 0777));
}

// Writes the header and the records to f and closes it: true when all of it reached the disk.
static bool writeWhole(FILE* f, const std::vector<std::pair<passwordRecord, std::string>>& records) {
  bool ok = psPasswordFile::writeHeader(f);
  for (const auto& r : records) ok = ok && writeRecord(f, r.first, r.second);
  ok = fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  return fclose(f) == 0 && ok;
}

// Rewrites the file where it stands (truncated, then written), for a folder that takes no
// temporary file; 0, 165 or -1.
static int rewriteInPlace(const char* fileName, const std::vector<std::pair<passwordRecord, std::string>>& records,
                          bool ownerOnly) {
  int fd = open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "rewrite: cannot reopen %s: %s\n", fileName, strerror(errno));
    return -1;
  }
  if (ownerOnly) fchmod(fd, 0600);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    return -1;
  }
  if (!writeWhole(f, records)) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: failed to write password record or data\n", "rewriteInPlace");
    return RC_WRITE_FAILED;
  }
  return 0;
}

// Rewrites the file through a temporary file: the records of entries (each with its
// own fields) followed by the extra records; 0, 165 or -1.
static int rewriteFile(const char* fileName, const std::vector<std::pair<passwordRecord, std::string>>& records,
                       bool ownerOnly) {
  std::string tmp = std::string(fileName) + ".XXXXXX";
  int fd = mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "rewrite: cannot create %s: %s; rewriting in place\n", tmp.c_str(),
             strerror(errno));
    return rewriteInPlace(fileName, records, ownerOnly);
  }
  keepOwnerAndMode(fileName, fd, ownerOnly);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return -1;
  }
  if (!writeWhole(f, records)) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: failed to write password record or data\n", "rewriteFile");
    unlink(tmp.c_str());
    return RC_WRITE_FAILED;
  }
  if (rename(tmp.c_str(), fileName) != 0) {
    unlink(tmp.c_str());
    return RC_WRITE_FAILED;
  }
  return 0;
}

// Onto out, the two saved copies of the encryption-key record e that is replaced for the
// first time: the record unchanged under its names led by 0x01, and in the current format
// under its names led by 0x02.  k is the current key, v1key the version-1 key (null when
// none can be made).  0 or the cipher's failure.
static int addSavedCopies(const Entry& e, const unsigned char* k, const unsigned char* v1key, const char* nodeName,
                          std::vector<std::pair<passwordRecord, std::string>>* out) {
  const char* fn = "psPasswordFile::writePassword";
  const passwordRecord& h = e.hdr;
  const char* p = e.fields.data();
  std::string uid(p, h.userIdLen), srv(p + h.userIdLen, h.serverLen), nod(p + h.userIdLen + h.serverLen, h.nodeLen);
  std::string chk(p + h.userIdLen + h.serverLen + h.nodeLen, h.checkLen);
  std::string pw(p + h.userIdLen + h.serverLen + h.nodeLen + h.checkLen, h.passwordLen);
  const unsigned nLen = static_cast<unsigned>(strlen(nodeName));
  int rc = 0;
  if (srv.size() + 1 > PWF_FIELD_MAX || nod.size() + 1 > PWF_FIELD_MAX) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: no saved copies: a prefixed name would exceed %d bytes\n", fn,
             PWF_FIELD_MAX);
  } else {
    passwordRecord c1 = h;
    std::string f1 = makeFields(uid.c_str(), std::string(1, '\x01') + srv, std::string(1, '\x01') + nod,
                                reinterpret_cast<const unsigned char*>(chk.data()), h.checkLen,
                                reinterpret_cast<const unsigned char*>(pw.data()), h.passwordLen, &c1);
    out->emplace_back(c1, f1);
    // The copy in the current format: deciphered with the key of its version, as the
    // version-1 key would decipher a version-3 record into a wrong saved key.
    unsigned char plain[PWF_FIELD_MAX + 1] = {}, again[PWF_FIELD_MAX + 1] = {}, check[PWF_FIELD_MAX + 1] = {};
    const unsigned char* from = h.version == PWF_VERSION_OLD ? v1key : k;
    if (!from) {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: no current-format saved copy: no version-1 key\n", fn);
    } else if ((rc = desCipher(0, from, reinterpret_cast<const unsigned char*>(pw.data()), h.passwordLen, plain)) ==
                   0 &&
               (rc = desCipher(1, k, plain, h.passwordLen, again)) == 0 &&
               (rc = desCipher(1, k, reinterpret_cast<const unsigned char*>(nodeName), nLen, check)) == 0) {
      passwordRecord c2{PSWD_ENCRKEY, PWF_MARKER, PWF_VERSION, 0, 0, 0, 0, 0};
      out->emplace_back(c2, makeFields("NULL", std::string(1, '\x02') + srv, std::string(1, '\x02') + nod, check,
                                       nLen, again, h.passwordLen, &c2));
    }
    encWipe(plain, sizeof plain);
    encWipe(again, sizeof again);
  }
  encWipe(&pw[0], pw.size());
  return rc;
}

// Message 1834 for a file or folder the write cannot make or open.
static void logCannotWrite(const char* what) {
  char* m = nullptr;
  nlLogsprintf(&m, 1834, what);
  if (m) zorFree(m, trSrcFile, __LINE__);
}

int psPasswordFile::writePassword(char type, const char* password, const char* nodeName, const char* serverName,
                                  unsigned char* key) {
  const char* fn = "psPasswordFile::writePassword";
  if (!fileName || !password || !nodeName || !serverName) return RC_INVALID_PARM;
  const size_t pLen = strlen(password), nLen = strlen(nodeName), sLen = strlen(serverName);
  // A longer field would be written with a length every reader takes for damage, which
  // hides that record and every later one.
  if (pLen > PWF_FIELD_MAX || nLen > PWF_FIELD_MAX || sLen > PWF_FIELD_MAX) return RC_INVALID_PARM;
  unsigned char k[16];
  if (isOther(type) && key) memcpy(k, key, 16);
  else psCreateCryptoKey(k, const_cast<char*>(nodeName));

  // The directory, made when missing.
  std::string dir(fileName);
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos) {
    dir.resize(slash + 1);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
      if (errno != ENOENT || fioBuildPath(dir.c_str()) != 0) {
        logCannotWrite(dir.c_str());
        encWipe(k, sizeof k);
        return -1;
      }
    }
  }
  char lockName[1400];
  getLockFileName(lockName);
  FileLock lock(lockName);
  if (!lock.held())
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: cannot take the lock file %s; going on without it\n", fn,
             lockName);

  std::vector<Entry> entries;
  bool savedFound = false;
  int rc = 0;
  struct stat st;
  if (lstat(fileName, &st) == 0) {
    FILE* f = psOpenPswdFile(fileName, "rb");
    if (!f) {
      logCannotWrite(fileName);
      encWipe(k, sizeof k);
      return -1;
    }
    unsigned char header[PWF_HEADER_LEN];
    if (fread(header, 1, sizeof header, f) != sizeof header)
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: short header, but it's OK\n", fn);
    const bool whole = makePswdList(f, entries, type, nodeName, serverName, &savedFound);
    fclose(f);
    if (!whole) {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: the file holds a damaged record; it is left as it is\n", fn);
      encWipe(k, sizeof k);
      return RC_WRITE_FAILED;
    }
  } else if (errno != ENOENT) {
    logCannotWrite(fileName);
    encWipe(k, sizeof k);
    return -1;
  }

  std::vector<std::pair<passwordRecord, std::string>> out;
  unsigned char v1key[16];
  const bool haveV1 = psOldCryptoKey(v1key, PWF_VERSION_OLD) == 1;
  for (const Entry& e : entries) {
    if (!e.include) {
      out.emplace_back(e.hdr, e.fields);
      continue;
    }
    if (savedFound || type != PSWD_ENCRKEY) continue;
    // The first replacement of an encryption-key record keeps two saved copies.
    if ((rc = addSavedCopies(e, k, haveV1 ? v1key : nullptr, nodeName, &out)) != 0) {
      encWipe(v1key, sizeof v1key);
      encWipe(k, sizeof k);
      return rc;
    }
  }
  encWipe(v1key, sizeof v1key);

  unsigned char check[PWF_FIELD_MAX + 1] = {}, enc[PWF_FIELD_MAX + 1] = {};
  if ((rc = desCipher(1, k, reinterpret_cast<const unsigned char*>(nodeName), static_cast<unsigned>(nLen), check)) !=
      0) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: Failed to encrypt nodename rc = %d\n", fn, rc);
  } else if ((rc = desCipher(1, k, reinterpret_cast<const unsigned char*>(password), static_cast<unsigned>(pLen),
                             enc)) == 0) {
    passwordRecord nh{static_cast<unsigned char>(type), PWF_MARKER, PWF_VERSION, 0, 0, 0, 0, 0};
    out.emplace_back(nh, makeFields("NULL", serverName, nodeName, check, static_cast<unsigned>(nLen), enc,
                                    static_cast<unsigned>(pLen), &nh));
    out.back().first = nh;
    rc = rewriteFile(fileName, out, true);
    if (rc == -1) logCannotWrite(fileName);
  }
  for (auto& r : out)
    if (!r.second.empty()) encWipe(&r.second[0], r.second.size());
  encWipe(enc, sizeof enc);
  encWipe(k, sizeof k);
  if (rc) TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: caught rc %d\n", fn, rc);
  return rc;
}

// Into the slots after the current password: the saved copy in the current format (conv),
// then the unchanged saved copy (orig), each when the file holds it; k is the current key.
static void readSavedCopies(const pwfRecordData* conv, const pwfRecordData* orig, const unsigned char* k, char* out) {
  unsigned slot = 1;
  if (conv && conv->hdr.version == PWF_VERSION && conv->hdr.passwordLen > 0) {
    desCipher(0, k, conv->password, conv->hdr.passwordLen, reinterpret_cast<unsigned char*>(out + PSWD_SLOT));
    ++slot;
  }
  // The unchanged copy is deciphered with the key of its own version: the version-1 key
  // would make a wrong key of a copy of a version-3 record.
  unsigned char v1[16] = {};
  const bool old = orig && orig->hdr.version == PWF_VERSION_OLD;
  if (orig && orig->hdr.passwordLen > 0 && (!old || psOldCryptoKey(v1, PWF_VERSION_OLD) == 1))
    desCipher(0, old ? v1 : k, orig->password, orig->hdr.passwordLen,
              reinterpret_cast<unsigned char*>(out + slot * PSWD_SLOT));
  encWipe(v1, sizeof v1);
}

int psPasswordFile::readPassword(char type, char* out, char* nodeName, const char* serverName, unsigned char* key,
                                 bool convert) {
  const char* fn = "psPasswordFile::readPassword";
  if (!out || !nodeName || !serverName || !fileName) return RC_INVALID_PARM;
  clearOut(type, out);
  unsigned char k[16];
  if (isOther(type) && key) memcpy(k, key, 16);
  else psCreateCryptoKey(k, nodeName);
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: %s password for node '%s', server '%s'\n", fn,
           type == PSWD_NODE ? "Server" : type == PSWD_ENCRKEY ? "Encryption" : isOther(type) ? "Other Type" : "Unknown",
           nodeName, serverName);
  FILE* f = psOpenPswdFile(fileName, "rb");
  if (!f) {
    encWipe(k, sizeof k);
    return PSWD_RC_NONE;
  }
  unsigned char header[PWF_HEADER_LEN];
  if (fread(header, 1, sizeof header, f) != sizeof header)
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: the file is shorter than its header\n", fn);
  pwfRecordData rec, cur, saved1, saved2;
  bool haveCur = false, have1 = false, have2 = false;
  memset(&cur, 0, sizeof cur);
  memset(&saved1, 0, sizeof saved1);
  memset(&saved2, 0, sizeof saved2);
  while (pwfReadRecord(f, &rec) == PWF_REC_OK) {
    if (static_cast<char>(rec.hdr.type) != type) continue;
    if (type == PSWD_ENCRKEY) {
      if (strcmp(rec.serverName, serverName) == 0 && strcmp(rec.nodeName, nodeName) == 0) {
        cur = rec;
        haveCur = true;
      } else {
        for (unsigned char lead : {PWF_SAVED_ORIG, PWF_SAVED_CONV}) {
          if (static_cast<unsigned char>(rec.serverName[0]) == lead &&
              static_cast<unsigned char>(rec.nodeName[0]) == lead && strcmp(rec.serverName + 1, serverName) == 0 &&
              strcmp(rec.nodeName + 1, nodeName) == 0) {
            if (lead == PWF_SAVED_ORIG) saved1 = rec, have1 = true;
            else saved2 = rec, have2 = true;
          }
        }
      }
      continue;
    }
    if (strcmp(rec.serverName, serverName) != 0) continue;
    if (!isOther(type) && strcmp(rec.nodeName, nodeName) != 0) continue;
    if (isOther(type)) strcpy(nodeName, rec.nodeName);
    cur = rec;
    haveCur = true;
    break;
  }
  fclose(f);
  encWipe(&rec, sizeof rec);
  int rc = 0;
  if (!haveCur) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: No record found.\n", fn);
    rc = PSWD_RC_NONE;
  } else if (cur.hdr.version == PWF_VERSION_OLD) {
    unsigned char v1[16];
    if (type == PSWD_ENCRKEY && !convert) {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__,
               "%s: Encryption key password - ignoring it (will prompt the user).\n", fn);
      rc = PSWD_RC_NONE;
    } else if (psOldCryptoKey(v1, PWF_VERSION_OLD) != 1) {
      rc = PSWD_RC_NONE;
    } else if ((rc = desCipher(0, v1, cur.password, cur.hdr.passwordLen, reinterpret_cast<unsigned char*>(out))) ==
               0) {
      out[cur.hdr.passwordLen] = '\0';
      rc = writePassword(type, out, nodeName, serverName, key);
      if (rc == 0 && type == PSWD_ENCRKEY) nlprintf(2218, nodeName, serverName);
    }
    encWipe(v1, sizeof v1);
  } else if (cur.hdr.version == PWF_VERSION) {
    unsigned char check[PWF_FIELD_MAX + 1] = {};
    rc = desCipher(0, k, cur.password, cur.hdr.passwordLen, reinterpret_cast<unsigned char*>(out));
    if (rc == 0) rc = desCipher(0, k, cur.encryptCheck, cur.hdr.checkLen, check);
    if (rc == 0 && (cur.hdr.checkLen != strlen(cur.nodeName) || memcmp(check, cur.nodeName, cur.hdr.checkLen) != 0)) {
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: Failed to decrypt the nodename.  Expected '%s' got '%s'\n", fn,
               cur.nodeName, reinterpret_cast<const char*>(check));
      char* m = nullptr;
      nlLogsprintf(&m, 9180, cur.nodeName);
      if (m) zorFree(m, trSrcFile, __LINE__);
      GlobalRC::Instance()->set(9180);
      rc = PSWD_RC_NONE;
    }
    if (rc == 0 && type == PSWD_ENCRKEY) {
      if (cur.hdr.passwordLen < PSWD_SLOT) out[cur.hdr.passwordLen] = '\0';
      readSavedCopies(have2 ? &saved2 : nullptr, have1 ? &saved1 : nullptr, k, out);
    } else if (rc == 0) {
      out[cur.hdr.passwordLen] = '\0';
    }
    encWipe(check, sizeof check);
  } else {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: Unsupported record version: %d\n", fn, cur.hdr.version);
    rc = PSWD_RC_NONE;
  }
  if (rc != 0) clearOut(type, out);
  encWipe(&cur, sizeof cur);
  encWipe(&saved1, sizeof saved1);
  encWipe(&saved2, sizeof saved2);
  encWipe(k, sizeof k);
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "Exiting %s with rc = %d\n", fn, rc);
  return rc;
}

int psPasswordFile::readEncrkeyList(char* nodeName, const char* serverName, unsigned char*, LinkedList_t** list,
                                    bool convert) {
  const char* fn = "psPasswordFile::readEncrkeyList";
  if (!list || !nodeName || !serverName) return RC_INVALID_PARM;
  *list = new_LinkedList(free, 0);
  if (!*list) {
    TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: no memory to create linked list, exiting.\n", fn);
    return RC_NO_MEMORY;
  }
  std::vector<std::string> servers;
  if (FILE* f = psOpenPswdFile(fileName, "rb")) {
    unsigned char header[PWF_HEADER_LEN];
    if (fread(header, 1, sizeof header, f) == sizeof header) {
      pwfRecordData rec;
      while (pwfReadRecord(f, &rec) == PWF_REC_OK)
        if (rec.hdr.type == PSWD_ENCRKEY) servers.emplace_back(rec.serverName);
      encWipe(&rec, sizeof rec);
    }
    fclose(f);
  }
  unsigned found = 0;
  for (const std::string& s : servers) {
    char slots[PSWD_SLOT * PSWD_ENCR_SLOTS];
    if (readPassword(PSWD_ENCRKEY, slots, nodeName, s.c_str(), nullptr, convert) == 0) {
      for (unsigned i = 0; i < PSWD_ENCR_SLOTS; ++i) {
        const char* slot = slots + i * PSWD_SLOT;
        if (!slot[0]) continue;
        char* copy = static_cast<char*>(calloc(1, PSWD_SLOT + 1));
        if (!copy) continue;
        memcpy(copy, slot, PSWD_SLOT);
        if (i == 0 && s == serverName) (*list)->llInsertAtTop(*list, copy);
        else (*list)->llInsertAtBottom(*list, copy);
        ++found;
      }
    }
    encWipe(slots, sizeof slots);
  }
  TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "%s: found %d encryption keys for node.\n", fn, found);
  return found ? 0 : PSWD_RC_NONE;
}

int psPasswordFile::deletePassword(char type, const char* nodeName, const char* serverName) {
  if (!fileName || !nodeName || !serverName) return RC_INVALID_PARM;
  psMutexLock(&pwMutex, 1);
  char lockName[1400];
  getLockFileName(lockName);
  int rc = 0;
  {
    FileLock lock(lockName);
    if (!lock.held())
      TRACE_VA(TR_PASSWORD, trSrcFile, __LINE__, "deletePassword: cannot take the lock file %s; going on without it\n",
               lockName);
    FILE* f = psOpenPswdFile(fileName, "rb");
    if (!f) {
      rc = PSWD_RC_NONE;
    } else {
      std::vector<Entry> entries;
      unsigned char header[PWF_HEADER_LEN];
      size_t got = fread(header, 1, sizeof header, f);
      (void)got;
      const bool whole = makePswdList(f, entries, type, nodeName, serverName, nullptr);
      fclose(f);
      if (!whole) {
        rc = RC_WRITE_FAILED;
      } else if (entries.empty()) {
        unlink(fileName);
      } else {
        std::vector<std::pair<passwordRecord, std::string>> keep;
        for (const Entry& e : entries)
          if (!e.include) keep.emplace_back(e.hdr, e.fields);
        rc = rewriteFile(fileName, keep, false);
        for (auto& r : keep)
          if (!r.second.empty()) encWipe(&r.second[0], r.second.size());
      }
    }
  }
  psMutexUnlock(&pwMutex);
  return rc;
}
