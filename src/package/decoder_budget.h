// A budget of decoder memory that threads take from before they decode a member and give
// back after, so that the members decoded at one time hold no more than the budget
// together. Reservations are granted in the order they were asked for: one that needs
// more than is free waits, and those asked for after it wait behind it, so a large one is
// never passed over for ever by a stream of small ones. A reservation larger than the whole
// budget is cut to it: it waits for the budget to be wholly free and then runs alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velmora::package {

class DecoderBudget {
 public:
  explicit DecoderBudget(uint64_t bytes) : total_(bytes) {}
  DecoderBudget(const DecoderBudget&) = delete;
  DecoderBudget& operator=(const DecoderBudget&) = delete;

  // Holds its bytes of the budget until it is destroyed.
  class Reservation {
   public:
    Reservation(Reservation&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

   private:
    friend class DecoderBudget;
    Reservation(DecoderBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    DecoderBudget* budget_;
    uint64_t bytes_;
  };

  // Waits until every earlier reservation has been granted and `bytes` (at most the whole
  // budget) are free, then takes them.
  Reservation reserve(uint64_t bytes);

  uint64_t total() const { return total_; }
  // Reservations asked for and not yet granted.
  uint64_t waiting() const;

 private:
  void release(uint64_t bytes);

  const uint64_t total_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  uint64_t used_ = 0;
  uint64_t next_ticket_ = 0;  // handed to the next reservation asked for
  uint64_t serving_ = 0;      // the ticket granted next
};

}  // namespace velmora::package
