/* run_split: one run of a program, split at its main function.
     run_split time MAIN_OFFSET PROGRAM [ARG...]
     run_split count MAIN_OFFSET PROGRAM [ARG...]
   MAIN_OFFSET is main's address in the program's file (nm); the program
   runs with standard output to /dev/null. "time" stops the program once,
   at main (a breakpoint), and lets it run on untraced; it prints the wall
   microseconds from fork to main and from main to the end, the minor page
   faults before main and in all, and the exit code. "count" stops it at
   every system call as well (its times mean nothing then) and prints the
   system calls made before main and in all, and the exit code. Linux on
   x86-64 only. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Where the program's file starts in the child's memory: 0 for a program
   linked at a fixed address, the first mapping of the file otherwise. */
static unsigned long LoadBase(pid_t pid, const char* program) {
    char header[18];
    FILE* file = fopen(program, "rb");
    if (file == NULL || fread(header, 1, sizeof header, file) != sizeof header) exit(2);
    fclose(file);
    if (header[16] == 2) return 0; /* ET_EXEC */
    char path[64], line[4096], real[4096];
    if (realpath(program, real) == NULL) exit(2);
    snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
    FILE* maps = fopen(path, "r");
    if (maps == NULL) exit(2);
    unsigned long base = 0;
    while (fgets(line, sizeof line, maps) != NULL) {
        line[strcspn(line, "\n")] = 0;
        const char* name = strchr(line, '/');
        if (name != NULL && strcmp(name, real) == 0) {
            base = strtoul(line, NULL, 16);
            break;
        }
    }
    fclose(maps);
    if (base == 0) exit(2);
    return base;
}

static long MinorFaults(pid_t pid) {
    char path[64], text[2048];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* stat = fopen(path, "r");
    if (stat == NULL || fgets(text, sizeof text, stat) == NULL) exit(2);
    fclose(stat);
    /* The fields after the command's closing bracket: state is the 3rd
       field, minflt the 10th. */
    const char* field = strrchr(text, ')');
    for (int i = 0; i < 8 && field != NULL; ++i) field = strchr(field + 1, ' ');
    return field == NULL ? -1 : strtol(field + 1, NULL, 10);
}

int main(int argc, char** argv) {
    if (argc < 4 || (strcmp(argv[1], "time") != 0 && strcmp(argv[1], "count") != 0)) return 2;
    const int counting = strcmp(argv[1], "count") == 0;
    const unsigned long main_offset = strtoul(argv[2], NULL, 16);
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_WRONLY), 1);
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 2; /* stopped after exec */
    const unsigned long at = LoadBase(pid, argv[3]) + main_offset;
    errno = 0;
    const long original = ptrace(PTRACE_PEEKTEXT, pid, (void*)at, NULL);
    if (errno != 0) return 2;
    ptrace(PTRACE_POKETEXT, pid, (void*)at, (void*)((original & ~0xffL) | 0xcc));
    ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)PTRACE_O_TRACESYSGOOD);
    long calls = 0, calls_before_main = -1, faults_before_main = -1;
    double at_main = 0;
    const int step = counting ? PTRACE_SYSCALL : PTRACE_CONT;
    int entering = 1, signal = 0;
    for (;;) {
        ptrace(step, pid, NULL, (void*)(long)signal);
        signal = 0;
        if (waitpid(pid, &status, 0) != pid) return 2;
        if (!WIFSTOPPED(status)) break;
        const int stop = WSTOPSIG(status);
        if (stop == (SIGTRAP | 0x80)) { /* a system call's entry or exit */
            calls += entering;
            entering = !entering;
        } else if (stop == SIGTRAP && calls_before_main < 0) { /* the breakpoint */
            at_main = Now();
            faults_before_main = MinorFaults(pid);
            calls_before_main = calls;
            struct user_regs_struct registers;
            ptrace(PTRACE_GETREGS, pid, NULL, &registers);
            registers.rip = at;
            ptrace(PTRACE_SETREGS, pid, NULL, &registers);
            ptrace(PTRACE_POKETEXT, pid, (void*)at, (void*)original);
            if (!counting) {
                ptrace(PTRACE_DETACH, pid, NULL, NULL);
                break;
            }
        } else {
            signal = stop;
        }
    }
    struct rusage usage;
    if (!counting && wait4(pid, &status, 0, &usage) != pid) return 2;
    if (counting) getrusage(RUSAGE_CHILDREN, &usage);
    const double end = Now();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (calls_before_main < 0) return 2;
    if (counting)
        printf("%ld %ld %d\n", calls_before_main, calls, code);
    else
        printf("%.1f %.1f %ld %ld %d\n", at_main - start, end - at_main, faults_before_main, usage.ru_minflt, code);
    return 0;
}
