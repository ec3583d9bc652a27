// The library's exported surface: exactly the crypto API, ntxcrxs_*, the version objects and
// the token's C_GetFunctionList, all under "CRXSTUB"; zlib and the dynamic loader, never
// libcrypto; the compression wrappers and the version objects.
#include <cstring>
#include <set>
#include <string>

#include <zlib.h>

#include <gtest/gtest.h>

#include "crxlayout.h"
#include "crxs_util.h"
#include "crypto-binding/crxs.h"

namespace {

std::set<std::string> expectedExports() {
  std::set<std::string> names;
#define CRXT_NAME(kind, api, entry, result, params, args) names.insert(std::string("CRX_") + #api);
  CRX_ENTRY_TABLE(CRXT_NAME)
#undef CRXT_NAME
  // The loader's own entries have names of their own in the API.
  for (const char* libName : {"CRX_lib_init", "CRX_lib_attach", "CRX_lib_cleanup"}) names.erase(libName);
  for (const char* n : {"CRX_Init", "CRX_Attach", "CRX_Cleanup", "ntxcrxs_path", "ntxcrxs_deflateInit",
                        "ntxcrxs_deflate", "ntxcrxs_deflateEnd", "ntxcrxs_inflateInit", "ntxcrxs_inflate",
                        "ntxcrxs_inflateEnd", "ntxcrxs_Crypto_VersionInfo", "ntxcrxs_SCCSInfo",
                        "ntxcrxs_LegalNotice", "C_GetFunctionList"})
    names.insert(n);
  return names;
}

TEST(CrxsExports, ExactlyTheApiUnderItsVersion) {
  const std::set<std::string> want = expectedExports();
  ASSERT_EQ(want.size(), 238u + 10u + 1u);
  std::set<std::string> got;
  for (const std::string& s : crxstest::dynamicSymbols(crxlayout::builtLibrary())) {
    if (s == "CRXSTUB") continue;   // the version definition itself
    const size_t at = s.find("@@");
    ASSERT_NE(at, std::string::npos) << s << " has no default version";
    EXPECT_EQ(s.substr(at + 2), "CRXSTUB") << s;
    got.insert(s.substr(0, at));
  }
  for (const auto& n : want) EXPECT_TRUE(got.count(n)) << "missing export " << n;
  for (const auto& n : got) EXPECT_TRUE(want.count(n)) << "unexpected export " << n;
}

TEST(CrxsExports, LinksZlibNeverLibcrypto) {
  bool zlib = false;
  for (const std::string& lib : crxstest::neededLibraries(crxlayout::builtLibrary())) {
    EXPECT_EQ(lib.find("libcrypto"), std::string::npos) << lib;
    EXPECT_EQ(lib.find("libssl"), std::string::npos) << lib;
    if (lib.rfind("libz.so", 0) == 0) zlib = true;
  }
  EXPECT_TRUE(zlib);
}

TEST(CrxsExports, VersionObjects) {
  ASSERT_NE(ntxcrxs_Crypto_VersionInfo[0], nullptr);
  ASSERT_NE(ntxcrxs_Crypto_VersionInfo[1], nullptr);
  EXPECT_EQ(ntxcrxs_Crypto_VersionInfo[2], nullptr);
  // Classic build first, then the new build; multi-line texts.
  EXPECT_NE(std::strstr(ntxcrxs_Crypto_VersionInfo[0], CRXLIB_CLASSIC_VERSION), nullptr);
  EXPECT_NE(std::strstr(ntxcrxs_Crypto_VersionInfo[1], CRXLIB_NEW_VERSION), nullptr);
  EXPECT_NE(std::strchr(ntxcrxs_Crypto_VersionInfo[0], '\n'), nullptr);
  EXPECT_GT(std::strlen(ntxcrxs_SCCSInfo), 0u);
  EXPECT_GT(std::strlen(ntxcrxs_LegalNotice), 0u);
}

// The wrappers give zlib's stream, so zlib's own uncompress reads what they make and the
// other way round.
TEST(CrxsExports, CompressionWrappersAreZlib) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + " of a compressible text\n";
  z_stream z{};
  ASSERT_EQ(ntxcrxs_deflateInit(&z, 6), Z_OK);
  std::string packed(compressBound(text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(ntxcrxs_deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  ASSERT_EQ(ntxcrxs_deflateEnd(&z), Z_OK);
  std::string back(text.size(), '\0');
  uLongf backLen = back.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &backLen, reinterpret_cast<const Bytef*>(packed.data()),
                       packed.size()),
            Z_OK);
  EXPECT_EQ(back.substr(0, backLen), text);

  std::string theirs(compressBound(text.size()), '\0');
  uLongf theirsLen = theirs.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(theirs.data()), &theirsLen, reinterpret_cast<const Bytef*>(text.data()),
                     text.size()),
            Z_OK);
  z_stream in{};
  ASSERT_EQ(ntxcrxs_inflateInit(&in), Z_OK);
  std::string out(text.size() + 10, '\0');
  in.next_in = reinterpret_cast<Bytef*>(theirs.data());
  in.avail_in = static_cast<uInt>(theirsLen);
  in.next_out = reinterpret_cast<Bytef*>(out.data());
  in.avail_out = static_cast<uInt>(out.size());
  // A sync flush gives back everything so far, as the kit's decompressor uses it.
  EXPECT_EQ(ntxcrxs_inflate(&in, Z_SYNC_FLUSH), Z_STREAM_END);
  EXPECT_EQ(out.substr(0, in.total_out), text);
  EXPECT_EQ(ntxcrxs_inflateEnd(&in), Z_OK);
  z_stream empty{};
  EXPECT_EQ(ntxcrxs_inflateEnd(&empty), Z_STREAM_ERROR);
}

}  // namespace
