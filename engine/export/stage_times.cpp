/*
 * Reads the POSIX clocks behind the stage timings: this thread's processor time, the whole
 * process's processor time and the monotonic wall clock, each in nanoseconds.
 */
#include "engine/export/stage_times.h"

#include <ctime>

namespace tessaryx {

namespace {

int64_t nanoseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

int64_t threadCpuNanoseconds() { return nanoseconds(CLOCK_THREAD_CPUTIME_ID); }
int64_t processCpuNanoseconds() { return nanoseconds(CLOCK_PROCESS_CPUTIME_ID); }
int64_t wallNanoseconds() { return nanoseconds(CLOCK_MONOTONIC); }

}  // namespace tessaryx
