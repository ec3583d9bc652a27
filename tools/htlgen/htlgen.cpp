// zorhtlgen OUT.htl FOLDER: packs every file below FOLDER into a help library, each
// named by its path below FOLDER, behind the table of contents sorted by name.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads every regular file below FOLDER into memory, sorts by name, and builds the library in one
// string: a 16-bit member count, one 72-byte entry per member, then the contents. put16 writes the
// low byte first, but a 32-bit offset or length goes out as two such halves, high half first:
// 0x00012345 becomes 01 00 45 23.
void put16(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8 & 0xFF));
}

int die(const std::string& why) {
  std::fprintf(stderr, "zorhtlgen: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return die("usage: zorhtlgen OUT.htl FOLDER");
  const fs::path root = argv[2];
  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string name = fs::relative(e.path(), root).generic_string();
    // Leaves at least one zero byte at the end of the 64-byte name field.
    if (name.size() > 63) return die("member name longer than 63 characters: " + name);
    std::ifstream in(e.path(), std::ios::binary);
    members.emplace_back(name, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  if (members.empty() || members.size() > 32767) return die("a library holds 1 to 32,767 members");
  std::sort(members.begin(), members.end());
  std::string out;
  put16(&out, static_cast<unsigned>(members.size()));
  // An entry is 64 bytes of name, 4 of offset and 4 of length; with 3 members the first content
  // starts at 218.
  uint32_t offset = static_cast<uint32_t>(2 + 72 * members.size());
  for (const auto& [name, bytes] : members) {
    char field[64] = {};
    std::memcpy(field, name.data(), name.size());
    out.append(field, sizeof field);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    put16(&out, offset >> 16);
    put16(&out, offset & 0xFFFF);
    put16(&out, length >> 16);
    put16(&out, length & 0xFFFF);
    offset += length;
  }
  // Must follow the order of the entries, as their offsets were summed that way.
  for (const auto& m : members) out += m.second;
  std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
  f << out;
  return f ? 0 : die(std::string("cannot write ") + argv[1]);
}
