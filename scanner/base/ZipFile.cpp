#include "scanner/base/ZipFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "scanner/base/Assert.h"
#include "scanner/base/File.h"

// ---- CompressFile
//
// The gzip data goes to a new file beside the destination, made with O_EXCL and
// O_NOFOLLOW (no file or link found under that name is written through), synced, and
// renamed over the destination only when whole: a failure leaves the source under its
// own name and the destination as it was.

namespace {

// A new file beside path (its name and a random suffix), mode 0666 less the umask, into
// *made; -1 when none can be made.
int CreateBeside(const std::string& path, std::string* made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[4] = {0, 0, 0, 0};
    if (getrandom(r, sizeof r, 0) != (ssize_t)sizeof r) {
      const unsigned long mix = (unsigned long)getpid() * 2654435761UL + (unsigned long)attempt;
      memcpy(r, &mix, sizeof r);
    }
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x", r[0], r[1], r[2], r[3]);
    std::string name = path + suffix;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *made = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Syncs the folder holding path, so that a rename in it lasts; a failure changes nothing.
void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Compresses the open file in into the new file fd (closed here); true when all of it
// reached the disk.  The whole file goes in, zero bytes included: stopping at the first
// zero byte would lose the rest of the data.
bool Compress(FILE* in, int fd) {
  int syncFd = dup(fd);
  gzFile out = syncFd >= 0 ? gzdopen(fd, "wb") : nullptr;
  if (!out) {
    if (syncFd >= 0) close(syncFd);
    close(fd);
    return false;
  }
  char buf[16384];
  bool ok = true;
  size_t n;
  while (ok && (n = fread(buf, 1, sizeof buf, in)) > 0) ok = gzwrite(out, buf, (unsigned)n) == (int)n;
  if (ferror(in)) ok = false;
  if (gzclose(out) != Z_OK) ok = false;
  if (ok && fsync(syncFd) != 0) ok = false;
  close(syncFd);
  return ok;
}

}  // namespace

bool ZipFile::CompressFile(const char* source, const char* destination, bool deleteSource) {
  if (!source || !destination) return false;
  File src(source, nullptr), dst(destination, nullptr);
  const bool samePath = src.equals(&dst);
  const std::string aside = std::string(source) + "_";
  FILE* in = fopen(source, "rb");
  if (!in) return false;
  std::string temp;
  int fd = CreateBeside(destination, &temp);
  bool ok = fd >= 0 && Compress(in, fd);
  fclose(in);
  // One path for both: the source stays under its name with "_" unless it is to go.
  const bool keepAside = ok && samePath && !deleteSource;
  if (keepAside) ok = rename(source, aside.c_str()) == 0;
  if (ok && rename(temp.c_str(), destination) != 0) {
    ok = false;
    if (keepAside) rename(aside.c_str(), source);
  }
  if (!ok) {
    if (!temp.empty()) unlink(temp.c_str());
    return false;
  }
  SyncFolderOf(destination);
  if (deleteSource && !samePath) unlink(source);
  return true;
}

// ---- reading archives

namespace {

uint16_t U16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
bool Sig(const unsigned char* p, int a, int b) { return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b; }

// Reads through one FILE, refusing every position or length beyond the file's size.
class Reader {
 public:
  explicit Reader(FILE* f) : f(f), size(0) {
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) size = (unsigned long long)st.st_size;
  }
  unsigned long long fileSize() const { return size; }
  bool seek(unsigned long long pos) { return pos <= size && fseeko(f, (off_t)pos, SEEK_SET) == 0; }
  unsigned long long tell() { return (unsigned long long)ftello(f); }
  bool read(void* p, size_t n) {
    if (tell() + n > size) return false;
    return fread(p, 1, n, f) == n;
  }
  bool skip(unsigned long long n) { return seek(tell() + n); }

