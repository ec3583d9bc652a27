// NTXKRYKey and NTXKRYKeyPair.
#include "kit/core/kry/ntxkrykey.h"

#include <ostream>

#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"

// Holds a key as four plain values behind a pointer, and a key pair as two such keys behind
// another. Every key and pair owns its own Record, so changing the type or format of a copy leaves
// the source alone, even while both share blob bytes. Only dump looks into the blob, and there the
// format and the type together decide what is printed.
struct NTXKRYKey::Record {
  Type type;
  Algorithm algorithm;
  Format format;
  NTXBuffer blob;
};

namespace {

// Indexed by the enum's number in nameOf, so the order here must follow Algorithm; the two tables
// below follow Format and Type likewise.
const char* const kAlgorithmNames[] = {"ALGORITHM_NONE", "ALGORITHM_RSA",     "ALGORITHM_DSA",
                                       "ALGORITHM_DES",  "ALGORITHM_DES2KEY", "ALGORITHM_DES3KEY",
                                       "ALGORITHM_RC2",  "ALGORITHM_RC4",     "ALGORITHM_AES",
                                       "ALGORITHM_EC"};
const char* const kFormatNames[] = {"FORMAT_NONE",   "FORMAT_CLEAR_BUFFER", "FORMAT_ASNSUBJECTPUBLICKEYINFO_DER",
                                    "FORMAT_ASNPRIVATEKEYINFO_DER", "FORMAT_PKCS11", "FORMAT_CAPI",
                                    "FORMAT_MSCNG"};
const char* const kTypeNames[] = {"TYPE_NONE", "TYPE_PUBLIC", "TYPE_PRIVATE", "TYPE_SECRET"};

template <size_t N>
const char* nameOf(const char* const (&names)[N], int value) {
  // A negative value turns into a large unsigned one (-1 becomes 4294967295), so the single
  // comparison below rejects both ends of the range.
  const unsigned v = static_cast<unsigned>(value);
  return v < N ? names[v] : nullptr;
}

}  // namespace

NTXKRYKey::NTXKRYKey() : d_rec(new Record{TYPE_NONE, ALGORITHM_NONE, FORMAT_NONE, NTXBuffer()}) {}

// Delegating first means the object counts as constructed before the setters run; if one throws,
// the destructor still frees d_rec.
NTXKRYKey::NTXKRYKey(Type type, Algorithm algorithm, Format format, const NTXASNCBuffer& blob) : NTXKRYKey() {
  setType(type);
  setAlgorithm(algorithm);
  setFormat(format);
  setKeyBlob(blob);
}

NTXKRYKey::NTXKRYKey(const NTXKRYKey& other) : d_rec(new Record(*other.d_rec)) {}

NTXKRYKey::~NTXKRYKey() {
  // The type held at this moment decides, and the mark must come before the delete, which gives up
  // this key's hold on the bytes.
  if (d_rec->type == TYPE_PUBLIC || d_rec->type == TYPE_PRIVATE || d_rec->type == TYPE_SECRET)
    d_rec->blob.setSensitiveData();
  delete d_rec;
}

NTXKRYKey& NTXKRYKey::operator=(const NTXKRYKey& other) {
  if (this != &other) {
    // Fills the existing Record instead of replacing it, so a reference obtained from getKeyBlob
    // stays valid and shows the new blob.
    d_rec->type = other.d_rec->type;
    d_rec->algorithm = other.d_rec->algorithm;
    d_rec->format = other.d_rec->format;
    d_rec->blob = other.d_rec->blob;
  }
  return *this;
}

