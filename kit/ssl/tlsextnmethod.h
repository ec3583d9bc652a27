// The hello-extension methods: one class per extension type, each building the
// client's request, checking the server's reply, and checking the client's request
// and giving the server's answer for that one type.  The protocol object's extension
// calls (tlsextns.cpp) make them on the stack for one call and dispatch by type.
// An extension is handed over whole: type, length and body.  Failures send a fatal
// alert through the handle's current protocol object and throw NTXSSLException.
#pragma once

#include "kit/core/runtime/ntxstring.h"
#include "kit/ssl/sslmd.h"
#include "kit/ssl/sslreader.h"

struct SSLHandle;
class SSLV3Protocol;

namespace TLSExtnMethod {

class OBJECT {
 public:
  explicit OBJECT(SSLHandle* handle);
  virtual ~OBJECT();
  OBJECT(const OBJECT&) = delete;
  OBJECT& operator=(const OBJECT&) = delete;

  // The whole extension for the ClientHello, or empty when it is not sent.
  virtual SSLBytes getExtensionRequest();
  // Checks one extension of the ServerHello and records its effect.
  virtual void parseExtensionReply(const SSLBytes& extension);
  // Checks one extension of the ClientHello, records its effect and returns the
  // answer as the handshake stands after it (empty: none).
  virtual SSLBytes parseExtensionRequest(const SSLBytes& extension);
  // The server's answer once the suite, key and session are chosen (empty: none).
  virtual SSLBytes getExtensionReply();
  // True for the instance name and "TLSExtnMethod::OBJECT".
  virtual bool isKindOf(const NTXString& name) const;
  virtual NTXString getInstanceName() const;

 protected:
  // Sends the fatal alert through the current protocol object and throws code.
  [[noreturn]] void refuse(int description, int code, const char* text) const;
  // The verify data of a renegotiation_info extension whose lengths agree.
  SSLReader riData(const SSLBytes& extension) const;

  SSLHandle* d_handle;       // not owned
  SSLV3Protocol* d_protocol;  // the handle's current protocol object, not owned
};

#define TLS_EXTN_METHOD_NAMES                                  \
  bool isKindOf(const NTXString& name) const override;         \
  NTXString getInstanceName() const override;

// server_name (0).
class SNI : public OBJECT {
 public:
  using OBJECT::OBJECT;
  SSLBytes getExtensionRequest() override;
  void parseExtensionReply(const SSLBytes& extension) override;
  SSLBytes parseExtensionRequest(const SSLBytes& extension) override;
  SSLBytes getExtensionReply() override;
  TLS_EXTN_METHOD_NAMES
};

// max_fragment_length (1).
class MFL : public OBJECT {
 public:
  using OBJECT::OBJECT;
  SSLBytes getExtensionRequest() override;
  void parseExtensionReply(const SSLBytes& extension) override;
  SSLBytes parseExtensionRequest(const SSLBytes& extension) override;
  SSLBytes getExtensionReply() override;
  TLS_EXTN_METHOD_NAMES
};

// status_request (5) with OCSP stapling.
class CSR : public OBJECT {
 public:
  using OBJECT::OBJECT;
  SSLBytes getExtensionRequest() override;
  void parseExtensionReply(const SSLBytes& extension) override;
  SSLBytes parseExtensionRequest(const SSLBytes& extension) override;
  SSLBytes getExtensionReply() override;
  TLS_EXTN_METHOD_NAMES
  // Client: checks the OCSP response of a CertificateStatus message against the
  // server's certificate and the request it sent; throws when it does not show the
  // certificate as good.
  virtual void verifyOCSPResponse(const SSLBytes& response);
  // Server: the DER OCSP response for the own certificate, or empty (the reason
  // traced) when none could be had.
  virtual SSLBytes generateOCSPResponse();
};

// elliptic_curves (10).
class EC_NC : public OBJECT {
 public:
  using OBJECT::OBJECT;
  SSLBytes getExtensionRequest() override;
  void parseExtensionReply(const SSLBytes& extension) override;
  SSLBytes parseExtensionRequest(const SSLBytes& extension) override;
  TLS_EXTN_METHOD_NAMES
};

// ec_point_formats (11).
class EC_PF : public OBJECT {
 public:
  using OBJECT::OBJECT;
  SSLBytes getExtensionRequest() override;
  void parseExtensionReply(const SSLBytes& extension) override;
  SSLBytes parseExtensionRequest(const SSLBytes& extension) override;
  SSLBytes getExtensionReply() override;
  TLS_EXTN_METHOD_NAMES
  // RFC 4492 5.1.2: refuses a bad or empty list; true when it holds uncompressed.
  bool hasUncompressed(const unsigned char* body, std::size_t length) const;
};

// signature_algorithms (13).
class SA : public OBJECT {
 public:
  using OBJECT::OBJECT;
  SSLBytes getExtensionRequest() override;
  void parseExtensionReply(const SSLBytes& extension) override;
  SSLBytes parseExtensionRequest(const SSLBytes& extension) override;
  TLS_EXTN_METHOD_NAMES
};

// extended random (100).
class ER : public OBJECT {
 public:
  using OBJECT::OBJECT;
  SSLBytes getExtensionRequest() override;
  void parseExtensionReply(const SSLBytes& extension) override;
  SSLBytes parseExtensionRequest(const SSLBytes& extension) override;
  SSLBytes getExtensionReply() override;
  TLS_EXTN_METHOD_NAMES
};

// renegotiation_info (0xFF01).
class RI : public OBJECT {
 public:
  using OBJECT::OBJECT;
  SSLBytes getExtensionRequest() override;
  void parseExtensionReply(const SSLBytes& extension) override;
  SSLBytes parseExtensionRequest(const SSLBytes& extension) override;
  SSLBytes getExtensionReply() override;
  TLS_EXTN_METHOD_NAMES
};

#undef TLS_EXTN_METHOD_NAMES

}  // namespace TLSExtnMethod
