// spawn.h -- starting a program under test as a subprocess, its output into files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test {

// Starts `args` (args[0] the program, looked up on PATH unless it has a slash) with
// `env` before our own environment, stdout into the file `out` (or into `outFd`, a
// pipe's write end, when that is >= 0) and stderr into the file `err`, in `cwd` when
// given. Returns the pid, or -1 when it could not be started.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& out, const std::string& err, int outFd = -1, const std::string& cwd = "") {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&files, cwd.c_str());
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&files, outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argStore(args);
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore(env);
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int r = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  return r == 0 ? pid : -1;
}

// Waits up to `limit` for `pid` to end: its exit status, or -1 when it was killed by a
// signal or, having overrun (then *overran is set), by us.
inline int Wait(pid_t pid, std::chrono::milliseconds limit, bool* overran = nullptr) {
  int st = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (overran) *overran = false;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      if (overran) *overran = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace test
