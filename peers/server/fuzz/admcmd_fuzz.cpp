// Fuzz entry over the administrative command grammar: the tokenizer, the command forms,
// the schedule operands and the response records built for what it finds.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peers/server/svadmcmd.h"
#include "peers/server/svsched.h"

// Parses the input as one command and turns the outcome into a response: a refusal becomes a text
// record, an accepted command a one-row table, and End closes both. A broken expectation traps,
// which ends the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  sv::AdmCommand cmd;
  std::string err;
  int rc = sv::ParseAdmCmd(text, &cmd, &err);
  sv::AdmResp resp;
  if (rc != 0) {
    // A refusal must carry code 3 or 4 and a reason.
    if (rc != 3 && rc != 4) __builtin_trap();
    if (err.empty()) __builtin_trap();
    resp.Text(err);
  } else {
    if (cmd.name.empty()) __builtin_trap();
    for (const std::string& a : cmd.args) (void)sv::ValidAdmName(a);
    if (cmd.verb == sv::AdmVerb::DefineSchedule || cmd.verb == sv::AdmVerb::DefineClientAction) {
      sv::ScheduleRec r;
      // Both times are constants, the second 3600 after the first, so replaying an input does not
      // depend on the clock.
      if (sv::ScheduleFromCommand(cmd, 1700000000, &r, &err) == 0) {
        sv::Window w;
        (void)sv::NextWindow(r, 1700003600, [](const sv::Date&) { return false; }, &w);
      }
    }
    resp.Table(cmd.name, {{"Operand", 20, 1}}, {{sv::AdmResp::Str(cmd.args.empty() ? "" : cmd.args[0])}});
  }
  resp.End(static_cast<uint16_t>(rc), 0);
  // The empty test comes first because back() on an empty buffer is undefined.
  if (resp.Bytes().empty() || resp.Bytes().back() != 0) __builtin_trap();
  return 0;
}

#ifdef STANDIN_FUZZ_MAIN
// Runs the entry point on every file of the folders given.
int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; i++) {
    DIR* d = opendir(argv[i]);
    if (!d) {
      fprintf(stderr, "cannot open %s\n", argv[i]);
      return 1;
    }
    while (dirent* e = readdir(d)) {
      // Skips "." and ".." as well as hidden files.
      if (e->d_name[0] == '.') continue;
      std::string path = std::string(argv[i]) + "/" + e->d_name;
      std::ifstream in(path, std::ios::binary);
      // The extra parentheses keep this from parsing as a function declaration.
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      files++;
    }
    closedir(d);
  }
  printf("ran %d inputs\n", files);
  // Running no inputs at all counts as failure.
  return files > 0 ? 0 : 1;
}
#endif
