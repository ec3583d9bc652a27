// A program linked only with the kit's core library that uses a key database as an
// application does: through NTXDBManager::connectDB (the registry loads the file
// plug-in), the key-database store and its trust points.
//   kdb_tool create BASE PW CA.der CALABEL CERT.der KEY.p8 KEYLABEL
//   kdb_tool list BASE PW                  labels of the certificates, then of the keys
//   kdb_tool cert BASE PW LABEL OUT.der    the certificate of a label
//   kdb_tool key BASE PW LABEL OUT.p8      the private key of a label (PKCS#8 DER)
//   kdb_tool trust BASE PW SUBJECT.der OUT trust points of the certificate's subject
//   kdb_tool open BASE PW ro|rw            "open 0" or "open CODE"
//   kdb_tool hold BASE PW [ro]             holds it read-write (read-only) until stdin closes
//   kdb_tool insert BASE PW CERT.der LABEL a certificate item
//   kdb_tool delete BASE PW LABEL          the certificate item of a label
//   kdb_tool setpw BASE OLD NEW            the store's password change
// A kit exception prints "error CODE" and exits 3.  NTXKIT_KDB_FAULT=POINT:N:ACTION
// stops (ACTION "kill": SIGKILL) or fails (ACTION an errno) the Nth pass of a write
// point once the database is connected (the tool then connects through the plug-in's
// test build, which has the hook); NTXKIT_KDB_FSIZE=N limits the size of files
// the process may write; NTXKIT_KDB_TRACE=FILE traces every component into FILE.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbtrustpoints.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxtrace.h"

namespace {

std::string readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const char* path, const NTXBuffer& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

NTXBuffer buf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

std::string g_point;
long g_count = 0;
std::string g_action;

void* g_faultBuild = nullptr;

int faultHook(const char* point) {
  if (g_point != point || --g_count != 0) return 0;
  if (g_action == "kill") kill(getpid(), SIGKILL);
  return std::atoi(g_action.c_str());
}

void noFaultHook(const char* why) {
  std::printf("no fault hook: %s\n", why ? why : "");
  std::exit(4);
}

// Opens the plug-in's test build before the first connection: its load registers its
// entry, so the registry hands that one out and never loads the installed plug-in.
void loadFaultBuild() {
  if (!std::getenv("NTXKIT_KDB_FAULT")) return;
#ifdef ZOR_KDB_FAULT_LIB
  g_faultBuild = dlopen(ZOR_KDB_FAULT_LIB, RTLD_NOW | RTLD_GLOBAL);
  if (!g_faultBuild) noFaultHook(dlerror());
#else
  noFaultHook("this tool has no test build");
#endif
}

void armFaults() {
  const char* faultText = std::getenv("NTXKIT_KDB_FAULT");
  if (faultText) {
    std::string s(faultText);
    const size_t a = s.find(':'), b = s.find(':', a + 1);
    g_point = s.substr(0, a);
    g_count = std::atol(s.substr(a + 1, b - a - 1).c_str());
    g_action = s.substr(b + 1);
    typedef int (*Hook)(const char*);
    auto set = reinterpret_cast<Hook (*)(Hook)>(dlsym(g_faultBuild, "ntxdbfl_set_fault_hook"));
    if (!set) noFaultHook(dlerror());
    set(&faultHook);
  }
  if (const char* size = std::getenv("NTXKIT_KDB_FSIZE")) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit r;
    r.rlim_cur = r.rlim_max = static_cast<rlim_t>(std::atol(size));
    setrlimit(RLIMIT_FSIZE, &r);
  }
}

std::unique_ptr<NTXDBManager> connect(const std::string& base, const std::string& pw, NTXDBConnectInfo::ConnectType t,
                                      NTXDBConnectInfo::AccessMode m) {
  NTXDBConnectInfo::FILE d(NTXConstString(base.c_str()),
                           NTXASNCBuffer(reinterpret_cast<const unsigned char*>(pw.data()), pw.size()), t, m,
                           nullptr);
  return std::unique_ptr<NTXDBManager>(NTXDBManager::connectDB(d));
}

template <class T>
std::unique_ptr<T> decodeFile(const char* path) {
  const std::string der = readAll(path);
  std::unique_ptr<T> o(new T);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()), der.size()), *o);
  return o;
}

