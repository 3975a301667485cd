/* Preloaded by bench/durable_saves.sh: the system's sync calls return at once, so that the same
   run can be timed as it would go without them. Never part of the program. */
#define _GNU_SOURCE
#include <fcntl.h>

int fsync(int fd) { return fd < 0 ? -1 : 0; }
int fdatasync(int fd) { return fd < 0 ? -1 : 0; }
int sync_file_range(int fd, off_t offset, off_t nbytes, unsigned int flags) {
  (void)offset, (void)nbytes, (void)flags;
  return fd < 0 ? -1 : 0;
}
