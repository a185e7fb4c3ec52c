/*
 * Registers the calling thread for UI steps and has each wake post a run of the pending ones.
 */
#include "platform/qt/UiHandOffBinding.h"

#include "platform/UiHandOff.h"

#include <QCoreApplication>

void BindUiHandOffToEventLoop() {
    platform::BindUiThread();
    platform::SetUiWakeHook([] {
        // Queued, so the steps run later in qApp's thread, not inside the hook's caller.
        QMetaObject::invokeMethod(
            qApp, [] { platform::RunPendingSteps(); }, Qt::QueuedConnection);
    });
}

void UnbindUiHandOff() {
    platform::SetUiWakeHook({});
}
