// Object containers.
#include "kit/core/asn1/pkcs/ntxasncontainer.h"

#include <deque>

// Keeps an ordered list of object pointers in a deque, held behind d_attributes so that the header
// needs no container type. The owning flag is set once from the constructor argument and read only
// by the destructor; adding and removing work the same either way. An owning list takes over a
// pointer once an add returns true, so the same pointer must not be in it twice or in a second
// owning list, or it would be deleted twice.
struct NTXASNObjectContainerAttributes {
  std::deque<NTXASNObject*> elements;
  bool owning;
};

NTXASNObjectContainer::NTXASNObjectContainer(const NTXOwnership& ownership)
    : d_attributes(new NTXASNObjectContainerAttributes{{}, ownership == NTXOWNERSHIP_OWNER}) {}

NTXASNObjectContainer::~NTXASNObjectContainer() {
  if (d_attributes->owning)
    for (NTXASNObject* o : d_attributes->elements) delete o;
  delete d_attributes;
}

bool NTXASNObjectContainer::push_front(NTXASNObject* object) {
  if (!object) return false;
  d_attributes->elements.push_front(object);
  return true;
}

bool NTXASNObjectContainer::push_back(NTXASNObject* object) {
  if (!object) return false;
  d_attributes->elements.push_back(object);
  return true;
}

// With three elements, indexes 0 to 2 are accepted and 3 is refused, so this cannot append, and on
// an empty list it fails for any index; push_back serves there. After false the object still
// belongs to the caller.
bool NTXASNObjectContainer::insert(uint64_t index, NTXASNObject* object) {
  if (!object || index >= d_attributes->elements.size()) return false;
  d_attributes->elements.insert(d_attributes->elements.begin() + static_cast<long>(index), object);
  return true;
}

// Later elements move down one place: erasing index 1 of A, B, C returns B and leaves C at index
// 1, so a loop that erases must not advance after a hit.
NTXASNObject* NTXASNObjectContainer::erase(uint64_t index) {
  if (index >= d_attributes->elements.size()) return nullptr;
  NTXASNObject* o = d_attributes->elements[index];
  d_attributes->elements.erase(d_attributes->elements.begin() + static_cast<long>(index));
  return o;
}

NTXASNObject* NTXASNObjectContainer::pop_front() {
  if (d_attributes->elements.empty()) return nullptr;
  NTXASNObject* o = d_attributes->elements.front();
  d_attributes->elements.pop_front();
  return o;
}

NTXASNObject* NTXASNObjectContainer::pop_back() {
  if (d_attributes->elements.empty()) return nullptr;
  NTXASNObject* o = d_attributes->elements.back();
  d_attributes->elements.pop_back();
  return o;
}

uint64_t NTXASNObjectContainer::size() const { return d_attributes->elements.size(); }

NTXASNObject* NTXASNObjectContainer::operator[](uint64_t index) {
  return index < d_attributes->elements.size() ? d_attributes->elements[index] : nullptr;
}

const NTXASNObject* NTXASNObjectContainer::operator[](uint64_t index) const {
  return index < d_attributes->elements.size() ? d_attributes->elements[index] : nullptr;
}

NTXASNObject* NTXASNObjectContainer::front() {
  return d_attributes->elements.empty() ? nullptr : d_attributes->elements.front();
}
const NTXASNObject* NTXASNObjectContainer::front() const {
  return d_attributes->elements.empty() ? nullptr : d_attributes->elements.front();
}
NTXASNObject* NTXASNObjectContainer::back() {
  return d_attributes->elements.empty() ? nullptr : d_attributes->elements.back();
}
const NTXASNObject* NTXASNObjectContainer::back() const {
  return d_attributes->elements.empty() ? nullptr : d_attributes->elements.back();
}

// Nothing to free here: the base destructor deletes the elements through NTXASNObject pointers, so
// these typed classes need no complete element type.
NTXASNKeyRecordContainer::~NTXASNKeyRecordContainer() {}
NTXASNKeyPairRecordContainer::~NTXASNKeyPairRecordContainer() {}
NTXASNCRLRecordContainer::~NTXASNCRLRecordContainer() {}
NTXASNCertificateContainer::~NTXASNCertificateContainer() {}
NTXASNCRLContainer::~NTXASNCRLContainer() {}
