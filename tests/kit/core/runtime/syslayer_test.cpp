// The system layer: paths, files and locks, byte order, counters, loading, threads.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/core/runtime/ntxsysslots.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit_test_util.h"
#include "trace_reader.h"

namespace {

// Runs body with the working directory set to dir.
template <typename F>
void inDir(const std::string& dir, F body) {
  char old[2048];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  body();
  ASSERT_EQ(chdir(old), 0);
}

TEST(KitSysPaths, FullPathNormalisation) {
  KitTempDir tmp;
  const std::string w = tmp.file("w");
  mkdir(w.c_str(), 0700);
  char real[4096];
  ASSERT_NE(realpath(w.c_str(), real), nullptr);
  inDir(real, [&] {
    const struct {
      const char* in;
      std::string out;
    } rows[] = {
        {"a//b/./c/../d", std::string(real) + "/a/b/d"},
        {"/../x", "/x"},
        {"/a/b/..", "/a/b/.."},
        {"/a/b/../../c", "/c"},
        {"/a/./././b", "/a/b"},
        {"/a///b", "/a/b"},
    };
    for (const auto& r : rows) {
      char out[2 * NTX_PATH_MAX + 1];
      ASSERT_NE(ntx_fullpath(out, r.in), nullptr) << r.in;
      EXPECT_EQ(std::string(out), r.out) << r.in;
    }
  });
  char out[2 * NTX_PATH_MAX + 1];
  const std::string longest = "/" + std::string(NTX_PATH_MAX - 1, 'x');
  EXPECT_NE(ntx_fullpath(out, longest.c_str()), nullptr);
  EXPECT_EQ(ntx_fullpath(out, (longest + "y").c_str()), nullptr);
  EXPECT_EQ(ntx_fullpath(out, nullptr), nullptr);
  EXPECT_EQ(ntx_fullpath(nullptr, "/a"), nullptr);
  // The output may be the input buffer.
  char same[2 * NTX_PATH_MAX + 1] = "/p/./q";
  EXPECT_STREQ(ntx_fullpath(same, same), "/p/q");
}

TEST(KitSysPaths, Components) {
  const struct {
    const char* path;
    const char *file, *dir, *base, *ext;
  } rows[] = {
      {"/a/b/c.txt", "c.txt", "/a/b/", "/a/b/c", ".txt"},
      {"file", "file", "./", "file", ""},
      {"/a.d/b", "b", "/a.d/", "/a.d/b", ""},
      {"/a/b.tar.gz", "b.tar.gz", "/a/", "/a/b.tar", ".gz"},
      {"/", "", "/", "/", ""},
  };
  for (const auto& r : rows) {
    char out[256];
    EXPECT_STREQ(ntx_filename(out, r.path), r.file) << r.path;
    EXPECT_STREQ(ntx_dirname(out, r.path), r.dir) << r.path;
    EXPECT_STREQ(ntx_basename(out, r.path), r.base) << r.path;
    EXPECT_STREQ(ntx_extnname(out, r.path), r.ext) << r.path;
  }
  char out[8];
  EXPECT_STREQ(ntx_tmpdir(out), "/tmp/");
  EXPECT_EQ(ntx_filename(out, nullptr), nullptr);
}

TEST(KitSysPaths, WorkingDirectoryEndsInOneSlash) {
  inDir("/", [] {
    char buf[NTX_PATH_MAX + 1];
    EXPECT_STREQ(ntx_getcwd(buf), "/");
  });
  KitTempDir tmp;
  char real[4096];
  ASSERT_NE(realpath(tmp.path().c_str(), real), nullptr);
  inDir(real, [&] {
    char buf[NTX_PATH_MAX + 1];
    EXPECT_EQ(std::string(ntx_getcwd(buf)), std::string(real) + "/");
  });
  EXPECT_EQ(ntx_chdir(nullptr), -1);
  EXPECT_EQ(ntx_chdir("/no/such/dir"), -1);
}

TEST(KitSysPaths, CoreLibraryLocationAndInstallPath) {
  char* core = ntxcms_loaded_from();
  ASSERT_NE(core, nullptr);
  char real[4096];
  ASSERT_NE(realpath(ZOR_KIT_LIB_DIR "/libntx8cms_64.so", real), nullptr);
  EXPECT_STREQ(core, real);
  free(core);
  // The install path is that of the system library folder's core library: null where
  // that library cannot be resolved.
  char install[NTX_PATH_MAX + 1];
  char system[4096];
  if (!realpath("/usr/lib/amd64/libntx8cms_64.so", system)) {
    EXPECT_EQ(ntx_installpath(install), nullptr);
  } else {
    ASSERT_NE(ntx_installpath(install), nullptr);
    std::string parent(system);
    parent = parent.substr(0, parent.rfind('/'));
    parent = parent.substr(0, parent.rfind('/') + 1);
    EXPECT_EQ(std::string(install), parent);
  }
}

TEST(KitSysFiles, SharedReadNeverCreatesOrTruncates) {
  KitTempDir tmp;
  const std::string f = tmp.file("data");
  kitWriteFile(f, "content");
  int fd = -1, lockRc = -7;
  ASSERT_EQ(ntx_openSharedRead(fd, f.c_str(), O_RDWR | O_CREAT | O_TRUNC, &lockRc), 0);
  EXPECT_EQ(lockRc, 0);
  EXPECT_EQ(ntx_filesize(fd), 7);
  NTXBuffer all;
  EXPECT_EQ(ntx_read(fd, all, ~0UL), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(all.getValue()), all.getLength()), "content");
  close(fd);
  EXPECT_EQ(kitReadFile(f), "content");
  const std::string missing = tmp.file("missing");
  EXPECT_NE(ntx_openSharedRead(fd, missing.c_str(), O_CREAT, nullptr), 0);
  EXPECT_EQ(fd, -1);
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST(KitSysFiles, ExclusiveOpenIsRefusedWhileAnotherProcessHoldsIt) {
  KitTempDir tmp;
  const std::string f = tmp.file("locked");
  int fd = -1;
  ASSERT_EQ(ntx_openExclusive(fd, f.c_str(), O_RDWR | O_CREAT, 0600, nullptr), 0);
  pid_t child = fork();
  if (child == 0) {
    int cfd = -1, lockRc = 0;
    int rc = ntx_openExclusive(cfd, f.c_str(), O_RDWR, 0600, &lockRc);
    int rd = -1;
    int rrc = ntx_openSharedRead(rd, f.c_str(), O_RDONLY, nullptr);
    _exit(rc == -1 && cfd == -1 && lockRc != 0 && rrc == -1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ntx_unlockfile(fd, 0, 1), 0);
  close(fd);
}

TEST(KitSysFiles, ReadAndWrite) {
  KitTempDir tmp;
  const std::string f = tmp.file("rw");
  int fd = open(f.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  NTXBuffer b(3, "old");
  EXPECT_EQ(ntx_read(fd, b, ~0UL), 0);  // an empty file empties the buffer
  EXPECT_EQ(b.getLength(), 0u);
  const unsigned char data[] = {'x', 'y', 'z'};
  EXPECT_EQ(ntx_write(fd, NTXASNCBuffer(data, 3)), 3);
  lseek(fd, 0, SEEK_SET);
  NTXBuffer two;
  EXPECT_EQ(ntx_read(fd, two, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(two.getValue()), two.getLength()), "xy");
  EXPECT_EQ(ntx_chsize(fd, 1), 0);
  EXPECT_EQ(ntx_filesize(fd), 1);
  close(fd);
  NTXBuffer keep(4, "keep");
  EXPECT_EQ(ntx_read(-1, keep, ~0UL), -1);
  EXPECT_EQ(keep.getLength(), 4u);
  EXPECT_EQ(ntx_access(nullptr, R_OK), -1);
  EXPECT_EQ(ntx_access(f.c_str(), R_OK), 0);
}

TEST(KitSysBytes, NetworkOrder) {
  unsigned char b[4];
  ntx_hton(static_cast<void*>(b), 0x01020304u);
  EXPECT_EQ(kitHex(b, 4), "01 02 03 04");
  ntx_hton(static_cast<void*>(b + 1), static_cast<unsigned short>(0xA1B2));
  EXPECT_EQ(kitHex(b, 4), "01 A1 B2 04");
  EXPECT_EQ(ntx_hton(static_cast<unsigned short>(0x1234)), 0x3412);
  EXPECT_EQ(ntx_hton(0x11223344u), 0x44332211u);
  const unsigned short src[2] = {0x0102, 0x0304};
  unsigned char dst[4] = {9, 9, 9, 9};
  EXPECT_EQ(ntx_hton16(dst, nullptr, 2), dst);
  EXPECT_EQ(kitHex(dst, 4), "09 09 09 09");
  ntx_hton16(dst, src, 2);
  EXPECT_EQ(kitHex(dst, 4), "01 02 03 04");
  const unsigned s32 = 0xCAFEBABE;
  ntx_hton32(dst, &s32, 1);
  EXPECT_EQ(kitHex(dst, 4), "CA FE BA BE");
  EXPECT_EQ(ntx_htoncpy(dst, nullptr, 4), nullptr);
}

TEST(KitSysCounters, AtomicAddReturnsThePreviousValue) {
  long n = 1;
  EXPECT_EQ(ntx_atomic_swap(&n, -1), 1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ntx_atomic_swap(&n, 5), 0);
  EXPECT_EQ(n, 5);
}

TEST(KitSysMemory, FillAndSlots) {
  unsigned char b[8];
  EXPECT_EQ(ntx_memset(b, 0xAB, sizeof b, nullptr), b);
  for (unsigned char c : b) EXPECT_EQ(c, 0xAB);
  ntx_memset(b, 0, sizeof b, nullptr);
  for (unsigned char c : b) EXPECT_EQ(c, 0);
  EXPECT_EQ(ntxsys_map_function_pointers(), 0);
  EXPECT_NE(ntxsys_slot_table.malloc_fn, nullptr);
  EXPECT_NE(ntxsys_slot_table.version_fn, nullptr);
  EXPECT_NE(ntx_version(nullptr), nullptr);
  char* d = ntx_strdup("dup", nullptr);
  EXPECT_STREQ(d, "dup");
  ntx_free(d, nullptr);
  ntx_free(nullptr, nullptr);
}

TEST(KitSysLoading, MissingLibraryAndSymbols) {
  void* h = reinterpret_cast<void*>(1);
  EXPECT_NE(ntx_load_library("/no/such/libnothing_64.so", &h), 0);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(ntx_load_library(ZOR_KIT_LIB_DIR "/libntxtsilent_64.so", &h), 0);
  void* sym = reinterpret_cast<void*>(1);
  EXPECT_NE(ntx_get_func_address(h, "no_such_symbol_here", &sym), 0);
  EXPECT_EQ(sym, nullptr);
  EXPECT_EQ(ntx_free_library(h), 0);
  EXPECT_NE(ntx_free_library(nullptr), 0);
  // A null path is the program itself; a symbol is looked up by the loader's answer alone.
  void* self = nullptr;
  ASSERT_EQ(ntx_load_library(nullptr, &self), 0);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(ntx_get_func_address(self, "getpid", &sym), 0);
  EXPECT_NE(sym, nullptr);
  EXPECT_EQ(ntx_get_func_address(nullptr, "getpid", &sym), 0);  // the default scope
  EXPECT_EQ(ntx_free_library(self), 0);
  EXPECT_NE(ntx_load_library(nullptr, nullptr), 0);
}

TEST(KitSysThreads, CreateAndWait) {
  void* h = nullptr;
  static int arg = 41;
  ASSERT_EQ(ntx_thread_create(&h, [](void* a) -> void* { return static_cast<int*>(a); }, &arg), 0);
  ASSERT_NE(h, nullptr);
  void* result = nullptr;
  EXPECT_EQ(ntx_thread_waitforexit(h, &result), 0);
  EXPECT_EQ(result, &arg);
  EXPECT_EQ(ntx_thread_destroy(h), 0);
  EXPECT_NE(ntx_gettid(), 0u);
  EXPECT_EQ(ntx_getpid(), getpid());
}

TEST(KitSysTime, ClockAndSleep) {
  unsigned s = 0, ms = 1000;
  ntx_getMilliSecTime(s, ms);
  EXPECT_LT(ms, 1000u);
  EXPECT_NEAR(static_cast<double>(s), static_cast<double>(time(nullptr)), 2.0);
  const auto start = std::chrono::steady_clock::now();
  ntx_sleep(1500);  // 999,999 us once, then 500,000 us
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 1.4999);
  ntx_sleep(0);
  char buf[32];
  EXPECT_NE(ntx_ctime(0, buf), nullptr);
  EXPECT_EQ(std::strlen(buf), 25u);
  struct tm t;
  ASSERT_NE(ntx_gmtime(86400, &t), nullptr);
  EXPECT_EQ(t.tm_mday, 2);
  EXPECT_NE(ntx_asctime(&t, buf), nullptr);
}

}  // namespace

namespace {

// What this host puts in place of the kit's original platform, one row each.
TEST(KitPlatformMapping, TableOfCases) {
  KitTempDir tmp;
  const struct {
    const char* decision;
    std::function<bool()> holds;
  } rows[] = {
      {"the install path is that of the system library folder, null when it does not resolve",
       [] {
         char install[NTX_PATH_MAX + 1], real[4096];
         return realpath("/usr/lib/amd64/libntx8cms_64.so", real) != nullptr || ntx_installpath(install) == nullptr;
       }},
      {"the core library's location comes from the dynamic linker, canonical",
       [] {
         char* p = ntxcms_loaded_from();
         char real[4096];
         bool ok = p && realpath(ZOR_KIT_LIB_DIR "/libntx8cms_64.so", real) && std::strcmp(p, real) == 0;
         free(p);
         return ok;
       }},
      {"thread ids are pthread_self", [] { return ntx_gettid() == static_cast<unsigned long>(pthread_self()); }},
      {"libraries load with global scope: their symbols serve later loads",
       [] {
         void* h = nullptr;
         if (ntx_load_library(ZOR_KIT_LIB_DIR "/libntxtsilent_64.so", &h) != 0) return false;
         void* again = dlopen("libntxtsilent_64.so", RTLD_NOW | RTLD_NOLOAD);
         bool ok = again != nullptr;
         if (again) dlclose(again);
         ntx_free_library(h);
         return ok;
       }},
      {"the temporary directory is /tmp/",
       [] {
         char b[8];
         return std::string(ntx_tmpdir(b)) == "/tmp/";
       }},
      {"lock flag 2 is a write lock, 1 does not wait (fcntl record locks)",
       [&tmp] {
         const std::string f = tmp.file("lk");
         int fd = open(f.c_str(), O_RDWR | O_CREAT, 0600);
         if (fd < 0 || ntx_lockfile(fd, 0, 4, NTX_LOCK_WRITE | NTX_LOCK_NOWAIT) != 0) return false;
         pid_t child = fork();
         if (child == 0) {
           int cfd = open(f.c_str(), O_RDWR);
           int shared = ntx_lockfile(cfd, 0, 4, NTX_LOCK_NOWAIT);
           _exit(shared != 0 ? 0 : 1);
         }
         int status = 1;
         waitpid(child, &status, 0);
         close(fd);
         return WIFEXITED(status) && WEXITSTATUS(status) == 0;
       }},
      {"the wipe survives optimisation (an out-of-line fill)",
       [] {
         volatile unsigned char b[16];
         ntx_memset(const_cast<unsigned char*>(b), 0x5A, sizeof b, nullptr);
         return b[0] == 0x5A && b[15] == 0x5A;
       }},
  };
  for (const auto& r : rows) EXPECT_TRUE(r.holds()) << r.decision;
}

// The ground floor traces through the sink the start-up installed.
TEST(KitSysTrace, LoadingIsTracedThroughTheSink) {
  KitTempDir tmp;
  const std::string file = tmp.file("trace");
  ASSERT_TRUE(NTXTrace::s_defaultTracePtr->turnOn(0, 0x1, 0xFFFFFFFFu, file.c_str()));
  void* h = nullptr;
  ASSERT_EQ(ntx_load_library(ZOR_KIT_LIB_DIR "/libntxtsilent_64.so", &h), 0);
  ntx_free_library(h);
  NTXUtility::numToString(7);
  NTXTrace::s_defaultTracePtr->turnOff();
  std::vector<std::string> seen;
  for (const auto& r : traceRecords(kitReadFile(file)))
    if (!(r.component & 0x80000000u)) seen.push_back(std::to_string(r.type) + " " + r.text);
  // Entry 0x80000000 and exit 0x40000000 around the load, the path as a message; the
  // plug-in's finalisation removes its (absent) entries on the way out.
  const std::vector<std::string> want = {"2147483648 ntx_load_library", "1 " ZOR_KIT_LIB_DIR "/libntxtsilent_64.so",
                                         "1073741824 ntx_load_library", "2147483648 removeLibEntries",
                                         "2147483648 removeLibraryInfo", "1073741824 removeLibraryInfo",
                                         "1073741824 removeLibEntries", "2147483648 numToString",
                                         "1073741824 numToString"};
  EXPECT_EQ(seen, want);
}

}  // namespace
