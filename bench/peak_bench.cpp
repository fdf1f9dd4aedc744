// lumarex-peak-bench: the peak memory of a program run to its end, which the benchmark
// (bench.py) cannot take from outside once the program has exited, nor from its own
// child: a child's high-water mark starts at that of the process it was forked from.
// Forked from this small process, the program's own peak is the figure. Runs PROGRAM
// with its arguments, standard output to /dev/null, and prints its peak resident size
// and exit status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: lumarex-peak-bench PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO), dup2(null, STDERR_FILENO);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  std::printf("peak_kib=%ld status=%d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
