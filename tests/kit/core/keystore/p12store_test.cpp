// The PKCS#12 store's items over a store in memory: which bags pair and make which
// items, the look-ups with their key classes and messages, insertions that are whole
// or nothing, deletions that take only what belongs to the item, replacements, the
// password change, and the store-level operations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "kit/core/runtime/ntxasnexception.h"
#include "p12_util.h"
#include "kit_trace.h"

namespace {

using DS = NTXDataStore;
// The type handed to the stores in memory. It governs how they write their bags, but not the keys
// a password change enciphers anew, as PasswordChange shows.
const NTXASNOID::Type kRc4 = NTXASNOID::PKCS12pbeWithSHA1And128BitRC4;

// A new store with no file behind it, so nothing needs committing. The caller takes ownership of
// the raw pointer.
NTXP12DataStore* p12Memory(const std::string& password = "pw") { return new NTXP12DataStore(kdbBuf(password), kRc4); }

// A store over the bytes of another one.
std::unique_ptr<NTXP12DataStore> p12Reread(const NTXP12DataStore& s, const std::string& password = "pw",
                                           bool readOnly = false) {
  // The round trip goes through the encoded form, so it shows what the store would write and not
  // just what it holds. The password has to be the one the store has now: any other makes the
  // constructor throw, which PasswordChange relies on.
  const std::string bytes = p12Bytes(s);
  NTXASNBuffer in;
  in.append(bytes.data(), static_cast<unsigned>(bytes.size()));
  return std::unique_ptr<NTXP12DataStore>(new NTXP12DataStore(kdbBuf(password), kRc4, in, readOnly));
}

// Makes a key id from arbitrary text. Such an id equals no certificate's generated id, so a key
// bag carrying it can pair by its name alone.
std::unique_ptr<NTXASNOctetString> p12IdOf(const std::string& bytes) {
  std::unique_ptr<NTXASNOctetString> id(new NTXASNOctetString);
  id->set_value(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  return id;
}

NTXKeyItem p12KeyItem(const std::string& p8, const std::string& label) { return NTXKeyItem(p12PrivateKey(p8), kdbBuf(label)); }

// The certificate of a pair is counted by the "all" index but is no certificate item: the look-up
// by label and the iterator both pass over it, and it is reached through the KEYCERT indexes.
TEST(P12Store, APairIsAKeyCertItemAndItsCertificateIsListedButNotFound) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  const NTXASNNull all;
  std::unique_ptr<NTXCertItemContainer> certs(s->getItems(DS::CERT_INDEX_ALL, all));
  ASSERT_EQ(certs->size(), 1u);
  EXPECT_TRUE((*certs)[0]->isTrusted());
  EXPECT_EQ(s->getItemCount(DS::CERT_INDEX_ALL, all), 1u);
  EXPECT_EQ(std::unique_ptr<NTXCertItem>(s->getItem(DS::CERT_INDEX_LABEL, *p12Utf8("pair"))), nullptr);
  EXPECT_TRUE(p12CertLabels(*s).empty());
  std::unique_ptr<NTXKeyCertItem> pair(s->getItem(DS::KEYCERT_INDEX_LABEL, *p12Utf8("pair")));
  ASSERT_NE(pair, nullptr);
  EXPECT_TRUE(pair->isTrusted());
  EXPECT_EQ(kitBytesOf(pair->getKey().getKeyBlob()), p12Material().kdb.rsaKeyP8);
  EXPECT_EQ(s->getItemCount(DS::KEYCERT_INDEX_ALL, all), 1u);
  EXPECT_EQ(s->getItemCount(DS::KEYCERTREQ_INDEX_ALL, all), 0u);
}

// Runs the same four keys against a lone certificate and against a pair, since the two item
// classes have separate index enums and separate look-ups.
TEST(P12Store, UniqueIndexesFindByLabelSignatureToBeSignedPartAndIssuerSerial) {
  const KdbMaterial& k = p12Material().kdb;
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Ca("ca")), 1);
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  for (int which = 0; which < 2; ++which) {
    const std::string der = which == 0 ? k.caDer : k.rsaDer;
    const std::string label = which == 0 ? "ca" : "pair";
    std::unique_ptr<NTXASNx509Certificate> c = kdbDecode<NTXASNx509Certificate>(der);
    NTXASNIssuerAndSerialNumber ias;
    NTXASNUtility::getIssuerAndSerialNumber(c->tbsCertificate.issuer, c->tbsCertificate.serialNumber, ias);
    // The array follows the order of the enumerators, label, signature, to-be-signed part, issuer
    // and serial, because the loop casts its counter to the index. The label object is released
    // from its owner to outlive this line; the other three belong to locals of this turn.
    const NTXASNObject* keys[] = {p12Utf8(label).release(), &c->signatureValue, &c->tbsCertificate, &ias};
    for (int index = 0; index < 4; ++index) {
      if (which == 0) {
        std::unique_ptr<NTXCertItem> got(s->getItem(static_cast<DS::CertUniqueIndex>(index), *keys[index]));
        EXPECT_EQ(p12LabelOf(got.get()), label) << index;
        if (got) {
          EXPECT_TRUE(got->isTrusted());
        }
      } else {
        std::unique_ptr<NTXKeyCertItem> got(s->getItem(static_cast<DS::KeyCertUniqueIndex>(index), *keys[index]));
        EXPECT_EQ(p12LabelOf(got.get()), label) << index;
      }
    }
    // Frees the label released above; the other keys are not owned by the array.
    delete keys[0];
  }
  EXPECT_EQ(std::unique_ptr<NTXCertItem>(s->getItem(DS::CERT_INDEX_LABEL, *p12Utf8("none"))), nullptr);
}

