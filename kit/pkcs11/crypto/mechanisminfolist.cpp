// The mechanism list of a slot and the CKM_* name table.
#include "kit/pkcs11/crypto/mechanisminfolist.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/keystore/ntxpkcs11manager.h"

// Copies a slot's mechanisms from the client into a vector of type and info pairs, then answers
// questions by scanning that vector in stored order. The module is asked only while the list is
// filled, so later answers describe the slot as it was then. The name look-up stands apart: it
// needs no list, only a static table.
MechanismEntry::MechanismEntry(CK_MECHANISM_TYPE t, const CK_MECHANISM_INFO* i) : type(t), info(*i) {}

MechanismEntry& MechanismEntry::operator=(const MechanismEntry& other) {
  if (this != &other) {
    type = other.type;
    info = other.info;
  }
  return *this;
}

MechanismInfoList::MechanismInfoList(PKCS11Client& client, CK_SLOT_ID slotId) { fill(client, slotId); }

// The list call stands outside the try, so its failure leaves the constructor; only the per-code
// query may fail quietly.
void MechanismInfoList::fill(PKCS11Client& client, CK_SLOT_ID slotId) {
  std::vector<unsigned long> codes;
  client.getMechanismList(slotId, codes);
  // An upper bound: 40 codes with 3 unreadable ones give size() 37.
  d_entries.reserve(codes.size());
  for (unsigned long code : codes) {
    try {
      CK_MECHANISM_INFO info{};
      client.getMechanismInfo(slotId, code, &info);
      d_entries.emplace_back(code, &info);
    } catch (const NTXPKCS11Exception&) {
      // A code whose information the module does not give is left out.
    }
  }
}

CK_MECHANISM_TYPE MechanismInfoList::getMechanismType(unsigned long index) const {
  if (index >= d_entries.size()) throw NTXException("mechanisminfolist", __LINE__, NTX_ERR_RANGE_EXCEEDED, "");
  return d_entries[index].type;
}

// The pointer leads into d_entries, so it must not outlive the list or an assignment to it.
const CK_MECHANISM_INFO* MechanismInfoList::getMechanismInfo(unsigned long index) const {
  if (index >= d_entries.size()) throw NTXException("mechanisminfolist", __LINE__, NTX_ERR_RANGE_EXCEEDED, "");
  return &d_entries[index].info;
}

void MechanismInfoList::getMechanismInfo(unsigned long index, CK_MECHANISM_INFO& out) const {
  out = *getMechanismInfo(index);
}

// ANY_MECHANISM is no wildcard here; it is compared like any other code.
bool MechanismInfoList::isSupported(CK_MECHANISM_TYPE type) const {
  return std::any_of(d_entries.begin(), d_entries.end(), [type](const MechanismEntry& e) { return e.type == type; });
}

bool MechanismInfoList::has(CK_MECHANISM_TYPE type, CK_FLAGS flag) const {
  for (const MechanismEntry& e : d_entries)
    if ((type == ANY_MECHANISM || e.type == type) && (e.info.flags & flag) != 0) return true;
  return false;
}

void MechanismInfoList::dump(std::ostream& os) const {
  for (const MechanismEntry& e : d_entries) {
    // setw holds for one value only and is repeated, while setfill stays set and is put back to a
    // space.
    os << " Mechanism: 0x" << std::hex << std::setfill('0') << std::setw(8) << e.type << std::dec << " flags=0x"
       << std::hex << std::setw(8) << e.info.flags << std::dec << std::setfill(' ') << "  "
       << getMechanismName(e.type).c_str() << std::endl;
  }
}

namespace {
struct MechanismName {
  CK_MECHANISM_TYPE code;
  const char* name;
};
const MechanismName kNames[] = {
#include "kit/pkcs11/crypto/mechanismnames.inc"
};
}  // namespace

NTXString MechanismInfoList::getMechanismName(CK_MECHANISM_TYPE type) {
  if (type == CKM_VENDOR_DEFINED) return "CKM_VENDOR_DEFINED";
  const MechanismName* end = kNames + sizeof kNames / sizeof kNames[0];
  // The binary search needs the table in ascending code order. It stops at the first code not
  // below type: with rows 0x10 and 0x12, 0x11 lands on 0x12, hence the equality test.
  const MechanismName* at =
      std::lower_bound(kNames, end, type, [](const MechanismName& n, CK_MECHANISM_TYPE t) { return n.code < t; });
  if (at != end && at->code == type) return at->name;
  return "Unknown";
}
