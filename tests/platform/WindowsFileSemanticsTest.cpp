// What the layer promises where Windows differs from Linux, checked on the
// system itself: refusals it must pass on, not paper over.

#include "platform/DirectoryEnumeration.h"
#include "platform/ErrorText.h"
#include "platform/FileAttributes.h"
#include "platform/FileLease.h"
#include "platform/FileOperations.h"
#include "platform/FileStamp.h"
#include "platform/Folder.h"
#include "platform/FolderChanges.h"
#include "platform/HandleReference.h"
#include "platform/PrivateFile.h"
#include "platform/ProgramFiles.h"
#include "platform/ReadHandle.h"
#include "platform/SystemPaths.h"
#include "platform/TerminationSignals.h"

#include <windows.h>
// The layer's functions share these names.
#undef DeleteFile
#undef GetFileAttributes
#undef MoveFile
#undef RemoveDirectory

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Folder;

bool RunningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class WindowsFileSemantics : public ::testing::Test {
protected:
    void SetUp() override {
        const auto made = platform::CreatePrivateDirectory(platform::TempPath(), "au-win-");
        ASSERT_TRUE(made) << platform::LastErrorText();
        path_ = *made;
        auto opened = Folder::Open(path_);
        ASSERT_TRUE(opened) << platform::LastErrorText();
        folder_.emplace(std::move(*opened));
    }
    void TearDown() override {
        folder_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
    }
    void Write(const std::string& name, const std::string& data) {
        ASSERT_TRUE(platform::AppendToFile(path_ + "/" + name, data)) << platform::LastErrorText();
    }
    std::wstring Wide(const std::string& name) const {
        std::string full = path_ + "/" + name;
        return std::filesystem::u8path(full).wstring();
    }

    std::string path_;
    std::optional<Folder> folder_;
};

