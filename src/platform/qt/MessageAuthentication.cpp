/*
 * Computes an HMAC with SHA-256 and returns it as 64 lower-case hex digits.
 */
#include "platform/MessageAuthentication.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace platform {

std::string HmacSha256Hex(std::string_view key, std::string_view text) {
    // Qt takes the text before the key, the reverse of this function's order. fromRawData copies
    // nothing, so both views must stay alive during the call.
    const QByteArray mac = QMessageAuthenticationCode::hash(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
        QByteArray::fromRawData(key.data(), static_cast<qsizetype>(key.size())),
        QCryptographicHash::Sha256);
    return mac.toHex().toStdString();
}

} // namespace platform
