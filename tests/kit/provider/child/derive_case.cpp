// Known answers of the password derivations (openssl enc -P and python's hashlib for
// PKCS#5 v1.5, openssl kdf for PKCS#12) and of deflate (python's zlib both ways).
#include <memory>

#include "child_util.h"
#include "kit/core/kry/ntxkryutility.h"

namespace {

// Odd parity in every byte, as DES keys carry it.
std::string oddParity(std::string key) {
  for (char& c : key) {
    // The old parity bit is cleared before counting, so it has no influence. 0x61 becomes 0x60
    // with two ones and gets the low bit, giving 0x61; 0x62 has three ones and stays.
    unsigned char b = static_cast<unsigned char>(c) & 0xFE;
    int ones = 0;
    for (unsigned v = b; v; v >>= 1) ones += v & 1;
    c = static_cast<char>(ones % 2 ? b : b | 1);
  }
  return key;
}

// The value after "name=" up to the end of its line, or an empty string when the name is absent.
// The first match anywhere in the text counts, not only one at the start of a line.
std::string field(const std::string& text, const std::string& name) {
  const size_t at = text.find(name + "=");
  if (at == std::string::npos) return "";
  // If no newline follows, end is npos and the length computed from it is huge; substr cuts it to
  // the rest of the text.
  const size_t end = text.find('\n', at);
  return text.substr(at + name.size() + 1, end - at - name.size() - 1);
}

TEST(CrxTables, Derivation) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  const std::string password = "correct horse";
  const std::string salt = crxUnhex("a1b2c3d4e5f60718");
  for (const char* md : {"md5", "sha1"}) {
    for (unsigned long iterations : {1ul, 1000ul}) {
      std::string key, iv;
      // Without an iteration option openssl enc hashes password and salt just once, so it can
      // serve only the count of 1; the larger count is worked out in python.
      if (iterations == 1) {
        const std::string out = d.sh(std::string("openssl enc -des-cbc -md ") + md + " -S " + crxHex(salt) +
                                     " -pass pass:'" + password + "' -P -provider legacy -provider default");
        key = crxUnhex(field(out, "key"));
        // The space belongs to the name, since openssl prints this line as "iv =".
        iv = crxUnhex(field(out, "iv "));
      } else {
        // The first digest is taken before the loop, so range(999) brings the total to 1000. Both
        // digests are cut to 16 bytes, which drops the last 4 of SHA-1's 20.
        d.write("pbkdf1.py", std::string("import hashlib\nt = hashlib.") + md + "(b'" + password + "' + bytes.fromhex('" +
                                 crxHex(salt) + "')).digest()\nfor i in range(" + std::to_string(iterations - 1) +
                                 "):\n    t = hashlib." + md + "(t).digest()\nprint(t[:16].hex())\n");
        const std::string t = crxUnhex(crxLines(d.sh("python3 pbkdf1.py")).at(0));
        key = t.substr(0, 8);
        iv = t.substr(8, 8);
      }
      // A field that was not found leaves an empty key and stops the test here.
      ASSERT_EQ(key.size(), 8u) << md;
      std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> g(
          std::string(md) == "md5" ? p.make_PBEDESWithMD5_SecretKeyGenAlgorithm(crxView(password), crxView(salt), iterations)
                                   : p.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(crxView(password), crxView(salt),
                                                                                 iterations));
      ASSERT_TRUE(g);
      const NTXKRYKey k = g->generateKey();
      // Neither openssl -P nor the python script adjusts DES parity, but the provider does, so the
      // expected key is adjusted before comparing.
      EXPECT_EQ(crxHex(k.getKeyBlob()), crxHex(oddParity(key))) << md << " " << iterations;
      EXPECT_EQ(k.getAlgorithm(), NTXKRYKey::ALGORITHM_DES);
      // The expected IV is the full 8 bytes, so the 5 passed here is not its length.
      EXPECT_EQ(crxHex(g->generateInitVector(5)), crxHex(iv)) << md << " " << iterations;
      // Asking again after the IV was made has to give the same key, so the generator may not use
      // up its state.
      EXPECT_EQ(crxHex(g->generateKey().getKeyBlob()), crxHex(k.getKeyBlob()));
    }
  }
  // PKCS#12: the password in its BMPString form, salts shorter and longer than a block.
  const NTXBuffer virtualPassword = NTXKRYUtility::getVirtualPassword(password.c_str());
  // SHA-1 works on 64-byte blocks and PKCS#12 repeats the salt to fill whole ones: 8 bytes fill
  // one block, 70 bytes need two.
  const std::string longSalt = crxPattern(70, 5);
  struct Pfx {
    const char* name;
    std::string salt;
    unsigned long iterations;
    unsigned keyBytes, ivBytes;
  };
  // A 24-byte key is longer than one SHA-1 digest of 20 bytes, so the des3 rows also need the
  // derivation's second output block.
  const Pfx kPfx[] = {{"des3", salt, 1, 24, 8}, {"des3", longSalt, 2048, 24, 8}, {"rc2", salt, 5, 5, 8},
                      {"rc4", salt, 3, 16, 0}};
  for (const Pfx& x : kPfx) {
    // Derives bytes with openssl for one purpose: id 1 gives key material, id 2 an IV.
    auto kdf = [&](unsigned bytes, int id) {
      const std::string out = d.sh("openssl kdf -keylen " + std::to_string(bytes) + " -kdfopt digest:SHA1 -kdfopt hexpass:" +
                                   crxHex(crxBytes(virtualPassword)) + " -kdfopt hexsalt:" + crxHex(x.salt) +
                                   " -kdfopt iter:" + std::to_string(x.iterations) + " -kdfopt id:" + std::to_string(id) +
                                   " PKCS12KDF");
      std::string hex;
      // openssl prints the bytes as hex pairs with colons between them; only the digits are kept.
      for (char c : out)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
      return crxUnhex(hex);
    };
    std::unique_ptr<NTXKRYSecretKeyGenAlgorithm> g;
    // Any name other than des3 and rc2 falls through to RC4. The RC2 and RC4 methods take the key
    // size in bits, so 5 bytes are passed as 40.
    if (std::string(x.name) == "des3")
      g.reset(p.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(virtualPassword.get(), crxView(x.salt), x.iterations));
    else if (std::string(x.name) == "rc2")
      g.reset(p.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(8 * x.keyBytes, virtualPassword.get(), crxView(x.salt),
                                                          x.iterations));
    else
      g.reset(p.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(8 * x.keyBytes, virtualPassword.get(), crxView(x.salt),
                                                          x.iterations));
    ASSERT_TRUE(g) << x.name;
    const std::string key = kdf(x.keyBytes, 1);
    // Parity applies to DES keys only; RC2 and RC4 keys are compared as derived.
    EXPECT_EQ(crxHex(g->generateKey().getKeyBlob()), crxHex(std::string(x.name) == "des3" ? oddParity(key) : key))
        << x.name << " " << x.iterations;
    if (x.ivBytes) {
      EXPECT_EQ(crxHex(g->generateInitVector(0)), crxHex(kdf(x.ivBytes, 2))) << x.name;
    } else {
      EXPECT_EQ(g->generateInitVector(0).getLength(), 0u) << x.name;
    }
  }
}

