// The option trace dump and the domain lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/opt/optstore.h"
#include "common/unx/fs/psmnt.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"

namespace {

// Only the end of the line is anchored, by the newline. The start is not, so a text that is the
// tail of a longer dump line matches too.
bool hasLine(const std::string& text, const std::string& line) {
  return text.find(line + "\n") != std::string::npos;
}

TEST(OptDump, LinesShortAndLong) {
  TestTraceFile t("CONFIG");
  ASSERT_TRUE(t.ok());
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(o.optValidateOption("1600", "TCPPORT", 0, 1, SRC_FILE), 0);
  // The two calls give one option two different sources, which its long line later shows as
  // Src(0x05=Multi).
  ASSERT_EQ(o.optValidateOption("yes", "COMPRESSION", 0, 1, SRC_SERVER_FORCED), 0);
  ASSERT_EQ(o.optValidateOption("no", "COMPRESSION", 0, 1, SRC_FILE), 0);
  o.optPrintToScreen(OPTID_TCPPORT, "1600", 0);
  // The last argument picks the form: 0 prints the label right-aligned in 21 columns and then the
  // value, 1 puts the override flag and the source in front. The value is the one passed in, while
  // the source comes from the store, so TCPPORT shows File and the untouched TCPSERVERADDRESS
  // shows Default.
  o.optPrintToScreen(OPTID_TCPPORT, "1600", 1);
  o.optPrintToScreen(OPTID_TCPSERVERADDRESS, "", 1);
  o.optPrintToScreen(OPTID_COMPRESSION, "No", 1);
  // Wide text is accepted as well. The label has 20 letters, so one blank pads it to 21.
  o.optPrintToScreen(340, L"wide", 0);
  // Number 2 still gets a line, under the label "bogus".
  o.optPrintToScreen(2, "x", 0);
  std::string text = t.text();
  EXPECT_TRUE(hasLine(text, "              tcpport 1600")) << text;
  EXPECT_TRUE(hasLine(text, "SrvCanOvrRde(N) Src(0x01=File   )               tcpport 1600")) << text;
  EXPECT_TRUE(hasLine(text, "SrvCanOvrRde(N) Src(0x00=Default)      tcpserveraddress ")) << text;
  EXPECT_TRUE(hasLine(text, "SrvCanOvrRde(Y) Src(0x05=Multi  )           compression No")) << text;
  EXPECT_TRUE(hasLine(text, " externalhsmnotifyall wide")) << text;
  EXPECT_TRUE(hasLine(text, "                bogus x")) << text;
}

TEST(OptDump, WholeDumpRendersValues) {
  TestTraceFile t("CONFIG");
  ASSERT_TRUE(t.ok());
  clientOptions o;
  o.validMode = VM_ANY;
  // Several inputs come out of the dump in another form: "aes256" as AES256, "5G" as 5 * 1024 *
  // 1024 * 1024 = 5368709120 with its unit GB on a separate line, and the double quotes around /a
  // b as single ones.
  ASSERT_EQ(o.optValidateOption("aes256", "ENCRYPTIONTYPE", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("\"/a b\"", "SCHEDCMDEXCEPTION", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("5G", "TXNBYTELIMIT", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("access", "REVOKEREMOTEACCESS", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("/mnt/v", "VIRTUALMOUNTPOINT", 0, 1, SRC_FILE), 0);
  ASSERT_EQ(o.optValidateOption("7", "ERRORLOGRETENTION", 0, 1, SRC_FILE), 0);
  o.optDisplay();
  std::string text = t.text();
  // Only the label is aligned here, so the caller must pad src to the seven-character source name
  // itself, as in "File   ".
  auto longLine = [](char canSet, const char* src, const char* label, const char* value) {
    char buf[256];
    snprintf(buf, sizeof buf, "SrvCanOvrRde(%c) Src(%s) %21s %s", canSet, src, label, value);
    return std::string(buf);
  };
  auto shortLine = [](const char* label, const char* value) {
    char buf[256];
    snprintf(buf, sizeof buf, "%21s %s", label, value);
    return std::string(buf);
  };
  const std::string lines[] = {
      longLine('N', "0x00=Default", "commmethod", "TCP/IP"),
      longLine('Y', "0x01=File   ", "encryptiontype", "AES256"),
      longLine('N', "0x00=Default", "tcpadminport", "1500"),
      longLine('Y', "0x00=Default", "verbose", "Verbose"),
      longLine('Y', "0x01=File   ", "txnbytelimit", "5368709120"),
      longLine('N', "0x01=File   ", "errorlogretention", "7"),
      longLine('N', "0x00=Default", "schedlogretention", "10000"),
      shortLine("schedCmdException", "'/a b'"),
      shortLine("maxTxnByteLimitUnit", "GB"),
      shortLine("fileSpaceList", "/mnt/v"),
  };
  for (const std::string& line : lines) EXPECT_TRUE(hasLine(text, line)) << "'" << line << "'\n" << text;
  // The newline in front anchors the start as well, so NONE must be the whole line after its three
  // blanks.
  EXPECT_NE(text.find("\n   NONE\n"), std::string::npos) << "no remote access bit left";
  EXPECT_NE(text.find("domainKeywords not specified"), std::string::npos);
}

TEST(OptDomain, AddingOrderAndRemoval) {
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(o.optValidateOption("/b", "DOMAIN", 0, 1, SRC_FILE), 0);
  // Local file systems after the explicit part.
  o.domainTail = o.domain;
  // domainTail marks the last explicit entry. With the flag at 0, /local1 goes to the end and the
  // mark stays on /b, so the next DOMAIN option links /c behind /b and the list reads /b, /c,
  // /local1.
  o.domainInsertHere = 0;
  ASSERT_EQ(o.optAddDomainEntry("/local1", &o.domain), 1);
  ASSERT_EQ(o.optValidateOption("/c", "DOMAIN", 0, 1, SRC_FILE), 0);
  std::vector<std::string> got;
  for (DomainEntryList* e = o.domain; e; e = e->next) got.emplace_back(e->name);
  EXPECT_EQ(got, (std::vector<std::string>{"/b", "/c", "/local1"})) << "an explicit name goes before the local ones";
  EXPECT_TRUE(o.optFSNotAllLocal("/c"));
  EXPECT_FALSE(o.optFSNotAllLocal("/local1"));
  // The minus puts /c on domainRemoved, and the call below applies that list to domain. Since /c
  // was the last explicit entry, domainTail has to step back to /b or it would refer to an entry
  // that has left the list.
  ASSERT_EQ(o.optValidateOption("-/c", "DOMAIN", 0, 1, SRC_FILE), 0);
  o.optDomainRemoveEntries(o.domainRemoved, &o.domain);
  got.clear();
  for (DomainEntryList* e = o.domain; e; e = e->next) got.emplace_back(e->name);
  EXPECT_EQ(got, (std::vector<std::string>{"/b", "/local1"}));
  EXPECT_STREQ(o.domainTail->name, "/b") << "the explicit part shrank";
}

// The insert flag is spent by any add, but only the DOMAIN list has an explicit part.
TEST(OptDomain, InsertFlagClearedByAnAddToAnyList) {
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(o.optValidateOption("/b", "DOMAIN", 0, 1, SRC_FILE), 0);
  o.domainTail = o.domain;
  o.domainInsertHere = 1;
  ASSERT_EQ(o.optAddDomainEntry("/img", &o.domainImage), 1);
  EXPECT_EQ(o.domainInsertHere, 0);
  EXPECT_EQ(o.domain->next, nullptr) << "nothing linked into the DOMAIN list";
  o.domainInsertHere = 1;
  // A repeated name also returns 1, so the result does not tell a new entry from an old one.
  ASSERT_EQ(o.optAddDomainEntry("/img", &o.domainImage), 1);
  EXPECT_EQ(o.domainInsertHere, 0) << "also when the name was there";
}

TEST(OptDomain, DisplayWithAllLocal) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char tmpl[] = "/tmp/zordomXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, table = dir + "/mounts", out = dir + "/out";
  // The table also lists /tmp, yet the domains in effect hold neither /tmp nor /data: the option
  // removes /data, and ALL-LOCAL does not take up /tmp.
  ASSERT_TRUE(testWriteFile(table,
                            "/dev/sda1 / ext4 rw 0 0\n/dev/sda2 /home ext4 rw 0 0\n/dev/sda3 /tmp ext4 rw 0 0\n"
                            "/dev/sda4 /data ext4 rw 0 0\n"));
  psMntSetTablePath(table.c_str());
  clientOptions o;
  o.validMode = VM_ANY;
  ASSERT_EQ(o.optValidateOption("ALL-LOCAL -/data", "DOMAIN", 0, 1, SRC_FILE), 0);
  FILE* f = fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  o.optDomainDisplay(f);
  fclose(f);
  // The table path outlives the store, so it is put back before the checks and later tests do not
  // read this table.
  psMntSetTablePath(nullptr);
  std::string shown = testReadFile(out);
  EXPECT_EQ(shown,
            "Domain specifications:\n"
            "domain keywords: ALL-LOCAL\n"
            "-domain       : /data\n"
            "Domains in effect:\n"
            "domain         : /\n"
            "domain         : /home\n"
            "domain.image   : not specified\n"
            "domain.nas     : not specified\n"
            "domain.snapshot     : not specified\n");
  unlink(table.c_str());
  unlink(out.c_str());
  rmdir(dir.c_str());
}

}  // namespace
