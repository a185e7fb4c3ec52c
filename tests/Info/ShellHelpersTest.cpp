/*
 * Checks how the shell helpers find the desktop and autostart folders, hand addresses to the
 * desktop and ask a file manager for a file's properties. Folder lookups run against a temporary
 * home, opened addresses land in a recorder, and the properties request travels over a bus daemon
 * started for the test. The fake file manager sits on a second connection in the same process, so
 * it receives a request only while the test runs the event loop.
 */
#include "Info/ShellHelpers.h"
#include "ShellFixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <filesystem>
#include <functional>

namespace {

// Answers the show-item-properties request as a file manager would.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> requests;

public slots:
    // The slot's name and argument types form the D-Bus method a caller has to match: a list of
    // addresses and a startup id, which is ignored here.
    void ShowItemProperties(const QStringList& uris, const QString&) { requests.push_back(uris); }
};

// A session bus of the test's own, ended with the test.
class PrivateBus {
public:
    // Leaves address empty when the daemon does not start or prints nothing in time. A constructor
    // cannot hold a fatal assertion, so the test checks address itself.
    PrivateBus() {
        // --nofork keeps the daemon a child of this object, so that the destructor can kill it.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(10000) || !daemon.waitForReadyRead(30000)) {
            return;
        }
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(10000);
    }
    QProcess daemon;
    QString address;
};

// Runs the event loop in short slices until condition holds, or returns false after 30 seconds.
// The condition is tested first, so one that already holds returns at once.
bool WaitFor(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(30000);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(ShellHelpersTest, StartupAndDesktopFoldersFollowTheXdgSettings) {
    DesktopEnvironment desktop;
    EXPECT_EQ(GetStartupFolder(), desktop.StartupFolder());
    EXPECT_EQ(GetSpecialFolder(CSIDL_STARTUP), desktop.StartupFolder());
    EXPECT_EQ(GetDesktopFolder(), desktop.DesktopFolder());
    EXPECT_EQ(GetSpecialFolder(CSIDL_DESKTOP), desktop.DesktopFolder());
    EXPECT_EQ(GetSpecialFolder(5), "");

    // Without the settings: the defaults below the home folder. A relative
    // XDG_CONFIG_HOME does not count.
    desktop.environment.Set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(GetStartupFolder(), desktop.home / ".config/autostart");
    desktop.environment.Unset("XDG_CONFIG_HOME");
    EXPECT_EQ(GetStartupFolder(), desktop.home / ".config/autostart");
    // user-dirs.dirs lies in the fixture's config folder, so unsetting XDG_CONFIG_HOME hides it
    // too: the lookup moves to .config, where no such file exists.
    EXPECT_EQ(GetDesktopFolder(), desktop.home / "Desktop");
}

TEST(ShellHelpersTest, ShellOpenHandsFilesFoldersAndAddressesToTheDesktop) {
    UrlRecorder desktop;
    ShellOpen("/home/user/a folder/");
    ShellOpen("/home/user/file 100%.txt");
    ShellOpen("file:///work/README.md");
    ShellOpen("MailTo:someone@example.org?subject=from [ABC.EXE] user");
    ShellOpen("https://example.org:8080/page");
    // Fatal, because the checks below index up to entry 4.
    ASSERT_EQ(desktop.opened.size(), 5u);
    EXPECT_EQ(desktop.opened[0].toLocalFile(), "/home/user/a folder/");
    EXPECT_EQ(desktop.opened[1].toLocalFile(), "/home/user/file 100%.txt");
    EXPECT_EQ(desktop.opened[2].toLocalFile(), "/work/README.md");
    EXPECT_EQ(desktop.opened[3].scheme(), "mailto");
    EXPECT_EQ(desktop.opened[3].path(), "someone@example.org");
    EXPECT_EQ(desktop.opened[3].query(QUrl::FullyDecoded), "subject=from [ABC.EXE] user");
    EXPECT_EQ(desktop.opened[4].port(), 8080);
}

TEST(ShellHelpersTest, PropertiesAreAskedOfTheFileManagerOverTheSessionBus) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "the private bus did not start";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "client");
    ASSERT_TRUE(client.isConnected());

    TempDir dir("properties");
    const std::string file = dir / "the program 100%";
    WriteTextFile(file, "x");

    // Nothing answers: the request is dropped without a wait or a message.
    ShowFileProperties(file, client);

    QDBusConnection service = QDBusConnection::connectToBus(bus.address, "file-manager");
    FakeFileManager fileManager;
    // The object is registered before the name, so that whoever finds the name also finds the
    // object.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

    // A path that does not exist asks nothing; the one after it is asked for.
    ShowFileProperties(dir / "missing", client);
    ShowFileProperties(file, client);
    // Both calls use one connection and keep their order, so a request for the missing path would
    // arrive first and show up in the checks below.
    ASSERT_TRUE(WaitFor([&] { return !fileManager.requests.empty(); }));
    ASSERT_EQ(fileManager.requests.size(), 1u);
    EXPECT_EQ(fileManager.requests[0],
              QStringList{QString::fromLatin1(
                  QUrl::fromLocalFile(QString::fromStdString(file)).toEncoded())});
    EXPECT_TRUE(fileManager.requests[0][0].endsWith("the%20program%20100%25"));

    // No bus at all: silent too.
    QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + QString::fromStdString(dir / "no-bus"), "nowhere");
    ShowFileProperties(file, nowhere);

    // Qt keeps connections by name for the whole process, so they are dropped by hand before the
    // daemon ends with bus.
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("file-manager");
    QDBusConnection::disconnectFromBus("nowhere");
}

#include "ShellHelpersTest.moc"
