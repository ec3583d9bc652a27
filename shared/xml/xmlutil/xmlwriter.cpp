// The XML writer: one element a line, four blanks a level, white-space-only text between
// elements left out, texts and attribute values trimmed and escaped.
//
// The text is written as ISO-8859-1, which the declaration names, whatever the locale:
// each character up to U+00FF is one byte, a later one a decimal character reference in
// text and attribute values and inside CDATA sections (which are closed around it).
// Names, comments and processing instructions cannot carry a reference: such a character
// is written as "?" and the stream's failbit is set, so the caller sees that the text is
// not the document.  Each write keeps its own depth; a line break writes the line out and
// flushes the stream.
#include <cstdio>
#include <ios>

#include <xercesc/dom/DOM.hpp>

#include "shared/xml/xmlutil/xmldom.h"
#include "shared/xml/xmlutil/xmltext.h"

namespace {

const char kDeclaration[] = "<?xml version='1.0' encoding='ISO-8859-1' ?>";

// The depth of the write in progress on this thread, for CreateTabs.
thread_local int tDepth = 0;

bool isSpace(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char32_t codePointAt(const XMLCh* s, size_t n, size_t& i) {
  char32_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i] - 0xDC00);
    ++i;
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    c = 0xFFFD;
  }
  return c;
}

class Writer {
 public:
  explicit Writer(std::ostream& o) : out(o), savedDepth(tDepth) { line.reserve(256); }
  ~Writer() {
    if (!line.empty()) out.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (lost) out.setstate(std::ios::failbit);
    tDepth = savedDepth;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void node(const xc::DOMNode* n) {
    switch (n->getNodeType()) {
      case xc::DOMNode::DOCUMENT_NODE:
        line += kDeclaration;
        lineBreak();
        tDepth = 0;
        for (const xc::DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) {
          node(c);
          lineBreak();
        }
        break;
      case xc::DOMNode::ELEMENT_NODE:
        element(n);
        break;
      case xc::DOMNode::TEXT_NODE:
        content(n->getNodeValue());
        break;
      case xc::DOMNode::CDATA_SECTION_NODE:
        cdata(n->getNodeValue());
        break;
      case xc::DOMNode::ENTITY_REFERENCE_NODE:
        for (const xc::DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) node(c);
        break;
      case xc::DOMNode::PROCESSING_INSTRUCTION_NODE:
        line += "<?";
        plain(n->getNodeName());
        line += ' ';
        plain(n->getNodeValue());
        line += "?>";
        break;
      case xc::DOMNode::COMMENT_NODE:
        line += "<!--";
        plain(n->getNodeValue());
        line += "-->";
        break;
      default:  // attributes, entities, document types, fragments, notations
        break;
    }
  }

  // A text or attribute value: trimmed; white space only gives a line break.
  void content(const XMLCh* text) {
    if (!text || !*text) return;
    size_t n = xc::XMLString::stringLen(text), b = 0, e = n;
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    if (b == e) {
      lineBreak();
      return;
    }
    for (size_t i = b; i < e;) {
      const char32_t c = codePointAt(text, e, i);
      switch (c) {
        case '&': line += "&amp;"; break;
        case '<': line += "&lt;"; break;
        case '>': line += "&gt;"; break;
        case '"': line += "&quot;"; break;
        case 0xE4: line += "&#228;"; break;
        case 0xF6: line += "&#246;"; break;
        case 0xFC: line += "&#252;"; break;
        case 0xC4: line += "&#196;"; break;
        case 0xD6: line += "&#214;"; break;
        case 0xDC: line += "&#220;"; break;
        case 0xDF: line += "&#223;"; break;
        default:
          if (c <= 0xFF) line += static_cast<char>(c);
          else reference(c);
      }
    }
  }

  // Characters as they are, up to U+00FF.
  void plain(const XMLCh* text) {
    if (!text) return;
    const size_t n = xc::XMLString::stringLen(text);
    for (size_t i = 0; i < n;) {
      const char32_t c = codePointAt(text, n, i);
      if (c <= 0xFF) {
        line += static_cast<char>(c);
      } else {
        line += '?';
        lost = true;
      }
    }
  }

 private:
  void lineBreak() {
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
    line.clear();
  }

  void indent() { line.append(static_cast<size_t>(tDepth) * 4, ' '); }

  void reference(char32_t c) {
    char b[16];
    snprintf(b, sizeof b, "&#%u;", static_cast<unsigned>(c));
    line += b;
  }

  void cdata(const XMLCh* text) {
    line += "<![CDATA[";
    const size_t n = text ? xc::XMLString::stringLen(text) : 0;
    for (size_t i = 0; i < n;) {
      const char32_t c = codePointAt(text, n, i);
      if (c <= 0xFF) {
        line += static_cast<char>(c);
      } else {
        line += "]]>";
        reference(c);
        line += "<![CDATA[";
      }
    }
    line += "]]>";
  }

  static bool isText(const xc::DOMNode* n) { return n && n->getNodeType() == xc::DOMNode::TEXT_NODE; }

  void element(const xc::DOMNode* n) {
    indent();
    line += '<';
    plain(n->getNodeName());
    if (const xc::DOMNamedNodeMap* attrs = n->getAttributes()) {
      for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
        const xc::DOMNode* a = attrs->item(i);
        line += ' ';
        plain(a->getNodeName());
        line += "=\"";
        content(a->getNodeValue());
        line += '"';
      }
    }
    const xc::DOMNode* first = n->getFirstChild();
    if (!first) {
      line += "/>";
      return;
    }
    line += '>';
    const bool firstText = isText(first);
    const bool firstBlank = firstText && TestForGarbage(first);
    const xc::DOMNode* c = first;
    if (!firstText) {
      lineBreak();
    } else if (firstBlank) {
      lineBreak();
      c = first->getNextSibling();
    }
    ++tDepth;
    for (; c; c = c->getNextSibling()) {
      if (isText(c) && TestForGarbage(c)) continue;
      node(c);
      if (!isText(c)) lineBreak();
    }
    --tDepth;
    if (!firstText || firstBlank) indent();
    line += "</";
    plain(n->getNodeName());
    line += '>';
  }

