// Parsing into a W3C DOM document.  The documents come from outside (the GUI), so the
// parser reads nothing but the bytes it is given: the external DTD subset is not loaded,
// every external entity reads as empty, entity expansion is bounded by the parser's
// security manager and element nesting by the depth check below.  Every report of the
// parser ends the parse with its text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLValidator.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "shared/xml/xmlutil/xmldom.h"

const char kXmlBufferId[] = "XMLRead_ParseBufferID";

namespace {

const char kFailFormat[] = "An error occured during parsing\n   Message: %s";
const char kReportFormat[] = "%s at (file %s, line %d, char %d): %s\n";

int clampLine(XMLFileLoc v) { return v > 0x7fffffff ? 0x7fffffff : static_cast<int>(v); }

[[noreturn]] void throwReport(const char* kind, const xc::SAXParseException& e) {
  StrX id(e.getSystemId()), msg(e.getMessage());
  throw cTextException(kReportFormat, kind, id.localForm(), clampLine(e.getLineNumber()),
                       clampLine(e.getColumnNumber()), msg.localForm());
}

// Every external entity and DTD subset reads as empty.
class NoExternalResources : public xc::XMLEntityResolver {
 public:
  xc::InputSource* resolveEntity(xc::XMLResourceIdentifier* id) override {
    static const XMLByte nothing[1] = {0};
    const XMLCh* sys = id ? id->getSystemId() : nullptr;
    return new xc::MemBufInputSource(nothing, 0, sys ? sys : u"", false);
  }
};

// The DOM parser with a bound on element nesting.
class GuardedParser : public xc::XercesDOMParser {
 public:
  explicit GuardedParser(const std::string& id) : systemId(id) {}

  void startElement(const xc::XMLElementDecl& decl, const unsigned int uri, const XMLCh* const prefix,
                    const xc::RefVectorOf<xc::XMLAttr>& attrs, const XMLSize_t count, const bool isEmpty,
                    const bool isRoot) override {
    if (depth + 1 > kXmlMaxDepth) {
      const xc::Locator* at = getScanner() ? getScanner()->getLocator() : nullptr;
      throw cTextException(kReportFormat, "Fatal Error", systemId.c_str(), at ? clampLine(at->getLineNumber()) : 0,
                           at ? clampLine(at->getColumnNumber()) : 0, "elements are nested too deeply");
    }
    if (!isEmpty) ++depth;
    xc::XercesDOMParser::startElement(decl, uri, prefix, attrs, count, isEmpty, isRoot);
  }

  void endElement(const xc::XMLElementDecl& decl, const unsigned int uri, const bool isRoot,
                  const XMLCh* const prefix) override {
    if (depth > 0) --depth;
    xc::XercesDOMParser::endElement(decl, uri, isRoot, prefix);
  }

 private:
  std::string systemId;
  unsigned depth = 0;
};

XmlDocHandle parseBytes(const XMLByte* bytes, XMLSize_t length, const std::string& systemId, bool validate) {
  XmlStartPlatform();
  try {
    XMLUtilError handler;
    NoExternalResources resolver;
    xc::SecurityManager security;
    security.setEntityExpansionLimit(kXmlEntityExpansionLimit);
    GuardedParser parser(systemId);
    parser.setValidationScheme(validate ? xc::XercesDOMParser::Val_Always : xc::XercesDOMParser::Val_Never);
    parser.setErrorHandler(&handler);
    parser.setXMLEntityResolver(&resolver);
    parser.setDisableDefaultEntityResolution(true);
    parser.setLoadExternalDTD(false);
    parser.setSecurityManager(&security);
    std::u16string id = XmlFromLocal(systemId);
    xc::MemBufInputSource source(bytes, length, id.c_str(), false);
    parser.parse(source);
    xc::DOMDocument* doc = parser.adoptDocument();
    if (!doc) throw cTextException(kFailFormat, "no document");
    return std::make_shared<XmlDocument>(doc);
  } catch (const xc::OutOfMemoryException&) {
    // The parser's exceptions are no std::exception: passed through, they would end the
    // callers that catch std::exception only (the agent's option readers).
    throw std::bad_alloc();
  } catch (const xc::XMLException& e) {
    StrX msg(e.getMessage());
    throw cTextException(kFailFormat, msg.localForm());
  } catch (const xc::DOMException& e) {
    StrX msg(e.getMessage());
    throw cTextException(kFailFormat, msg.localForm());
  } catch (const xc::SAXException& e) {
    StrX msg(e.getMessage());
    throw cTextException(kFailFormat, msg.localForm());
  }
}

}  // namespace

XmlDocument::~XmlDocument() {
  if (doc) doc->release();
}

void XmlStartPlatform() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    try {
      xc::XMLPlatformUtils::Initialize();
    } catch (const xc::XMLException& e) {
      char* m = xc::XMLString::transcode(e.getMessage());
      failure = m && *m ? m : "the XML parser could not be started";
      xc::XMLString::release(&m);
    } catch (...) {
      failure = "the XML parser could not be started";
    }
  });
  if (!failure.empty()) throw cTextException(kFailFormat, failure.c_str());
}

XMLUtilError::~XMLUtilError() = default;
void XMLUtilError::warning(const xc::SAXParseException& e) { throwReport("Warning", e); }
void XMLUtilError::error(const xc::SAXParseException& e) { throwReport("Error", e); }
void XMLUtilError::fatalError(const xc::SAXParseException& e) { throwReport("Fatal Error", e); }
void XMLUtilError::resetErrors() {}

XmlDocHandle ParseBuffer(const char* buffer, unsigned int length, bool validate) {
  static const char nothing[1] = {0};
  return parseBytes(reinterpret_cast<const XMLByte*>(buffer ? buffer : nothing), buffer ? length : 0, kXmlBufferId,
                    validate);
}

XmlDocHandle ParseFile(const std::string& fileName, bool validate) {
  // The file is read here, never handed to the parser as a name: a name that looks like
  // a URL is a file name all the same.  Opening does not wait on a FIFO.
  int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    std::string why = "cannot open \"" + fileName + "\": " + strerror(errno);
    throw cTextException(kFailFormat, why.c_str());
  }
  // Only a regular file: a device such as /dev/zero would be read without end.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    std::string why = "cannot read \"" + fileName + "\": not a regular file";
    throw cTextException(kFailFormat, why.c_str());
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      std::string why = "cannot read \"" + fileName + "\": " + strerror(e);
      throw cTextException(kFailFormat, why.c_str());
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return parseBytes(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), fileName, validate);
}
