/*
 * Starts python's http.server or tinyproxy on a reserved loopback port and waits for its ready
 * line.
 */
#include "peers_util.h"

HttpFileServer::HttpFileServer(const std::string& folder) : d_port(freeLoopbackPort()) {
  // With -u Python does not buffer its output, so the awaited line reaches the log at once.
  d_proc.reset(new PeerProcess({"/usr/bin/python3", "-u", "-m", "http.server", std::to_string(d_port), "--bind",
                                "127.0.0.1", "--directory", folder},
                               d_logs.file("server.log"), "Serving HTTP on"));
}

HttpProxy::HttpProxy() : d_port(freeLoopbackPort()) {
  // The configuration must be on disk before the process that reads it starts.
  kitWriteFile(d_dir.file("proxy.conf"), "Port " + std::to_string(d_port) +
                                             "\nListen 127.0.0.1\nTimeout 30\nLogFile \"" + d_dir.file("proxy.log") +
                                             "\"\nLogLevel Info\nMaxClients 10\nAllow 127.0.0.1\n");
  // Ready when its own log says so.
  d_proc.reset(new PeerProcess({"tinyproxy", "-d", "-c", d_dir.file("proxy.conf")}, d_dir.file("proxy.out"),
                               "Accepting connections", std::string(), d_dir.file("proxy.log")));
  if (!d_proc->ok()) d_proc.reset();
}
