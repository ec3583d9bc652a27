// Shared by the provider plug-in's fuzz targets: the plug-in's standard provider,
// obtained through the kit's registry as the core obtains it, and fixed keys of
// openssl's (an RSA 1024, a DSA 1024/160 and two P-256 keys).
#pragma once

#include <string>

#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/kry/ntxkryattachinfo.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxlibmgr.h"

// The provider (the binding is loaded first, as the composite does); it lives as long
// as the process.
inline const NTXKRYAlgorithmFactory& crxFuzzProvider() {
  static const NTXKRYAlgorithmFactory* provider = [] {
    NTXLibraryManager::loadLibrary("ntx8crxs", "");
    libraryFunction entry = NTXLibraryManager::loadLibrary("ntx8kcrx", "");
    if (!entry) __builtin_trap();
    NTXKRYAttachInfo::CRX descriptor(false, false, false, 0, 0, false);
    return static_cast<const NTXKRYAlgorithmFactory*>(entry(&descriptor));
  }();
  return *provider;
}

inline std::string crxFuzzBytes(const char* hex) {
  std::string out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return out;
}

inline NTXASNCBuffer crxFuzzView(const std::string& s) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}

inline NTXKRYKey crxFuzzPublicKey(const std::string& der) {
  NTXASNSubjectPublicKeyInfo info;
  NTXASNUtility::setDEREncoding(crxFuzzView(der), info);
  return NTXKRYUtility::convertPublicKey(info);
}

inline NTXKRYKey crxFuzzPrivateKey(const std::string& der) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(crxFuzzView(der), info);
  return NTXKRYUtility::convertPrivateKey(info);
}

const char kCrxFuzzRsaPublic[] =
    "30819f300d06092a864886f70d010101050003818d0030818902818100a569c5317f0a6dfe3bc72149ce1939871dbb5f"
    "1b2056649944ca6ba2134b292e90c25e6b92b43a8d9cd4b387697f8a5056c50423ac89df149f360504b03f768d34a086"
    "781a2d3952eb2945f323d7cd2285b79ab6822688f43912cb7034cc4aec81833486529dcda1dfd0fc4cae9d2c682b0259"
    "c69aaf142f833d57c40ee495410203010001";
const char kCrxFuzzDsaPublic[] =
    "308201b73082012b06072a8648ce3804013082011e0281810099c71fcd7afa3cb968adf65deb13f013d0ff8d124a6b4a"
    "b465f9f85e91cc36a0cb286dd02945b28eb18fc0893b929164f318b0f9060d2f511bcd6663178011baeeb0e9eceb14bc"
    "4dcb66ff516615b3cbf54e2f713466f9112dd4c7d065b5b676a36589a3f11679b9d56207a0852604914795f429bdf098"
    "2cbeeaaa81bee33189021500fb5798ab29430310521c04c703755897eef004610281801e79ebac7dca387bc54f27ba08"
    "ab4bbfed5d72e01491f8c421cd020a2bdf334d6efe6239b146cffbd433506072a92dc487863810512a10471dbd36b77e"
    "92652a79488eb70f727813ce74a92dfb20c30a8ecf3242c02cd3d6180ef97f84436e4f08ae5a90f7e1d090c8c7229e7e"
    "a9f9c9335d32afa2e538c21ee4a9e0ed93103303818500028181009616591ffd9cfff13f866025044a889c4fa03d5637"
    "a31b280b16c548c99aaaaf2cc79d7a61e06a62d1e2688a24cd51c798cf9d599db0a89102f2bd1dd25861f2ede6013220"
    "162eae98a5384c4384eebfb5a13e5a6ff9b4ffd967fb9cc029b3d8bdd8c1e277d0835a1cb9bc7e200ca71b00d710dda2"
    "46078f0a66c75f7e11eb87";
const char kCrxFuzzEcPublic[] =
    "3059301306072a8648ce3d020106082a8648ce3d03010703420004881efe2f08b7c633d61b8e7a29c359662aab3aed24"
    "e4deb0af0533d6e69a67e0945da8392150d360a1c3e3b186d8d78685714b7cdb93423da5a85cf22dcc2a5f";
// Its inner ECPrivateKey names the curve itself, as key agreement needs.
const char kCrxFuzzEcPrivate[] =
    "308193020100301306072a8648ce3d020106082a8648ce3d0301070479307702010104201d553540f4dd80c14f08abca"
    "b3b4c9cd410d163e2da4be2c86f14e394c8ad33fa00a06082a8648ce3d030107a14403420004881efe2f08b7c633d61b"
    "8e7a29c359662aab3aed24e4deb0af0533d6e69a67e0945da8392150d360a1c3e3b186d8d78685714b7cdb93423da5a8"
    "5cf22dcc2a5f";
const char kCrxFuzzEcPartner[] =
    "3059301306072a8648ce3d020106082a8648ce3d03010703420004695d3bc1ac44c311b0c4560c3c8522dfbb58711885"
    "509506c2190be7dcf41b16a7f30b601a1b3cf734435594486f10ca2a7a5a6b498aa8627a07898501a1e2a5";
