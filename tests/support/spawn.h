// spawn.h -- starting a program under test as a subprocess, its output into files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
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

}  // namespace test
