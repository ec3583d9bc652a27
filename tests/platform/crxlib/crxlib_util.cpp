#include "crxlib_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace crxtest {

std::string libDir() { return CRXLIB_TEST_LIB_DIR; }
std::string fixtureDir() { return CRXLIB_TEST_FIXTURE_DIR; }
std::string newPath() { return libDir() + "/N" + CRXLIB_NEW_FILE; }
std::string classicPath() { return libDir() + "/C" + CRXLIB_CLASSIC_FILE; }

bool open(Build& b, const std::string& path, const std::string& prefix) {
  b.dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (b.dl == nullptr) return false;
  b.prefix = prefix;
  b.path = path;
  b.resolved = 0;
#define CRXT_RESOLVE(kind, api, entry, result, params, args)                                   \
  b.e_##entry = reinterpret_cast<decltype(b.e_##entry)>(dlsym(b.dl, (prefix + #entry).c_str())); \
  if (b.e_##entry != nullptr)                                                                  \
    ++b.resolved;                                                                              \
  else if (b.firstMissing.empty())                                                             \
    b.firstMissing = prefix + #entry;
  CRX_ENTRY_TABLE(CRXT_RESOLVE)
#undef CRXT_RESOLVE
  return true;
}

Build& newBuild() {
  static Build b;
  static bool opened = open(b, newPath(), CRXLIB_NEW_PREFIX);
  EXPECT_TRUE(opened) << dlerror();
  return b;
}

Build& classicBuild() {
  static Build b;
  static bool opened = open(b, classicPath(), CRXLIB_CLASSIC_PREFIX);
  EXPECT_TRUE(opened) << dlerror();
  return b;
}

bool openFresh(Build& b, const std::string& path, const std::string& prefix, const std::string& intoDir) {
  // The copy stays mapped (the library is never unloaded) after its folder is removed.
  TempDir tmp;
  const std::string dir = intoDir.empty() ? tmp.path() : intoDir + "/crx/crxlib";
  std::string out;
  if (!intoDir.empty() && run({"mkdir", "-p", dir}, &out) != 0) return false;
  const std::string copy = dir + path.substr(path.rfind('/'));
  const std::string bytes = readFile(path);
  if (bytes.empty() || !writeFile(copy, Bytes(bytes.begin(), bytes.end()))) return false;
  return open(b, copy, prefix);
}

const char* check1(const Build& b) {
  return b.prefix == CRXLIB_NEW_PREFIX ? CRXLIB_NEW_CHECK1 : CRXLIB_CLASSIC_CHECK1;
}
const char* check2(const Build& b) {
  return b.prefix == CRXLIB_NEW_PREFIX ? CRXLIB_NEW_CHECK2 : CRXLIB_CLASSIC_CHECK2;
}

void* initContext(Build& b, CRX_STATUS_t* st, const char* dir) {
  return b.e_lib_init(nullptr, st, dir, check1(b), check2(b));
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/crxlibtest.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::string out;
  run({"rm", "-rf", path_}, &out);
}

int run(const std::vector<std::string>& argv, std::string* out, const std::string& stdinFile,
        const std::string& stderrFile) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY, 0);
  if (!stderrFile.empty())
    posix_spawn_file_actions_addopen(&fa, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  posix_spawn_file_actions_addclose(&fa, pipefd[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return -1;
  }
  out->clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  TempDir dir;
  const std::string errFile = dir.file("stderr");
  std::string out;
  const int rc = run(argv, &out, "", errFile);
  std::string line;
  for (const auto& a : argv) line += a + " ";
  EXPECT_EQ(rc, 0) << line << "\n" << readFile(errFile);
  return out;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

std::set<std::string> exportedSymbols(const std::string& path) {
  std::set<std::string> names;
  const std::string f = readFile(path);
  if (f.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
  if (eh.e_shoff == 0 || eh.e_shoff + uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr) > f.size()) return names;
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  std::memcpy(sh.data(), f.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
  for (const auto& s : sh) {
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sh.size()) continue;
    const Elf64_Shdr& str = sh[s.sh_link];
    if (s.sh_offset + s.sh_size > f.size() || str.sh_offset + str.sh_size > f.size()) continue;
    for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, f.data() + s.sh_offset + off, sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (sym.st_name >= str.sh_size) continue;
      names.insert(std::string(f.data() + str.sh_offset + sym.st_name));
    }
  }
  return names;
}

Bytes gcmSeal(Build& b, void* ctx, CRX_AES_GCM_CTX* gcm, const Bytes& key, const Bytes& iv, const Bytes& aad,
              const Bytes& text) {
  if (b.e_AES_GCM_Init(ctx, gcm, iv.data(), static_cast<int>(iv.size()), key.empty() ? nullptr : key.data(),
                       static_cast<int>(key.size())) != 1)
    return {};
  Bytes out(text.size() + 16);
  int n = 0, f = 0;
  if (b.e_AES_GCM_EncryptUpdate(ctx, gcm, aad.empty() ? nullptr : aad.data(), static_cast<int>(aad.size()),
                                text.empty() ? nullptr : text.data(), static_cast<int>(text.size()), out.data(),
                                &n) != 1 ||
      n != static_cast<int>(text.size()) ||
      b.e_AES_GCM_EncryptFinal(ctx, gcm, out.data() + n, &f, out.data() + text.size()) != 1 || f != 0)
    return {};
  return out;
}

bool gcmOpen(Build& b, void* ctx, CRX_AES_GCM_CTX* gcm, const Bytes& key, const Bytes& iv, const Bytes& aad,
             const Bytes& sealed, int tagLen, Bytes* text) {
  text->clear();
  if (sealed.size() < 16 ||
      b.e_AES_GCM_Init(ctx, gcm, iv.data(), static_cast<int>(iv.size()), key.empty() ? nullptr : key.data(),
                       static_cast<int>(key.size())) != 1)
    return false;
  const size_t len = sealed.size() - 16;
  Bytes out(len + 16);
  int n = 0, f = 0;
  if (b.e_AES_GCM_DecryptUpdate(ctx, gcm, aad.empty() ? nullptr : aad.data(), static_cast<int>(aad.size()),
                                len ? sealed.data() : nullptr, static_cast<int>(len), out.data(), &n) != 1 ||
      b.e_AES_GCM_DecryptFinal(ctx, gcm, out.data() + n, &f, sealed.data() + len, tagLen) != 1)
    return false;
  out.resize(static_cast<size_t>(n + f));
  *text = out;
  return true;
}

Bytes gcmSealFresh(Build& b, void* ctx, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& text) {
  CRX_AES_GCM_CTX* g = b.e_AES_GCM_CTX_new(ctx);
  if (g == nullptr) return {};
  Bytes out = gcmSeal(b, ctx, g, key, iv, aad, text);
  b.e_AES_GCM_CTX_free(ctx, g);
  return out;
}

}  // namespace crxtest
