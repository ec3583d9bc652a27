// The end of the head is found by the grammar itself: a header line that meets a CR
// where a symbol was expected ends the header section (the empty line among them).
#include "kit/core/http/ntxhttpparser.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kCommon = NTXTRACE_COMP_COMMON;
constexpr int kTokenLimit = 2048;     // a token holds at most 2047 characters
constexpr int kHeaderCalls = 32;      // at most 31 header lines
constexpr int kReasonLimit = 256;     // at most 255 characters after the status code

// Indexed by the symbol's number, so the order here must stay that of the symbol values: 0 is
// "unknown", 19 "token", 22 "cr".
const char* const kSymbolNames[] = {
    "unknown", "lparen", "rparen", "lt", "gt", "at", "comma", "semicolon", "colon", "slash", "backslash",
    "lsqbracket", "rsqbracket", "question_mark", "eq", "lbrace", "rbrace", "dot", "quote", "token", "space",
    "tab", "cr", "lf", "ctl", "number", "comment", "http_get", "http_head", "http_post", "http_put",
    "http_delete", "http_trace", "http_connect", "http", "http_version_1_0", "http_version_1_1", "status_code",
    "reason_phrase", "cache_control", "connection", "date", "pragma", "trailer", "transfer_encoding",
    "upgrade", "via", "warning", "accept_ranges", "age", "etag", "location", "proxy_authenticate",
    "retry_after", "server", "vary", "www_authenticate", "allow", "content_encoding", "content_language",
    "content_length", "content_location", "content_md5", "content_range", "content_type", "expires",
    "last_modified", "extension_header", "no_cache", "no_store", "max_age", "min_fresh", "no_transform",
    "only_if_cached", "cache_extension", "cache_public", "cache_private", "must_revalidate",
    "proxy_revalidate", "s_maxage", "close", "persistent", "chunked"};
// Keeps the table in step with the bound of 82 in ntxSymbolName; a name added or dropped has to
// change both.
static_assert(sizeof kSymbolNames / sizeof kSymbolNames[0] == 83, "83 symbols");

// Reaching the end counts as unhealthy too, not just a failed read. A read that runs into the end
// of the text therefore makes the next nextToken throw.
bool healthy(const std::ios& s) { return !s.eof() && !s.fail() && !s.bad(); }

// Offset of the next character to be read, or -1 once the stream has failed. The parser uses it
// for error locations and to find where the body starts.
long positionOf(std::iostream& s) {
  const std::streampos p = s.tellg();
  return p == std::streampos(-1) ? -1L : static_cast<long>(p);
}

void traceMessage(const char* text) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kCommon, NTXTRACE_TYPE_MESSAGE))
    t->write(kCommon, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, std::strlen(text));
}

NTXString lowered(const NTXString& name) { return name.toLower(); }
}  // namespace

// A number outside 0 to 82 gives "unknown" instead of reading past the table, so messages can be
// built from whatever value a symbol holds.
const char* ntxSymbolName(int symbol) {
  if (symbol < 0 || symbol > 82) return kSymbolNames[0];
  return kSymbolNames[symbol];
}

NTXHttpParserException::NTXHttpParserException(const NTXString& file, int line, const NTXString& message)
    : NTXException(file, line, 0, "") {
  setMessage(message);
}
NTXHttpParserException::~NTXHttpParserException() {}

NTXHttpParserStreamFailure::NTXHttpParserStreamFailure(const NTXString& file, int line)
    : NTXException(file, line, 0, "Error bit set on input stream") {}
NTXHttpParserStreamFailure::~NTXHttpParserStreamFailure() {}

