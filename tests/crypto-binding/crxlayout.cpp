/*
 * Copies the crypto binding library and the chosen crypto library builds into a fresh temporary
 * folder and loads that copy into the test process. The Layout constructor sets the paths and has
 * layOut fill the folder; a failed step returns false up the chain and becomes a recorded test
 * failure, not an exception. Loading waits for the first symbol lookup, which goes through open()
 * and reuses its handle. The destructor deletes the folder but leaves the handle open.
 */
#include "crxlayout.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pkcs11.h"

namespace crxlayout {

namespace {

bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  // The umask trims this mode and an existing file keeps its own, so fchmod sets 0755 again after
  // the writing.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure too, because going on could repeat the same write
    // without end.
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The loader refuses files that others may change: never group- or world-writable.
  fchmod(fd, 0755);
  return ::close(fd) == 0;
}

bool makeDirs(const std::string& path) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  if (!path.empty() && path[0] == '/') cur = "/";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += part + "/";
    // An existing folder is accepted, so paths that share parents can be made one after another:
    // lib first, then lib/N/crx/crxlib.
    if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string buildSource(Build b, const char* sub) {
  switch (b) {
    case Build::Regular: return builtLibDir() + "/" + sub;
    case Build::Missing: return fixtureDir() + "/missing/" + sub;
    case Build::Old: return fixtureDir() + "/old/" + sub;
    case Build::None: break;
  }
  return "";
}

bool layBuild(const std::string& lib, Build b, const char* sub, const char* file) {
  // Leaving a build out is a success that makes no folder for it.
  if (b == Build::None) return true;
  const std::string dir = lib + "/" + sub + "/crx/crxlib";
  return makeDirs(dir) && copyFile(buildSource(b, sub) + "/crx/crxlib/" + file, dir + "/" + file);
}

void removeTree(const std::string& path) {
  if (path.empty()) return;
  const std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << path;
}

}  // namespace

std::string builtLibDir() { return CRXS_TEST_LIB_DIR; }
std::string builtLibrary() { return builtLibDir() + "/libntx8crxs_64.so"; }
std::string fixtureDir() { return CRXS_TEST_FIXTURE_DIR; }
std::string sanitizerPreload() { return CRXS_TEST_SANITIZER_PRELOAD; }

bool layOut(const std::string& dir, Builds builds) {
  const std::string lib = dir + "/lib";
  return makeDirs(lib) && makeDirs(dir + "/p11") && copyFile(builtLibrary(), lib + "/libntx8crxs_64.so") &&
         layBuild(lib, builds.newBuild, "N", "libcrxlib083.so") &&
         layBuild(lib, builds.classicBuild, "C", "libcrxlib082.so");
}

Layout::Layout(Builds builds) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/crxlayout.XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable, terminated
  // buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    // root stays empty here, which removeTree takes as nothing to delete.
    return;
  }
  root = buf.data();
  // mkdtemp creates the folder with mode 0700; 0755 lets others enter and read it but not write.
  chmod(root.c_str(), 0755);
  libDir = root + "/lib";
  module = libDir + "/libntx8crxs_64.so";
  p11Root = root + "/p11";
  if (!layOut(root, builds)) ADD_FAILURE() << "could not lay out " << root;
}

Layout::~Layout() { removeTree(root); }

void* Layout::open() {
  if (dl_ != nullptr) return dl_;
  // The variable is process-wide: opening a second layout points it at that layout's p11Root.
  setenv("CRX_PKCS11_ROOT", p11Root.c_str(), 1);
  dl_ = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (dl_ == nullptr) ADD_FAILURE() << "dlopen " << module << ": " << dlerror();
  return dl_;
}

void* Layout::symbol(const char* name) {
  if (open() == nullptr) return nullptr;
  return dlsym(dl_, name);
}

CK_FUNCTION_LIST* Layout::functions() {
  auto get = sym<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>("C_GetFunctionList");
  CK_FUNCTION_LIST_PTR list = nullptr;
  if (get == nullptr || get(&list) != CKR_OK) ADD_FAILURE() << "C_GetFunctionList of " << module;
  return list;
}

std::vector<std::string> childEnv(const Layout& layout) {
  std::vector<std::string> env{"CRX_PKCS11_ROOT=" + layout.p11Root};
  const std::string preload = sanitizerPreload();
  if (!preload.empty()) {
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
  }
  return env;
}

}  // namespace crxlayout
