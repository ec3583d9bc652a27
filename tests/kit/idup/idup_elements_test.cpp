// Element containers: which key record a credential's label names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "idup_util.h"
#include "kit/idup/vexa_gssenv/src/vexaelements.h"
#include "kit/idup/vexa_utils/src/vexakeyrecord.h"

namespace {

// Builds key records by hand around the fixture's CA certificate and checks which of them the
// container utility picks for a label. The label travels as a counted buffer, and a record without
// a label is a distinct case from one whose label differs. The record list and the element
// container live in one object, so a second call in the same test works on what the first one
// left.
std::string slurp(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) out.append(b, n);
    std::fclose(f);
  }
  return out;
}

// A record of the fixture's CA certificate with the given label, key and usage, valid now
// unless expired.
VEXAKeyRecord* record(const char* label, bool privateKey, long long usage, bool expired = false) {
  static const std::string der = slurp(idupFixture().file("ca.der"));
  VEXAKeyRecord* r =
      new VEXAKeyRecord(false, NTXASNCBuffer(reinterpret_cast<const unsigned char*>(der.data()),
                                             static_cast<unsigned>(der.size())));
  // The stored length counts the terminating NUL, so "user" would take 5 bytes; for "" nothing is
  // assigned and the record stays without a label.
  if (*label) r->label.assign(static_cast<unsigned>(std::strlen(label) + 1), reinterpret_cast<const unsigned char*>(label));
  r->hasPrivateKey = privateKey;
  r->keyUsage = usage;
  const long long now = static_cast<long long>(std::time(nullptr));
  r->notBefore = now - 3600;
  r->notAfter = expired ? now - 60 : now + 3600;
  return r;
}

struct Build {
  VEXAKeyRecordList records{1};
  VEXAElementContainer elements{1};
  unsigned run(unsigned usage, const char* label, bool withContainer = true) {
    std::string text = label ? label : "";
    // The descriptor borrows the bytes of text, which must outlive the call, and its length leaves
    // the NUL out.
    gss_buffer_desc b{text.size(), const_cast<char*>(text.c_str())};
    return NTXVEXAContainerUtility().BuildVEXAContainerWithRecords(withContainer ? &elements : nullptr, &records,
                                                                  usage, label ? &b : nullptr);
  }
};

TEST(IdupElements, TheEmptyLabelNamesARecordWithoutOne) {
  Build b;
  b.records.set.push_back(record("", true, VEXA_USAGE_UNRESTRICTED));
  EXPECT_EQ(b.run(0x20, ""), 0u);
  EXPECT_EQ(b.elements.set.size(), 1u);
  // The only record has no label, so a name that matches nothing gives 10.
  EXPECT_EQ(b.run(0x20, "user"), 10u);
}

}  // namespace
