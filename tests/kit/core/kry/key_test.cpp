// Key objects: values, copies sharing the blob, the sensitive mark at destruction and
// the diagnostic dump, which never shows private or secret key bytes.
#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kry_test_util.h"

namespace {

using K = NTXKRYKey;

// An exception from dump() leaves through here and takes the text written so far with it, so a
// test that wants the partial text has to keep its own stream.
std::string dumpOf(const K& k) {
  std::ostringstream os;
  k.dump(os);
  return os.str();
}

// Plain int parameters let the table rows use values that have no enumerator, such as algorithm 12
// or format 9. An empty blob string skips setKeyBlob, so the key keeps the blob it was constructed
// with.
K key(int type, int algorithm, int format, const std::string& blob) {
  K k;
  k.setType(static_cast<K::Type>(type));
  k.setAlgorithm(static_cast<K::Algorithm>(algorithm));
  k.setFormat(static_cast<K::Format>(format));
  if (!blob.empty()) k.setKeyBlob(kitCursor(blob));
  return k;
}

TEST(KryKey, DefaultAndConstructedValues) {
  const K empty;
  EXPECT_EQ(empty.getType(), K::TYPE_NONE);
  EXPECT_EQ(empty.getAlgorithm(), K::ALGORITHM_NONE);
  EXPECT_EQ(empty.getFormat(), K::FORMAT_NONE);
  EXPECT_EQ(empty.getKeyBlob().getLength(), 0u);
  // Even with no blob, a key of no type gets the "\n > " prompt after KeyRecord; only the hex line
  // is left out.
  EXPECT_EQ(dumpOf(empty), "NTXKRYKey\n Algorithm: ALGORITHM_NONE\n Format   : FORMAT_NONE\n Type     : TYPE_NONE\n"
                           " KeyRecord: \n > ");
  const std::string bytes = "\x01\x02\x03";
  const K k(K::TYPE_SECRET, K::ALGORITHM_AES, K::FORMAT_CLEAR_BUFFER, kitCursor(bytes));
  EXPECT_EQ(k.getType(), K::TYPE_SECRET);
  EXPECT_EQ(k.getAlgorithm(), K::ALGORITHM_AES);
  EXPECT_EQ(k.getFormat(), K::FORMAT_CLEAR_BUFFER);
  EXPECT_EQ(hexOf(k.getKeyBlob()), "010203");
  const K fromEmpty(K::TYPE_PUBLIC, K::ALGORITHM_RSA, K::FORMAT_ASNSUBJECTPUBLICKEYINFO_DER, NTXASNCBuffer());
  EXPECT_EQ(fromEmpty.getKeyBlob().getLength(), 0u);
  // Any value is stored and read back.
  K odd;
  // Neither -7 nor 1000 names an enumerator; the setters do no range check, so code that switches
  // on these values has to cope with unknown ones.
  odd.setAlgorithm(static_cast<K::Algorithm>(-7));
  odd.setType(static_cast<K::Type>(1000));
  EXPECT_EQ(static_cast<int>(odd.getAlgorithm()), -7);
  EXPECT_EQ(static_cast<int>(odd.getType()), 1000);
}

TEST(KryKey, DumpTable) {
  // The marker must never appear for private and secret keys.
  const std::string marker = "\xDE\xAD\xBE\xEF";
  const struct {
    const char* name;
    // The arguments are type, algorithm, format and blob. Types 2 and 3 (private, secret) end at
    // "KeyRecord: " when the format holds the key itself, as 1 and 3 do. Formats 5 and 6 hold only
    // a reference, so their bytes are dumped even for those types. Format 4 is decoded as a
    // record: 04 02 0102 is the object id, 04 01 54 the label "T", and 02 02 0800 the key size
    // 2048. Type 7 is neither private nor secret, so its bytes are shown.
    K k;
    const char* dump;
  } rows[] = {
      {"algorithm 12", key(1, 12, 2, "\x0a"),
       "NTXKRYKey\n Algorithm: ALGORITHM: 12\n Format   : FORMAT_ASNSUBJECTPUBLICKEYINFO_DER\n Type     : TYPE_PUBLIC\n"
       " KeyRecord: \n > \n0a"},
      {"algorithm -1", key(0, -1, 0, ""),
       "NTXKRYKey\n Algorithm: ALGORITHM: -1\n Format   : FORMAT_NONE\n Type     : TYPE_NONE\n KeyRecord: \n > "},
      {"format 9 public", key(1, 1, 9, "\x01\x02"),
       "NTXKRYKey\n Algorithm: ALGORITHM_RSA\n Format   : \n Type     : TYPE_PUBLIC\n KeyRecord: \n > \n0102"},
      {"private PKCS#8", key(2, 1, 3, marker),
       "NTXKRYKey\n Algorithm: ALGORITHM_RSA\n Format   : FORMAT_ASNPRIVATEKEYINFO_DER\n Type     : TYPE_PRIVATE\n"
       " KeyRecord: "},
      {"secret clear", key(3, 8, 1, marker),
       "NTXKRYKey\n Algorithm: ALGORITHM_AES\n Format   : FORMAT_CLEAR_BUFFER\n Type     : TYPE_SECRET\n KeyRecord: "},
      {"type 7 shown", key(7, 9, 2, "\x05"),
       "NTXKRYKey\n Algorithm: ALGORITHM_EC\n Format   : FORMAT_ASNSUBJECTPUBLICKEYINFO_DER\n Type     : \n"
       " KeyRecord: \n > \n05"},
      {"private CNG reference", key(2, 1, 6, std::string("\x30\x00", 2)),
       "NTXKRYKey\n Algorithm: ALGORITHM_RSA\n Format   : FORMAT_MSCNG\n Type     : TYPE_PRIVATE\n KeyRecord: \n > \n3000"},
      {"secret CAPI reference", key(3, 3, 5, "\x31"),
       "NTXKRYKey\n Algorithm: ALGORITHM_DES\n Format   : FORMAT_CAPI\n Type     : TYPE_SECRET\n KeyRecord: \n > \n31"},
      {"private token reference", key(2, 1, 4, unhex("300d0402010204015402020800" "3000")),
       "NTXKRYKey\n Algorithm: ALGORITHM_RSA\n Format   : FORMAT_PKCS11\n Type     : TYPE_PRIVATE\n KeyRecord: "
       "\n  TokenLabel: T\n  ObjectId  :   \n0102\n  KeySize   :   2048"},
  };
  for (const auto& r : rows) {
    const std::string d = dumpOf(r.k);
    EXPECT_EQ(d, r.dump) << r.name;
    // The dump writes bytes as lowercase hex, so this is the form in which the marker would show
    // up if a row leaked it.
    EXPECT_EQ(d.find("deadbeef"), std::string::npos) << r.name;
  }
}

TEST(KryKey, BadTokenRecordStopsAfterTheLabel) {
  // The record announces one content octet (30 01) and ends there, so decoding it fails.
  const K k = key(2, 1, 4, "\x30\x01");
  std::ostringstream os;
  EXPECT_THROW(k.dump(os), NTXASNException);
  // The heading lines are written before the record is decoded, so they are in the stream when the
  // exception leaves; no TokenLabel line follows them.
  EXPECT_EQ(os.str(), "NTXKRYKey\n Algorithm: ALGORITHM_RSA\n Format   : FORMAT_PKCS11\n Type     : TYPE_PRIVATE\n"
                      " KeyRecord: ");
}

TEST(KryKey, CopiesShareTheBlobAndMarkItWhenDestroyed) {
  NTXBuffer held;
  {
    // Heap objects let the test choose the moment each key is destroyed and look at the shared
    // bytes in between.
    K* a = new K(key(2, 1, 3, "secret"));
    K* b = new K(*a);
    EXPECT_EQ(a->getKeyBlob().getValue(), b->getKeyBlob().getValue());  // shared bytes
    EXPECT_FALSE(a->getKeyBlob().isSensitiveData());                      // setters do not mark
    // A third holder of the bytes, which keeps them readable after both keys are gone.
    held = b->getKeyBlob();
    delete a;
    EXPECT_TRUE(held.isSensitiveData());  // the mark belongs to the shared bytes
    EXPECT_EQ(textOf(b->getKeyBlob()), "secret");
    delete b;
  }
  // Destroying the last key marks the bytes but does not erase them while another buffer still
  // holds them.
  EXPECT_EQ(textOf(held), "secret");
  // A key of no type releases its blob unmarked.
  NTXBuffer plain;
  {
    // Type 0 is TYPE_NONE; apart from the blob text, the type is all that differs from the marked
    // key above, so the type decides whether the destructor marks.
    const K none = key(0, 1, 3, "x");
    plain = none.getKeyBlob();
  }
  EXPECT_FALSE(plain.isSensitiveData());
}

TEST(KryKey, AssignmentAndSetters) {
  K a = key(1, 1, 2, "abc");
  a = a;  // self-assignment changes nothing
  EXPECT_EQ(textOf(a.getKeyBlob()), "abc");
  EXPECT_EQ(a.getType(), K::TYPE_PUBLIC);
  K b;
  b = a;
  EXPECT_EQ(b.getAlgorithm(), K::ALGORITHM_RSA);
  EXPECT_EQ(b.getKeyBlob().getValue(), a.getKeyBlob().getValue());
  b.setKeyBlob(NTXASNCBuffer());  // an empty view keeps the blob
  EXPECT_EQ(textOf(b.getKeyBlob()), "abc");
  NTXBuffer other(3ul, "xyz");
  // Unlike the empty view above, a buffer replaces the blob, and the key then shares the bytes of
  // that buffer.
  b.setKeyBlob(other);
  EXPECT_EQ(b.getKeyBlob().getValue(), other.getValue());
  // Setting a blob swaps the reference in b and does not write into the bytes that a and b shared.
  EXPECT_EQ(textOf(a.getKeyBlob()), "abc");
}

TEST(KryKey, DumpIsTheOnlyVirtualOperation) {
  EXPECT_TRUE(std::is_polymorphic_v<NTXKRYKey>);
  // Without a virtual destructor, deleting an object of a derived class through an NTXKRYKey
  // pointer is undefined behaviour.
  EXPECT_FALSE(std::has_virtual_destructor_v<NTXKRYKey>);
}

TEST(KryKeyPair, HoldsBothKeys) {
  const K pub = key(1, 9, 2, "P");
  const K priv = key(2, 9, 3, "Q");
  NTXKRYKeyPair p(pub, priv);
  EXPECT_EQ(textOf(p.getPublicKey().getKeyBlob()), "P");
  EXPECT_EQ(textOf(p.getPrivateKey().getKeyBlob()), "Q");
  p = p;
  EXPECT_EQ(p.getPrivateKey().getType(), K::TYPE_PRIVATE);
  NTXKRYKeyPair copy(p);
  // The pair does not check the type of a key: a private key is accepted in the public place. The
  // change stays in the copy.
  copy.setPublicKey(priv);
  EXPECT_EQ(textOf(copy.getPublicKey().getKeyBlob()), "Q");
  EXPECT_EQ(textOf(p.getPublicKey().getKeyBlob()), "P");
  const NTXKRYKeyPair empty;
  EXPECT_EQ(empty.getPublicKey().getType(), K::TYPE_NONE);
  EXPECT_EQ(empty.getPrivateKey().getKeyBlob().getLength(), 0u);
}

}  // namespace
