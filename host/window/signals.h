// signals.h -- the quit signals (SIGINT, SIGTERM, SIGHUP) on a thread of their own,
// handed to the window's main loop.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace host {

// While it exists, every quit signal calls `quit` on the signal thread (which may do
// what a handler may not: push an SDL event). Every other thread has the signals
// blocked: make it before any other thread, which inherits the blocked mask.
class SignalThread {
 public:
  explicit SignalThread(std::function<void()> quit);
  ~SignalThread();
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

 private:
  std::function<void()> quit_;
  sigset_t oldMask_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace host
