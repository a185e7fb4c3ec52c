// autounpack: watches one folder and unpacks every archive of the chosen
// kinds that lands in it.
#include "Main/MainForm.h"
#include "Main/UiHandOffBinding.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    // Steps that the worker hands over run from the event loop.
    BindUiHandOffToEventLoop();

    auto mainForm = std::make_unique<TMainForm>();
    mainForm->show();
    const int result = QApplication::exec();

    mainForm->hide();
    mainForm.reset(); // FormDestroy, while the hand-off still works
    UnbindUiHandOff();
    return result;
}
