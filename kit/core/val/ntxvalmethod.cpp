/*
 * Holds the settings and sources a validation works with and gathers its text reports. The base
 * class does the work; the two derived classes add no data and differ in the class name they
 * report and the type they duplicate. Log calls with a tag build their text and end in the
 * one-argument log, while the subject lists grow through append. Copies get their own sets and
 * clients but share what the method merely points to.
 */
#include "kit/core/val/ntxvalmethod.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/http/ntxocspclient.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/runtime/ntxutility.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;

// Null gives an empty set, not a null pointer, which lets the list getters dereference without a
// test.
NTXDataSourceSet* copyOf(const NTXDataSourceSet* set) {
  NTXDataSourceSet* out = new NTXDataSourceSet;
  if (set) *out = *set;
  return out;
}
}  // namespace

namespace NTXVALMethod {

OBJECT::OBJECT(const NTXDataSourceSet* trustPoints, const NTXDataSourceSet* certSources,
               const NTXDataSourceSet* crlSources, const NTXKRYAlgorithmFactory* factory)
    : trustPointList(nullptr), certDSList(nullptr), crlDSList(nullptr),
      kryAlgFactory(factory ? factory : &NTXKRYUtility::getDefaultAlgorithmFactory()), extensionCheckFlag(false),
      ocspEnable(false), ocspNonceCheck(false), ocspNonceGeneration(false), ocspNonceSize(0),
      ocspRequestSigningKey(nullptr), ocspRequestSignatureAlgorithm(nullptr), ocspRequestSignerCertificate(nullptr),
      ocspClient(nullptr), ocspCache(nullptr), crlHttpClient(nullptr), ocspUndetermined(false), ocspStatus(0),
      validateExtKeyUsage(false), clientSide(false), dnCdpDisable(false), uriCdpDisable(false),
      allowNonCriticalBasicConstraints(false), crlRevocationCheck(true), sslv3Hello(false) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::OBJECT::ctor");
  // Made outside the try: if this first copy throws, there is nothing yet to free.
  trustPointList = copyOf(trustPoints);
  try {
    certDSList = copyOf(certSources);
    crlDSList = copyOf(crlSources);
  } catch (...) {
    // A constructor that throws does not run its own destructor, so the sets are freed by hand.
    // The initializers set them to null, which makes deleting one not yet made harmless. crlDSList
    // is assigned last and cannot be set here.
    delete trustPointList;
    delete certDSList;
    throw;
  }
}

// The owned pointers start as null and are filled in the body, where a failure can be cleaned up.
// The signing key, algorithm, certificate and OCSP cache are copied as plain pointers, so they
// must outlive the copy too.
OBJECT::OBJECT(const OBJECT& other)
    : logText(other.logText), trustPointList(nullptr), certDSList(nullptr), crlDSList(nullptr),
      kryAlgFactory(other.kryAlgFactory ? other.kryAlgFactory : &NTXKRYUtility::getDefaultAlgorithmFactory()),
      extensionCheckFlag(other.extensionCheckFlag), ocspEnable(other.ocspEnable),
      ocspNonceCheck(other.ocspNonceCheck), ocspNonceGeneration(other.ocspNonceGeneration),
      ocspNonceSize(other.ocspNonceSize), ocspURL(other.ocspURL.getValue(), other.ocspURL.getLength()),
      ocspRequestSigningKey(other.ocspRequestSigningKey),
      ocspRequestSignatureAlgorithm(other.ocspRequestSignatureAlgorithm),
      ocspRequestSignerCertificate(other.ocspRequestSignerCertificate), ocspClient(nullptr),
      ocspCache(other.ocspCache), crlHttpClient(nullptr), ocspUndetermined(other.ocspUndetermined),
      unknownRevocationSubjectNames(other.unknownRevocationSubjectNames),
      unknownRevocationSubjectNamesNoAIA(other.unknownRevocationSubjectNamesNoAIA),
      valFailSubjectNames(other.valFailSubjectNames), ocspStatus(other.ocspStatus),
      validateExtKeyUsage(other.validateExtKeyUsage), clientSide(other.clientSide),
      dnCdpDisable(other.dnCdpDisable), uriCdpDisable(other.uriCdpDisable),
      allowNonCriticalBasicConstraints(other.allowNonCriticalBasicConstraints),
      crlRevocationCheck(other.crlRevocationCheck), sslv3Hello(other.sslv3Hello) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::OBJECT::ctor");
  try {
    trustPointList = copyOf(other.trustPointList);
    certDSList = copyOf(other.certDSList);
    crlDSList = copyOf(other.crlDSList);
    // Each method deletes its clients, so sharing one between two methods would delete it twice.
    if (other.ocspClient) ocspClient = other.ocspClient->duplicate();
    if (other.crlHttpClient) crlHttpClient = other.crlHttpClient->duplicate();
  } catch (...) {
    delete trustPointList;
    delete certDSList;
    delete crlDSList;
    // crlHttpClient is missing from this cleanup because its duplicate is the last step: if that
    // throws, the pointer is still null.
    delete ocspClient;
    throw;
  }
}

