// The catalogue texts of the console status output against what each number reports:
// the object-kind labels of a progress line, its status suffixes, the end-of-object lines
// and the closing lines.  A text that names another kind or operation is wrong even when
// the line it is part of looks fine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "clc_fixture.h"
#include "common/ba/status/ZccRCMap.h"

namespace {

using clctest::Msg;

struct StatusText {
  unsigned number;
  const char* reports;  // what the number reports
  const char* has;      // a word its text must hold
  const char* hasNot;   // a word it must not hold ("" for none)
};

class StatusTexts : public clctest::Shell, public ::testing::WithParamInterface<StatusText> {};

TEST_P(StatusTexts, SaysWhatTheNumberReports) {
  const StatusText& row = GetParam();
  // The inserts of those that take them: a name, then a number.
  const std::string text = Msg(row.number, "NAME", 1);
  EXPECT_NE(text.find(row.has), std::string::npos) << row.number << " (" << row.reports << "): " << text;
  if (*row.hasNot) {
    EXPECT_EQ(text.find(row.hasNot), std::string::npos) << row.number << ": " << text;
  }
}

const StatusText kStatusTexts[] = {
    {11124, "a regular file", "Normal File-->", ""},
    {11138, "a special file", "Special File-->", ""},
    {11127, "a directory", "Directory-->", "Link"},
    {11125, "a hard link", "Hard Link-->", "Directory"},
    {11126, "a symbolic link", "Symbolic Link-->", ""},
    {11128, "an object expiring", "Expiring-->", ""},
    {11129, "an object deleted", "Deleting-->", ""},
    {11130, "a retention event", "Retention Event-->", ""},
    {11131, "an object's attributes updated", "Updating-->", ""},
    {1142, "an object set", "Object Set-->", ""},
    {1296, "a group deleted", "Deleting Group-->", ""},
    {11133, "a named object", "Named Object-->", ""},
    {11119, "the object was sent", "[Sent]", ""},
    {11134, "the object was assigned without sending", "[Assigned]", ""},
    {11116, "not sent: the object changed while it was read", "changed", ""},
    {11117, "not sent: the object was busy", "busy", ""},
    {1360, "sent with condition 155", "155", ""},
    // An object that failed, whatever the operation: never a restore's own words.
    {11122, "an object failed", "could not be processed", "restored"},
    {11331, "a backup of an object completed", "Backup", "failed"},
    {1804, "a backup of an object failed", "failed", "completed"},
    {11145, "an incremental backup completed", "Incremental backup", "failed"},
    {11330, "an archive completed", "Archive", "failed"},
    {1803, "an archive failed", "Archive", "completed"},
    // Expiring (function 16) and deleting a group (function 29) end with their own
    // lines and stop with their own labels: never a backup's words.
    {1884, "an expiration completed", "Expiring the backup versions", "failures"},
    {1885, "an expiration ended with failures", "Expiring the backup versions", "completed"},
    {1886, "the label of an expiration", "Expire", "Backup"},
    {1291, "a group deletion completed", "Deleting the group", "failures"},
    {1292, "a group deletion ended with failures", "Deleting the group", "completed"},
    {1293, "the label of a group deletion", "Delete", "Backup"},
    {11139, "the label of restores and retrieves", "Restore", "Backup"},
    {11160, "the operation ended", "finished", "failures"},
    {11161, "the operation ended with failures", "failures", ""},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, StatusTexts, ::testing::ValuesIn(kStatusTexts),
                         [](const ::testing::TestParamInfo<StatusText>& i) {
                           return "Message" + std::to_string(i.param.number);
                         });

// The message a failed operation's return code maps to says what the code means, names
// the object, and keeps the number.
struct CodeText {
  int rc;
  const char* says;
};

class CodeTexts : public clctest::Shell, public ::testing::WithParamInterface<CodeText> {};

TEST_P(CodeTexts, SayWhatTheCodeMeans) {
  const CodeText& row = GetParam();
  const std::string text = Msg(ZccRCMap::ccMap(row.rc), "/fs", "/dir", "/file");
  EXPECT_NE(text.find("/fs/dir/file: "), std::string::npos) << text;
  EXPECT_NE(text.find(row.says), std::string::npos) << row.rc << ": " << text;
  EXPECT_NE(text.find("(return code " + std::to_string(row.rc) + ")"), std::string::npos) << text;
  EXPECT_EQ(text.find("the operation ended with"), std::string::npos) << text;
}

const CodeText kCodeTexts[] = {
    {137, "refused the authentication"}, {52, "password has expired"}, {53, "does not know the node"},
    {61, "node is locked"},              {126, "path is occupied"},    {-371, "neither enciphered nor under TLS"},
    {168, "no password file"},           {236, "CRC"},                 {500, "could not be reconnected"},
    {4580, "encryption key is wrong"},   {156, "communication method"}, {700, "ran out of space"},
    {935, "the current locale cannot convert"}, {118, "loops back"}, {162, "no longer available"},
    {409, "no stanza of zor.sys names the server"},
    {111, "no space left on the device"}, {158, "read-only"}, {184, "no management class with a backup copy group"},
    {179, "failed over to the replication server"}, {2014, "handle is not valid"}, {3030, "lacks a function"},
    {4190, "could not be locked"}, {6702, "no file space can be added"},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, CodeTexts, ::testing::ValuesIn(kCodeTexts),
                         [](const ::testing::TestParamInfo<CodeText>& i) {
                           return "Code" + std::string(i.param.rc < 0 ? "Minus" : "") + std::to_string(std::abs(i.param.rc));
                         });

}  // namespace
