#include "cli/WatchCommand.h"

#include "Main/CrashRecovery.h"
#include "Main/ExtractThread.h"
#include "Main/FolderScanPass.h"
#include "Main/TargetList.h"
#include "cli/CliMessages.h"
#include "cli/StateLine.h"
#include "cli/WatchLines.h"
#include "platform/FolderAccess.h"
#include "platform/TerminationSignals.h"
#include "platform/qt/TerminationHook.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Says once when the folder can no longer be read, and once when it can again;
// watching goes on meanwhile, as the window's does.
class TFolderWatch {
public:
    explicit TFolderWatch(const std::string& folder) : FFolder(folder) {}

    void Look() {
        const platform::FolderAccess access = platform::CheckFolderAccess(FFolder);
        const bool readable = access.kind == platform::FolderAccess::Kind::Readable;
        if (readable == FReadable) {
            return;
        }
        FReadable = readable;
        if (readable) {
            PrintMessage("can read " + EscapedText(FFolder) + " again; watching on");
        } else {
            PrintMessage(FolderProblem(FFolder, access) +
                         "; nothing is unpacked until it can be read");
        }
    }

private:
    std::string FFolder;
    bool FReadable = true;
};

} // namespace

int RunWatch(const TWatchSettings& settings, bool keep,
             platform::TerminationSignals& terminationSignals) {
    const std::string kindsCaption = KindsCaption(settings);
    PrintMessage("watching " + EscapedText(settings.TargetDirPath) + " for " + KindsText(settings));
    if (kindsCaption == "[]") {
        PrintMessage("no kind of archive is selected, so nothing will be unpacked: name the kinds "
                     "with --kinds, or in the window's Config menu");
    }
    WarnIfLogCannotBeWritten();

    TTargetList targets;
    RecoverAfterCrash(settings.TargetDirPath);
    // No list is shown, so the worker does not pause for one.
    TExtractThread worker(targets, TExtractThread::Pacing::NoList);
    if (keep) {
        worker.KeepArchives();
    }
    int status = 0;
    TWatchLines lines(targets, worker);
    lines.OnOutputClosed = [&status] {
        status = kOutputClosedStatus;
        QCoreApplication::quit();
    };

    // The scan timer: off while a look runs, so each look starts a full
    // interval after the previous one ended.
    TFolderScan scan;
    TFolderWatch folder(settings.TargetDirPath);
    QTimer findFiles;
    findFiles.setInterval(FirstScanInterval);
    QObject::connect(&findFiles, &QTimer::timeout, [&] {
        findFiles.stop();
        findFiles.setInterval(ScanInterval);
        folder.Look();
        if (scan.Run(settings.TargetDirPath, kindsCaption, targets) > 0) {
            worker.Wake();
        }
        findFiles.start();
    });

    const TTerminationHook onTermination(terminationSignals, [&] {
        if (terminationSignals.HungUp() && status == 0) {
            status = kHangUpStatus;
        }
        QCoreApplication::quit();
    });
    findFiles.start();
    worker.Resume();
    QCoreApplication::exec();

    findFiles.stop();
    // As when the window closes: the worker is asked to end, and the pass
    // under way completes while its steps keep running here.
    worker.Terminate();
    worker.WaitFor();
    return status;
}
