// gui-standin: a scripted GUI for the remote agent.  It starts the agent as the
// acceptor daemon does (or as the local launcher of the minimal configuration does),
// connects to it, sends the verbs a script names, checks and logs every verb that
// comes back field by field, answers the agent's questions by rules of the script and
// runs the authentication challenge.  See README.md for the script language.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "diagent/dicu/diverbcodes.h"
#include "peers/gui/guicodec.h"
#include "peers/server/codec/svcrypto.h"

using gui::Bytes;
using gui::Values;

namespace {

// ---- Settings and log ---------------------------------------------------------------------

struct Settings {
  std::string script, agent, optfile, agentOut, agentErr, log, agentPids;
  int port = 0;
  int waitSeconds = 60;
};
Settings gS;
std::ofstream gLogFile;

void logLine(const std::string& s) {
  if (gLogFile.is_open()) {
    gLogFile << s << "\n";
    gLogFile.flush();
  } else {
    std::cout << s << "\n";
    std::cout.flush();
  }
}

// ---- The agent process ------------------------------------------------------------------

pid_t gAgent = -1;

// A script error ends the agent the script launched (asked first, then killed), so that
// none outlives its script.
[[noreturn]] void fail(int line, const std::string& why) {
  logLine("FAIL line " + std::to_string(line) + ": " + why);
  std::cerr << "gui-standin: line " << line << ": " << why << "\n";
  if (gAgent > 0) {
    kill(gAgent, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      const pid_t r = waitpid(gAgent, nullptr, WNOHANG);
      ended = r == gAgent || r < 0;
      if (!ended) poll(nullptr, 0, 50);
    }
    if (!ended) {
      kill(gAgent, SIGKILL);
      waitpid(gAgent, nullptr, 0);
    }
    gAgent = -1;
  }
  exit(1);
}
std::map<std::string, std::string> gVars;

bool readLineFd(int fd, std::string* line, int seconds) {
  line->clear();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line->empty();
    *line += c;
    if (c == '\n') return true;
  }
}

int openOut(const std::string& name) {
  if (name.empty()) return open("/dev/null", O_WRONLY);
  return open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
}

// Appends the pid of an agent just started to the --agent-pids file, so the caller can end
// an agent the script left running.
void notePid(pid_t pid) {
  if (gS.agentPids.empty()) return;
  std::ofstream out(gS.agentPids, std::ios::app);
  out << pid << "\n";
}

// Starts the agent as the daemon does: a pipe, PROGRAM <fd> 0 -optfile=FILE.  The
// version line and the port come back through the pipe.
void launchDaemonStyle(int line) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail(line, "pipe");
  std::string fdText = std::to_string(fds[1]), opt = gS.optfile.empty() ? "" : "-optfile=" + gS.optfile;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY), out = openOut(gS.agentOut), err = openOut(gS.agentErr);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    fcntl(fds[1], F_SETFD, 0);
    execl(gS.agent.c_str(), gS.agent.c_str(), fdText.c_str(), "0", opt.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) fail(line, "fork");
  gAgent = pid;
  notePid(pid);
  std::string version, port;
  if (!readLineFd(fds[0], &version, gS.waitSeconds)) fail(line, "no version line from the agent");
  if (version != DI_AGENT_VERSION_LINE) fail(line, "version line '" + version + "'");
  if (!readLineFd(fds[0], &port, gS.waitSeconds)) fail(line, "no port line from the agent");
  std::string extra;
  close(fds[0]);
  gS.port = atoi(port.c_str());
  gVars["port"] = std::to_string(gS.port);
  logLine("launched pid " + std::to_string(pid) + " port " + std::to_string(gS.port));
}

