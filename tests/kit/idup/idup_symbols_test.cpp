// The shared library's exports: exactly the C functions of the map, under the
// library's own symbol version, so that the system GSS library loaded in the same
// process keeps its own functions and each call reaches its own library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "kit/idup/include/vexaidup.h"
#include "kit_test_util.h"

namespace {
typedef OM_uint32 (*IndicateMechs)(OM_uint32*, gss_OID_set*);
typedef OM_uint32 (*ReleaseSet)(OM_uint32*, gss_OID_set*);
const unsigned char kPkcs7[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07};
const unsigned char kKrb5[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x02};

bool holds(gss_OID_set set, const unsigned char* oid, std::size_t n) {
  for (std::size_t i = 0; i < set->count; ++i)
    if (set->elements[i].length == n && std::memcmp(set->elements[i].elements, oid, n) == 0) return true;
  return false;
}
}  // namespace

TEST(IdupSymbols, ExportsOnlyTheMappedCFunctionsUnderItsVersion) {
  int status = 0;
  const std::string out = kitRun(std::string("nm -D --defined-only '") + IDUP_LIBRARY + "'", &status);
  ASSERT_EQ(status, 0);
  std::istringstream lines(out);
  std::string addr, type, name;
  std::set<std::string> names;
  while (lines >> addr >> type >> name) {
    if (type == "A") continue;
    EXPECT_EQ(name.find("_Z"), std::string::npos) << name;
    const std::size_t at = name.find("@@");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_EQ(name.substr(at), "@@NTXVEXAIDUP_1") << name;
    names.insert(name.substr(0, at));
  }
  for (const char* want : {"gss_import_name", "idup_se_singlebuffer_protect", "idup_se_singlebuffer_unprotect",
                           "vexa_establish_creds", "VEXAGetOID", "ntxvexa_open_pkcs11token", "convert_dn_to_user_name"})
    EXPECT_EQ(names.count(want), 1u) << want;
  EXPECT_EQ(names.size(), 62u);
}

TEST(IdupSymbols, EachCallReachesItsOwnLibraryBesideTheSystemGss) {
  void* ours = dlopen(IDUP_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(ours, nullptr) << dlerror();
  void* system = dlopen("libgssapi_krb5.so.2", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(system, nullptr) << dlerror();
  auto ourMechs = reinterpret_cast<IndicateMechs>(dlvsym(ours, "gss_indicate_mechs", "NTXVEXAIDUP_1"));
  auto ourRelease = reinterpret_cast<ReleaseSet>(dlvsym(ours, "gss_release_oid_set", "NTXVEXAIDUP_1"));
  auto sysMechs = reinterpret_cast<IndicateMechs>(dlsym(system, "gss_indicate_mechs"));
  auto sysRelease = reinterpret_cast<ReleaseSet>(dlsym(system, "gss_release_oid_set"));
  ASSERT_TRUE(ourMechs && ourRelease && sysMechs && sysRelease);
  EXPECT_NE(reinterpret_cast<void*>(ourMechs), reinterpret_cast<void*>(sysMechs));
  OM_uint32 minor = 0;
  gss_OID_set a = nullptr, b = nullptr;
  ASSERT_EQ(ourMechs(&minor, &a), 0u);
  EXPECT_TRUE(holds(a, kPkcs7, sizeof kPkcs7));
  EXPECT_FALSE(holds(a, kKrb5, sizeof kKrb5));
  ASSERT_EQ(sysMechs(&minor, &b), 0u);
  EXPECT_TRUE(holds(b, kKrb5, sizeof kKrb5));
  EXPECT_FALSE(holds(b, kPkcs7, sizeof kPkcs7));
  ourRelease(&minor, &a);
  sysRelease(&minor, &b);
  // A program linked with the library and started after the system library reaches
  // the library's version: the default binding of the unversioned name is ours.
  auto def = reinterpret_cast<IndicateMechs>(dlvsym(RTLD_DEFAULT, "gss_indicate_mechs", "NTXVEXAIDUP_1"));
  EXPECT_EQ(reinterpret_cast<void*>(def), reinterpret_cast<void*>(ourMechs));
}
