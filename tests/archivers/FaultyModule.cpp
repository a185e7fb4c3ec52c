/*
 * Copies a module into a temporary folder, puts the faulty helper beside it under the regular
 * helper's name, and writes the mode to a file next to that; Extract then calls this copy.
 */
#include "FaultyModule.h"

#include "AdapterLines.h"
#include "ModuleCall.h"
#include "TestFault.h"
#include "UnpackProtocol.h"

#include <filesystem>

namespace fs = std::filesystem;

FaultyModule::FaultyModule(const std::string& mode, ArchiverModule module)
    : module_(module), dir_("faulty") {
    fs::copy_file(ModulePath(ModuleFile(module)), dir_ / ModuleFile(module));
    fs::copy_file(AUTOUNPACK_FAULTY_HELPER, dir_ / unpack_protocol::kHelperName);
    WriteTextFile(dir_ / (std::string(unpack_protocol::kHelperName) + kTestFaultSuffix), mode);
}

std::string FaultyModule::Extract(const std::string& archive,
                                  const std::string& destination) const {
    // The adapter only supplies the command line; the copied module does the work.
    return CallModule(dir_ / ModuleFile(module_), EntryName(module_),
                      AdapterExtractLine(module_, archive, destination + "/"));
}
