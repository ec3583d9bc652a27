// cXML_Utility: one record of mode, iterator flag, current node, document and node
// stack.  Every node the record holds sits beside an owner of its document, so a
// position saved before a new Parse or CreateDocument stays valid.
#include <fstream>
#include <new>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>

#include "shared/xml/xmlutil/xmldom.h"

namespace {

// A document node has no owner document in the DOM, so it stands for itself; a null node gives
// null.
xc::DOMDocument* ownerOf(xc::DOMNode* n) {
  if (!n) return nullptr;
  return n->getNodeType() == xc::DOMNode::DOCUMENT_NODE ? static_cast<xc::DOMDocument*>(n) : n->getOwnerDocument();
}

// Runs a change of the DOM; the DOM's own refusals (a name it does not take) become
// cTextException, and out of memory the allocator's exception: the DOM's exceptions are
// no std::exception, so callers that catch std::exception only would end the agent.
template <typename F>
void domChange(const char* what, const std::string& name, F f) {
  // Exceptions of other types pass through. The callers change their record only after this
  // returns, so a refused name leaves position and stack as they were.
  try {
    f();
  } catch (const xc::DOMException& e) {
    StrX msg(e.getMessage());
    throw cTextException("%s: the document refused \"%s\" (%s)", what, name.c_str(), msg.localForm());
  } catch (const xc::OutOfMemoryException&) {
    throw std::bad_alloc();
  }
}

// The current node of a record that must have one.
xc::DOMNode* mustHaveNode(const cXML_UtilityData* d, const char* what) {
  // The node is null, for one, in the result of a GetNodeByName that found nothing.
  if (!d->CurrentNode.node) throw cTextException("%s: no current node", what);
  return d->CurrentNode.node;
}

}  // namespace

// An object without a record is empty: Parse, CreateDocument, ActivateNode and DeactivateNode
// return false on it, while the reading and saving calls throw.
cXML_Utility::cXML_Utility() : pData(nullptr) {}

cXML_Utility::cXML_Utility(unsigned int mode) : pData(nullptr) { Init(mode); }

cXML_Utility::cXML_Utility(const cXML_Utility& other) : pData(nullptr) {
  if (other.pData) pData = new cXML_UtilityData(*other.pData);
}

// Takes over the record; CleanUp deletes it.
cXML_Utility::cXML_Utility(cXML_UtilityData* record) : pData(record) {}

cXML_Utility::~cXML_Utility() { CleanUp(); }

cXML_Utility& cXML_Utility::operator=(const cXML_Utility& other) {
  // Checked before self-assignment, so even assigning an empty object to itself throws.
  if (!other.pData) throw cTextException("cXML_Utility::operator= : operator failed to copy an empty class!");
  if (this == &other) return *this;
  // Copied before the old record goes, so that this object keeps what it had if the allocation
  // fails.
  auto* copy = new cXML_UtilityData(*other.pData);
  CleanUp();
  pData = copy;
  return *this;
}

// True only when both are empty: an object holding a record is unequal even to itself, so this
// tests for emptiness and does not compare nodes.
bool cXML_Utility::operator==(const cXML_Utility& other) const { return !pData && !other.pData; }
bool cXML_Utility::operator!=(const cXML_Utility& other) const { return !(*this == other); }

void cXML_Utility::Init(unsigned int mode) {
  CleanUp();  // kept, each Init on an object holding a record would leak that record
  pData = new cXML_UtilityData;
  pData->uMode = mode;
}

void cXML_Utility::CleanUp() {
  delete pData;
  // The destructor and Init may call CleanUp again; the null pointer makes that second delete
  // harmless.
  pData = nullptr;
}

bool cXML_Utility::Parse(const std::string& fileName, bool validate) {
  if (!pData || pData->uMode != XML_MODE_READ) return false;
  // A record from an iterator is replaced before parsing. Any other record keeps its node stack,
  // so DeactivateNode after a second Parse can lead back into the earlier document.
  if (pData->bFromIterator) Init(XML_MODE_READ);
  XmlDocHandle doc = ParseFile(fileName, validate);
  // Reached only when ParseFile did not throw, so a failed parse leaves an ordinary record on its
  // earlier document and position.
  pData->Document = doc;
  pData->CurrentNode = {doc->doc->getDocumentElement(), doc};
  return true;
}

