#include "cli/UnpackCommand.h"

#include "Main/CrashRecovery.h"
#include "Main/ExtractThread.h"
#include "Main/FileNameText.h"
#include "Main/PlacementRecovery.h"
#include "Main/TargetList.h"
#include "cli/CliMessages.h"
#include "cli/StateLine.h"
#include "platform/FileAttributes.h"
#include "platform/qt/TerminationHook.h"

#include <QCoreApplication>

#include <set>
#include <utility>

namespace {

// Why an archive cannot be handed to the worker at all; empty when it can.
std::string RefusalOf(const std::string& path) {
    const platform::FileAttributes attributes = platform::GetFileAttributes(path);
    if (!attributes.valid) {
        return "no such file";
    }
    if (platform::DirectoryExistsFollowingLink(path)) {
        return "a folder, not an archive";
    }
    if (attributes.hidden) {
        // The worker would put it back to wait until it is visible, which no one here will make it.
        return "hidden (its name begins with '.'), and hidden archives are not unpacked";
    }
    const std::string ext = UpperCaseText(ExtractFileExt(path));
    if (ext != ".ZIP" && ext != ".LZH" && ext != ".CAB") {
        return "not a .zip, .lzh or .cab archive";
    }
    return {};
}

// An archive as its folder and its name there.
using FolderAndName = std::pair<std::string, std::string>;

FolderAndName SplitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Finishes what a run cut short left in the archives' folders, before any is
// looked at; gives the archives whose placement that finished.
std::set<FolderAndName> RecoverFoldersOf(const std::vector<std::string>& archives) {
    std::set<std::string> folders;
    for (const std::string& archive : archives) {
        folders.insert(SplitPath(archive).first);
    }
    std::set<FolderAndName> finished;
    for (const std::string& folder : folders) {
        std::vector<std::string> names;
        RecoverPlacements(folder, &names);
        for (std::string& name : names) {
            finished.emplace(folder, std::move(name));
        }
    }
    return finished;
}

// Follows the entries of one run to their last state.
class TUnpackRun {
public:
    TUnpackRun(TTargetList& targets, const std::vector<std::string>& archives,
               TExtractThread& worker, const std::set<FolderAndName>& finished)
        : FTargets(targets), FWorker(worker) {
        for (const std::string& archive : archives) {
            if (Find(archive) != nullptr) {
                continue;
            }
            if (finished.count(SplitPath(archive)) != 0 &&
                !platform::GetFileAttributes(archive).valid) {
                // A run cut short after its commit had placed every file.
                FArchives.push_back({archive, tsDone, true, {}});
                continue;
            }
            std::string refusal = RefusalOf(archive);
            if (refusal.empty()) {
                FTargets.Append(archive, tsWaiting);
                FArchives.push_back({archive, tsWaiting, false, {}});
            } else {
                const TargetState state = refusal == "no such file" ? tsGone : tsFailed;
                FArchives.push_back({archive, state, true, std::move(refusal)});
            }
        }
        FTargets.OnChange = [this](TTargetList&) { TargetsChange(); };
        FWorker.OnAttempt = [this](const std::string& path, TargetState outcome,
                                   const std::string& report) {
            if (TArchive* archive = Find(path); archive != nullptr && outcome == tsFailed) {
                archive->reason = FailureReason(report);
                if (archive->reason.empty()) {
                    archive->reason = "the archiver gave no reason";
                }
            }
        };
        PrintDecided();
    }
    ~TUnpackRun() {
        FTargets.OnChange = nullptr;
        FWorker.OnAttempt = nullptr;
    }

    bool AllDecided() const { return FPrinted == FArchives.size(); }

    // Prints the state of every archive not printed yet, and on standard
    // error why each one not done is not; true when all are done.
    bool Finish() {
        for (; FPrinted < FArchives.size(); ++FPrinted) {
            Print(FArchives[FPrinted]);
        }
        bool allDone = true;
        for (const TArchive& archive : FArchives) {
            if (archive.state != tsDone) {
                allDone = false;
                PrintMessage(EscapedText(archive.path) + ": " +
                             (archive.decided ? archive.reason
                                              : std::string("not unpacked: the program was "
                                                            "stopped before its turn")));
            }
        }
        return allDone;
    }

private:
    struct TArchive {
        std::string path;
        TargetState state;
        bool decided;
        std::string reason; // why it is not done, once decided so
    };

    TArchive* Find(const std::string& path) {
        for (TArchive& archive : FArchives) {
            if (archive.path == path) {
                return &archive;
            }
        }
        return nullptr;
    }

    static void Print(const TArchive& archive) {
        PrintStateLine(archive.state, archive.path,
                       archive.state == tsFailed ? archive.reason : std::string());
    }

    // Lines come in the order the archives were given.
    void PrintDecided() {
        for (; FPrinted < FArchives.size() && FArchives[FPrinted].decided; ++FPrinted) {
            Print(FArchives[FPrinted]);
        }
    }

    void TargetsChange() {
        for (TArchive& archive : FArchives) {
            if (!archive.decided) {
                Follow(archive);
            }
        }
        PrintDecided();
        if (AllDecided()) {
            // Seen at the top of the next pass: this one still logs its report.
            FWorker.Terminate();
            QCoreApplication::quit();
        }
    }

    void Follow(TArchive& archive) {
        const int index = FTargets.IndexOfPath(archive.path);
        const TargetState state = index < 0 ? tsGone : FTargets.State(index);
        archive.state = state;
        if (state == tsDone || state == tsFailed || state == tsGone) {
            archive.decided = true;
            if (state == tsGone) {
                archive.reason = "it went before it could be unpacked";
            }
        }
    }

    TTargetList& FTargets;
    TExtractThread& FWorker;
    std::vector<TArchive> FArchives;
    std::size_t FPrinted = 0;
};

} // namespace

int RunUnpack(const std::vector<std::string>& archives, bool keep,
              platform::TerminationSignals& terminationSignals) {
    WarnIfLogCannotBeWritten();
    TTargetList targets;
    RecoverAfterCrash("");
    // The archives' folders first, so that an archive a cut-short run had
    // finished is told done; each is recovered again right before its step.
    const std::set<FolderAndName> finished = RecoverFoldersOf(archives);
    TExtractThread worker(targets, TExtractThread::Pacing::NoList);
    if (keep) {
        worker.KeepArchives();
    }
    TUnpackRun run(targets, archives, worker, finished);
    if (!run.AllDecided()) {
        const TTerminationHook onTermination(terminationSignals, [&worker] {
            worker.Terminate();
            QCoreApplication::quit();
        });
        worker.Resume();
        QCoreApplication::exec();
        // The pass under way completes while its steps keep running here.
        worker.Terminate();
        worker.WaitFor();
    }
    return run.Finish() ? 0 : 1;
}
