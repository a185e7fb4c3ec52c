/*
 * Makes the helper misbehave on purpose, as chosen by one word in a file beside its executable.
 * RunTestFault either ends or stalls the process, fills the report itself, or returns false, which
 * leaves the real work to the caller. For a cut archive, DecodeZip writes into a CuttingSink,
 * which empties the archive and passes everything on to a FileSink.
 */
#include "TestFault.h"

#include "DecodeSink.h"
#include "FileSink.h"
#include "HelperCommand.h"
#include "os/ResourceLimits.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <utility>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace {

// Gives an empty mode when the file is missing or empty, which matches no fault.
std::string FaultMode() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    // readlink adds no terminating zero, so the path is built from the returned length.
    std::ifstream file(std::string(self, static_cast<std::size_t>(length)) + kTestFaultSuffix);
    std::string mode;
    file >> mode;
    return mode;
}

// Hands everything to sink, and cuts the archive to nothing as a file
// begins: its data is read after that.
class CuttingSink final : public DecodeSink {
public:
    CuttingSink(DecodeSink& sink, std::string archive)
        : sink_(sink), archive_(std::move(archive)) {}

    bool BeginEntry(const EntryInfo& entry) override {
        if (entry.kind == EntryKind::File) {
            // Runs before the entry is passed on, so the archive is already empty when the sink
            // learns of the file. Later files truncate it again, to no further effect.
            truncate(archive_.c_str(), 0);
        }
        return sink_.BeginEntry(entry);
    }
    bool WriteData(const void* data, std::size_t size) override {
        return sink_.WriteData(data, size);
    }
    bool WritePieces(const iovec* pieces, std::size_t count) override {
        return sink_.WritePieces(pieces, count);
    }
    bool EndEntry() override { return sink_.EndEntry(); }
    void Fail(const std::string& message) override { sink_.Fail(message); }
    bool Failed() const override { return sink_.Failed(); }
    NamePolicy Policy() const override { return sink_.Policy(); }
    // The new wrapper refers to the part and also owns it. Moving the unique_ptr afterwards leaves
    // the part at the same address, so the reference stays valid.
    std::unique_ptr<DecodeSink> ForAnotherThread() override {
        std::unique_ptr<DecodeSink> part = sink_.ForAnotherThread();
        if (!part) {
            return nullptr;
        }
        auto cutting = std::make_unique<CuttingSink>(*part, archive_);
        cutting->owned_ = std::move(part);
        return cutting;
    }
    void Absorb(DecodeSink& part) override {
        // The part must come from ForAnotherThread: only then is it a CuttingSink with owned_ set.
        // It is unwrapped because the inner sink expects the kind of part it handed out.
        sink_.Absorb(*static_cast<CuttingSink&>(part).owned_);
    }

private:
    DecodeSink& sink_;
    std::unique_ptr<DecodeSink> owned_; // sink_, when it is a part for another thread
    std::string archive_;
};

} // namespace

// Only "windows-names" sets status; the modes that just write a report leave the caller's value in
// place.
bool RunTestFault(const std::vector<std::string>& words, const HandedFiles& handed,
                  std::string& report, int& status) {
    const std::string mode = FaultMode();
    if (mode == "segv") {
        std::raise(SIGSEGV);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "hang") {
        for (;;) {
            pause();
        }
    } else if (mode == "limits") {
        report = DescribeResourceLimits();
        return true;
    } else if (mode == "environment") {
        for (char** variable = environ; *variable != nullptr; ++variable) {
            report += (report.empty() ? "" : " ") + std::string(*variable);
        }
        report += "\r\n";
        // words[2] names the archive and words[3] the destination. With any other number of words
        // this mode is passed over and the function returns false.
        return true;
    } else if (mode == "cut-archive" && words.size() == 4) {
        FileSink files(SinkLimits{0, 0, 1000});
        std::string why;
        const std::string archive = handed.PathFor(words[2], why);
        if (!archive.empty() && files.Open(words[3])) {
            CuttingSink sink(files, archive);
            DecodeZip(archive, sink);
        }
        report = files.Report(); // unless reading past the cut ended the helper
        return true;
    } else if (mode == "windows-names") {
        status = RunHelperCommand(words, handed, report, NamePolicy::Windows);
        return true;
    }
    return false;
}

// RunTestFault does not know this mode and returns false for it, so the command is carried out
// normally.
void LingerIfAsked() {
    if (FaultMode() == "linger") {
        // Long against any delay of a loaded machine, so that a caller that
        // waited for the end cannot pass for one that did not.
        sleep(8);
    }
}
