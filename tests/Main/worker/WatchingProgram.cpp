// The program as a user starts it, with DOIT pressed as soon as its window is
// up, so that tests can kill it mid-work and start it again. Its settings,
// log and scratch prefix are those of <AUTOUNPACK_TEST_HOME>/autounpack; with
// AUTOUNPACK_TEST_NO_START set it only starts (and so recovers) and ends.
#include "Main/MainForm.h"
#include "Main/TargetList.h"
#include "platform/SystemPaths.h"
#include "platform/qt/UiHandOffBinding.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
    if (const char* home = std::getenv("AUTOUNPACK_TEST_HOME")) {
        platform::OverrideExecutablePathForTesting(std::string(home) + "/autounpack");
    }
    QApplication application(argc, argv);
    BindUiHandOffToEventLoop();
    int result = 0;
    {
        TMainForm form;
        if (std::getenv("AUTOUNPACK_TEST_NO_START") == nullptr) {
            form.show();
            // The folder is looked at first, so that the worker's first pass
            // finds the archive rather than going idle for its countdown.
            auto* scan = form.findChild<QTimer*>("TimFindFiles");
            scan->setInterval(20);
            scan->start();
            QElapsedTimer waited;
            waited.start();
            while (form.Targets().Count() == 0 && waited.elapsed() < 3000) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            form.findChild<QPushButton*>("BtnStart")->click();
            result = QApplication::exec();
        }
    }
    UnbindUiHandOff();
    return result;
}
