// The password prompt on a pseudo-terminal: no echo, the 128-character cut, an empty
// line, and the terminal modes and signal mask restored.
#include <fstream>

#include "km_test.h"

namespace {

struct Prompted {
  std::string password, modes, mask, shown;
};

Prompted prompt(const std::string& line) {
  KitTempDir d;
  int status = 0;
  Prompted p;
  const std::string hex = kitRun(std::string(ZOR_PYTHON3_BIN " '") + ZOR_KM_TEST_DIR + "/probe/kmprompt.py' '" +
                                     KM_PROMPT_PROBE + "' '" + d.file("out") + "' '" + line + "'",
                                 &status);
  EXPECT_EQ(status, 0) << hex;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    p.shown += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::ifstream in(d.file("out"));
  std::getline(in, p.password);
  std::getline(in, p.modes);
  std::getline(in, p.mask);
  return p;
}

TEST(KmPrompt, ReadsWithoutEchoAndRestores) {
  const std::string line200 = std::string(128, 'k') + std::string(72, 'Z');
  const struct {
    const char* why;
    std::string typed;
    std::string password;
  } cases[] = {
      {"a short password", "Typed secret 1", "Typed secret 1"},
      {"200 characters cut to 128", line200, std::string(128, 'k')},
      {"only Enter", "", "<null>"},
  };
  for (const auto& c : cases) {
    const Prompted p = prompt(c.typed);
    EXPECT_EQ(p.password, c.password) << c.why;
    EXPECT_EQ(p.modes, "1") << c.why;
    EXPECT_EQ(p.mask, "1") << c.why;
    // The prompt stands unchanged at the start; nothing typed is shown.
    EXPECT_EQ(p.shown.rfind("Password: ", 0), 0u) << c.why << ": " << p.shown;
    if (!c.typed.empty()) {
      EXPECT_EQ(p.shown.find(c.typed.substr(0, 5)), std::string::npos) << c.why << ": " << p.shown;
    }
  }
}

}  // namespace
