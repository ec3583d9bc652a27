// The HTTP service's URL classification, its served-name rule, the help library and the
// host values it takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/mem/zormem.h"
#include "common/ut/trace.h"
#include "diagent/zir/zirhttp.h"
#include "diagent/zir/zirurl.h"

namespace fs = std::filesystem;

namespace {

// The leading slash is not part of the resource, and a refused URL may still report one:
// "/a/../b.gif" is reqInvalid with "a/../b.gif". Help pages come out as folder, lower-case
// library, colon and member, so "/WCHELP/EN_US/intro.htm" gives "EN_US/wchelp.htl:intro.htm". A
// language suffix on a properties file turns into a folder in front of the name.
TEST(HttpUrls, Classification) {
  struct Case {
    const char* url;
    // Passed as the last argument of htParseUrl. It decides the /FILE rows: "/FILE/zorerror.log"
    // is reqFile with 1 and reqInvalid with 0, with the same resource both times.
    int view;
    reqFunc_t kind;
    const char* resource;
  } cases[] = {
      {"/", 0, reqRoot, ""},
      {"", 0, reqRoot, ""},
      {"//x", 0, reqInvalid, ""},
      {"/main/x", 0, reqMainHub, ""},
      {"/Hub", 0, reqBAHub, ""},
      {"/baclient/", 0, reqBAHub, ""},
      {"/HSMCLIENT", 0, reqHSMHub, ""},
      {"/BACLIENT/zor.jar", 0, reqFile, "zor.jar"},
      {"/BACLIENT/images/x.gif", 0, reqFile, "images/x.gif"},
      {"/BACLIENT/WCHELP", 0, reqInvalid, "WCHELP"},
      {"/BACLIENT/preview.htm/anything", 0, reqPreview, ""},
      {"/HSMCLIENT/PREVIEW.HTM", 0, reqFile, "PREVIEW.HTM"},
      {"/BACLIENT/WCHELP/EN_US/a/b.htm", 0, reqBAMember, "EN_US/wchelp.htl:a/b.htm"},
      {"/WCHELP/EN_US/intro.htm", 0, reqMember, "EN_US/wchelp.htl:intro.htm"},
      {"/WCXHELP/de_DE/x.htm", 0, reqMember, "de_DE/wcxhelp.htl:x.htm"},
      {"/WCHELP/EN_US", 0, reqInvalid, ""},
      {"/WCHELP", 0, reqInvalid, ""},
      {"/ADMIN/u/t/MAIN", 0, reqMainHub, ""},
      {"/ADMIN/u", 0, reqInvalid, "ADMIN/u"},
      {"/FILE/zorerror.log", 1, reqFile, "zorerror.log"},
      {"/FILE/zorerror.log", 0, reqInvalid, "zorerror.log"},
      {"/FILE", 0, reqInvalid, ""},
      {"/a/../b.gif", 0, reqInvalid, "a/../b.gif"},
      {"/a.exe", 0, reqInvalid, "a.exe"},
      {"/noext", 0, reqInvalid, "noext"},
      {"/COM/qrn/storage/vorn/cadmin/nls/DZorResources.properties", 0, reqFile, "DZorResources.properties"},
      {"/COM/qrn/storage/vorn/cadmin/nls/DZorResources_de_DE.properties", 0, reqFile,
       "de_DE/DZorResources.properties"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Fresh strings for every row, so a resource left by the row before cannot satisfy this one.
    std::string url = c.url, login, token, resource;
    reqFunc_t kind = reqRoot;
    htParseUrl(url, &kind, login, token, resource, c.view);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(resource, c.resource);
  }
}

// The prefix is cut from the URL in place, and its two parts go to login and token. With no token
// after the login the prefix is incomplete, and the URL and login must stay as they were.
TEST(HttpUrls, AdministrativePrefix) {
  std::string url = "/ADMIN/user/tok/BACLIENT/x.gif", login, token;
  ExtractAdminInfo(url, login, token);
  EXPECT_EQ(url, "/BACLIENT/x.gif");
  EXPECT_EQ(login, "user");
  EXPECT_EQ(token, "tok");
  url = "/ADMIN/user";
  // login still holds "user" from the first call; without the clear the last check would fail even
  // though nothing was extracted.
  login.clear();
  // The assignment yields token itself, so it is emptied and passed by reference in one step.
  ExtractAdminInfo(url, login, token = "");
  EXPECT_EQ(url, "/ADMIN/user");
  EXPECT_EQ(login, "");
}

// An empty value is accepted. A colon must be followed by digits alone, so "host:" and "host:80x"
// fail. An IPv6 address needs its closing bracket, with nothing but a port after it.
TEST(HttpHosts, WhatAHostValueMayHold) {
  struct Case {
    const char* value;
    int ok;
  } cases[] = {
      {"", 1}, {"host", 1}, {"host.example:1581", 1}, {"127.0.0.1:80", 1}, {"[::1]:1581", 1}, {"[fe80::1%eth0]", 1},
      {"a\"><script>", 0}, {"host:80x", 0}, {"host:", 0}, {"[::1", 0}, {"ho st", 0}, {"h/x", 0}, {"[::1]x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(htHostAcceptable(c.value), c.ok);
  }
}

// Low byte first: 218 (0x00DA) becomes DA 00. The braces build a string of exactly two characters,
// so a zero byte is kept. Bits above the sixteenth are lost, so callers split larger values first.
std::string le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A library of members built by hand: count, then entries of 72 bytes.
std::string library(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string head = le16(static_cast<unsigned>(members.size()));
  std::string body;
  // The first member's bytes start right after the table: 2 + 72 * 3 = 218 for three members.
  unsigned offset = static_cast<unsigned>(2 + 72 * members.size());
  for (const auto& [name, bytes] : members) {
    // The name field is padded with zeros to 64 bytes; with four 16-bit values after it an entry
    // is 72 bytes. A name longer than 64 would stretch the field and shift the entries behind it.
    std::string field(64, '\0');
    field.replace(0, name.size(), name);
    // Offset and length are 32-bit values stored as two halves, high half first, though the bytes
    // within a half run low to high: 218 is written 00 00 DA 00.
    head += field + le16(offset >> 16) + le16(offset & 0xFFFF) + le16(static_cast<unsigned>(bytes.size()) >> 16) +
            le16(static_cast<unsigned>(bytes.size()) & 0xFFFF);
    // For bodies of 3, 6 and 2 bytes that start at 218, the offsets are 218, 221 and 227.
    offset += static_cast<unsigned>(bytes.size());
    body += bytes;
  }
  return head + body;
}

class HelpLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char t[] = "/tmp/zirhtlXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    // EN_US is the sole language folder here, so a path through de_DE can succeed only by falling
    // back to it.
    fs::create_directories(dir + "/EN_US");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a test opens it.
  void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  std::string dir;
};

TEST_F(HelpLibrary, MembersAreFoundAndTheDefaultLanguageStandsIn) {
  write(dir + "/EN_US/wchelp.htl", library({{"a.htm", "AAA"}, {"images/b.gif", "GIF89a"}, {"z.htm", "zz"}}));
  dsDirentry_t* toc = nullptr;
  short n = 0;
  // On success the caller owns both results: the table goes back through zorFree and the file
  // through fclose.
  FILE* f = htmlLibOpen((dir + "/de_DE/wchelp.htl").c_str(), &toc, &n);
  ASSERT_NE(f, nullptr) << "opened from EN_US";
  ASSERT_EQ(n, 3);
  dsDirentry_t* e = htmlFindEntry("images/b.gif", toc, n);
  ASSERT_NE(e, nullptr);
  // 218 bytes of count and table, then the 3 bytes of a.htm, put this member at 221.
  EXPECT_EQ(htmlEntryOffset(*e), 2 + 72 * 3 + 3);
  EXPECT_EQ(htmlEntryLength(*e), 6);
  EXPECT_EQ(htmlFindEntry("missing.htm", toc, n), nullptr);
  zorFree(toc, trSrcFile, __LINE__);
  std::fclose(f);

  write(dir + "/EN_US/bad.htl", le16(0));
  EXPECT_EQ(htmlLibOpen((dir + "/EN_US/bad.htl").c_str(), &toc, &n), nullptr) << "a count of 0";
  // Five entries need 360 bytes and the file holds 72 after the count.
  write(dir + "/EN_US/short.htl", le16(5) + std::string(72, 'x'));
  EXPECT_EQ(htmlLibOpen((dir + "/EN_US/short.htl").c_str(), &toc, &n), nullptr) << "a table shorter than its count";
  // The file is missing from the default language folder itself, so there is nothing left to fall
  // back to.
  EXPECT_EQ(htmlLibOpen((dir + "/EN_US/none.htl").c_str(), &toc, &n), nullptr);
}

TEST_F(HelpLibrary, TheBuildsLibraryHoldsItsMembers) {
  dsDirentry_t* toc = nullptr;
  short n = 0;
  // ZOR_NLS_DIR must be a string literal, since it is joined to the path at compile time. The
  // library has to exist there before the test runs.
  FILE* f = htmlLibOpen(ZOR_NLS_DIR "/EN_US/wchelp.htl", &toc, &n);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(htmlFindEntry("intro.htm", toc, n), nullptr);
  EXPECT_NE(htmlFindEntry("index.htm", toc, n), nullptr);
  zorFree(toc, trSrcFile, __LINE__);
  std::fclose(f);
}

}  // namespace

namespace {

// The send hooks are free functions with no state of their own, so what they receive is gathered
// here. It must be cleared before a new exchange.
std::string gSent;

int captureSend(htComm_o*, const unsigned char* b, unsigned n) {
  gSent.append(reinterpret_cast<const char*>(b), n);
  return 0;
}
int quietFlush(htComm_o*) { return 0; }

// A log folder whose name leaves no room for the preview file's name: the folder part is
// shortened so that the whole name fits, and the file there is served.
TEST(HttpPreview, ALongLogFolderIsShortenedToFitTheName) {
  // The process id keeps runs in parallel apart; a leftover folder of the same name is removed
  // first.
  const fs::path base = fs::temp_directory_path() / ("zir-prev-" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::path deep = base;
  while (deep.string().size() < 1200) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  // The 'e' folder is never created. The cut at 1268 characters is meant to fall inside its name:
  // with a deep path of 1225, 42 of the 150 letters remain and become the start of a file name in
  // the existing folder.
  const std::string logDir = (deep / std::string(150, 'e')).string() + "/";
  // Guards the setup: a shorter folder would leave room for the name and nothing would be
  // shortened.
  ASSERT_GT(logDir.size(), 1279u - 11u);
  // "zorprev.txt" has 11 characters, so 1268 of the folder plus the name give the full 1279.
  const std::string shortened = logDir.substr(0, 1279 - 11) + "zorprev.txt";
  ASSERT_EQ(shortened.size(), 1279u);
  { std::ofstream(shortened) << "PREVIEW TEXT"; }
  htComm_o* t = new_HtComm(nullptr);
  t->htSend = captureSend;
  t->htFlush = quietFlush;
  gSent.clear();
  {
    DHttpProtocol p(t, "/nowhere/", logDir.c_str(), 1500, 0);
    // No such file exists under the root; the answer has to come from the preview file in the log
    // folder.
    std::string path = "/nowhere/BACLIENT/ownprev.htm";
    EXPECT_EQ(p.SendFile(path), 0);
  }
  // rfind with position 0 tries the start alone, which makes it a test for a prefix.
  EXPECT_EQ(gSent.rfind("HTTP/1.0 200 OK\n", 0), 0u) << gSent.substr(0, 200);
  EXPECT_NE(gSent.find("Content-Length: 12\n\nPREVIEW TEXT"), std::string::npos) << gSent.substr(0, 400);
  fs::remove_all(base);
}

std::vector<size_t> gSendSizes;
std::vector<std::string> gBlocks;

int recordSend(htComm_o*, const unsigned char* b, unsigned n) {
  gSent.append(reinterpret_cast<const char*>(b), n);
  gSendSizes.push_back(n);
  return 0;
}
// The request's blocks, one a receive; nothing once they are all taken.
int blocksRecv(htComm_o*, unsigned char* b, int amount) {
  // A negative count stands for a connection that yields no more data.
  if (gBlocks.empty()) return -1;
  std::string next = gBlocks.front();
  gBlocks.erase(gBlocks.begin());
  // What does not fit in amount is dropped with the block, so test blocks must be smaller than the
  // reader's request.
  const size_t n = std::min(next.size(), static_cast<size_t>(amount));
  std::memcpy(b, next.data(), n);
  return static_cast<int>(n);
}
int noAddress(htComm_o*, char*) { return -1; }

// Clears the recorded output but leaves gBlocks alone, so a test may queue its blocks before
// calling this.
htComm_o* peer() {
  htComm_o* t = new_HtComm(nullptr);
  t->htSend = recordSend;
  t->htRecv = blocksRecv;
  t->htFlush = quietFlush;
  t->htGetCommAddrString = noAddress;
  t->htGetCommAddrStringFromName = noAddress;
  gSent.clear();
  gSendSizes.clear();
  return t;
}

class HttpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zir-files-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The trailing slash lets tests append a file name directly.
  std::string dir() const { return dir_.string() + "/"; }
  fs::path dir_;
};

// A file goes out through the connection's buffer, a block of at most its size a send.
TEST_F(HttpFiles, AFileGoesOutInBlocksOfTheBuffer) {
  std::string body(100000, '\0');
  // i * 7 alone repeats every 256 bytes; adding i / 300 shifts the pattern, so a block sent twice
  // or out of order shows up. At 300 the byte is 2101 & 0xFF = 53.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 300) & 0xFF);
  { std::ofstream(dir() + "applet.jar", std::ios::binary) << body; }
  {
    DHttpProtocol p(peer(), dir().c_str(), "", 1500, 0);
    std::string path = dir() + "applet.jar";
    EXPECT_EQ(p.SendFile(path), 0);
  }
  EXPECT_EQ(gSent, "HTTP/1.0 200 OK\nServer: KVT_HTTP/0.1\nContent-Length: 100000\n\n" + body);
  ASSERT_FALSE(gSendSizes.empty());
  // Equality asks for more than a limit: at least one send filled the buffer, and none exceeded
  // it.
  EXPECT_EQ(*std::max_element(gSendSizes.begin(), gSendSizes.end()), size_t{HT_BUF_SIZE});
}

// A log page announces the length of the body it sends: the escaped text between the tags.
TEST_F(HttpFiles, ALogPageAnnouncesTheLengthOfItsBody) {
  { std::ofstream(dir() + "zorerror.log") << "a<b\n<<\n"; }
  {
    DHttpProtocol p(peer(), dir().c_str(), "", 1500, 1);
    std::string path = dir() + "zorerror.log";
    EXPECT_EQ(p.SendFile(path), 0);
  }
  // The 7 bytes of the log grow to 16 once escaped, and the tags bring the page to 44. That is the
  // length to announce, not the file's size.
  const std::string page = "<BODY>\n<PRE>\na&lt;b\n&lt;&lt;\n</PRE>\n</BODY>\n";
  EXPECT_EQ(gSent, "HTTP/1.0 200 OK\nServer: KVT_HTTP/0.1\nContent-Length: " + std::to_string(page.size()) +
                       "\n\n" + page);
}

// The request as its blocks come: an empty line ends it in any state, and a line that
// comes in two blocks is taken whole.
TEST(HttpRequests, AnEmptyLineEndsTheRequestInAnyState) {
  struct Case {
    std::vector<std::string> blocks;
    // A refused request can still end with 0: the row that opens with an empty line gets a 400 and
    // 0. The last row, whose blocks run out before an empty line, expects 131.
    int result;
    const char* answer;
  } cases[] = {
      {{"GET / HTTP/1.0\r\nHost: zorhost:1581\r\n\r\n"}, 0,
       "HTTP/1.0 302 Redirected\nWWW-Authenticate: Basic\nServer: KVT_HTTP/0.1\n"
       "Location: http://zorhost:1581/BACLIENT\n\n\n"},
      {{"\r\nGET / HTTP/1.0\r\nHost: zorhost\r\n\r\n"}, 0, "HTTP/1.0 400 Bad Request\n"},
      {{"GET / HT", "TP/1.0\r\nHost: zorhost\r\n\r\n"}, 0, "HTTP/1.0 302 Redirected\n"},
      {{"GET / HTTP/1.0\r\nHost: zorhost\r\n"}, 131, "HTTP/1.0 400 Bad Request\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks[0]);
    gBlocks = c.blocks;
    {
      DHttpProtocol p(peer(), "/nowhere/", "", 1500, 0);
      EXPECT_EQ(p.ExecuteProtocol(), c.result);
    }
    EXPECT_EQ(gSent.rfind(c.answer, 0), 0u) << gSent;
  }
}

// The two assertions end the daemon in every build.
TEST(HttpAssertions, AreFatal) {
  // The threadsafe style runs the test again in a new child process instead of going on from a
  // bare fork, so threads in the parent do not matter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // htRecv is left as new_HtComm set it, so the default receive function is what must reject the
  // negative amount. The text is matched against the dying child's error output.
  EXPECT_DEATH(
      {
        htComm_o* t = new_HtComm(nullptr);
        unsigned char b[4];
        t->htRecv(t, b, -1);
      },
      "amount >= 0");
  EXPECT_DEATH(httpSessionThread(nullptr), "htSessArgP != NULL");
}

}  // namespace
