// The two token modules the plug-in's tests run on: SoftHSM2 with its own configuration
// and token folder, and the crypto binding's token in a laid-out copy of
// libntx8crxs_64 with its own keystore folder (CRX_PKCS11_ROOT).  A Token is an
// initialised token with a user PIN on one of them; objects are made with opensc's
// pkcs11-tool, as a user would make them.  One Token of a kind at a time per process:
// both modules read their folder from the process environment.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "crxlayout.h"
#include "crxs_util.h"

namespace p11fix {

enum class Module { SoftHsm, Crxs };

// "softhsm" and "crxs", for case names.
const char* moduleName(Module m);
// Both modules, for case tables.
std::vector<Module> modules();

extern const char* const kSoftHsmPath;
// Sixteen and more characters of mixed classes: the crypto binding's token wants them.
extern const std::string kSoPin;
extern const std::string kUserPin;
extern const std::string kOtherPin;

class Token {
 public:
  // An initialised token labelled label whose user PIN is kUserPin; the test fails when
  // it cannot be made.
  explicit Token(Module m, const std::string& label = "kit token");
  ~Token();
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  Module kind;
  std::string module;   // the module's path to load
  std::string label;
  unsigned long slot = 0;   // the token's slot
  // Environment entries for child programs that load the module.
  std::vector<std::string> env;
  // A private folder for the test's files.
  std::string file(const std::string& name) const { return files_.file(name); }

  // pkcs11-tool --module <module> args...
  crxstest::Run tool(const std::vector<std::string>& args) const;
  // The same with --slot and a user login; the test fails on a non-zero exit.
  crxstest::Run userTool(const std::vector<std::string>& args) const;
  // --keypairgen: "rsa:2048" or "EC:prime256v1", hex id, label.
  void keyPair(const std::string& type, const std::string& id, const std::string& label) const;
  // --write-object of a DER file: type "cert", "privkey" or "pubkey".
  void writeObject(const std::string& type, const std::string& path, const std::string& id,
                   const std::string& label) const;
  // The --list-objects text after a user login.
  std::string listObjects() const;

 private:
  void setUp();
  crxstest::TempDir dir_;
  crxstest::TempDir files_;
  std::unique_ptr<crxlayout::Layout> lay_;
  std::unique_ptr<crxstest::ScopedEnv> var_;
};

}  // namespace p11fix
