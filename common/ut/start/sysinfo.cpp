// System-information report: section headings, the items and their platform parts.
#include "common/ut/start/sysinfo.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/enc/crypto.h"
#include "common/fio/fiorec.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/base/optshared.h"
#include "common/unx/statguard.h"
#include "common/ut/trace.h"

// Writes a text report about the machine and the client to a stream the caller supplies, one
// section per item. An item function traces its entry, runs its platform part, adds a blank line
// and returns 0; a platform part writes the heading and then the contents. File sections go
// through siWriteFile, which can pass the text through SecretMask so that secret option values
// never reach the report, and file listings go through a recursive walk. Failures met on the way
// are mostly written as text into the report, not returned. The paths and the include-exclude
// lines come from siGetSources.
extern char** environ;

namespace {

// Listed by the FILE item when its operand is null or empty.
const char kInstallDir[] = "/opt/vantor/kvt/client/ba/bin";
// Size of the heap buffer in siWriteFile. It bounds one read, not the length of a line.
constexpr size_t kLineBuf = 32768;

// The name is joined to the text by literal concatenation, so it must be a string literal. It
// becomes part of the format, so it must hold no percent sign.
#define SI_ENTER(name) TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering " name "()\n")
#define SI_EXIT(name) TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Exiting " name "()\n")

const char* orEmpty(const char* s) { return s ? s : ""; }

// Masks the values of secret options in a text fed to it in pieces, the way the options
// file reader splits a line: blanks, a keyword, blanks, the value up to the line end.  The
// value of an option the option table marks secret (the keyword may be abbreviated), or of
// a keyword it does not know that ends in PASSWORD, becomes "********" and a line end, and
// the rest of its line is dropped, wherever the pieces are cut.
class SecretMask {
 public:
  // Runs one state machine over the bytes and hands the text to keep to emit in runs, as few calls
  // as possible. The state and the keyword live in members, so a keyword or value may be split
  // between calls: "PASS" then "WORD abc\n" gives "PASS", "WORD ", and the mask. Use one object
  // per text and feed the pieces in order.
  template <typename Emit>
  void feed(const char* p, size_t n, Emit&& emit) {
    size_t run = 0;  // start of the bytes still to be copied
    for (size_t i = 0; i < n; ++i) {
      const char c = p[i];
      if (c == '\n') {
        // In any other state the line end stays in the pending run and is copied with it. After a
        // masked value the mask has already written one, so copying this one too would add an
        // empty line.
        if (state_ == Drop) run = i + 1;  // the mask carried the line end
        state_ = Lead;
        kwLen_ = 0;
        continue;
      }
      const bool isBlank = std::isspace(static_cast<unsigned char>(c)) != 0;
      switch (state_) {
        case Lead:
        case Keyword:
          if (!isBlank) {
            // Beyond 64 characters head_ stops filling but kwLen_ counts on, which tells
            // secretKeyword that head_ is incomplete. tail_ is a ring that keeps overwriting its
            // oldest character.
            if (kwLen_ < sizeof head_) head_[kwLen_] = c;
            tail_[kwLen_++ % sizeof tail_] = c;
            state_ = Keyword;
          } else if (state_ == Keyword) {
            state_ = Gap;
          }
          break;
        case Gap:
          if (isBlank) break;
          // The first character of the value is the moment to decide: the keyword is complete and
          // nothing of the value has been emitted. A keyword followed only by blanks never gets
          // here, so its line is copied unchanged.
          if (!secretKeyword()) {
            state_ = Copy;
            break;
          }
          // Flushes what precedes the value, including the keyword and its blanks. The run is
          // empty when a piece begins exactly at the value.
          if (i > run) emit(p + run, i - run);
          emit("********\n", 9);
          run = i + 1;
          masked_ = true;
          state_ = Drop;
          break;
        case Copy:
          break;
        case Drop:
          // Moving the start along with each byte leaves nothing for the final emit, even if the
          // piece ends inside the value.
          run = i + 1;
          break;
      }
    }
    if (n > run) emit(p + run, n - run);
  }
  // Stays true once any value has been replaced, whatever lines follow.
  bool masked() const { return masked_; }

