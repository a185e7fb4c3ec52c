#pragma once

#include "ModuleCommand.h"
#include "TempDir.h"

#include <string>

// A built module with the test build of the helper beside it under the
// helper's name, set to a mode of TestFault.h.
class FaultyModule {
public:
    explicit FaultyModule(const std::string& mode,
                          ArchiverModule module = ArchiverModule::SevenZip);
    // Unpacks archive into destination with the command line the program's
    // adapter builds; the module's report.
    std::string Extract(const std::string& archive, const std::string& destination) const;

private:
    ArchiverModule module_;
    TempDir dir_;
};
