// The DOM-level functions: child lookup, text and attribute access, document and element
// creation, and the iterator over a node's children.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include "shared/xml/xmlutil/xmldom.h"

namespace {

bool sameName(const XMLCh* a, const std::u16string& b) {
  return a && xc::XMLString::equals(a, reinterpret_cast<const XMLCh*>(b.c_str()));
}

const XMLCh* x(const std::u16string& s) { return s.c_str(); }

// The node after n in document order within the subtree of root (n excluded).
const xc::DOMNode* nextInOrder(const xc::DOMNode* n, const xc::DOMNode* root) {
  if (const xc::DOMNode* c = n->getFirstChild()) return c;
  // Climbs until an ancestor has a next sibling. Testing for root before asking for a sibling
  // keeps the walk inside the subtree: below P, holding a (with child b) and c, the order is a, b,
  // c, then null.
  while (n && n != root) {
    if (const xc::DOMNode* s = n->getNextSibling()) return s;
    n = n->getParentNode();
  }
  return nullptr;
}

}  // namespace

std::string GetNodeName(const xc::DOMNode* node) { return node ? DOM2STLstring(node->getNodeName()) : std::string(); }

xc::DOMNode* GetNodeByName(const xc::DOMNode* parent, const std::string& name) {
  if (!parent) return nullptr;
  // As get-elements-by-tag-name from the parent: the first element below it in document
  // order, which counts only when it is a direct child.
  const std::u16string want = XmlFromLocal(name);
  const bool any = name == "*";
  // The first match decides: when P holds a (with child x) and then x, asking for x meets the one
  // below a first, whose parent is not P, and gives null.
  for (const xc::DOMNode* n = parent->getFirstChild(); n; n = nextInOrder(n, parent)) {
    if (n->getNodeType() != xc::DOMNode::ELEMENT_NODE) continue;
    if (any || sameName(n->getNodeName(), want))
      return n->getParentNode() == parent ? const_cast<xc::DOMNode*>(n) : nullptr;
  }
  return nullptr;
}

bool GetNamedAttributeValue(const xc::DOMNode* node, const std::string& name, std::string& value) {
  value.clear();
  if (!node) return false;
  const xc::DOMNamedNodeMap* attrs = node->getAttributes();
  if (!attrs) return false;
  const std::u16string n = XmlFromLocal(name);
  const xc::DOMNode* a = attrs->getNamedItem(x(n));
  if (!a) return false;
  // An attribute that is present but empty gives true with "", so only the result tells it from a
  // missing one.
  value = DOM2STLstring(a->getNodeValue());
  return true;
}

bool ReadNodeData(const xc::DOMNode* node, std::string& value, std::string defaultValue) {
  value = defaultValue;
  if (!node) return false;
  // The first direct text child ends the search: a node holding "one", a comment and "two" reads
  // as "one". A node without a text child keeps the default.
  for (const xc::DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) {
    if (c->getNodeType() == xc::DOMNode::TEXT_NODE) {
      value = DOM2STLstring(c->getNodeValue());
      return true;
    }
  }
  return false;
}

bool ReadNodeData(const xc::DOMNode* node, std::string& value, const char* defaultValue) {
  // A null default counts as "". The explicit std::string selects the overload above; a const
  // char* would call this function again without end.
  return ReadNodeData(node, value, std::string(defaultValue ? defaultValue : ""));
}

bool ReadNodeData(const xc::DOMNode* parent, const std::string& name, std::string& value, std::string defaultValue) {
  // A missing child arrives as a null node and gives the same false and default as a child without
  // text.
  return ReadNodeData(GetNodeByName(parent, name), value, defaultValue);
}

bool ReadNodeData(const xc::DOMNode* parent, const std::string& name, std::string& value, const char* defaultValue) {
  return ReadNodeData(GetNodeByName(parent, name), value, std::string(defaultValue ? defaultValue : ""));
}

