// NodeReader over the SAX2 reader of Xerces-C: builds the relay's tree from the
// callbacks (the reader hands attributes in document order) and passes every problem on.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "platform/xmlrelay/XmlRelay.h"

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

// Entity expansions one document may make (internal entities included).
const XMLSize_t kEntityExpansionLimit = 10000;
// Characters of text and attribute values one tree may hold.
const size_t kMaxTreeChars = (size_t)1 << 26;

// Xerces is started once per process and never stopped: trees and readers may be in use
// in any thread at any time.
bool StartXerces(std::string* failure) {
  static std::once_flag once;
  static bool started = false;
  static std::string why;
  std::call_once(once, [] {
    try {
      xc::XMLPlatformUtils::Initialize();
      started = true;
    } catch (const xc::XMLException& e) {
      char* m = xc::XMLString::transcode(e.getMessage());
      why = m ? m : "XML parser start failed";
      xc::XMLString::release(&m);
    } catch (...) {
      why = "XML parser start failed";
    }
  });
  if (!started) *failure = why;
  return started;
}

// UTF-16 to the scanner's 4-byte characters; a surrogate pair is one character, a lone
// surrogate becomes U+FFFD.
void Widen(const XMLCh* s, size_t n, std::vector<wchar_t>& out) {
  out.clear();
  out.reserve(n + 1);
  for (size_t i = 0; i < n; ++i) {
    unsigned int c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back((wchar_t)c);
  }
  out.push_back(0);
}

String ToString(const XMLCh* s) {
  if (!s) return String();
  std::vector<wchar_t> w;
  Widen(s, xc::XMLString::stringLen(s), w);
  return String(w.data(), (int)w.size() - 1);
}

std::u16string ToUtf16(const String& s) {
  std::u16string out;
  for (int i = 0; i < s.length(); ++i) {
    unsigned int c = (unsigned int)s.charAt(i);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out += (char16_t)(0xD800 + (c >> 10));
      out += (char16_t)(0xDC00 + (c & 0x3FF));
    } else {
      out += (char16_t)(c > 0x10FFFF ? 0xFFFD : c);
    }
  }
  return out;
}

int LineOf(XMLFileLoc line) { return line > 0x7fffffff ? 0x7fffffff : (int)line; }

// A file already open, read through stdio: no name is ever taken as a URL.
class FileStream : public xc::BinInputStream {
 public:
  explicit FileStream(FILE* f) : file(f), pos(0) {}
  ~FileStream() override { fclose(file); }
  XMLFilePos curPos() const override { return pos; }
  XMLSize_t readBytes(XMLByte* const to, const XMLSize_t max) override {
    size_t n = fread(to, 1, max, file);
    pos += n;
    return n;
  }
  const XMLCh* getContentType() const override { return nullptr; }

 private:
  FILE* file;
  XMLFilePos pos;
};

class FileSource : public xc::InputSource {
 public:
  FileSource(FILE* f, const String& path) : file(f), name(ToUtf16(path)) {
    setSystemId(name.c_str());
  }
  ~FileSource() override {
    if (file) fclose(file);
  }
  // The stream takes the file over; a second call gets nothing.
  xc::BinInputStream* makeStream() const override {
    FILE* f = file;
    file = nullptr;
    return f ? new FileStream(f) : nullptr;
  }

 private:
  mutable FILE* file;
  std::u16string name;
};

// Opens path for reading; null with *why set when it is not a regular file that can be
// read.  The open does not wait (a FIFO without a writer would).
FILE* OpenFile(const String& path, std::string* why) {
  const char* mb = (const char*)path;
  std::string name = mb ? mb : "";
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = "cannot open \"" + name + "\": " + strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "cannot read \"" + name + "\": not a regular file";
    close(fd);
    return nullptr;
  }
  FILE* f = nullptr;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) f = fdopen(fd, "rb");
  if (!f) {
    *why = "cannot open \"" + name + "\": " + strerror(errno);
    close(fd);
  }
  return f;
}

class TreeBuilder : public xc::DefaultHandler {
 public:
  TreeBuilder(NodeSink& s, int& count) : sink(s), errors(count) {}
  ~TreeBuilder() override { delete root; }

