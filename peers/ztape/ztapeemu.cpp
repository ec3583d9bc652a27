// A file-backed tape drive.
#include "peers/ztape/ztapeemu.h"

#include <fcntl.h>
#include <sys/mtio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "peers/ztape/zteimage.h"

namespace {

// Makes a regular file behave like a Linux tape drive. Each open drive is a Tape in gTapes under
// its real descriptor, and calls work on it while holding gMu, so calls on different drives also
// wait for each other. Reads and forward spacing look at the entry at pos and step over it;
// backward spacing finds the entry before pos by its trailing length. Writes and new marks go in
// at pos and then cut the image there through EndHere. pos must stay on an entry boundary, since
// the word found there is taken as a length.
enum class Short { Enomem, Einval, Truncate };

struct Options {
  Short shortMode = Short::Enomem;
  uint64_t eioAt = 0;  // 0: none
  bool blank = false;
};

// Parses into a local and copies it out at the end, so a refused text leaves the caller's options
// untouched. Empty items are skipped, and the last of several short= items wins.
bool ParseOptions(const char* text, Options* o) {
  Options r;
  std::string s = text ? text : "";
  size_t p = 0;
  while (p <= s.size()) {
    size_t c = s.find(',', p);
    std::string item = s.substr(p, c == std::string::npos ? std::string::npos : c - p);
    p = c == std::string::npos ? s.size() + 1 : c + 1;
    if (item.empty()) continue;
    // For eio_at= the size limits allow 1 to 19 digits, and 19 nines still fit in 64 bits, so
    // strtoull cannot overflow.
    if (item == "blank") r.blank = true;
    else if (item == "short=enomem") r.shortMode = Short::Enomem;
    else if (item == "short=einval") r.shortMode = Short::Einval;
    else if (item == "short=truncate") r.shortMode = Short::Truncate;
    else if (item.rfind("eio_at=", 0) == 0 && item.size() > 7 && item.size() < 27 &&
             item.find_first_not_of("0123456789", 7) == std::string::npos)
      r.eioAt = std::strtoull(item.c_str() + 7, nullptr, 10);
    else return false;
  }
  *o = r;
  return true;
}

// pos, index, fileNo, blkNo and afterMark describe the same spot and have to move together. index
// counts records and marks alike, while blkNo starts again at 0 after a mark.
struct Tape {
  int fd = -1;
  bool canWrite = false;
  Options opt;
  uint64_t pos = 0;     // offset of the next entry
  uint64_t index = 0;   // entries before pos
  int64_t fileNo = 0, blkNo = 0;
  bool afterMark = false;
  uint32_t blockSize = 0;  // 0: variable records
  bool blankRead = false;  // a blank tape that cannot be written: nothing recorded
  // The leading word of the entry at leadPos, brought by the read of the record before it
  // (leadPos ~0: none); any write or tape operation forgets it.
  uint64_t leadPos = ~uint64_t{0};
  uint32_t lead = 0;
};

std::mutex gMu;
std::map<int, Tape> gTapes;
std::optional<Options> gOptions;

ssize_t Fail(int e) {
  errno = e;
  return -1;
}

bool PRead(int fd, void* p, size_t n, uint64_t off) {
  unsigned char* b = static_cast<unsigned char*>(p);
  while (n) {
    ssize_t r = pread(fd, b, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
    off += static_cast<uint64_t>(r);
  }
  return true;
}

bool PWrite(int fd, const void* p, size_t n, uint64_t off) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  while (n) {
    ssize_t w = pwrite(fd, b, n, static_cast<off_t>(off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    b += w;
    n -= static_cast<size_t>(w);
    off += static_cast<uint64_t>(w);
  }
  return true;
}

uint64_t ImageSize(const Tape& t) {
  // Size 0 makes EntryAt see the end of the data at once, so the old contents stay hidden without
  // being changed.
  if (t.blankRead) return 0;
  struct stat st;
  return fstat(t.fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The entry at t.pos: 0 and the kind and length; -1 for a damaged image (EIO).
struct At {
  zte::Entry::Kind kind = zte::Entry::EndOfData;
  uint32_t length = 0;
};
// Checks the whole frame before reporting a record: data and trailing word must lie inside the
// file and both length words must agree. An 80-byte record at offset 0 thus needs 88 bytes of
// image. The tape does not move, and a->length is set for records alone.
int EntryAt(const Tape& t, At* a) {
  const uint64_t size = ImageSize(t);
  if (t.pos + 4 > size) {
    a->kind = zte::Entry::EndOfData;
    return 0;
  }
  unsigned char w[4];
  if (!PRead(t.fd, w, 4, t.pos)) return -1;
  uint32_t len = zte::GetLe32(w);
  if (len == zte::kMark) a->kind = zte::Entry::Mark;
  else if (len == zte::kEndOfData) a->kind = zte::Entry::EndOfData;
  else {
    if (len > zte::kMaxRecord || t.pos + 8 + len > size) return -1;
    unsigned char tr[4];
    if (!PRead(t.fd, tr, 4, t.pos + 4 + len) || zte::GetLe32(tr) != len) return -1;
    a->kind = zte::Entry::Record;
    a->length = len;
  }
  return 0;
}

// Moves past the entry at t.pos (already read into a).
void Pass(Tape& t, const At& a) {
  if (a.kind == zte::Entry::Mark) {
    t.pos += 4;
    t.fileNo++;
    t.blkNo = 0;
    t.afterMark = true;
  } else {
    t.pos += 8 + a.length;
    t.blkNo++;
    t.afterMark = false;
  }
  t.index++;
}

// The entry that ends at t.pos: 0 with its kind, length and start; -1 at the beginning or
// for a damaged image.
int EntryBefore(const Tape& t, At* a, uint64_t* start) {
  if (t.pos < 4) return -1;
  unsigned char w[4];
  if (!PRead(t.fd, w, 4, t.pos - 4)) return -1;
  uint32_t len = zte::GetLe32(w);
  if (len == zte::kMark) {
    a->kind = zte::Entry::Mark;
    *start = t.pos - 4;
    return 0;
  }
  // The length is widened to 64 bits and compared before any subtraction, so the start cannot fall
  // below offset 0.
  if (len == zte::kEndOfData || len > zte::kMaxRecord || t.pos < 8 + uint64_t{len}) return -1;
  unsigned char lead[4];
  if (!PRead(t.fd, lead, 4, t.pos - 8 - len) || zte::GetLe32(lead) != len) return -1;
  a->kind = zte::Entry::Record;
  a->length = len;
  *start = t.pos - 8 - len;
  return 0;
}

// Ends the recorded data at t.pos: the end word, and nothing behind it.
bool EndHere(Tape& t) {
  unsigned char w[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // pos stays in front of the end word, so the next write overwrites it and the data goes on
  // without a gap. Writing at an earlier spot loses the entries behind it.
  if (!PWrite(t.fd, w, 4, t.pos)) return false;
  return ftruncate(t.fd, static_cast<off_t>(t.pos + 4)) == 0;
}

// One record of at most n bytes into buf.
// A record that fits the request, read with its trailing length and the next entry's
// leading word in one call.  false leaves the entry to the general path (a mark, the end,
// a longer record, a short image), which looks at it again from the start.
bool ReadFitting(Tape& t, unsigned char* buf, size_t n, ssize_t* result) {
  if (t.blankRead) return false;
  uint32_t len = t.lead;
  if (t.leadPos != t.pos) {
    unsigned char w[4];
    if (pread(t.fd, w, 4, static_cast<off_t>(t.pos)) != 4) return false;
    len = zte::GetLe32(w);
  }
  // The cached word is dropped before anything can fail; a read that also brings the next leading
  // word stores a new one.
  t.leadPos = ~uint64_t{0};
  if (len == zte::kMark || len == zte::kEndOfData || len > zte::kMaxRecord || len > n) return false;
  // index counts the entries already passed, so with eio_at=3 the test hits when index is 2.
  // Reading again fails again, but spacing does not look at eio_at and gets past the entry.
  if (t.opt.eioAt && t.index + 1 == t.opt.eioAt) {
    *result = Fail(EIO);
    return true;
  }
  unsigned char tail[8];
  // The data goes straight into the caller's buffer, and tail takes the trailing length and the
  // next leading word. For 80 bytes a full read gives 88; 84 is enough for the record alone.
  iovec io[2] = {{buf, len}, {tail, sizeof tail}};
  ssize_t got;
  do {
    got = preadv(t.fd, io, 2, static_cast<off_t>(t.pos + 4));
  } while (got < 0 && errno == EINTR);
  if (got < static_cast<ssize_t>(len) + 4) return false;
  if (zte::GetLe32(tail) != len) {
    *result = Fail(EIO);  // the trailing length differs: a damaged image
    return true;
  }
  // Stored before Pass moves pos: with pos 0 and length 80 leadPos becomes 88, which equals pos
  // once Pass is done.
  if (got == static_cast<ssize_t>(len) + 8) {
    t.leadPos = t.pos + 8 + len;
    t.lead = zte::GetLe32(tail + 4);
  }
  At a;
  a.kind = zte::Entry::Record;
  a.length = len;
  Pass(t, a);
  *result = static_cast<ssize_t>(len);
  return true;
}

ssize_t ReadOne(Tape& t, unsigned char* buf, size_t n) {
  ssize_t fitting = 0;
  if (ReadFitting(t, buf, n, &fitting)) return fitting;
  At a;
  if (EntryAt(t, &a) != 0) return Fail(EIO);
  if (t.opt.eioAt && t.index + 1 == t.opt.eioAt) return Fail(EIO);
  if (a.kind == zte::Entry::EndOfData) return Fail(EIO);
  if (a.kind == zte::Entry::Mark) {
    Pass(t, a);
    return 0;
  }
  const uint64_t data = t.pos + 4;
  // Unless the truncated read itself fails, the tape moves behind the whole record, so the next
  // call cannot pick up its rest. A 100-byte record with n 40 gives ENOMEM, EINVAL or 40 bytes.
  if (a.length > n) {
    switch (t.opt.shortMode) {
      case Short::Enomem:
        Pass(t, a);
        return Fail(ENOMEM);
      case Short::Einval:
        Pass(t, a);
        return Fail(EINVAL);
      case Short::Truncate:
        if (!PRead(t.fd, buf, n, data)) return Fail(EIO);
        Pass(t, a);
        return static_cast<ssize_t>(n);
    }
  }
  if (!PRead(t.fd, buf, a.length, data)) return Fail(EIO);
  Pass(t, a);
  return static_cast<ssize_t>(a.length);
}

// Callers pass n and rec above 0 and n as a multiple of rec; a rec of 0 would never advance.
// Completed records keep their advance of pos when a later one fails. The end word is written
// once, after the last record.
ssize_t WriteRecords(Tape& t, const unsigned char* p, size_t n, size_t rec) {
  for (size_t off = 0; off < n; off += rec) {
    size_t k = std::min(rec, n - off);
    unsigned char len[4];
    zte::PutLe32(len, static_cast<uint32_t>(k));
    if (!PWrite(t.fd, len, 4, t.pos) || !PWrite(t.fd, p + off, k, t.pos + 4) || !PWrite(t.fd, len, 4, t.pos + 4 + k))
      return Fail(EIO);
    t.pos += 8 + k;
    t.index++;
    t.blkNo++;
    t.afterMark = false;
  }
  if (!EndHere(t)) return Fail(EIO);
  return static_cast<ssize_t>(n);
}

int Op(Tape& t, const mtop& op) {
  const int count = op.mt_count;
  switch (op.mt_op) {
    case MTNOP:
      return 0;
    case MTREW:
      t.pos = 0;
      t.index = 0;
      t.fileNo = t.blkNo = 0;
      t.afterMark = false;
      return 0;
    case MTSETBLK:
      if (count < 0 || static_cast<uint32_t>(count) > zte::kMaxRecord) return static_cast<int>(Fail(EINVAL));
      t.blockSize = static_cast<uint32_t>(count);
      return 0;
    case MTWEOF: {
      if (count < 0) return static_cast<int>(Fail(EINVAL));
      if (!t.canWrite) return static_cast<int>(Fail(EACCES));
      unsigned char z[4] = {0, 0, 0, 0};
      for (int i = 0; i < count; i++) {
        if (!PWrite(t.fd, z, 4, t.pos)) return static_cast<int>(Fail(EIO));
        t.pos += 4;
        t.index++;
        t.fileNo++;
        t.blkNo = 0;
        t.afterMark = true;
      }
      return EndHere(t) ? 0 : static_cast<int>(Fail(EIO));
    }
    case MTFSR:
    case MTFSF:
      if (count < 0) return static_cast<int>(Fail(EINVAL));
      for (int i = 0; i < count; i++) {
        // MTFSR leaves this loop after one record; MTFSF goes on until it has passed a mark. Pass
        // runs before the mark test, so an MTFSR that meets a mark fails with the tape already
        // behind it.
        for (;;) {
          At a;
          if (EntryAt(t, &a) != 0 || a.kind == zte::Entry::EndOfData) return static_cast<int>(Fail(EIO));
          Pass(t, a);
          if (a.kind == zte::Entry::Mark) {
            if (op.mt_op == MTFSR) return static_cast<int>(Fail(EIO));  // spacing records ran into a mark
            break;
          }
          if (op.mt_op == MTFSR) break;
        }
      }
      return 0;
    case MTBSR:
    case MTBSF:
      if (count < 0) return static_cast<int>(Fail(EINVAL));
      for (int i = 0; i < count; i++) {
        // MTBSF walks back over a mark and stops in front of it, so the next read returns 0 for
        // that same mark.
        for (;;) {
          At a;
          uint64_t start = 0;
          if (EntryBefore(t, &a, &start) != 0) return static_cast<int>(Fail(EIO));
          if (a.kind == zte::Entry::Mark && op.mt_op == MTBSR) return static_cast<int>(Fail(EIO));
          t.pos = start;
          t.index--;
          t.afterMark = false;
          if (a.kind == zte::Entry::Mark) {
            t.fileNo--;
            // How many records the earlier file holds is not known without walking it, so the
            // block number becomes -1; passing the mark forward sets it to 0.
            t.blkNo = -1;
            break;
          }
          t.blkNo--;
          if (op.mt_op == MTBSR) break;
        }
      }
      return 0;
    default:
      return static_cast<int>(Fail(EINVAL));
  }
}

int Status(Tape& t, mtget* g) {
  std::memset(g, 0, sizeof *g);
  g->mt_type = MT_ISSCSI2;
  g->mt_dsreg = static_cast<long>((uint64_t{t.blockSize} << MT_ST_BLKSIZE_SHIFT) & MT_ST_BLKSIZE_MASK);
  // The GMT_ macros pick one bit out of a status word, so applied to all ones they give the bit
  // itself.
  long st = GMT_ONLINE(~0l);
  if (t.pos == 0) st |= GMT_BOT(~0l);
  if (t.afterMark) st |= GMT_EOF(~0l);
  At a;
  if (EntryAt(t, &a) == 0 && a.kind == zte::Entry::EndOfData) st |= GMT_EOD(~0l);
  if (!t.canWrite) st |= GMT_WR_PROT(~0l);
  g->mt_gstat = st;
  g->mt_fileno = static_cast<int>(t.fileNo);
  g->mt_blkno = static_cast<int>(t.blkNo);
  return 0;
}

}  // namespace

extern "C" {

int zte_set_options(const char* text) {
  std::lock_guard<std::mutex> g(gMu);
  if (!text) {
    gOptions.reset();
    return 0;
  }
  Options o;
  if (!ParseOptions(text, &o)) return static_cast<int>(Fail(EINVAL));
  gOptions = o;
  return 0;
}

int zte_open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  Options opt;
  {
    std::lock_guard<std::mutex> g(gMu);
    if (gOptions) opt = *gOptions;
    else if (const char* env = secure_getenv("ZTAPE_OPTIONS"); env && !ParseOptions(env, &opt))
      return static_cast<int>(Fail(EINVAL));
  }
  const int acc = flags & O_ACCMODE;
  // A drive is opened, never created: the image must exist.
  (void)mode;
  // A direct system call, because the preload library replaces open and would send a .tap path
  // back here without end. Just the access mode and O_NOFOLLOW pass through, so O_CREAT and
  // O_TRUNC have no effect.
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, acc | O_CLOEXEC | (flags & O_NOFOLLOW)));
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    syscall(SYS_close, fd);
    return static_cast<int>(Fail(ENXIO));
  }
  Tape t;
  t.fd = fd;
  t.canWrite = acc != O_RDONLY;
  t.opt = opt;
  if (opt.blank) {
    if (t.canWrite) {
      if (ftruncate(fd, 0) != 0) {
        syscall(SYS_close, fd);
        return static_cast<int>(Fail(EIO));
      }
    } else {
      t.blankRead = true;
    }
  }
  std::lock_guard<std::mutex> g(gMu);
  gTapes[fd] = t;
  return fd;
}

ssize_t zte_read(int fd, void* buf, size_t n) {
  std::lock_guard<std::mutex> g(gMu);
  auto it = gTapes.find(fd);
  if (it == gTapes.end()) return Fail(EBADF);
  Tape& t = it->second;
  if (n == 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(buf);
  if (t.blockSize == 0) return ReadOne(t, out, n);
  // Fixed blocks: n is a whole number of blocks; a mark or a short block ends the read.
  if (n % t.blockSize) return Fail(EINVAL);
  size_t got = 0;
  while (got < n) {
    At a;
    // Looks ahead once some blocks are in: a mark taken here would be swallowed, so it is left for
    // the next read to report as 0.
    if (got > 0 && (EntryAt(t, &a) != 0 || a.kind != zte::Entry::Record)) break;
    ssize_t r = ReadOne(t, out + got, t.blockSize);
    // Blocks already read are reported first: with eio_at=3 and records of one block each, a
    // four-block read from the start returns two blocks and the next read gets EIO.
    if (r < 0) return got ? static_cast<ssize_t>(got) : r;
    got += static_cast<size_t>(r);
    if (r == 0 || static_cast<size_t>(r) < t.blockSize) break;
  }
  return static_cast<ssize_t>(got);
}

ssize_t zte_write(int fd, const void* buf, size_t n) {
  std::lock_guard<std::mutex> g(gMu);
  auto it = gTapes.find(fd);
  if (it == gTapes.end()) return Fail(EBADF);
  Tape& t = it->second;
  t.leadPos = ~uint64_t{0};
  if (!t.canWrite) return Fail(EBADF);
  if (n == 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  if (t.blockSize == 0) {
    if (n > zte::kMaxRecord) return Fail(EINVAL);
    return WriteRecords(t, p, n, n);
  }
  if (n % t.blockSize) return Fail(EINVAL);
  return WriteRecords(t, p, n, t.blockSize);
}

int zte_ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> g(gMu);
  auto it = gTapes.find(fd);
  if (it == gTapes.end()) return static_cast<int>(Fail(EBADF));
  if (!arg) return static_cast<int>(Fail(EFAULT));
  it->second.leadPos = ~uint64_t{0};
  if (request == MTIOCTOP) return Op(it->second, *static_cast<mtop*>(arg));
  if (request == MTIOCGET) return Status(it->second, static_cast<mtget*>(arg));
  return static_cast<int>(Fail(ENOTTY));
}

int zte_close(int fd) {
  std::lock_guard<std::mutex> g(gMu);
  auto it = gTapes.find(fd);
  if (it == gTapes.end()) return static_cast<int>(Fail(EBADF));
  // Erased before the descriptor is closed, since its number may be handed out again at once and
  // must not be taken for a tape. The system call bypasses the preload library's close, which
  // would ask zte_is_tape and wait for gMu, held here.
  gTapes.erase(it);
  return static_cast<int>(syscall(SYS_close, fd));
}

int zte_is_tape(int fd) {
  std::lock_guard<std::mutex> g(gMu);
  return gTapes.count(fd) ? 1 : 0;
}

}  // extern "C"
