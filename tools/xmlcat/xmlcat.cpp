// zorxmlcat: the XML library from the command line, for checks against other tools.
//   zorxmlcat file FILE    parse FILE by its name and write the document to stdout
//   zorxmlcat mem FILE     the same, parsed from memory
//   zorxmlcat enc          Base64 text of stdin on stdout (one line, no line end)
//   zorxmlcat dec          stdin decoded as Base64 on stdout
// Exit codes: 0 done, 1 usage, 2 the parse or the decoding failed (the reason on
// stderr), 3 a read or write failed.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "shared/xml/xmlutil/base64.h"
#include "shared/xml/xmlutil/xmlutil.h"

namespace {

bool readAll(std::istream& in, std::string* out) {
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return !in.bad();
}

int usage() {
  std::fprintf(stderr, "usage: zorxmlcat file FILE | mem FILE | enc | dec\n");
  return 1;
}

int writeDoc(cXML_Utility& xml) {
  xml.SaveToStream(std::cout);
  std::cout.flush();
  if (!std::cout) {
    std::fprintf(stderr, "zorxmlcat: the document could not be written as it is\n");
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  try {
    if ((cmd == "file" || cmd == "mem") && argc == 3) {
      cXML_Utility xml(XML_MODE_READ);
      if (cmd == "file") {
        xml.Parse(std::string(argv[2]), false);
      } else {
        std::ifstream in(argv[2], std::ios::binary);
        std::string bytes;
        if (!in || !readAll(in, &bytes) || bytes.size() > 0xFFFFFFFFu) {
          std::fprintf(stderr, "zorxmlcat: cannot read %s\n", argv[2]);
          return 3;
        }
        xml.Parse(bytes.data(), static_cast<unsigned>(bytes.size()), false);
      }
      return writeDoc(xml);
    }
    if ((cmd == "enc" || cmd == "dec") && argc == 2) {
      std::string in;
      if (!readAll(std::cin, &in) || in.size() > 0x7FFFFFF0u) return 3;
      std::string out;
      if (cmd == "enc") {
        if (!ConvertBinaryToBase64(in.data(), static_cast<int>(in.size()), out)) return 2;
      } else {
        std::unique_ptr<char[]> buf(new char[in.size() + 1]);
        int n = static_cast<int>(in.size());
        if (!ConvertBase64ToBinary(in, buf.get(), n)) {
          std::fprintf(stderr, "zorxmlcat: not decodable\n");
          return 2;
        }
        out.assign(buf.get(), static_cast<size_t>(n));
      }
      std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
      std::cout.flush();
      return std::cout ? 0 : 3;
    }
  } catch (const cTextException& e) {
    std::fprintf(stderr, "zorxmlcat: %s\n", e.what());
    return 2;
  }
  return usage();
}
