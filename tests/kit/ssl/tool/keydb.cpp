// Makes a client's key database the way an administrator would: the trust anchors
// as trusted certificates through the key-database store, own keys beside them, and
// the password's stash file.
//   ntxssl_keydb BASE PASSWORD [-key LABEL CERT.der KEY.p8]... CA.der...
// writes BASE.kdb and BASE.sth (mode 0600).  Exit 0, 2 for bad arguments, 3 when the
// kit refuses.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxstashmask.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"

namespace {

std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

NTXBuffer buf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }
NTXASNCBuffer view(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string base = argv[1], password = argv[2];
  try {
    NTXDBConnectInfo::FILE d(NTXConstString(base.c_str()), view(password), NTXDBConnectInfo::CREATE,
                             NTXDBConnectInfo::READ_WRITE, nullptr);
    std::unique_ptr<NTXDBManager> manager(NTXDBManager::connectDB(d));
    NTXDBDataStore store(*manager, buf(password));
    for (int i = 3; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "-key") {
        if (i + 3 >= argc) return 2;
        NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
        const std::string p8 = readAll(argv[i + 3]);
        NTXASNUtility::setDEREncoding(view(p8), info);
        if (!store.insertItem(NTXKeyCertItem(NTXKRYUtility::convertPrivateKey(info), buf(readAll(argv[i + 2])),
                                             buf(argv[i + 1]))))
          return 3;
        i += 3;
        continue;
      }
      NTXCertItem ca(buf(readAll(argv[i])), buf("ca " + std::to_string(i)));
      ca.setTrusted(true);
      if (!store.insertItem(ca)) return 3;
    }
  } catch (const NTXException& e) {
    std::printf("error %d\n", e.getError());
    return 3;
  }
  std::string plain = password;
  plain.push_back('\0');
  plain.resize(NTX_STASH_LENGTH, '\0');
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ NTX_STASH_MASK);
  const std::string sth = base + ".sth";
  std::FILE* f = std::fopen(sth.c_str(), "wb");
  if (!f) return 3;
  ::chmod(sth.c_str(), 0600);
  const bool ok = std::fwrite(plain.data(), 1, plain.size(), f) == plain.size();
  return std::fclose(f) == 0 && ok ? 0 : 3;
}
