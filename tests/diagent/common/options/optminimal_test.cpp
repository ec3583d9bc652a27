// The minimal configuration from a start file: the two files byte for byte for a table
// of start texts, and start texts that are refused leaving the previous files whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "diagent/common/options/optminimal.h"
#include "tests/common/test_files.h"

namespace {

// A start text in XML is turned into the contents of two options files, first in memory and then
// on disk. minimalConfigTexts parses and checks the text and returns both contents or a reason,
// while CreateMinmalConfig also writes them to the paths that GetOptionFileWithPath takes from the
// environment. The table test compares the texts alone, and the tests with a folder look at the
// files, their mode and what a refusal leaves behind. A refused text gives 136 and must leave both
// files as they were. The helper here wraps the panels of each case and leaves out the
// communication panel when it is empty.
std::string Start(const std::string& general, const std::string& comm = "", const std::string& rest = "") {
  return "<?xml version='1.0' encoding='ISO-8859-1' ?><Options><GeneralPanel>" + general + "</GeneralPanel>" +
         (comm.empty() ? "" : "<CommPanel>" + comm + "</CommPanel>") + rest + "</Options>";
}

// One row of the table. The label appears in failure messages; the user file's text is no field
// because it is the same for all rows.
struct TextCase {
  const char* what;
  std::string start;
  std::string sys;
};

TEST(MinimalConfig, StartTextsGiveTheirFiles) {
  const std::string server = "<ServerName>SRV1</ServerName>";
  // This line is expected where no usable communication method was given: none at all, a number
  // above 3, a word, or a number too large to hold.
  const std::string dir = "   USEDIRECTORY       YES\n";
  // A port equal to the default of its method is left out: 1500 for TCP/IP and 1510 for shared
  // memory. So 1501 gives a TCPPORT line, 1501x is read as 1501 and gives the same line, and abc
  // falls back to the default and gives none. In the last row, encoded and plain entries keep
  // their order within each list, and the include and exclude statements come before the domains.
  const TextCase cases[] = {
      {"only the server: the method is missing", Start(server), "SERVERNAME SRV1\n" + dir},
      {"node name", Start(server + "<NodeName>NODE7</NodeName>"),
       "SERVERNAME SRV1\n   NODENAME         NODE7\n" + dir},
      {"TCP/IP on the default port",
       Start(server, "<CommMethodListItemSelected>0</CommMethodListItemSelected>"
                     "<TcpipPanel><ServerAddress>srv.example</ServerAddress><Port>1500</Port></TcpipPanel>"),
       "SERVERNAME SRV1\n   TCPSERVERADDRESS srv.example\n"},
      {"TCP/IP without a port",
       Start(server, "<CommMethodListItemSelected>0</CommMethodListItemSelected>"
                     "<TcpipPanel><ServerAddress>srv.example</ServerAddress></TcpipPanel>"),
       "SERVERNAME SRV1\n   TCPSERVERADDRESS srv.example\n"},
      {"IPv6 on another port",
       Start(server, "<CommMethodListItemSelected>1</CommMethodListItemSelected>"
                     "<TcpipPanel><ServerAddress>::1</ServerAddress><Port>1501</Port></TcpipPanel>"),
       "SERVERNAME SRV1\n   TCPSERVERADDRESS ::1\n   TCPPORT          1501\n   COMMMETHOD       V6TCPIP\n"},
      {"named pipe",
       Start(server, "<CommMethodListItemSelected>2</CommMethodListItemSelected><NamedPipeName>/p</NamedPipeName>"),
       "SERVERNAME SRV1\n   COMMMETHOD       NAMEDPIPES\n   NAMEDPIPENAME    /p\n"},
      {"shared memory on another port",
       Start(server, "<CommMethodListItemSelected>3</CommMethodListItemSelected><ShmPort>1600</ShmPort>"),
       "SERVERNAME SRV1\n   COMMMETHOD       SHAREDMEM\n   SHMPORT          1600\n"},
      {"the largest port",
       Start(server, "<CommMethodListItemSelected>0</CommMethodListItemSelected>"
                     "<TcpipPanel><ServerAddress>srv.example</ServerAddress><Port>65535</Port></TcpipPanel>"),
       "SERVERNAME SRV1\n   TCPSERVERADDRESS srv.example\n   TCPPORT          65535\n"},
      {"a method number above 3", Start(server, "<CommMethodListItemSelected>4</CommMethodListItemSelected>"),
       "SERVERNAME SRV1\n" + dir},
      // A number that is no number takes its default; one that begins with a number reads as it.
      {"a port that is no number",
       Start(server, "<CommMethodListItemSelected>0</CommMethodListItemSelected>"
                     "<TcpipPanel><ServerAddress>srv</ServerAddress><Port>abc</Port></TcpipPanel>"),
       "SERVERNAME SRV1\n   TCPSERVERADDRESS srv\n"},
      {"a port then letters",
       Start(server, "<CommMethodListItemSelected>0</CommMethodListItemSelected>"
                     "<TcpipPanel><ServerAddress>srv</ServerAddress><Port>1501x</Port></TcpipPanel>"),
       "SERVERNAME SRV1\n   TCPSERVERADDRESS srv\n   TCPPORT          1501\n"},
      {"a shared-memory port that is no number",
       Start(server, "<CommMethodListItemSelected>3</CommMethodListItemSelected><ShmPort>x</ShmPort>"),
       "SERVERNAME SRV1\n   COMMMETHOD       SHAREDMEM\n"},
      {"a method that is no number", Start(server, "<CommMethodListItemSelected>tcp</CommMethodListItemSelected>"),
       "SERVERNAME SRV1\n" + dir},
      {"a method past a long",
       Start(server, "<CommMethodListItemSelected>99999999999999999999</CommMethodListItemSelected>"),
       "SERVERNAME SRV1\n" + dir},
      {"a method then letters",
       Start(server, "<CommMethodListItemSelected>3x</CommMethodListItemSelected><ShmPort>1510</ShmPort>"),
       "SERVERNAME SRV1\n   COMMMETHOD       SHAREDMEM\n"},
      {"statements and domains, Base64 and plain, empty items skipped",
       Start(server, "",
             "<InclExclPanel><InclExclOutList><ListEntry encoding='base64'>RVhDTFVERSAvdG1wLyo=</ListEntry>"
             "<ListEntry>INCLUDE /home/*</ListEntry><ListEntry/></InclExclOutList></InclExclPanel>"
             "<BackupPanel><DomainList><ListEntry encoding='base64'>L2hvbWU=</ListEntry><ListEntry>/data</ListEntry>"
             "</DomainList><ImgDomainList><ListEntry>/dev/sdb</ListEntry></ImgDomainList></BackupPanel>"),
       "SERVERNAME SRV1\n" + dir +
           "EXCLUDE /tmp/*\nINCLUDE /home/*\nDOMAIN          /home\nDOMAIN          /data\n"
           "DOMAIN.IMAGE          /dev/sdb\n"},
  };
  for (const TextCase& c : cases) {
    // The strings are new for each row, so nothing can be carried over from the row before.
    std::string user, sys, why;
    // The reason is printed when a text is refused. As this check is fatal, the rows after a
    // refused one are not run.
    ASSERT_EQ(minimalConfigTexts(c.start.c_str(), &user, &sys, &why), 0) << c.what << ": " << why;
    EXPECT_EQ(user, "SERVERNAME SRV1\n") << c.what;
    EXPECT_EQ(sys, c.sys) << c.what;
  }
}

class MinimalFiles : public ::testing::Test {
 protected:
  // ZOR_DIR gets a trailing slash here, and one test sets it again without. ZOR_CONFIG names a
  // file that is not called zor.opt, which shows that the user file's name comes from the
  // variable.
  void SetUp() override {
    char tmpl[] = "/tmp/zorminimalXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("ZOR_DIR", (dir + "/").c_str(), 1);
    setenv("ZOR_CONFIG", (dir + "/user.options").c_str(), 1);
    setenv("ZOR_LOG", dir.c_str(), 1);  // refusals go to the error log there
  }
  // The variables belong to the whole process, so they are unset here; a later test would
  // otherwise be pointed at a removed folder.
  void TearDown() override {
    unsetenv("ZOR_LOG");
    unsetenv("ZOR_DIR");
    unsetenv("ZOR_CONFIG");
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(MinimalFiles, FilesAreWrittenWhereTheEnvironmentSays) {
  // The folder ends in a slash at this point and has none in the next check. Both have to give
  // exactly one slash before the name.
  EXPECT_EQ(GetOptionFileWithPath("zor.sys"), dir + "/zor.sys");
  setenv("ZOR_DIR", dir.c_str(), 1);
  EXPECT_EQ(GetOptionFileWithPath("zor.sys"), dir + "/zor.sys");
  // For zor.opt the variable gives the complete path, so the folder is not used. A name that is
  // neither of the two files gives an empty string.
  EXPECT_EQ(GetOptionFileWithPath("zor.opt"), dir + "/user.options");
  EXPECT_EQ(GetOptionFileWithPath("other"), "");
  // New files get 0666 before the file-creation mask.
  const mode_t mask = umask(002);
  const int rc = CreateMinmalConfig(Start("<ServerName>SRV1</ServerName>").c_str());
  umask(mask);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(testReadFile(dir + "/user.options"), "SERVERNAME SRV1\n");
  // The start text has no communication panel, so the system file gets the USEDIRECTORY line.
  EXPECT_EQ(testReadFile(dir + "/zor.sys"), "SERVERNAME SRV1\n   USEDIRECTORY       YES\n");
  struct stat st{};
  ASSERT_EQ(stat((dir + "/zor.sys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST_F(MinimalFiles, RefusedStartTextsLeaveThePreviousFiles) {
  // Both files exist beforehand with contents that no start text could give, so any write to
  // either of them shows.
  ASSERT_TRUE(testWriteFile(dir + "/zor.sys", "previous system\n"));
  ASSERT_TRUE(testWriteFile(dir + "/user.options", "previous user\n"));
  // Method 0 without a server address and method 2 without a pipe name are refused, while a
  // missing method is not. The line ends are given as character references, which become real
  // characters only when the XML is parsed, so the check has to look at the parsed value. Ports
  // are judged by the number they begin with: 70000x is refused as 70000, whereas a port with no
  // number at all takes its default.
  const std::string refused[] = {
      "<Options><GeneralPanel><ServerName>SRV1</ServerName>",  // not well-formed
      Start("<NodeName>N</NodeName>"),                          // no server name
      Start("<ServerName>SRV1</ServerName>", "<CommMethodListItemSelected>0</CommMethodListItemSelected>"),
      Start("<ServerName>SRV1</ServerName>", "<CommMethodListItemSelected>2</CommMethodListItemSelected>"),
      // A value that would start a line of its own.
      Start("<ServerName>SRV1&#10;PASSWORDACCESS GENERATE</ServerName>"),
      Start("<ServerName>SRV1</ServerName>", "",
            "<InclExclPanel><InclExclOutList><ListEntry>EXCLUDE /a&#13;&#10;TCPPORT 1</ListEntry>"
            "</InclExclOutList></InclExclPanel>"),
      // Ports that no port number holds: never written as another number.
      Start("<ServerName>SRV1</ServerName>",
            "<CommMethodListItemSelected>0</CommMethodListItemSelected>"
            "<TcpipPanel><ServerAddress>srv</ServerAddress><Port>-1</Port></TcpipPanel>"),
      Start("<ServerName>SRV1</ServerName>",
            "<CommMethodListItemSelected>1</CommMethodListItemSelected>"
            "<TcpipPanel><ServerAddress>srv</ServerAddress><Port>65536</Port></TcpipPanel>"),
      Start("<ServerName>SRV1</ServerName>",
            "<CommMethodListItemSelected>0</CommMethodListItemSelected>"
            "<TcpipPanel><ServerAddress>srv</ServerAddress><Port>99999999999999999999</Port></TcpipPanel>"),
      Start("<ServerName>SRV1</ServerName>", "<CommMethodListItemSelected>3</CommMethodListItemSelected><ShmPort>0</ShmPort>"),
      // A port that begins with a number no port holds.
      Start("<ServerName>SRV1</ServerName>",
            "<CommMethodListItemSelected>0</CommMethodListItemSelected>"
            "<TcpipPanel><ServerAddress>srv</ServerAddress><Port>70000x</Port></TcpipPanel>"),
      // A Base64 statement holding a zero ("EXCLUDE /a", zero, "b"), and one that cannot be decoded.
      Start("<ServerName>SRV1</ServerName>", "",
            "<InclExclPanel><InclExclOutList><ListEntry encoding=\"base64\">RVhDTFVERSAvYQBi</ListEntry>"
            "</InclExclOutList></InclExclPanel>"),
      Start("<ServerName>SRV1</ServerName>", "",
            "<BackupPanel><DomainList><ListEntry encoding=\"base64\">Y</ListEntry></DomainList></BackupPanel>"),
  };
  // The files are not restored between the texts, so each text has to leave both of them alone for
  // the later checks to pass as well.
  for (const std::string& text : refused) {
    EXPECT_EQ(CreateMinmalConfig(text.c_str()), 136) << text;
    EXPECT_EQ(testReadFile(dir + "/zor.sys"), "previous system\n") << text;
    EXPECT_EQ(testReadFile(dir + "/user.options"), "previous user\n") << text;
  }
}

// A refusal goes to the platform's message log only: no error log of the agent's choosing
// is written.
TEST_F(MinimalFiles, ARefusalWritesNoErrorLogOfItsOwn) {
  setenv("ZOR_LOG", dir.c_str(), 1);
  // The server name is valid and the single character Y is no complete Base64 value, so the
  // refusal comes from decoding the domain entry.
  const std::string bad = Start("<ServerName>SRV1</ServerName>", "",
                                "<BackupPanel><DomainList><ListEntry encoding=\"base64\">Y</ListEntry>"
                                "</DomainList></BackupPanel>");
  EXPECT_EQ(CreateMinmalConfig(bad.c_str()), 136);
  // ZOR_LOG names this folder, so an error log written by the refused call would turn up here.
  EXPECT_FALSE(std::filesystem::exists(dir + "/zorerror.log"));
  unsetenv("ZOR_LOG");
}

}  // namespace
