// cXMLiterator over the children of a current node, and the free forms of the object's
// reading and writing members.
#include <xercesc/dom/DOM.hpp>

#include "shared/xml/xmlutil/xmldom.h"

namespace {

// Named children only: text, comment and CDATA nodes ("#text" ...) never.
bool accepted(const xc::DOMNode* n, const std::u16string& name) {
  const XMLCh* nn = n->getNodeName();
  if (!nn || nn[0] == u'#') return false;
  // The comparison is exact and case-sensitive. The wildcard is the empty name, not "*" as in
  // GetNodeByName.
  return name.empty() || xc::XMLString::equals(nn, reinterpret_cast<const XMLCh*>(name.c_str()));
}

}  // namespace

cXMLiterator::cXMLiterator(const cXML_Utility& xml, const std::string& name) : pData(nullptr) {
  const cXML_UtilityData* d = xml.record();
  if (!d) throw cTextException("cXMLiterator::cXMLiterator(...): cannot create iterator from empty class!");
  pData = new cXMLiteratorData;
  pData->strName = name;
  // With no current node the list stays null, which end() reports as past the end, so the walk is
  // empty rather than an error.
  pData->ChildList = d->CurrentNode.node ? d->CurrentNode.node->getChildNodes() : nullptr;
  // The list is a plain pointer into the document; this owner keeps it valid even after xml itself
  // is gone.
  pData->Document = d->CurrentNode.doc;
  FindNextNode();
}

cXMLiterator::cXMLiterator(const cXMLiterator& other) : pData(nullptr) {
  if (other.pData) {
    // The view in arrow is not copied: the copy starts with an empty one and fills it at its own
    // first operator->.
    pData = new cXMLiteratorData;
    pData->uIndex = other.pData->uIndex;
    pData->strName = other.pData->strName;
    pData->ChildList = other.pData->ChildList;
    pData->Document = other.pData->Document;
  }
}

cXMLiterator& cXMLiterator::operator=(const cXMLiterator& other) {
  if (!other.pData) throw cTextException("cXMLiterator::operator= : failed to copy empty iterator!");
  if (this == &other) return *this;
  if (!pData) pData = new cXMLiteratorData;
  // arrow is left alone, so a pointer from an earlier operator-> still shows the old child, and
  // keeps its document alive, until the next operator-> call.
  pData->uIndex = other.pData->uIndex;
  pData->strName = other.pData->strName;
  pData->ChildList = other.pData->ChildList;
  pData->Document = other.pData->Document;
  return *this;
}

cXMLiterator::~cXMLiterator() {
  delete pData;
  pData = nullptr;
}

bool cXMLiterator::end() const {
  // The length is read from the live list at each call, so children appended during a walk are
  // visited too.
  return !pData || !pData->ChildList || pData->uIndex >= pData->ChildList->getLength();
}

void cXMLiterator::FindNextNode() {
  if (!pData || !pData->ChildList) return;
  const std::u16string want = XmlFromLocal(pData->strName);
  // A child that is already accepted is kept, so the increment operators advance first. For
  // children #text, a, b, a and the name "a", the index goes to 1, then 3, then 4, which is the
  // end.
  while (pData->uIndex < pData->ChildList->getLength() && !accepted(pData->ChildList->item(pData->uIndex), want))
    ++pData->uIndex;
}

cXML_UtilityData* cXMLiterator::MakeXML_UtilityData() {
  if (!pData || end()) return nullptr;
  // NodeStack stays empty, so DeactivateNode cannot lead from this view up to the walked node. The
  // view shares ownership of the document and may outlive the iterator.
  auto* d = new cXML_UtilityData;
  d->uMode = XML_MODE_READ;
  d->bFromIterator = true;
  d->Document = pData->Document;
  d->CurrentNode = {pData->ChildList->item(pData->uIndex), pData->Document};
  return d;
}

cXML_Utility cXMLiterator::CreateXML_Utility() { return cXML_Utility(MakeXML_UtilityData()); }

