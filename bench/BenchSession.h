#pragma once

#include <QString>
#include <memory>

namespace tw {

class BenchDriver;
class RecordStore;

// One working session of the counter, played through the program's own windows as a clerk plays
// it, and timed as the clerk waits: `tarnwick-bench --out FILE`. Keys go through the window
// system to the window that has the keyboard; message boxes are answered with Enter; every step is
// timed from its key to the moment the program has nothing left to do for it (its events, timers
// and painting done). The figures go to FILE, one JSON object a line, with the peak memory of the
// process last.
//
// What it needs comes from the environment: the boss's password from TARNWICK_BENCH_PASSWORD, and
// the members, books and goods to work with from the plan file named by TARNWICK_BENCH_PLAN (lines
// of key=value; scripts/bench-plan.sh writes one). TARNWICK_BENCH_LAUNCHED_NS, the wall-clock time
// the process was launched at in nanoseconds, makes the start-up figure exact; without it the start
// is read from /proc, to a hundredth of a second.
class BenchSession
{
public:
    // Starts the session; call once the application object exists and before the main window
    // runs. Nullptr, with the reason in `error`, when something it needs is missing.
    static std::unique_ptr<BenchSession> start(const QString& resultFile, QString* error);
    ~BenchSession();
    BenchSession(const BenchSession&) = delete;
    BenchSession& operator=(const BenchSession&) = delete;

    // The store the session's actions write to: each action's transaction is timed on its own too.
    void watch(RecordStore& store);

    // Writes the figures and the peak memory to the result file, once the program has ended.
    // Returns the exit code: 0 when every step was played and written.
    int finish();

private:
    explicit BenchSession(std::unique_ptr<BenchDriver> driver);
    std::unique_ptr<BenchDriver> m_driver;
};

} // namespace tw