  // The tree (or null); the caller owns it.
  Node* take() {
    Node* r = root;
    root = nullptr;
    return r;
  }

  void critical(const String& message, int line) {
    ++errors;
    sink.onCriticalError(message, line);
  }
  int currentLine() const { return locator ? LineOf(locator->getLineNumber()) : 0; }

  void setDocumentLocator(const xc::Locator* const l) override { locator = l; }

  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const xc::Attributes& attrs) override {
    flush();
    if (skipped > 0 || open.size() >= (size_t)NodeReader::MaxDepth) {
      if (skipped++ == 0) {
        ++errors;
        sink.onError(String("elements nested too deeply; the deeper ones are left out"),
                     currentLine());
      }
      return;
    }
    Node* n = new Node(ToString(qname), 0);
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
      String key = ToString(attrs.getQName(i));
      String value = ToString(attrs.getValue(i));
      if (!keep(value.length())) break;
      n->m_Attributes->add(key, value);
    }
    if (open.empty()) {
      if (root) {  // not reached for a well-formed document
        delete n;
        ++skipped;
        return;
      }
      root = n;
    } else {
      open.back()->addChild(n);
    }
    open.push_back(n);
  }

  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    flush();
    if (skipped > 0) {
      --skipped;
      return;
    }
    if (!open.empty()) open.pop_back();
  }

  // Character data and CDATA sections both arrive here; they are merged until the next
  // tag.  Comments and processing instructions give no callback and split nothing.
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (skipped > 0 || open.empty() || !keep(length)) return;
    pending.append(reinterpret_cast<const char16_t*>(chars), length);
  }

  void ignorableWhitespace(const XMLCh* const, const XMLSize_t) override {}

  // The document's name; problems found in another file (the schema) name theirs.
  void setDocument(const String& path) { document = ToUtf16(path); }

  void warning(const xc::SAXParseException& e) override {
    sink.onWarning(messageOf(e), LineOf(e.getLineNumber()));
  }
  void error(const xc::SAXParseException& e) override {
    ++errors;
    sink.onError(messageOf(e), LineOf(e.getLineNumber()));
  }
  void fatalError(const xc::SAXParseException& e) override {
    ++errors;
    sink.onCriticalError(messageOf(e), LineOf(e.getLineNumber()));
  }

  // Nothing outside the document is read: every external entity, DTD or schema part
  // reads as empty.
  xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const systemId) override {
    String msg("external resource not read: ");
    msg.concat(ToString(systemId));
    sink.onWarning(msg, currentLine());
    static const XMLByte nothing[1] = {0};
    return new xc::MemBufInputSource(nothing, 0, systemId ? systemId : u"", false);
  }

 private:
  String messageOf(const xc::SAXParseException& e) const {
    const XMLCh* id = e.getSystemId();
    if (!id || !*id || std::u16string(reinterpret_cast<const char16_t*>(id)) == document) {
      return ToString(e.getMessage());
    }
    String m = ToString(id);
    m.concat(L": ");
    m.concat(ToString(e.getMessage()));
    return m;
  }

  // Counts n characters (UTF-16 units) against the tree's limit, as they arrive; false
  // (one error) past it.
  bool keep(size_t n) {
    if (held + n > kMaxTreeChars) {
      if (!full) {
        full = true;
        ++errors;
        sink.onError(String("document text too large; the rest is left out"), currentLine());
      }
      return false;
    }
    held += n;
    return true;
  }

  // The pending text becomes a text node unless it is only white space.
  void flush() {
    if (pending.empty()) return;
    bool blank = true;
    for (char16_t c : pending) {
      if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
        blank = false;
        break;
      }
    }
    if (!blank && !open.empty()) {
      Widen(reinterpret_cast<const XMLCh*>(pending.data()), pending.size(), wide);
      open.back()->addChild(new Node(String(wide.data(), (int)wide.size() - 1), 1));
    }
    pending.clear();
  }

  NodeSink& sink;
  int& errors;
  const xc::Locator* locator = nullptr;
  Node* root = nullptr;
  std::vector<Node*> open;  // the elements started and not ended, innermost last
  int skipped = 0;          // depth inside elements left out
  std::u16string pending;
  std::u16string document;
  std::vector<wchar_t> wide;
  size_t held = 0;
  bool full = false;
};

