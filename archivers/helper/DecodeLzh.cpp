#include "DecodeSink.h"
#include "LzhDecoderChoice.h"
#include "LzhLhasaDecode.h"
#include "LzhLibarchiveDecode.h"

// libarchive is the faster decoder; liblhasa reads what it cannot.
bool DecodeLzh(const std::string& archivePath, DecodeSink& sink) {
    switch (ChooseLzhDecoder(archivePath)) {
    case LzhDecoderKind::Libarchive:
        return DecodeLzhWithLibarchive(archivePath, sink);
    case LzhDecoderKind::Lhasa:
        return DecodeLzhWithLhasa(archivePath, sink);
    }
    return false;
}
