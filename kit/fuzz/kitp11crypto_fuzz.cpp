// The token plug-in's module binding and crypto provider over a module whose answers
// come from the input (kitp11fake_module.cpp): the general, slot, token and mechanism
// calls, the mechanism list, and the provider's digests, keyed digests, signatures,
// verifications, RSA and AES encryption and decryption, random data and key-pair
// generation, each with the two-call sized outputs.  Input: the answers of the module's
// information calls and those of its cryptographic calls (kitp11fake_answers), each
// after a two-byte length, then the token's objects (kitp11fake_objects).  The RSA key references name the objects whose CKA_ID is "k1",
// the EC one those with "k2".
// Every call must end normally or with a kit exception, and no output may be longer than
// the room the module was given.  KITP11MAP_SHOW in the environment prints the errors and
// the output lengths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/pkcs11/crypto/mechanisminfolist.h"
#include "kit/pkcs11/crypto/pkcs11krysignaturealgorithm.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11global.h"
#include "kit/pkcs11/src/slotmanager.h"

extern "C" void kitp11fake_objects(const unsigned char* p, size_t n);
extern "C" void kitp11fake_answers(const unsigned char* p, size_t n, const unsigned char* q, size_t m);

namespace {

template <class F>
void guarded(F f) {
  try {
    f();
  } catch (const NTXException& e) {
    if (getenv("KITP11MAP_SHOW")) fprintf(stderr, "%d %s\n", e.getError(), e.getMessage().c_str());
  }
}

NTXBuffer bytes(const char* s) { return NTXBuffer(s, std::char_traits<char>::length(s)); }

// The fake module reports any length but never writes past the room it was given; an
// output longer than the module's largest length is the binding's fault.
void checkOutput(const NTXBuffer& out) {
  if (out.getLength() > (1u << 20) + 4096) __builtin_trap();
  if (getenv("KITP11MAP_SHOW")) fprintf(stderr, "output of %u bytes\n", unsigned(out.getLength()));
}

void signatures(NTXKRYAlgorithmFactory& f, const NTXKRYKey& rsa, const NTXKRYKey& ec, const NTXBuffer& data) {
  NTXKRYSignatureAlgorithm* (NTXKRYAlgorithmFactory::*const makers[])(const NTXKRYKey&) const = {
      &NTXKRYAlgorithmFactory::make_SHA256WithRSA_SignatureAlgorithm,
      &NTXKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm,
      &NTXKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm,
      &NTXKRYAlgorithmFactory::make_ECDSAWithSHA256_SignatureAlgorithm,
  };
  for (size_t i = 0; i < sizeof makers / sizeof makers[0]; ++i) {
    guarded([&] {
      std::unique_ptr<NTXKRYSignatureAlgorithm> a((f.*makers[i])(i < 3 ? rsa : ec));
      if (!a) return;
      guarded([&] { checkOutput(a->signData(data.get())); });
      guarded([&] {
        a->signDataInit();
        a->signDataUpdate(data.get());
        checkOutput(a->signDataFinal());
      });
    });
  }
}

void ciphers(NTXKRYAlgorithmFactory& f, const NTXKRYKey& rsaPrivate, const NTXKRYKey& rsaPublic,
             const NTXBuffer& data) {
  guarded([&] {
    std::unique_ptr<NTXKRYDecryptionAlgorithm> d(f.make_RSAPKCS_DecryptionAlgorithm(rsaPrivate, nullptr));
    if (d) checkOutput(d->decryptData(data.get()));
  });
  guarded([&] {
    std::unique_ptr<NTXKRYEncryptionAlgorithm> e(f.make_RSAPKCS_EncryptionAlgorithm(rsaPublic));
    if (e) checkOutput(e->encryptData(data.get()));
  });
  const NTXKRYKey aes(NTXKRYKey::TYPE_SECRET, NTXKRYKey::ALGORITHM_AES, NTXKRYKey::FORMAT_CLEAR_BUFFER,
                      bytes("0123456789abcdef").get());
  const NTXBuffer iv = bytes("fedcba9876543210");
  for (bool padding : {true, false}) {
    guarded([&] {
      std::unique_ptr<NTXKRYEncryptionAlgorithm> e(f.make_AESCBC_EncryptionAlgorithm(aes, iv.get(), padding));
      if (!e) return;
      guarded([&] { checkOutput(e->encryptData(data.get())); });
      guarded([&] {
        e->encryptDataInit();
        checkOutput(e->encryptDataUpdate(data.get()));
        checkOutput(e->encryptDataFinal());
      });
    });
    guarded([&] {
      std::unique_ptr<NTXKRYDecryptionAlgorithm> d(f.make_AESCBC_DecryptionAlgorithm(aes, iv.get(), padding, nullptr));
      if (!d) return;
      guarded([&] { checkOutput(d->decryptData(data.get())); });
      guarded([&] {
        d->decryptDataInit();
        checkOutput(d->decryptDataUpdate(data.get()));
        checkOutput(d->decryptDataFinal());
      });
    });
  }
}

void digests(NTXKRYAlgorithmFactory& f, const NTXBuffer& data) {
  guarded([&] {
    std::unique_ptr<NTXKRYDigestAlgorithm> d(f.make_SHA256_DigestAlgorithm());
    if (!d) return;
    guarded([&] { checkOutput(d->digestData(data.get())); });
    guarded([&] {
      d->digestDataInit();
      d->digestDataUpdate(data.get());
      checkOutput(d->digestDataFinal());
    });
  });
  guarded([&] {
    std::unique_ptr<NTXKRYDigestAlgorithm> h(f.make_SHA256_KeyedDigestAlgorithm(bytes("mac key").get()));
    if (h) checkOutput(h->digestData(data.get()));
  });
}

void generation(NTXKRYAlgorithmFactory& f) {
  guarded([&] {
    std::unique_ptr<NTXKRYRandomDataGenAlgorithm> r(f.make_Default_RandomDataGenAlgorithm(nullptr));
    if (r && r->generateRandomData(24).getLength() != 24) __builtin_trap();
  });
  guarded([&] {
    std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> g(f.make_RSA_PublicKeyGenAlgorithm(2048));
    if (g) g->generateKeyPair();
  });
  guarded([&] {
    std::unique_ptr<NTXKRYPublicKeyGenAlgorithm> g(f.make_ECDSA_PublicKeyGenAlgorithm(256));
    if (g) g->generateKeyPair();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two pieces, each after its two-byte length, then the objects.
  const uint8_t* piece[2];
  size_t length[2];
  for (int i = 0; i < 2; ++i) {
    size_t n = size >= 2 ? static_cast<size_t>(data[0]) << 8 | data[1] : 0;
    const size_t head = size >= 2 ? 2 : size;
    data += head;
    size -= head;
    if (n > size) n = size;
    piece[i] = data;
    length[i] = n;
    data += n;
    size -= n;
  }
  kitp11fake_answers(piece[0], length[0], piece[1], length[1]);
  kitp11fake_objects(data, size);
  guarded([&] {
    NTXPKCS11ConnectInfo info;
    info.setDLLName(NTXConstString(KITP11FAKE_MODULE));
    std::unique_ptr<NTXPKCS11Manager> manager(
        static_cast<NTXPKCS11Manager*>(PKCS11Global::libraryFunction(&info)));
    std::unique_ptr<SlotManager> slot(static_cast<SlotManager*>(manager->getSlotManager(1, 1)));
    PKCS11Client* client = slot->getClient();
    guarded([&] {
      CK_INFO general;
      client->getInfo(&general);
      std::vector<unsigned long> slots;
      client->getSlotList(true, slots);
      CK_SLOT_INFO slotInfo;
      client->getSlotInfo(1, &slotInfo);
      CK_TOKEN_INFO tokenInfo;
      client->getTokenInfo(1, &tokenInfo);
    });
    guarded([&] {
      const MechanismInfoList list(*client, 1);
      std::ostringstream out;
      list.dump(out);
      for (unsigned long i = 0; i < list.size(); ++i) MechanismInfoList::getMechanismName(list.getMechanismType(i));
    });
    guarded([&] {
      NTXBuffer state;
      client->getOperationState(&slot->getSessionHandle(), state);
      checkOutput(state);
    });
    NTXString label;
    guarded([&] { label = slot->getLabel(); });
    NTXKRYAttachInfo::PKCS11 attach(NTXString(KITP11FAKE_MODULE), 1, bytes("1234"));
    attach.setAccelMode(true, true, true, true);
    std::unique_ptr<NTXKRYAlgorithmFactory> factory;
    guarded([&] { factory.reset(slot->getNTXKRYAlgorithmFactory(attach)); });
    if (!factory) return;
    const NTXPKCS11ASNKeyRecord record(label, bytes("k1"), 2048, NTXBuffer());
    const NTXKRYKey rsaPrivate(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                               record.getBuffer().get());
    const NTXKRYKey rsaPublic(NTXKRYKey::TYPE_PUBLIC, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                              record.getBuffer().get());
    const NTXPKCS11ASNKeyRecord ecRecord(label, bytes("k2"), 256, NTXBuffer());
    const NTXKRYKey ecPrivate(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_EC, NTXKRYKey::FORMAT_PKCS11,
                              ecRecord.getBuffer().get());
    const NTXBuffer text = bytes("data the token signs, encrypts and digests");
    digests(*factory, text);
    signatures(*factory, rsaPrivate, ecPrivate, text);
    // The factory leaves verifications to software; the token's own class runs them.
    for (bool blockCheck : {false, true})
      guarded([&] {
        PKCS11KRYVerificationAlgorithm v(3, slot.get(), rsaPublic, blockCheck);
        guarded([&] { v.verifyData(text.get(), text.get()); });
        guarded([&] {
          v.verifyDataInit();
          v.verifyDataUpdate(text.get());
          v.verifyDataFinal(text.get());
        });
      });
    ciphers(*factory, rsaPrivate, rsaPublic, text);
    generation(*factory);
  });
  return 0;
}
