// Holds the computer awake with SleepInhibitor for the inhibitor's tests: prints who
// holds it ("portal", "login" or "none"), lets go at the first SIGUSR1 and prints
// "released", and ends at the second, so that the test sees the release happen while
// the process still lives.
#include <csignal>
#include <cstdio>

#include "desktop/sleep_inhibitor.h"

namespace {

const char* HolderName(tovanta::SleepInhibitor::Holder holder) {
  switch (holder) {
    case tovanta::SleepInhibitor::Holder::kPortal: return "portal";
    case tovanta::SleepInhibitor::Holder::kLogin: return "login";
    case tovanta::SleepInhibitor::Holder::kNone: break;
  }
  return "none";
}

void AwaitSignal(const sigset_t& set) {
  int sig = 0;
  sigwait(&set, &sig);
}

}  // namespace

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts: none takes it

  tovanta::SleepInhibitor inhibitor;
  std::printf("%s\n", HolderName(inhibitor.Hold("testing")));
  std::fflush(stdout);
  AwaitSignal(set);
  inhibitor.Release();
  std::printf("released %s\n", HolderName(inhibitor.holder()));
  std::fflush(stdout);
  AwaitSignal(set);
  return 0;
}