// One refused call with the error code and the exact text it must give. Callers may match on
// either, so both are pinned.
struct P12KeyRefusal {
  const char* name;
  // Receives the store as an argument, so one store serves the whole table. The calls that return
  // an item or a container delete it, so that a call which does not throw leaks nothing.
  std::function<void(NTXP12DataStore&)> call;
  int code;
  const char* message;
};

TEST(P12Store, KeysOfTheWrongClassAndUnknownIndexesAreRefused) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  // NTXASNNull is the wrong class for each index that takes a typed key, so one object serves
  // those rows.
  const NTXASNNull null;
  // The right class for a label look-up. With it, the rows for index 4 are refused for the index
  // and not for the key.
  const NTXASNUTF8String label;
  const P12KeyRefusal cases[] = {
      {"CertLabel", [&](NTXP12DataStore& d) { delete d.getItem(DS::CERT_INDEX_LABEL, null); }, 571002,
       "getItem by CERT_INDEX_LABEL expects NTXASNUTF8String"},
      {"CertSignature", [&](NTXP12DataStore& d) { delete d.getItem(DS::CERT_INDEX_SIGNATURE, null); }, 571002,
       "getItem by CERT_INDEX_SIGNATURE expects NTXASNBitString"},
      {"CertToBeSigned", [&](NTXP12DataStore& d) { delete d.getItem(DS::CERT_INDEX_UNSIGNED_CERTIFICATE, null); },
       571002, "getItem by CERT_INDEX_UNSIGNED_CERTIFICATE expects NTXASNTBSCertificate"},
      {"CertIssuerSerial",
       [&](NTXP12DataStore& d) { delete d.getItem(DS::CERT_INDEX_ISSUER_AND_SERIAL_NUMBER, null); }, 571002,
       "getItem by CERT_INDEX_ISSUER AND SERIAL_NUMER expects NTXASNIssuerAndSerialNumber"},
      {"CertIndexFour", [&](NTXP12DataStore& d) { delete d.getItem(static_cast<DS::CertUniqueIndex>(4), label); },
       571004, "Unable to reference datastore by supplied index"},
      {"KeyCertLabel", [&](NTXP12DataStore& d) { delete d.getItem(DS::KEYCERT_INDEX_LABEL, null); }, 571002,
       "getItem by CERT_INDEX_LABEL expects NTXASNUTF8String"},
      {"KeyCertSignature", [&](NTXP12DataStore& d) { delete d.getItem(DS::KEYCERT_INDEX_SIGNATURE, null); }, 571002,
       "getItem by KEYCERT_INDEX_SIGNATURE expects NTXASNBitString"},
      {"KeyCertIndexFour",
       [&](NTXP12DataStore& d) { delete d.getItem(static_cast<DS::KeyCertUniqueIndex>(4), label); }, 571004,
       "Unable to reference datastore by supplied index"},
      {"RequestIndexBeforeKey",
       [&](NTXP12DataStore& d) { delete d.getItem(static_cast<DS::KeyCertReqUniqueIndex>(1), null); }, 571002,
       "Invalid index argument. "},
      {"RequestLabel", [&](NTXP12DataStore& d) { delete d.getItem(DS::KEYCERTREQ_INDEX_LABEL, null); }, 571002,
       "getItem by KEYCERTREQ_INDEX_LABEL expects NTXASNUTF8String"},
      {"CertsSubject", [&](NTXP12DataStore& d) { delete d.getItems(DS::CERT_INDEX_SUBJECT_NAME, null); }, 571002,
       "CERT_INDEX_SUBJECT_NAME expects NTXASNx500Name."},
      {"CertsKey", [&](NTXP12DataStore& d) { delete d.getItems(DS::CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, null); },
       571002, "CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO expects NTXASNSubjectPublicKeyInfo"},
      {"CertsIndexThree", [&](NTXP12DataStore& d) { d.getItemCount(static_cast<DS::CertMultiIndex>(3), null); },
       571002, "Unknown index supplied."},
      {"PairsSubject", [&](NTXP12DataStore& d) { d.getItemCount(DS::KEYCERT_INDEX_SUBJECT_NAME, null); }, 571002,
       "KEYCERT_INDEX_SUBJECT_NAME expects NTXASNx500Name"},
      {"PairsKey", [&](NTXP12DataStore& d) { delete d.getItems(DS::KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, null); },
       571002, "KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO expects NTXASNSubjectPublicKeyInfo"},
      {"PairsIndexThree", [&](NTXP12DataStore& d) { delete d.getItems(static_cast<DS::KeyCertMultiIndex>(3), null); },
       571002, "Unknown index supplied."},
      {"RequestsSubject", [&](NTXP12DataStore& d) { delete d.getItems(DS::KEYCERTREQ_INDEX_SUBJECT_NAME, null); },
       571002, "getItem by KEYCERTREQ_INDEX_SUBJECT_NAME expects NTXASNx500Name"},
      {"RequestsIndexTwo",
       [&](NTXP12DataStore& d) { delete d.getItems(static_cast<DS::KeyCertReqMultiIndex>(2), null); }, 571002,
       "Unknown index type specified."},
  };
  // Messages are compared whole, spelling and trailing space included. The row
  // RequestIndexBeforeKey passes both an unknown index and a wrong key, and its message shows that
  // the index is judged first there. Unknown unique indexes of certificates and pairs give 571004,
  // the other rows 571002.
  for (const P12KeyRefusal& c : cases) {
    std::string message;
    EXPECT_EQ(kitErrorOf([&] { c.call(*s); }, &message), c.code) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
  // The "all" indexes never look at their key, and CRLs are fixed answers.
  EXPECT_EQ(s->getItemCount(DS::CERT_INDEX_ALL, label), 0u);
  // A key of any class is taken here: the store keeps no CRLs, so there is nothing to compare it
  // with and the answers are zero, an empty container and null.
  EXPECT_EQ(s->getItemCount(DS::CRL_INDEX_ISSUER_NAME, label), 0u);
  EXPECT_EQ(std::unique_ptr<NTXCrlItemContainer>(s->getItems(DS::CRL_INDEX_ALL, null))->size(), 0u);
  EXPECT_EQ(std::unique_ptr<NTXCrlItem>(s->getItem(DS::CRL_INDEX_LABEL, null)), nullptr);
  std::unique_ptr<DS::Iterator> crls(s->getCrlIterator());
  // The iterator is the plain base class, which getNextCrlItem accepts, while getNextCertItem
  // refuses one of that class in the iterator test further down.
  EXPECT_TRUE(crls->isKindOf("NTXDataStore::Iterator"));
  EXPECT_EQ(std::unique_ptr<NTXCrlItem>(s->getNextCrlItem(*crls)), nullptr);
}

