#include "NameMark.h"

#include "Utf8Text.h"

#include <cstdint>

namespace {

constexpr std::size_t kMaxExtension = 32;

} // namespace

std::string NameMark(std::string_view text) {
    // FNV-1a: the same on every run and machine, so a retry gives the same names.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : text) {
        hash = (hash ^ byte) * 0x100000001b3ull;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string mark = "~";
    for (int shift = 28; shift >= 0; shift -= 4) {
        mark += kHex[(hash >> shift) & 0xF];
    }
    return mark;
}

bool Fits(std::string_view component, ComponentLimit limit) {
    return component.size() <= limit.bytes &&
           (limit.utf16Units >= component.size() || Utf16Length(component) <= limit.utf16Units);
}

std::string WithMark(const std::string& component, std::string_view marked, ComponentLimit limit) {
    std::string extension;
    std::size_t dot = component.rfind('.');
    if (dot != std::string::npos && dot > 0 && component.size() - dot <= kMaxExtension) {
        extension = component.substr(dot);
    }
    const std::string tail = NameMark(marked) + extension;
    // The mark and the extension are short and ASCII or nearly: room is what
    // they leave in each measure.
    const std::size_t stem = component.size() - extension.size();
    const std::size_t tailUnits = Utf16Length(tail);
    std::size_t bytes = 0;
    std::size_t units = 0;
    for (std::size_t i = 0; i < stem;) {
        std::size_t length = Utf8SequenceLength(component, i);
        length = length == 0 ? 1 : length;
        const std::size_t more = length == 4 ? 2 : 1;
        if (i + length > stem || bytes + length + tail.size() > limit.bytes ||
            (limit.utf16Units < component.size() + tail.size() &&
             units + more + tailUnits > limit.utf16Units)) {
            break;
        }
        bytes += length;
        units += more;
        i += length;
    }
    return component.substr(0, bytes) + tail;
}

std::string ShortenComponent(const std::string& component, ComponentLimit limit) {
    // What is cut away may be all that tells two names apart: the mark keeps it.
    return Fits(component, limit) ? component : WithMark(component, component, limit);
}
