// Recording algorithm objects and a recording provider for the crypto layer's tests.
// Every object's instance name (and every buffer it returns) is its label,
// "<provider class>:<make operation>", so a test sees which provider's which make
// operation made it.  The provider answers every make operation, none, or throws
// from every one, as its mode says.
#pragma once

#include <string>

#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryfactory.h"

namespace kitrec {

// The length is passed along, so the buffer does not depend on a terminating zero.
inline NTXBuffer text(const std::string& s) { return NTXBuffer(s.data(), static_cast<unsigned long>(s.size())); }

// The label of any object of this header (empty for other objects).
class Labelled {
 public:
  // The label is fixed at construction and has no setter, so an object keeps naming the operation
  // that made it.
  explicit Labelled(std::string label) : d_label(std::move(label)) {}
  virtual ~Labelled() {}
  // The reference points into the object and is valid only as long as the object lives.
  const std::string& label() const { return d_label; }

 private:
  std::string d_label;
};

// Gives a recording class its constructor and its identity. isKindOf accepts the class's own name
// and otherwise asks Kind, so a KitRecDigest answers to "KitRecDigest" and to whatever names
// NTXKRYDigestAlgorithm accepts. The instance name is the label rather than the class name, which
// is how labelOf can read it through a base pointer. Kind must be the algorithm base of the class,
// and the macro has to stand in a public section.
#define KITREC_IDENTITY(Class, Kind)                                                    \
  explicit Class(const std::string& label) : Labelled(label) {}                         \
  bool isKindOf(const NTXString& name) const override {                                 \
    return name.compare(getClassName()) == 0 || Kind::isKindOf(name);                   \
  }                                                                                     \
  NTXString getInstanceName() const override { return NTXString(label().c_str()); }    \
  static NTXString getClassName() { return #Class; }

// Input is ignored. The update step returns an empty buffer and the final step the label, so a
// caller that joins the pieces gets the label exactly once, the same result as from the one-shot
// call. The other kinds whose update returns data follow the same pattern.
class KitRecCompression : public NTXKRYCompressionAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecCompression, NTXKRYCompressionAlgorithm)
  NTXBuffer compressData(const NTXASNCBuffer&) override { return text(label()); }
  void compressDataInit() override {}
  NTXBuffer compressDataUpdate(const NTXASNCBuffer&) override { return NTXBuffer(); }
  NTXBuffer compressDataFinal() override { return text(label()); }
};
class KitRecDecode : public NTXKRYDecodeAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecDecode, NTXKRYDecodeAlgorithm)
  NTXBuffer decodeData(const NTXASNCBuffer&) override { return text(label()); }
  void decodeDataInit() override {}
  NTXBuffer decodeDataUpdate(const NTXASNCBuffer&) override { return NTXBuffer(); }
  NTXBuffer decodeDataFinal() override { return text(label()); }
};
class KitRecDecompression : public NTXKRYDecompressionAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecDecompression, NTXKRYDecompressionAlgorithm)
  NTXBuffer decompressData(const NTXASNCBuffer&) override { return text(label()); }
  void decompressDataInit() override {}
  NTXBuffer decompressDataUpdate(const NTXASNCBuffer&) override { return NTXBuffer(); }
  NTXBuffer decompressDataFinal() override { return text(label()); }
};
class KitRecDecryption : public NTXKRYDecryptionAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecDecryption, NTXKRYDecryptionAlgorithm)
  NTXBuffer decryptData(const NTXASNCBuffer&) override { return text(label()); }
  void decryptDataInit() override {}
  NTXBuffer decryptDataUpdate(const NTXASNCBuffer&) override { return NTXBuffer(); }
  NTXBuffer decryptDataFinal() override { return text(label()); }
};
// The additional buffers of the AEAD calls are ignored as well, so a test cannot tell from the
// result which nonce, data or tag was passed.
class KitRecAEADDecryption : public NTXKRYAEADDecryptionAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecAEADDecryption, NTXKRYAEADDecryptionAlgorithm)
  NTXBuffer decryptData(const NTXASNCBuffer&, const NTXASNCBuffer&, const NTXASNCBuffer&) override {
    return text(label());
  }
  void decryptDataInit(const NTXASNCBuffer&) override {}
  NTXBuffer decryptDataUpdate(const NTXASNCBuffer&, const NTXASNCBuffer&) override { return NTXBuffer(); }
  NTXBuffer decryptDataFinal() override { return text(label()); }
};
// The update step returns nothing here, so the label can come only from the one-shot call or the
// final step.
class KitRecDigest : public NTXKRYDigestAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecDigest, NTXKRYDigestAlgorithm)
  NTXBuffer digestData(const NTXASNCBuffer&) override { return text(label()); }
  void digestDataInit() override {}
  void digestDataUpdate(const NTXASNCBuffer&) override {}
  NTXBuffer digestDataFinal() override { return text(label()); }
};
class KitRecEncode : public NTXKRYEncodeAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecEncode, NTXKRYEncodeAlgorithm)
  NTXBuffer encodeData(const NTXASNCBuffer&) override { return text(label()); }
  void encodeDataInit() override {}
  NTXBuffer encodeDataUpdate(const NTXASNCBuffer&) override { return NTXBuffer(); }
  NTXBuffer encodeDataFinal() override { return text(label()); }
};
class KitRecEncryption : public NTXKRYEncryptionAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecEncryption, NTXKRYEncryptionAlgorithm)
  NTXBuffer encryptData(const NTXASNCBuffer&) override { return text(label()); }
  void encryptDataInit() override {}
  NTXBuffer encryptDataUpdate(const NTXASNCBuffer&) override { return NTXBuffer(); }
  NTXBuffer encryptDataFinal() override { return text(label()); }
  // There is no recovery block; a caller has to be ready for the null pointer.
  const NTXBuffer* getKeyRecoveryBlock() const override { return nullptr; }
};
class KitRecAEADEncryption : public NTXKRYAEADEncryptionAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecAEADEncryption, NTXKRYAEADEncryptionAlgorithm)
  NTXBuffer encryptData(const NTXASNCBuffer&, const NTXASNCBuffer&, const NTXASNCBuffer&) override {
    return text(label());
  }
  void encryptDataInit(const NTXASNCBuffer&) override {}
  NTXBuffer encryptDataUpdate(const NTXASNCBuffer&, const NTXASNCBuffer&) override { return NTXBuffer(); }
  NTXBuffer encryptDataFinal() override { return text(label()); }
  const NTXBuffer* getKeyRecoveryBlock() const override { return nullptr; }
};
// The returned key is default-constructed, with TYPE_NONE and an empty blob, and carries no label.
// The maker can be told only from the algorithm object's instance name. The same holds for the key
// pair and the secret key generated below.
class KitRecPublicKeyCompute : public NTXKRYPublicKeyComputeAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecPublicKeyCompute, NTXKRYPublicKeyComputeAlgorithm)
  NTXKRYKey computeKey(const NTXKRYKey&) override { return NTXKRYKey(); }
};
class KitRecPublicKeyGen : public NTXKRYPublicKeyGenAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecPublicKeyGen, NTXKRYPublicKeyGenAlgorithm)
  NTXKRYKeyPair generateKeyPair() override { return NTXKRYKeyPair(); }
};
class KitRecRandomDataGen : public NTXKRYRandomDataGenAlgorithm, public Labelled {
 public:
  // The requested length is ignored: the buffer is as long as the label, so code that relies on
  // getting the number of bytes it asked for will not get it from this object.
  KITREC_IDENTITY(KitRecRandomDataGen, NTXKRYRandomDataGenAlgorithm)
  NTXBuffer generateRandomData(uint64_t) override { return text(label()); }
  void updateSeed(const NTXASNCBuffer&) override {}
};
class KitRecSecretKeyGen : public NTXKRYSecretKeyGenAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecSecretKeyGen, NTXKRYSecretKeyGenAlgorithm)
  NTXKRYKey generateKey() override { return NTXKRYKey(); }
  // As with random data, the size asked for has no effect on the size returned.
  NTXBuffer generateInitVector(uint64_t) override { return text(label()); }
};
class KitRecSignature : public NTXKRYSignatureAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecSignature, NTXKRYSignatureAlgorithm)
  NTXBuffer signData(const NTXASNCBuffer&) override { return text(label()); }
  void signDataInit() override {}
  void signDataUpdate(const NTXASNCBuffer&) override {}
  NTXBuffer signDataFinal() override { return text(label()); }
};
// A bool has no room for a label, so both checks accept any input. These objects can show which
// provider was chosen, but not how a rejected signature is handled.
class KitRecVerification : public NTXKRYVerificationAlgorithm, public Labelled {
 public:
  KITREC_IDENTITY(KitRecVerification, NTXKRYVerificationAlgorithm)
  bool verifyData(const NTXASNCBuffer&, const NTXASNCBuffer&) override { return true; }
  void verifyDataInit() override {}
  void verifyDataUpdate(const NTXASNCBuffer&) override {}
  bool verifyDataFinal(const NTXASNCBuffer&) override { return true; }
};
#undef KITREC_IDENTITY