// The subject and the key come from the pair's certificate, so it has to be found both as a bag
// through the CERT indexes and as a pair through the KEYCERT ones, with neither the CA nor the
// request coming along.
TEST(P12Store, MultiIndexesSelectBySubjectAndKey) {
  const KdbMaterial& k = p12Material().kdb;
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Ca("ca")), 1);
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  ASSERT_EQ(s->insertItem(p12Request("req")), 1);
  std::unique_ptr<NTXASNx509Certificate> leaf = kdbDecode<NTXASNx509Certificate>(k.rsaDer);
  const NTXASNx500Name& subject = leaf->tbsCertificate.subject;
  const NTXASNSubjectPublicKeyInfo& spki = leaf->tbsCertificate.subjectPublicKeyInfo;
  EXPECT_EQ(p12Labels(s->getItems(DS::CERT_INDEX_SUBJECT_NAME, subject)), std::vector<std::string>{"pair"});
  EXPECT_EQ(p12Labels(s->getItems(DS::CERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, spki)), std::vector<std::string>{"pair"});
  EXPECT_EQ(p12Labels(s->getItems(DS::KEYCERT_INDEX_SUBJECT_NAME, subject)), std::vector<std::string>{"pair"});
  EXPECT_EQ(p12Labels(s->getItems(DS::KEYCERT_INDEX_SUBJECT_PUBLIC_KEY_INFO, spki)),
            std::vector<std::string>{"pair"});
  const NTXASNNull all;
  // The order is that of insertion, and "req" is the request's pseudo-certificate, which is a
  // certificate bag like the others.
  EXPECT_EQ(p12Labels(s->getItems(DS::CERT_INDEX_ALL, all)), (std::vector<std::string>{"ca", "pair", "req"}));
  // 30 00 is a name of no parts. It has to match nothing here, and is not taken as a wildcard for
  // every subject.
  EXPECT_EQ(s->getItemCount(DS::KEYCERT_INDEX_SUBJECT_NAME, *kdbDecode<NTXASNx500Name>(kitBytes("30 00"))), 0u);
}

// For lone certificates the certificate decides what is a duplicate, and the label does not: two
// different ones may share "twin", while the same one is refused under a new label.
TEST(P12Store, TwoCertificatesUnderOneLabel_TheFirstBagIsFound) {
  const KdbMaterial& k = p12Material().kdb;
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(NTXCertItem(kdbBuf(k.caDer), kdbBuf("twin"))), 1);
  ASSERT_EQ(s->insertItem(NTXCertItem(kdbBuf(k.selfDer), kdbBuf("twin"))), 1);
  EXPECT_EQ(s->insertItem(NTXCertItem(kdbBuf(k.caDer), kdbBuf("other label"))), 0) << "the same certificate";
  // Membership follows the same rule as insertion, so the label given here plays no part.
  EXPECT_TRUE(s->contains(NTXCertItem(kdbBuf(k.caDer), kdbBuf("whatever"))));
  std::unique_ptr<NTXCertItem> got(s->getItem(DS::CERT_INDEX_LABEL, *p12Utf8("twin")));
  ASSERT_NE(got, nullptr);
  // With two bags of one label the look-up gives the one inserted first; the second can still be
  // reached through the other indexes or the iterator.
  EXPECT_EQ(kitBytesOf(got->getCertificateDER()), k.caDer);
  EXPECT_EQ(p12CertLabels(*s), (std::vector<std::string>{"twin", "twin"}));
}

// Bags put in by hand: the pairing rules.
TEST(P12Store, KeysPairByFriendlyNameElseKeyId) {
  const KdbMaterial& k = p12Material().kdb;
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  // A key bag named otherwise, with the certificate's key id: it still pairs, and the
  // item takes the certificate bag's name.
  ASSERT_EQ(s->insertCert(NTXCertItem(kdbBuf(k.rsaDer), kdbBuf("cert name"))), 0);
  std::unique_ptr<NTXASNx509Certificate> leaf = kdbDecode<NTXASNx509Certificate>(k.rsaDer);
  NTXASNOctetString id;
  // The id is worked out from the certificate alone, so a key bag can be given the id that matches
  // a certificate already stored.
  NTXP12DataStore::generateKeyId(*leaf, id);
  // The last argument asks for a shrouded bag; false stores the key unencrypted inside the safe.
  // The names differ here, so the id is all that can join the two bags.
  ASSERT_EQ(s->insertKey(p12KeyItem(k.rsaKeyP8, "key name"), id, true), 0);
  EXPECT_EQ(p12PairLabels(*s), std::vector<std::string>{"cert name"});
  EXPECT_TRUE(p12CertLabels(*s).empty());
  // A key bag alone makes no item.
  ASSERT_EQ(s->insertKey(p12KeyItem(k.leafKeyP8[0], "lonely"), *p12IdOf("none"), false), 0);
  EXPECT_EQ(p12PairLabels(*s), std::vector<std::string>{"cert name"});
}