// Starts the agent as the local launcher of the minimal configuration does: a ".tmp"
// file among the later arguments; "token " and "port " come on its standard output.
void launchMinimal(int line, const std::string& tmp, const std::vector<std::string>& more) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) fail(line, "pipe");
  std::string opt = gS.optfile.empty() ? "" : "-optfile=" + gS.optfile;
  std::vector<std::string> args = {gS.agent, "", "0", opt, "", tmp};
  for (const std::string& m : more) args.push_back(m);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY), err = openOut(gS.agentErr);
    dup2(in, 0);
    dup2(fds[1], 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(gS.agent.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) fail(line, "fork");
  gAgent = pid;
  notePid(pid);
  std::string l;
  while (readLineFd(fds[0], &l, gS.waitSeconds)) {
    while (!l.empty() && l.back() == '\n') l.pop_back();
    logLine("agent says: " + l);
    if (l.rfind(DI_TOKEN_PREFIX, 0) == 0) gVars["token"] = l.substr(strlen(DI_TOKEN_PREFIX));
    if (l.rfind(DI_EXITCODE_PREFIX, 0) == 0) {
      gVars["exitcode"] = l.substr(strlen(DI_EXITCODE_PREFIX));
      break;
    }
    if (l.rfind(DI_PORT_PREFIX, 0) == 0) {
      gS.port = atoi(l.c_str() + strlen(DI_PORT_PREFIX));
      gVars["port"] = std::to_string(gS.port);
      break;
    }
  }
  // The rest of the agent's standard output is kept, so that it never blocks on it.
  const int keep = openOut(gS.agentOut);
  std::thread([fd = fds[0], keep] {
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
      if (keep >= 0 && write(keep, buf, static_cast<size_t>(n)) < 0) break;
    close(fd);
    if (keep >= 0) close(keep);
  }).detach();
}

// ---- Connections ------------------------------------------------------------------------

struct Conn {
  int fd = -1;
  bool aes = false;
  bool forceDES = false;
  unsigned authentication = 0;  // the identify answer's authentication byte
  unsigned char key[32] = {};   // the session key of the last challenge
  bool haveKey = false;
};
std::vector<std::unique_ptr<Conn>> gConns;
Conn* gCur = nullptr;

// Connections the script holds open beside its own (`hold`), to the end of the run.
std::vector<int> gHeld;

// A verb's header that announces a long body, then that body: what a trickling peer
// sends one byte at a time.
unsigned char tricklingByte(size_t at) {
  static const unsigned char kHeader[12] = {0, 0, 8, 0xA5, 0, 1, 4, 0, 0, 0, 0x70, 0};
  return at < sizeof kHeader ? kHeader[at] : 0;
}

