/*
 * Converts CP932 text to UTF-8 with an iconv descriptor that each thread opens on first use and
 * keeps. Only a missing converter makes the conversion fail; undecodable bytes become underscores.
 */
#include "../LegacyText.h"

#include <cerrno>
#include <iconv.h>

namespace {

// One conversion state per thread: iconv's is not shared safely.
class Cp932Decoder {
public:
    Cp932Decoder() : cd_(iconv_open("UTF-8", "CP932")) {}
    ~Cp932Decoder() {
        if (Usable()) {
            iconv_close(cd_);
        }
    }
    Cp932Decoder(const Cp932Decoder&) = delete;
    Cp932Decoder& operator=(const Cp932Decoder&) = delete;

    bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::string Decode(std::string_view raw) {
        std::string text;
        // Room for three UTF-8 bytes per input byte, the size of a half-width katakana: 10 bytes
        // get 34.
        std::string buffer(raw.size() * 3 + 4, '\0');
        char* in = const_cast<char*>(raw.data());
        std::size_t inLeft = raw.size();
        // The descriptor outlives the call, so state left by an earlier text is cleared first.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            char* out = buffer.data();
            std::size_t outLeft = buffer.size();
            std::size_t rc = iconv(cd_, &in, &inLeft, &out, &outLeft);
            text.append(buffer.data(), out - buffer.data());
            // E2BIG only means a full buffer, and the loop goes on from where in now points. A
            // lead byte cut off at the end also becomes an underscore.
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // A byte that starts no CP932 character: replace it, go on.
                text += '_';
                ++in;
                --inLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return text;
    }

private:
    iconv_t cd_;
};

} // namespace

bool Cp932ToUtf8(std::string_view raw, std::string& text) {
    thread_local Cp932Decoder decoder;
    if (!decoder.Usable()) {
        return false;
    }
    text = decoder.Decode(raw);
    return true;
}
