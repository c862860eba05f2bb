// The counters slow_flush.so keeps when SLOW_FLUSH_COUNT names a file: that file holds one
// struct SlowFlushCounts, shared by every process that has the library loaded and added to
// atomically, so the counts survive a process that is killed rather than exits. A reader
// takes a copy before and after the stretch it measures and subtracts.
#pragma once

#include <stdint.h>

struct SlowFlushCounts {
  uint64_t fsync, fdatasync, syncfs;
  uint64_t sync_file_range;          // every call, waiting or not
  uint64_t sync_file_range_waiting;  // the ones that wait for the device (and were delayed)
  // fsync and fdatasync by what they flushed.
  uint64_t log;       // a name ending in -wal
  uint64_t database;  // a name ending in .db
  uint64_t folder;
  uint64_t other_file;
};