bool cXML_Utility::Parse(const char* buffer, unsigned int length, bool validate) {
  if (!pData || pData->uMode != XML_MODE_READ) return false;
  if (pData->bFromIterator) Init(XML_MODE_READ);
  XmlDocHandle doc = ParseBuffer(buffer, length, validate);
  pData->Document = doc;
  pData->CurrentNode = {doc->doc->getDocumentElement(), doc};
  return true;
}

std::string cXML_Utility::GetNodeName() const {
  if (!pData) throw cTextException("cXML_Utility::GetName(): cannot read a node from empty class!");
  // The :: is needed: inside the class the plain name finds the member, which hides the function
  // outside.
  return ::GetNodeName(pData->CurrentNode.node);
}

cXML_Utility cXML_Utility::GetNodeByName(const std::string& name) const {
  if (!pData) throw cTextException("cXML_Utility::GetNodeByName(): cannot read a node from empty class!");
  auto* d = new cXML_UtilityData;
  d->uMode = pData->uMode;
  d->bFromIterator = pData->bFromIterator;
  d->Document = pData->Document;
  // The result carries this object's position on its stack, so one DeactivateNode on it leads back
  // to the node the search started from.
  d->NodeStack.push_back(pData->CurrentNode);
  // A name not found still gives an object with a record, but with a null node. This object's own
  // position does not move.
  d->CurrentNode = {::GetNodeByName(pData->CurrentNode.node, name), pData->CurrentNode.doc};
  return cXML_Utility(d);
}

// const covers only the pointer pData, so the position in the record can change. Each true needs
// its own DeactivateNode; after false nothing was pushed, and a DeactivateNode would undo an outer
// step.
bool cXML_Utility::ActivateNode(const std::string& name) const {
  if (!pData) return false;
  xc::DOMNode* child = ::GetNodeByName(pData->CurrentNode.node, name);
  if (!child) return false;
  pData->NodeStack.push_back(pData->CurrentNode);
  pData->CurrentNode.node = child;
  return true;
}

bool cXML_Utility::DeactivateNode() const {
  if (!pData || pData->NodeStack.empty()) return false;
  // Node and document owner come back together, as the saved position may belong to an earlier
  // document.
  pData->CurrentNode = std::move(pData->NodeStack.back());
  pData->NodeStack.pop_back();
  return true;
}

cXMLiterator cXML_Utility::CreateIterator(const std::string& name) const {
  if (!pData) throw cTextException("cXML_Utility::CreateIterator(): cannot create iterator for empty class!");
  return cXMLiterator(*this, name);
}

bool cXML_Utility::ReadNodeAttribute(const std::string& name, std::string& value, std::string defaultValue) const {
  if (!pData) throw cTextException("cXML_Utility::ReadNodeAttribute(): cannot read from empty class!");
  if (GetNamedAttributeValue(pData->CurrentNode.node, name, value)) return true;
  // defaultValue is a copy, so a caller may pass the same string as value and default and get its
  // old text back.
  value = defaultValue;
  return false;
}

bool cXML_Utility::ReadNodeDataFrom(const std::string& name, std::string& value, std::string defaultValue) const {
  if (!pData) throw cTextException("cXML_Utility::ReadNodeData(): cannot read from empty class!");
  return ::ReadNodeData(pData->CurrentNode.node, name, value, defaultValue);
}

bool cXML_Utility::ReadNodeData(std::string& value, std::string defaultValue) const {
  if (!pData) throw cTextException("cXML_Utility::ReadNodeData(): cannot read from empty class!");
  return ::ReadNodeData(pData->CurrentNode.node, value, defaultValue);
}

bool cXML_Utility::CreateDocument(const std::string& rootName) {
  if (!pData || pData->uMode != XML_MODE_WRITE) return false;
  XmlDocHandle doc;
  xc::DOMNode* root = nullptr;
  domChange("cXML_Utility::CreateDocument()", rootName, [&] { ::CreateDocument(rootName, doc, root); });
  pData->Document = doc;
  pData->CurrentNode = {root, doc};
  return true;
}

