// A file-backed tape drive: the five calls a tape device takes, shaped and failing like
// the system calls on a Linux tape device (mtio.h), over the images of zteimage.h.
//
//   zte_open    as open(2); the path names an image file; -1 with errno on failure
//   zte_read    one record per call: its bytes (at most n); 0 passing a tape mark; -1 EIO
//               at the end of the recorded data or on a medium error; a record longer than
//               n follows the short= option (ENOMEM by default, the record skipped)
//   zte_write   writes one record (fixed block mode: n / block size records) at the position
//               and ends the recorded data there, as a tape does
//   zte_ioctl   MTIOCTOP (MTREW, MTFSR, MTBSR, MTFSF, MTBSF, MTWEOF, MTSETBLK, MTNOP) and
//               MTIOCGET; any other request -1 ENOTTY
//   zte_close   as close(2)
//
// Options, from zte_set_options() or else the environment variable ZTAPE_OPTIONS at each
// open, comma-separated: short=enomem|einval|truncate, eio_at=N (the read of entry N of the
// image, counting records and marks from 1, fails with EIO and keeps the position), blank
// (the tape opens blank: no recorded data).
#pragma once

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int zte_open(const char* path, int flags, ...);
ssize_t zte_read(int fd, void* buf, size_t n);
ssize_t zte_write(int fd, const void* buf, size_t n);
int zte_ioctl(int fd, unsigned long request, void* arg);
int zte_close(int fd);
// Sets the options of later opens; null goes back to ZTAPE_OPTIONS.  -1 EINVAL for a text
// it does not take.
int zte_set_options(const char* text);
// 1 when fd is an open emulated tape.
int zte_is_tape(int fd);

#ifdef __cplusplus
}
#endif
