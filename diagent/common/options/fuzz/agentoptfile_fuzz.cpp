// The agent's options files in memory: the input is a file, a zero byte and a list of
// operations one a line (the first byte of each names it: L locate, S set, R remove the
// keyword's lines, I blank the include-exclude lines and insert the line's text there,
// A append; lower-case letters do the same on the system file, whose stanza is named by
// the line's first word).  The first input byte chooses the user (even) or the system
// file (odd).  After the operations the file is written and read back: its bytes must be
// the lines with text, each followed by its line end, and no line may hold a line feed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/opt/optstore.h"
#include "common/ut/envvars.h"
#include "diagent/common/options/optfile.h"
#include "fuzz/fuzz_util.h"

namespace {

std::string linesOf(const optionFileClass& f) {
  std::string s;
  for (const osListElement_t* e = f.firstLine(); e; e = e->next) {
    if (!e->text) continue;
    if (memchr(e->text, '\n', e->length)) __builtin_trap();
    s.append(e->text, e->length);
    if (e->terminator) s += e->terminator;
  }
  return s;
}

void run(optionFileClass& f, optionSystemFileClass* sys, optionUserFileClass* usr, const std::string& ops) {
  size_t pos = 0;
  for (int n = 0; pos < ops.size() && n < 64; ++n) {
    size_t end = ops.find('\n', pos);
    if (end == std::string::npos) end = ops.size();
    const std::string line = ops.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    const char op = line[0];
    const std::string arg = line.substr(1);
    const std::string server = arg.substr(0, arg.find(' '));
    const std::string rest = arg.find(' ') == std::string::npos ? "" : arg.substr(arg.find(' ') + 1);
    int flag = 0;
    switch (op) {
      case 'L': f.locateOption(arg.c_str(), &flag); break;
      case 'S': f.setOptionString(arg.c_str()); break;
      case 'R': f.removeLines(arg.c_str()); break;
      case 'I': {
        osListElement_t* at = f.removeInclExclStmt(static_cast<osListElement_t*>(nullptr), &flag);
        osListElement_t* list = newElement(arg.c_str());
        if (at) f.insertInclExclStmt(at, list);
        listElementListDelete(list);
        break;
      }
      case 'A':
        if (usr) usr->appendOptionString(arg.c_str());
        if (sys) sys->appendString(arg.c_str());
        break;
      case 'l': if (sys) sys->locateOption(server.c_str(), rest.c_str(), &flag); break;
      case 's': if (sys) sys->setOptionString(server.c_str(), rest.c_str()); break;
      case 'a': if (sys) sys->appendOptionString(server.c_str(), rest.c_str()); break;
      case 'i': if (sys) sys->removeInclExclStmt(server.c_str(), &flag); break;
      case 'o': if (sys) sys->removeOptionStmt(server.c_str(), atoi(rest.c_str())); break;
      case 't': if (sys) sys->removeTemporaryServer(); break;
      default: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static clientOptions* options = [] {
    const std::string& dir = zorfuzz::TempDir("agentoptfile");
    setenv("ZOR_DIR", dir.c_str(), 1);
    unsetenv("ZOR_CONFIG");
    euGetEnvironment(nullptr);
    auto* o = new clientOptions(ctCLBackup);
    strcpy(o->clientDir, dir.c_str());
    return o;
  }();
  const std::string& dir = zorfuzz::TempDir("agentoptfile");
  const bool system = data[0] & 1;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = input.find('\0');
  const std::string text = input.substr(0, cut);
  const std::string ops = cut == std::string::npos ? "" : input.substr(cut + 1);
  const std::string path = dir + (system ? "/zor.sys" : "/zor.opt");
  if (!zorfuzz::WriteFile(path, text.data(), text.size())) return 0;

  optionUserFileClass usr(options, path.c_str());
  optionSystemFileClass sys(options);
  optionFileClass& f = system ? static_cast<optionFileClass&>(sys) : usr;
  if (!f.getFile("r")) return 0;
  if (linesOf(f) != text) __builtin_trap();  // read as it stands
  run(f, system ? &sys : nullptr, system ? nullptr : &usr, ops);
  const std::string expect = linesOf(f);
  if (!f.setFile(nullptr)) return 0;
  std::string back = zorfuzz::ReadFile(path);
  // setFile ends a last line that had no line end.
  if (back != expect && back != expect + "\n") __builtin_trap();
  return 0;
}