// A pair found by its name alone, when the named certificate bag has no local key id:
// the membership test says it compares by name only.
TEST(P12Store, PairMembershipWithoutKeyIdWarns) {
  // The full text has to match, as the trace capture counts messages by it.
  const char kWarning[] = "Warning: Cannot compare items by keyid, using friendly name only.";
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  // The store gives its certificate bags a key id when it takes a pair, so a bag without one has
  // to be made by hand. The finished bags are taken from a store's own bytes and put into a new
  // PFX.
  std::unique_ptr<NTXASNPFX> own = p12Decode(p12Bytes(*s), "pw");
  KitPfxBlobs bags(*own);
  ASSERT_EQ(bags.certs.size(), 1u);
  ASSERT_EQ(bags.shrouded.size(), 1u);
  const auto* cert = static_cast<const NTXASNP12CertificateBlob*>(bags.certs[0]);
  const auto* key = static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(bags.shrouded[0]);
  // The turn with the id is the control: the same bags and the same question, but no warning, so
  // the message can be put down to the missing id.
  for (bool withId : {true, false}) {
    SCOPED_TRACE(withId ? "with a key id" : "without a key id");
    NTXASNPFX pfx;
    const NTXASNOctetString none;
    // An empty octet string stands for "no id"; the certificate and its name stay the same in both
    // turns.
    ASSERT_EQ(pfx.addCert(cert->certificate, cert->friendlyName, withId ? cert->localKeyId : none), 0);
    ASSERT_EQ(pfx.addEncryptedPrivateKey(key->encryptedPrivateKeyInfo, key->friendlyName, key->localKeyId), 0);
    NTXBuffer bytes;
    ASSERT_EQ(pfx.encode("pw", bytes, kRc4), 0);
    NTXASNBuffer in;
    in.append(bytes.getValue(), bytes.getLength());
    NTXP12DataStore store(kdbBuf("pw"), kRc4, in, true);
    // Started once the store is open, so that messages from reading the file are not counted with
    // those of the membership test.
    KitTraceCapture trace;
    // The pair is found in both turns: the missing id costs certainty, not the answer.
    EXPECT_TRUE(store.contains(p12Pair("pair")));
    EXPECT_EQ(trace.count(NTXTRACE_COMP_DB, NTXTRACE_TYPE_EXCEPTION, kWarning), withId ? 0 : 1);
  }
}

// Three certificate bags and two keys all carry the name "x". Names are compared before ids, so
// the ids given to the keys, which match no certificate, do not stand in the way.
TEST(P12Store, OneKeyBagServesEveryBagNamedLikeIt_PlainKeysFirst) {
  const KdbMaterial& k = p12Material().kdb;
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertCert(NTXCertItem(kdbBuf(k.leafDer[0]), kdbBuf("x"))), 0);
  ASSERT_EQ(s->insertCert(NTXCertItem(kdbBuf(k.leafDer[1]), kdbBuf("x"))), 0);
  NTXASNx509Certificate pseudo;
  NTXP12DataStore::buildCertReqCertificate(pseudo, p12Request("x"));
  ASSERT_EQ(s->insertCert(NTXCertItem(pseudo, kdbBuf("x"))), 0);
  // The shrouded key goes in before the plain one, so the plain key's precedence below cannot come
  // from the order of the bags.
  ASSERT_EQ(s->insertKey(p12KeyItem(k.leafKeyP8[2], "x"), *p12IdOf("shrouded"), true), 0);
  ASSERT_EQ(s->insertKey(p12KeyItem(k.leafKeyP8[0], "x"), *p12IdOf("plain"), false), 0);
  std::unique_ptr<DS::Iterator> it(s->getKeyCertIterator());
  // Both leaves come back with the key of leaf 0. Pairing goes by name and does not ask whether
  // the key belongs to the certificate, so a label shared between bags decides which key a pair
  // gets.
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<NTXKeyCertItem> pair(s->getNextKeyCertItem(*it));
    ASSERT_NE(pair, nullptr) << i;
    EXPECT_EQ(kitBytesOf(pair->getCertificateDER()), k.leafDer[i]);
    EXPECT_EQ(kitBytesOf(pair->getKey().getKeyBlob()), k.leafKeyP8[0]) << "the plain key bag";
  }
  // The pseudo-certificate has the same name and a key within reach, but it makes a request and
  // not a third pair.
  EXPECT_EQ(std::unique_ptr<NTXKeyCertItem>(s->getNextKeyCertItem(*it)), nullptr);
  std::unique_ptr<NTXKeyCertReqItem> request(s->getItem(DS::KEYCERTREQ_INDEX_LABEL, *p12Utf8("x")));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(kitBytesOf(request->getPrivateKeyItem().getKey().getKeyBlob()), k.leafKeyP8[0]);
}

