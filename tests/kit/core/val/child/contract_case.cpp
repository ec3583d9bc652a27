// The validator factory's contract in a layout of kit files: without the plug-in,
// with a stand-in whose entry answers null, and one whose entry throws.
#include <gtest/gtest.h>

#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"
#include "kit_test_util.h"

namespace {
TEST(ValLayout, NoPluginTwice) {
  NTXVALMethod::X509 m(nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < 2; ++i) {
    std::string message = "unset";
    EXPECT_EQ(kitErrorOf([&] { delete NTXValidator::create(m); }, &message), 575006) << i;
    EXPECT_EQ(message, "") << i;
  }
}

TEST(ValLayout, EntryAnswersNull) {
  NTXVALMethod::PKIX m(nullptr, nullptr, nullptr, nullptr);
  std::string message, instance;
  EXPECT_EQ(kitErrorOf([&] { delete NTXValidator::create(m); }, &message, &instance), 575006);
  EXPECT_EQ(message, "Failed to create a native X509 validator.");
  EXPECT_EQ(instance, "NTXVALException");
}

TEST(ValLayout, EntryThrows) {
  NTXVALMethod::X509 m(nullptr, nullptr, nullptr, nullptr);
  std::string message, instance;
  EXPECT_EQ(kitErrorOf([&] { delete NTXValidator::create(m); }, &message, &instance), 575031);
  EXPECT_EQ(message, "stand-in refuses");
  EXPECT_EQ(instance, "NTXVALException");
}
}  // namespace