// Opens n loopback connections to the agent's port; with dripSeconds, a thread sends
// one byte on each of them every dripSeconds.  The count opened.
size_t holdConnections(size_t n, int dripSeconds) {
  std::vector<int> opened;
  for (size_t i = 0; i < n; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(gS.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      break;
    }
    opened.push_back(fd);
    gHeld.push_back(fd);
  }
  if (dripSeconds > 0 && !opened.empty())
    std::thread([opened, dripSeconds] {
      for (size_t at = 0;; ++at) {
        for (int fd : opened) {
          const unsigned char b = tricklingByte(at);
          (void)!send(fd, &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        std::this_thread::sleep_for(std::chrono::seconds(dripSeconds));
      }
    }).detach();
  return opened.size();
}

struct Reply {
  std::string verb;
  Values values;
};
std::map<std::string, std::vector<Reply>> gRules;  // question verb -> answers, the last repeated
std::map<std::string, size_t> gRuleUse;

bool writeAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// 1 a verb, 0 the agent closed, -1 the time ran out.
int readExact(int fd, unsigned char* p, size_t n, int seconds, bool first) {
  size_t got = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (got < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd pf{fd, POLLIN, 0};
    int r = poll(&pf, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return -1;
    ssize_t k = recv(fd, p + got, n - got, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return got == 0 && first ? 0 : 0;
    got += static_cast<size_t>(k);
  }
  return 1;
}

int readVerb(Conn* c, Bytes* v, int seconds) {
  v->assign(12, 0);
  int r = readExact(c->fd, v->data(), 4, seconds, true);
  if (r != 1) return r;
  unsigned len;
  if ((*v)[2] == 8) {
    r = readExact(c->fd, v->data() + 4, 8, seconds, false);
    if (r != 1) return r;
    len = GetFour(v->data() + 8);
    if (len < 12 || len > 1048576) return 0;
  } else {
    v->resize(4);
    len = GetTwo(v->data());
    if (len < 4) return 0;
  }
  const size_t have = v->size();
  v->resize(len);
  if (len > have) {
    r = readExact(c->fd, v->data() + have, len - have, seconds, false);
    if (r != 1) return r;
  }
  return 1;
}

std::string subst(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '{') {
      size_t e = s.find('}', i);
      if (e != std::string::npos) {
        out += gVars[s.substr(i + 2, e - i - 2)];
        i = e + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Words of a line; a word may be quoted with double quotes (key="a b"), and \" is a
// quote inside a word.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  std::string cur;
  bool quoted = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      cur += '"';
      any = true;
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      any = true;
      continue;
    }
    if (!quoted && isspace(static_cast<unsigned char>(c))) {
      if (any) w.push_back(subst(cur));
      cur.clear();
      any = false;
      continue;
    }
    cur += c;
    any = true;
  }
  if (any) w.push_back(subst(cur));
  return w;
}

Values keyValues(const std::vector<std::string>& w, size_t from, int line) {
  Values v;
  for (size_t i = from; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    if (eq == std::string::npos) fail(line, "expected key=value: " + w[i]);
    v[w[i].substr(0, eq)] = w[i].substr(eq + 1);
  }
  return v;
}

Bytes buildVerb(const std::string& name, const Values& v, int line) {
  const gui::Layout* l = gui::LayoutByName(name);
  if (!l) fail(line, "unknown verb " + name);
  Bytes b;
  std::string why;
  if (!gui::Build(*l, v, &b, &why)) fail(line, why);
  return b;
}

// Verbs are logged field by field unless "verbs off" said otherwise (a long listing
// timed by a benchmark); they are counted either way.
bool gLogVerbs = true;
unsigned long gUnloggedVerbs = 0;
void logVerb(const char* way, const Bytes& v) {
  if (gLogVerbs) logLine(way + gui::LogLine(v));
  else ++gUnloggedVerbs;
}

void sendVerb(const Bytes& b, int line) {
  if (!gCur || gCur->fd < 0) fail(line, "no connection");
  logVerb("> ", b);
  if (!writeAll(gCur->fd, b.data(), b.size())) fail(line, "send failed");
}

// The verb last checked by recv or recv-until (for keep).
Bytes gLastChecked;

// The next verb, logged; fails the script when none comes.
Bytes next(int line, int seconds = 0) {
  Bytes v;
  int r = readVerb(gCur, &v, seconds ? seconds : gS.waitSeconds);
  if (r == 0) fail(line, "the agent closed the connection");
  if (r < 0) fail(line, "no verb within the time");
  logVerb("< ", v);
  return v;
}

void check(const Bytes& v, const std::string& want, const Values& fields, int line) {
  gLastChecked = v;
  const std::string got = gui::NameOf(gui::CodeOf(v));
  if (got != want) fail(line, "received " + got + " where " + want + " was expected");
  Values have;
  std::string why;
  if (!gui::Read(v, &have, &why)) fail(line, why);
  for (const auto& kv : fields) {
    auto it = have.find(kv.first);
    if (it == have.end()) fail(line, want + " has no field " + kv.first);
    if (it->second != kv.second) fail(line, want + "." + kv.first + " is '" + it->second + "', not '" + kv.second + "'");
  }
}

// The statistics of a running operation come about once a second, wherever the timing
// puts them: recv and recv-until pass over them (they stay in the log) unless the script
// waits for statistics that are not the final ones.
bool interim(const Bytes& v, const std::string& want, const Values& fields) {
  if (gui::NameOf(gui::CodeOf(v)) != "diStatsNew") return false;
  Values have;
  std::string why;
  if (!gui::Read(v, &have, &why) || have["completedFlag"] != "0") return false;
  if (want != "diStatsNew") return true;
  auto it = fields.find("completedFlag");
  return it != fields.end() && it->second != "0";
}

// Answers a question verb by the script's rules; false when none applies.
bool answer(const Bytes& v, int line) {
  const std::string name = gui::NameOf(gui::CodeOf(v));
  auto it = gRules.find(name);
  if (it == gRules.end() || it->second.empty()) return false;
  size_t& used = gRuleUse[name];
  const Reply& r = it->second[used < it->second.size() ? used : it->second.size() - 1];
  ++used;
  if (r.verb == "-") return true;  // taken without an answer
  sendVerb(buildVerb(r.verb, r.values, line), line);
  return true;
}

// ---- The authentication challenge ---------------------------------------------------------

sv::Cipher cipherOf(const Conn* c) { return c->aes && !c->forceDES ? sv::Cipher::AES128 : sv::Cipher::DES56; }

void passwordKey(const std::string& password, sv::Cipher ci, unsigned char key[32], int line) {
  std::vector<unsigned char> pw(password.begin(), password.end());
  sv::Upper7(&pw);
  if (sv::DeriveKey(ci, pw.data(), pw.size(), key) != 0) fail(line, "no key from the password");
}

// The three messages: E_pw(K || V); the answer E_K(V || Y), whose V must come back; the
// proof E_K(Y); then the result.  form: one (diSignOnAuth), node or user (the part of
// diSignOnAuthEx).
void authenticate(const std::string& password, const std::string& form, const std::string& expect, int line) {
  const sv::Cipher ci = cipherOf(gCur);
  const size_t n = sv::KeySize(ci);
  unsigned char pk[32], k[32] = {}, vtok[16];
  passwordKey(password, ci, pk, line);
  sv::RandomBytes(k, n);
  sv::RandomBytes(vtok, n);
  unsigned char m1[32];
  memcpy(m1, k, n);
  memcpy(m1 + n, vtok, n);
  std::vector<unsigned char> c1;
  if (sv::CipherData(ci, true, pk, m1, 2 * n, &c1) != 0) fail(line, "cipher");
  auto sendMsg = [&](const std::vector<unsigned char>& m) {
    Values v;
    const std::string hex = gui::Hex(m.data(), m.size());
    if (form == "one") v["authMsg"] = hex;
    else v[form == "user" ? "authMsgUserid" : "authMsgNode"] = hex;
    sendVerb(buildVerb(form == "one" ? "diSignOnAuth" : "diSignOnAuthEx", v, line), line);
  };
  sendMsg(c1);
  Bytes a = next(line);
  Values av;
  std::string why;
  if (!gui::Read(a, &av, &why)) fail(line, why);
  const std::string want = form == "one" ? "diSignOnAuth" : "diSignOnAuthEx";
  if (gui::NameOf(gui::CodeOf(a)) != want) fail(line, "received " + gui::NameOf(gui::CodeOf(a)) + " for the challenge");
  Bytes reply;
  gui::FromHex(av[form == "one" ? "authMsg" : form == "user" ? "authMsgUserid" : "authMsgNode"], &reply);
  std::vector<unsigned char> plain;
  bool vOk = sv::CipherData(ci, false, k, reply.data(), reply.size(), &plain) == 0 && plain.size() >= 2 * n &&
             memcmp(plain.data(), vtok, n) == 0;
  logLine(std::string("challenge answer ") + (vOk ? "proves the password" : "does not prove the password"));
  std::vector<unsigned char> c3;
  if (plain.size() < 2 * n) plain.resize(2 * n, 0);
  if (sv::CipherData(ci, true, k, plain.data() + n, n, &c3) != 0) fail(line, "cipher");
  sendMsg(c3);
  Bytes r = next(line);
  Values rv;
  gui::Read(r, &rv, &why);
  const std::string got = form == "one" ? rv["resultCode"] : rv[form == "user" ? "resultCodeUserid" : "resultCodeNode"];
  if (!expect.empty() && got != expect) fail(line, "authentication result " + got + ", not " + expect);
  if (got == "0") {
    memcpy(gCur->key, k, sizeof k);
    gCur->haveKey = true;
  }
}

// diVerUpd with both verifiers under the session key (plain: as they are).
void verUpd(const std::string& oldPw, const std::string& newPw, bool plain, int line) {
  const sv::Cipher ci = cipherOf(gCur);
  auto seal = [&](const std::string& given) {
    // \uXXXX in a password is that byte (a zero inside one).
    std::string pw;
    const Bytes units = gui::Ucs(given);
    for (size_t i = 0; i + 1 < units.size(); i += 2) pw += static_cast<char>(units[i + 1]);
    if (plain) return gui::Hex(reinterpret_cast<const unsigned char*>(pw.data()), pw.size());
    std::vector<unsigned char> out;
    if (!gCur->haveKey) fail(line, "no session key for the verifiers");
    if (sv::CipherData(ci, true, gCur->key, reinterpret_cast<const unsigned char*>(pw.data()), pw.size(), &out) != 0)
      fail(line, "cipher");
    return gui::Hex(out.data(), out.size());
  };
  Values v{{"oldVerifier", seal(oldPw)}, {"newVerifier", seal(newPw)}};
  sendVerb(buildVerb("diVerUpd", v, line), line);
}

// ---- The preferences exchange ----------------------------------------------------------

// get-prefs FILE [short=N] [over=1]: diGetPref, then a diPrefChunk for each chunk until the
// document is complete; the first chunk is acknowledged with only N bytes when short is
// given (the rest must come again); over=1 acknowledges one byte past the end at last and
// expects no answer.  The document goes to FILE; every chunk's place and size is logged.
void getPrefs(const std::vector<std::string>& w, int line) {
  if (w.size() < 2) fail(line, "get-prefs FILE");
  Values opt = keyValues(w, 2, line);
  sendVerb(buildVerb("diGetPref", {}, line), line);
  Bytes resp = next(line);
  check(resp, "diGetPrefResp", {}, line);
  if (resp.size() != 17) fail(line, "diGetPrefResp of " + std::to_string(resp.size()) + " bytes");
  const uint32_t length = GetFour(resp.data() + 12);
  std::string doc;
  uint32_t taken = 0, lastCount = 0;
  int chunks = 0;
  const uint32_t shortAck = opt.count("short") ? static_cast<uint32_t>(atoi(opt["short"].c_str())) : 0;
  while (taken < length) {
    sendVerb(buildVerb("diPrefChunk", {{"count", std::to_string(lastCount)}}, line), line);
    Bytes c = next(line);
    check(c, "diPrefChunkResp", {}, line);
    const uint32_t n = GetFour(c.data() + 12);
    if (c.size() != n + 17 || c.size() > 32768 || c.back() != 0) fail(line, "a chunk of a wrong length");
    logLine("chunk at " + std::to_string(taken) + " of " + std::to_string(n) + " bytes, verb " +
            std::to_string(c.size()) + " bytes");
    uint32_t use = n;
    if (chunks == 0 && shortAck && shortAck < n) use = shortAck;
    doc.append(reinterpret_cast<const char*>(c.data()) + 16, use);
    taken += use;
    lastCount = use;
    ++chunks;
  }
  const bool over = opt.count("over") && opt["over"] == "1";
  sendVerb(buildVerb("diPrefChunk", {{"count", std::to_string(lastCount + (over ? 1 : 0))}}, line), line);
  if (over) {
    Bytes v;
    if (readVerb(gCur, &v, 2) == 1) fail(line, "an answer to a count past the end");
  }
  std::ofstream(subst(w[1]), std::ios::binary) << doc;
  logLine("document of " + std::to_string(doc.size()) + " bytes in " + std::to_string(chunks) + " chunks");
}

// set-prefs FILE [chunk=N] [result=ok|none]: diSetPref with FILE's length, then the file in
// chunks of N bytes (default 32,744); each chunk but the last is acknowledged with the running
// count, the last one (result=ok, the default) after the options were saved.
void setPrefs(const std::vector<std::string>& w, int line) {
  if (w.size() < 2) fail(line, "set-prefs FILE");
  Values opt = keyValues(w, 2, line);
  std::ifstream in(subst(w[1]), std::ios::binary);
  if (!in) fail(line, "no file " + w[1]);
  std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uint32_t length = static_cast<uint32_t>(doc.size());
  const size_t step = opt.count("chunk") ? static_cast<size_t>(atoi(opt["chunk"].c_str())) : 32744;
  if (step == 0 || step > 32748) fail(line, "chunk=1..32748");
  sendVerb(buildVerb("diSetPref", {{"size", std::to_string(length)}}, line), line);
  check(next(line), "diSetPrefResp", {{"size", std::to_string(length)}}, line);
  size_t sent = 0;
  while (sent < doc.size()) {
    const size_t n = std::min(step, doc.size() - sent);
    Bytes b(20 + n, 0);
    b[2] = 8;
    b[3] = 0xA5;
    SetFour(b.data() + 4, 0x1D400);
    SetFour(b.data() + 8, static_cast<uint32_t>(b.size()));
    SetFour(b.data() + 12, static_cast<uint32_t>(n));
    memcpy(b.data() + 20, doc.data() + sent, n);
    logLine("> diPrefChunk of " + std::to_string(n) + " bytes at " + std::to_string(sent));
    if (!writeAll(gCur->fd, b.data(), b.size())) fail(line, "send failed");
    sent += n;
    if (sent < doc.size()) check(next(line), "diPrefChunkResp", {{"count", std::to_string(sent)}}, line);
  }
  const std::string result = opt.count("result") ? opt["result"] : "ok";
  if (result == "ok") {
    check(next(line, 120), "diPrefChunkResp", {{"count", std::to_string(length)}}, line);
  } else {
    Bytes v;
    if (readVerb(gCur, &v, 5) == 1) fail(line, "an answer to a document that was not to be taken");
  }
}

// ---- The script -----------------------------------------------------------------------

void run(std::istream& in) {
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const size_t hash = text.find('#');
    if (hash != std::string::npos && text.find('"') == std::string::npos) text.erase(hash);
    std::vector<std::string> w = words(text);
    if (w.empty()) continue;
    const std::string& cmd = w[0];
    // A verb command before any connect is a script error.
    static const std::set<std::string> kOnConnection = {
        "send",       "send-raw", "send-cut",     "send-length", "get-prefs",    "set-prefs",
        "recv",       "recv-until", "identify",   "authenticate", "verupd",      "expect-close",
        "expect-nothing"};
    if (kOnConnection.count(cmd) && !gCur) fail(line, cmd + " without a connection");
    if (cmd == "launch") {
      if (w.size() >= 3 && w[1] == "minimal") launchMinimal(line, w[2], std::vector<std::string>(w.begin() + 3, w.end()));
      else launchDaemonStyle(line);
    } else if (cmd == "connect" || cmd == "connect6") {
      auto c = std::make_unique<Conn>();
      const bool v6 = cmd == "connect6";
      c->fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (w.size() > 1 && w[1] == "small") {
        int small = 4096;
        setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      }
      int rc;
      if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(gS.port));
        a.sin6_addr = in6addr_loopback;
        rc = connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(gS.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      }
      if (rc != 0) fail(line, std::string("connect: ") + strerror(errno));
      gConns.push_back(std::move(c));
      gCur = gConns.back().get();
      logLine("connection " + std::to_string(gConns.size() - 1));
    } else if (cmd == "hold") {
      // hold N [drip SECONDS]: N more connections that never send a verb whole.
      if (w.size() < 2 || (w.size() > 2 && (w.size() != 4 || w[2] != "drip"))) fail(line, "hold N [drip SECONDS]");
      const size_t n = static_cast<size_t>(atoi(w[1].c_str()));
      const int drip = w.size() == 4 ? atoi(w[3].c_str()) : 0;
      const size_t got = holdConnections(n, drip);
      if (got != n) fail(line, "hold: " + std::to_string(got) + " of " + std::to_string(n) + " connections opened");
      logLine("holding " + std::to_string(gHeld.size()) + " connections");
    } else if (cmd == "use") {
      size_t i = w.size() > 1 ? static_cast<size_t>(atoi(w[1].c_str())) : 0;
      if (i >= gConns.size()) fail(line, "no connection " + w[1]);
      gCur = gConns[i].get();
    } else if (cmd == "close") {
      if (gCur && gCur->fd >= 0) close(gCur->fd);
      if (gCur) gCur->fd = -1;
    } else if (cmd == "send") {
      if (w.size() < 2) fail(line, "send VERB");
      Values v = keyValues(w, 2, line);
      if (w[1] == "diIdentify" && v.count("forceDES") && v.at("forceDES") == "1") gCur->forceDES = true;
      sendVerb(buildVerb(w[1], v, line), line);
    } else if (cmd == "send-raw") {
      Bytes b;
      if (w.size() < 2 || !gui::FromHex(w[1], &b)) fail(line, "send-raw HEX");
      logLine("> raw " + std::to_string(b.size()) + " bytes");
      if (!writeAll(gCur->fd, b.data(), b.size())) fail(line, "send failed");
    } else if (cmd == "send-cut") {
      // send-cut VERB N key=value...: the first N bytes of the verb, then the sending side closes.
      if (w.size() < 3) fail(line, "send-cut VERB N");
      Bytes b = buildVerb(w[1], keyValues(w, 3, line), line);
      b.resize(std::min<size_t>(b.size(), static_cast<size_t>(atoi(w[2].c_str()))));
      logLine("> " + w[1] + " cut to " + std::to_string(b.size()) + " bytes");
      writeAll(gCur->fd, b.data(), b.size());
      shutdown(gCur->fd, SHUT_WR);
    } else if (cmd == "send-length") {
      // send-length VERB LEN key=value...: the header claims LEN bytes; the body is padded with zeros.
      if (w.size() < 3) fail(line, "send-length VERB LEN");
      Bytes b = buildVerb(w[1], keyValues(w, 3, line), line);
      const unsigned len = static_cast<unsigned>(strtoul(w[2].c_str(), nullptr, 0));
      SetFour(b.data() + 8, len);
      if (b.size() < len) b.resize(len, 0);
      logLine("> " + w[1] + " claiming " + std::to_string(len) + " bytes");
      writeAll(gCur->fd, b.data(), b.size());
    } else if (cmd == "get-prefs") {
      getPrefs(w, line);
    } else if (cmd == "set-prefs") {
      setPrefs(w, line);
    } else if (cmd == "recv") {
      if (w.size() < 2) fail(line, "recv VERB");
      const Values want = keyValues(w, 2, line);
      Bytes v = next(line);
      while (interim(v, w[1], want)) v = next(line);
      check(v, w[1], want, line);
    } else if (cmd == "recv-until") {
      if (w.size() < 2) fail(line, "recv-until VERB");
      Values want = keyValues(w, 2, line);
      for (;;) {
        Bytes v = next(line);
        if (interim(v, w[1], want)) continue;
        if (gui::NameOf(gui::CodeOf(v)) == w[1]) {
          check(v, w[1], want, line);
          break;
        }
        answer(v, line);
      }
    } else if (cmd == "on") {
      // on QUESTION reply VERB key=value...  (reply "-": take it without an answer)
      if (w.size() < 4 || w[2] != "reply") fail(line, "on VERB reply VERB ...");
      gRules[w[1]].push_back(Reply{w[3], keyValues(w, 4, line)});
    } else if (cmd == "identify") {
      // identify key=value...: diIdentify, and the answer's cipher and authentication.
      Values v = keyValues(w, 1, line);
      if (v.count("forceDES") && v.at("forceDES") == "1") gCur->forceDES = true;
      sendVerb(buildVerb("diIdentify", v, line), line);
      Bytes r = next(line);
      Values rv;
      std::string why;
      check(r, "diIdentifyResp", {}, line);
      gui::Read(r, &rv, &why);
      Bytes map, agentMap;
      gui::FromHex(rv["funcMap"], &map);
      gui::FromHex(rv["agentFuncMap"], &agentMap);
      auto bit = [&](int n) { return map.size() == 16 && (map[n / 8] & (0x80 >> (n % 8))) != 0; };
      gCur->aes = bit(34) && bit(49) && agentMap.size() == 16 && (agentMap[0] & 0x02) != 0;
      gCur->authentication = static_cast<unsigned>(atoi(rv["authentication"].c_str()));
      gVars["resultCode"] = rv["resultCode"];
      logLine(std::string("cipher ") + (cipherOf(gCur) == sv::Cipher::AES128 ? "AES-128" : "DES-56"));
    } else if (cmd == "authenticate") {
      // authenticate PASSWORD FORM [result]
      if (w.size() < 3) fail(line, "authenticate PASSWORD one|node|user [result]");
      authenticate(w[1], w[2], w.size() > 3 ? w[3] : "0", line);
    } else if (cmd == "verupd") {
      if (w.size() < 3) fail(line, "verupd OLD NEW [plain]");
      verUpd(w[1], w[2], w.size() > 3 && w[3] == "plain", line);
    } else if (cmd == "expect-close") {
      // expect-close [SECONDS] [empty]: everything that still comes is read and dropped
      // until the end; with "empty" nothing may come before it.
      const int seconds = w.size() > 1 ? atoi(w[1].c_str()) : gS.waitSeconds;
      const bool empty = w.size() > 2 && w[2] == "empty";
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      unsigned long dropped = 0;
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) fail(line, "the connection stays open");
        pollfd pf{gCur->fd, POLLIN, 0};
        int r = poll(&pf, 1, static_cast<int>(left.count()));
        if (r <= 0) continue;
        char buf[65536];
        ssize_t k = recv(gCur->fd, buf, sizeof buf, 0);
        if (k <= 0) break;
        dropped += static_cast<unsigned long>(k);
      }
      logLine("closed by the agent after " + std::to_string(dropped) + " more bytes");
      if (empty && dropped != 0) fail(line, "the agent answered before it closed the connection");
    } else if (cmd == "expect-nothing") {
      const int ms = w.size() > 1 ? atoi(w[1].c_str()) : 500;
      pollfd pf{gCur->fd, POLLIN, 0};
      if (poll(&pf, 1, ms) != 0) {
        Bytes v;
        int r = readVerb(gCur, &v, 1);
        fail(line, r == 1 ? "unexpected " + gui::LogLine(v) : std::string("the connection ended"));
      }
    } else if (cmd == "wait-exit") {
      // wait-exit [CODE] [SECONDS]: the agent ends by its own exit with CODE.
      const int want = w.size() > 1 ? atoi(w[1].c_str()) : 0;
      const int seconds = w.size() > 2 ? atoi(w[2].c_str()) : gS.waitSeconds;
      int status = 0;
      bool ended = false;
      for (int i = 0; i < seconds * 20 && !ended; ++i) {
        pid_t r = waitpid(gAgent, &status, WNOHANG);
        if (r == gAgent) ended = true;
        else if (r < 0) fail(line, "no agent to wait for");
        else poll(nullptr, 0, 50);
      }
      if (!ended) fail(line, "the agent did not end");
      if (!WIFEXITED(status)) fail(line, "the agent ended by signal " + std::to_string(WTERMSIG(status)));
      if (WEXITSTATUS(status) != want) fail(line, "the agent ended with " + std::to_string(WEXITSTATUS(status)));
      logLine("agent exited with " + std::to_string(want));
      gAgent = -1;
    } else if (cmd == "stop-agent") {
      // stop-agent [SECONDS]: the agent is asked to end (SIGTERM) and must end within the time.
      if (gAgent <= 0) fail(line, "no agent to stop");
      const int seconds = w.size() > 1 ? atoi(w[1].c_str()) : gS.waitSeconds;
      kill(gAgent, SIGTERM);
      int status = 0;
      bool ended = false;
      for (int i = 0; i < seconds * 20 && !ended; ++i) {
        pid_t r = waitpid(gAgent, &status, WNOHANG);
        if (r == gAgent) ended = true;
        else if (r < 0) fail(line, "no agent to wait for");
        else poll(nullptr, 0, 50);
      }
      if (!ended) {
        kill(gAgent, SIGKILL);
        waitpid(gAgent, &status, 0);
        gAgent = -1;
        fail(line, "the agent did not end when asked");
      }
      logLine(WIFEXITED(status) ? "agent stopped, exit " + std::to_string(WEXITSTATUS(status))
                                : "agent stopped by signal " + std::to_string(WTERMSIG(status)));
      gAgent = -1;
    } else if (cmd == "keep") {
      // keep FIELD NAME: a field of the verb last received by recv or recv-until.
      if (w.size() < 3) fail(line, "keep FIELD NAME");
      Values have;
      std::string why;
      if (gLastChecked.empty() || !gui::Read(gLastChecked, &have, &why)) fail(line, "no verb to keep a field of");
      auto it = have.find(w[1]);
      if (it == have.end()) fail(line, "the last verb has no field " + w[1]);
      gVars[w[2]] = it->second;
    } else if (cmd == "set") {
      if (w.size() < 3) fail(line, "set NAME VALUE");
      gVars[w[1]] = w[2];
    } else if (cmd == "verbs") {
      // verbs off|on: the verbs' log lines; "on" logs how many went unlogged.
      if (w.size() < 2 || (w[1] != "off" && w[1] != "on")) fail(line, "verbs off|on");
      gLogVerbs = w[1] == "on";
      if (gLogVerbs) logLine(std::to_string(gUnloggedVerbs) + " verbs not logged");
      gUnloggedVerbs = 0;
    } else if (cmd == "mark") {
      // mark NAME: the time on the monotonic clock, in seconds.
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      char text[64];
      snprintf(text, sizeof text, "%.6f", t);
      logLine("mark " + (w.size() > 1 ? w[1] : std::string()) + " " + text);
    } else if (cmd == "print") {
      std::string s;
      for (size_t i = 1; i < w.size(); ++i) s += (i > 1 ? " " : "") + w[i];
      logLine(s);
    } else {
      fail(line, "unknown command " + cmd);
    }
  }
}

