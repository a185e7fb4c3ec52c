/*
 * Builds a fixed-size window of labels, fills them with facts about the running executable and the
 * system, and turns some of the labels into links. The constructor sets fonts and the
 * documentation link first and then calls FormCreate, which fills in the remaining texts, fits the
 * window to them and centres it. Mouse events on the links pass through eventFilter, which
 * recognises a full click and hands the label to Click; that picks the handler by comparing
 * pointers. Key presses are caught in event and close the window.
 */
#include "Info/InfoForm.h"

#include "Info/ErrorMessage.h"
#include "Info/FileVersion.h"
#include "Info/FormCaption.h"
#include "Info/InfoFormTexts.h"
#include "Info/MemoryStatus.h"
#include "Info/OSVersionText.h"
#include "Info/ShellHelpers.h"
#include "Info/Shortcut.h"
#include "platform/SystemPaths.h"
#include "ui_InfoForm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <exception>

namespace {

constexpr int kPanelBorder = 10;
constexpr int kFontPixels = 13;
constexpr int kExeNamePixels = 27;

// Sizes are in pixels rather than points, so the text does not grow with the screen's reported
// resolution.
QFont FaceOfPixels(int pixels) {
    QFont font;
    // The face the window was drawn with, else one cut to its measures.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    return font;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Q_INIT_RESOURCE has to be used outside any namespace, so this is a static function and not part
// of the unnamed namespace above.
static void InitInfoResources() {
    Q_INIT_RESOURCE(InfoForm);
}

TInfoForm::TInfoForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::InfoForm>()) {
    InitInfoResources();
    ui->setupUi(this);
    // Fixed size, a close box and no other.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(FaceOfPixels(kFontPixels));
    ui->LblExeName->setFont(FaceOfPixels(kExeNamePixels));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    // The background is not erased: the panel covers the whole client area.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Settled before FormCreate runs, because FitToContent leaves hidden labels out of its
    // measurements.
    if (const auto documentation = ProjectDocumentUrl(platform::ExecutablePath())) {
        ui->lblURL->setText(Text(*documentation));
    } else {
        ui->lblURL->hide();
    }

    // Each label listed here needs its own case in Click; one without it falls through to
    // LblOpenStartupClick, which ignores senders it does not know.
    for (QLabel* link : {ui->LblExeName, ui->lblURL, ui->lblMail, ui->LblLaunchOnStartup,
                         ui->LblOpenStartup, ui->LblLaunchOnDesktop, ui->LblOpenFolderIn}) {
        link->installEventFilter(this);
    }
    FormCreate();
}

TInfoForm::~TInfoForm() = default;

void TInfoForm::FormCreate() {
    const std::string executable = platform::ExecutablePath();
    SetFormCaption(this);
    ui->LblExeName->setText(Text(ExecutableFileName(executable)));
    const QIcon applicationIcon(QStringLiteral(":/AppIcon.png"));
    ui->AppIcon->setPixmap(applicationIcon.pixmap(32, 32));
    setWindowIcon(applicationIcon);

    std::string system = GetOSVersionText();
    if (const auto found = system.find("Microsoft "); found != std::string::npos) {
        system.erase(found, std::string("Microsoft ").size());
    }
    ui->LblOsVersion->setText(Text(system));
    // Only the first of the three lines, physical memory, is shown.
    ui->LblMemPhys->setText(Text(GetMemoryStatusText()[0]));
    ui->LblExeVersion->setText(QStringLiteral("Ver.") + Text(GetFileVersion(executable)));
    // Fitting comes after the last text is set, since it measures the labels, and centring comes
    // after fitting, since it needs the final size.
    FitToContent();
    CenterOnWorkArea();
}

// Each label takes the size of its text; the panel then encloses what is
// shown with its border on every side, and the window encloses the panel.
void TInfoForm::FitToContent() {
    QRect content;
    for (QLabel* label : ui->PnlBack->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label != ui->AppIcon) {
            label->adjustSize();
        }
        // The constructor runs this before the window is shown, when isVisible would be false for
        // every label; isHidden is true only for those hidden on purpose.
        if (!label->isHidden()) {
            content |= label->geometry();
        }
    }
    // Brings the top left corner of the content to (10, 10): content starting at (24, 5) is
    // shifted by (-14, 5). A content width of 300 then gives a panel 320 wide.
    const QPoint shift(kPanelBorder - content.left(), kPanelBorder - content.top());
    for (QWidget* child : ui->PnlBack->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->move(child->pos() + shift);
    }
    ui->PnlBack->setGeometry(0, 0, content.width() + 2 * kPanelBorder,
                             content.height() + 2 * kPanelBorder);
    setFixedSize(ui->PnlBack->size());
}

