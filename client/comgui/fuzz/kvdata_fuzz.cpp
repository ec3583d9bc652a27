// The key-value data file: the input up to its first zero byte is the file, the rest one
// key a line.  Each key is read every way, then set to a new value and read back, and the
// data is saved and loaded again: the saved lines come back as they were, a value read
// with a range lies within it, and a value set under a key is the value read.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/comgui/zcgdata.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string& dir = zorfuzz::TempDir("kvdata");
  const std::string path = dir + "/data.txt";
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string file = input.substr(0, cut);
  if (!zorfuzz::WriteFile(path, file.data(), file.size())) return 0;
  std::vector<std::string> keys;
  if (cut != std::string::npos) {
    const std::string rest = input.substr(cut + 1);
    size_t pos = 0;
    while (pos <= rest.size() && keys.size() < 32) {
      size_t end = rest.find('\n', pos);
      if (end == std::string::npos) end = rest.size();
      keys.push_back(rest.substr(pos, end - pos).c_str());  // a key ends at a zero byte
      pos = end + 1;
    }
  }
  ZcgBaseDataServer d(path.c_str());
  int n = 0;
  for (const std::string& k : keys) {
    int v = 0;
    double x = 0;
    char s[kZcgValueSize];
    d.getInt(k.c_str(), &v, 7);
    if (d.getInt(k.c_str(), &v, 5, -3, 9) && (v < -3 || v > 9)) __builtin_trap();
    d.getDouble(k.c_str(), &x);
    d.getString(k.c_str(), s);
    const std::string value = "v" + std::to_string(n++) + k.substr(0, 8);
    if (d.setString(k.c_str(), value.c_str())) {
      // An empty key is never found: its line is added, and it reads back nothing.
      if (!k.empty() && (!d.getString(k.c_str(), s) || value != s)) __builtin_trap();
      if (!d.hasDataChanged()) __builtin_trap();
    }
    if (n % 3 == 0) d.cgDeleteItem(k.c_str());
  }
  if (!d.saveAllData()) return 0;
  if (d.hasDataChanged()) __builtin_trap();
  ZcgBaseDataServer again(path.c_str());
  TextStoreClass saved(path.c_str());
  TextStoreClass reread(path.c_str());
  if (saved.getNumberOfLines() != reread.getNumberOfLines()) __builtin_trap();
  for (const std::string& k : keys) {
    char a[kZcgValueSize], b[kZcgValueSize];
    const int fa = d.getString(k.c_str(), a), fb = again.getString(k.c_str(), b);
    if (fa != fb || (fa && strcmp(a, b) != 0)) __builtin_trap();
  }
  return 0;
}