// Deleting a set frees only the list of pointers; the data sources in it stay alive.
OBJECT::~OBJECT() {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::OBJECT::dtor");
  delete trustPointList;
  delete certDSList;
  delete crlDSList;
  delete ocspClient;
  delete crlHttpClient;
}

NTXString OBJECT::describe(const NTXASNx509Certificate& certificate) {
  const NTXASNStrRepType utf8 = NTXASN_STRREP_UTF8;
  NTXString out("[Issuer=]");
  out += NTXASNUtility::getRFC2253String(certificate.tbsCertificate.issuer, false, utf8);
  out += "[#=]";
  unsigned char* serial = nullptr;
  unsigned length = 0;
  // When the serial number cannot be read, its tag stays with nothing after it: "[#=][Subject=]".
  if (certificate.tbsCertificate.serialNumber.get_value(serial, length) == 0)
    out += NTXUtility::binaryToHexString(NTXASNCBuffer(serial, length));
  out += "[Subject=]";
  out += NTXASNUtility::getRFC2253String(certificate.tbsCertificate.subject, false, utf8);
  return out;
}

NTXString OBJECT::timeStamp() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm local;
  const time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  char text[96];
  // Fields are not padded with zeros, and the part after the dot is a count of milliseconds, not a
  // decimal fraction: 9:07:03 with 45678 microseconds ends in "9:7:3.45".
  std::snprintf(text, sizeof text, "%d:%d:%d:%d:%d:%d.%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return NTXString(text);
}

// The class name comes from a virtual call, so an entry names the method's actual class. Entries
// follow one another without a separator; the leading "[Class=]" marks where each begins.
void OBJECT::append(NTXString& list, const NTXASNx509Certificate& certificate) const {
  NTXString entry("[Class=]");
  entry += getInstanceName();
  entry += describe(certificate);
  list += entry;
}

void OBJECT::addUnknownRevocationSubjectNames(const NTXASNx509Certificate& c) {
  append(unknownRevocationSubjectNames, c);
}
void OBJECT::addUnknownRevocationSubjectNames_NOAIA(const NTXASNx509Certificate& c) {
  append(unknownRevocationSubjectNamesNoAIA, c);
}
void OBJECT::addValFailSubjectNames(const NTXASNx509Certificate& c) { append(valFailSubjectNames, c); }

// Adds no line ending; the tagged overloads bring their own CR LF.
void OBJECT::log(const NTXString& text) {
  logText += "[Class=]";
  logText += getInstanceName();
  logText += text;
}

void OBJECT::log(const NTXString& tag, const NTXString& data) {
  NTXString line("[Time=]");
  line += timeStamp();
  line += "[";
  line += tag;
  line += "=]";
  line += data;
  line += "[=";
  line += tag;
  line += "]\r\n";
  // Goes through the virtual one-argument log, so a class that overrides that one alone receives
  // the tagged lines as well. The class name is put in front there: "[Class=]", name, "[Time=]",
  // stamp, then the tagged data.
  log(line);
}

// Only packs its parts into one data string; the time stamp and the enclosing tag are added by the
// two-argument log.
void OBJECT::log(const NTXString& tag, const NTXString& error, const NTXString& info,
                 const NTXASNx509Certificate& certificate) {
  NTXString data("[Error=]");
  data += error;
  data += "[Info=]";
  data += info;
  data += "[Cert=]";
  data += describe(certificate);
  data += "[=Cert]";
  log(tag, data);
}

