#include "Main/ExtractThread.h"

#include "Main/Extraction.h"
#include "Utils/RunLog.h"
#include "platform/FileAttributes.h"
#include "platform/Sleep.h"
#include "unit_archive/ArchieverDllVariants.h"

TExtractThread::TExtractThread(TTargetList& targets) : FTargets(targets) {}

TExtractThread::~TExtractThread() {
    // The body must be over before the adapters and the list can go.
    Terminate();
    if (Paused()) {
        Resume();
    }
    WaitFor();
}

void TExtractThread::Execute() {
    FZipDll = std::make_unique<TArchieverDll7zip32>();
    FLzhDll = std::make_unique<TArchieverDllUnlha32>();
    FCabDll = std::make_unique<TArchieverDllCab32>();
    unsigned idleCountdown = 0;

    while (AtPassTop()) {
        if (idleCountdown > 0) {
            --idleCountdown;
            platform::Sleep(1);
            continue;
        }
        platform::Sleep(1);
        FOutput.clear();
        Synchronize([this] { PickNext(); });
        if (FFileName.empty()) {
            Synchronize([this] { RequeueFailed(); });
            idleCountdown = IdlePasses;
            continue;
        }
        if (!platform::FileExists(FFileName)) {
            FState = tsGone;
            Synchronize([this] { ReportState(); });
            continue;
        }
        FState = tsExtracting;
        Synchronize([this] { ReportState(); });

        const platform::FileAttributes attributes = platform::GetFileAttributes(FFileName);
        if (!attributes.valid || attributes.hidden) {
            FState = tsHidden;
            Synchronize([this] { ReportState(); });
            continue;
        }
        FState = ExtractArchive(FFileName, attributes.readOnly,
                                {FZipDll.get(), FLzhDll.get(), FCabDll.get()}, FOutput);
        Synchronize([this] { ReportState(); });
        Synchronize([this] { LogOutput(); });
    }

    FZipDll.reset();
    FLzhDll.reset();
    FCabDll.reset();
}

void TExtractThread::PickNext() {
    FFileName.clear();
    FIndex = FTargets.IndexOfState(tsWaiting);
    if (FIndex != -1) {
        FFileName = FTargets.Path(FIndex);
    }
}

void TExtractThread::ReportState() {
    if (FIndex == -1) {
        return;
    }
    switch (FState) {
    case tsGone:
        FTargets.Delete(FIndex);
        break;
    case tsHidden:
        FTargets.SetState(FIndex, tsWaiting);
        FTargets.MoveToEnd(FIndex);
        break;
    default:
        FTargets.SetState(FIndex, FState);
        break;
    }
    platform::Sleep(10);
}

void TExtractThread::RequeueFailed() {
    // One sweep: the same entries end waiting as with repeated look-ups.
    for (int i = 0; i < FTargets.Count(); ++i) {
        if (FTargets.State(i) == tsFailed) {
            FTargets.SetState(i, tsWaiting);
        }
    }
}

void TExtractThread::LogOutput() {
    if (!FOutput.empty()) {
        AppendLog(FOutput, LogLimit);
    }
}
