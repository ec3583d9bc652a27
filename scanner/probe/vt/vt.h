// The value tree: the result format of value-tree programs such as the processor probe.
// A tree of named nodes, each with an ordered list of named, typed values and an ordered
// list of child nodes, written as a line-oriented text dump behind a one-line response
// header, read back by the parser, and run as a child process by the runner.
//
// Dump: "MAJOR.MINOR RESULT[ MESSAGE]" then nodes.  A node is "(" NAME, its values and
// children one level deeper (three blanks a level), then ")".  A value is
// NAME ":" LETTER "=" TEXT with the letters i (int), s (text), f (double), u (wide text as
// "count,hex" of its UTF-8 bytes) and d (bytes as "count,hex").  Lines beginning ';' are
// comments.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cwchar>

// Value types.
enum {
  VT_INTEGER = 0,
  VT_STRING = 1,
  VT_DOUBLE = 2,
  VT_WSTRING = 3,
  VT_BYTES = 4,
};

// Copies of a text, wide text or buffer in memory the tree frees (free()); null for a
// null source.
char* vtStrDup(const char* s);
wchar_t* vtStrDup(const wchar_t* s);
unsigned char* vtBufDup(const void* p, unsigned n);

// One named value.  It owns its name and its text or buffer.
struct VtVariant {
  char* name = nullptr;
  int type = VT_INTEGER;
  VtVariant* next = nullptr;
  union {
    int i;
    char* s;
    double f;
    wchar_t* u;
    unsigned char* d;
  } value{};
  int length = 0;  // bytes of a VT_BYTES value

  VtVariant() = default;
  ~VtVariant();
  VtVariant(const VtVariant&) = delete;
  VtVariant& operator=(const VtVariant&) = delete;

  // New values with copies of name and content.
  static VtVariant* makeInt(const char* name, int v);
  static VtVariant* makeString(const char* name, const char* s);
  static VtVariant* makeDouble(const char* name, double v);
  static VtVariant* makeWide(const char* name, const wchar_t* s);
  static VtVariant* makeBytes(const char* name, const void* p, int n);
};

// One node.  It owns its name, its values and its children; destroying it frees them.
struct VtNode {
  char* name = nullptr;
  VtNode* next = nullptr;
  VtVariant* values = nullptr;
  VtNode* children = nullptr;

  // A node named with a copy of name.
  explicit VtNode(const char* name);
  ~VtNode();
  VtNode(const VtNode&) = delete;
  VtNode& operator=(const VtNode&) = delete;

  // Appends v (which the node then owns) to the values; true.
  bool addValue(VtVariant* v);
  // Appends n (which the node then owns) to the children; true.
  bool addChild(VtNode* n);
  // The index-th child named name (any child for a null name), or null.
  VtNode* getChild(const char* name, int index) const;
  // The first value named name, or null.
  const VtVariant* getValue(const char* name) const;
  // The value named name of the node at the dotted child path below this one (null or ""
  // is this node), or null.
  const VtVariant* getValue(const char* path, const char* name) const;
  // The text of that value when it is a string, else dflt.
  const char* getValue(const char* path, const char* name, const char* dflt) const;
  // The integer of that value when it is an integer, else dflt.
  int getValue(const char* path, const char* name, int dflt) const;
};

// A value-tree program's parsed response.  Destroying it frees the message and the tree.
struct VtExecInfo {
  int result = -1;              // -1: no valid header
  int major = 0;
  int minor = 0;
  char* message = nullptr;      // the header after the result code
  VtNode* root = nullptr;       // unnamed root of the top-level nodes; null when malformed

  VtExecInfo() = default;
  ~VtExecInfo();
  VtExecInfo(const VtExecInfo&) = delete;
  VtExecInfo& operator=(const VtExecInfo&) = delete;
};

// Streams.
class VtIStream {
 public:
  virtual ~VtIStream();
  // Up to size bytes into buffer: the count, 0 at the end, below 0 on an error.
  virtual int read(void* buffer, unsigned size) = 0;
  virtual void close();
};

class VtOStream {
 public:
  virtual ~VtOStream();
  virtual int write(const void* data, unsigned size) = 0;
  virtual void close();
};

