/*
 * Appends the helper's name directly to the module's folder, adding no separator.
 */
#include "HelperLocation.h"

#include "../UnpackProtocol.h"
#include "os/OwnModule.h"

std::string UnpackHelperPath() {
    const std::string folder = OwnModuleFolder();
    return folder.empty() ? folder : folder + unpack_protocol::kHelperName;
}
