#include "AdapterLines.h"

#include "TempDir.h"
#include "unit_archive/ArchieverDllVariants.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace {

// Points the stand-in module at a fresh folder for as long as it lives.
class Recorder {
public:
    // The variable belongs to the whole process, so only one Recorder may live at a time: the
    // first to go would unset it for the other.
    Recorder() { setenv(kVariable, dir_.path().c_str(), 1); }
    ~Recorder() { unsetenv(kVariable); }
    // A copy's destructor would unset the variable while the original is still in use.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream text(ReadTextFile(dir_ / "commands"));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    static constexpr const char* kVariable = "AUTOUNPACK_FAKE_ARCHIVER_DIR";
    TempDir dir_{"adapter-lines"};
};

// An adapter with its own templates and entry name, its module replaced.
template <class Adapter> class OnRecorder : public Adapter {
public:
    // Runs after the adapter's own constructor and so has the last word on the name. The this-> is
    // needed because the member sits in a base that depends on the template argument.
    OnRecorder() { this->FDllName = "fake-archiver.so"; }
};

template <class Adapter> std::unique_ptr<TArchieverDll> Make(bool recording) {
    if (recording) {
        return std::make_unique<OnRecorder<Adapter>>();
    }
    return std::make_unique<Adapter>();
}

std::unique_ptr<TArchieverDll> MakeFor(ArchiverModule module, bool recording) {
    switch (module) {
    case ArchiverModule::SevenZip:
        return Make<TArchieverDll7zip32>(recording);
    case ArchiverModule::Unlha:
        return Make<TArchieverDllUnlha32>(recording);
    case ArchiverModule::Cab:
        return Make<TArchieverDllCab32>(recording);
    }
    // Reached only for a value without a case above. The callers use the pointer unchecked, so a
    // new module needs its case here.
    return nullptr;
}

} // namespace

std::unique_ptr<TArchieverDll> MakeAdapter(ArchiverModule module) {
    return MakeFor(module, false);
}

std::string AdapterExtractLine(ArchiverModule module, const std::string& archive,
                               const std::string& destination) {
    Recorder recorder;
    std::string output;
    // ASSERT_TRUE would not compile in a function that returns a value, so a failure is noted and
    // the function goes on.
    EXPECT_TRUE(MakeFor(module, true)->Extract(archive, destination, output)) << output;
    std::vector<std::string> lines = recorder.Lines();
    EXPECT_EQ(lines.size(), 1u) << output;
    // Calling front() on an empty vector is undefined, so a missing line becomes an empty string.
    return lines.empty() ? std::string() : lines.front();
}

std::vector<std::string> AdapterPackLines(ArchiverModule module,
                                          const std::vector<std::string>& files,
                                          const std::string& archive, bool selfExtract) {
    Recorder recorder;
    std::string output;
    EXPECT_TRUE(MakeFor(module, true)->Pack(files, archive, output, selfExtract)) << output;
    return recorder.Lines();
}
