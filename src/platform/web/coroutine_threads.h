// CoroutineThreads: the browser's audio thread has one thread, so the
// generator's thread is kept, not started, and run as a coroutine: Resume
// runs it until its next sleep, which hands control back (in the browser by
// Asyncify's unwind, natively by handing a baton between two threads).
#pragma once

#include <cstddef>

#include "platform/threads.h"

namespace velmora {

class CoroutineThreads final : public Threads {
 public:
  void* Start(void (*entry)(void*), void* arg, size_t) override {
    entry_ = entry;
    arg_ = arg;
    return this;
  }
  void SetCurrentThreadPriority(ThreadPriority) override {}

  // Runs the kept thread from its start (its sleeps return to the caller).
  void RunFromStart() {
    if (entry_ != nullptr) entry_(arg_);
  }
  bool Started() const { return entry_ != nullptr; }

 private:
  void (*entry_)(void*) = nullptr;
  void* arg_ = nullptr;
};

}  // namespace velmora