// Streams over one file descriptor (-1 once closed); destroying one closes it.
class VtIStream_Unix : public VtIStream {
 public:
  explicit VtIStream_Unix(int fd) : fd(fd) {}
  ~VtIStream_Unix() override;
  int read(void* buffer, unsigned size) override;
  void close() override;
  int fd;
};

class VtOStream_Unix : public VtOStream {
 public:
  explicit VtOStream_Unix(int fd) : fd(fd) {}
  ~VtOStream_Unix() override;
  int write(const void* data, unsigned size) override;
  void close() override;
  int fd;
};

// Reads a stream line by line through one buffer of kBufferSize bytes.
class VtILineStream {
 public:
  static constexpr unsigned kBufferSize = 409600;

  explicit VtILineStream(VtIStream* in);
  ~VtILineStream();
  VtILineStream(const VtILineStream&) = delete;
  VtILineStream& operator=(const VtILineStream&) = delete;

  // The next complete line already in the buffer (its line end removed), or null.
  char* get_next_line();
  // The next line copied into dst (at most size-1 characters, terminated); null at the
  // end of the stream.
  char* getline(char* dst, unsigned size);

  VtIStream* in;
  bool eof = false;
  char* buffer;        // kBufferSize bytes and a terminating zero
  unsigned pos = 0;    // start of the next line
  unsigned count = 0;  // bytes held

 private:
  unsigned scanned_ = 0;  // bytes from pos already searched for a line end
};

// A child process with its standard streams on pipes.
class VtProcess {
 public:
  virtual ~VtProcess();
  // Kills the child (signal 9); it is then unknown.
  virtual void destroy();
  // The child's exit code once it was reaped after a normal exit, else -1.
  virtual int exitValue();
  // Waits for the child to end; exitValue().
  virtual int waitFor();

  // Starts program with the blank-separated words of args (null: none); null when the
  // pipes or the fork fail.
  static VtProcess* create(const char* program, const char* args);

  VtOStream_Unix* stdinStream = nullptr;
  VtIStream_Unix* stdoutStream = nullptr;
  VtIStream_Unix* stderrStream = nullptr;
  pid_t pid = -1;
  int exitCode = -1;
  int stdinPipe[2] = {-1, -1};
  int stdoutPipe[2] = {-1, -1};
  int stderrPipe[2] = {-1, -1};

 protected:
  VtProcess() = default;
  // Closes the parent's copies of the child's pipe ends.
  void closeUnusedHandles();
};

// Writing (to standard output).  Control bytes of names and texts are written as '?',
// so that every value stays on its line.
void vtDumpResponse(int code, const char* text);
void vtDumpNode(const VtNode* node, int depth);
void vtDumpValue(const VtVariant* v, int depth);
void vtIndent(int n);
const char* vtGetIndentString();

// Status of vtParseNodeDump: more than kVtMaxOpenNodes nodes open at once.
constexpr int kVtMaxOpenNodes = 128;
constexpr int kVtTooDeep = -2;

// Reading.
VtExecInfo* vtParseProgramOutput(VtIStream* in);
VtNode* vtParseNodeDump(VtILineStream* lines);
int vtParseNodeDump(VtILineStream* lines, VtNode* root);

// Running programs.
VtExecInfo* vtExecProgram(const char* program);
VtExecInfo* vtExecCommand(const char* command);
int vtExecTest(const char* command);

// UTF-8 conversions.
unsigned stringToUTF8(unsigned char* dst, unsigned size, const wchar_t* src);
unsigned utf8ToWideChar(wchar_t* dst, unsigned size, const unsigned char* src);

// Look-ups over a response.
const VtVariant* vtGetValue(VtExecInfo* info, const char* path, const char* name);
int vtGetValue(VtExecInfo* info, const char* path, const char* name, int dflt);
const char* vtGetValue(VtExecInfo* info, const char* path, const char* name, const char* dflt);
int vtGetValue(const VtVariant* v, int dflt);
const char* vtGetValue(const VtVariant* v, const char* dflt);
const VtNode* vtGetNode(const VtExecInfo* info, const char* name, int index);