struct ReaderDeleter {
  void operator()(xc::SAX2XMLReader* r) const { delete r; }
};

}  // namespace

NodeReader::NodeReader(NodeSink& s)
    : m_ValidationMode(0),
      m_Switch1(false),
      m_Switch2(false),
      m_Switch3(false),
      m_ErrorCount(0),
      m_SchemaLocation(),
      sink(s) {}

NodeReader::~NodeReader() {}

int NodeReader::process(const String& path, int mode) {
  m_ErrorCount = 0;
  TreeBuilder builder(sink, m_ErrorCount);
  std::string why;
  if (!StartXerces(&why)) {
    builder.critical(String(why.c_str()), 0);
    return m_ErrorCount;
  }
  const bool validate =
      mode == 2 && m_ValidationMode != 0 && m_Switch2 && m_SchemaLocation.length() > 0;
  FILE* doc = OpenFile(path, &why);
  if (!doc) {
    builder.critical(String(why.c_str()), 0);
    return m_ErrorCount;
  }
  FileSource docSource(doc, path);
  builder.setDocument(path);
  // Outlives the handlers below: the builder's locator belongs to it.
  std::unique_ptr<xc::SAX2XMLReader, ReaderDeleter> parser;
  xc::SecurityManager security;
  try {
    parser.reset(xc::XMLReaderFactory::createXMLReader());
    security.setEntityExpansionLimit(kEntityExpansionLimit);
    parser->setProperty(xc::XMLUni::fgXercesSecurityManager, &security);
    parser->setContentHandler(&builder);
    parser->setErrorHandler(&builder);
    parser->setEntityResolver(&builder);
    parser->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, m_Switch1 || validate);
    parser->setFeature(xc::XMLUni::fgSAX2CoreNameSpacePrefixes, true);
    parser->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    parser->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    parser->setFeature(xc::XMLUni::fgXercesLoadSchema, false);
    parser->setFeature(xc::XMLUni::fgXercesCacheGrammarFromParse, false);
    parser->setFeature(xc::XMLUni::fgXercesContinueAfterFatalError, false);
    parser->setFeature(xc::XMLUni::fgSAX2CoreValidation, validate);
    parser->setFeature(xc::XMLUni::fgXercesDynamic, false);
    parser->setFeature(xc::XMLUni::fgXercesSchema, validate);
    parser->setFeature(xc::XMLUni::fgXercesSkipDTDValidation, validate);
    if (validate) {
      parser->setFeature(xc::XMLUni::fgXercesSchemaFullChecking, m_Switch3);
      parser->setFeature(xc::XMLUni::fgXercesIdentityConstraintChecking, true);
      parser->setFeature(xc::XMLUni::fgXercesValidationErrorAsFatal, false);
      FILE* xsd = OpenFile(m_SchemaLocation, &why);
      if (!xsd) {
        builder.critical(String(("schema: " + why).c_str()), 0);
        return m_ErrorCount;
      }
      FileSource schemaSource(xsd, m_SchemaLocation);
      const int before = m_ErrorCount;
      xc::Grammar* g = parser->loadGrammar(schemaSource, xc::Grammar::SchemaGrammarType, true);
      if (!g || m_ErrorCount != before) {
        if (m_ErrorCount == before) {
          builder.critical(String("schema could not be loaded"), 0);
        }
        return m_ErrorCount;
      }
      parser->setFeature(xc::XMLUni::fgXercesUseCachedGrammarInParse, true);
    }
    parser->parse(docSource);
  } catch (const xc::OutOfMemoryException&) {
    builder.critical(String("out of memory"), builder.currentLine());
  } catch (const xc::XMLException& e) {
    builder.critical(ToString(e.getMessage()), builder.currentLine());
  } catch (const xc::SAXException& e) {
    builder.critical(ToString(e.getMessage()), builder.currentLine());
  } catch (const std::bad_alloc&) {
    builder.critical(String("out of memory"), builder.currentLine());
  }
  if (Node* root = builder.take()) sink.onNodeTree(root);
  return m_ErrorCount;
}
