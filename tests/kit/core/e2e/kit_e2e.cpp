// A program linked only with the kit's core library: it loads a plug-in by its short
// name, calls its entry, and writes a DER file back through a generic engine tree.
//   ntxkit_e2e NAME IN.der OUT.der
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit_generic_tree.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s NAME IN.der OUT.der\n", argv[0]);
    return 2;
  }
  try {
    libraryFunction entry = NTXLibraryManager::loadLibrary(argv[1], "");
    if (!entry) {
      std::printf("no entry\n");
      return 3;
    }
    std::printf("entry %s\n", static_cast<const char*>(entry(nullptr)));
  } catch (const NTXException& e) {
    std::printf("load failed %d\n", e.getError());
    return 4;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  KitNode root;
  NTXASNCBuffer cursor(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  int rc = root.read(cursor);
  if (rc != 0 || cursor.length() != 0) {
    std::printf("decode failed %d\n", rc);
    return 5;
  }
  NTXASNBuffer out;
  rc = root.write(out);
  if (rc != 0) {
    std::printf("encode failed %d\n", rc);
    return 6;
  }
  std::ofstream o(argv[3], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.get_storage()), out.get_length());
  std::printf("written %u\n", out.get_length());
  std::fflush(stdout);
  return 0;
}
