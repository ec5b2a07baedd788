// signals.cpp -- the signal thread: sigwait on the quit signals, blocked everywhere else.
#include "host/window/signals.h"

#include <pthread.h>

namespace host {

namespace {

sigset_t QuitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

SignalThread::SignalThread(std::function<void()> quit) : quit_(std::move(quit)) {
  sigset_t set = QuitSignals();
  pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "signals");
    sigset_t waitFor = QuitSignals();
    for (;;) {
      int signal = 0;
      if (sigwait(&waitFor, &signal) != 0) continue;
      if (done_.load(std::memory_order_acquire)) return;
      quit_();
    }
  });
}

SignalThread::~SignalThread() {
  done_.store(true, std::memory_order_release);
  pthread_kill(thread_.native_handle(), SIGTERM);  // its sigwait takes it and sees done_
  thread_.join();
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

}  // namespace host
