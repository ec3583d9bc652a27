// Message retrieval and formatting: catalogue messages by number, inserts in the
// caller's order, placed where the translated template asks.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cwchar>

// A growing text buffer (narrow or wide); sizes are in KiB, the length in bytes.
class nlsBuffer {
 public:
  static constexpr unsigned INIT_SIZE_KB = 4;
  static constexpr unsigned INC_SIZE_KB = 4;

  virtual ~nlsBuffer();
  virtual int isChar() const = 0;
  virtual size_t addToBuffer(const char* src, size_t len) = 0;

  void* getBuffer() const { return data; }
  size_t getMsgLen() const { return msgLen; }
  // Grows the data to hold needed bytes; false when it could not (data is gone).
  bool checkBuffer(size_t needed);

  nlsBuffer(const nlsBuffer&) = delete;
  nlsBuffer& operator=(const nlsBuffer&) = delete;

 protected:
  nlsBuffer();
  void* data = nullptr;
  unsigned long long sizeKB = 0;
  unsigned long long msgLen = 0;
};

class nlsCharBuffer : public nlsBuffer {
 public:
  int isChar() const override { return 1; }
  size_t addToBuffer(const char* src, size_t len) override;
  size_t addToBuffer(const wchar_t* src, size_t len);
  const char* text() const { return static_cast<const char*>(data); }
};

class nlsWcharBuffer : public nlsBuffer {
 public:
  int isChar() const override { return 0; }
  size_t addToBuffer(const char* src, size_t len) override;
  size_t addToBuffer(const wchar_t* src, size_t len);
  const wchar_t* text() const { return static_cast<const wchar_t*>(data); }
};

// 1 while the scheduler runs: messages also go to the schedule log.
extern int ScheduleMode;

// Formats message msgNum into a new text (*out, freed with zorFree; null when there is
// no message); returns the text.
char* nlMessage(char** out, unsigned msgNum, ...);
wchar_t* nlMessage(wchar_t** out, unsigned msgNum, ...);
// As nlMessage, returning the length (bytes for wide text), 0 when there is none.
int nlsprintf(char** out, unsigned msgNum, ...);
int nlvsprintf(char** out, unsigned msgNum, va_list ap);
int nlswprintf(wchar_t** out, unsigned msgNum, ...);
int nlvswprintf(wchar_t** out, unsigned msgNum, va_list ap);
// Formats into *out and reports the message's severity code (0 when none).
int nlVmessage(char** out, unsigned msgNum, int* sev, va_list ap);
int nlVmessage(wchar_t** out, unsigned msgNum, int* sev, va_list ap);
// Formats message msgNum and hands it to the output callback of its severity; 0.
int nlprintf(unsigned msgNum, ...);
int nlvfprintf(unsigned msgNum, va_list ap);
// Formats message msgNum and writes it to stream; 0.
int nlfprintf(FILE* stream, unsigned msgNum, ...);
int nlvfprintf(FILE* stream, unsigned msgNum, va_list ap);
// Severity code 0..8; 6 without message system; 255 for an unknown message.
int nlGetMsgSev(unsigned msgNum);
// 0 and the response tag in out, -1 without message system or message.
int nlresponse(unsigned msgNum, char* out);
// The message as a template with "*" for each insert (English catalogue when english).
void nlapimsg(unsigned msgNum, char* out, int english);
// The plain form of tmpl with "*" for each conversion, cut to fit room bytes of out
// (terminator included); the length of out.
int nlAPIOrderInsert(char* out, const char* tmpl, size_t room);
// Replaces every wide character without a multibyte form by '_'.
void scrubChars(wchar_t* text);
// Formats a wide-string or wide-character insert with width and precision.
void ParseFmt(const wchar_t* convSpec, wchar_t* out, int width, int precision, const wchar_t* value);

// The insert engine over a template of len bytes (after the identifier); returns the
// message length.  A template that does not hold what it announces appends nothing.
size_t nlOrderInsert(nlsCharBuffer& buf, const char* tmpl, size_t len, va_list ap);
size_t nlOrderInsert(nlsWcharBuffer& buf, const char* tmpl, size_t len, va_list ap);