void usage() {
  std::cerr << "usage: gui-standin --script FILE [--agent PROGRAM --optfile FILE] [--port N]\n"
               "                   [--agent-stdout FILE] [--agent-stderr FILE] [--log FILE] [--wait SECONDS]\n"
               "                   [--agent-pids FILE]\n";
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto val = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--script") gS.script = val();
    else if (a == "--agent") gS.agent = val();
    else if (a == "--optfile") gS.optfile = val();
    else if (a == "--agent-stdout") gS.agentOut = val();
    else if (a == "--agent-stderr") gS.agentErr = val();
    else if (a == "--log") gS.log = val();
    else if (a == "--agent-pids") gS.agentPids = val();
    else if (a == "--port") gS.port = atoi(val().c_str());
    else if (a == "--wait") gS.waitSeconds = atoi(val().c_str());
    else usage();
  }
  if (gS.script.empty()) usage();
  if (!gS.log.empty()) gLogFile.open(gS.log, std::ios::app);
  if (!sv::CryptoInit()) {
    std::cerr << "gui-standin: the ciphers cannot be loaded\n";
    return 2;
  }
  std::ifstream in(gS.script);
  if (!in) {
    std::cerr << "gui-standin: cannot read " << gS.script << "\n";
    return 2;
  }
  gVars["port"] = std::to_string(gS.port);
  run(in);
  logLine("PASS");
  return 0;
}
