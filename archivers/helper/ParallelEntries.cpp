#include "ParallelEntries.h"

#include "../UnpackProtocol.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// Below both, a plan's files go on one thread (see ParallelEntryPlan).
constexpr std::size_t kFilesWorthThreads = 16;
constexpr std::uint64_t kBytesWorthThreads = 1u << 20;

// The units split into one run of neighbours per thread, each taken from its
// front; a thread whose run is done takes from the longest left. Neighbouring
// entries mostly share a folder, and threads creating files in the same
// folder wait for each other's hold on it (a fifth more system time on
// 20,000 small files in 100 folders than with a run each).
class UnitRanges {
public:
    UnitRanges(std::size_t count, unsigned threads) : ranges_(std::max(threads, 1u)) {
        const std::size_t parts = ranges_.size();
        for (std::size_t i = 0; i < parts; ++i) {
            ranges_[i].next = count * i / parts;
            ranges_[i].end = count * (i + 1) / parts;
        }
    }

    std::optional<std::size_t> Take(unsigned thread) {
        if (auto unit = TakeFrom(ranges_[thread % ranges_.size()])) {
            return unit;
        }
        for (;;) {
            Range* longest = nullptr;
            std::size_t most = 0;
            for (Range& range : ranges_) {
                const std::size_t next = range.next.load(std::memory_order_relaxed);
                if (next < range.end && range.end - next > most) {
                    most = range.end - next;
                    longest = &range;
                }
            }
            if (longest == nullptr) {
                return std::nullopt;
            }
            if (auto unit = TakeFrom(*longest)) {
                return unit;
            }
        }
    }

private:
    struct Range {
        std::atomic<std::size_t> next{0};
        std::size_t end = 0;
    };

    static std::optional<std::size_t> TakeFrom(Range& range) {
        const std::size_t at = range.next.fetch_add(1);
        if (at < range.end) {
            return at;
        }
        return std::nullopt;
    }

    std::vector<Range> ranges_;
};

class PlanRun {
public:
    PlanRun(const std::function<std::unique_ptr<EntryWriter>()>& makeWriter, DecodeSink& sink)
        : makeWriter_(makeWriter), main_(sink) {}

    void Run(const std::vector<std::vector<std::size_t>>& units, unsigned threads) {
        if (units.empty()) {
            return;
        }
        UnitRanges ranges(units.size(), threads);
        if (threads <= 1) {
            Work(units, ranges, 0);
            return;
        }
        std::vector<std::thread> pool;
        try {
            for (unsigned i = 0; i < threads; ++i) {
                pool.emplace_back([&, i] { Work(units, ranges, i); });
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for still write every unit: the
            // ranges of those not started are taken over.
            if (pool.empty()) {
                Work(units, ranges, 0);
            }
        }
        for (std::thread& thread : pool) {
            thread.join();
        }
    }

    bool Stopped() const { return stop_; }

    // Every thread's sink folded into the caller's, the first failure first.
    bool Finish() {
        if (sinkLost_ && failures_.empty()) {
            main_.Fail("the destination cannot be written from several threads.");
        }
        std::sort(failures_.begin(), failures_.end(),
                  [](const Failure& a, const Failure& b) { return a.index < b.index; });
        for (Failure& failure : failures_) {
            main_.Absorb(*failure.sink);
        }
        for (auto& part : finished_) {
            main_.Absorb(*part);
        }
        return !main_.Failed();
    }

private:
    struct Failure {
        std::size_t index;
        std::unique_ptr<DecodeSink> sink;
    };

    void Work(const std::vector<std::vector<std::size_t>>& units, UnitRanges& ranges,
              unsigned thread) {
        std::unique_ptr<EntryWriter> writer = makeWriter_();
        std::unique_ptr<DecodeSink> sink = main_.ForAnotherThread();
        while (sink && writer && !stop_) {
            const std::optional<std::size_t> taken = ranges.Take(thread);
            if (!taken) {
                break;
            }
            const std::size_t at = *taken;
            for (std::size_t index : units[at]) {
                const EntryStep step = writer->Write(index, *sink);
                if (step == EntryStep::Done) {
                    continue;
                }
                std::lock_guard lock(mutex_);
                failures_.push_back({index, std::move(sink)});
                if (step == EntryStep::SinkFailed) {
                    stop_ = true;
                } else {
                    sink = main_.ForAnotherThread();
                }
                break;
            }
        }
        std::lock_guard lock(mutex_);
        if (!sink || !writer) {
            // A thread that could not start must not pass for a success.
            stop_ = true;
            sinkLost_ = sinkLost_ || failures_.empty();
            return;
        }
        finished_.push_back(std::move(sink));
    }

    const std::function<std::unique_ptr<EntryWriter>()>& makeWriter_;
    DecodeSink& main_;
    std::atomic<bool> stop_{false};
    bool sinkLost_ = false;
    std::mutex mutex_;
    std::vector<Failure> failures_;
    std::vector<std::unique_ptr<DecodeSink>> finished_;
};

} // namespace

void ParallelEntryPlan::Declare(const EntryInfo& info) {
    const std::uint64_t size =
        info.size < 0 ? UINT64_MAX / 4 : static_cast<std::uint64_t>(info.size);
    declaredBytes = std::min(declaredBytes + size, UINT64_MAX / 2);
}

bool WriteEntriesInParallel(const ParallelEntryPlan& plan,
                            const std::function<std::unique_ptr<EntryWriter>()>& makeWriter,
                            DecodeSink& sink, unsigned threads) {
    PlanRun run(makeWriter, sink);
    // One unit each: a damaged entry among them does not stop the next.
    std::vector<std::vector<std::size_t>> first;
    for (std::size_t index : plan.inOrder) {
        first.push_back({index});
    }
    run.Run(first, 1);
    std::size_t files = 0;
    for (const std::vector<std::size_t>& unit : plan.units) {
        files += unit.size();
    }
    namespace up = unpack_protocol;
    if (files < kFilesWorthThreads && plan.declaredBytes < kBytesWorthThreads &&
        up::NumberFromEnvironment(up::kThreadsVariable, 0) == 0) {
        threads = 1;
    }
    if (!run.Stopped()) {
        run.Run(plan.units, std::clamp<unsigned>(threads, 1,
                                                 static_cast<unsigned>(
                                                     std::max<std::size_t>(plan.units.size(), 1))));
    }
    return run.Finish();
}
