// The acceptor daemon's HTTP service.
#include "diagent/zir/zirhttp.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/com/acceptor.h"
#include "common/com/commfunc.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optmgr.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/thrd/thrmgr.h"
#include "common/unx/net/pssocket.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/agent/dilisten.h"
#include "diagent/unx/psdiinit.h"

namespace {

// The status lines leave the header open, so that a Content-Length or Location line can still
// follow; entity_header or the blank line after Content-Length closes it.
const char* const response_header[] = {"HTTP/1.0 200 OK\n", "Server: KVT_HTTP/0.1\n"};
const char* const entity_header[] = {"\n\n"};
// The attachment disposition makes a browser store the text as zorprev.txt instead of showing it.
const char* const preview_header[] = {
    "HTTP/1.0 200 OK\n", "Server: KVT_HTTP/0.1\n",
    "Content-type: application/force-download\r\nContent-Disposition: attachment; filename=zorprev.txt\r\n"
    "Content-Transfer-Encoding: binary\r\n"};
// DetermineWhatToSend adds the Location line after these, then closes the header.
const char* const redirect_header[] = {"HTTP/1.0 302 Redirected\n", "WWW-Authenticate: Basic\n",
                                       "Server: KVT_HTTP/0.1\n"};
const char* const bad_request[] = {"HTTP/1.0 400 Bad Request\n",
                                   "Server: KVT_HTTP/0.1\n",
                                   "Content-type: text/html\n",
                                   "\n\n",
                                   "<HEAD><TITLE>400 Bad Request</TITLE></HEAD>\n",
                                   "<BODY><H1>400 Bad Request</H1>\n",
                                   "The request is not recognized by this server.\n",
                                   "</BODY>\n"};
const char* const file_not_found[] = {"HTTP/1.0 404 Not Found\n",
                                     "Server: KVT_HTTP/0.1\n",
                                     "Content-type: text/html\n",
                                     "\n\n",
                                     "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n",
                                     "<BODY><H1>404 Not Found</H1>\n",
                                     "The requested URL was not found on this server.\n",
                                     "</BODY>\n"};
const char* const notImplemented_response[] = {"HTTP/1.0 501 Not Implemented\n",
                                       "Server: KVT_HTTP/0.1\n",
                                       "Content-type: text/html\n",
                                       "\n\n",
                                       "<HEAD><TITLE>501 Not Implemented</TITLE></HEAD>\n",
                                       "<BODY><H1>501 Not Implemented</H1>\n",
                                       "The requested method is not implemented on this server.\n",
                                       "</BODY>\n"};
const char* const internal_error[] = {"HTTP/1.0 500 Internal Error\n",
                                      "Server: KVT_HTTP/0.1\n",
                                      "Content-type: text/html\n",
                                      "\n\n",
                                      "<HEAD><TITLE>500 Internal Error</TITLE></HEAD>\n",
                                      "<BODY><H1>500 Internal Error</H1>\n",
                                      "The server encountered an unexpected condition ",
                                      "which prevented it from fulfilling the request.\n",
                                      "</BODY>\n"};
// Both tag groups count towards the announced length of a log page, which SendFile takes from
// these arrays, so a change here needs no second edit.
const char* const htmlPRE_TagStart[] = {"<BODY>\n", "<PRE>\n"};
const char* const htmlPRE_TagEnd[] = {"</PRE>\n", "</BODY>\n"};
const char kApplet[] = "COM.qrn.storage.vorn.cadmin.clientgui.DZorApplet.class";

// Expands to two arguments, the array and its element count. It works on true arrays only; a
// pointer would give a wrong count.
#define LINES(a) a, static_cast<unsigned>(sizeof(a) / sizeof((a)[0]))

// How long a peer may keep the daemon waiting for the next bytes of its request.
constexpr int kReadWaitMs = 30000;

// A request line or a request longer than its limit; a Host header too long or holding
// characters a host and port do not have.
constexpr int kRcTooLong = RC_NAME_TOO_LONG;
constexpr int kRcBadHost = COMM_RC_NO_HOST;
// The longest file name served.
constexpr size_t kFileNameMax = 1279;

// The IPv4 socket is preferred and the IPv6 one taken when that is negative; the result is
// negative when neither is open. The atomic loads allow another thread to change the descriptors
// meanwhile.
int socketOf(Comm_p* c) {
  if (!c) return -1;
  const int s4 = __atomic_load_n(&c->tcp.sock4, __ATOMIC_SEQ_CST);
  return s4 >= 0 ? s4 : __atomic_load_n(&c->tcp.sock6, __ATOMIC_SEQ_CST);
}

// A broken assertion ends the daemon in every build.
[[noreturn]] void fatalAssertion(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The length of a log page's body: the file's first size bytes, each "<" as "&lt;",
// between the two tags; -1 when the file cannot be read.
long long logPageLength(int fd, off_t size, long long tags, unsigned char* b) {
  // Starts from the 28 bytes of the tags (13 opening, 15 closing). A file of 100 bytes with two
  // "<" then gives 28 + 100 + 2 * 3 = 134, since "&lt;" is three bytes longer than the character
  // it replaces.
  long long length = tags;
  for (off_t left = size; left > 0;) {
    const ssize_t n = read(fd, b, static_cast<size_t>(std::min<off_t>(left, off_t{HT_BUF_SIZE})));
    if (n <= 0) break;
    length += n + 3 * std::count(b, b + n, '<');
    left -= n;
  }
  // SendFile reads the same descriptor again to send the text, so it has to stand at the start
  // once more.
  return lseek(fd, 0, SEEK_SET) == 0 ? length : -1;
}

// Adds up bytes without the terminating zeros, as SendStaticResponse sends them.
long long linesLength(const char* const* lines, unsigned count) {
  long long n = 0;
  for (unsigned i = 0; i < count; ++i) n += static_cast<long long>(std::strlen(lines[i]));
  return n;
}

int htTerm(htComm_o* self) {
  int rc = commClose(self->comm);
  if (rc != 0) TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Error %d closing the ht session\n", rc);
  return rc;
}

int htSend(htComm_o* self, const unsigned char* b, unsigned n) {
  int rc = commWrite(self->comm, const_cast<unsigned char*>(b), n);
  if (rc != 0) TRACE_VA(TR_COMM, trSrcFile, __LINE__, "Error %d sending ht request\n", rc);
  return rc;
}

// Returns the number of bytes read, or -1 after logging. It may return 0 when the read reports
// neither data nor an error; ReceiveBuffer treats that as a failure too.
int htRecv(htComm_o* self, unsigned char* b, int amount) {
  if (amount < 0) fatalAssertion("amount >= 0");
  if (amount == 0) return 0;
  // A peer that sends nothing more does not hold the connection's thread forever, nor
  // one that trickles its request past the connection's deadline.
  const int s = socketOf(self->comm);
  // Without an open socket the wait is skipped and the read itself decides the outcome.
  if (s >= 0) {
    int waitMs = kReadWaitMs;
    // A deadline of 0 means none, and the full 30 seconds apply. With 5000 ms left the wait is
    // 5000; with the deadline past it is clamped to 0, and the request fails without a poll.
    if (const int64_t deadline = self->comm->tcp.recvDeadlineMs; deadline != 0)
      waitMs = static_cast<int>(std::clamp<int64_t>(deadline - psSteadyMs(), 0, kReadWaitMs));
    pollfd p{s, POLLIN, 0};
    if (waitMs <= 0 || poll(&p, 1, waitMs) <= 0) {
      LogMsg("Error 0 receiving ht request\n");
      return -1;
    }
  }
  int rc = 0;
  // Takes what has arrived rather than waiting for the full amount, as a request's length is not
  // known beforehand.
  int n = commReadAvailable(self->comm, b, static_cast<unsigned>(amount), &rc);
  if (n < 0 || (n == 0 && rc != 0)) {
    char text[64];
    std::snprintf(text, sizeof text, "Error %d receiving ht request\n", rc);
    LogMsg(text);
    return -1;
  }
  return n;
}

int htFlush(htComm_o* self) {
  int rc = commFlush(self->comm, nullptr, 0);
  if (rc != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Error %d flushing ht response\n", rc);
    LogMsg(text);
  }
  return rc;
}

int htGetCommMethod(htComm_o* self) { return self->comm ? self->comm->method : 0; }

// Turns the true-on-success answer of commGetValue into the 0 or -1 used by this table.
int htGetCommAddrString(htComm_o* self, char* b) { return commGetValue(self->comm, COMM_ADDR_STRING, b) ? 0 : -1; }

// b works both ways: the caller puts the host name in and finds the address there afterwards.
int htGetCommAddrStringFromName(htComm_o* self, char* b) {
  return commGetValue(self->comm, TCP_HOST_TO_IPADDRESS_STRING, b) ? 0 : -1;
}

// Formats a catalogue message into a string. No text gives an empty string, and trailing newlines
// are dropped so that the text fits inside a title or a log line that adds its own.
std::string catalogueText(unsigned msg, ...) {
  char* t = nullptr;
  va_list ap;
  va_start(ap, msg);
  nlvsprintf(&t, msg, ap);
  va_end(ap);
  std::string s = t ? t : "";
  // nlvsprintf allocates the text, and the string holds a copy by now.
  if (t) zorFree(t, trSrcFile, __LINE__);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// "/opt/x" becomes "/opt/x/", while an empty folder stays empty: turned into "/", it would name
// the root folder, and SendFile could no longer tell that no log folder is set.
std::string withSlash(const char* dir) {
  std::string d = dir ? dir : "";
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

// Letters, digits, dot and hyphen pass; colon and percent pass only inside brackets, for IPv6
// addresses and their zone. Quotes, angle brackets and blanks are refused, which matters because
// the pages print the host unescaped.
bool hostChars(const std::string& s, bool v6) {
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || (v6 && (c == ':' || c == '%'))))
      return false;
  return !s.empty();
}

// One to five digits: "1581" passes, an empty text and "123456" do not.
bool portChars(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// What one connection's thread has to give back at its end. httpSessionThread fills it, and
// httpSessionThreadCleanup releases the protocol object, the pool and the record itself.
struct CleanUp {
  DHttpProtocol* protocol;
  int pool;
};

}  // namespace

// Builds the table of calls through which DHttpProtocol reaches its connection, so that another
// transport can take its place. The table refers to comm without owning it; null means no memory.
htComm_o* new_HtComm(Comm_p* comm) {
  auto* h = static_cast<htComm_o*>(zorCalloc(1, sizeof(htComm_o), trSrcFile, __LINE__));
  if (!h) return nullptr;
  h->htTerm = htTerm;
  h->htSend = htSend;
  h->htRecv = htRecv;
  h->htFlush = htFlush;
  h->htGetCommMethod = htGetCommMethod;
  h->htGetCommAddrString = htGetCommAddrString;
  h->htGetCommAddrStringFromName = htGetCommAddrStringFromName;
  h->comm = comm;
  return h;
}

// Frees the table only. Closing the connection is the work of htTerm, called through EndProtocol
// beforehand.
void delete_HtComm(htComm_o* ht) {
  if (!ht) return;
  // The communication object lives in the connection's pool, released with it.
  zorFree(ht, trSrcFile, __LINE__);
}

// Accepts a name or a bracketed IPv6 address, each with an optional port: "node1", "node1:1581"
// and "[::1]:1581" pass.
int htHostAcceptable(const std::string& v) {
  // An empty Host value counts as acceptable and leaves the host names empty.
  if (v.empty()) return 1;
  if (v[0] == '[') {
    const size_t close = v.find(']');
    // The part between the brackets is checked alone; "[]" fails because hostChars refuses an
    // empty text.
    if (close == std::string::npos || !hostChars(v.substr(1, close - 1), true)) return 0;
    const std::string rest = v.substr(close + 1);
    // After the bracket there may be nothing or a colon and a port: "[::1]:1581" leaves ":1581",
    // while "[::1]x" is refused.
    return rest.empty() || (rest[0] == ':' && portChars(rest.substr(1)));
  }
  const size_t colon = v.find(':');
  if (colon == std::string::npos) return hostChars(v, false);
  // The split is at the first colon, so an IPv6 address without brackets fails: "::1" leaves an
  // empty name before it.
  return hostChars(v.substr(0, colon), false) && portChars(v.substr(colon + 1));
}

// Wraps the connection in a table of its own. Both folders get their closing slash here, because
// later code simply appends file names to them.
DHttpProtocol::DHttpProtocol(Comm_p* comm, const char* clientDirectory, const char* logDirectory, int tcpPort,
                             int viewFlag)
    : transport_(new_HtComm(comm)),
      clientDir_(withSlash(clientDirectory)),
      logDir_(withSlash(logDirectory)),
      tcpPort_(tcpPort),
      viewFlag_(viewFlag) {}

// Takes over a ready transport: the destructor frees it with zorFree, so it must come from the
// same allocator and not be freed by the caller.
DHttpProtocol::DHttpProtocol(htComm_o* transport, const char* clientDirectory, const char* logDirectory, int tcpPort,
                             int viewFlag)
    : transport_(transport),
      clientDir_(withSlash(clientDirectory)),
      logDir_(withSlash(logDirectory)),
      tcpPort_(tcpPort),
      viewFlag_(viewFlag) {}

// Releases the transport table without closing the connection; EndProtocol must run first where a
// close is wanted.
DHttpProtocol::~DHttpProtocol() { delete_HtComm(transport_); }

int DHttpProtocol::EndProtocol() { return transport_ ? transport_->htTerm(transport_) : 0; }

// The last parameter, the conversion flag, has no effect here and stays for the callers' sake.
int DHttpProtocol::SendBuffer(const unsigned char* bytes, unsigned long length, int) {
  // The server code set is ASCII, as this host's: the conversion leaves the bytes as they are.
  int rc = transport_->htSend(transport_, bytes, static_cast<unsigned>(length));
  if (rc != 0) TRACE_VA(TR_COMM, trSrcFile, __LINE__, "SendBuffer: Error writing to http socket.\n");
  return rc;
}

// Copies the text into buf_ and sends at most HT_BUF_SIZE bytes of it. Any data a caller holds in
// buf_ is overwritten, and the same goes for sendf and SendStaticResponse, which end up here.
int DHttpProtocol::SendBuffer(const std::string& text, int convert) {
  const size_t n = text.size() < size_t{HT_BUF_SIZE} ? text.size() : size_t{HT_BUF_SIZE};
  std::memcpy(buf_, text.data(), n);
  return SendBuffer(buf_, n, convert);
}

// Stops at the first line that fails and returns its code, so callers can chain replies on a zero
// result.
int DHttpProtocol::SendStaticResponse(const char* const* lines, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    int rc = SendBuffer(std::string(lines[i]), 1);
    if (rc != 0) {
      TRACE_VA(TR_COMM, trSrcFile, __LINE__, "SendStaticResponse: Error writing to http socket.\n");
      return rc;
    }
  }
  return 0;
}

// The formatted text is cut at 4095 characters, so larger contents have to go out in several
// calls. Arguments are printed as they stand, without any HTML escaping.
int DHttpProtocol::sendf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char text[4096];
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return SendBuffer(std::string(text), 1);
}

