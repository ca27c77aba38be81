// The numbers of the system calls the tests look for in /proc/<pid>/syscall
// (a sleep, a read, a poll). Included after <sys/syscall.h>. Under an
// emulator (a cross build's tests under qemu-user) every process the tests
// watch is a process of the build machine: the emulated program's calls
// reach the kernel as the emulator's, with the build machine's numbers,
// which the build puts here in place of this machine's.
#pragma once

#include <sys/syscall.h>

#ifdef RUNLATCH_SEEN_SYS_read
#undef SYS_read
#undef SYS_poll
#undef SYS_ppoll
#undef SYS_nanosleep
#undef SYS_clock_nanosleep
#define SYS_read RUNLATCH_SEEN_SYS_read
#define SYS_ppoll RUNLATCH_SEEN_SYS_ppoll
#define SYS_clock_nanosleep RUNLATCH_SEEN_SYS_clock_nanosleep
#ifdef RUNLATCH_SEEN_SYS_poll
#define SYS_poll RUNLATCH_SEEN_SYS_poll
#endif
#ifdef RUNLATCH_SEEN_SYS_nanosleep
#define SYS_nanosleep RUNLATCH_SEEN_SYS_nanosleep
#endif
#endif
