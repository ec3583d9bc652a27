// The audit log of a slot: one comma-separated line for every call that touches the token's
// credentials, appended by one open, one write and one close (no lock: append mode keeps
// lines of concurrent writers whole).  Created with the process's file mode mask.  Never
// opened through a symbolic link: the folder may be the caller's working folder, and a link
// planted there would make a set-user-id caller append to any file its identity may write.
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "crypto-binding/pkcs11/token.h"

namespace tok {

namespace {

std::string userName(uid_t uid) {
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) != 0 || found == nullptr || found->pw_name == nullptr)
    return "<unknown>";
  return found->pw_name;
}

const char* userTypeText(int t) {
  switch (t) {
    case kAuditUser: return "User";
    case kAuditSo: return "SO  ";
    case kAuditBoth: return "Both??";
    default: return "None";
  }
}

}  // namespace

void audit(int slotId, int userType, const char* function, CK_RV rv) {
  const std::string path = slotPath(slotId, ".aud");
  // Whoever creates the file writes the header line.
  bool fresh = true;
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    fresh = false;
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return;
  std::string text;
  char line[1024];
  if (fresh) {
    std::snprintf(line, sizeof line, "%-16s,%-36s,%-17s,%-25s,%s,%-28s,%s,%s,%s,%s\n", "Technology", "Keystore GUID",
                  "PID", "timestamp", "slot#", "keystore label", "UserType", "User name", "function called",
                  "result of call");
    text = line;
  }
  const TokenSlot& slot = lib().slots[slotId >= 0 && slotId < kSlots ? slotId : 0];
  unsigned char guid[16];
  std::memcpy(guid, slot.guid, 16);
  unsigned char any = 0;
  for (unsigned char b : guid) any |= b;
  if (any == 0) {
    // No GUID yet: zero digits apart from the version bits.
    guid[6] = 0x40;
    guid[8] = 0x80;
  }
  char gt[37];
  guidText(guid, gt);
  // The process id left-aligned in 15 blank-padded characters.
  char num[32], pid[32];
  std::snprintf(num, sizeof num, "%ld", static_cast<long>(getpid()));
  std::snprintf(pid, sizeof pid, "%-15.15s", num);
  char when[26];
  timeText(when);   // 24 characters and one blank
  char label[33];
  std::memcpy(label, slot.tokenInfo.label, 32);
  label[32] = '\0';
  for (char& c : label)
    if (c == '\0') c = ' ';
  label[32] = '\0';
  std::string who = userName(getuid());
  if (geteuid() != getuid()) {
    who += '(';
    who += userName(geteuid());
    who += ')';
  }
  if (who.size() > 255) who.resize(255);
  const char* result = returnName(rv);
  std::snprintf(line, sizeof line, "%s,%s,%s,%s,%d,%s,%s,%s,%s,%s\n", "QRN PKCS#11     ", gt, pid, when, slotId, label,
                userTypeText(userType), who.c_str(), function, result != nullptr ? result : "(unknown)");
  text += line;
  if (write(fd, text.data(), text.size()) < 0) {
  }
  close(fd);
}

}  // namespace tok