// The peer stays an empty string when its address cannot be had; the connection is logged all the
// same.
void DHttpProtocol::logConnection() {
  char peer[96] = "";
  transport_->htGetCommAddrString(transport_, peer);
  char* t = nullptr;
  nlLogMessage(&t, 3006, peer);
  if (t) zorFree(t, trSrcFile, __LINE__);
}

// Replaces text with the next bytes received, however few. Nothing received is an error, as the
// request is still incomplete whenever this is called.
int DHttpProtocol::ReceiveBuffer(std::string& text) {
  int n = transport_->htRecv(transport_, buf_, HT_BUF_SIZE - 1);
  if (n <= 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error reading http request.\n");
    return -1;
  }
  // The length is given explicitly, so a zero byte in the request does not cut the block short.
  text.assign(reinterpret_cast<char*>(buf_), static_cast<size_t>(n));
  return 0;
}

// Reads the request line while state_ is 0, then header lines. "GET /BACLIENT HTTP/1.0" gives the
// method "GET" and the URL "/BACLIENT"; the version is ignored. Host is the only header looked at.
int DHttpProtocol::ProcessLine(std::string& line) {
  if (state_ == 0) {
    // Each position falls to npos once the one before it did, so a line with only a method, or
    // only blanks, leaves an empty URL instead of reading past the end.
    size_t a = line.find_first_not_of(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a);
    method_ = a == std::string::npos ? "" : line.substr(a, b == std::string::npos ? std::string::npos : b - a);
    size_t c = b == std::string::npos ? b : line.find_first_not_of(' ', b);
    size_t d = c == std::string::npos ? c : line.find(' ', c);
    url_ = c == std::string::npos ? "" : line.substr(c, d == std::string::npos ? std::string::npos : d - c);
    state_ = 1;
    // The state has moved on by now, but GetRequest stops at the error and the request is not
    // served.
    return url_.size() > HT_URL_MAX ? kRcTooLong : 0;
  }
  const size_t colon = line.find(':');
  std::string name = line.substr(0, colon);
  // Blanks are taken out of the name, so "Host :" is recognised as well; a line without a colon
  // becomes a name with an empty value.
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
  // Blanks and tabs around the value go. The colon found is the first one, so the one before a
  // port stays in the value.
  const size_t s = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t");
  value = s == std::string::npos ? "" : value.substr(s, e - s + 1);
  if (strcasecmp(name.c_str(), "host") == 0) {
    if (value.size() > HT_HOST_MAX) return kRcBadHost;
    // Only a host and port in their own characters are taken: the value goes into the
    // pages and the redirect as it stands.
    if (!htHostAcceptable(value)) return kRcBadHost;
    // host_ keeps the port for links and redirects, while hostName_ holds the bare name for the
    // address lookup.
    host_ = value;
    if (!value.empty() && value[0] == '[') {
      // "[::1]:1581" is cut before the closing bracket to "[::1", and without the opening one
      // gives "::1".
      std::string h = value.substr(0, value.find(']'));
      h.erase(std::remove(h.begin(), h.end(), '['), h.end());
      hostName_ = h;
    } else {
      // "node1:1581" gives "node1"; without a colon the whole value is taken.
      hostName_ = value.substr(0, value.find(':'));
    }
    if (hostName_.size() > HT_HOST_NAME_MAX) return kRcBadHost;
  }
  return 0;
}

