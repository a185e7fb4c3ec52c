#include "ZipParallel.h"

#include "../UniqueFd.h"
#include "../UnpackProtocol.h"
#include "EntryName.h"
#include "ZipEntryData.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Eight threads' stacks and allocator arenas stay well inside the helper's address space.
constexpr unsigned long long kMaxThreads = 8;

enum class Step { Done, EntryFailed, SinkFailed };

class PlanRun {
public:
    PlanRun(int archiveFd, const ZipPlan& plan, DecodeSink& sink)
        : fd_(archiveFd), plan_(plan), main_(sink) {
        struct stat info {};
        fileSize_ = fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }

    // The entries of order on threads threads (on this one when threads is 1).
    void Run(const std::vector<std::size_t>& order, unsigned threads) {
        if (order.empty()) {
            return;
        }
        std::atomic<std::size_t> next{0};
        auto work = [&] { Work(order, next); };
        if (threads <= 1) {
            work();
            return;
        }
        std::vector<std::thread> pool;
        try {
            for (unsigned i = 0; i < threads; ++i) {
                pool.emplace_back(work);
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for still decode every entry.
            if (pool.empty()) {
                work();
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

    // A handle of the thread's own, so that each reads ahead for itself.
    UniqueFd OwnHandle() const {
        std::string self = "/proc/self/fd/" + std::to_string(fd_);
        return UniqueFd(open(self.c_str(), O_RDONLY | O_CLOEXEC));
    }

    void Work(const std::vector<std::size_t>& order, std::atomic<std::size_t>& next) {
        UniqueFd own = OwnHandle();
        ZipEntryData reader(own.Valid() ? own.Get() : fd_, fileSize_);
        std::unique_ptr<DecodeSink> sink = main_.ForAnotherThread();
        while (sink && !stop_) {
            std::size_t at = next++;
            if (at >= order.size()) {
                break;
            }
            std::size_t index = order[at];
            Step step = Decode(plan_.entries[index], *sink, reader);
            if (step == Step::Done) {
                continue;
            }
            std::lock_guard lock(mutex_);
            failures_.push_back({index, std::move(sink)});
            if (step == Step::SinkFailed) {
                stop_ = true;
            } else {
                sink = main_.ForAnotherThread();
            }
        }
        std::lock_guard lock(mutex_);
        if (!sink) {
            // A thread that could not get a sink of its own must not pass for a success.
            stop_ = true;
            sinkLost_ = sinkLost_ || failures_.empty();
            return;
        }
        finished_.push_back(std::move(sink));
    }

    Step Decode(const ZipPlan::Entry& entry, DecodeSink& sink, ZipEntryData& reader) {
        if (entry.superseded) {
            return Check(entry, sink, reader);
        }
        if (!sink.BeginEntry(entry.info)) {
            return sink.Failed() ? Step::SinkFailed : Step::Done;
        }
        if (entry.data >= 0) {
            std::string reason;
            auto write = [&](const void* data, std::size_t size) {
                return sink.WriteData(data, size);
            };
            switch (
                reader.Decode(plan_.data[static_cast<std::size_t>(entry.data)], write, reason)) {
            case ZipEntryData::Outcome::Whole:
                break;
            case ZipEntryData::Outcome::Damaged:
                sink.Fail(reason);
                return Step::EntryFailed;
            case ZipEntryData::Outcome::Stopped:
                return Step::SinkFailed;
            }
        }
        return sink.EndEntry() ? Step::Done : Step::SinkFailed;
    }

    // An earlier copy of a name stored twice is not written, but damaged it
    // fails the archive as it does when libarchive writes every copy.
    Step Check(const ZipPlan::Entry& entry, DecodeSink& sink, ZipEntryData& reader) {
        std::string reason;
        auto discard = [](const void*, std::size_t) { return true; };
        if (reader.Decode(plan_.data[static_cast<std::size_t>(entry.data)], discard, reason) ==
            ZipEntryData::Outcome::Whole) {
            return Step::Done;
        }
        sink.Fail(MakeEntryPath(entry.info.rawName, entry.info.encoding).Display() + ": " + reason);
        return Step::EntryFailed;
    }

    int fd_;
    std::uint64_t fileSize_ = 0;
    const ZipPlan& plan_;
    DecodeSink& main_;
    std::atomic<bool> stop_{false};
    bool sinkLost_ = false;
    std::mutex mutex_;
    std::vector<Failure> failures_;
    std::vector<std::unique_ptr<DecodeSink>> finished_;
};

} // namespace

bool DecodeZipPlan(int archiveFd, const ZipPlan& plan, DecodeSink& sink, unsigned threads) {
    PlanRun run(archiveFd, plan, sink);
    std::vector<std::size_t> files;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        bool file = plan.entries[i].info.kind == EntryKind::File;
        (file && !plan.inOrder ? files : others).push_back(i);
    }
    run.Run(others, 1);
    if (!run.Stopped()) {
        run.Run(files,
                std::clamp<unsigned>(
                    threads, 1, static_cast<unsigned>(std::max<std::size_t>(files.size(), 1))));
    }
    return run.Finish();
}

unsigned ZipDecodeThreads() {
    namespace up = unpack_protocol;
    unsigned long long wanted = up::NumberFromEnvironment(up::kThreadsVariable, 0);
    if (wanted != 0) {
        return static_cast<unsigned>(std::min(wanted, kMaxThreads));
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp<unsigned long long>(cores, 1, kMaxThreads));
}
