// The bridge's connection slots and the choice of the one that makes room.
#include "bridge/admission.h"

#include <algorithm>

namespace velmora::bridge {

Admission::Admission(size_t max_connections, Clock::duration idle_bound)
    : max_(max_connections), idle_bound_(idle_bound) {
  seats_.reserve(max_connections);
}

bool Admission::may_close(const Seat& seat, Clock::time_point now) const {
  // With a 60 s bound, a seat that asked and got its last reply 30 s ago is kept. One that never
  // asked may be closed at once, and a busy one never.
  return !seat.busy && (!seat.asked || now - seat.idle_since >= idle_bound_);
}

std::vector<Admission::Seat>::iterator Admission::find(uint64_t id) {
  return std::find_if(seats_.begin(), seats_.end(), [id](const Seat& s) { return s.id == id; });
}

std::optional<Admission::Admitted> Admission::admit(Clock::time_point now, Close close) {
  std::lock_guard lock(mu_);
  // The id is only used up, by advancing next_id_, once a slot is found, so a refusal takes no id.
  Admitted admitted{next_id_, {}};
  if (seats_.size() >= max_) {
    auto oldest = seats_.end();
    for (auto it = seats_.begin(); it != seats_.end(); ++it)
      if (may_close(*it, now) && (oldest == seats_.end() || it->idle_since < oldest->idle_since)) oldest = it;
    if (oldest == seats_.end()) return std::nullopt;
    // The evicted seat's close is handed back to the caller, who calls it after the lock is
    // released.
    admitted.evicted = std::move(oldest->close);
    seats_.erase(oldest);
  }
  ++next_id_;
  seats_.push_back(Seat{admitted.id, now, false, false, std::move(close)});
  return admitted;
}

void Admission::request_started(uint64_t id) {
  std::lock_guard lock(mu_);
  // An id whose seat was already evicted or left is ignored.
  if (auto s = find(id); s != seats_.end()) {
    s->asked = true;
    s->busy = true;
  }
}

void Admission::request_finished(uint64_t id, Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (auto s = find(id); s != seats_.end()) {
    s->busy = false;
    s->idle_since = now;
  }
}

void Admission::leave(uint64_t id) {
  // Declared before the lock_guard so it is destroyed after the lock is released.
  Close close;  // destroyed unlocked: it may hold the last reference to its connection
  std::lock_guard lock(mu_);
  auto it = find(id);
  if (it == seats_.end()) return;
  close = std::move(it->close);
  seats_.erase(it);
}

size_t Admission::size() const {
  std::lock_guard lock(mu_);
  return seats_.size();
}

}  // namespace velmora::bridge
