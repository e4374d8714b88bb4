// Runs a command in a pseudo-terminal of the same size as the terminal it is started in and
// relays between them, so a test can type into a real terminal window (keys written to a
// fifo arrive as typed) and read what the program wrote (copied to a log file).
//   key_relay FIFO LOG command [arguments...]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

bool writeAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: key_relay FIFO LOG command [arguments...]\n");
    return 2;
  }
  // Read and write, so the fifo never reports its end when a writer closes it.
  const int keys = open(argv[1], O_RDWR | O_NONBLOCK);
  const int log = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (keys < 0 || log < 0) return 2;
  winsize size{};
  ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  termios saved{};
  const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, tty ? &saved : nullptr, &size);
  if (child < 0) return 2;
  if (child == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  if (tty) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char buffer[65536];
  for (;;) {
    pollfd p[3] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {keys, POLLIN, 0}};
    if (poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the command has ended
      writeAll(STDOUT_FILENO, buffer, n);
      writeAll(log, buffer, n);
    }
    for (int i = 1; i < 3; ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
      if (n > 0) writeAll(master, buffer, n);
    }
  }
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
