// Real peers of the HTTP tests: python's http.server over a folder and tinyproxy,
// each on a loopback port reserved for it, stopped with the object.
#pragma once

#include <memory>
#include <string>

#include "http_server_util.h"
#include "kit_test_util.h"

class HttpFileServer {
 public:
  explicit HttpFileServer(const std::string& folder);
  bool ok() const { return d_proc && d_proc->ok(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(d_port) + path; }

 private:
  KitTempDir d_logs;
  int d_port;
  std::unique_ptr<PeerProcess> d_proc;
};

class HttpProxy {
 public:
  HttpProxy();
  bool ok() const { return d_proc && d_proc->ok(); }
  int port() const { return d_port; }
  std::string log() const { return kitReadFile(d_dir.file("proxy.log")); }

 private:
  KitTempDir d_dir;
  int d_port;
  std::unique_ptr<PeerProcess> d_proc;
};
