// The inter-client communication test driver.
#include "common/com/ctl/ictest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/com/ctl/client2client.h"
#include "common/com/sess.h"
#include "common/cu/iccu.h"
#include "common/enc/crypto.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// At most 63 characters of one line, without its end; the rest of a longer line is
// dropped so that it does not answer the next prompt.
void readLine(FILE* in, char* out) {
  out[0] = '\0';
  if (fgets(out, 64, in) == nullptr) {
    out[0] = '\0';
    return;
  }
  size_t n = strlen(out);
  if (n > 0 && out[n - 1] == '\n') {
    out[--n] = '\0';
  } else {
    int ch;
    while ((ch = fgetc(in)) != EOF && ch != '\n') {
    }
  }
  if (n > 0 && out[n - 1] == '\r') out[--n] = '\0';
}

}  // namespace

int icParseTestSettings(const char* data, size_t size, char* adminId, unsigned idSize, char* adminPassword,
                        unsigned pwSize, int* tooLong) {
  const std::string text(data, size);
  bool haveId = false, havePw = false;
  *tooLong = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t k = line.find_first_not_of(" \t");
    if (k == std::string::npos || line[k] == '#') continue;
    size_t ke = line.find_first_of(" \t", k);
    std::string key = line.substr(k, ke == std::string::npos ? std::string::npos : ke - k);
    size_t v = ke == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", ke);
    std::string value = v == std::string::npos ? "" : line.substr(v);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    for (char& ch : key)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (key == "ADMINID" || key == "ADMINPASSWORD") {
      const bool id = key == "ADMINID";
      const unsigned bufSize = id ? idSize : pwSize;
      // A value with a NUL or one that does not fit is not taken.
      if (value.empty() || value.size() >= bufSize || value.find('\0') != std::string::npos) {
        if (!value.empty()) *tooLong = 1;
      } else {
        memcpy(id ? adminId : adminPassword, value.c_str(), value.size() + 1);
        (id ? haveId : havePw) = true;
      }
    }
    encWipe(line.data(), line.size());
    encWipe(value.data(), value.size());
  }
  if (!haveId || !havePw) {
    if (havePw) encWipe(adminPassword, pwSize);
    return RC_PROTOCOL;
  }
  return 0;
}

int icReadTestSettings(const char* path, char* adminId, unsigned idSize, char* adminPassword, unsigned pwSize,
                       FILE* out) {
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fprintf(out, "The test driver's settings file %s cannot be opened: %s.\n", path, strerror(errno));
    return 2;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    fprintf(out,
            "The test driver's settings file %s holds a password: it must be a regular file of this user that "
            "only its owner can read (mode 0600).\n",
            path);
    return 5;
  }
  std::string text;
  char chunk[512];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0 && text.size() < 65536) text.append(chunk, static_cast<size_t>(got));
  encWipe(chunk, sizeof chunk);
  close(fd);
  int tooLong = 0;
  int rc = icParseTestSettings(text.data(), text.size(), adminId, idSize, adminPassword, pwSize, &tooLong);
  encWipe(text.data(), text.size());
  if (rc != 0) {
    fprintf(out, "The test driver's settings file %s needs the settings ADMINID and ADMINPASSWORD%s.\n", path,
            tooLong ? " (a value is too long)" : "");
    return rc;
  }
  return 0;
}

void icTestMenu(C2C* c2c, uint16_t handle, FILE* in, FILE* out) {
  for (;;) {
    fprintf(out, "Test menu:\n  1  Ping the remote agent\n  0  End\nChoice: ");
    fflush(out);
    if (feof(in)) break;
    char choice[64];
    readLine(in, choice);
    if (choice[0] == '\0' && feof(in)) break;
    if (strcmp(choice, "0") == 0) break;
    if (strcmp(choice, "1") == 0) {
      int rc = iccuPackPing(c2c->C2CGetVerbBuffer(handle));
      if (rc == 0) rc = c2c->C2CSendVerbBuffer(handle);
      fprintf(out, "diPing sent, rc %d\n", rc);
    }
  }
}

int icTestShowCmd(Sess_o* sess) { return icTestShowCmd(sess, stdin, stdout); }

int icTestShowCmd(Sess_o* sess, FILE* in, FILE* out) {
  fprintf(out, "Inter-client communication test driver.\n\n");
  C2C* c2c = new C2C();
  if (TEST_PROXY_ADMIN_AUTH.on) {
    char id[64] = {}, pw[65] = {};
    if (TEST_PROXY_ADMIN_AUTH.text == nullptr || TEST_PROXY_ADMIN_AUTH.text[0] == '\0') {
      fprintf(out, "The test flag PROXYADMINAUTH names no settings file.\n");
      delete c2c;
      return RC_INVALID_PARM;
    }
    int rc = icReadTestSettings(TEST_PROXY_ADMIN_AUTH.text, id, sizeof id, pw, sizeof pw, out);
    if (rc != 0) {
      delete c2c;
      return rc;
    }
    c2c->C2CSetAdminCredentials(id, pw);
    encWipe(pw, sizeof pw);
  }
  char remote[64], multi[64], address[64], port[64];
  fprintf(out, "Enter remote node name     : ");
  fflush(out);
  readLine(in, remote);
  fprintf(out, "Enter multi-node name      : ");
  fflush(out);
  readLine(in, multi);
  fprintf(out, "Enter remote TCP/IP address: ");
  fflush(out);
  readLine(in, address);
  fprintf(out, "Enter remote TCP/IP port   : ");
  fflush(out);
  readLine(in, port);
  clientOptions* options = sess->sessGetOptions();
  const char* local = options != nullptr ? options->nodeName : "";
  fprintf(out, "\nEstablishing communication with file system agent: \n");
  fprintf(out, "   local node     : %s\n", local);
  fprintf(out, "   remote node    : %s\n", remote);
  fprintf(out, "   multi-node     : %s\n", multi);
  fprintf(out, "   TCP/IP address : %s\n", address);
  fprintf(out, "   TCP/IP port    : %s\n", port);
  fflush(out);
  uint16_t handle = 0;
  int rc = c2c->C2CInitSession(&handle, local, multi, remote, address, port, options, sess, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
  if (rc != 0) {
    fprintf(out, "C2CInitSession() returned rc %d\n", rc);
    delete c2c;
    return rc;
  }
  fprintf(out, "Session has been established with remote node!\n\n");
  icTestMenu(c2c, handle, in, out);
  fprintf(out, "Terminate test driver.\n");
  fflush(out);
  c2c->C2CEndSession(handle);
  delete c2c;
  return 0;
}