// An iterator fixes its items when it is made. Code that inserts while iterating therefore sees
// none of its own insertions, and needs a new iterator to find them.
TEST(P12Store, IteratorsAreSnapshotsOfTheirOwnClass) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Ca("ca")), 1);
  // Two iterators over the same single item, both made before the pair goes in: one is advanced,
  // the other stays as the yardstick for equals().
  std::unique_ptr<DS::Iterator> certs(s->getCertIterator()), again(s->getCertIterator());
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  std::unique_ptr<DS::Iterator> pairs(s->getKeyCertIterator());
  std::unique_ptr<NTXP12DataStore> other(p12Memory());
  ASSERT_EQ(other->insertItem(p12Ca("c")), 1);
  std::unique_ptr<DS::Iterator> foreign(other->getCertIterator());

  // The store hands out the base type, while equals(), hasNext(), index() and next() are reached
  // through the concrete class. The static casts are valid because each pointer came from
  // getCertIterator().
  auto* c = static_cast<NTXP12DataStore::NTXP12CertIterator*>(certs.get());
  auto* a = static_cast<NTXP12DataStore::NTXP12CertIterator*>(again.get());
  auto* f = static_cast<NTXP12DataStore::NTXP12CertIterator*>(foreign.get());
  EXPECT_TRUE(c->equals(a));
  EXPECT_TRUE(c->equals(f)) << "same position and size, whatever the store";
  EXPECT_TRUE(c->hasNext());
  EXPECT_EQ(c->size(), 1ul);
  std::unique_ptr<NTXCertItem> first(s->getNextCertItem(*certs));
  EXPECT_EQ(p12LabelOf(first.get()), "ca");
  // One step moves the first iterator to position 1 of 1 while the second is still at 0, so they
  // are no longer equal.
  EXPECT_FALSE(c->equals(a));
  EXPECT_EQ(c->index(), 1);
  EXPECT_EQ(std::unique_ptr<NTXCertItem>(s->getNextCertItem(*certs)), nullptr) << "the pair came after";
  // Past the end next() keeps giving null, so a caller may ask again without harm.
  EXPECT_EQ(c->next(), nullptr);
  EXPECT_TRUE(certs->isKindOf("NTXP12CertIterator"));
  // isKindOf compares with the class's own name and does not climb to the base, so it cannot be
  // used to ask whether something is an iterator at all.
  EXPECT_FALSE(certs->isKindOf("NTXDataStore::Iterator"));
  EXPECT_EQ(std::string(pairs->getInstanceName().c_str()), "NTXP12KeyCertIterator");

  std::string message;
  // Each getNext call checks the class of the iterator it is given before using it, so a mix-up
  // ends in an exception that names the expected class.
  EXPECT_EQ(kitErrorOf([&] { delete s->getNextKeyCertItem(*certs); }, &message), 571002);
  EXPECT_EQ(message, "Invalid argument: NTXP12KeyCertIterator expected.");
  EXPECT_EQ(kitErrorOf([&] { delete s->getNextCertItem(*pairs); }, &message), 571002);
  EXPECT_EQ(message, "Invalid argument: NTXP12CertIterator expected.");
  EXPECT_EQ(kitErrorOf([&] { delete s->getNextKeyCertReqItem(*pairs); }, &message), 571002);
  EXPECT_EQ(message, "Invalid argument: NTXP12KeyCertReqItemIterator expected.");
  // A base iterator belongs to no item class, and is refused just like one of the wrong class.
  NTXDataStore::Iterator plain;
  EXPECT_EQ(kitErrorOf([&] { delete s->getNextCertItem(plain); }), 571002);
}

TEST(P12Store, InsertionsRefuseDuplicatesReadOnlyStoresAndLabelsOutsideAscii) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  // A pair of that label is there, whatever its certificate.
  const KdbMaterial& k = p12Material().kdb;
  // For pairs the label decides: another key and another certificate are refused because "pair" is
  // taken. This is the opposite of the rule for lone certificates, where the certificate decides.
  EXPECT_EQ(s->insertItem(NTXKeyCertItem(p12PrivateKey(k.leafKeyP8[0]), kdbBuf(k.leafDer[0]), kdbBuf("pair"))), 0);
  EXPECT_TRUE(s->contains(NTXKeyCertItem(p12PrivateKey(k.leafKeyP8[0]), kdbBuf(k.leafDer[0]), kdbBuf("pair"))));
  // Labels cross as the kit's IA5 text (Latin-1): a euro sign does not.
  EXPECT_EQ(s->insertItem(NTXCertItem(kdbBuf(k.caDer), kdbBuf("price \xe2\x82\xac"))), 0);
  // The same refusal through the two entry points: insertItem says 0 for "not inserted",
  // insertCert says non-zero for "failed". Testing one as if it were the other turns the answer
  // round.
  EXPECT_NE(s->insertCert(NTXCertItem(kdbBuf(k.caDer), kdbBuf("price \xe2\x82\xac"))), 0);
  // The one certificate counted is the pair's, so none of the refused insertions left a bag
  // behind.
  EXPECT_EQ(s->getItemCount(DS::CERT_INDEX_ALL, NTXASNNull()), 1u);

  // duplicate() gives a read-only store whatever the original is, which makes it a handy subject
  // for the refusals below.
  std::unique_ptr<NTXDataStore> view(s->duplicate());
  EXPECT_TRUE(view->isReadOnly());
  std::string message;
  EXPECT_EQ(kitErrorOf([&] { view->insertItem(p12Ca()); }, &message), 574009);
  EXPECT_EQ(message, "read only");
  // These calls would change something or could do so, yet the flag is tested first: the error is
  // the read-only one and not a result of 0.
  EXPECT_EQ(kitErrorOf([&] { view->deleteItem(p12Pair("pair")); }), 574009);
  EXPECT_EQ(kitErrorOf([&] { view->updateItem(p12Ca(), p12Ca("b")); }), 574009);
  EXPECT_EQ(kitErrorOf([&] { view->setPassword(kdbBuf("pw"), kdbBuf("new")); }), 574009);
  // A request insertion does not test the read-only flag: the store in memory changes.
  EXPECT_EQ(view->insertItem(p12Request()), 1);
  EXPECT_EQ(view->getItemCount(DS::KEYCERTREQ_INDEX_ALL, NTXASNNull()), 1u);
}

// An item of two bags can fail between them. These cases start from an empty store, so a single
// leftover bag would make isEmpty() false.
TEST(P12Store, AnInsertionThatFailsHalfWayLeavesNothingBehind) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  // The certificate goes in first, then the key does not convert.
  const std::string garbage = "not a key";
  // The key claims to be PKCS#8 DER but holds plain text, so it can be constructed and carried in
  // an item, and fails when the store has to convert it.
  const NTXKRYKey bad(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER,
                      kitCursor(garbage));
  // The certificate is a sound one, so the failure can come from the key alone.
  const NTXKeyCertItem broken(bad, kdbBuf(p12Material().kdb.rsaDer), kdbBuf("broken"));
  EXPECT_NE(kitErrorOf([&] { s->insertItem(broken); }), 0);
  EXPECT_TRUE(s->isEmpty());
  NTXKeyCertReqItem request = p12Request("r");
  // Just the private half is replaced; the label, subject and public key stay those of a good
  // request.
  request.setPrivateKeyItem(bad);
  EXPECT_NE(kitErrorOf([&] { s->insertItem(request); }), 0);
  EXPECT_TRUE(s->isEmpty());
}

