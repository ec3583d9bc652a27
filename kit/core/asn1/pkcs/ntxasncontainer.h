// NTXASNObjectContainer: an ordered list of ASN.1 objects that owns its elements
// (deletes them with itself) when constructed with the ownership 1.  Elements leave
// by erase and the pops without being deleted.  Null objects and bad indexes give a
// false or null result.  Typed containers mark lists of one element type.
#pragma once

#include <cstdint>

#include "kit/core/asn1/ntxasnobject.h"

enum NTXOwnership { NTXOWNERSHIP_REFERENCE = 0, NTXOWNERSHIP_OWNER = 1 };

struct NTXASNObjectContainerAttributes;

class NTXASNObjectContainer {
 public:
  explicit NTXASNObjectContainer(const NTXOwnership& ownership);
  // An owner deletes every element, front to back.
  virtual ~NTXASNObjectContainer();
  NTXASNObjectContainer(const NTXASNObjectContainer&) = delete;
  NTXASNObjectContainer& operator=(const NTXASNObjectContainer&) = delete;

  bool push_front(NTXASNObject* object);
  bool push_back(NTXASNObject* object);
  // Puts object at index, before the element there (index below size).
  bool insert(uint64_t index, NTXASNObject* object);
  // Takes the element out (the caller owns it); null for a bad index.
  NTXASNObject* erase(uint64_t index);
  NTXASNObject* pop_front();
  NTXASNObject* pop_back();
  uint64_t size() const;
  NTXASNObject* operator[](uint64_t index);
  const NTXASNObject* operator[](uint64_t index) const;
  NTXASNObject* front();
  const NTXASNObject* front() const;
  NTXASNObject* back();
  const NTXASNObject* back() const;

 private:
  NTXASNObjectContainerAttributes* d_attributes;  // owned
};

template <class T>
class NTXASNTemplateContainer : public NTXASNObjectContainer {
 public:
  explicit NTXASNTemplateContainer(const NTXOwnership& ownership) : NTXASNObjectContainer(ownership) {}
  ~NTXASNTemplateContainer() override {}
};

class NTXASNKeyRecord;
class NTXASNKeyPairRecord;
class NTXASNCRLRecord;
class NTXASNx509Certificate;
class NTXASNCertificateList;

class NTXASNKeyRecordContainer : public NTXASNTemplateContainer<NTXASNKeyRecord> {
 public:
  explicit NTXASNKeyRecordContainer(const NTXOwnership& ownership) : NTXASNTemplateContainer(ownership) {}
  ~NTXASNKeyRecordContainer() override;
};

class NTXASNKeyPairRecordContainer : public NTXASNTemplateContainer<NTXASNKeyPairRecord> {
 public:
  explicit NTXASNKeyPairRecordContainer(const NTXOwnership& ownership) : NTXASNTemplateContainer(ownership) {}
  ~NTXASNKeyPairRecordContainer() override;
};

class NTXASNCRLRecordContainer : public NTXASNTemplateContainer<NTXASNCRLRecord> {
 public:
  explicit NTXASNCRLRecordContainer(const NTXOwnership& ownership) : NTXASNTemplateContainer(ownership) {}
  ~NTXASNCRLRecordContainer() override;
};

class NTXASNCertificateContainer : public NTXASNTemplateContainer<NTXASNx509Certificate> {
 public:
  explicit NTXASNCertificateContainer(const NTXOwnership& ownership) : NTXASNTemplateContainer(ownership) {}
  ~NTXASNCertificateContainer() override;
};

class NTXASNCRLContainer : public NTXASNTemplateContainer<NTXASNCertificateList> {
 public:
  explicit NTXASNCRLContainer(const NTXOwnership& ownership) : NTXASNTemplateContainer(ownership) {}
  ~NTXASNCRLContainer() override;
};
