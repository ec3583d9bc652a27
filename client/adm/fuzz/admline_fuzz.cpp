// Feeds arbitrary command lines and typed lines to the command-line scan and the line
// helpers: the input split at zero bytes is an argument vector for ParseCommandLine,
// and each piece is also copied, tokenised, upper-cased, joined and cut as a typed line
// would be.  Nothing reads or writes outside its buffers, and every call ends.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/adm/admglob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) pieces.emplace_back();
    else pieces.back() += static_cast<char>(data[i]);
  }
  for (const std::string& p : pieces) {
    adm::macrolevel = p.size() % 2;
    char line[adm::kLineBuf + 1];
    snprintf(line, sizeof line, "%s", p.c_str());
    char copy[adm::kLineBuf + 1];
    adm::ParseString(copy, line);
    char tok[adm::kCmdMax];
    for (int n = 1; n < 8; ++n) adm::GetAToken(tok, line, n, n * 7);
    adm::UpperCase(copy);
    adm::ValidateParam(line, "OUTFILE", 3, 1, 100);
    char cmd[adm::kCmdMax] = "QUERY";
    bool cont = false;
    if (strlen(line) < adm::kLineMax) {
      adm::JoinLine(cmd, line, &cont);
      adm::CutRedirection(cmd);
    }
    adm::stripChar(tok, cmd, '"');
    adm::macrolevel = 0;
  }
  // The argument scan, with options kept away from the option store and files.
  adm::ResetState();
  adm::quietmode = 1;
  std::vector<char*> argv = {const_cast<char*>("zoradmc")};
  std::vector<std::string> args;
  for (const std::string& p : pieces)
    if (p.find("OUT") == std::string::npos && p.find("out") == std::string::npos) args.push_back(p);
  for (std::string& a : args) argv.push_back(a.data());
  adm::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  adm::ResetState();
  return 0;
}