// A failed insertion drops only the bags it appended: the bags before it stay as they
// were, in memory and in what the store writes.
TEST(P12Store, AFailedInsertionKeepsTheBagsBeforeIt) {
  // Complements the test on an empty store: undoing an insertion by clearing everything would pass
  // there and fail here.
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  ASSERT_EQ(s->insertItem(p12Ca("ca")), 1);
  const std::vector<std::string> pairs = p12PairLabels(*s);
  const std::vector<std::string> certs = p12CertLabels(*s);
  const NTXKRYKey bad(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_ASNPRIVATEKEYINFO_DER,
                      kitCursor(std::string("not a key")));
  EXPECT_NE(kitErrorOf([&] { s->insertItem(NTXKeyCertItem(bad, kdbBuf(p12Material().kdb.rsaDer), kdbBuf("broken"))); }),
            0);
  NTXKeyCertReqItem request = p12Request("r");
  request.setPrivateKeyItem(bad);
  EXPECT_NE(kitErrorOf([&] { s->insertItem(request); }), 0);
  EXPECT_EQ(p12PairLabels(*s), pairs);
  EXPECT_EQ(p12CertLabels(*s), certs);
  // Two is the pair's certificate and the CA. The bags of the broken pair and of the request would
  // raise it, and a careless clean-up would lower it.
  EXPECT_EQ(s->getItemCount(DS::CERT_INDEX_ALL, NTXASNNull()), 2u);
  EXPECT_EQ(s->getItemCount(DS::KEYCERTREQ_INDEX_ALL, NTXASNNull()), 0u);
  // What it writes holds the same items; the kept bags still refuse their duplicates.
  std::unique_ptr<NTXP12DataStore> again(p12Reread(*s));
  EXPECT_EQ(p12PairLabels(*again), pairs);
  EXPECT_EQ(p12CertLabels(*again), certs);
  // A refused duplicate shows that the kept bags are still found by the look-ups insertion relies
  // on, and not merely still counted.
  EXPECT_EQ(s->insertItem(p12Ca("ca")), 0);
  EXPECT_EQ(s->insertItem(p12Pair("pair")), 0);
  EXPECT_EQ(s->getItemCount(DS::CERT_INDEX_ALL, NTXASNNull()), 2u);
}

TEST(P12Store, DeletingAPairTakesOnlyItsOwnKey) {
  const KdbMaterial& k = p12Material().kdb;
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  // (A pair after a request of its label would count as there already.)
  ASSERT_EQ(s->insertItem(p12Pair("same")), 1);
  ASSERT_EQ(s->insertItem(p12Request("same")), 1);
  ASSERT_EQ(s->insertItem(p12Ca("ca")), 1);
  // Both the certificate and the label match here, which is what makes it this pair; the cases
  // further down change one of the two.
  EXPECT_EQ(s->deleteItem(NTXKeyCertItem(p12PrivateKey(k.rsaKeyP8), kdbBuf(k.rsaDer), kdbBuf("same"))), 1);
  EXPECT_TRUE(p12PairLabels(*s).empty());
  EXPECT_EQ(p12RequestLabels(*s), std::vector<std::string>{"same"}) << "the request keeps its key";
  EXPECT_EQ(p12CertLabels(*s), std::vector<std::string>{"ca"});
  // A pair whose certificate is there under another label is not this pair.
  ASSERT_EQ(s->insertItem(p12Pair("p")), 1);
  // p12Pair gives the same certificate for "p" and "q". With the label not matching, nothing is
  // removed and the answer is 0.
  EXPECT_EQ(s->deleteItem(p12Pair("q")), 0);
  // Deleting the request keeps a certificate bag of its label that is no request.
  ASSERT_EQ(s->insertItem(NTXCertItem(kdbBuf(k.selfDer), kdbBuf("same"))), 1);
  EXPECT_EQ(s->deleteItem(p12Request("same")), 1);
  EXPECT_TRUE(p12RequestLabels(*s).empty());
  EXPECT_EQ(p12CertLabels(*s), (std::vector<std::string>{"ca", "same"}));
  EXPECT_EQ(p12PairLabels(*s), std::vector<std::string>{"p"});
  EXPECT_EQ(s->deleteItem(p12Request("same")), 0);
}

// A pair is two bags, and deleting by certificate item takes one of them. The key is not destroyed
// with it: it stays in the store, where no listing shows it.
TEST(P12Store, DeletingTheCertificateOfAPairLeavesItsKeyUnlisted) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  // The certificate is matched by its bytes, so the label given here need not be the stored one.
  EXPECT_EQ(s->deleteItem(NTXCertItem(kdbBuf(p12Material().kdb.rsaDer), kdbBuf("any label"))), 1);
  EXPECT_TRUE(p12PairLabels(*s).empty());
  EXPECT_TRUE(p12CertLabels(*s).empty());
  EXPECT_FALSE(s->isEmpty()) << "the key bag stays";
  EXPECT_EQ(s->deleteItem(p12Ca()), 0);
}

// A request item is a pseudo-certificate and a key. With the key absent the store finds no such
// request, answers 0 and leaves the bag alone; the count of 1 shows that it was not half deleted.
TEST(P12Store, ARequestWithoutItsKeyIsNotDeleted) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  NTXASNx509Certificate pseudo;
  NTXP12DataStore::buildCertReqCertificate(pseudo, p12Request("orphan"));
  ASSERT_EQ(s->insertCert(NTXCertItem(pseudo, kdbBuf("orphan"))), 0);
  EXPECT_EQ(s->deleteItem(p12Request("orphan")), 0);
  EXPECT_EQ(s->getItemCount(DS::CERT_INDEX_ALL, NTXASNNull()), 1u);
}