// The free text comes last and has no closing tag of its own; the line's closing tag ends it.
void OBJECT::log(const NTXString& tag, const NTXString& error, const NTXString& info, const NTXString& text) {
  NTXString data("[Error=]");
  data += error;
  data += "[Info=]";
  data += info;
  data += "[Data=]";
  data += text;
  log(tag, data);
}

// Touches results only: the sources, clients and OCSP settings stay, so the method can serve
// another validation.
void OBJECT::clear() {
  logText.clear();
  unknownRevocationSubjectNames.clear();
  valFailSubjectNames.clear();
  ocspUndetermined = false;
  ocspStatus = 0;
}

// clear() leaves sslv3Hello alone, so the value recorded here lasts until the next call.
void OBJECT::resetForHandshake(bool sslv3FormHello) {
  sslv3Hello = sslv3FormHello;
  clear();
}

bool OBJECT::isKindOf(const NTXString& name) const { return name.compare(getClassName()) == 0; }
NTXString OBJECT::getInstanceName() const { return getClassName(); }
// Every derived class needs its own override: an inherited one would build a plain base object,
// and the copy would report the wrong class.
OBJECT* OBJECT::duplicate() const { return new OBJECT(*this); }
NTXString OBJECT::getClassName() { return NTXString("NTXVALMethod::OBJECT"); }

X509::X509(const NTXDataSourceSet* t, const NTXDataSourceSet* c, const NTXDataSourceSet* r,
           const NTXKRYAlgorithmFactory* f)
    : OBJECT(t, c, r, f) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::X509::ctor");
}
// All state lives in the base, so its copy constructor does the whole job; a field added here
// would have to be copied here.
X509::X509(const X509& other) : OBJECT(other) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::X509::ctor");
}
X509::~X509() { NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::X509::dtor"); }
void X509::addUnknownRevocationSubjectNames(const NTXASNx509Certificate& c) {
  append(unknownRevocationSubjectNames, c);
}
void X509::addUnknownRevocationSubjectNames_NOAIA(const NTXASNx509Certificate& c) {
  append(unknownRevocationSubjectNamesNoAIA, c);
}
void X509::addValFailSubjectNames(const NTXASNx509Certificate& c) { append(valFailSubjectNames, c); }
// The qualified name calls the base version directly; a plain log(text) would call this override
// again without end.
void X509::log(const NTXString& text) { OBJECT::log(text); }
bool X509::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || OBJECT::isKindOf(name);
}
NTXString X509::getInstanceName() const { return getClassName(); }
OBJECT* X509::duplicate() const { return new X509(*this); }
NTXString X509::getClassName() { return NTXString("NTXVALMethod::X509"); }

PKIX::PKIX(const NTXDataSourceSet* t, const NTXDataSourceSet* c, const NTXDataSourceSet* r,
           const NTXKRYAlgorithmFactory* f)
    : X509(t, c, r, f) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::PKIX::ctor");
}
PKIX::PKIX(const PKIX& other) : X509(other) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::PKIX::ctor");
}
PKIX::~PKIX() { NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXVALMethod::PKIX::dtor"); }
void PKIX::addUnknownRevocationSubjectNames(const NTXASNx509Certificate& c) {
  append(unknownRevocationSubjectNames, c);
}
void PKIX::addUnknownRevocationSubjectNames_NOAIA(const NTXASNx509Certificate& c) {
  append(unknownRevocationSubjectNamesNoAIA, c);
}
void PKIX::addValFailSubjectNames(const NTXASNx509Certificate& c) { append(valFailSubjectNames, c); }
void PKIX::log(const NTXString& text) { OBJECT::log(text); }
// Each level tests its own name and passes the question up, so a PKIX answers true for its own
// name, for X509 and for OBJECT.
bool PKIX::isKindOf(const NTXString& name) const {
  return name.compare(getClassName()) == 0 || X509::isKindOf(name);
}
NTXString PKIX::getInstanceName() const { return getClassName(); }
// Returned as the base pointer, yet the object is a full PKIX; the base's virtual destructor lets
// the caller delete it through that pointer.
OBJECT* PKIX::duplicate() const { return new PKIX(*this); }
NTXString PKIX::getClassName() { return NTXString("NTXVALMethod::PKIX"); }

}  // namespace NTXVALMethod