cXML_Utility cXMLiterator::operator*() {
  if (!pData) throw cTextException("cXMLiterator::operator*(): failed to get data from empty class!");
  // Past the end this gives an empty object; only an iterator without a record throws. Each call
  // builds a separate view, so moving one does not move the iterator.
  return CreateXML_Utility();
}

cXML_Utility* cXMLiterator::operator->() {
  if (!pData) throw cTextException("cXMLiterator::operator->(): failed to get data from empty class!");
  // Emptied first, so that past the end the caller gets an empty object and not the previous
  // child. The test below is needed because assigning an empty cXML_Utility throws. A position
  // reached through the view by ActivateNode is lost at the next call.
  pData->arrow.CleanUp();
  if (cXML_UtilityData* d = MakeXML_UtilityData()) pData->arrow = cXML_Utility(d);
  return &pData->arrow;
}

cXMLiterator& cXMLiterator::operator++() {
  if (!pData) throw cTextException("cXMLiterator::operator++(): failed to increment empty class!");
  // The index stops at the end, unlike in cNodeIterator, where it keeps counting.
  if (!end()) ++pData->uIndex;
  FindNextNode();
  return *this;
}

cXMLiterator cXMLiterator::operator++(int) {
  if (!pData) throw cTextException("cXMLiterator::operator++(int): failed to increment empty class!");
  cXMLiterator before(*this);
  if (!end()) ++pData->uIndex;
  FindNextNode();
  return before;
}

bool cXMLiterator::operator==(cXMLiterator& other) {
  if (!pData) throw cTextException("cXMLiterator::operator== : failed to compare empty classes!");
  // Past the end the view is empty, and cXML_Utility's operator== holds only for two empty
  // objects. So two iterators on the same child compare unequal, and the comparison serves as a
  // test against an end iterator. An other without a record counts as past its end, while this one
  // without a record throws.
  cXML_Utility mine = CreateXML_Utility();
  cXML_Utility theirs = other.pData ? other.CreateXML_Utility() : cXML_Utility();
  return mine == theirs;
}

bool cXMLiterator::operator!=(cXMLiterator& other) {
  if (!pData) throw cTextException("cXMLiterator::operator!= : failed to compare empty classes!");
  cXML_Utility mine = CreateXML_Utility();
  cXML_Utility theirs = other.pData ? other.CreateXML_Utility() : cXML_Utility();
  return !(mine == theirs);
}

// ---- Free forms --------------------------------------------------------------------------

bool ReadNodeAttribute(const cXML_Utility& xml, const std::string& name, std::string& value,
                       std::string defaultValue) {
  return xml.ReadNodeAttribute(name, value, defaultValue);
}
bool ReadNodeAttribute(const cXML_Utility& xml, const std::string& name, std::string& value,
                       const char* defaultValue) {
  // A null default counts as ""; building a std::string from a null pointer would be undefined.
  return xml.ReadNodeAttribute(name, value, std::string(defaultValue ? defaultValue : ""));
}
bool ReadNodeData(const cXML_Utility& xml, const std::string& name, std::string& value, std::string defaultValue) {
  return xml.ReadNodeDataFrom(name, value, defaultValue);
}
bool ReadNodeData(const cXML_Utility& xml, const std::string& name, std::string& value, const char* defaultValue) {
  return xml.ReadNodeDataFrom(name, value, std::string(defaultValue ? defaultValue : ""));
}
bool ReadNodeData(const cXML_Utility& xml, std::string& value, std::string defaultValue) {
  return xml.ReadNodeData(value, defaultValue);
}
bool ReadNodeData(const cXML_Utility& xml, std::string& value, const char* defaultValue) {
  return xml.ReadNodeData(value, std::string(defaultValue ? defaultValue : ""));
}
void SaveNodeAttribute(cXML_Utility& xml, const std::string& name, const std::string& value) {
  xml.SaveNodeAttribute(name, value);
}
void SaveNodeData(cXML_Utility& xml, const std::string& name, const std::string& data) {
  xml.SaveNodeData(name, data);
}
void SaveDataToNode(cXML_Utility& xml, const std::string& data) { xml.SaveDataToNode(data); }