// The usual end of a pending request: the pseudo-certificate goes, the private key stays, and the
// issued certificate takes its place under the label.
TEST(P12Store, ARequestBecomesThePairOfItsKeyAndTheIssuedCertificate) {
  const P12Material& m = p12Material();
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Request("req")), 1);
  // Any certificate stands for the issued one here: the pair is the request's key.
  EXPECT_EQ(s->updateItem(p12Request("req"), NTXCertItem(kdbBuf(m.kdb.caDer), kdbBuf("req"))), 1);
  EXPECT_TRUE(p12RequestLabels(*s).empty());
  std::unique_ptr<NTXKeyCertItem> pair(s->getItem(DS::KEYCERT_INDEX_LABEL, *p12Utf8("req")));
  ASSERT_NE(pair, nullptr);
  // Comparing the key bytes shows that the request's own key was carried over and not left behind
  // or made anew.
  EXPECT_EQ(kitBytesOf(pair->getKey().getKeyBlob()), m.reqKeyP8);
  // Without the request there is no key to pair, so the certificate is not inserted by itself
  // either.
  EXPECT_EQ(s->updateItem(p12Request("gone"), p12Ca()), 0);
}

// A replacement is a deletion and an insertion that must both succeed. Each case checks the labels
// afterwards, since the return value alone would not show an old item lost on the way.
TEST(P12Store, AReplacementIsOneStepOrNone) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  ASSERT_EQ(s->insertItem(p12Ca("old")), 1);
  // The new item cannot go in (its label is not ASCII): the old one stays.
  EXPECT_EQ(s->updateItem(p12Ca("old"), p12Ca("price \xe2\x82\xac")), 0);
  EXPECT_EQ(p12CertLabels(*s), std::vector<std::string>{"old"});
  // Both items hold the same CA, which a plain insertItem refuses as a duplicate. The old bag
  // therefore must not count against the new one, and yet must still be there if the insertion
  // fails, as in the case above.
  EXPECT_EQ(s->updateItem(p12Ca("old"), p12Ca("new")), 1);
  EXPECT_EQ(p12CertLabels(*s), std::vector<std::string>{"new"});
  // The old certificate is not there: nothing inserted.
  EXPECT_EQ(s->updateItem(NTXCertItem(kdbBuf(p12Material().kdb.selfDer), kdbBuf("new")), p12Ca("newer")), 0);
  EXPECT_EQ(p12CertLabels(*s), std::vector<std::string>{"new"});
  ASSERT_EQ(s->insertItem(p12Pair("p1")), 1);
  // The same holds for pairs and, below, for requests: the new item shares its certificate or key
  // with the one it replaces and differs in the label.
  EXPECT_EQ(s->updateItem(p12Pair("p1"), p12Pair("p2")), 1);
  EXPECT_EQ(p12PairLabels(*s), std::vector<std::string>{"p2"});
  ASSERT_EQ(s->insertItem(p12Request("r1")), 1);
  EXPECT_EQ(s->updateItem(p12Request("r1"), p12Request("r2")), 1);
  EXPECT_EQ(p12RequestLabels(*s), std::vector<std::string>{"r2"});
}

TEST(P12Store, PasswordChange) {
  const KdbMaterial& k = p12Material().kdb;
  std::unique_ptr<NTXP12DataStore> s(p12Memory("old"));
  ASSERT_EQ(s->insertItem(p12Pair("pair")), 1);
  // One shrouded and one plain key, because a password change has to encipher the first anew and
  // leave the second as it is.
  ASSERT_EQ(s->insertKey(p12KeyItem(k.leafKeyP8[0], "plain"), *p12IdOf("plain id"), false), 0);
  // A wrong old password changes nothing and says so.
  EXPECT_EQ(kitErrorOf([&] { s->setPassword(kdbBuf("wrong"), kdbBuf("new")); }), ASN_PKCS12_BAD_PASSWORD);
  // An empty new password is refused as a bad argument, although a store may be constructed with
  // one.
  EXPECT_EQ(kitErrorOf([&] { s->setPassword(kdbBuf("old"), NTXBuffer()); }), 571002);
  // Both refusals above must leave the store writing under the old password; a store that had
  // changed half way would fail to open here.
  EXPECT_EQ(p12PairLabels(*p12Reread(*s, "old")), std::vector<std::string>{"pair"});

  // In a PKCS#12 file the password covers the MAC, the safe and each shrouded key separately, so
  // the change has to reach all of them.
  s->setPassword(kdbBuf("old"), kdbBuf("new"));
  const std::string after = p12Bytes(*s);
  EXPECT_EQ(kitErrorOf([&] { p12Reread(*s, "old"); }), ASN_PKCS12_BAD_PASSWORD);
  std::unique_ptr<NTXP12DataStore> reread = p12Reread(*s, "new");
  std::unique_ptr<NTXKeyCertItem> pair(reread->getItem(DS::KEYCERT_INDEX_LABEL, *p12Utf8("pair")));
  ASSERT_NE(pair, nullptr);
  // Opening the file proves the MAC and the safe; getting the same key bytes back proves that the
  // key itself was moved to the new password too.
  EXPECT_EQ(kitBytesOf(pair->getKey().getKeyBlob()), k.rsaKeyP8);
  std::unique_ptr<NTXASNPFX> pfx = p12Decode(after, "new");
  KitPfxBlobs bags(*pfx);
  ASSERT_EQ(bags.shrouded.size(), 1u);
  ASSERT_EQ(bags.keys.size(), 1u) << "plain keys stay plain";
  // Three-key triple DES for the re-enciphered key, whatever the store's own type.
  EXPECT_EQ(kdbDer(static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(bags.shrouded[0])
                       ->encryptedPrivateKeyInfo.encryptionAlgorithm.algorithm),
            kitBytes("06 0A 2A 86 48 86 F7 0D 01 0C 01 03"));
}

