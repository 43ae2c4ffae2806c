// Runs a piece of a test as an unprivileged user, so that permission bits apply.
//
// Tests run as root here, and root ignores mode bits: a directory without write permission
// is still writable for it. When the test process is root, run_unprivileged() forks, drops the
// child to the user and group "nobody" (65534) and runs `work` there; otherwise it runs `work`
// in this process. The child's answer travels back through a pipe. Nothing when privileges
// cannot be dropped (the caller should skip).
//
// Files the child must reach need to be readable and traversable by others (chmod 0755).
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace norimo::testing {

inline std::optional<std::string> run_unprivileged(const std::function<std::string()>& work) {
  if (::geteuid() != 0) return work();
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(channel[0]);
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(3);
    }
    const std::string answer = work();
    const char* data = answer.data();
    std::size_t left = answer.size();
    while (left > 0) {
      const ssize_t written = ::write(channel[1], data, left);
      if (written <= 0) ::_exit(4);
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

}  // namespace norimo::testing