 private:
  FILE* f;
  unsigned long long size;
};

bool ReadName(Reader& r, size_t len, String* name) {
  std::string text(len, '\0');
  if (len && !r.read(text.data(), len)) return false;
  name->assign(text.c_str());
  return true;
}

// The entries through the central directory; false (nothing added) when it cannot be used.
bool ReadCentral(Reader& r, PlainArray<ZipEntry*>& entries, bool* emptyArchive) {
  unsigned char e[22];
  if (r.fileSize() < 22 || !r.seek(r.fileSize() - 22) || !r.read(e, 22) || !Sig(e, 5, 6)) return false;
  uint16_t onDisk = U16(e + 8), total = U16(e + 10);
  uint32_t cdOffset = U32(e + 16);
  if (onDisk != total) return false;
  if (total == 0) {
    *emptyArchive = true;
    return false;
  }
  if ((unsigned long long)cdOffset + 46ULL * total > r.fileSize() || !r.seek(cdOffset)) return false;
  bool ok = true;
  for (int i = 0; ok && i < total; ++i) {
    unsigned char h[46];
    if (!r.read(h, 46) || !Sig(h, 1, 2)) {
      ok = false;
      break;
    }
    uint16_t nameLen = U16(h + 28), extraLen = U16(h + 30), commentLen = U16(h + 32);
    if (nameLen > ZipFile::kMaxName || !r.skip((unsigned long long)nameLen + extraLen + commentLen)) {
      ok = false;
      break;
    }
    ZipEntry* entry = new ZipEntry{String(), U32(h + 24), U32(h + 20), U32(h + 16), U32(h + 42), U16(h + 10)};
    if (entries.add(entry, nullptr) != BASE_OK) {
      delete entry;
      ok = false;
    }
  }
  for (int i = 0; ok && i < entries.length(); ++i) {
    ZipEntry* entry = entries[i];
    CK_ASSERT(entry != nullptr, "entry != 0");
    unsigned char l[30];
    if (!r.seek(entry->offset) || !r.read(l, 30)) {
      ok = false;
      break;
    }
    // The central directory is trusted here: the local header gives the name and where
    // the data begins, whatever its signature.
    uint16_t nameLen = U16(l + 26), extraLen = U16(l + 28);
    if (!ReadName(r, nameLen, &entry->name)) {
      ok = false;
      break;
    }
    entry->offset = (uint32_t)(r.tell() + extraLen);
  }
  if (!ok) ZipFile::clearEntries(entries);
  return ok && entries.length() > 0;
}

// The entries by their local headers, from the start of the file.
long ScanLocal(Reader& r, PlainArray<ZipEntry*>& entries) {
  if (!r.seek(0)) return ZipFile::ZIP_SHORT_HEADER;
  for (;;) {
    unsigned char l[30];
    if (!r.read(l, 30)) return ZipFile::ZIP_SHORT_HEADER;
    if (Sig(l, 1, 2)) return ZipFile::ZIP_OK;
    if (!Sig(l, 3, 4)) return ZipFile::ZIP_BAD_SIGNATURE;
    uint16_t flags = U16(l + 6), method = U16(l + 8), nameLen = U16(l + 26), extraLen = U16(l + 28);
    uint32_t crc = U32(l + 14), csize = U32(l + 18), usize = U32(l + 22);
    if (nameLen > ZipFile::kMaxName) return ZipFile::ZIP_NAME_TOO_LONG;
    String name;
    if (!ReadName(r, nameLen, &name)) return ZipFile::ZIP_SHORT_NAME;
    if (csize == 0 && usize == 0 && crc == 0 && (flags & 8)) return ZipFile::ZIP_DATA_DESCRIPTOR;
    if (!r.skip(extraLen)) return ZipFile::ZIP_BAD_EXTRA;
    uint32_t data = (uint32_t)r.tell();
    if (!r.skip(csize)) return ZipFile::ZIP_BAD_DATA;
    ZipEntry* entry = new ZipEntry{name, usize, csize, crc, data, method};
    if (entries.add(entry, nullptr) != BASE_OK) {
      delete entry;
      return ZipFile::ZIP_BAD_DATA;
    }
  }
}

}  // namespace

long ZipFile::readArchive(const String& path, PlainArray<ZipEntry*>& entries) {
  FILE* f = fopen(path, "rb");
  if (!f) return ZIP_CANNOT_OPEN;
  clearEntries(entries);
  Reader r(f);
  long rc = ZIP_OK;
  bool empty = false;
  // An archive whose end record counts no entries is valid and empty: scanning it for
  // local headers would meet that record's signature and call it damaged.
  if (!ReadCentral(r, entries, &empty) && !empty) rc = ScanLocal(r, entries);
  fclose(f);
  if (rc != ZIP_OK) clearEntries(entries);
  return rc;
}

void ZipFile::clearEntries(PlainArray<ZipEntry*>& list) {
  for (int i = 0; i < list.length(); ++i) delete list[i];
  list.setLength(0);
}

long ZipFile::isValid(const String& path) {
  PlainArray<ZipEntry*> scratch;
  long rc = readArchive(path, scratch);
  clearEntries(scratch);
  return rc;
}

ZipFile::ZipFile(const String& p) : path(p) { readArchive(path, entries); }

ZipFile::~ZipFile() { clearEntries(entries); }

const ZipEntry* ZipFile::getEntry(const String& name) const {
  for (int i = 0; i < entries.length(); ++i)
    if (entries[i]->name.compareTo(name, 0) == 0) return entries[i];
  return nullptr;
}