// Every no-replace rename refuses a name already taken, also one that differs
// only in case (one name here), with the system's own error, and leaves both
// files as they were.
TEST_F(WindowsFileSemantics, NoReplaceRenamesRefuseATakenName) {
    struct Case {
        const char* existing;
        const char* target;
    };
    const Case cases[] = {{"taken.txt", "taken.txt"}, {"README.TXT", "Readme.txt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Write("source.bin", "source");
        Write(c.existing, "existing");
        EXPECT_FALSE(folder_->RenameNoReplace("source.bin", c.target));
        EXPECT_EQ(platform::LastErrorText(), platform::ErrorNumberText(ERROR_ALREADY_EXISTS));
        EXPECT_FALSE(folder_->RenameNoReplaceTo("source.bin", *folder_, c.target));
        EXPECT_FALSE(folder_->MoveFile("source.bin", *folder_, c.target, "temp.bin"));
        EXPECT_FALSE(platform::MoveFile(path_ + "/source.bin", path_ + "/" + c.target));
        ::SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(::MoveFileExW(Wide("source.bin").c_str(), Wide(c.target).c_str(),
                                   MOVEFILE_WRITE_THROUGH));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        EXPECT_TRUE(folder_->Exists("source.bin"));
        EXPECT_FALSE(folder_->Exists("temp.bin"));
        const auto existing = folder_->Status(c.existing);
        ASSERT_TRUE(existing);
        EXPECT_EQ(existing->size, 8u);
        ASSERT_TRUE(folder_->DeleteFile("source.bin")) << platform::LastErrorText();
        ASSERT_TRUE(folder_->DeleteFile(c.existing)) << platform::LastErrorText();
    }
    // A free name is taken, and the file keeps its identity.
    Write("a.bin", "a");
    const auto before = platform::StampAt(*folder_, "a.bin");
    ASSERT_TRUE(folder_->RenameNoReplace("a.bin", "b.bin")) << platform::LastErrorText();
    EXPECT_EQ(platform::StampAt(*folder_, "b.bin"), before);
    EXPECT_FALSE(folder_->Exists("a.bin"));
}

// The readiness probe: a file someone holds open for writing is seen as
// written; once that writer is gone it is not, and a reader does not count.
TEST_F(WindowsFileSemantics, WriterProbeSeesAHeldWriter) {
    Write("archive.zip", "PK");
    const platform::ReadHandle claim(path_ + "/archive.zip");
    ASSERT_EQ(claim.opened(), platform::ReadHandle::Opened::Yes) << claim.reason();
    EXPECT_EQ(platform::ProbeWriters(claim.handle()), platform::WriterProbe::None);
    struct Holder {
        DWORD access;
        platform::WriterProbe expected;
    };
    const Holder holders[] = {{GENERIC_WRITE, platform::WriterProbe::Writing},
                              {FILE_APPEND_DATA, platform::WriterProbe::Writing},
                              {GENERIC_READ, platform::WriterProbe::None}};
    for (const Holder& holder : holders) {
        HANDLE other = ::CreateFileW(Wide("archive.zip").c_str(), holder.access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(platform::ProbeWriters(claim.handle()), holder.expected) << holder.access;
        ::CloseHandle(other);
    }
    EXPECT_EQ(platform::ProbeWriters(claim.handle()), platform::WriterProbe::None);

    // A writer that shares no reading: the file is still claimed, and then
    // seen as written and not read, never as unreadable.
    HANDLE writer = ::CreateFileW(Wide("download.zip").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const platform::ReadHandle held(path_ + "/download.zip");
    EXPECT_EQ(held.opened(), platform::ReadHandle::Opened::Yes) << held.reason();
    EXPECT_EQ(platform::ProbeWriters(held.handle()), platform::WriterProbe::Writing);
    EXPECT_FALSE(held.ByteAt(0));
    ::CloseHandle(writer);
}

// Names below a folder are one component: nothing reaches past it.
TEST_F(WindowsFileSemantics, NamesBelowAFolderStayInIt) {
    Write("inside.txt", "x");
    for (const char* name :
         {"..", "../inside.txt", "sub\\inside.txt", "sub/inside.txt", "inside.txt:stream"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(folder_->Status(name));
        EXPECT_FALSE(folder_->OpenChild(name));
        EXPECT_FALSE(platform::OpenForReadingAt(*folder_, name).valid());
        EXPECT_FALSE(folder_->RenameNoReplace("inside.txt", name));
        // As a prefix ".." begins a name like any other; a separator or colon does not.
        std::string made;
        EXPECT_EQ(folder_->CreateUniqueFile(name, "", made).valid(), std::string(name) == "..");
    }
    EXPECT_TRUE(folder_->Status("inside.txt"));
    EXPECT_TRUE(folder_->Status("INSIDE.TXT")) << "names differing in case are one name";
}

// A scratch folder is this user's alone and hidden; a file made by the
// program is its own and written by no one else.
TEST_F(WindowsFileSemantics, ScratchFoldersArePrivateAndHidden) {
    const auto name = folder_->CreateUniqueFolder("scratch-");
    ASSERT_TRUE(name) << platform::LastErrorText();
    const auto trust = platform::TrustAt(*folder_, *name);
    ASSERT_TRUE(trust) << platform::LastErrorText();
    EXPECT_TRUE(trust->OwnPrivateFolder());
    EXPECT_TRUE(platform::GetFileAttributes(path_ + "/" + *name).hidden);

    std::string file;
    platform::UniqueHandle handle = folder_->CreateUniqueFile("f-", ".tmp", file);
    ASSERT_TRUE(handle.valid()) << platform::LastErrorText();
    const auto fileTrust = platform::TrustOfOpenFile(handle);
    ASSERT_TRUE(fileTrust);
    EXPECT_TRUE(fileTrust->OwnPrivateFile());
    EXPECT_TRUE(folder_->Holds(file, handle));
}

// The reference names the handle in this process's table, in the form the
// modules parse, and nothing else parses as one.
TEST_F(WindowsFileSemantics, HandleReferencesRoundTrip) {
    Write("held.bin", "x");
    const platform::UniqueHandle held = platform::OpenForReadingAt(*folder_, "held.bin");
    ASSERT_TRUE(held.valid());
    const std::string text = platform::HandleReference(held);
    EXPECT_EQ(text, "\\\\?\\<handle>\\" + std::to_string(::GetCurrentProcessId()) + "\\" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(held.get())));
    const auto parsed = platform::ParseHandleReference(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->process, static_cast<long>(::GetCurrentProcessId()));
    EXPECT_EQ(parsed->handle, held.get());
    // A folder's reference reaches that folder, wherever it went meanwhile.
    ASSERT_TRUE(::CreateDirectoryW(Wide("a").c_str(), nullptr));
    const auto a = Folder::Open(path_ + "/a");
    ASSERT_TRUE(a);
    const std::string reference = platform::HandleReference(a->handle());
    ASSERT_TRUE(folder_->RenameNoReplace("a", "b")) << platform::LastErrorText();
    ASSERT_TRUE(::CreateDirectoryW(Wide("a").c_str(), nullptr));
    const auto reached = Folder::Open(reference);
    ASSERT_TRUE(reached) << platform::LastErrorText();
    EXPECT_EQ(reached->Id(), a->Id());
    EXPECT_NE(Folder::Open(path_ + "/a")->Id(), a->Id());

    for (const char* other :
         {"", "C:\\held.bin", "\\\\?\\<handle>\\12", "\\\\?\\<handle>\\0\\5",
          "\\\\?\\<handle>\\12\\05", "\\\\?\\<handle>\\12\\5x", "/proc/12/fd/5"}) {
        EXPECT_FALSE(platform::ParseHandleReference(other)) << other;
    }
}

// The names added to and taken from the watched folder, in order, and not
// those below it. Wine hands changes over a moment late (Windows within the
// call that made them), so the test waits for them rather than asking once.
TEST_F(WindowsFileSemantics, FolderChangesReportNamesInOrder) {
    Write("before", "x");
    auto changes = platform::FolderChanges::Watch(*folder_);
    ASSERT_TRUE(changes) << platform::LastErrorText();
    Write("file", "x");
    ASSERT_TRUE(::CreateDirectoryW(Wide("sub").c_str(), nullptr));
    ASSERT_TRUE(folder_->RenameNoReplace("file", "renamed"));
    ASSERT_TRUE(folder_->DeleteFile("before"));
    Write("sub/deeper", "x");
    const std::vector<std::string> expected{"+file", "+sub/", "-file", "+renamed", "-before"};
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        std::vector<platform::FolderChanges::Change> got;
        ASSERT_TRUE(changes->Take(got));
        for (const auto& change : got) {
            seen.push_back(std::string(change.added ? "+" : "-") + change.name +
                           (change.directory ? "/" : ""));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen, expected);
}

// A folder removed while watched ends the watch: Take says changes may be
// lost. Wine keeps a folder removed while a handle is open until that handle
// closes, and its watch never hears of it; Windows ends the read.
TEST_F(WindowsFileSemantics, FolderChangesEndWhenTheFolderGoes) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine keeps a removed folder while the watch's handle is open";
    }
    auto changes = platform::FolderChanges::Watch(*folder_);
    ASSERT_TRUE(changes) << platform::LastErrorText();
    const std::string path = path_;
    folder_.reset();
    ASSERT_TRUE(platform::RemoveDirectory(path)) << platform::LastErrorText();
    bool lost = false;
    for (int round = 0; round < 250 && !lost; ++round) {
        std::vector<platform::FolderChanges::Change> got;
        lost = !changes->Take(got);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(lost);
}

// Settings and log lie beside the executable where a file can be made there,
// else in the user's application-data folders.
TEST_F(WindowsFileSemantics, ProgramFilesLieBesideTheExecutableWhenItsFolderTakesThem) {
    const std::string writable = path_ + "/autounpack-cli.exe";
    const std::string missing = path_ + "/gone/autounpack-cli.exe";
    EXPECT_TRUE(platform::KeepsFilesBeside(writable));
    EXPECT_FALSE(platform::KeepsFilesBeside(missing));
    EXPECT_EQ(platform::ProgramFilePath(writable, path_ + "/autounpack.ini",
                                        platform::UserFolder::Config),
              path_ + "/autounpack.ini");
    const std::string config = platform::UserConfigFolder();
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(platform::ProgramFilePath(missing, path_ + "/gone/autounpack.ini",
                                        platform::UserFolder::Config),
              config + "/autounpack/autounpack.ini");
    EXPECT_NE(platform::UserStateFolder(), "");
    // Asking leaves nothing behind.
    const auto entries = folder_->ReadEntries();
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
}

// Ctrl+C reaches the program as its waitable, not as the end of the process,
// and is taken off by Acknowledge; it is no hang-up.
TEST(WindowsTermination, CtrlCSetsTheWaitable) {
    if (RunningUnderWine()) {
        GTEST_SKIP() << "Wine's console sends no control events (GenerateConsoleCtrlEvent fails)";
    }
    // Run without a console (as under ctest), the test makes itself one.
    ::AllocConsole();
    platform::TerminationSignals signals;
    ASSERT_TRUE(signals.Waitable().valid());
    EXPECT_EQ(::WaitForSingleObject(signals.Waitable().get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
    EXPECT_EQ(::WaitForSingleObject(signals.Waitable().get(), 10000), WAIT_OBJECT_0);
    signals.Acknowledge();
    EXPECT_FALSE(signals.HungUp());
    EXPECT_EQ(::WaitForSingleObject(signals.Waitable().get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

} // namespace