// The recording object of each kind.
template <class Kind> struct Rec;
// The primary template is declared without a body, so a make operation for a kind that has no line
// here fails to compile instead of returning a wrong object. A new kind needs both a recording
// class and a specialization.
template <> struct Rec<NTXKRYCompressionAlgorithm> { using type = KitRecCompression; };
template <> struct Rec<NTXKRYDecodeAlgorithm> { using type = KitRecDecode; };
template <> struct Rec<NTXKRYDecompressionAlgorithm> { using type = KitRecDecompression; };
template <> struct Rec<NTXKRYDecryptionAlgorithm> { using type = KitRecDecryption; };
template <> struct Rec<NTXKRYAEADDecryptionAlgorithm> { using type = KitRecAEADDecryption; };
template <> struct Rec<NTXKRYDigestAlgorithm> { using type = KitRecDigest; };
template <> struct Rec<NTXKRYEncodeAlgorithm> { using type = KitRecEncode; };
template <> struct Rec<NTXKRYEncryptionAlgorithm> { using type = KitRecEncryption; };
template <> struct Rec<NTXKRYAEADEncryptionAlgorithm> { using type = KitRecAEADEncryption; };
template <> struct Rec<NTXKRYPublicKeyComputeAlgorithm> { using type = KitRecPublicKeyCompute; };
template <> struct Rec<NTXKRYPublicKeyGenAlgorithm> { using type = KitRecPublicKeyGen; };
template <> struct Rec<NTXKRYRandomDataGenAlgorithm> { using type = KitRecRandomDataGen; };
template <> struct Rec<NTXKRYSecretKeyGenAlgorithm> { using type = KitRecSecretKeyGen; };
template <> struct Rec<NTXKRYSignatureAlgorithm> { using type = KitRecSignature; };
template <> struct Rec<NTXKRYVerificationAlgorithm> { using type = KitRecVerification; };