void CreateDocument(const std::string& rootName, XmlDocHandle& document, xc::DOMNode*& root) {
  XmlStartPlatform();
  static const XMLCh kCore[] = u"Core";
  xc::DOMImplementation* impl = xc::DOMImplementationRegistry::getDOMImplementation(kCore);
  const std::u16string n = XmlFromLocal(rootName);
  xc::DOMDocument* doc = impl->createDocument(nullptr, x(n), nullptr);
  // If the handle was the last owner of an earlier document, that document is released here and
  // node pointers into it become invalid.
  document = std::make_shared<XmlDocument>(doc);
  root = doc->getDocumentElement();
}

void CreateNewElement(const std::string& name, xc::DOMElement*& element, xc::DOMNode* parent,
                      xc::DOMDocument* document) {
  const std::u16string n = XmlFromLocal(name);
  xc::DOMElement* e = document->createElement(x(n));
  if (e && parent) parent->appendChild(e);
  // Set last, so a name or parent the DOM rejects by an exception leaves the caller's pointer as
  // it was. With a null parent the element stays detached but belongs to the document.
  element = e;
}

void SaveNodeData(const std::string& name, const std::string& data, xc::DOMNode* parent, xc::DOMDocument* document) {
  xc::DOMElement* e = nullptr;
  CreateNewElement(name, e, parent, document);
  if (!e) return;
  const std::u16string d = XmlFromLocal(data);
  // Even empty data adds a text node, so ReadNodeData on this element then returns true with ""
  // rather than the default.
  e->appendChild(document->createTextNode(x(d)));
}

void SetNodeAttribute(const std::string& name, const std::string& value, xc::DOMElement* element) {
  if (!element) return;
  const std::u16string n = XmlFromLocal(name), v = XmlFromLocal(value);
  element->setAttribute(x(n), x(v));
}

void SaveDataToNode(const std::string& data, xc::DOMNode* node, xc::DOMDocument* document) {
  if (!node) return;
  const std::u16string d = XmlFromLocal(data);
  xc::DOMText* t = document->createTextNode(x(d));
  for (xc::DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) {
    if (c->getNodeType() == xc::DOMNode::TEXT_NODE) {
      // replaceChild hands back the detached old text, which is released at once; c is invalid
      // from then on, so the loop must not continue. Later text children stay as they are.
      node->replaceChild(t, c)->release();
      return;
    }
  }
  node->appendChild(t);
}

// ---- cNodeIterator -----------------------------------------------------------------------

cNodeIterator::cNodeIterator(const xc::DOMNode* parent, const std::string& name)
    : uIndex(0), strName(name), ChildList(parent ? parent->getChildNodes() : nullptr) {
  FindNextNode();
}

void cNodeIterator::FindNextNode() {
  if (!ChildList) return;
  // A position already on a match stays, so operator++ steps before it searches. Names are
  // compared literally: neither "*" nor "" is a wildcard here.
  const std::u16string want = XmlFromLocal(strName);
  while (uIndex < ChildList->getLength() && !sameName(ChildList->item(uIndex)->getNodeName(), want)) ++uIndex;
}

xc::DOMNode* cNodeIterator::operator*() const {
  return ChildList && uIndex < ChildList->getLength() ? ChildList->item(uIndex) : nullptr;
}

cNodeIterator& cNodeIterator::operator++() {
  ++uIndex;
  FindNextNode();
  return *this;
}

cNodeIterator cNodeIterator::operator++(int) {
  cNodeIterator before(*this);
  ++*this;
  return before;
}

cNodeIterator& cNodeIterator::operator--() {
  // From 0 the unsigned index wraps to 0xFFFFFFFF and the iterator reads null; a following ++
  // wraps it back to 0 and searches from there.
  --uIndex;
  return *this;
}

cNodeIterator cNodeIterator::operator--(int) {
  cNodeIterator before(*this);
  --uIndex;
  return before;
}

std::string GetNodeName(const cNodeIterator& it) { return GetNodeName(*it); }