InputStream* ZipFile::getEntryStream(const ZipEntry* entry) const {
  if (!entry || entry->size == 0 || entry->compressedSize == 0) return nullptr;
  if (entry->method != 0 && entry->method != 8) return nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return nullptr;
  if (fseeko(f, (off_t)entry->offset, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  if (entry->method == 0) return new X__StoredInputStream(f, entry->size);
  return new X__DeflatedInputStream(f, entry->compressedSize, entry->size);
}

// ---- entry streams

X__StoredInputStream::~X__StoredInputStream() {
  if (file) fclose(file);
}

int X__StoredInputStream::read() {
  if (!file || left == 0) return -1;
  int c = fgetc(file);
  if (c == EOF) {
    left = 0;
    return -1;
  }
  --left;
  return c;
}

int X__StoredInputStream::read(char* buffer, int length) {
  if (!file || length <= 0 || left == 0) return 0;
  size_t want = (uint32_t)length < left ? (size_t)length : left;
  size_t n = fread(buffer, 1, want, file);
  left -= (uint32_t)n;
  if (n < want) left = 0;
  return (int)n;
}

struct X__InflateState {
  z_stream strm;
  unsigned char in[4096];
};

X__DeflatedInputStream::X__DeflatedInputStream(FILE* f, uint32_t csize, uint32_t size)
    : file(f), state(new X__InflateState()), compressedLeft(csize), available_(size), lastResult(Z_OK) {
  memset(&state->strm, 0, sizeof state->strm);
  if (inflateInit2(&state->strm, -15) != Z_OK) {
    lastResult = Z_STREAM_ERROR;
    available_ = 0;
  }
}

X__DeflatedInputStream::~X__DeflatedInputStream() {
  inflateEnd(&state->strm);
  delete state;
  if (file) fclose(file);
}

int X__DeflatedInputStream::read(char* buffer, int length) {
  if (!file || length <= 0) return 0;
  // Never more than the entry's size, whatever the data says.
  uInt room = (uint32_t)length < available_ ? (uInt)length : (uInt)available_;
  if (room == 0) return 0;
  z_stream& s = state->strm;
  s.next_out = reinterpret_cast<Bytef*>(buffer);
  s.avail_out = room;
  while (lastResult == Z_OK) {
    if (s.avail_in == 0) {
      size_t want = compressedLeft < sizeof state->in ? compressedLeft : sizeof state->in;
      size_t n = want ? fread(state->in, 1, want, file) : 0;
      compressedLeft -= (uint32_t)n;
      if (n == 0) {
        lastResult = -2;  // input exhausted
        break;
      }
      s.next_in = state->in;
      s.avail_in = (uInt)n;
    }
    lastResult = inflate(&s, Z_NO_FLUSH);
    if (s.avail_out == 0) break;
  }
  if (lastResult != Z_OK && lastResult != Z_STREAM_END) {
    available_ = 0;
    return 0;
  }
  uint32_t produced = room - s.avail_out;
  CK_ASSERT(available_ >= produced, "available_ >= (unsigned) result");
  available_ -= produced;
  return (int)produced;
}

int X__DeflatedInputStream::read() {
  unsigned char b;
  return read(reinterpret_cast<char*>(&b), 1) == 1 ? (int)b : -1;
}

// ---- zipofstream

struct zipofstream_ptr {
  std::ostream* stream;
  gzFile gz;
  int mode;
};

zipofstream::zipofstream(const char* path, bool compressed) : p(new zipofstream_ptr{nullptr, nullptr, 0}) {
  if (compressed) {
    p->mode = 2;
    p->gz = path ? gzopen(path, "wb") : nullptr;
  } else {
    p->mode = 1;
    p->stream = path ? new std::ofstream(path, std::ios::out | std::ios::binary | std::ios::trunc) : nullptr;
  }
}

zipofstream::zipofstream(std::ostream* stream) : p(new zipofstream_ptr{stream, nullptr, 0}) {}

zipofstream::~zipofstream() {
  close();
  delete p;
}

zipofstream& zipofstream::operator<<(const char* text) {
  if (!text) return *this;
  if (p->mode == 2) {
    if (p->gz) gzputs(p->gz, text);
  } else if (p->stream) {
    *p->stream << text;
  }
  return *this;
}

zipofstream& zipofstream::operator<<(const unsigned char& byte) {
  if (p->mode == 2) {
    if (p->gz) gzputc(p->gz, byte);
  } else if (p->stream) {
    p->stream->put((char)byte);
  }
  return *this;
}

void zipofstream::flush() {
  if (p->mode != 2 && p->stream) p->stream->flush();
}

bool zipofstream::is_open() const {
  switch (p->mode) {
    case 0:
      return p->stream != nullptr;
    case 1:
      return p->stream && static_cast<std::ofstream*>(p->stream)->is_open();
    default:
      return p->gz != nullptr;
  }
}

void zipofstream::close() {
  if (p->mode == 1 && p->stream) {
    static_cast<std::ofstream*>(p->stream)->close();
    delete p->stream;
    p->stream = nullptr;
  } else if (p->mode == 2 && p->gz) {
    gzclose(p->gz);
    p->gz = nullptr;
  }
}