// The label of an object made by a recording provider.
inline std::string labelOf(const NTXKRYAlgorithm* a) { return a ? a->getInstanceName().c_str() : "<null>"; }

// The modes stand for a provider that has everything, one that reports a missing algorithm by a
// null pointer, and one that reports it by an exception.
enum Mode { ANSWER_ALL, ANSWER_NONE, THROW_ALL };

// Name and mode are set at construction and not changed afterwards, and the factory keeps no
// record of the objects it makes: what a test learns, it reads from the label of the object it got
// back.
class KitRecordingFactory : public NTXKRYAlgorithmFactory {
 public:
  KitRecordingFactory(std::string className, Mode mode) : d_name(std::move(className)), d_mode(mode) {}
  // The base is default-constructed on purpose of this initializer list; only the name and the
  // mode are taken from the source.
  KitRecordingFactory(const KitRecordingFactory& o) : NTXKRYAlgorithmFactory(), d_name(o.d_name), d_mode(o.d_mode) {}
  // The duplicate is a new heap object that the caller has to delete. It has the same name and
  // mode, so the objects it makes carry the same labels as those of the original.
  NTXKRYAlgorithmFactory* duplicate() const override { return new KitRecordingFactory(*this); }

// Expands to one make operation. The label joins the provider's name and the operation's own name:
// a factory named "A" whose operation is make_x labels the object "A:make_x". The exception
// carries only the provider's name, and __LINE__ is the line where the whole list is expanded, so
// neither tells which operation threw. A returned object comes from new and is not kept by the
// factory.
#define KITREC_MAKE(id, op, Kind, params, args)                                                    \
  Kind* op params const override {                                                                 \
    if (d_mode == THROW_ALL)                                                                       \
      throw NTXKRYException("kry_recording", __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, d_name.c_str()); \
    if (d_mode == ANSWER_NONE) return nullptr;                                                     \
    return new Rec<Kind>::type(d_name + ":" #op);                                                  \
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
  // Applies the macro above to the list of make operations, so an operation added to that list is
  // recorded without an edit here, provided its kind has a Rec specialization. The parameters are
  // named but unused, hence the warning switched off around this line.
  NTXKRY_MAKE_OPERATIONS(KITREC_MAKE)
#pragma GCC diagnostic pop
#undef KITREC_MAKE

  bool isKindOf(const NTXString& name) const override {
    // The name is compared with the one given at construction, so two factories of this one C++
    // class can pass for two different provider classes.
    return name.compare(d_name.c_str()) == 0 || NTXKRYAlgorithmFactory::isKindOf(name);
  }
  NTXString getInstanceName() const override { return NTXString(d_name.c_str()); }

 private:
  // Serves as class name, instance name, label prefix and exception text, so tests that combine
  // providers should give each a different one.
  std::string d_name;
  Mode d_mode;
};

}  // namespace kitrec
