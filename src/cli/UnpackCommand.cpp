#include "cli/UnpackCommand.h"

#include "Main/CrashRecovery.h"
#include "Main/ExtractThread.h"
#include "Main/TargetList.h"
#include "Main/TerminationHook.h"
#include "cli/StateLine.h"
#include "platform/FileAttributes.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// Follows the entries of one run to their last state.
class TUnpackRun {
public:
    TUnpackRun(TTargetList& targets, const std::vector<std::string>& archives,
               TExtractThread& worker)
        : FTargets(targets), FWorker(worker) {
        for (const std::string& archive : archives) {
            if (FTargets.IndexOfPath(archive) < 0) {
                FTargets.Append(archive, tsWaiting);
                FArchives.push_back({archive, tsWaiting, false});
            }
        }
        FTargets.OnChange = [this](TTargetList&) { TargetsChange(); };
    }
    ~TUnpackRun() { FTargets.OnChange = nullptr; }

    // Prints the state of every archive not printed yet; true when all are done.
    bool Finish() {
        for (; FPrinted < FArchives.size(); ++FPrinted) {
            PrintStateLine(FArchives[FPrinted].state, FArchives[FPrinted].path);
        }
        for (const TArchive& archive : FArchives) {
            if (archive.state != tsDone) {
                return false;
            }
        }
        return true;
    }

private:
    struct TArchive {
        std::string path;
        TargetState state;
        bool decided;
    };

    void TargetsChange() {
        bool allDecided = true;
        for (TArchive& archive : FArchives) {
            if (!archive.decided) {
                Follow(archive);
            }
            allDecided = allDecided && archive.decided;
        }
        // Lines come in the order the archives were given.
        for (; FPrinted < FArchives.size() && FArchives[FPrinted].decided; ++FPrinted) {
            PrintStateLine(FArchives[FPrinted].state, FArchives[FPrinted].path);
        }
        if (allDecided) {
            // Seen at the top of the next pass: this one still logs its report.
            FWorker.Terminate();
            QCoreApplication::quit();
        }
    }

    void Follow(TArchive& archive) {
        const int index = FTargets.IndexOfPath(archive.path);
        const TargetState state = index < 0 ? tsGone : FTargets.State(index);
        const bool putBack = archive.state == tsExtracting && state == tsWaiting;
        archive.state = state;
        if (state == tsDone || state == tsFailed || state == tsGone) {
            archive.decided = true;
        } else if (putBack && platform::GetFileAttributes(archive.path).hidden) {
            // A hidden archive waits until it is visible, which no one here will make it.
            std::fprintf(stderr,
                         "autounpack-cli: %s is hidden (its name begins with '.'); "
                         "hidden archives are not unpacked\n",
                         archive.path.c_str());
            archive.state = tsFailed;
            archive.decided = true;
        }
    }

    TTargetList& FTargets;
    TExtractThread& FWorker;
    std::vector<TArchive> FArchives;
    std::size_t FPrinted = 0;
};

} // namespace

int RunUnpack(const std::vector<std::string>& archives,
              platform::TerminationSignals& terminationSignals) {
    TTargetList targets;
    // Each archive's own folder is recovered again right before it is unpacked.
    RecoverAfterCrash("");
    TExtractThread worker(targets, TExtractThread::Pacing::NoList);
    TUnpackRun run(targets, archives, worker);
    const TTerminationHook onTermination(terminationSignals, [&worker] {
        worker.Terminate();
        QCoreApplication::quit();
    });
    worker.Resume();
    QCoreApplication::exec();
    // The pass under way completes while its steps keep running here.
    worker.Terminate();
    worker.WaitFor();
    return run.Finish() ? 0 : 1;
}
