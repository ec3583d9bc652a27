// The filer of a NAS node: its table, sizes, and the image stream.
#include "peers/server/svfiler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace sv {

namespace {

// Turns a host folder into one in-memory byte stream and back. FilerMakeImage lists the folder
// with Walk and serialises the result; FilerReadImage parses such a stream into FilerEntry
// records, which FilerListingOf, FilerToc and FilerWriteImage then work on. A record holds an
// offset into the stream instead of the file's bytes, so FilerWriteImage needs the same buffer
// that was parsed. Names are checked by GoodPath when parsed and again when written, where
// OpenParent resolves them one component at a time from the destination's descriptor. No state is
// kept between calls.
constexpr char kMagic[] = "NASIMG1\n";
// Counts the seven characters and the newline; sizeof(kMagic) would add the terminating zero,
// which is not part of the stream.
constexpr size_t kMagicLen = 8;
constexpr size_t kMaxDepth = 64;
// The image is built in memory: a test folder, not a disk.
constexpr uint64_t kMaxImage = uint64_t{1} << 30;

std::string UpperOf(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Appends the low bytes of v, highest first: Put(out, 0x1234, 2) adds 0x12, then 0x34. Higher bits
// are dropped silently, so the caller has to check the range beforehand.
void Put(std::vector<unsigned char>* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A bounded cursor over the stream.
struct Cursor {
  const unsigned char* p;
  size_t n;
  size_t at = 0;
  bool Take(size_t k, const unsigned char** q) {
    // Since at stays at or below n, the subtraction cannot wrap, while at + k could for a 64-bit
    // size taken from the stream.
    if (n - at < k) return false;
    *q = p + at;
    at += k;
    return true;
  }
  bool Num(int bytes, uint64_t* v) {
    const unsigned char* q = nullptr;
    if (!Take(static_cast<size_t>(bytes), &q)) return false;
    *v = 0;
    for (int i = 0; i < bytes; ++i) *v = (*v << 8) | q[i];
    return true;
  }
};

bool GoodPath(const std::string& path) {
  // getline yields no empty last part for "a/", so the trailing slash is tested here; a doubled
  // slash, as in "a//b", does show up below as an empty part.
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  size_t depth = 0;
  std::istringstream in(path);
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
    if (++depth > kMaxDepth) return false;
  }
  return true;
}

// Collects the folder's entries below rel, sorted, parents first.
int Walk(const std::string& root, const std::string& rel, size_t depth, std::vector<FilerEntry>* out,
         std::string* err) {
  if (depth > kMaxDepth) {
    *err = "folder nesting deeper than 64 under " + root;
    return 1;
  }
  const std::string dirPath = rel.empty() ? root : root + "/" + rel;
  DIR* d = opendir(dirPath.c_str());
  if (!d) {
    *err = "cannot read the folder " + dirPath + ": " + std::strerror(errno);
    return 1;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  // All names are in memory by now, so the recursion below holds no directory stream open at the
  // outer levels.
  closedir(d);
  // readdir gives no defined order; sorting makes the stream's order depend on the names alone.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string r = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // lstat describes a link itself, not its target, so the test below can drop it. An entry that
    // vanished since the listing is skipped without failing the walk.
    if (lstat((root + "/" + r).c_str(), &st) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;  // links and devices stay out
    FilerEntry e;
    e.path = r;
    e.mode = static_cast<uint32_t>(st.st_mode);
    e.mtime = st.st_mtime;
    // A directory's st_size is often not zero, but its record carries no bytes and FilerReadImage
    // refuses a directory with a size.
    e.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    // Added before the recursion, which gives the order FilerReadImage demands: a folder precedes
    // its contents.
    out->push_back(e);
    if (S_ISDIR(st.st_mode) && Walk(root, r, depth + 1, out, err) != 0) return 1;
  }
  return 0;
}

// Opens the parent folder of path under root, component by component, refusing links.
int OpenParent(int rootFd, const std::string& path, std::string* leaf) {
  // Works on a duplicate so the loop can close each descriptor it leaves while the caller's root
  // stays open. For "a/b/c" it returns the descriptor of "a/b" and the leaf "c"; for "c" a copy of
  // the root. The caller closes the result.
  int fd = dup(rootFd);
  size_t start = 0;
  for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string part = path.substr(start, slash - start);
    // O_NOFOLLOW guards just the last component of a name, which is why the path is opened piece
    // by piece.
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  *leaf = path.substr(start);
  return fd;
}

}  // namespace

int ParseFilerLine(const std::string& rest, FilerFs* out, std::string* err) {
  std::istringstream in(rest);
  FilerFs f;
  std::string more;
  in >> f.node >> f.fs >> f.type >> f.folder;
  // An empty folder means fewer than four words, and a fifth word is refused too, so a folder name
  // cannot contain spaces.
  if (f.folder.empty() || (in >> more)) {
    *err = "filer NODE FS TYPE FOLDER";
    return 1;
  }
  if (f.fs.size() < 2 || f.fs.front() != '/' || f.fs.size() > 1024 || f.type.size() > 32 || f.node.size() > 64) {
    *err = "filer: the file system is a name beginning with \"/\" (at most 1024 characters), the type at most 32";
    return 1;
  }
  if (f.folder.front() != '/') {
    *err = "filer: the folder is an absolute path";
    return 1;
  }
  // FindFiler and HasFiler convert just their argument, so the table must already hold the name in
  // upper case.
  f.node = UpperOf(f.node);
  *out = f;
  return 0;
}

// The result points into the vector and is valid only while that is unchanged. File system names
// compare case-sensitively, and the first match wins.
const FilerFs* FindFiler(const std::vector<FilerFs>& filers, const std::string& node, const std::string& fs) {
  for (const FilerFs& f : filers)
    if (f.node == UpperOf(node) && f.fs == fs) return &f;
  return nullptr;
}

bool HasFiler(const std::vector<FilerFs>& filers, const std::string& node) {
  for (const FilerFs& f : filers)
    if (f.node == UpperOf(node)) return true;
  return false;
}

bool FilerSizes(const std::string& folder, uint64_t* occupancy, uint64_t* capacity) {
  struct statvfs v;
  if (statvfs(folder.c_str(), &v) != 0) return false;
  *capacity = static_cast<uint64_t>(v.f_blocks) * v.f_frsize;
  std::vector<FilerEntry> all;
  std::string err;
  if (Walk(folder, "", 0, &all, &err) != 0) return false;
  *occupancy = 0;
  for (const FilerEntry& e : all) *occupancy += e.size;
  return true;
}

int FilerMakeImage(const std::string& folder, const FilerListing* base, std::vector<unsigned char>* out,
                   std::string* err) {
  std::vector<FilerEntry> all;
  if (Walk(folder, "", 0, &all, err) != 0) return 1;
  uint64_t total = 0;
  // The sum is taken before base is consulted, so unchanged files count towards the limit of a
  // differential too.
  for (const FilerEntry& e : all) total += e.size;
  if (total > kMaxImage) {
    *err = "the folder holds more than 1 GiB of files";
    return 1;
  }
  out->assign(kMagic, kMagic + kMagicLen);
  for (const FilerEntry& e : all) {
    const bool file = S_ISREG(e.mode);
    if (file && base) {
      auto it = base->find(e.path);
      // Same size and same modification second count as unchanged. A difference in either one puts
      // the whole file in the stream.
      if (it != base->end() && it->second.first == e.size && it->second.second == e.mtime) continue;
    }
    if (e.path.size() > 0xFFFF) {
      *err = "a path longer than 65535 bytes: " + e.path.substr(0, 64) + "...";
      return 1;
    }
    Put(out, e.path.size(), 2);
    out->insert(out->end(), e.path.begin(), e.path.end());
    Put(out, e.mode, 4);
    Put(out, static_cast<uint64_t>(e.mtime), 8);
    Put(out, e.size, 8);
    if (!file) continue;
    const int fd = open((folder + "/" + e.path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      *err = "cannot read " + e.path + ": " + std::strerror(errno);
      return 1;
    }
    const size_t at = out->size();
    out->resize(at + e.size);
    size_t got = 0;
    // Reading stops at the size already written in the record, so bytes appended meanwhile stay
    // out; a file that became shorter ends the loop early and fails the image.
    while (got < e.size) {
      const ssize_t r = read(fd, out->data() + at + got, e.size - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    close(fd);
    if (got != e.size) {
      *err = "the file " + e.path + " changed size while it was read";
      return 1;
    }
  }
  return 0;
}

int FilerReadImage(const unsigned char* p, size_t n, std::vector<FilerEntry>* out) {
  out->clear();
  if (n < kMagicLen || std::memcmp(p, kMagic, kMagicLen) != 0) return 1;
  Cursor c{p, n, kMagicLen};
  std::map<std::string, bool> seen;  // path -> is a directory
  while (c.at < n) {
    uint64_t len = 0, mode = 0, mtime = 0, size = 0;
    const unsigned char* name = nullptr;
    if (!c.Num(2, &len) || !c.Take(len, &name) || !c.Num(4, &mode) || !c.Num(8, &mtime) || !c.Num(8, &size))
      return 1;
    FilerEntry e;
    e.path.assign(reinterpret_cast<const char*>(name), len);
    e.mode = static_cast<uint32_t>(mode);
    e.mtime = static_cast<int64_t>(mtime);
    e.size = size;
    if (!GoodPath(e.path) || seen.count(e.path)) return 1;
    const bool dir = S_ISDIR(e.mode);
    if (!dir && !S_ISREG(e.mode)) return 1;
    if (dir && size != 0) return 1;
    // The parent, when there is one, came before as a directory.
    const size_t slash = e.path.rfind('/');
    // For "a/b/c" the prefix "a/b" is looked up; as its own record passed the same test, the whole
    // chain consists of directories. Differentials pass because FilerMakeImage leaves out
    // unchanged files but keeps the directories.
    if (slash != std::string::npos) {
      auto it = seen.find(e.path.substr(0, slash));
      if (it == seen.end() || !it->second) return 1;
    }
    const unsigned char* data = nullptr;
    if (!c.Take(size, &data)) return 1;
    // Counted from the start of the stream, magic included: a first record for the file "a" has
    // its bytes at 8 + 2 + 1 + 4 + 8 + 8 = 31.
    e.dataOff = static_cast<size_t>(data - p);
    seen[e.path] = dir;
    out->push_back(std::move(e));
  }
  return 0;
}

FilerListing FilerListingOf(const std::vector<FilerEntry>& entries) {
  FilerListing l;
  for (const FilerEntry& e : entries)
    if (S_ISREG(e.mode)) l[e.path] = {e.size, e.mtime};
  return l;
}

int FilerWriteImage(const std::string& folder, const unsigned char* p, const std::vector<FilerEntry>& entries,
                    std::string* err) {
  const int root = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    *err = "cannot open the destination " + folder + ": " + std::strerror(errno);
    return 1;
  }
  // The first failure ends the loop; entries written before it remain in the folder.
  int rc = 0;
  for (const FilerEntry& e : entries) {
    if (!GoodPath(e.path)) {
      *err = "refused name " + e.path;
      rc = 1;
      break;
    }
    std::string leaf;
    const int dir = OpenParent(root, e.path, &leaf);
    if (dir < 0) {
      *err = "a link or a missing folder on the way to " + e.path;
      rc = 1;
      break;
    }
    const mode_t perm = static_cast<mode_t>(e.mode & 07777);
    if (S_ISDIR(e.mode)) {
      struct stat st;
      // An existing folder is kept with its own mode. A new one gets the owner bits added so that
      // the entries below it can be created.
      if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode)) rc = 1;
      } else if (mkdirat(dir, leaf.c_str(), perm | 0700) != 0) {
        rc = 1;
      }
      if (rc) *err = "cannot make the folder " + e.path;
    } else {
      // An existing link in the file's place is replaced, never followed.
      struct stat st;
      if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        unlinkat(dir, leaf.c_str(), 0);
      // The mode is widened so the owner can write; fchmod later sets the recorded one, free of
      // the umask. O_NOFOLLOW makes the open fail if a link appears after the check above.
      const int fd = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, perm | 0600);
      if (fd < 0) {
        *err = "cannot write " + e.path + ": " + std::strerror(errno);
        rc = 1;
      } else {
        size_t put = 0;
        while (put < e.size) {
          const ssize_t w = write(fd, p + e.dataOff + put, e.size - put);
          if (w <= 0) break;
          put += static_cast<size_t>(w);
        }
        fchmod(fd, perm);
        // Set after the last write, which would otherwise move the time forward. Whole seconds are
        // what a later differential compares.
        const struct timespec times[2] = {{e.mtime, 0}, {e.mtime, 0}};
        futimens(fd, times);
        // close comes first in the condition so the descriptor is released after a short write
        // too; it can also report a delayed write error.
        if (close(fd) != 0 || put != e.size) {
          *err = "cannot write " + e.path;
          rc = 1;
        }
      }
    }
    close(dir);
    if (rc) break;
  }
  close(root);
  return rc;
}

// Numbers entries from 1 in stream order. "a/b/c.txt" becomes hl "/a/b/" and ll "c.txt"; a
// top-level "c.txt" gets hl "/".
std::vector<TocEntry> FilerToc(const std::vector<FilerEntry>& entries) {
  std::vector<TocEntry> out;
  for (const FilerEntry& e : entries) {
    TocEntry t;
    t.seq = static_cast<uint32_t>(out.size() + 1);
    t.objType = S_ISDIR(e.mode) ? 2 : 1;
    t.size = e.size;
    const size_t slash = e.path.rfind('/');
    t.hl = "/" + (slash == std::string::npos ? std::string() : e.path.substr(0, slash) + "/");
    t.ll = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace sv
