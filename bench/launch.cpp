// Starts one start-up entry and reports on it: its standard output, then a last line
// "spawned <ns> maxrss <KiB> status <wait status>".
//
// The benchmark does not start the entries itself: a child's max RSS (wait4) counts the
// memory of the process it was spawned from until its exec, and the benchmark's own memory
// exceeds the floor's. This launcher is small enough to stay below every entry.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

extern char** environ;

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launch ENTRY\n");
        return 2;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* args[] = {argv[1], nullptr};
    timespec spawned{};
    clock_gettime(CLOCK_MONOTONIC, &spawned);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, args, environ) != 0) return 2;
    close(out[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) fwrite(buffer, 1, n, stdout);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    std::printf("\nspawned %lld maxrss %ld status %d\n",
                spawned.tv_sec * 1000000000LL + spawned.tv_nsec, usage.ru_maxrss, status);
    return 0;
}