TEST(P12Store, APasswordChangeThatCannotReencipherKeepsTheOldPassword) {
  const KdbMaterial& k = p12Material().kdb;
  std::unique_ptr<NTXP12DataStore> s(p12Memory("pw"));
  // A shrouded key bag under some other password.
  std::unique_ptr<NTXP12DataStore> other(p12Memory("other"));
  // The key is enciphered under "other" when it enters this store, and nothing later in the test
  // deciphers it.
  ASSERT_EQ(other->insertKey(p12KeyItem(k.leafKeyP8[0], "foreign"), *p12IdOf("f"), true), 0);
  std::unique_ptr<NTXASNPFX> foreign = p12Decode(p12Bytes(*other), "other");
  KitPfxBlobs bags(*foreign);
  const auto* bag = static_cast<const NTXASNP12EncryptedPrivateKeyInfoBlob*>(bags.shrouded[0]);
  ASSERT_EQ(s->insertItem(p12Ca("ca")), 1);
  NTXASNPFX mixed;
  // The key moves in its enciphered form. Encoding the new PFX under "pw" wraps the bag in a safe
  // of that password but leaves the inner encryption under "other", so one file holds two
  // passwords.
  ASSERT_EQ(mixed.addEncryptedPrivateKey(bag->encryptedPrivateKeyInfo, bag->friendlyName, bag->localKeyId), 0);
  NTXBuffer mixedBytes;
  // Build the store from bytes that hold the foreign key and the CA.
  std::unique_ptr<NTXASNPFX> mine = p12Decode(p12Bytes(*s), "pw");
  KitPfxBlobs mineBags(*mine);
  const auto* ca = static_cast<const NTXASNP12CertificateBlob*>(mineBags.certs[0]);
  ASSERT_EQ(mixed.addCert(ca->certificate, ca->friendlyName, ca->localKeyId), 0);
  ASSERT_EQ(mixed.encode("pw", mixedBytes, kRc4), 0);
  NTXASNBuffer in;
  in.append(mixedBytes.getValue(), mixedBytes.getLength());
  // Opening succeeds: the MAC and the safe are under "pw", and the foreign key, which pairs with
  // no certificate, is not needed yet.
  NTXP12DataStore store(kdbBuf("pw"), kRc4, in, false);
  // The change has to decipher each shrouded key with the old password first, and fails on the
  // foreign one. It must fail before anything is switched over, or the store would mix keys of two
  // passwords.
  EXPECT_NE(kitErrorOf([&] { store.setPassword(kdbBuf("pw"), kdbBuf("new")); }), 0);
  // Still the old password: its bytes decode under it.
  EXPECT_EQ(p12CertLabels(*p12Reread(store, "pw")), std::vector<std::string>{"ca"});
}

TEST(P12Store, StoreLevelOperations) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory());
  EXPECT_TRUE(s->isEmpty());
  EXPECT_FALSE(s->isReadOnly());
  EXPECT_FALSE(s->isLoginRequired());
  // The store got its password when it was constructed, so login() takes any text without
  // complaint and logout() does not close the store: insertions go on working below.
  s->login(kdbBuf("x"));
  s->logout();
  EXPECT_EQ(std::string(s->getLabel().c_str()), "");
  EXPECT_TRUE(s->isKindOf("NTXP12DataStore"));
  // As with the iterators, the class answers to its own name and not to that of its base.
  EXPECT_FALSE(s->isKindOf("NTXDataStore"));
  ASSERT_EQ(s->insertItem(p12Ca()), 1);
  EXPECT_FALSE(s->isEmpty());
  // The export's encryption governs that export only.
  std::unique_ptr<NTXASNPFX> rc2 = p12Decode(p12Bytes(*s, NTXASNOID::PKCS12pbeWithSHAAnd40BitRC2CBC), "pw");
  // The export above named another algorithm; this one names none and still succeeds, so the
  // choice was not a lasting one.
  EXPECT_NE(p12Bytes(*s).size(), 0u);
  std::unique_ptr<NTXDataStore> view(s->duplicate());
  EXPECT_TRUE(view->isReadOnly());
  EXPECT_EQ(std::string(view->getLabel().c_str()), "");
  // Addresses are compared: with no factory set, the duplicate uses the one shared default object
  // and not a copy of it.
  EXPECT_EQ(&view->getAlgorithmFactory(), &NTXKRYUtility::getDefaultAlgorithmFactory());
  s->setAlgorithmFactory(NTXKRYUtility::getDefaultAlgorithmFactory().duplicate());
  std::unique_ptr<NTXDataStore> withProvider(s->duplicate());
  // Once a factory has been set, a duplicate no longer falls back to the shared default, so work
  // done through the view keeps to the chosen provider.
  EXPECT_NE(&withProvider->getAlgorithmFactory(), &NTXKRYUtility::getDefaultAlgorithmFactory());
}

// The items are held in memory without trouble, so the return values here give no warning; the
// error appears when the store is turned into bytes.
TEST(P12Store, UnderAnEmptyPasswordInsertionsAreTaken) {
  std::unique_ptr<NTXP12DataStore> s(p12Memory(""));
  EXPECT_EQ(s->insertItem(p12Ca()), 1);
  EXPECT_EQ(s->insertItem(p12Request()), 1);
  EXPECT_FALSE(s->isEmpty());
  // The encrypted safe cannot be made under an empty password: the write fails.
  EXPECT_NE(kitErrorOf([&] { p12Bytes(*s); }), 0);
}

}  // namespace
