// Object containers: positions, ownership and bad input.
#include <gtest/gtest.h>

#include "kit/core/asn1/pkcs/ntxasncontainer.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"

namespace {

// An object that counts its destructions.
struct Counted : NTXASNNull {
  // The counter belongs to the caller and has to outlive the object.
  explicit Counted(int* deaths) : d(deaths) {}
  ~Counted() override { ++*d; }
  int* d;
};

TEST(Container, Positions) {
  // Declared before the container, so the container is destroyed first and can still count the
  // objects left in it.
  int deaths = 0;
  NTXASNObjectContainer c(NTXOWNERSHIP_OWNER);
  Counted* a = new Counted(&deaths);
  Counted* b = new Counted(&deaths);
  Counted* d = new Counted(&deaths);
  Counted* x = new Counted(&deaths);
  // A refused object stays with the caller, which is why x can be inserted further down.
  EXPECT_FALSE(c.insert(0, x));  // nothing at index 0
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.front(), nullptr);
  EXPECT_EQ(c.back(), nullptr);
  EXPECT_EQ(c[0], nullptr);
  EXPECT_EQ(c.pop_front(), nullptr);
  EXPECT_EQ(c.pop_back(), nullptr);
  EXPECT_FALSE(c.push_back(nullptr));
  EXPECT_TRUE(c.push_back(b));
  EXPECT_TRUE(c.push_front(a));
  EXPECT_TRUE(c.push_back(d));
  EXPECT_FALSE(c.insert(3, x));  // appending is push_back's job
  EXPECT_FALSE(c.insert(1, nullptr));
  // The new object goes in front of the one at index 1, so a, b, d becomes a, x, b, d.
  EXPECT_TRUE(c.insert(1, x));
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0], a);
  EXPECT_EQ(c[1], x);
  EXPECT_EQ(c[2], b);
  EXPECT_EQ(c[3], d);
  EXPECT_EQ(c.erase(4), nullptr);
  EXPECT_EQ(c.erase(2), b);  // taken out, not deleted
  EXPECT_EQ(deaths, 0);
  delete b;
  EXPECT_EQ(deaths, 1);
  // Taking an object out hands it back to the caller, who has to delete it.
  EXPECT_EQ(c.pop_back(), d);
  delete d;
  // The const reference selects the const versions of the accessors.
  const NTXASNObjectContainer& cc = c;
  EXPECT_EQ(cc.front(), a);
  EXPECT_EQ(cc.back(), x);
  EXPECT_EQ(cc[1], x);
  EXPECT_EQ(cc[2], nullptr);
}

TEST(Container, OwnerDeletesWhatIsLeft) {
  int deaths = 0;
  {
    NTXASNObjectContainer owner(NTXOWNERSHIP_OWNER);
    for (int i = 0; i < 3; ++i) owner.push_back(new Counted(&deaths));
  }
  EXPECT_EQ(deaths, 3);
  // These live on the stack, so a container that deleted them would be an error.
  Counted a(&deaths), b(&deaths);
  {
    NTXOwnership ref = NTXOWNERSHIP_REFERENCE;
    NTXASNObjectContainer refs(ref);
    refs.push_back(&a);
    refs.push_back(&b);
  }
  // Still 3 after the container is gone: a and b are alive until the test ends.
  EXPECT_EQ(deaths, 3);
}

TEST(Container, TypedContainers) {
  NTXASNKeyRecordContainer records(NTXOWNERSHIP_OWNER);
  records.push_back(new NTXASNKeyRecord);
  NTXASNCertificateContainer certs(NTXOWNERSHIP_OWNER);
  certs.push_back(new NTXASNx509Certificate);
  certs.push_back(new NTXASNx509Certificate);
  NTXASNCRLContainer crls(NTXOWNERSHIP_OWNER);
  crls.push_back(new NTXASNCertificateList);
  NTXASNKeyPairRecordContainer pairs(NTXOWNERSHIP_OWNER);
  NTXASNCRLRecordContainer crlRecords(NTXOWNERSHIP_OWNER);
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(certs.size(), 2u);
  // front has to return an object that is still a certificate at run time.
  EXPECT_NE(dynamic_cast<NTXASNx509Certificate*>(certs.front()), nullptr);
  EXPECT_EQ(pairs.size() + crlRecords.size(), 0u);
}

}  // namespace
