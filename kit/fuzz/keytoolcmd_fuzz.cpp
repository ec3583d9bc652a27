// The key-database tool's command line: the input's NUL-separated pieces are the
// arguments, tokenized and dispatched to a command object down to the unused-option
// check; no command is executed, so no library call is made.  A refusal is the tool's
// exception; anything else escaping is a fault.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/keytool/ntxcapicmd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4000) return 0;
  static const bool loaded = [] {
    NTXCapiCmdUtilities::loadmsg(nullptr);
    return true;
  }();
  (void)loaded;
  std::vector<std::string> pieces(1, "ntx8capicmd_64");
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      pieces.push_back(cur);
      cur.clear();
      if (pieces.size() > 40) break;
    } else {
      cur += static_cast<char>(data[i]);
    }
  }
  if (!cur.empty()) pieces.push_back(cur);
  std::vector<const char*> argv;
  for (const auto& p : pieces) argv.push_back(p.c_str());
  try {
    NTXCapiTokenizer tokens;
    tokens.tokenize(static_cast<int>(argv.size()), argv.data());
    tokens.getParam("-locale", nullptr);
    tokens.getParam("-trace", nullptr);
    tokens.isPresent("-fips");
    tokens.isPresent("-help");
    std::unique_ptr<NTXCmd> cmd(NTXCmd::create(tokens.getCmd(), tokens.getAction()));
    tokens.getParam("-db", nullptr);
    tokens.getParam("-label", nullptr);
    NTXCmd::unusedArgCheck(tokens);
  } catch (const NTXCAPICMDException&) {
  }
  return 0;
}