NTXKRYKey::Type NTXKRYKey::getType() const { return d_rec->type; }
NTXKRYKey::Algorithm NTXKRYKey::getAlgorithm() const { return d_rec->algorithm; }
NTXKRYKey::Format NTXKRYKey::getFormat() const { return d_rec->format; }
const NTXBuffer& NTXKRYKey::getKeyBlob() const { return d_rec->blob; }
void NTXKRYKey::setType(Type type) { d_rec->type = type; }
void NTXKRYKey::setAlgorithm(Algorithm algorithm) { d_rec->algorithm = algorithm; }
void NTXKRYKey::setFormat(Format format) { d_rec->format = format; }
void NTXKRYKey::setKeyBlob(const NTXASNCBuffer& blob) { d_rec->blob.assign(blob.length(), blob.data()); }
void NTXKRYKey::setKeyBlob(const NTXBuffer& blob) { d_rec->blob = blob; }

std::ostream& NTXKRYKey::dump(std::ostream& os) const {
  os << "NTXKRYKey";
  os << "\n Algorithm: ";
  // An algorithm without a name is printed by number, 42 as "ALGORITHM: 42"; an unnamed format or
  // type leaves its line empty after the label.
  if (const char* n = nameOf(kAlgorithmNames, d_rec->algorithm))
    os << n;
  else
    os << "ALGORITHM: " << static_cast<int>(d_rec->algorithm);
  os << "\n Format   : ";
  if (const char* n = nameOf(kFormatNames, d_rec->format)) os << n;
  os << "\n Type     : ";
  if (const char* n = nameOf(kTypeNames, d_rec->type)) os << n;
  os << "\n KeyRecord: ";
  const int type = d_rec->type;
  const int format = d_rec->format;
  if (format == FORMAT_PKCS11) {
    // A reference, not key material: shown for every key type.
    const NTXPKCS11ASNKeyRecord record(d_rec->blob);
    os << "\n  TokenLabel: " << record.getTokenLabel();
    os << "\n  ObjectId  :   ";
    record.getObjectId().dump(os);
    os << "\n  KeySize   :   " << record.getKeySize();
  } else if (type == TYPE_PUBLIC || type == TYPE_NONE || nameOf(kTypeNames, type) == nullptr ||
             format == FORMAT_CAPI || format == FORMAT_MSCNG) {
    // A private or secret key gets here only with a CAPI or CNG format, whose blob is a reference.
    // With FORMAT_CLEAR_BUFFER, for example, nothing follows its KeyRecord label.
    os << "\n > ";
    d_rec->blob.dump(os);
  }
  os.flush();
  return os;
}

struct NTXKRYKeyPair::Record {
  NTXKRYKey publicKey;
  NTXKRYKey privateKey;
};

NTXKRYKeyPair::NTXKRYKeyPair() : d_rec(new Record) {}

NTXKRYKeyPair::NTXKRYKeyPair(const NTXKRYKey& publicKey, const NTXKRYKey& privateKey) : NTXKRYKeyPair() {
  setPublicKey(publicKey);
  setPrivateKey(privateKey);
}

NTXKRYKeyPair::NTXKRYKeyPair(const NTXKRYKeyPair& other) : d_rec(new Record(*other.d_rec)) {}

// Deleting the Record runs both keys' destructors, which mark their blobs by their own types.
NTXKRYKeyPair::~NTXKRYKeyPair() { delete d_rec; }

NTXKRYKeyPair& NTXKRYKeyPair::operator=(const NTXKRYKeyPair& other) {
  if (this != &other) {
    d_rec->publicKey = other.d_rec->publicKey;
    d_rec->privateKey = other.d_rec->privateKey;
  }
  return *this;
}

// Refers into the pair's Record: valid while the pair lives, and a later setPublicKey or
// assignment to the pair shows through it.
const NTXKRYKey& NTXKRYKeyPair::getPublicKey() const { return d_rec->publicKey; }
const NTXKRYKey& NTXKRYKeyPair::getPrivateKey() const { return d_rec->privateKey; }
void NTXKRYKeyPair::setPublicKey(const NTXKRYKey& key) { d_rec->publicKey = key; }
void NTXKRYKeyPair::setPrivateKey(const NTXKRYKey& key) { d_rec->privateKey = key; }