// The text is put together after the base is constructed, then handed to it with setMessage. A
// missing colon may read "Expected: colon Actual: token Location: 17".
NTXHttpParserUnexpectedSymbol::NTXHttpParserUnexpectedSymbol(const NTXString& file, int line, NTXSymbol expected,
                                                             NTXSymbol actual, long location)
    : NTXException(file, line, 0, ""), expectedSymbol(expected), actualSymbol(actual) {
  std::ostringstream os;
  os << "Expected: " << ntxSymbolName(expected) << " Actual: " << ntxSymbolName(actual) << " Location: " << location;
  messageText = os.str().c_str();
  setMessage(messageText);
}
// parseHttpResponse throws a copy of a caught exception, so both symbols and the text have to
// travel with it.
NTXHttpParserUnexpectedSymbol::NTXHttpParserUnexpectedSymbol(const NTXHttpParserUnexpectedSymbol& other)
    : NTXException(other),
      messageText(other.messageText),
      expectedSymbol(other.expectedSymbol),
      actualSymbol(other.actualSymbol) {}
NTXHttpParserUnexpectedSymbol::~NTXHttpParserUnexpectedSymbol() {}

NTXHttpParserUnmatchedToken::NTXHttpParserUnmatchedToken(const NTXString& file, int line, char actual, char expected,
                                                         long location)
    : NTXException(file, line, 0, ""), actualChar(actual), expectedChar(expected), where(location) {
  std::ostringstream os;
  // All three numbers are printed in hexadecimal, the location included: offset 16 shows as 10.
  // Going through signed char extends the sign, so 'H' shows as 48 but byte 0x80 as ffffff80 where
  // int has 32 bits.
  os << std::hex << "Expected: " << static_cast<unsigned>(static_cast<int>(static_cast<signed char>(expected)))
     << " Actual: " << static_cast<unsigned>(static_cast<int>(static_cast<signed char>(actual)))
     << " Location: " << location;
  messageText = os.str().c_str();
  setMessage(messageText);
}
NTXHttpParserUnmatchedToken::~NTXHttpParserUnmatchedToken() {}

NTXToken::NTXToken() : symbol(NTXSYM_unknown), valueAssigned(false), numberValue(0) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::ctor()");
}

// expect calls this before each read, so a symbol without a value cannot show the text or number
// of the token before it.
void NTXToken::reset() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::reset()");
  symbol = NTXSYM_unknown;
  valueAssigned = false;
  stringValue.clear();
  numberValue = 0;
}

// Compares the kind of token and not its value: two number tokens holding 1 and 200 are equal.
bool NTXToken::operator==(const NTXToken& other) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::operator==()");
  return symbol == other.symbol;
}

void NTXToken::setSymbol(NTXSymbol s) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::setSymbol()");
  symbol = s;
}

// Null is stored as empty text and still counts as an assigned value. The number is left as it
// was; reset clears both.
void NTXToken::setValue(const char* text) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::setValue()");
  stringValue.assign(text ? text : "");
  valueAssigned = true;
}

void NTXToken::setValue(long value) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::setValue()");
  numberValue = value;
  valueAssigned = true;
}

NTXSymbol NTXToken::getSymbol() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::getSymbol()");
  return symbol;
}

const char* NTXToken::string() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::string()");
  return stringValue.c_str();
}

long NTXToken::number() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::number()");
  return numberValue;
}

bool NTXToken::hasValue() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::hasValue()");
  return valueAssigned;
}

void NTXToken::dump(std::iostream& s) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXToken::dump()");
  s << "Symbol (" << static_cast<int>(symbol) << ") " << ntxSymbolName(symbol) << std::endl;
  s << "Value Assigned: " << (valueAssigned ? "true" : "false") << std::endl;
  s << "String value: " << stringValue.c_str() << std::endl;
  s << "Number value: " << numberValue << std::endl;
}

NTXHttpResponse::NTXHttpResponse() : majorVersion(0), minorVersion(0), statusCode(0) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::ctor()");
}
NTXHttpResponse::~NTXHttpResponse() {}

bool NTXHttpResponse::setVersion(unsigned short major, unsigned short minor) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::setVersion()");
  majorVersion = major;
  minorVersion = minor;
  return true;
}

bool NTXHttpResponse::setStatus(unsigned short code) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::setStatus()");
  statusCode = code;
  return true;
}

// The old body is cleared first because append adds to what the buffer already holds.
bool NTXHttpResponse::setBody(const NTXBuffer& b) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::setBody()");
  body.clear();
  body.append(b.getLength(), b.getValue());
  return true;
}

