#pragma once
// Root reads and writes whatever it likes, so checks of file permissions run
// in a child process that first drops to an ordinary user (nobody). Their
// files must be reachable by that user: folders at least 0755 on the way.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace rtv_test {

// What `work` returned, run as an ordinary user; nothing when the child could
// not drop its rights or did not end normally.
inline std::optional<std::string> as_ordinary_user(const std::function<std::string()>& work) {
  if (::geteuid() != 0) return work();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // The root group's rights go too, not only the user's.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 || ::geteuid() == 0) _exit(2);
    const std::string answer = work();
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = ::write(pipe_fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

// Whether `work` succeeded, run as an ordinary user; nothing as above.
inline std::optional<bool> succeeds_as_ordinary_user(const std::function<bool()>& work) {
  auto answer = as_ordinary_user([&] { return std::string(work() ? "1" : "0"); });
  if (!answer) return std::nullopt;
  return *answer == "1";
}

}  // namespace rtv_test
