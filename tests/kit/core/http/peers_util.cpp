#include "peers_util.h"

HttpFileServer::HttpFileServer(const std::string& folder) : d_port(freeLoopbackPort()) {
  d_proc.reset(new PeerProcess({"/usr/bin/python3", "-u", "-m", "http.server", std::to_string(d_port), "--bind",
                                "127.0.0.1", "--directory", folder},
                               d_logs.file("server.log"), "Serving HTTP on"));
}

HttpProxy::HttpProxy() : d_port(freeLoopbackPort()) {
  kitWriteFile(d_dir.file("proxy.conf"), "Port " + std::to_string(d_port) +
                                             "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" + d_dir.file("proxy.log") +
                                             "\"\nLogLevel Info\nMaxClients 10\nAllow 127.0.0.1\n");
  d_proc.reset(new PeerProcess({"tinyproxy", "-d", "-c", d_dir.file("proxy.conf")}, d_dir.file("proxy.out"), ""));
  // Ready when its log says so.
  for (int i = 0; i < 500 && log().find("Accepting connections") == std::string::npos; ++i) usleep(20000);
  if (log().find("Accepting connections") == std::string::npos) d_proc.reset();
}
