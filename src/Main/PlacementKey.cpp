/*
 * Keeps one random 32-byte key on disk and signs text with it, so that a later run can check what
 * an earlier one signed.
 */
#include "Main/PlacementKey.h"

#include "platform/FileOperations.h"
#include "platform/MessageAuthentication.h"
#include "platform/PrivateFile.h"

namespace {

constexpr std::size_t KeyBytes = 32;

} // namespace

std::string PlacementKey(std::string& reason) {
    const std::string folder = platform::UserConfigFolder();
    if (folder.empty()) {
        reason = "neither XDG_CONFIG_HOME nor HOME is set";
        return {};
    }
    const std::string path = folder + "/autounpack/placement.key";
    // Two copies starting at once: the second reads what the first made.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto key = platform::ReadPrivateFile(path, KeyBytes);
            key && key->size() == KeyBytes) {
            return *key;
        }
        const auto fresh = platform::RandomBytes(KeyBytes);
        // The key is handed out only once it is stored: no later run could check a signature made
        // with a lost one.
        if (fresh && platform::CreatePrivateFile(path, *fresh)) {
            return *fresh;
        }
    }
    reason = path + ": " + platform::LastErrorText();
    return {};
}

std::string SignWithKey(const std::string& key, const std::string& text) {
    // An HMAC under an empty key is one anybody could compute.
    if (key.empty()) {
        return {};
    }
    return platform::HmacSha256Hex(key, text);
}
