#include "cli/WatchCommand.h"

#include "Main/CrashRecovery.h"
#include "Main/ExtractThread.h"
#include "Main/FolderScanPass.h"
#include "Main/TargetList.h"
#include "Main/TerminationHook.h"
#include "cli/WatchLines.h"

#include <QCoreApplication>
#include <QTimer>

int RunWatch(const TWatchSettings& settings, platform::TerminationSignals& terminationSignals) {
    TTargetList targets;
    const TWatchLines lines(targets);
    const std::string kindsCaption = KindsCaption(settings);

    // No list is shown, so the worker does not pause for one.
    TExtractThread worker(targets, TExtractThread::Pacing::NoList);

    // The scan timer: off while a look runs, so each look starts a full
    // interval after the previous one ended.
    TFolderScan scan;
    QTimer findFiles;
    findFiles.setInterval(FirstScanInterval);
    QObject::connect(&findFiles, &QTimer::timeout, [&] {
        findFiles.stop();
        findFiles.setInterval(ScanInterval);
        if (scan.Run(settings.TargetDirPath, kindsCaption, targets) > 0) {
            worker.Wake();
        }
        findFiles.start();
    });

    RecoverAfterCrash(settings.TargetDirPath);
    const TTerminationHook onTermination(terminationSignals, [] { QCoreApplication::quit(); });
    findFiles.start();
    worker.Resume();
    QCoreApplication::exec();

    findFiles.stop();
    // As when the window closes: the worker is asked to end, and the pass
    // under way completes while its steps keep running here.
    worker.Terminate();
    worker.WaitFor();
    return 0;
}
