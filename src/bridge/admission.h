// Who holds the bridge's connection slots, and who gives one up when a newcomer finds
// them all taken.
//
// A slot is taken when a connection is accepted and given back when it ends. While one is
// free, a newcomer takes it. When none is, the connection idle the longest among those
// that may be closed makes room: a connection may be closed when no request of its is in
// flight and it has either never sent a request (a handshake still under way counts so)
// or been idle for at least the idle bound. A connection with a request in flight is
// never closed for idleness, and one that asked within the idle bound keeps its slot.
//
// No sockets and no clock of its own: callers pass the time and a way to close each
// connection, so that the rule is the same in the server and in its tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::bridge {

class Admission {
 public:
  using Clock = std::chrono::steady_clock;
  using Close = std::function<void()>;  // closes one connection; called by the caller, unlocked

  Admission(size_t max_connections, Clock::duration idle_bound);

  struct Admitted {
    uint64_t id;
    Close evicted;  // the connection that gave up its slot for this one; empty when none did
  };
  // A slot for a connection accepted at `now`, which `close` closes should it have to make
  // room later; none when every slot is held by a connection that may not be closed.
  std::optional<Admitted> admit(Clock::time_point now, Close close);

  // A request arrived whole / was answered (its reply sent, or none due) at `now`.
  void request_started(uint64_t id);
  void request_finished(uint64_t id, Clock::time_point now);

  // The connection ended; nothing for one that gave up its slot already.
  void leave(uint64_t id);

  size_t size() const;

 private:
  struct Seat {
    uint64_t id;
    Clock::time_point idle_since;  // accepted, or its last reply
    bool asked = false;            // has sent a request
    bool busy = false;             // a request of its is in flight
    Close close;
  };
  bool may_close(const Seat& seat, Clock::time_point now) const;
  std::vector<Seat>::iterator find(uint64_t id);

  const size_t max_;
  const Clock::duration idle_bound_;
  mutable std::mutex mu_;
  std::vector<Seat> seats_;  // at most max_; a handful, so scanned
  uint64_t next_id_ = 1;
};

}  // namespace velmora::bridge
