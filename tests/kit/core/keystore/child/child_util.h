// Helpers of the key-store cases that run in a layout of kit files (the real provider
// and, for most, the key database file plug-in), one process per case.
#pragma once

#include <memory>
#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit_kdb.h"
#include "kit_layout_child.h"

// A private key object of PKCS#8 DER.
inline NTXKRYKey kdbPrivateKey(const std::string& p8) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(kdbView(p8), info);
  return NTXKRYUtility::convertPrivateKey(info);
}

// The public key of a certificate.
inline NTXKRYKey kdbPublicKey(const std::string& certDer) {
  return NTXKRYUtility::convertPublicKey(kdbDecode<NTXASNx509Certificate>(certDer)->tbsCertificate.subjectPublicKeyInfo);
}

inline std::unique_ptr<NTXASNUTF8String> kdbUtf8(const std::string& text) {
  std::unique_ptr<NTXASNUTF8String> s(new NTXASNUTF8String);
  s->set_value(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return s;
}

template <class Item>
std::string kdbLabelOf(const Item* item) {
  return item ? std::string(item->getLabelAsString().c_str()) : std::string("<null>");
}