// Collects blocks until an empty line ends the header. state_ goes from 0 to 1 with the request
// line and to 3 with the empty line; an error leaves it where it was and ends the reading.
int DHttpProtocol::GetRequest() {
  while (state_ < 3) {
    std::string block;
    int rc = ReceiveBuffer(block);
    if (rc != 0) return rc;
    // A line may end in a later block than it began: it is taken whole, since split at
    // the block's end a request whose line came in two segments would be answered for a
    // cut URL and a made-up header (a plainly wrong answer).
    pending_ += block;
    // Bounds the bytes not yet split into lines, the new block included, so a peer that never
    // sends a newline cannot make the daemon's memory grow.
    if (pending_.size() > HT_BUF_SIZE * 4) return kRcTooLong;
    size_t at;
    // One block may hold many lines; each is cut off the front, and an unfinished rest waits in
    // pending_.
    while (state_ < 3 && (at = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, at);
      pending_.erase(0, at + 1);
      // Lines may end in CR LF or LF alone. Without this step the empty line of a CR LF request
      // would not look empty and the loop would wait for more.
      line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
      // An empty line that comes first also ends the request; the method is then empty and
      // ProcessRequest answers 400.
      if (line.empty()) {
        state_ = 3;  // no body is ever read
        continue;
      }
      rc = ProcessLine(line);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// Order matters: the installed components are learned first, as the hub pages and the redirect
// depend on them, then the request is read whole, and only then is an answer chosen.
int DHttpProtocol::ExecuteProtocol() {
  TRACE_VA(TR_VERBINFO, trSrcFile, __LINE__, "ExecuteProtocol(%p): Starting new HTTP Protocol Session.\n",
           static_cast<void*>(this));
  short mask = 0, count = 0;
  psdiGetInstalledComponents(&mask, &count);
  installed_ = static_cast<uint16_t>(mask);
  installedCount_ = static_cast<uint16_t>(count);
  int rc = GetRequest();
  // A request read whole is served; one that did not come in time is logged as such.  A
  // peer that reads none of the answer for as long as a request may take to come ends
  // its connection and frees its thread.
  if (rc == 0) {
    diConnectionIdentified();
    if (transport_->comm) transport_->comm->tcp.sendLimitSeconds = DI_IDENTIFY_SECONDS;
  }
  if (rc != 0) {
    // Only these two codes have a message of their own; a failed read was already logged by
    // ReceiveBuffer.
    if (rc == kRcBadHost || rc == kRcTooLong) {
      const std::string t = catalogueText(rc == kRcBadHost ? 7501 : 7502);
      LogMsg((t + "\n").c_str());
    }
    // The peer gets a 400 whatever went wrong, and the caller sees RC_UNEXPECTED instead of the
    // particular code.
    SendStaticResponse(LINES(bad_request));
    transport_->htFlush(transport_);
    return RC_UNEXPECTED;
  }
  return ProcessRequest();
}

// Answers exactly one request. Failures while sending do not reach the caller: the result is 0
// once an answer was tried.
int DHttpProtocol::ProcessRequest() {
  if (strcasecmp(method_.c_str(), "GET") == 0) {
    reqFunc_t kind = reqInvalid;
    std::string login, token, resource;
    // viewFlag_ is 1 when the options select client view 1 and is handed to the URL parser
    // unchanged.
    htParseUrl(url_, &kind, login, token, resource, viewFlag_);
    // Whatever the URL gave as login and token is dropped here, so the hub pages carry both as
    // empty values and nothing from the URL is echoed into them.
    login.clear();
    token.clear();
    // The client folder goes in front of the resource for files and help members alike; the other
    // kinds ignore the path.
    std::string path = clientDir_ + resource;
    switch (kind) {
      case reqMainHub: SendMainHub(login, token); break;
      case reqBAHub: SendBAHub(login, token); break;
      case reqHSMHub: SendHSMHub(login, token); break;
      case reqFile: SendFile(path); break;
      // The three member kinds differ for the parser only and are served alike.
      case reqMember:
      case reqBAMember:
      case reqHSMMember: SendMember(path); break;
      case reqRoot: DetermineWhatToSend(login, token); break;
      case reqPreview: SendPreviewHtml(); break;
      default: SendStaticResponse(LINES(bad_request)); break;
    }
  } else if (strcasecmp(method_.c_str(), "POST") == 0 || strcasecmp(method_.c_str(), "HEAD") == 0) {
    SendStaticResponse(LINES(notImplemented_response));
  } else {
    SendStaticResponse(LINES(bad_request));
  }
  // Sent bytes may still wait in the communication buffer, so every kind of answer ends with a
  // flush.
  transport_->htFlush(transport_);
  return 0;
}

// Each step runs only while rc is 0, so after a failed send the rest of the page is skipped and
// the first error is returned.
int DHttpProtocol::SendMainHub(std::string&, std::string&) {
  logConnection();
  int rc = SendStaticResponse(LINES(response_header));
  if (!rc) rc = SendStaticResponse(LINES(entity_header));
  if (!rc) rc = sendf("<title>%s</title>\n<meta name=\"pragma\" Content=\"no-cache\">\n", catalogueText(15322).c_str());
  if (!rc) rc = sendf("<body bgcolor=#FFFFFF bgproperties=fixed>\n");
  if (!rc) rc = sendf("<p><img src=wchelp/images/bannerx.gif>\n");
  // Bit 1 of the mask stands for the backup-archive client and bit 2 for the HSM client. A mask of
  // 1 therefore gives one link and one "Not installed" line.
  if (!rc)
    rc = installed_ & 1 ? sendf("<p><A HREF=%s>Korvault Backup/Archive client</A>\n", "BACLIENT")
                        : sendf("<p>Korvault Backup/Archive client - Not installed\n");
  if (!rc)
    rc = installed_ & 2 ? sendf("<p><A HREF=%s>Korvault HSM client</A>\n", "HSMCLIENT")
                        : sendf("<p>Korvault HSM client - Not installed\n");
  if (!rc) rc = sendf("</body>\n");
  return rc;
}

// Writes the applet's parameters and belongs between the opening and closing applet tags. hostName
// is the bare name, host the form with the port.
int DHttpProtocol::SetParameters(const char* loginId, const char* token, const char* hostName, const char* host) {
  char address[96] = "";
  std::snprintf(address, sizeof address, "%s", hostName);
  // The buffer starts with the name and should come back with the address. After a failure it may
  // hold neither, so the name is put back and the applet gets something to connect to.
  if (transport_->htGetCommAddrStringFromName(transport_, address) != 0 || !address[0])
    std::snprintf(address, sizeof address, "%s", hostName);
  // The applet loads its classes from this HTTP port, hence the host with its port, but talks to
  // the daemon on the TCP port given next.
  int rc = sendf("<PARAM NAME=codebase VALUE=\"http://%s/\">\n", host);
  if (!rc) rc = sendf("<PARAM NAME=tcpp VALUE=\"%d\">\n", tcpPort_);
  if (!rc) rc = sendf("<PARAM NAME=agent_machine VALUE=\"%s\">\n", address);
  if (!rc) rc = sendf("<PARAM NAME=loginID VALUE=\"%s\">\n", loginId);
  // The password parameter always goes out empty.
  if (!rc) rc = sendf("<PARAM NAME=loginPW VALUE=\"\">\n");
  if (!rc) rc = sendf("<PARAM NAME=sec_token VALUE=\"%s\">\n", token);
  if (!rc) rc = sendf("<PARAM NAME=version VALUE=\"%d.%d.%d.%d.%s\">\n", 7, 1, 1, 0, "");
  if (!rc) rc = sendf("<PARAM NAME=platform_name VALUE=\"%s\">\n", "SUN SOLARIS");
  if (!rc) rc = sendf("<PARAM NAME = \"code\" VALUE =\"%s\">\n", kApplet);
  if (!rc) rc = sendf("<PARAM NAME = \"width\" VALUE =\"760\">\n<PARAM NAME = \"height\" VALUE =\"600\">\n");
  if (!rc) rc = sendf("<PARAM NAME = \"archive\" VALUE =\"/zor.jar\">\n");
  return rc;
}

// Without a Host header both names are empty and so are the values made from them.
int DHttpProtocol::SendBAHub(std::string& loginId, std::string& token) {
  logConnection();
  int rc = SendStaticResponse(LINES(response_header));
  if (!rc) rc = SendStaticResponse(LINES(entity_header));
  if (!rc)
    rc = sendf("<html>\n<head>\n<title>%s</title>\n<meta name=\"pragma\" Content=\"no-cache\">\n</head>\n<body>\n",
               catalogueText(15322).c_str());
  if (!rc)
    rc = sendf("<APPLET CODE=\"%s\" ARCHIVE=\"/zor.jar\" WIDTH=760 HEIGHT=600 alt=\"Java Applet failed to load.  "
               "Please ensure that the Java Plugin is correctly installed.\"> \n",
               kApplet);
  // The parameters must go out before the closing tag below; the catalogue text inside the element
  // is what a browser without applet support shows.
  if (!rc) rc = SetParameters(loginId.c_str(), token.c_str(), hostName_.c_str(), host_.c_str());
  if (!rc) rc = sendf("<p>\n%s</p>\n</APPLET>\n", catalogueText(8005, 7).c_str());
  if (!rc) rc = sendf("</body>\n</html>\n");
  return rc;
}

// Writes its few parameters itself instead of using SetParameters: this page names neither a host
// nor a code base.
int DHttpProtocol::SendHSMHub(std::string& loginId, std::string& token) {
  logConnection();
  int rc = SendStaticResponse(LINES(response_header));
  if (!rc) rc = SendStaticResponse(LINES(entity_header));
  if (!rc) rc = sendf("<title>Korvault Web HSM Client</title>\n<meta name=\"pragma\" Content=\"no-cache\">\n");
  if (!rc) rc = sendf("<applet code=\"%s\"  archive=\"/zor.jar\" width=415 height=350>\n", kApplet);
  if (!rc) rc = sendf("<param name=tcpp value=\"%d\">\n", tcpPort_);
  if (!rc) rc = sendf("<param name=loginID value=\"%s\">\n", loginId.c_str());
  if (!rc) rc = sendf("<param name=sec_token value=\"%s\">\n", token.c_str());
  if (!rc) rc = sendf("<param name=version value=\"%d.%d.%d.%d.%s\">\n", 7, 1, 1, 0, "");
  if (!rc) rc = sendf("<param name=platform_name value=\"%s\">\n", "SUN SOLARIS");
  if (!rc) rc = sendf("</applet>\n");
  return rc;
}

int DHttpProtocol::SendPreviewHtml() { return SendStaticResponse(LINES(preview_header)); }

int DHttpProtocol::DetermineWhatToSend(std::string&, std::string&) {
  const char* target = "MAIN";
  if (installedCount_ == 1) {
    if (installed_ & 1) target = "BACLIENT";
    else if (installed_ & 2) target = "HSMCLIENT";
    else return RC_UNEXPECTED;
  }
  int rc = SendStaticResponse(LINES(redirect_header));
  if (!rc) rc = sendf("Location: %s://%.64s/%s\n", "http", host_.c_str(), target);
  // The blank line has to follow Location, or that line would no longer belong to the header.
  if (!rc) rc = SendStaticResponse(LINES(entity_header));
  return rc;
}

int DHttpProtocol::SendErrorMsg() {
  int rc = SendStaticResponse(LINES(response_header));
  if (!rc) rc = SendStaticResponse(LINES(entity_header));
  if (!rc) rc = sendf("<title>%s</title>\n", catalogueText(15322).c_str());
  if (!rc) rc = sendf("<html>\n\t<body>\n\t\t%s\t</body>\n</html>\n", catalogueText(1252).c_str());
  return rc;
}

// Compares the piece between the first and second dot with "htm", ignoring case: "help.htm" gives
// 1, "help.html" gives 0, and so does a name without a dot.
int DHttpProtocol::IsFileConvertCandidate(const std::string& path) {
  const size_t a = path.find('.');
  if (a == std::string::npos) return 0;
  const size_t b = path.find('.', a + 1);
  const std::string second = path.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  return strcasecmp(second.c_str(), "htm") == 0 ? 1 : 0;
}

// Opens path for reading when its real location lies beneath root, else returns -1. An empty root
// means the working folder. The caller closes the descriptor.
int DHttpProtocol::openUnder(const std::string& path, const std::string& root) {
  char realRoot[PATH_MAX], realPath[PATH_MAX];
  const std::string r = root.empty() ? "." : root;
  // Resolving both names removes "..", "." and symbolic links before they are compared. realpath
  // needs an existing file, so a missing one fails here.
  if (!realpath(r.c_str(), realRoot) || !realpath(path.c_str(), realPath)) return -1;
  std::string base = realRoot;
  // The slash keeps a neighbour with the same beginning out: "/opt/zor/" does not match
  // "/opt/zorx/a".
  if (base.back() != '/') base += '/';
  if (std::strncmp(realPath, base.c_str(), base.size()) != 0) return -1;
  // The resolved name is opened, not the one asked for. O_NOFOLLOW refuses it if its last part has
  // become a link since it was resolved.
  int fd = open(realPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  // The test is made on the open descriptor, so it concerns the very file to be read; folders and
  // devices are refused.
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}

// Serves a file in one of three ways: as it stands, as a log page with "<" escaped between PRE
// tags, or as the preview download. The length is fixed before the header goes out, and the body
// is then read from the same descriptor.
int DHttpProtocol::SendFile(std::string& path) {
  int convert = IsFileConvertCandidate(path);
  // ".log" anywhere but at the very start selects the log page, so "dsierror.log.1" counts too.
  const size_t logAt = path.find(".log");
  const bool logMode = logAt != std::string::npos && logAt > 0;
  const size_t prevAt = path.find("ownprev");
  const bool preview = prevAt != std::string::npos && prevAt > 0;
  std::string file = path, root = clientDir_;
  // The requested path only selects the preview; the file served has a fixed name, in the log
  // folder when one is set and otherwise in the client folder.
  if (preview) {
    static const std::string kPreviewFile = "zorprev.txt";
    root = !logDir_.empty() ? logDir_ : clientDir_;
    // The folder part gives way so that the whole name fits; the name is then served from
    // beneath the folder it names.
    if (root.size() > kFileNameMax - kPreviewFile.size()) root.resize(kFileNameMax - kPreviewFile.size());
    file = root + kPreviewFile;
    // After a cut the folder part may end inside a name: "/logs/da" gives "/logs/dazorprev.txt",
    // whose folder is "/logs/". The root is taken anew from the finished name so that both agree.
    root = file.substr(0, file.rfind('/') + 1);
    convert = 1;
  }
  if (file.size() > kFileNameMax) file = file.substr(0, kFileNameMax);
  // Every name is served only from beneath its folder, never through a link: the daemon
  // reads as root, and a link placed in the log or client folder would let any peer of
  // the port read any file of the host.
  const int fd = openUnder(file, root);
  if (fd < 0) {
    if (file.find("QRNJCEFIPS") == std::string::npos)
      trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error opening input file %s\n", file.c_str());
    SendStaticResponse(LINES(file_not_found));
    return -1;
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Convert file %s ebcdic->ascii? %s\n", file.c_str(),
           convert ? "True" : "False");
  struct stat st;
  if (fstat(fd, &st) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error obtaining size of file %s\n", file.c_str());
    close(fd);
    SendStaticResponse(LINES(internal_error));
    return -1;
  }
  // A log page announces the length of what is sent: its escaped text between the tags.
  std::vector<unsigned char> block(logMode ? size_t{HT_BUF_SIZE} : 0);
  // Escaping changes the size, so a log file is read once just to count; other files go out byte
  // for byte and their size serves directly.
  const long long length =
      logMode ? logPageLength(fd, st.st_size, linesLength(LINES(htmlPRE_TagStart)) + linesLength(LINES(htmlPRE_TagEnd)),
                              block.data())
              : static_cast<long long>(st.st_size);
  if (length < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error obtaining size of file %s\n", file.c_str());
    close(fd);
    SendStaticResponse(LINES(internal_error));
    return -1;
  }
  int rc = preview ? SendStaticResponse(LINES(preview_header)) : SendStaticResponse(LINES(response_header));
  transport_->htFlush(transport_);
  // The blank line in this text ends the header, so nothing may be added to the header after it.
  if (!rc) rc = sendf("Content-Length: %lld\n\n", length);
  if (rc != 0) {
    close(fd);
    return rc;
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Sending file \"%s\"\n", file.c_str());
  int result = 0;
  // No more than the announced length, should the file grow while it is sent.
  off_t left = st.st_size;
  if (logMode) {
    if (SendStaticResponse(LINES(htmlPRE_TagStart)) != 0) result = -1;
    size_t used = 0;
    ssize_t n;
    // block holds the raw text and buf_ the escaped one. They have to be separate, because the
    // escaped text can be up to four times as long.
    while (result == 0 && left > 0 &&
           (n = read(fd, block.data(), static_cast<size_t>(std::min<off_t>(left, off_t{HT_BUF_SIZE})))) > 0) {
      // left counts bytes of the file, not of the escaped output.
      left -= n;
      for (ssize_t i = 0; i < n && result == 0; ++i) {
        // Keeps four bytes free for the longest piece, "&lt;". At exactly HT_BUF_SIZE - 4 it still
        // fits and fills the buffer; one byte further the buffer is sent first.
        if (used > HT_BUF_SIZE - 4) {
          if (SendBuffer(buf_, used, convert) != 0) result = -1;
          used = 0;
        }
        if (block[static_cast<size_t>(i)] == '<') {
          std::memcpy(buf_ + used, "&lt;", 4);
          used += 4;
        } else {
          buf_[used++] = block[static_cast<size_t>(i)];
        }
      }
      // What remains of this block goes out before the next read, so buf_ is free again for the
      // closing tags, which are copied through it.
      if (result == 0 && used > 0 && SendBuffer(buf_, used, convert) != 0) result = -1;
      used = 0;
    }
    if (result == 0 && SendStaticResponse(LINES(htmlPRE_TagEnd)) != 0) result = -1;
  } else {
    while (result == 0 && left > 0) {
      const ssize_t n = read(fd, buf_, static_cast<size_t>(std::min<off_t>(left, off_t{HT_BUF_SIZE})));
      // A file that became shorter, or a read error, ends the loop early and leaves the result at
      // 0; only a failed send gives -1.
      if (n <= 0) break;
      if (SendBuffer(buf_, static_cast<unsigned long>(n), convert) != 0) result = -1;
      left -= n;
    }
  }
  transport_->htFlush(transport_);
  close(fd);
  return result;
}

// Sends one member of a help library. The path has the form "library:member", and the split is at
// the last colon, so the library's own path may contain colons.
int DHttpProtocol::SendMember(std::string& path) {
  const size_t colon = path.rfind(':');
  if (colon == std::string::npos) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error invalid file name\n");
    SendStaticResponse(LINES(file_not_found));
    return -1;
  }
  // The library name is limited to 1279 characters and the member name to 255; anything longer is
  // cut and then simply looked up.
  const std::string library = path.substr(0, colon).substr(0, 1279);
  const std::string member = path.substr(colon + 1).substr(0, 255);
  dsDirentry_t* toc = nullptr;
  short count = 0;
  FILE* f = htmlLibOpen(library.c_str(), &toc, &count);
  if (!f) {
    if (library.find("QRNJCEFIPS") == std::string::npos)
      trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error opening input file %s\n", library.c_str());
    SendStaticResponse(LINES(file_not_found));
    return -1;
  }
  int result = 0;
  // The entry found is used until the end of the sending, so the table of contents is freed only
  // after that.
  dsDirentry_t* e = htmlFindEntry(member.c_str(), toc, count);
  if (!e) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Could not find help member '%s'\n", member.c_str());
    SendStaticResponse(LINES(file_not_found));
    result = -1;
  } else if (htmlEntryOffset(*e) < 0 || htmlEntryLength(*e) < 0 || std::fseek(f, htmlEntryOffset(*e), SEEK_SET) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "Error positioning the library file for read.\n");
    SendStaticResponse(LINES(internal_error));
    result = -1;
  } else {
    int rc = SendStaticResponse(LINES(response_header));
    transport_->htFlush(transport_);
    // The length comes from the library's table, not from the file; the test above has already
    // ruled out negative values.
    const int32_t length = htmlEntryLength(*e);
    if (!rc) rc = sendf("Content-Length: %d\n\n", length);
    int32_t left = length;
    while (rc == 0 && left > 0) {
      const size_t want = left < static_cast<int32_t>(HT_BUF_SIZE) ? static_cast<size_t>(left) : size_t{HT_BUF_SIZE};
      const size_t got = std::fread(buf_, 1, want, f);
      // A library that ends before the member's stated length stops the loop instead of repeating
      // an empty read.
      if (got == 0) break;
      if (SendBuffer(buf_, got, 0) != 0) rc = -1;
      left -= static_cast<int32_t>(got);
    }
    if (rc != 0) result = -1;
    transport_->htFlush(transport_);
  }
  // Every path that opened the library passes here, so table and file are released once whatever
  // the result.
  zorFree(toc, trSrcFile, __LINE__);
  std::fclose(f);
  return result;
}

// Fills the settings of an HTTP listener, clearing the whole structure first so that fields not
// named here are zero. A port of 0 selects 2121.
void setHttpCommOpts(tcpCommInfo_t* info, int port) {
  std::memset(info, 0, sizeof *info);
  info->port = 0;
  info->clientPort = port == 0 ? 2121 : port;
  info->windowSize = 32768;
  info->sendBuffSize = 32768;
  info->buffSize = 31744;
  info->debug = 0;
  info->noDelay = 0;
}

// Makes the HTTP listener for IPv4 or IPv6. Any other method is a programming error and ends the
// daemon; null means there was no memory or the listener could not be made.
Accept_o* httpAcceptorInit(Thread_o* threads, int port, unsigned short commMethod) {
  if (commMethod != COMM_TCPIP && commMethod != COMM_V6TCPIP) {
    std::fprintf(stderr, "(commMethod == COMM_TCP) || (commMethod == COMM_TCPv6)\n");
    std::abort();
  }
  // The cell of the TCP twin's port, which every connection is handed.
  auto* twin = static_cast<int*>(zorCalloc(1, sizeof(int), trSrcFile, __LINE__));
  if (!twin) return nullptr;
  return diListenerInit(threads, port, commMethod, setHttpCommOpts, httpSessionThread, twin);
}

// The order is fixed: EndProtocol closes the connection through the transport table, the delete
// frees that table, and the pool goes last because the communication object lives in it.
void httpSessionThreadCleanup(void* arg) {
  auto* c = static_cast<CleanUp*>(arg);
  if (!c) return;
  if (c->protocol) {
    c->protocol->EndProtocol();
    delete c->protocol;
  }
  // A negative pool number means there is none to destroy.
  if (c->pool >= 0) ZORPDESTROY(c->pool);
  zorFree(c, trSrcFile, __LINE__);
}

// Body of the thread that serves one HTTP connection. It takes over the session record, the
// connection and its pool, and releases all three whether or not the request succeeds.
int httpSessionThread(void* arg) {
  auto* rec = static_cast<acceptorSessionRecord*>(arg);
  if (!rec) fatalAssertion("htSessArgP != NULL");
  diWaiting waiting(rec->connection);
  auto* mgr = GAnchorP ? static_cast<Thread_o*>(GAnchorP->get(ANCHOR_THREAD_MGR)) : nullptr;
  auto* om = GAnchorP ? static_cast<Optmgr_t*>(GAnchorP->get(ANCHOR_OPTION_MGR)) : nullptr;
  clientOptions* o = om ? om->optmgrReturnOptBlock() : nullptr;
  // The value is copied, with at most 1024 characters; without the variable the log folder is
  // empty and previews come from the client folder.
  const char* log = std::getenv("ZOR_LOG");
  char logDir[1025];
  std::snprintf(logDir, sizeof logDir, "%s", log ? log : "");
  const int port = rec->sessionArgument ? *static_cast<int*>(rec->sessionArgument) : 0;
  const int viewFlag = o && o->clientView == 1 ? 1 : 0;
  auto* p = new (std::nothrow) DHttpProtocol(rec->connection, o ? o->clientDir : "", logDir, port, viewFlag);
  auto* clean = static_cast<CleanUp*>(zorCalloc(1, sizeof(CleanUp), trSrcFile, __LINE__));
  // Nothing is registered for clean-up yet, so each piece is released by hand. Deleting the
  // protocol frees only its table, so the connection can still be closed, and the pool holding it
  // must go after that.
  if (!p || !clean) {
    delete p;
    if (clean) zorFree(clean, trSrcFile, __LINE__);
    waiting.release();
    if (rec->connection) commClose(rec->connection);
    if (rec->pool >= 0) ZORPDESTROY(rec->pool);
    zorFree(rec, trSrcFile, __LINE__);
    return RC_NO_MEMORY;
  }
  // The pool passes to the clean-up record before rec is freed; rec must not be touched
  // afterwards.
  clean->protocol = p;
  clean->pool = rec->pool;
  // Registered before the protocol runs, so the thread manager has the clean-up even if the thread
  // ends on the way.
  if (mgr) mgr->thrdRegisterCleanUp(mgr, httpSessionThreadCleanup, clean);
  zorFree(rec, trSrcFile, __LINE__);
  const int rc = p->ExecuteProtocol();
  waiting.release();
  // With a thread manager the registered routine does this; calling it here as well would free
  // everything twice.
  if (!mgr) httpSessionThreadCleanup(clean);
  return rc;
}
