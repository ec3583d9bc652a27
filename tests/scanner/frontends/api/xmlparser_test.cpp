// Reading a scanner's XML file: the tree, the reader's warnings and errors in the log with
// their lines, and the count that tells a failed read.
#include <gtest/gtest.h>

#include <string>

#include "api_util.h"
#include "scanner/frontends/api/VepLog.h"
#include "scanner/frontends/api/XMLParser.h"

namespace apitest {
namespace {

class Glue : public ApiTest {
 protected:
  std::wstring Doc(const std::string& text) {
    EXPECT_TRUE(scannertest::WriteFile(dir / "doc.xml", text));
    return Wide(dir / "doc.xml");
  }
};

TEST_F(Glue, TreeOfAGoodDocument) {
  VEPlog log(3, Recorder::Callback, &this->log);
  XMLParser p(&log, Doc("<?xml version=\"1.0\"?>\n<Hardware>\n\t<Memory>\n\t\t<TotalPhysical>5</TotalPhysical>\n"
                        "\t</Memory>\n</Hardware>\n"));
  EXPECT_EQ(p.result, 0);
  ASSERT_NE(p.getRootNode(), nullptr);
  EXPECT_EQ(Narrow(p.getRootNode()->m_Name.getBuffer()), "Hardware");
  NodeList* groups = nullptr;
  ASSERT_EQ(p.getRootNode()->getChildren(&groups), 0);
  EXPECT_EQ(groups->size(), 1U) << "no text nodes for the white space between elements";
  EXPECT_TRUE(this->log.messages.empty()) << this->log.All();
}

TEST_F(Glue, MissingFile) {
  VEPlog log(3, Recorder::Callback, &this->log);
  XMLParser p(&log, Wide(dir / "missing.xml"));
  EXPECT_GT(p.result, 0);
  EXPECT_EQ(p.getRootNode(), nullptr);
  ASSERT_FALSE(this->log.messages.empty());
  EXPECT_EQ(this->log.messages[0].level, 0);
  EXPECT_EQ(this->log.messages[0].function, "XML_parser");
  EXPECT_EQ(this->log.messages[0].text.rfind("Error in line 0: ", 0), 0U) << this->log.All();
}

TEST_F(Glue, ErrorsAndWarningsWithTheirLines) {
  VEPlog log(4, Recorder::Callback, &this->log);
  XMLParser broken(&log, Doc("<?xml version=\"1.0\"?>\n<a>\n<b>\n</a>\n"));
  EXPECT_GT(broken.result, 0);
  EXPECT_TRUE(this->log.Has(0, "XML_parser", "Error in line 4: ")) << this->log.All();
  this->log.messages.clear();
  XMLParser warned(&log, Doc("<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY x SYSTEM \"file:///etc/hostname\">\n]>\n"
                             "<r>&x;</r>\n"));
  EXPECT_EQ(warned.result, 0);
  ASSERT_NE(warned.getRootNode(), nullptr);
  bool warning = false;
  for (const Message& m : this->log.messages)
    warning = warning || (m.level == 2 && m.function == "XML_parser" && m.text.rfind("Warning in line ", 0) == 0 &&
                          m.text.rfind("Warning in line 0:", 0) != 0);
  EXPECT_TRUE(warning) << this->log.All();
}

TEST_F(Glue, WithoutLogNothingFails) {
  XMLParser p(nullptr, Wide(dir / "missing.xml"));
  EXPECT_GT(p.result, 0);
}

}  // namespace
}  // namespace apitest
