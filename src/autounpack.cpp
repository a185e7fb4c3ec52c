// autounpack: watches one folder and unpacks every archive of the chosen
// kinds that lands in it.
#include "Main/ApplicationArguments.h"
#include "Main/HelperProgress.h"
#include "Main/MainForm.h"
#include "WindowOptions.h"
#include "platform/SystemPaths.h"
#include "platform/TerminationSignals.h"
#include "platform/qt/TerminationHook.h"
#include "platform/qt/UiHandOffBinding.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[]) {
    // Taken before anything else, while the file is surely still there: the
    // settings, the run log and the captions keep using it after an upgrade.
    platform::ExecutablePath();
    if (const auto status = AnswerInformationOption(argc, argv)) {
        return *status;
    }
    // Before Qt starts threads of its own, so that none of them takes the signals.
    platform::TerminationSignals terminationSignals;
    // Named in the environment the unpack helpers inherit, while no other thread runs.
    ShareUnpackProgress();
    TApplicationArguments arguments(argv[0]);
    QApplication application(arguments.Count(), arguments.Values());

    // Steps that the worker hands over run from the event loop.
    BindUiHandOffToEventLoop();

    auto mainForm = std::make_unique<TMainForm>();
    mainForm->show();

    // Asked to end (logout, kill, Ctrl+C): close like the window's close box,
    // so that the archive under way is finished and the settings are written.
    const TTerminationHook onTermination(terminationSignals, [&] {
        mainForm->close();
        QCoreApplication::quit();
    });
    const int result = QApplication::exec();

    mainForm->hide();
    mainForm.reset(); // FormDestroy, while the hand-off still works
    UnbindUiHandOff();
    return result;
}
