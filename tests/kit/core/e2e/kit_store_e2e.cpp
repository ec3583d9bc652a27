// A program linked only with the kit's core library, as a user of the key stores runs
// it from a layout of kit files:
//   ntxkit_store_e2e write FILE PASSWORD NEWPASSWORD DIR
//     creates FILE as a PKCS#12 store, inserts the pair of DIR/rsa.p8 and DIR/rsa.der
//     ("my pair"), the CA DIR/ca.der ("the ca") and a request for "CN=Pending" with the
//     key DIR/req.p8 and DIR/req.pub ("pending"), changes the password and closes it
//   ntxkit_store_e2e list FILE PASSWORD
//     prints every item of a PKCS#12 file
//   ntxkit_store_e2e token MODULE LABEL PIN
//     prints the pairs, certificates and trust points of the token LABEL
// Items print one a line: "pair LABEL CERT-HEX KEY-HEX", "cert LABEL CERT-HEX",
// "request LABEL SUBJECT", on a token "pair LABEL CERT-HEX TOKEN-LABEL ID-HEX" and
// "anchor CERT-HEX".  Exit codes: 0 done, 1 a kit error (printed), 2 usage.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotdatastore.h"
#include "kit/core/keystore/ntxslottrustpoints.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"

namespace {

// Turns an unreadable file into a kit exception that carries the path, so main reports it like any
// other kit error and exits with 1.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw NTXException("kit_store_e2e", __LINE__, 571002, NTXString(("cannot read " + path).c_str()));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

NTXBuffer buf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

// Built from the string's own pointer, so the string has to stay alive while the result is in use.
// The callers here pass reference parameters that outlast the decoding or the store.
NTXASNCBuffer view(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

// Writes two lowercase digits per byte, high half first: 0x3f gives 3 from the shift and f from
// the mask, so "3f". Zero length gives an empty string.
std::string hex(const unsigned char* p, unsigned long n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned long i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}
std::string hex(const NTXBuffer& b) { return hex(b.getValue(), b.getLength()); }

// Expects an unencrypted PKCS#8 PrivateKeyInfo, as no password takes part in the decoding. The
// result is the kit's own key form, which the store items take.
NTXKRYKey privateKey(const std::string& p8) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(view(p8), info);
  return NTXKRYUtility::convertPrivateKey(info);
}

NTXKRYKey publicKey(const std::string& spki) {
  NTXASNSubjectPublicKeyInfo info;
  NTXASNUtility::setDEREncoding(view(spki), info);
  return NTXKRYUtility::convertPublicKey(info);
}

std::string label(const NTXStoreItem& item) { return item.getLabelAsString().c_str(); }

// Builds all three items before it touches the store's contents, then inserts, commits, changes
// the password and commits again. The file is afterwards meant to be listed with the new password.
int writeStore(const std::string& file, const std::string& password, const std::string& newPassword,
               const std::string& dir) {
  NTXDBConnectInfo::FILE connect(NTXConstString(file.c_str()), view(password), NTXDBConnectInfo::CREATE,
                                 NTXDBConnectInfo::READ_WRITE, nullptr, "", "", "");
  NTXP12DataStore store(NTXASNOID::PKCS12pbeWithSHA1And128BitRC4, connect);
  const NTXKeyCertItem pair(privateKey(readAll(dir + "/rsa.p8")), buf(readAll(dir + "/rsa.der")), buf("my pair"));
  const NTXCertItem ca(buf(readAll(dir + "/ca.der")), buf("the ca"));
  NTXASNx500Name subject;
  NTXASNUtility::setRFC2253CName(subject, "CN=Pending", false);
  NTXASNUTF8String requestLabel;
  // The length 7 counts the letters of "pending" without the terminating zero.
  requestLabel.set_value(reinterpret_cast<const unsigned char*>("pending"), 7);
  // A pending request has no certificate to take the public key from, so the public key comes from
  // a file of its own, next to the private key and the subject.
  const NTXKeyCertReqItem request(publicKey(readAll(dir + "/req.pub")), privateKey(readAll(dir + "/req.p8")), subject,
                                  requestLabel);
  // Each insert must report exactly 1. The chain stops at the first that does not, and the
  // function returns before any commit.
  if (store.insertItem(pair) != 1 || store.insertItem(ca) != 1 || store.insertItem(request) != 1) {
    std::printf("not inserted\n");
    return 1;
  }
  // The items are committed while the old password is still in force; the password change then
  // gets a commit of its own.
  store.commitCurrentVersion();
  store.setPassword(buf(password), buf(newPassword));
  store.commitCurrentVersion();
  std::printf("written\n");
  return 0;
}

int listStore(const std::string& file, const std::string& password) {
  // Opens an existing file read-only, in contrast to the CREATE and READ_WRITE of writeStore.
  NTXDBConnectInfo::FILE connect(NTXConstString(file.c_str()), view(password), NTXDBConnectInfo::OPEN,
                                 NTXDBConnectInfo::READ_ONLY, nullptr, "", "", "");
  NTXP12DataStore store(NTXASNOID::PKCS12pbeWithSHA1And128BitRC4, connect);
  std::unique_ptr<NTXDataStore::Iterator> pairs(store.getKeyCertIterator());
  // The pointer is declared in the loop condition, so a null result ends the loop and each item is
  // freed before the next is fetched. The same pattern serves the certificates and requests below,
  // each kind with its own iterator.
  while (std::unique_ptr<NTXKeyCertItem> p{store.getNextKeyCertItem(*pairs)})
    std::printf("pair %s %s %s\n", label(*p).c_str(), hex(p->getCertificateDER()).c_str(),
                hex(p->getKey().getKeyBlob()).c_str());
  std::unique_ptr<NTXDataStore::Iterator> certs(store.getCertIterator());
  while (std::unique_ptr<NTXCertItem> c{store.getNextCertItem(*certs)})
    std::printf("cert %s %s\n", label(*c).c_str(), hex(c->getCertificateDER()).c_str());
  std::unique_ptr<NTXDataStore::Iterator> requests(store.getKeyCertReqIterator());
  while (std::unique_ptr<NTXKeyCertReqItem> r{store.getNextKeyCertReqItem(*requests)}) {
    NTXASNx500Name subject;
    r->getSubjectName(subject);
    std::printf("request %s %s\n", label(*r).c_str(), subject.getRFC2253String(false, NTXASN_STRREP_UTF8).c_str());
  }
  return 0;
}

// Finds the token by label, logs in, gathers pairs, certificates and anchors, and prints them
// sorted. The manager is declared before the slot, and the slot before the store and trust points
// that use it, so destruction runs from the users back to the manager.
int listToken(const std::string& module, const std::string& tokenLabel, const std::string& pin) {
  std::unique_ptr<NTXPKCS11Manager> manager(NTXPKCS11Manager::connectPKCS11(module.c_str()));
  std::vector<unsigned long> ids;
  manager->getSlotIds(ids);
  std::unique_ptr<NTXSlotManager> slot;
  for (unsigned long id : ids) {
    std::unique_ptr<NTXSlotManager> s(manager->getSlotManager(id, 0));
    // Presence is tested first, so an empty slot is never asked for its label. The first match is
    // moved out and ends the search; the other slot managers are released at the end of their
    // round.
    if (s->isTokenPresent() && std::string(s->getLabel().c_str()) == tokenLabel) {
      slot = std::move(s);
      break;
    }
  }
  if (!slot) {
    std::printf("no token %s\n", tokenLabel.c_str());
    return 1;
  }
  NTXSlotDataStore store(*slot);
  std::printf("token %s\n", store.getLabel().c_str());
  // PKCS#11 shows private objects only to a logged-in user, so the login has to come before the
  // items are read.
  store.login(buf(pin));
  const NTXASNNull all;
  // Lines are gathered rather than printed at once so that they can be sorted. The sort also
  // groups them: "anchor" before "cert" before "pair". The token line above is already out and
  // stays first.
  std::vector<std::string> lines;
  std::unique_ptr<NTXKeyCertItemContainer> pairs(store.getItems(NTXDataStore::KEYCERT_INDEX_ALL, all));
  for (uint64_t i = 0; i < pairs->size(); ++i) {
    const NTXKeyCertItem& p = *(*pairs)[i];
    // For a key on a token the blob is a record that points to the key, not the key itself. The
    // line therefore shows the token label and object ID where listStore prints the key blob.
    const NTXPKCS11ASNKeyRecord record(p.getKey().getKeyBlob());
    lines.push_back("pair " + label(p) + " " + hex(p.getCertificateDER()) + " " + record.getTokenLabel().c_str() +
                    " " + hex(record.getObjectId()));
  }
  std::unique_ptr<NTXCertItemContainer> certs(store.getItems(NTXDataStore::CERT_INDEX_ALL, all));
  for (uint64_t i = 0; i < certs->size(); ++i)
    lines.push_back("cert " + label(*(*certs)[i]) + " " + hex((*certs)[i]->getCertificateDER()));
  NTXSlotTrustPoints points(*slot, nullptr);
  std::unique_ptr<NTXASNCertificateContainer> anchors(points.getCACertificates(NTXASNx500Name()));
  for (uint64_t i = 0; i < anchors->size(); ++i) {
    // Anchors come as decoded certificates, unlike the items above that hand out DER, so they are
    // encoded again before printing.
    NTXBuffer der = NTXASNUtility::getDEREncoding(*(*anchors)[i]);
    lines.push_back("anchor " + hex(der));
  }
  // The module chooses the order of its objects.
  std::sort(lines.begin(), lines.end());
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  store.logout();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Drops the program name, so a[0] is the command and the sizes below count it: write has four
  // operands and needs exactly 5.
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 5 && a[0] == "write") return writeStore(a[1], a[2], a[3], a[4]);
    if (a.size() == 3 && a[0] == "list") return listStore(a[1], a[2]);
    if (a.size() == 4 && a[0] == "token") return listToken(a[1], a[2], a[3]);
  } catch (const NTXException& e) {
    std::printf("error %s %d %s\n", e.getInstanceName().c_str(), e.getError(), e.getMessage().c_str());
    return 1;
  }
  std::fprintf(stderr, "usage: %s write FILE PASSWORD NEWPASSWORD DIR | list FILE PASSWORD | token MODULE LABEL PIN\n",
               argv[0]);
  return 2;
}