int run(int argc, char** argv) {
  if (argc < 4) return 2;
  loadFaultBuild();
  const std::string cmd = argv[1], base = argv[2], pw = argv[3];
  using CI = NTXDBConnectInfo;
  if (cmd == "create" && argc == 9) {
    auto m = connect(base, pw, CI::CREATE, CI::READ_WRITE);
    NTXDBDataStore store(*m, buf(pw));
    NTXCertItem ca(buf(readAll(argv[4])), buf(argv[5]));
    ca.setTrusted(true);
    if (!store.insertItem(ca)) return 5;
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    const std::string p8 = readAll(argv[7]);
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(p8.data()), p8.size()), info);
    NTXKeyCertItem pair(NTXKRYUtility::convertPrivateKey(info), buf(readAll(argv[6])), buf(argv[8]));
    if (!store.insertItem(pair)) return 5;
    std::printf("created\n");
    return 0;
  }
  if (cmd == "open" && argc == 5) {
    const bool rw = std::string(argv[4]) == "rw";
    try {
      connect(base, pw, CI::OPEN, rw ? CI::READ_WRITE : CI::READ_ONLY);
      std::printf("open 0\n");
    } catch (const NTXException& e) {
      std::printf("open %d\n", e.getError());
    }
    return 0;
  }
  if (cmd == "hold") {
    const bool ro = argc > 4 && std::string(argv[4]) == "ro";
    auto m = connect(base, pw, CI::OPEN, ro ? CI::READ_ONLY : CI::READ_WRITE);
    std::printf("held\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return 0;
  }
  const bool writes = cmd == "insert" || cmd == "delete" || cmd == "setpw";
  auto m = connect(base, pw, CI::OPEN, writes ? CI::READ_WRITE : CI::READ_ONLY);
  NTXDBDataStore store(*m, buf(pw));
  armFaults();
  if (cmd == "list") {
    std::unique_ptr<NTXDataStore::Iterator> it(store.getCertIterator());
    while (std::unique_ptr<NTXCertItem> item{store.getNextCertItem(*it)})
      std::printf("cert %s%s\n", item->getLabelAsString().c_str(), item->isTrusted() ? " trusted" : "");
    it.reset(store.getKeyCertIterator());
    while (std::unique_ptr<NTXKeyCertItem> item{store.getNextKeyCertItem(*it)})
      std::printf("key %s\n", item->getLabelAsString().c_str());
    return 0;
  }
  if ((cmd == "cert" || cmd == "key") && argc == 6) {
    NTXASNUTF8String label;
    label.set_value(reinterpret_cast<const unsigned char*>(argv[4]), std::strlen(argv[4]));
    std::unique_ptr<NTXCertItem> c(store.getItem(NTXDataStore::CERT_INDEX_LABEL, label));
    std::unique_ptr<NTXKeyCertItem> k(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, label));
    if (cmd == "cert" && (c || k)) writeAll(argv[5], c ? c->getCertificateDER() : k->getCertificateDER());
    else if (cmd == "key" && k) writeAll(argv[5], k->getKey().getKeyBlob());
    else return 6;
    return 0;
  }
  if (cmd == "trust" && argc == 6) {
    auto subject = decodeFile<NTXASNx509Certificate>(argv[4]);
    NTXDBTrustPoints points(*m);
    std::unique_ptr<NTXASNCertificateContainer> found(points.getCACertificates(subject->tbsCertificate.subject));
    std::printf("trust %lu\n", static_cast<unsigned long>(found->size()));
    if (found->size() > 0) writeAll(argv[5], NTXASNUtility::getDEREncoding(*(*found)[0]));
    return 0;
  }
  if (cmd == "insert" && argc == 6) {
    std::printf("insert %d\n", store.insertItem(NTXCertItem(buf(readAll(argv[4])), buf(argv[5]))));
    return 0;
  }
  if (cmd == "delete" && argc == 5) {
    NTXASNUTF8String label;
    label.set_value(reinterpret_cast<const unsigned char*>(argv[4]), std::strlen(argv[4]));
    std::unique_ptr<NTXCertItem> c(store.getItem(NTXDataStore::CERT_INDEX_LABEL, label));
    std::printf("delete %d\n", c ? store.deleteItem(*c) : -1);
    return 0;
  }
  if (cmd == "setpw" && argc == 5) {
    store.setPassword(buf(pw), buf(argv[4]));
    std::printf("setpw done\n");
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* trace = std::getenv("NTXKIT_KDB_TRACE"))
    NTXTrace::s_defaultTracePtr->turnOn(0, 0xFFFFFFFFu, 0xFFFFFFFFu, trace);
  try {
    const int rc = run(argc, argv);
    if (rc == 2) std::fprintf(stderr, "usage: see the file comment\n");
    std::fflush(stdout);
    return rc;
  } catch (const NTXException& e) {
    std::printf("error %d %s\n", e.getError(), e.getMessage().c_str());
    std::fflush(stdout);
    return 3;
  }
}
