// A Ctrl+Break that comes in the middle of long work: the work runs in a child process
// (a noted break cannot be taken back) whose checkpoints look for a break at every
// call, the look noting one at its n-th call. The parent learns how the work ended.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/errors.h"

namespace lumarex::testing {

struct ChildEnding {
  std::string how;      // "break", "done", "error N", or "hung" after a minute
  std::string details;  // what `details` said after the ending
};

inline int& looksBeforeBreak() {
  static int left = 0;
  return left;
}

inline void lookThatBreaksLater() {
  if (--looksBeforeBreak() == 0) noteBreak();
}

// Runs `work` with the break noted at the look number `breakAt` (counted from 1), then
// `details` for what the test wants to know of the state the work left.
inline ChildEnding runWithBreakAt(int breakAt, const std::function<void()>& work,
                                  const std::function<std::string()>& details = {}) {
  int ends[2];
  if (pipe(ends) != 0) return {"no pipe", {}};
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    looksBeforeBreak() = breakAt;
    setBreakLook(lookThatBreaksLater, std::chrono::microseconds{0});
    std::string how = "done";
    try {
      work();
    } catch (const BreakPressed&) {
      how = "break";
    } catch (const ProgramError& error) {
      how = "error " + std::to_string(error.code);
    }
    setBreakLook(nullptr, {});
    const std::string said = how + "\n" + (details ? details() : std::string());
    for (std::size_t done = 0; done < said.size();) {
      const ssize_t put = write(ends[1], said.data() + done, said.size() - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    _exit(0);
  }
  close(ends[1]);
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      close(ends[0]);
      return {"hung", {}};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  const std::size_t newline = said.find('\n');
  if (newline == std::string::npos) return {"no word from the child", said};
  return {said.substr(0, newline), said.substr(newline + 1)};
}

}  // namespace lumarex::testing