// With the screen at (0, 0), a work area of 1920 x 1040 and a window of 400 x 300, the result is
// (760, 370). A window 5 pixels wider than the work area gets -2, not -3.
QPoint CenterOnWorkAreaPosition(const QRect& screen, const QRect& workArea, const QSize& window) {
    return screen.topLeft() + QPoint((workArea.width() - window.width()) / 2,
                                     (workArea.height() - window.height()) / 2);
}

void TInfoForm::CenterOnWorkArea() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return;
    }
    move(CenterOnWorkAreaPosition(primary->geometry(), primary->availableGeometry(),
                                  frameGeometry().size()));
}

bool TInfoForm::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move: {
        const bool handled = QDialog::event(event);
        // The frame a window manager puts around the window is known only once
        // it is shown; centring counts the outer size, so it is done again then.
        if (!FCentredWithFrame && isVisible() && frameGeometry().size() != size()) {
            // Set before centring, because that moves the window and can bring another Move event
            // here. It is never reset, so the window is not pulled back when the user drags it
            // later.
            FCentredWithFrame = true;
            CenterOnWorkArea();
        }
        return handled;
    }
    case QEvent::ShortcutOverride:
        // Every key is ours: no shortcut may take it first.
        event->accept();
        return true;
    // Key presses do not reach QDialog, so Escape and Enter take this path like any other key.
    case QEvent::KeyPress:
        FormKeyDown();
        return true;
    default:
        return QDialog::event(event);
    }
}

void TInfoForm::FormKeyDown() {
    close();
}

void TInfoForm::paintEvent(QPaintEvent*) {
    // A black rectangle over the window's bounds on the screen, drawn in the
    // window's own coordinates; the panel covers it wherever they meet.
    QPainter canvas(this);
    // With a one pixel pen drawRect covers one pixel more than the width and height it is given,
    // hence the - 1 on both.
    const QRect bounds = frameGeometry();
    canvas.setPen(Qt::black);
    canvas.setBrush(Qt::black);
    canvas.drawRect(bounds.left(), bounds.top(), bounds.width() - 1, bounds.height() - 1);
}

// A click is a left press and a left release on the same label, with the pointer still inside it
// at the release; dragging off the label before letting go cancels it. The casts to QWidget rely
// on the filter being installed on labels only.
bool TInfoForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        FPressed = mouse->button() == Qt::LeftButton ? watched : nullptr;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* label = static_cast<QWidget*>(watched);
        const bool clicked = mouse->button() == Qt::LeftButton && FPressed == watched &&
                             label->rect().contains(mouse->position().toPoint());
        // Cleared on every release, whichever button it was, so that one press can lead to one
        // click at most.
        FPressed = nullptr;
        if (clicked) {
            Click(watched);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Handlers may throw, and an exception must not travel on through Qt's event dispatch, so it ends
// here as a message. Only types derived from std::exception are caught.
void TInfoForm::Click(QObject* sender) {
    try {
        if (sender == ui->LblExeName) {
            LblExeNameClick(sender);
        } else if (sender == ui->lblURL) {
            lblURLClick(sender);
        } else if (sender == ui->lblMail) {
            lblMailClick(sender);
        } else if (sender == ui->LblLaunchOnStartup || sender == ui->LblLaunchOnDesktop) {
            LblLaunchOnStartupClick(sender);
        } else {
            LblOpenStartupClick(sender);
        }
    } catch (const std::exception& error) {
        ShowErrorMessage(error.what());
    }
}

void TInfoForm::LblExeNameClick(QObject*) {
    ShowFileProperties(platform::ExecutablePath());
}

void TInfoForm::lblURLClick(QObject*) {
    ShellOpen(ui->lblURL->text().toStdString());
}

void TInfoForm::lblMailClick(QObject*) {
    ShellOpen("MailTo:" + ui->lblMail->text().toStdString() + "?subject=from [" +
              ExecutableFileName(platform::ExecutablePath()) + "] user");
}

// Two links share this handler, and the sender decides which folder gets the shortcut; any other
// sender does nothing.
void TInfoForm::LblLaunchOnStartupClick(QObject* sender) {
    const std::string name = ShortcutName(platform::ExecutablePath());
    if (sender == ui->LblLaunchOnStartup) {
        CreateShortcut(GetStartupFolder(), name);
    } else if (sender == ui->LblLaunchOnDesktop) {
        CreateShortcut(GetDesktopFolder(), name);
    }
}

void TInfoForm::LblOpenStartupClick(QObject* sender) {
    if (sender == ui->LblOpenStartup) {
        ShellOpen(GetStartupFolder());
    } else if (sender == ui->LblOpenFolderIn) {
        ShellOpen(ExecutableFolder(platform::ExecutablePath()));
    }
}

// exec runs its own event loop and returns once the window is closed, so the form can live on the
// stack.
void ShowInfoForm() {
    TInfoForm form;
    form.exec();
}