 private:
  bool secretKeyword() const {
    // The table is asked only when head_ holds the whole keyword; a longer one is judged by its
    // ending alone.
    if (kwLen_ <= sizeof head_ && optIsSecretKeyword(head_, kwLen_)) return true;
    static const char suffix[] = "PASSWORD";
    if (kwLen_ < 8) return false;
    // Reads the ring from its oldest character. For "MYPASSWORD", length 10, the last eight
    // characters start at slot 2 and wrap to slots 0 and 1, and they match the suffix in any
    // letter case.
    for (size_t k = 0; k < 8; ++k)
      if (std::toupper(static_cast<unsigned char>(tail_[(kwLen_ - 8 + k) % sizeof tail_])) != suffix[k]) return false;
    return true;
  }
  // Lead is before the keyword, Gap the blanks after it, Copy an ordinary value and Drop the rest
  // of a masked line. Only a line end leads out of Copy or Drop.
  enum State { Lead, Keyword, Gap, Copy, Drop } state_ = Lead;
  char head_[64] = {};  // the keyword's first characters (every table keyword fits)
  char tail_[8] = {};   // the last eight characters of the keyword
  size_t kwLen_ = 0;
  bool masked_ = false;
};

const char* userOptFile() { return siGetSources().userOptFile.c_str(); }
const char* optionsDir() { return siGetSources().optionsDir.c_str(); }
const char* errorLogPath() { return siGetSources().errorLog.c_str(); }
const char* schedLogPath() { return siGetSources().schedLog.c_str(); }

void line79(FILE* out) {
  for (int i = 0; i < 79; ++i) std::fputc('=', out);
  std::fputc('\n', out);
}

// tm_mon counts from 0 and tm_year from 1900, hence the two additions. The time is shown in the
// local time zone.
void ftime(FILE* out, const char* label, time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  std::fprintf(out, "%s%02d/%02d/%04d %02d:%02d:%02d\n", label, tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
               tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The answer is the text, which carries its own line end; the returned character is always 0.
char typeChar(mode_t m, const char** text) {
  if (S_ISREG(m)) *text = "file\n";
  else if (S_ISDIR(m)) *text = "directory\n";
  else if (S_ISLNK(m)) *text = "symbolic link\n";
  else if (S_ISCHR(m)) *text = "character special file\n";
  else if (S_ISBLK(m)) *text = "block special file\n";
  else if (S_ISFIFO(m)) *text = "pipe or FIFO\n";
  else if (S_ISSOCK(m)) *text = "socket\n";
  else *text = "<unknown>\n";
  return 0;
}

// lstat through the guard that gives up on a hung NFS file system.
int guardedLstat(const char* path, struct stat* st, int* err) {
  return zorNFSsyscalls(path, 0, st, NFS_OP_LSTAT, err);
}

// Writes the record of the path and then, depth first, of everything below it. Because lstat
// describes a link itself, symbolic links are listed but not followed, so a link to a parent
// directory cannot cause a loop. Each directory stays open while its children are walked, so a
// tree costs one descriptor per level.
void walk(const std::string& path, FILE* out) {
  struct stat st;
  int err = 0;
  if (guardedLstat(path.c_str(), &st, &err) != 0) {
    // The guard reports the error through err; errno is used only when it left err at 0.
    std::fprintf(out, "ERROR: lstat() for '%s' failed, errno = %d\n", path.c_str(), err ? err : errno);
    return;
  }
  siWriteFileInfo(path.c_str(), &st, out);
  if (!S_ISDIR(st.st_mode)) return;
  DIR* d = opendir(path.c_str());
  // A directory that cannot be opened still has its own record in the report; only its contents
  // are left out.
  if (!d) return;
  while (dirent* e = readdir(d)) {
    // Following these two entries would make the recursion endless.
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    walk(path + "/" + e->d_name, out);
  }
  closedir(d);
}

}  // namespace

void siWriteHeader(const char* section, FILE* out) {
  line79(out);
  std::fprintf(out, "%s\n", section);
  line79(out);
}

// Converts the wide text with %ls in the current locale, so the stream is still written as bytes
// like the rest of the report.
void siWriteHeader(const wchar_t* section, FILE* out) {
  line79(out);
  std::fprintf(out, "%ls\n", section);
  line79(out);
}

// Either end piece may be null. With piece "-", count 3, before "[" and after "]" the line is
// "[---]".
void siWriteSeparatorLine(const char* piece, int count, const char* before, const char* after, FILE* out) {
  if (before) std::fputs(before, out);
  for (int i = 0; i < count; ++i) std::fputs(piece, out);
  if (after) std::fputs(after, out);
  std::fputc('\n', out);
}

// Replaces the line in place and tells whether a value was masked. "PASSWORD abc" becomes
// "PASSWORD ********" plus a line end, which the mask adds even if the input had none. A null
// pointer gives false.
bool siMaskSecretOption(std::string* line) {
  if (!line) return false;
  SecretMask mask;
  std::string out;
  mask.feed(line->data(), line->size(), [&out](const char* p, size_t n) { out.append(p, n); });
  line->swap(out);
  return mask.masked();
}

// Copies a file into the report and ends it with a blank line. A null, empty or unopenable path
// becomes a message in the report, so the remaining sections still follow.
void siWriteFile(const char* path, const char* mode, FILE* out, bool maskSecrets) {
  char* buf = static_cast<char*>(zorMalloc(kLineBuf, trSrcFile, __LINE__));
  if (!buf) {
    std::printf("ERROR: Memory allocation failure for buf\n");
    return;
  }
  FILE* in = path && *path ? std::fopen(path, mode) : nullptr;
  if (!in) {
    std::fprintf(out, "Unable to open file '%s' (it may not exist)\n", orEmpty(path));
  } else if (maskSecrets) {
    // Read in blocks: a line of any length, cut anywhere, is masked as a whole.
    SecretMask mask;
    size_t n;
    while ((n = std::fread(buf, 1, kLineBuf, in)) > 0)
      mask.feed(buf, n, [out](const char* p, size_t k) { std::fwrite(p, 1, k, out); });
    std::fclose(in);
  } else {
    while (std::fgets(buf, kLineBuf, in)) std::fputs(buf, out);
    std::fclose(in);
  }
  std::fputc('\n', out);
  zorFree(buf, trSrcFile, __LINE__);
}

// The zeroed array and the limit of one byte less than its size keep the name terminated. A name
// that cannot be converted in the current locale becomes empty and is then reported as a file that
// cannot be opened.
void siWriteFile(const wchar_t* path, const char* mode, FILE* out, bool maskSecrets) {
  char narrow[4096] = {};
  if (path && std::wcstombs(narrow, path, sizeof narrow - 1) == static_cast<size_t>(-1)) narrow[0] = '\0';
  siWriteFile(narrow, mode, out, maskSecrets);
}

void siShowLimit(const char* name, int resource, FILE* out) {
  std::fprintf(out, "%s\n", name);
  struct rlimit rl;
  if (getrlimit(resource, &rl) != 0) {
    std::fprintf(out, "ERROR: getrlimit() for %s failed\n", name);
    std::fputc('\n', out);
    return;
  }
  std::fputs("   Current limit: ", out);
  // RLIM_INFINITY is a marker value, so printing it as a number would look like a real limit.
  if (rl.rlim_cur == RLIM_INFINITY) std::fputs("infinite\n", out);
  else std::fprintf(out, "%lu\n", static_cast<unsigned long>(rl.rlim_cur));
  std::fputs("   Maximum limit: ", out);
  if (rl.rlim_max == RLIM_INFINITY) std::fputs("infinite\n", out);
  else std::fprintf(out, "%lu\n", static_cast<unsigned long>(rl.rlim_max));
  std::fputc('\n', out);
}

// Expects a filled st and does no file access itself. With the lstat data from walk, a symbolic
// link is described as a link, not as its target.
void siWriteFileInfo(const char* path, const struct stat* st, FILE* out) {
  std::fprintf(out, "\nFile name: %s\n", path);
  const char* type;
  typeChar(st->st_mode, &type);
  std::fprintf(out, "   File type:           %s", type);
  mode_t m = st->st_mode;
  char perm[10];
  perm[0] = (m & S_IRUSR) ? 'r' : '-';
  perm[1] = (m & S_IWUSR) ? 'w' : '-';
  // The set-ID and sticky bits share the execute positions: lower case means execute is also set,
  // upper case that it is not. Mode 4755 gives "rwsr-xr-x", 2644 gives "rw-r-Sr--" and 1777 gives
  // "rwxrwxrwt".
  perm[2] = (m & S_ISUID) ? ((m & S_IXUSR) ? 's' : 'S') : ((m & S_IXUSR) ? 'x' : '-');
  perm[3] = (m & S_IRGRP) ? 'r' : '-';
  perm[4] = (m & S_IWGRP) ? 'w' : '-';
  perm[5] = (m & S_ISGID) ? ((m & S_IXGRP) ? 's' : 'S') : ((m & S_IXGRP) ? 'x' : '-');
  perm[6] = (m & S_IROTH) ? 'r' : '-';
  perm[7] = (m & S_IWOTH) ? 'w' : '-';
  perm[8] = (m & S_ISVTX) ? ((m & S_IXOTH) ? 't' : 'T') : ((m & S_IXOTH) ? 'x' : '-');
  perm[9] = '\0';
  std::fprintf(out, "   Permissions:         %s\n", perm);
  std::fprintf(out, "   File size:           %ld\n", static_cast<long>(st->st_size));
  std::fprintf(out, "   Best I/O block size: %ld\n", static_cast<long>(st->st_blksize));
  std::fprintf(out, "   512 KB blocks:       %ld\n", static_cast<long>(st->st_blocks));
  std::fprintf(out, "   Owner ID:            %u\n", static_cast<unsigned>(st->st_uid));
  std::fprintf(out, "   Group ID:            %u\n", static_cast<unsigned>(st->st_gid));
  std::fprintf(out, "   Number of links:     %d\n", static_cast<int>(st->st_nlink));
  ftime(out, "   Create time:         ", st->st_ctime);
  ftime(out, "   Modification time:   ", st->st_mtime);
  ftime(out, "   Access time:         ", st->st_atime);
  std::fputc('\n', out);
}

// Null parts count as empty. The slash is added only after a non-empty directory, so "/opt" and
// "a" give "/opt/a", while an empty directory leaves the name as it is.
void siGetFileInfo(const char* directory, const char* name, FILE* out) {
  std::string path = orEmpty(directory);
  if (!path.empty()) path += "/";
  path += orEmpty(name);
  walk(path, out);
}

// ---- platform parts --------------------------------------------------------

void psQuerySystemInfoCLUSTER(const char* section, FILE* out) {
  // Returns before the heading, so a machine outside a cluster gets no empty CLUSTER section.
  if (!IsClusterNode()) return;
  siWriteHeader(section, out);
  std::fprintf(out, "Cluster name=%s\n", orEmpty(fsubGetClusterName()));
}

void psQuerySystemInfoZOROPTFILE(const char* section, FILE* out) {
  siWriteHeader(section, out);
  // The last argument turns masking on, since option files can hold passwords. The ZORSYSFILE
  // section does the same.
  siWriteFile(userOptFile(), "r", out, true);
}

void psQuerySystemInfoZORSYSFILE(const char* section, FILE* out) {
  siWriteHeader(section, out);
  std::string path = std::string(optionsDir()) + "/zor.sys";
  siWriteFile(path.c_str(), "r", out, true);
}

void psQuerySystemInfoENV(const char* section, FILE* out) {
  siWriteHeader(section, out);
  for (char** e = environ; e && *e; ++e) {
    // The first equals sign ends the name, and a value may contain more of them. For the two
    // secret prefixes only the name is printed: "ZORC_PA_X=abc" appears as "ZORC_PA_X=".
    const char* eq = std::strchr(*e, '=');
    bool secret = !std::strncmp(*e, "ZORC_PA_", 8) || !std::strncmp(*e, "ZORADMC_PA_", 11);
    if (secret && eq) std::fprintf(out, "%.*s=\n", static_cast<int>(eq - *e), *e);
    else std::fprintf(out, "%s\n", *e);
  }
}

void psQuerySystemInfoERRORLOG(const char* section, FILE* out) {
  siWriteHeader(section, out);
  siWriteFile(errorLogPath(), "r", out);
}

void psQuerySystemInfoSCHEDLOG(const char* section, FILE* out) {
  siWriteHeader(section, out);
  siWriteFile(schedLogPath(), "r", out);
}

void psQuerySystemInfoINCLEXCL(const char* section, FILE* out) {
  siWriteHeader(section, out);
  for (const auto& st : siGetSources().inclExcl) std::fprintf(out, "%s\n", st.c_str());
}

void psQuerySystemInfoENCRYPT(const char* section, FILE* out) {
  siWriteHeader(section, out);
  // Bit 0 stands for DES-56 and bit 1 for AES-128, so a map of 2 prints "no" and then "yes".
  unsigned map = getEncryptionSupportMap();
  std::fprintf(out, "\nDES-56 encryption supported  : %s\n", (map & 1) ? "yes" : "no");
  std::fprintf(out, "AES-128 encryption supported : %s\n\n", (map & 2) ? "yes" : "no");
}

void psQuerySystemInfoOSINFO(const char* section, FILE* out) {
  siWriteHeader(section, out);
  // gethostname need not terminate a name it cuts short. Offering 257 of the 258 zeroed bytes
  // keeps a terminator at the end.
  char host[258] = {};
  if (gethostname(host, 257) == 0) std::fprintf(out, "hostname:         %s\n", host);
  else std::fprintf(out, "ERROR: gethostname() failed with rc %d\n", errno);
  std::fputc('\n', out);
  struct utsname u;
  if (uname(&u) == 0) {
    std::fprintf(out, "Operating System: %s\n", u.sysname);
    std::fprintf(out, "Version:          %s\n", u.version);
    std::fprintf(out, "Release:          %s\n", u.release);
    std::fprintf(out, "Machine:          %s\n", u.machine);
  } else {
    std::fprintf(out, "ERROR: uname() failed with rc %d\n", errno);
  }
  std::fputc('\n', out);
  siShowLimit("Max core size", RLIMIT_CORE, out);
  siShowLimit("Max CPU seconds", RLIMIT_CPU, out);
  siShowLimit("Max data segment size", RLIMIT_DATA, out);
  siShowLimit("Max file size", RLIMIT_FSIZE, out);
  siShowLimit("Max open files", RLIMIT_NOFILE, out);
  siShowLimit("Max stack size", RLIMIT_STACK, out);
  siShowLimit("Max mapped address space size", RLIMIT_AS, out);
}

void psQuerySystemInfoFILE(const char* operand, const char* section, FILE* out) {
  siWriteHeader(section, out);
  // The operand is passed as a complete path with an empty directory, so it may name a single file
  // or a whole tree.
  if (operand && *operand) siGetFileInfo("", operand, out);
  else siGetFileInfo("", kInstallDir, out);
}

// ---- items -----------------------------------------------------------------

#define SI_ITEM(NAME, CALL)            \
  int QuerySystemInfo##NAME(FILE* out) { \
    SI_ENTER("QuerySystemInfo" #NAME); \
    CALL;                              \
    std::fputc('\n', out);             \
    SI_EXIT("QuerySystemInfo" #NAME);  \
    return 0;                          \
  }

// Each expansion defines one item function, whose 0 says nothing about errors, as those are in the
// report text. Items given (void)0 have no platform part here and write just the blank line, so
// callers can ask for them like any other.
SI_ITEM(CLUSTER, psQuerySystemInfoCLUSTER("CLUSTER", out))
SI_ITEM(ZOROPTFILE, psQuerySystemInfoZOROPTFILE("ZOROPTFILE", out))
SI_ITEM(ZORSYSFILE, psQuerySystemInfoZORSYSFILE("ZORSYSFILE", out))
SI_ITEM(ENV, psQuerySystemInfoENV("ENV", out))
SI_ITEM(ERRORLOG, psQuerySystemInfoERRORLOG("ERRORLOG", out))
SI_ITEM(SCHEDLOG, psQuerySystemInfoSCHEDLOG("SCHEDLOG", out))
SI_ITEM(INCLEXCL, psQuerySystemInfoINCLEXCL("INCLEXCL", out))
SI_ITEM(ENCRYPT, psQuerySystemInfoENCRYPT("ENCRYPT", out))
SI_ITEM(OSINFO, psQuerySystemInfoOSINFO("OSINFO", out))
SI_ITEM(FILESNOTTOBACKUP, (void)0)
SI_ITEM(KEYSNOTTORESTORE, (void)0)
SI_ITEM(TOKENPRIVILEGES, (void)0)
SI_ITEM(MSINFO, (void)0)
SI_ITEM(REGISTRY, (void)0)

int QuerySystemInfoFILE(const char* operand, FILE* out) {
  SI_ENTER("QuerySystemInfoFILE");
  // Written out without SI_ITEM because this item takes an operand, which the macro's signature
  // has no place for.
  psQuerySystemInfoFILE(operand, "FILE", out);
  std::fputc('\n', out);
  SI_EXIT("QuerySystemInfoFILE");
  return 0;
}

// Ignores its operand and writes only the blank line, keeping the same result and trace as the
// other items.
int QuerySystemInfoSFP(const char*, FILE* out) {
  SI_ENTER("QuerySystemInfoSFP");
  std::fputc('\n', out);
  SI_EXIT("QuerySystemInfoSFP");
  return 0;
}

// The session is not used, so nothing is asked of it; the output is a single blank line.
int QuerySystemInfoSYSTEMOBJECT(Sess_o*, FILE* out) {
  SI_ENTER("QuerySystemInfoSYSTEMOBJECT");
  std::fputc('\n', out);
  SI_EXIT("QuerySystemInfoSYSTEMOBJECT");
  return 0;
}
