// slow_flush.so: an LD_PRELOAD library that makes the disk's flushes slow, for benchmarks of
// what a slow disk costs. Every fsync, fdatasync and syncfs sleeps FLUSH_DELAY_US
// microseconds (read once, at load; unset or 0 means no delay) and then makes the real call,
// found with dlsym(RTLD_NEXT), so the flush still happens and its result is the real one.
// sync_file_range is passed through at once unless it waits for the device
// (SYNC_FILE_RANGE_WAIT_BEFORE or _AFTER): a call that only starts write-back returns without
// waiting on a slow disk too.
//
// The delay runs in the calling thread only, as a slow device would hold that caller: other
// threads, and other flushes at the same moment, go on. It needs no tracer, so it costs the
// process nothing besides the sleep.
//
// With SLOW_FLUSH_COUNT naming a file, the calls are also counted there (slow_flush.h).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "slow_flush.h"

static long delay_us;
static struct SlowFlushCounts* counts;  // NULL: not counting

static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_syncfs)(int);
static int (*real_sync_file_range)(int, off_t, off_t, unsigned int);

static void* next(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    fprintf(stderr, "slow_flush: no %s after this library\n", name);
    abort();
  }
  return f;
}

// Runs before main.
__attribute__((constructor)) static void load(void) {
  const char* d = getenv("FLUSH_DELAY_US");
  if (d && *d) delay_us = strtol(d, NULL, 10);
  if (delay_us < 0) delay_us = 0;
  const char* path = getenv("SLOW_FLUSH_COUNT");
  if (!path || !*path) return;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    fprintf(stderr, "slow_flush: cannot open %s: %s\n", path, strerror(errno));
    return;
  }
  struct stat st;
  // Growing the file zero-fills only what is added, so a second process never clears counts.
  if (fstat(fd, &st) == 0 && (size_t)st.st_size < sizeof *counts) (void)ftruncate(fd, sizeof *counts);
  void* p = mmap(NULL, sizeof *counts, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED)
    fprintf(stderr, "slow_flush: cannot map %s: %s\n", path, strerror(errno));
  else
    counts = p;
}

// The real function, looked up at the first call (which may come before load() ran). Two
// threads racing here both find the same address, so the slot needs no lock, only atomicity.
static void* resolve(void* slot, const char* name) {
  void* f = __atomic_load_n((void**)slot, __ATOMIC_ACQUIRE);
  if (!f) {
    f = next(name);
    __atomic_store_n((void**)slot, f, __ATOMIC_RELEASE);
  }
  return f;
}
#define REAL(f) ((__typeof__(real_##f))resolve(&real_##f, #f))
#define COUNT(field)                                                          \
  do {                                                                        \
    if (counts) __atomic_fetch_add(&counts->field, 1, __ATOMIC_RELAXED);      \
  } while (0)

// What an fsync or fdatasync of `fd` flushes, for the counts.
static void count_target(int fd) {
  if (!counts) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    COUNT(folder);
    return;
  }
  char link[64], name[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, name, sizeof name - 1);
  name[n > 0 ? n : 0] = '\0';
  size_t len = strlen(name);
  if (len >= 4 && strcmp(name + len - 4, "-wal") == 0)
    COUNT(log);
  else if (len >= 3 && strcmp(name + len - 3, ".db") == 0)
    COUNT(database);
  else
    COUNT(other_file);
}

// Sleeps the whole delay even when a signal cuts a sleep short; errno is left as it was.
static void hold(void) {
  if (delay_us <= 0) return;
  int saved = errno;
  struct timespec t = {delay_us / 1000000, (delay_us % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
  errno = saved;
}

int fsync(int fd) {
  COUNT(fsync);
  count_target(fd);
  hold();
  return REAL(fsync)(fd);
}

int fdatasync(int fd) {
  COUNT(fdatasync);
  count_target(fd);
  hold();
  return REAL(fdatasync)(fd);
}

int syncfs(int fd) {
  COUNT(syncfs);
  hold();
  return REAL(syncfs)(fd);
}

int sync_file_range(int fd, off_t offset, off_t nbytes, unsigned int flags) {
  COUNT(sync_file_range);
  if (flags & (SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WAIT_AFTER)) {
    COUNT(sync_file_range_waiting);
    hold();
  }
  return REAL(sync_file_range)(fd, offset, nbytes, flags);
}