// Names are stored in lower case, which makes lookups ignore case. For a repeated name emplace
// keeps the first value and this returns false; httpHeader does not look at the result, so a
// second "Via" line is dropped and the parse goes on.
bool NTXHttpResponse::addHeader(const NTXString& name, const NTXString& value) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::addHeader()");
  return headers.emplace(lowered(name), value).second;
}

// True also when no such header was there; the result does not tell whether something was removed.
bool NTXHttpResponse::deleteHeader(const NTXString& name) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::deleteHeader()");
  headers.erase(lowered(name));
  return true;
}

// On false, value keeps what the caller had in it. The name is lowered in the same way as in
// addHeader, since the map holds lower-case keys.
bool NTXHttpResponse::containsHeader(const NTXString& name, NTXString& value) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::containsHeader()");
  if (headers.empty()) return false;
  const HeaderMap::const_iterator it = headers.find(lowered(name));
  if (it == headers.end()) return false;
  value.assign(it->second.c_str());
  return true;
}

unsigned short NTXHttpResponse::getMajorVersion() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::getMajorVersion()");
  return majorVersion;
}
unsigned short NTXHttpResponse::getMinorVersion() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::getMinorVersion()");
  return minorVersion;
}
unsigned short NTXHttpResponse::getStatusCode() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::getStatusCode()");
  return statusCode;
}
const NTXHttpResponse::HeaderMap& NTXHttpResponse::getHeaders() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::getHeaders()");
  return headers;
}
const NTXBuffer& NTXHttpResponse::getBody() const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::getBody()");
  return body;
}

void NTXHttpResponse::dump(std::ostream& os) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponse::dump()");
  os << "HTTP VERSION: " << majorVersion << "." << minorVersion << std::endl;
  os << "HTTP STATUS CODE: " << statusCode << std::endl;
  for (const auto& h : headers) os << "HTTP HEADER: " << h.first.c_str() << ": " << h.second.c_str() << std::endl;
  os << "HTTP BODY: " << std::endl;
  os << "ASCII: [" << body.c_str() << "]" << std::endl;
  os << "HEX:" << std::endl;
  body.dump(os);
}

NTXHttpParser::~NTXHttpParser() {}

// Reads one character too far and puts it back, so the next read starts at the first character not
// in set. A NUL would match the terminator of set and be skipped; parseHttpResponse cuts its text
// before the first NUL, so none gets here from there.
void NTXHttpParser::ignoreWhile(const char* set, std::iostream& s) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpParser::ignoreWhile()");
  int c = s.get();
  while (healthy(s) && c != EOF && std::strchr(set, c) != nullptr) c = s.get();
  // Step back over the character that ended the run; an exhausted stream stays so.
  if (healthy(s)) s.unget();
}

void NTXHttpParser::ignoreUntil(char delim, std::iostream& s, int max) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpParser::ignoreUntil()");
  // The delimiter is compared as an unsigned character value, hence the cast; a negative char
  // would not match its byte.
  s.ignore(max, static_cast<unsigned char>(delim));
  // ignore has taken the delimiter as well, so one step back leaves it as the next character. If
  // max characters went by without it, the step back lands on the last one skipped, and the
  // caller's expect for the delimiter then fails.
  if (healthy(s)) s.unget();
}

// Takes the text before delim and leaves delim in the stream. Reading no character sets the fail
// bit and running out of text sets the end bit; in both cases out is emptied and the stream stays
// unhealthy for the next read.
void NTXHttpParser::consumeUntil(char delim, std::iostream& s, NTXString& out) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpParser::consumeUntil()");
  std::stringbuf text;
  s.get(text, delim);
  if (healthy(s)) out.assign(text.str().c_str(), text.str().size());
  else out.clear();
}

// These characters end a token run. Slash, square brackets, question mark and dot are missing here
// although nextToken gives them symbols of their own: they are symbols only where a token starts,
// so "text/html" is one token while the slash after "HTTP" stands alone.
bool NTXHttpResponseParser::isHttpSeparator(char c) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::isHttpSeparator()");
  switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\': case '"':
    case '{': case '}': case ' ': case '\t':
      return true;
    default:
      return false;
  }
}

