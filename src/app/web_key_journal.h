// The keys of a night on the browser's audio thread, each with the device's
// time it was taken and whether the chart of the last plan was painted then
// (a plan edit waits for it): handed to the page with the states, so that a
// new instance can replay the same night; and, in such an instance, the keys
// still to be taken by its catch-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora {

struct KeyAt {
  double ms;
  double key;
  double chartShown;
};
// The page reads and writes the keys as doubles, three to a key.
static_assert(sizeof(KeyAt) == 3 * sizeof(double));

class KeyJournal {
 public:
  void Taken(const KeyAt& key) { keys_.push_back(key); }
  // The keys not yet handed to the page; HandedOver marks them.
  const KeyAt* New() const { return keys_.data() + handedOver_; }
  int32_t NewCount() const { return static_cast<int32_t>(keys_.size() - handedOver_); }
  void HandedOver() { handedOver_ = keys_.size(); }

  // A replay's keys, in their order; the next one still to be taken, if any.
  void Replay(std::vector<KeyAt> keys) {
    replay_ = std::move(keys);
    replayed_ = 0;
  }
  const KeyAt* NextToReplay() const {
    return replayed_ < replay_.size() ? &replay_[replayed_] : nullptr;
  }
  void Replayed() { ++replayed_; }

 private:
  std::vector<KeyAt> keys_;
  size_t handedOver_ = 0;
  std::vector<KeyAt> replay_;
  size_t replayed_ = 0;
};

}  // namespace velmora
