// The HTTP response parser: a small tokenizer and a recursive-descent grammar over a
// text stream that turn a reply with its head into an NTXHttpResponse (version,
// status, headers by lower-cased name, body).  It interprets no header; framing is
// the HTTP client's.  Limits per reply: a token of at most 2047 characters, at most
// 31 header lines, at most 255 characters between the status code and the CR.
#pragma once

#include <iosfwd>
#include <map>

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxstring.h"

// The token kinds, 0 to 82; the tokenizer makes only the single characters, token,
// space, tab, cr, lf and number.  The rest are names only.
enum NTXSymbol {
  NTXSYM_unknown, NTXSYM_lparen, NTXSYM_rparen, NTXSYM_lt, NTXSYM_gt, NTXSYM_at, NTXSYM_comma,
  NTXSYM_semicolon, NTXSYM_colon, NTXSYM_slash, NTXSYM_backslash, NTXSYM_lsqbracket, NTXSYM_rsqbracket,
  NTXSYM_question_mark, NTXSYM_eq, NTXSYM_lbrace, NTXSYM_rbrace, NTXSYM_dot, NTXSYM_quote, NTXSYM_token,
  NTXSYM_space, NTXSYM_tab, NTXSYM_cr, NTXSYM_lf, NTXSYM_ctl, NTXSYM_number, NTXSYM_comment, NTXSYM_http_get,
  NTXSYM_http_head, NTXSYM_http_post, NTXSYM_http_put, NTXSYM_http_delete, NTXSYM_http_trace,
  NTXSYM_http_connect, NTXSYM_http, NTXSYM_http_version_1_0, NTXSYM_http_version_1_1, NTXSYM_status_code,
  NTXSYM_reason_phrase, NTXSYM_cache_control, NTXSYM_connection, NTXSYM_date, NTXSYM_pragma, NTXSYM_trailer,
  NTXSYM_transfer_encoding, NTXSYM_upgrade, NTXSYM_via, NTXSYM_warning, NTXSYM_accept_ranges, NTXSYM_age,
  NTXSYM_etag, NTXSYM_location, NTXSYM_proxy_authenticate, NTXSYM_retry_after, NTXSYM_server, NTXSYM_vary,
  NTXSYM_www_authenticate, NTXSYM_allow, NTXSYM_content_encoding, NTXSYM_content_language,
  NTXSYM_content_length, NTXSYM_content_location, NTXSYM_content_md5, NTXSYM_content_range,
  NTXSYM_content_type, NTXSYM_expires, NTXSYM_last_modified, NTXSYM_extension_header, NTXSYM_no_cache,
  NTXSYM_no_store, NTXSYM_max_age, NTXSYM_min_fresh, NTXSYM_no_transform, NTXSYM_only_if_cached,
  NTXSYM_cache_extension, NTXSYM_cache_public, NTXSYM_cache_private, NTXSYM_must_revalidate,
  NTXSYM_proxy_revalidate, NTXSYM_s_maxage, NTXSYM_close, NTXSYM_persistent, NTXSYM_chunked
};

// The symbol's name; "unknown" outside 0 to 82.
const char* ntxSymbolName(int symbol);

class NTXHttpParserException : public NTXException {
 public:
  NTXHttpParserException(const NTXString& file, int line, const NTXString& message);
  ~NTXHttpParserException() override;
};

class NTXHttpParserStreamFailure : public NTXException {
 public:
  NTXHttpParserStreamFailure(const NTXString& file, int line);
  ~NTXHttpParserStreamFailure() override;
};

class NTXHttpParserUnexpectedSymbol : public NTXException {
 public:
  NTXHttpParserUnexpectedSymbol(const NTXString& file, int line, NTXSymbol expected, NTXSymbol actual,
                                long location);
  NTXHttpParserUnexpectedSymbol(const NTXHttpParserUnexpectedSymbol& other);
  ~NTXHttpParserUnexpectedSymbol() override;
  const NTXString& text() const { return messageText; }
  NTXSymbol getExpected() const { return expectedSymbol; }
  NTXSymbol getActual() const { return actualSymbol; }

 private:
  NTXString messageText;
  NTXSymbol expectedSymbol;
  NTXSymbol actualSymbol;
};

class NTXHttpParserUnmatchedToken : public NTXException {
 public:
  NTXHttpParserUnmatchedToken(const NTXString& file, int line, char actual, char expected, long location);
  ~NTXHttpParserUnmatchedToken() override;

 private:
  char actualChar;
  char expectedChar;
  long where;
  NTXString messageText;
};

class NTXToken {
 public:
  NTXToken();
  void reset();
  bool operator==(const NTXToken& other) const;  // the symbols only
  void setSymbol(NTXSymbol s);
  void setValue(const char* text);
  void setValue(long value);
  NTXSymbol getSymbol() const;
  const char* string() const;
  long number() const;
  bool hasValue() const;
  void dump(std::iostream& s) const;

 private:
  NTXSymbol symbol;
  bool valueAssigned;
  NTXString stringValue;
  long numberValue;
};

class NTXHttpResponse {
 public:
  typedef std::map<NTXString, NTXString> HeaderMap;
  NTXHttpResponse();
  ~NTXHttpResponse();
  bool setVersion(unsigned short major, unsigned short minor);
  bool setStatus(unsigned short code);
  bool setBody(const NTXBuffer& body);
  // False, changing nothing, when the (lower-cased) name is present: the first wins.
  bool addHeader(const NTXString& name, const NTXString& value);
  bool deleteHeader(const NTXString& name);
  // The value (as text) of the lower-cased name into value; false when absent.
  bool containsHeader(const NTXString& name, NTXString& value) const;
  unsigned short getMajorVersion() const;
  unsigned short getMinorVersion() const;
  unsigned short getStatusCode() const;
  const HeaderMap& getHeaders() const;
  const NTXBuffer& getBody() const;
  void dump(std::ostream& os) const;

 private:
  unsigned short majorVersion;
  unsigned short minorVersion;
  unsigned short statusCode;
  HeaderMap headers;
  NTXBuffer body;
};

class NTXHttpParser {
 public:
  virtual ~NTXHttpParser();
  virtual bool match(const char* text, std::iostream& s, bool caseSensitive) = 0;
  virtual bool expect(NTXToken& t, NTXSymbol symbol, std::iostream& s) = 0;
  virtual void nextToken(NTXToken& t, std::iostream& s) = 0;

  void ignoreWhile(const char* set, std::iostream& s);
  void ignoreUntil(char delim, std::iostream& s, int max);
  void consumeUntil(char delim, std::iostream& s, NTXString& out);
};

class NTXHttpResponseParser : public NTXHttpParser {
 public:
  // Never throws: false (traced) when the reply does not parse; data is not changed.
  bool parseHttpResponse(NTXHttpResponse& response, NTXBuffer& data);

  bool match(const char* text, std::iostream& s, bool caseSensitive) override;
  bool expect(NTXToken& t, NTXSymbol symbol, std::iostream& s) override;
  void nextToken(NTXToken& t, std::iostream& s) override;

  void httpStatusLine(NTXHttpResponse& r, std::iostream& s);
  void httpVersion(NTXHttpResponse& r, std::iostream& s);
  void httpStatusMessage(NTXHttpResponse& r, std::iostream& s);
  void httpHeader(NTXHttpResponse& r, std::iostream& s);
  bool isHttpSeparator(char c);
  bool isHttpCtl(char c);
};

class NTXHttpUtils {
 public:
  // Cuts everything up to and including the first CR LF CR LF (none, or at offset 0:
  // unchanged).
  static void stripHeaders(NTXBuffer& buffer);
};
