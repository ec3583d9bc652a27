// Test helper: a copy of the crypto binding library (libntx8crxs_64) laid out in a temporary
// folder with a chosen set of crypto library builds, and a keystore folder for its PKCS#11
// token.  A copy has process-wide state of its own when it is loaded (each file path is a new
// library instance), and it can be handed to other programs.
//
// Link the CMake target crxs_test_layout (it also makes the tests depend on the library and
// the crypto library builds).  Typical use:
//
//   crxlayout::Layout lay;                         // both builds
//   CK_FUNCTION_LIST* p11 = lay.functions();       // the copy's token
//   auto init = lay.sym<crxContext (*)(CRX_STATUS_t*, const char*)>("CRX_Init");
//
//   crxlayout::Layout fips({crxlayout::Build::None, crxlayout::Build::Regular});  // C alone
//   run("pkcs11-tool", {"--module", fips.module, ...}, crxlayout::childEnv(fips));
#pragma once

#include <string>
#include <vector>

#include "pkcs11.h"   // p11-kit's PKCS#11 header, in its standard (compatibility) form

namespace crxlayout {

// Where one build comes from: absent, the build lib folder, or a fixture build of
// platform/crxlib (lacking the entry RSA_fixed_new, or with a version below 1.09).
enum class Build { None, Regular, Missing, Old };

struct Builds {
  Build newBuild = Build::Regular;       // N/crx/crxlib/libcrxlib083.so
  Build classicBuild = Build::Regular;   // C/crx/crxlib/libcrxlib082.so
};

class Layout {
 public:
  explicit Layout(Builds builds = {});
  ~Layout();   // removes the folder; a loaded copy stays mapped
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  std::string root;      // the temporary folder
  std::string libDir;    // root/lib: the library and its N/ and C/ folders
  std::string module;    // libDir/libntx8crxs_64.so
  std::string p11Root;   // root/p11 (made empty): keystore files and audit logs

  // Loads the copy once (RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) after setting CRX_PKCS11_ROOT to
  // p11Root in this process's environment; null (and a test failure) when it does not load.
  void* open();
  // A symbol of the loaded copy (open() first); null when missing.
  void* symbol(const char* name);
  template <class F>
  F sym(const char* name) {
    return reinterpret_cast<F>(symbol(name));
  }
  // The copy's PKCS#11 function list.
  CK_FUNCTION_LIST* functions();

 private:
  void* dl_ = nullptr;
};

// Lays the files out under dir (made when missing): dir/lib/libntx8crxs_64.so, the chosen
// builds under dir/lib/N and dir/lib/C, and an empty dir/p11.  False when a file cannot be
// copied.  Also the command-line tool crxs_layout DIR [both|N|C|none] [regular|missing|old].
bool layOut(const std::string& dir, Builds builds);

// The library and the crypto library folders of the build tree.
std::string builtLibrary();
std::string builtLibDir();
std::string fixtureDir();

// Environment entries ("NAME=value") for a program that loads a layout's module and is not a
// sanitizer build (pkcs11-tool, softhsm2-util, python): CRX_PKCS11_ROOT, and in a sanitizer
// build the AddressSanitizer runtime preloaded with leak reports off.  The caller's own
// environment follows them.
std::vector<std::string> childEnv(const Layout& layout);
// The sanitizer runtime to preload, "" in builds without sanitizers.
std::string sanitizerPreload();

}  // namespace crxlayout
