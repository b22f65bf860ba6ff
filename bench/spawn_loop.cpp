// eolconv-spawn-loop COUNT INPUT COMMAND [ARG...]: runs COMMAND COUNT times one
// after the other, each with INPUT as standard input and /dev/null as standard
// output, and prints the mean wall time of one run in microseconds. Start-up
// is what it measures, so it spawns with as little around it as it can.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;  // NOLINT(readability-redundant-declaration)

int main(int argc, char** argv) {
    if (argc < 4) {
        (void)std::fputs("usage: eolconv-spawn-loop COUNT INPUT COMMAND [ARG...]\n", stderr);
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    const int sink = open("/dev/null", O_WRONLY);
    if (count <= 0 || sink < 0) {
        (void)std::fputs("eolconv-spawn-loop: bad count or no /dev/null\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        const int source = open(argv[2], O_RDONLY);
        if (source < 0) {
            std::perror(argv[2]);
            return 1;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, source, 0);
        posix_spawn_file_actions_adddup2(&actions, sink, 1);
        pid_t pid = 0;
        const int error = posix_spawnp(&pid, argv[3], &actions, nullptr, argv + 3, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(source);
        if (error != 0) {
            (void)std::fprintf(stderr, "eolconv-spawn-loop: cannot run %s\n", argv[3]);
            return 1;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    (void)std::printf("%.2f\n", took.count() / static_cast<double>(count));
    return 0;
}
