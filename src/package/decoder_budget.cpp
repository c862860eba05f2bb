// The decoder budget: a ticket per reservation, granted strictly in turn.
#include "package/decoder_budget.h"

#include <algorithm>

namespace velmora::package {

DecoderBudget::Reservation::~Reservation() {
  if (budget_) budget_->release(bytes_);
}

DecoderBudget::Reservation DecoderBudget::reserve(uint64_t bytes) {
  bytes = std::min(bytes, total_);
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return ticket == serving_ && used_ + bytes <= total_; });
  used_ += bytes;
  ++serving_;
  lock.unlock();
  changed_.notify_all();  // the next in turn may fit as well
  return Reservation(this, bytes);
}

uint64_t DecoderBudget::waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return next_ticket_ - serving_;
}

void DecoderBudget::release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    used_ -= bytes;
  }
  changed_.notify_all();
}

}  // namespace velmora::package
