// Test helpers for the crypto library: builds opened with dlopen and resolved from the shipped
// entry table, temporary folders, the openssl command as oracle, hex and ELF helpers.
#pragma once

#include "bytes_util.h"

#include "platform/crxlib/crxlib.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace crxtest {

using crxbytes::Bytes;

// One build opened by path, with every entry resolved by name (null where missing).
struct Build {
  void* dl = nullptr;
  std::string prefix;
  std::string path;
  int resolved = 0;   // entries found
  std::string firstMissing;
#define CRXT_MEMBER(kind, api, entry, result, params, args) \
  result(*e_##entry) CRXLIB_PARAMS_WITH(void*, params) = nullptr;
  CRX_ENTRY_TABLE(CRXT_MEMBER)
#undef CRXT_MEMBER
};

std::string libDir();       // the build lib folder
std::string fixtureDir();   // the fixture builds
std::string newPath();      // libDir() + "/N" + CRXLIB_NEW_FILE
std::string classicPath();  // libDir() + "/C" + CRXLIB_CLASSIC_FILE

// Opens path (RTLD_NOW | RTLD_LOCAL) and resolves every entry with prefix; false when the file
// does not open.  Builds stay open for the life of the process.
bool open(Build& b, const std::string& path, const std::string& prefix);
// The two builds of the build lib folder, opened once per process.
Build& newBuild();
Build& classicBuild();
// A copy of a build's file, opened as a separate instance with fresh process-wide state: in
// intoDir + "/crx/crxlib/" when given, else in a folder of its own that is removed at once.
bool openFresh(Build& b, const std::string& path, const std::string& prefix,
               const std::string& intoDir = "");

// Which of the two builds a test runs on, and the two for a parameterised suite.
struct Which {
  const char* name;
  bool isNew;
};
inline constexpr Which kBoth[] = {{"new", true}, {"classic", false}};

// The check values of a build.
const char* check1(const Build& b);
const char* check2(const Build& b);
// lib_init with the build's own check values; the context or null.
void* initContext(Build& b, CRX_STATUS_t* st, const char* dir = nullptr);

// A temporary folder removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a program with argv (no shell), standard input from stdinFile (or /dev/null) and, when
// given, standard error into stderrFile; returns its exit status (-1 when it could not run) and
// its standard output in out.
int run(const std::vector<std::string>& argv, std::string* out, const std::string& stdinFile = "",
        const std::string& stderrFile = "");
// Runs "openssl args..." and returns its standard output; fails the current test on a
// non-zero exit, with openssl's error output.
std::string openssl(const std::vector<std::string>& args);

using crxbytes::bytesOf;
using crxbytes::hex;
using crxbytes::unhex;
using crxbytes::readFile;
bool writeFile(const std::string& path, const Bytes& bytes);

// One AES-GCM message on gcm (an empty key keeps gcm's key): text || 16-byte tag, empty on a
// refusal.
Bytes gcmSeal(Build& b, void* ctx, CRX_AES_GCM_CTX* gcm, const Bytes& key, const Bytes& iv, const Bytes& aad,
              const Bytes& text);
// Opens text || tag with the first tagLen bytes of the tag; false on a refusal.
bool gcmOpen(Build& b, void* ctx, CRX_AES_GCM_CTX* gcm, const Bytes& key, const Bytes& iv, const Bytes& aad,
             const Bytes& sealed, int tagLen, Bytes* text);
// The same message through a fresh GCM context of its own.
Bytes gcmSealFresh(Build& b, void* ctx, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& text);

// The names of the defined global symbols in the dynamic symbol table of an ELF64 file.
std::set<std::string> exportedSymbols(const std::string& path);

// Calls f with handle and value-initialised (zero, null) further arguments.
template <class R, class... A>
R callWithZeros(R (*f)(void*, A...), void* handle) {
  return f(handle, A{}...);
}

}  // namespace crxtest
