// What the DOSBox sessions and the FreeDOS machines share: a file's bytes,
// a case's batch file, and an emulator started in a process group of its
// own, waited for up to a time limit and then killed with the whole group.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace runlatch_dos_test {

std::string slurp(const std::string& path);

// The batch file of a case: "@echo off", then these lines, each ended by
// CR LF.
std::string batch_of(const std::vector<std::string>& lines);

// Starts argv (argv[0] a path, or a name looked up on the path) in a
// process group of its own, its standard handles the null device;
// `prepare` runs in the child just before. The child's id; throws when the
// fork fails.
pid_t start_emulator(const char* const argv[], const std::function<void()>& prepare = {});

// Waits for the child until the deadline, calling `between` every 10 ms;
// true when it ended by itself, with its wait status in `status`.
bool wait_until(pid_t child, std::chrono::steady_clock::time_point deadline, int& status,
                const std::function<void()>& between = {});

// Kills the child's whole group (the emulator and whatever it started) and,
// when it had not ended, waits for it.
void end_group(pid_t child, bool ended);

}  // namespace runlatch_dos_test