TEST(CrxTables, Deflate) {
  const NTXKRYAlgorithmFactory& p = tableProvider();
  TableDir d;
  const std::string text = "The quick brown fox jumps over the lazy dog. ";
  std::string data;
  // Each round adds the 45-character sentence and its number, 19090 bytes in all; with the 5000 of
  // the pattern the data has 24090.
  for (int i = 0; i < 400; ++i) data += text + std::to_string(i);
  data += crxPattern(5000, 3);
  // The compressor's chunks, joined, inflate to the input without reaching an end.
  std::unique_ptr<NTXKRYCompressionAlgorithm> c(p.make_deflate_CompressionAlgorithm());
  ASSERT_TRUE(c);
  c->compressDataInit();
  std::string chunks;
  const size_t kChunk = 4096;
  for (size_t at = 0; at < data.size(); at += kChunk) {
    // Six calls cover the data, the last with 3610 bytes.
    const NTXBuffer out = c->compressDataUpdate(crxView(data.substr(at, kChunk)));
    const std::string bytes = crxBytes(out);
    // Keeps the substr below from starting before the string when a chunk is too short.
    ASSERT_GE(bytes.size(), 4u);
    // A sync flush ends in an empty stored block, whose length 0000 and complement ffff are these
    // bytes. It lets everything given so far be decoded from the chunks up to here.
    EXPECT_EQ(crxHex(bytes.substr(bytes.size() - 4)), "0000ffff");
    chunks += bytes;
  }
  // The result is not added to the chunks, so the joined stream has no end and python reports
  // "open".
  c->compressDataFinal();
  d.write("chunks", chunks);
  d.write("inflate.py",
          "import zlib\nd = zlib.decompressobj()\nout = d.decompress(open('chunks','rb').read())\n"
          "open('inflated','wb').write(out)\nprint('eof' if d.eof else 'open')\n");
  EXPECT_EQ(crxLines(d.sh("python3 inflate.py")).at(0), "open");
  EXPECT_EQ(d.read("inflated"), data);
  // Python's sync-flushed chunks inflate one by one on one stream.
  d.write("plain", data);
  d.write("deflate.py",
          "import zlib\nc = zlib.compressobj()\ndata = open('plain','rb').read()\nfor i in range(0, len(data), 3000):\n"
          "    open('part%03d' % (i // 3000), 'wb').write(c.compress(data[i:i+3000]) + c.flush(zlib.Z_SYNC_FLUSH))\n"
          "open('whole','wb').write(zlib.compress(data[:5000]))\n");
  d.sh("python3 deflate.py");
  std::unique_ptr<NTXKRYDecompressionAlgorithm> x(p.make_deflate_DecompressionAlgorithm());
  ASSERT_TRUE(x);
  // One init serves all parts: a later part may refer back to data of earlier ones, so they have
  // to go through the same object in order.
  x->decompressDataInit();
  std::string back;
  for (size_t i = 0; i * 3000 < data.size(); ++i) {
    char name[16];
    // Has to match the script's part%03d. The 24090 bytes make nine parts, part000 to part008.
    std::snprintf(name, sizeof name, "part%03zu", i);
    const NTXBuffer out = x->decompressDataUpdate(crxView(d.read(name)));
    // The flush in each part makes all of its 3000 bytes available at once; for the last part
    // substr stops after the remaining 90.
    EXPECT_EQ(crxBytes(out), data.substr(i * 3000, 3000)) << name;
    back += crxBytes(out);
  }
  x->decompressDataFinal();
  EXPECT_EQ(back, data);
  // A finished stream fails when its end is reached.
  std::unique_ptr<NTXKRYDecompressionAlgorithm> y(p.make_deflate_DecompressionAlgorithm());
  y->decompressDataInit();
  // The data in "whole" is a valid complete stream from zlib.compress; what sets it apart from the
  // parts above is its end.
  EXPECT_EQ(crxCode([&] { y->decompressDataUpdate(crxView(d.read("whole"))); }), 572021);
}

}  // namespace
