// The acceptor daemon's HTTP service over arbitrary request bytes: the request line and
// header reader, the Host check, the URL classifier and the pages and files it serves
// from a client folder of a few files (a page, a text, a help library with one member, a
// link out of the folder) with a marked file beside the folder.
//
// First input byte: bits 0-5 the size of the pieces the request arrives in (0: all at
// once), bit 6 whether log files may be viewed.  The rest is what the peer sends.
//
// Properties: an answer begins with an HTTP/1.0 status line; nothing of the file beside
// the folder is ever sent; a name the classifier takes for a file or a help library is
// relative and holds no "..".
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/nls/nlcat.h"
#include "common/ut/base/byteorder.h"
#include "diagent/zir/zirhttp.h"
#include "diagent/zir/zirurl.h"
#include "fuzz/fuzz_util.h"

namespace {

// The content of the files beside the folder.  It holds NULs, which no text the service
// echoes from a request can (a request's texts go out as C strings), so only those
// files' own bytes can bring it into an answer.
constexpr char kMarkBytes[] = "OUTSIDE\0THE\0CLIENT\0FOLDER";
const std::string kOutsideMark(kMarkBytes, sizeof kMarkBytes - 1);

struct Peer {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0, piece = 0;
  std::string sent;
} gPeer;

int peerRecv(htComm_o*, unsigned char* b, int amount) {
  if (gPeer.at >= gPeer.size || amount <= 0) return -1;  // the peer has closed
  size_t n = gPeer.size - gPeer.at;
  if (gPeer.piece && n > gPeer.piece) n = gPeer.piece;
  if (n > static_cast<size_t>(amount)) n = static_cast<size_t>(amount);
  std::memcpy(b, gPeer.data + gPeer.at, n);
  gPeer.at += n;
  return static_cast<int>(n);
}
int peerSend(htComm_o*, const unsigned char* b, unsigned n) {
  gPeer.sent.append(reinterpret_cast<const char*>(b), n);
  return 0;
}
int peerFlush(htComm_o*) { return 0; }
int peerTerm(htComm_o*) { return 0; }
int peerAddress(htComm_o*, char* b) {
  std::strcpy(b, "127.0.0.1");
  return 0;
}

// The help library: a count, one table entry, the member's bytes.
std::string helpLibrary() {
  const std::string body = "<html>help page</html>\n";
  dsDirentry_t e{};
  std::snprintf(e.name, sizeof e.name, "%s", "index.htm");
  const unsigned offset = 2 + sizeof e;
  auto le16 = [](unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
  };
  le16(e.offsetHigh, 0);
  le16(e.offsetLow, offset);
  le16(e.lengthHigh, 0);
  le16(e.lengthLow, static_cast<unsigned>(body.size()));
  std::string lib(2, '\0');
  lib[0] = 1;
  lib.append(reinterpret_cast<const char*>(&e), sizeof e);
  return lib + body;
}

const std::string& clientFolder() {
  static std::string dir;
  if (dir.empty()) {
    const std::string& root = zorfuzz::TempDir("zirhttp");
    dir = root + "/client";
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/EN_US").c_str(), 0700);
    mkdir((dir + "/images").c_str(), 0700);
    const std::string page = "<html>index</html>\n", text = "a text\n", log = "a log line\n";
    zorfuzz::WriteFile(dir + "/index.htm", page.data(), page.size());
    zorfuzz::WriteFile(dir + "/readme.txt", text.data(), text.size());
    zorfuzz::WriteFile(dir + "/images/a.gif", text.data(), text.size());
    zorfuzz::WriteFile(dir + "/zorerror.log", log.data(), log.size());
    const std::string lib = helpLibrary();
    zorfuzz::WriteFile(dir + "/EN_US/wchelp.htl", lib.data(), lib.size());
    zorfuzz::WriteFile(root + "/secret.htm", kOutsideMark.data(), kOutsideMark.size());
    zorfuzz::WriteFile(root + "/zorprev.txt", kOutsideMark.data(), kOutsideMark.size());
    if (symlink((root + "/secret.htm").c_str(), (dir + "/link.htm").c_str()) != 0) abort();
  }
  return dir;
}

// A name the classifier hands on as one to open.
void checkName(const std::string& name) {
  if (name.empty()) return;
  if (name[0] == '/' || name.find("..") != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  static nlsObject_t* nls = newDefaultNlsGlobalObject();
  (void)nls;
  const std::string& dir = clientFolder();
  const int viewFlag = (data[0] >> 6) & 1;
  gPeer = Peer{};
  gPeer.data = data + 1;
  gPeer.size = size - 1;
  gPeer.piece = data[0] & 0x3F;

  htComm_o* t = new_HtComm(nullptr);
  if (!t) return 0;
  t->htRecv = peerRecv;
  t->htSend = peerSend;
  t->htFlush = peerFlush;
  t->htTerm = peerTerm;
  t->htGetCommAddrString = peerAddress;
  t->htGetCommAddrStringFromName = peerAddress;
  auto http = std::make_unique<DHttpProtocol>(t, dir.c_str(), dir.c_str(), 1581, viewFlag);
  http->ExecuteProtocol();
  if (!gPeer.sent.empty() && gPeer.sent.rfind("HTTP/1.0 ", 0) != 0) __builtin_trap();
  if (gPeer.sent.find(kOutsideMark) != std::string::npos) __builtin_trap();

  // The classifier alone, over the request's URL and over the whole input as one.
  for (std::string url : {http->url(), std::string(reinterpret_cast<const char*>(data + 1), size - 1)}) {
    reqFunc_t kind = reqInvalid;
    std::string login, token, resource;
    htParseUrl(url, &kind, login, token, resource, viewFlag);
    if (kind == reqFile) checkName(resource);
    if (kind == reqMember || kind == reqBAMember || kind == reqHSMMember) {
      const size_t colon = resource.find(':');
      if (colon == std::string::npos) __builtin_trap();
      checkName(resource.substr(0, colon));
    }
    if (isFileNameValid(url, viewFlag)) checkName(url);
  }
  return 0;
}
