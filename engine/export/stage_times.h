#pragma once
// Where a run's processor time went, for benchmarks: each stage's time summed
// over the threads that did it, and how busy the cores were while tiles were
// made.
#include <array>
#include <atomic>
#include <cstdint>

namespace tessaryx {

enum class WorkStage { Read, Warp, Pyramid, Encode, Write };

struct StageTimes {
    std::array<double, 5> cpuSeconds{};  // by WorkStage
    double tilePhaseWallSeconds = 0;     // from the first band to the last tile
    double tilePhaseCpuSeconds = 0;      // the whole process's over the same span

    double cpu(WorkStage stage) const { return cpuSeconds[size_t(stage)]; }
};

// The processor time this thread has used so far, in nanoseconds.
int64_t threadCpuNanoseconds();
// The same for the whole process, and the wall clock (monotonic).
int64_t processCpuNanoseconds();
int64_t wallNanoseconds();

// Sums stage times from any thread.
class StageClock {
public:
    void add(WorkStage stage, int64_t nanoseconds) { m_ns[size_t(stage)] += nanoseconds; }
    double seconds(WorkStage stage) const { return double(m_ns[size_t(stage)].load()) * 1e-9; }

    // Adds this thread's processor time from construction to destruction.
    class Scope {
    public:
        Scope(StageClock& clock, WorkStage stage) : m_clock(clock), m_stage(stage), m_start(threadCpuNanoseconds()) {}
        ~Scope() { m_clock.add(m_stage, threadCpuNanoseconds() - m_start); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        StageClock& m_clock;
        WorkStage m_stage;
        int64_t m_start;
    };

private:
    std::array<std::atomic<int64_t>, 5> m_ns{};
};

}  // namespace tessaryx
