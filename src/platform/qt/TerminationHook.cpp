/*
 * Watches the signal descriptor with a Qt notifier and runs the action when it becomes readable.
 */
#include "platform/qt/TerminationHook.h"

#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

TTerminationHook::TTerminationHook(platform::TerminationSignals& terminationSignals,
                                   std::function<void()> action) {
    if (!terminationSignals.Waitable().valid()) {
        return;
    }
    FNotifier = std::make_unique<QSocketNotifier>(terminationSignals.Waitable().get(),
                                                  QSocketNotifier::Read);
    // The signals are captured by reference and must outlive the hook. They are acknowledged
    // first, since a descriptor left unread would set the notifier off again.
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated,
                     [&terminationSignals, action = std::move(action)] {
                         terminationSignals.Acknowledge();
                         action();
                     });
}

// Defined here, where QSocketNotifier is a complete type that unique_ptr can delete.
TTerminationHook::~TTerminationHook() = default;
