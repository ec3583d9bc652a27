// The scanner's programs are 32-bit (ILP32) with the large-file interfaces: this program
// checks that the tree it was built in really gives that.
#include <elf.h>
#include <fcntl.h>
#include <mntent.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr unsigned long long kFourGiB = 1ULL << 32;

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/ilp32-XXXXXX";
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~TempDir() {
    if (!path_.empty()) {
      unlink((path_ + "/sparse").c_str());
      rmdir((path_ + "/mnt").c_str());
      rmdir(path_.c_str());
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool writeAll(int fd, const char* text) {
  size_t len = strlen(text);
  return write(fd, text, len) == static_cast<ssize_t>(len);
}

bool writeFile(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, text);
  close(fd);
  return ok;
}

// What the child that mounted a large tmpfs saw.
struct LargeStatvfs {
  int stage;           // 0 done; 1 no namespace; 2 no mount; 3 statvfs failed
  int error;           // errno of the failed stage
  uint64_t blocks;     // f_blocks
  uint64_t files;      // f_files
};

// In a child process with its own user and mount namespace, mounts a tmpfs of 20 TiB and
// 6e9 inodes (counts past 32 bits; it holds no data) on dir and statvfs's it.
LargeStatvfs statvfsOfLargeTmpfs(const std::string& dir) {
  LargeStatvfs result{1, 0, 0, 0};
  int fds[2];
  if (pipe(fds) != 0) return result;
  uid_t uid = getuid();
  gid_t gid = getgid();
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    LargeStatvfs r{1, 0, 0, 0};
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      r.error = errno;
    } else {
      char map[64];
      writeFile("/proc/self/setgroups", "deny");
      snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
      writeFile("/proc/self/uid_map", map);
      snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
      writeFile("/proc/self/gid_map", map);
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
      r.stage = 2;
      if (mount("ilp32", dir.c_str(), "tmpfs", 0, "size=20T,nr_inodes=6000000000") != 0) {
        r.error = errno;
      } else {
        struct statvfs st;
        r.stage = 3;
        if (statvfs(dir.c_str(), &st) != 0) {
          r.error = errno;
        } else {
          r.stage = 0;
          r.blocks = st.f_blocks;
          r.files = st.f_files;
        }
      }
    }
    ssize_t n = write(fds[1], &r, sizeof r);
    _exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0) {
    LargeStatvfs r;
    if (read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r)) result = r;
    int status;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return result;
}

// A mounted file system whose block or inode counts need more than 32 bits, if any,
// found through the explicitly 64-bit call.
std::string largeMountedFileSystem() {
  FILE* f = setmntent("/proc/self/mounts", "r");
  if (!f) return "";
  std::string found;
  while (mntent* m = getmntent(f)) {
    struct statvfs64 st;
    if (statvfs64(m->mnt_dir, &st) == 0 && (st.f_blocks >= kFourGiB || st.f_files >= kFourGiB)) {
      found = m->mnt_dir;
      break;
    }
  }
  endmntent(f);
  return found;
}

TEST(Ilp32Test, TypeSizesAreIlp32WithLargeFiles) {
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(sizeof(long), 4u);
  EXPECT_EQ(sizeof(unsigned long), 4u);
  EXPECT_EQ(sizeof(size_t), 4u);
  EXPECT_EQ(sizeof(int), 4u);
  EXPECT_EQ(sizeof(long long), 8u);
  EXPECT_EQ(sizeof(wchar_t), 4u);
  EXPECT_EQ(sizeof(off_t), 8u);
  EXPECT_EQ(sizeof(ino_t), 8u);
  EXPECT_EQ(sizeof(fsblkcnt_t), 8u);
  EXPECT_EQ(sizeof(fsfilcnt_t), 8u);
}

TEST(Ilp32Test, OwnExecutableIsElf32ForI386) {
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << strerror(errno);
  Elf32_Ehdr header;
  ssize_t n = read(fd, &header, sizeof header);
  close(fd);
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof header));
  ASSERT_EQ(memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS32);
  EXPECT_EQ(header.e_ident[EI_DATA], ELFDATA2LSB);
  EXPECT_EQ(header.e_machine, EM_386);
}

TEST(Ilp32Test, FileLargerThanFourGiBCanBeSizedAndStatted) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  std::string path = tmp.path() + "/sparse";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << strerror(errno);
  const long long size = 5LL << 30;  // sparse: takes no space
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << strerror(errno);
  EXPECT_EQ(static_cast<long long>(lseek(fd, 0, SEEK_END)), size);
  close(fd);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << strerror(errno);
  EXPECT_EQ(static_cast<long long>(st.st_size), size);
}

TEST(Ilp32Test, StatvfsOfLargeFileSystemSucceeds) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  std::string mnt = tmp.path() + "/mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
  LargeStatvfs r = statvfsOfLargeTmpfs(mnt);
  if (r.stage == 0) {
    EXPECT_GE(r.blocks, kFourGiB);
    EXPECT_GE(r.files, kFourGiB);
    return;
  }
  ASSERT_NE(r.stage, 3) << "statvfs of a 20 TiB tmpfs failed: " << strerror(r.error);
  // No namespace to mount in: use a large file system the host has mounted, if any.
  std::string big = largeMountedFileSystem();
  if (big.empty()) {
    GTEST_SKIP() << "cannot mount a large tmpfs (" << (r.stage == 1 ? "unshare: " : "mount: ")
                 << strerror(r.error) << ") and no mounted file system has counts past 32 bits";
  }
  struct statvfs st;
  ASSERT_EQ(statvfs(big.c_str(), &st), 0) << big << ": " << strerror(errno);
}

}  // namespace