  std::ostream& out;
  std::string line;  // the line being built
  int savedDepth;
  bool lost = false;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const xc::DOMNode& node) {
  Writer w(out);
  w.node(&node);
  return out;
}

std::ostream& operator<<(std::ostream& out, const XmlString& text) {
  const std::string s = XmlToLocal(text.text);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  return out;
}

void outputContent(std::ostream& out, const XMLCh* text, bool escape) {
  Writer w(out);
  if (escape) w.content(text);
  else w.plain(text);
}

bool TestForGarbage(const xc::DOMNode* node) {
  const XMLCh* v = node ? node->getNodeValue() : nullptr;
  if (!v || !*v) return false;
  for (; *v; ++v)
    if (!isSpace(*v)) return false;
  return true;
}

bool NotSpace(char c) { return !(c == ' ' || (c >= '\t' && c <= '\r')); }

void TrimLeft(std::string& s) {
  size_t i = 0;
  while (i < s.size() && !NotSpace(s[i])) ++i;
  s.erase(0, i);
}

void TrimRight(std::string& s) {
  size_t n = s.size();
  while (n > 0 && !NotSpace(s[n - 1])) --n;
  s.erase(n);
}

void Trim(std::string& s) {
  TrimLeft(s);
  TrimRight(s);
}

void FindAndRepleace(std::string& s, char c, const std::string& replacement) {
  if (s.find(c) == std::string::npos) return;
  std::string out;
  out.reserve(s.size() + replacement.size() * 4);
  for (char ch : s) {
    if (ch == c) out += replacement;
    else out += ch;
  }
  s.swap(out);
}

std::string CreateTabs() { return std::string(static_cast<size_t>(tDepth > 0 ? tDepth : 0) * 4, ' '); }