cXML_Utility cXML_Utility::CreateNewElement(const std::string& name) {
  static const char kWhat[] = "cXML_Utility::CreateNewElement()";
  if (!pData) throw cTextException("cXML_Utility::CreateNewElement(): cannot create a new element in empty class!");
  xc::DOMNode* parent = mustHaveNode(pData, kWhat);
  xc::DOMElement* e = nullptr;
  // The document comes from the parent and not from pData->Document: after DeactivateNode the two
  // can differ, and the DOM refuses to join nodes of different documents.
  domChange(kWhat, name, [&] { ::CreateNewElement(name, e, parent, ownerOf(parent)); });
  if (!e) throw cTextException("cXML_Utility::CreateNewElement(): failed to create new element! (%s)", name.c_str());
  auto* d = new cXML_UtilityData;
  d->uMode = pData->uMode;
  d->bFromIterator = pData->bFromIterator;
  d->Document = pData->Document;
  // Unlike in GetNodeByName, no position is pushed, so DeactivateNode on the result returns false.
  // This object stays on the parent, and the next call creates under the same one.
  d->CurrentNode = {e, pData->CurrentNode.doc};
  return cXML_Utility(d);
}

void cXML_Utility::CreateAndActivateNewElement(const std::string& name) {
  static const char kWhat[] = "cXML_Utility::CreateAndActivateNewElement()";
  if (!pData)
    throw cTextException(
        "cXML_Utility::CreateAndActivateNewElement(): cannot create a new element in empty class!");
  xc::DOMNode* parent = mustHaveNode(pData, kWhat);
  xc::DOMElement* e = nullptr;
  domChange(kWhat, name, [&] { ::CreateNewElement(name, e, parent, ownerOf(parent)); });
  if (!e)
    throw cTextException("cXML_Utility::CreateAndActivateNewElement(): failed to create new element! (%s)",
                         name.c_str());
  // Pushed only once the element exists; DeactivateNode then returns to the parent.
  pData->NodeStack.push_back(pData->CurrentNode);
  pData->CurrentNode.node = e;
}

void cXML_Utility::SaveNodeAttribute(const std::string& name, const std::string& value) {
  static const char kWhat[] = "cXML_Utility::SaveNodeAttribute()";
  if (!pData) throw cTextException("cXML_Utility::SaveNodeAttribute(): cannot set an attribute to an empty class!");
  xc::DOMNode* n = mustHaveNode(pData, kWhat);
  // Only elements carry attributes, and the check is what makes the static_cast below valid.
  if (n->getNodeType() != xc::DOMNode::ELEMENT_NODE) throw cTextException("%s: the current node is no element", kWhat);
  domChange(kWhat, name, [&] { SetNodeAttribute(name, value, static_cast<xc::DOMElement*>(n)); });
}

void cXML_Utility::SaveNodeData(const std::string& name, const std::string& data) {
  static const char kWhat[] = "cXML_Utility::SaveNodeData()";
  if (!pData) throw cTextException("cXML_Utility::SaveNodeData(): cannot save data to an empty class!");
  xc::DOMNode* n = mustHaveNode(pData, kWhat);
  domChange(kWhat, name, [&] { ::SaveNodeData(name, data, n, ownerOf(n)); });
}

void cXML_Utility::SaveDataToNode(const std::string& data) {
  static const char kWhat[] = "cXML_Utility::SaveDataToNode()";
  if (!pData) throw cTextException("cXML_Utility::SaveDataToNode(): cannot save data to an empty class!");
  xc::DOMNode* n = mustHaveNode(pData, kWhat);
  domChange(kWhat, std::string(), [&] { ::SaveDataToNode(data, n, ownerOf(n)); });
}

void cXML_Utility::SaveToFile(const std::string& fileName, unsigned int) {
  if (!pData) throw cTextException("cXML_Utility::SaveToFile(): cannot save an empty class!");
  // Tested before the file is opened, because opening truncates it: without a document an existing
  // file keeps its content. The second parameter is not used.
  if (!pData->Document) return;
  std::ofstream f(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!f) return;
  // Writes the whole document of the last Parse or CreateDocument, wherever the current node lies.
  f << *pData->Document->doc;
}

std::ostream& cXML_Utility::SaveToStream(std::ostream& out) {
  if (!pData) throw cTextException("cXML_Utility::SaveToStream(): cannot save an empty class!");
  // Without a document nothing is written and the stream comes back unchanged.
  if (pData->Document) out << *pData->Document->doc;
  return out;
}