// Codes 1 to 30 count, among them tab (9), LF (10) and CR (13), so a token stops at the end of its
// line. Bytes from 0x80 up turn negative as signed char and may be part of a token.
bool NTXHttpResponseParser::isHttpCtl(char c) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::isHttpCtl()");
  const int v = static_cast<signed char>(c);
  return v >= 1 && v <= 30;
}

// Consumes text character by character. If the stream ends midway the loop stops and this still
// returns true; the end bit is then set, so the expect that follows in httpVersion throws the
// stream failure.
bool NTXHttpResponseParser::match(const char* text, std::iostream& s, bool caseSensitive) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::match()");
  for (const char* p = text; *p && healthy(s); ++p) {
    const int c = s.get();
    if (c == EOF) break;
    const bool same = caseSensitive ? c == static_cast<unsigned char>(*p)
                                    : std::tolower(c) == std::tolower(static_cast<unsigned char>(*p));
    // The character is put back before the position is taken, so the location is that of the
    // mismatch itself: "HTXP" against "HTTP" reports offset 2.
    if (!same) {
      s.unget();
      throw NTXHttpParserUnmatchedToken(NTX_SRC, __LINE__, static_cast<char>(c), *p, positionOf(s));
    }
  }
  return true;
}

// The symbol read is consumed even when it is the wrong one, and the location reported lies after
// it. parseHttpResponse relies on this: once a CR has ended the headers, only the LF is left to
// read.
bool NTXHttpResponseParser::expect(NTXToken& t, NTXSymbol symbol, std::iostream& s) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::expect()");
  t.reset();
  nextToken(t, s);
  if (t.getSymbol() != symbol)
    throw NTXHttpParserUnexpectedSymbol(NTX_SRC, __LINE__, symbol, t.getSymbol(), positionOf(s));
  return true;
}

// Takes one symbol from the stream. The next character, looked at but not taken, picks one of
// three ways: a punctuation symbol of one character, a decimal number, or a token that runs up to
// a separator or control character.
void NTXHttpResponseParser::nextToken(NTXToken& t, std::iostream& s) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::nextToken()");
  if (!healthy(s)) throw NTXHttpParserStreamFailure(NTX_SRC, __LINE__);
  const int next = s.peek();
  NTXSymbol single = NTXSYM_unknown;
  switch (next) {
    case '(': single = NTXSYM_lparen; break;
    case ')': single = NTXSYM_rparen; break;
    case '<': single = NTXSYM_lt; break;
    case '>': single = NTXSYM_gt; break;
    case '@': single = NTXSYM_at; break;
    case ',': single = NTXSYM_comma; break;
    case ';': single = NTXSYM_semicolon; break;
    case ':': single = NTXSYM_colon; break;
    case '/': single = NTXSYM_slash; break;
    case '\\': single = NTXSYM_backslash; break;
    case '[': single = NTXSYM_lsqbracket; break;
    case ']': single = NTXSYM_rsqbracket; break;
    case '?': single = NTXSYM_question_mark; break;
    case '{': single = NTXSYM_lbrace; break;
    case '.': single = NTXSYM_dot; break;
    case '"': single = NTXSYM_quote; break;
    case ' ': single = NTXSYM_space; break;
    case '\t': single = NTXSYM_tab; break;
    case '\r': single = NTXSYM_cr; break;
    case '\n': single = NTXSYM_lf; break;
    default: break;
  }
  if (single != NTXSYM_unknown) {
    s.get();
    t.setSymbol(single);
    return;
  }
  // Digits are tested before the token run, so a name that starts with a digit comes out as a
  // number and httpHeader rejects it. In "1.1" the read stops at the dot, which gives number, dot,
  // number.
  if (next >= '0' && next <= '9') {
    int value = 0;
    s >> value;
    // Thrown when the number does not fit an int, and also when its digits are the last characters
    // of the text, since reading them then sets the end bit.
    if (!healthy(s)) throw NTXHttpParserException(NTX_SRC, __LINE__, "Unable to extract number from stream");
    t.setSymbol(NTXSYM_number);
    t.setValue(static_cast<long>(value));
    return;
  }
  // With nothing left in the stream, this read gives EOF, the loop takes nothing and the health
  // check below throws.
  std::string run;
  int c = s.get();
  t.setSymbol(NTXSYM_token);
  int count = 0;
  while (c != EOF && !isHttpSeparator(static_cast<char>(c)) && !isHttpCtl(static_cast<char>(c)) &&
         count < kTokenLimit && healthy(s)) {
    run += static_cast<char>(c);
    c = s.get();
    ++count;
  }
  // The loop stops by itself at 2048 characters, so a count equal to the limit means the token is
  // too long; 2047 still pass.
  if (count == kTokenLimit) throw NTXHttpParserException(NTX_SRC, __LINE__, "ParserConsumptionLimit reached");
  // A token must be followed by some other character. One that runs to the end of the text is
  // treated as cut off.
  if (!healthy(s)) throw NTXHttpParserStreamFailure(NTX_SRC, __LINE__);
  // The character that ended the run belongs to the next symbol: after "Server" the colon goes
  // back for the expect in httpHeader.
  if (isHttpSeparator(static_cast<char>(c)) || isHttpCtl(static_cast<char>(c))) s.unget();
  t.setValue(run.c_str());
}

