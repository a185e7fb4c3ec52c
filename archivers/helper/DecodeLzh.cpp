#include "DecodeSink.h"
#include "LzhDecoderChoice.h"
#include "LzhLhasaDecode.h"
#include "LzhLibarchiveDecode.h"
#include "MacBinary.h"

// libarchive is the faster decoder; liblhasa reads what it cannot.
bool DecodeLzh(const std::string& archivePath, DecodeSink& sink) {
    MacBinarySink mac(sink);
    switch (ChooseLzhDecoder(archivePath)) {
    case LzhDecoderKind::Libarchive:
        return DecodeLzhWithLibarchive(archivePath, mac);
    case LzhDecoderKind::Lhasa:
        return DecodeLzhWithLhasa(archivePath, mac);
    }
    return false;
}
