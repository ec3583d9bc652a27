// The two token modules of the plug-in's tests.
#include "p11_fixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace p11fix {

const char* const kSoftHsmPath = "/usr/lib/softhsm/libsofthsm2.so";
const std::string kSoPin = "SoPin-Abcd1234efgh";
const std::string kUserPin = "UsPin-Wxyz5678ijkl";
// No fresh token has this PIN, since setUp() sets only the two above. Tests can therefore use it
// as a wrong PIN or as the new one.
const std::string kOtherPin = "NewPin-Qrst9012mnop";

const char* moduleName(Module m) { return m == Module::SoftHsm ? "softhsm" : "crxs"; }
std::vector<Module> modules() { return {Module::SoftHsm, Module::Crxs}; }

namespace {

// Puts a space before each argument, so the text follows a program name directly; no arguments
// give an empty string.
std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += " " + a;
  return s;
}

}  // namespace

// The work is in a void function because ASSERT_* returns from the function it stands in, which a
// constructor does not allow. After such a failure the constructor still finishes, with a token
// that is only partly set up.
Token::Token(Module m, const std::string& tokenLabel) : kind(m), label(tokenLabel) { setUp(); }

void Token::setUp() {
  if (kind == Module::SoftHsm) {
    const std::string conf = dir_.file("softhsm2.conf");
    const std::string tokens = dir_.file("tokens");
    crxstest::run({"mkdir", "-p", tokens});
    crxstest::writeFile(conf, "directories.tokendir = " + tokens + "\nobjectstore.backend = file\nlog.level = ERROR\n");
    // This serves a module loaded into the test process; env carries the same setting to child
    // programs.
    var_ = std::make_unique<crxstest::ScopedEnv>("SOFTHSM2_CONF", conf.c_str());
    env = {"SOFTHSM2_CONF=" + conf};
    module = kSoftHsmPath;
    const crxstest::Run r = crxstest::run({"softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin",
                                           kSoPin, "--pin", kUserPin}, env);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(r.out, found, std::regex("reassigned to slot ([0-9]+)"))) << r.out;
    // The slot number is not known beforehand and is taken from the tool's output: "reassigned to
    // slot 7" gives 7.
    slot = std::stoul(found[1]);
  } else {
    lay_ = std::make_unique<crxlayout::Layout>();
    module = lay_->module;
    env = crxlayout::childEnv(*lay_);
    var_ = std::make_unique<crxstest::ScopedEnv>("CRX_PKCS11_ROOT", lay_->p11Root.c_str());
    slot = 0;
    // tool() reads module and env, so both are set before this. The order of the two runs matters
    // too: the first sets the SO PIN with which the second logs in to set the user PIN.
    crxstest::Run r = tool({"--slot", "0", "--init-token", "--label", label, "--so-pin", kSoPin});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = tool({"--slot", "0", "--init-pin", "--login", "--login-type", "so", "--so-pin", kSoPin, "--pin", kUserPin});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
}

// Members go in reverse order of declaration: var_ first, then lay_, then the folders, so the
// variable's holder is gone before the folder it names.
Token::~Token() {}

crxstest::Run Token::tool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pkcs11-tool", "--module", module};
  argv.insert(argv.end(), args.begin(), args.end());
  return crxstest::run(argv, env);
}

crxstest::Run Token::userTool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"--slot", std::to_string(slot), "--login", "--pin", kUserPin};
  argv.insert(argv.end(), args.begin(), args.end());
  const crxstest::Run r = tool(argv);
  // EXPECT and not ASSERT, because the function returns a value. The message shows the caller's
  // arguments only, without the login options and the PIN added above.
  EXPECT_EQ(r.status, 0) << "pkcs11-tool" << joined(args) << "\n" << r.out << r.err;
  return r;
}

void Token::keyPair(const std::string& type, const std::string& id, const std::string& keyLabel) const {
  userTool({"--keypairgen", "--key-type", type, "--id", id, "--label", keyLabel, "--usage-sign"});
}

void Token::writeObject(const std::string& type, const std::string& path, const std::string& id,
                        const std::string& objectLabel) const {
  userTool({"--write-object", path, "--type", type, "--id", id, "--label", objectLabel});
}

std::string Token::listObjects() const { return userTool({"--list-objects"}).out; }

}  // namespace p11fix