void NTXHttpResponseParser::httpVersion(NTXHttpResponse& r, std::iostream& s) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::httpVersion()");
  NTXToken t;
  match("HTTP", s, false);
  expect(t, NTXSYM_slash, s);
  expect(t, NTXSYM_number, s);
  // Saved now because the next expect resets the token.
  const long major = t.number();
  expect(t, NTXSYM_dot, s);
  expect(t, NTXSYM_number, s);
  r.setVersion(static_cast<unsigned short>(major), static_cast<unsigned short>(t.number()));
}

void NTXHttpResponseParser::httpStatusMessage(NTXHttpResponse& r, std::iostream& s) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::httpStatusMessage()");
  NTXToken t;
  ignoreWhile(" \t", s);
  expect(t, NTXSYM_number, s);
  r.setStatus(static_cast<unsigned short>(t.number()));
  // Skips the reason phrase without storing it. The CR has to be among the next 256 characters,
  // which leaves 255 for the blank and the phrase; with a longer one the expect below meets
  // another character and the parse fails.
  ignoreUntil('\r', s, kReasonLimit);
  expect(t, NTXSYM_cr, s);
  expect(t, NTXSYM_lf, s);
}

// From "HTTP/1.1 200 OK" and its CR LF this stores version 1 and 1 and status 200, and leaves the
// stream at the first header line.
void NTXHttpResponseParser::httpStatusLine(NTXHttpResponse& r, std::iostream& s) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::httpStatusLine()");
  ignoreWhile(" \t", s);
  httpVersion(r, s);
  ignoreWhile(" \t", s);
  httpStatusMessage(r, s);
}

// Reads one "name: value" line. On the empty line the first expect meets a CR instead of a token,
// and the exception it throws is how parseHttpResponse learns that the headers are over.
void NTXHttpResponseParser::httpHeader(NTXHttpResponse& r, std::iostream& s) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::httpHeader()");
  NTXToken t;
  ignoreWhile(" \t", s);
  expect(t, NTXSYM_token, s);
  // Copied out before the colon is read, since that expect resets the token.
  const NTXString name(t.string());
  ignoreWhile(" \t", s);
  expect(t, NTXSYM_colon, s);
  // Nothing before the carriage return leaves the stream unhealthy: the parse fails.
  NTXString value;
  // Blanks after the colon are not skipped, so "Server: x" stores the value " x" with its leading
  // space.
  consumeUntil('\r', s, value);
  expect(t, NTXSYM_cr, s);
  expect(t, NTXSYM_lf, s);
  // Stored only after the line end was read, so a line that breaks off leaves no header behind.
  r.addHeader(name, value);
}

