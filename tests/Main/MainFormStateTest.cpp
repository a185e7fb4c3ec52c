/*
 * Checks that the window is either stopped or watching, with the scan timer and three buttons
 * changing together, and that choosing a folder affects this as it should. The folder dialog
 * blocks the click that opens it, so its handling is arranged first through WhenFolderDialogOpens
 * and runs from the dialog's own loop. Once the click returns, the dialog has closed and the
 * result can be checked.
 */
#include "MainFormFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <functional>

namespace {

// The four values are compared as one, so a half-made switch, such as a running timer with BtnStop
// still disabled, matches neither constant below.
struct Controls {
    bool timer, start, start2, stop;
    bool operator==(const Controls&) const = default;
};

// Lets GoogleTest print the values by name when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Controls& c) {
    return out << "timer " << c.timer << ", BtnStart " << c.start << ", BtnStart2 " << c.start2
               << ", BtnStop " << c.stop;
}

constexpr Controls kStopped{false, true, true, false};
constexpr Controls kWatching{true, false, false, true};

// Runs handle on the folder dialog once it is open, from the dialog's own loop.
void WhenFolderDialogOpens(std::function<void(QFileDialog*)> handle) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, handle] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            // Deleted later, not here: the timer is still emitting the signal, and its connection
            // holds the handle called next.
            poll->deleteLater();
            handle(dialog);
        }
    });
    poll->start();
}

} // namespace

class MainFormStateTest : public MainFormTest {
protected:
    Controls State() {
        return {ScanTimer()->isActive(), Button("BtnStart")->isEnabled(),
                Button("BtnStart2")->isEnabled(), Button("BtnStop")->isEnabled()};
    }
};

TEST_F(MainFormStateTest, StartAndStopButtonsSwitchBetweenTheTwoStates) {
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(ScanTimer()->interval(), 2000);

    Button("BtnStart")->click();
    EXPECT_EQ(State(), kWatching);
    Button("BtnStop")->click();
    EXPECT_EQ(State(), kStopped);
    // No scan ran: the next start again waits for the first-scan interval.
    EXPECT_EQ(ScanTimer()->interval(), 2000);

    // The scan below would otherwise search "/", the initial folder.
    TargetLine()->setText(QString::fromStdString(dir.path()));
    Button("BtnStart")->click();
    // Runs the scan step directly instead of waiting two seconds for the timer. After this first
    // scan the interval drops from 2000 to 1000.
    Form().TimFindFilesTimer();
    EXPECT_EQ(State(), kWatching);
    EXPECT_EQ(ScanTimer()->interval(), 1000);
    Button("BtnStop")->click();
    EXPECT_EQ(State(), kStopped);
}

TEST_F(MainFormStateTest, CancelledFolderChoiceLeavesFolderAndStateAlone) {
    TargetLine()->setText(QString::fromStdString(dir.path()));
    Form().show();
    std::string openedAt;
    std::string title;
    WhenFolderDialogOpens([&](QFileDialog* dialog) {
        openedAt = dialog->directory().absolutePath().toStdString();
        title = dialog->windowTitle().toStdString();
        dialog->reject();
    });
    Button("BtnStart2")->click();

    EXPECT_EQ(openedAt, dir.path());
    EXPECT_EQ(title, "フォルダ選択");
    EXPECT_EQ(TargetLine()->text().toStdString(), dir.path());
    EXPECT_EQ(State(), kStopped);
}

TEST_F(MainFormStateTest, ConfirmedFolderChoiceBecomesTheTargetAndStartsWatching) {
    WriteTextFile(dir / "in/x.txt", "");
    Form().show();
    WhenFolderDialogOpens([&](QFileDialog* dialog) {
        // Typed into the file name line, as a user would.
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(dir / "in"));
        // QFileDialog::accept is protected, while QDialog::accept is public and virtual, so the
        // call through the base class still reaches the file dialog's version.
        static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept
    });
    Button("BtnStart2")->click();

    EXPECT_EQ(TargetLine()->text().toStdString(), dir / "in");
    EXPECT_EQ(State(), kWatching);
}
