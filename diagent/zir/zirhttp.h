// The acceptor daemon's HTTP service: one request and one response a connection, for
// the pages that start the web GUI, the files of the client directory, the help
// library's members and the preview file.
#pragma once

#include <cstdint>
#include <string>

#include "common/com/comm.h"
#include "diagent/zir/zirurl.h"

struct Accept_o;
struct Thread_o;
struct tcpCommInfo_t;

// The transport of one HTTP connection over an accepted communication object.
struct htComm_o {
  int (*htTerm)(htComm_o* self);
  int (*htSend)(htComm_o* self, const unsigned char* buffer, unsigned length);
  int (*htRecv)(htComm_o* self, unsigned char* buffer, int amount);
  int (*htFlush)(htComm_o* self);
  int (*htGetCommMethod)(htComm_o* self);
  int (*htGetCommAddrString)(htComm_o* self, char* buffer);
  int (*htGetCommAddrStringFromName)(htComm_o* self, char* buffer);
  Comm_p* comm;
};

htComm_o* new_HtComm(Comm_p* comm);
void delete_HtComm(htComm_o* ht);

enum : unsigned { HT_BUF_SIZE = 32768, HT_URL_MAX = 1280, HT_HOST_MAX = 69, HT_HOST_NAME_MAX = 64 };

class DHttpProtocol {
 public:
  DHttpProtocol(Comm_p* comm, const char* clientDirectory, const char* logDirectory, int tcpPort, int viewFlag);
  // Over a transport made by new_HtComm whose calls the caller may have replaced (the
  // tests' and the fuzz target's peer); the protocol deletes it.
  DHttpProtocol(htComm_o* transport, const char* clientDirectory, const char* logDirectory, int tcpPort,
                int viewFlag);
  ~DHttpProtocol();
  DHttpProtocol(const DHttpProtocol&) = delete;
  DHttpProtocol& operator=(const DHttpProtocol&) = delete;

  int ExecuteProtocol();
  int EndProtocol();
  int GetRequest();
  int ProcessLine(std::string& line);
  int ReceiveBuffer(std::string& text);
  int ProcessRequest();
  int SendFile(std::string& path);
  int SendMember(std::string& path);
  int SendMainHub(std::string& loginId, std::string& token);
  int SendBAHub(std::string& loginId, std::string& token);
  int SendHSMHub(std::string& loginId, std::string& token);
  int SendPreviewHtml();
  int DetermineWhatToSend(std::string& loginId, std::string& token);
  int SendErrorMsg();
  int SendStaticResponse(const char* const* lines, unsigned count);
  int SendBuffer(const std::string& text, int convert);
  int SendBuffer(const unsigned char* bytes, unsigned long length, int convert);
  int SetParameters(const char* loginId, const char* token, const char* hostName, const char* host);
  static int IsFileConvertCandidate(const std::string& path);
  void AddToBody(const std::string&) {}

  // For the tests.
  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const std::string& host() const { return host_; }
  const std::string& hostName() const { return hostName_; }

 private:
  int sendf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void logConnection();
  // The file path opened for reading when it lies under root: a descriptor, or -1.
  int openUnder(const std::string& path, const std::string& root);

  htComm_o* transport_;
  std::string clientDir_, logDir_;
  int tcpPort_;
  int state_ = 0;
  int viewFlag_;
  uint16_t installed_ = 1, installedCount_ = 1;
  unsigned char buf_[HT_BUF_SIZE];
  std::string method_, url_, host_, hostName_;
  std::string pending_;  // the start of a line whose end has not come yet
};

// 1 when a "host" value is host[:port] or [IPv6 address]:port in their own characters.
int htHostAcceptable(const std::string& value);

int httpSessionThread(void* connection);
void httpSessionThreadCleanup(void* record);
Accept_o* httpAcceptorInit(Thread_o* threads, int port, unsigned short commMethod);
void setHttpCommOpts(tcpCommInfo_t* info, int port);