// Fills response from a whole reply and returns whether that worked; parse errors are traced and
// end as false instead of reaching the caller. Whatever was stored before the error stays in
// response, so its contents count only after true. The body is every byte after the head, taken as
// it stands: neither Content-Length nor chunked coding is applied here.
bool NTXHttpResponseParser::parseHttpResponse(NTXHttpResponse& response, NTXBuffer& data) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpResponseParser::parseHttpResponse()");
  try {
    const NTXBuffer copy(data);
    const char* bytes = reinterpret_cast<const char*>(copy.getValue());
    const size_t length = copy.getLength();
    // The grammar sees the text up to the first NUL, which a binary body may well contain. Only
    // the tail is cut off, so an offset in the stream is the same offset in copy.
    const void* nul = length ? std::memchr(bytes, 0, length) : nullptr;
    const size_t textLength = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length;
    std::stringstream s(std::string(bytes ? bytes : "", textLength), std::ios::in | std::ios::out);
    // Outside the inner try on purpose of control flow: a CR that turns up too early in the status
    // line goes to the outer handlers and fails the parse instead of ending a header section.
    httpStatusLine(response, s);
    try {
      // The loop normally leaves by exception. The call that meets the empty line is one of the
      // 32, which leaves room for 31 headers; if all 32 calls succeed, the throw below passes the
      // inner handler, which takes unexpected symbols only, and the result is false.
      for (int i = 0; i < kHeaderCalls; ++i) httpHeader(response, s);
      throw NTXHttpParserException(NTX_SRC, __LINE__, "SensibleNumberOfHttpHeaders Exceeded");
    } catch (const NTXHttpParserUnexpectedSymbol& e) {
      // CR is the one symbol that means a regular end. Any other is traced and thrown again for
      // the outer handlers, which turn it into false.
      if (e.getActual() != NTXSYM_cr) {
        traceMessage(e.text().c_str());
        throw NTXHttpParserUnexpectedSymbol(e);
      }
      NTXToken t;
      // The CR is already consumed, so the LF completes the line. A failure here is thrown inside
      // the outer try and gives false as well.
      expect(t, NTXSYM_lf, s);
      const long at = positionOf(s);
      NTXBuffer body;
      // The body comes from copy and not from the stream, so NULs in it survive. With a 17-byte
      // status line, a 6-byte header line and the empty line, at is 25; a reply of 27 bytes then
      // has a body of 2. When at equals length nothing follows the head and the body stays empty.
      if (at > 0 && static_cast<size_t>(at) < length)
        body.assign(length - static_cast<size_t>(at), copy.getValue() + at);
      response.setBody(body);
      return true;
    }
  } catch (const NTXException& e) {
    if (NTXTrace::s_defaultTracePtr) e.trace(kCommon, *NTXTrace::s_defaultTracePtr);
  } catch (const std::exception& e) {
    if (e.what()) traceMessage(e.what());
  } catch (...) {
  }
  return false;
}

// Removes everything up to and including the first empty line. A buffer without one is left as it
// is, and so is one that starts with CR LF CR LF.
void NTXHttpUtils::stripHeaders(NTXBuffer& buffer) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kCommon, "NTXHttpUtils::stripHeaders");
  const unsigned char* p = buffer.getValue();
  const unsigned n = buffer.getLength();
  // Written as i + 4 <= n because n is unsigned: n - 4 would wrap round for a buffer shorter than
  // 4 bytes.
  for (unsigned i = 0; i + 4 <= n; ++i) {
    if (p[i] == '\r' && p[i + 1] == '\n' && p[i + 2] == '\r' && p[i + 3] == '\n') {
      if (i == 0) return;
      // The rest is collected in a buffer of its own before the assignment, because p points into
      // buffer. For "A", CR LF CR LF, "xy" the match is at 1 and the 2 bytes from offset 5 remain;
      // with nothing after the empty line the result is empty.
      NTXBuffer rest;
      if (i + 4 < n) rest.assign(n - i - 4, p + i + 4);
      buffer = rest;
      return;
    }
  }
}
