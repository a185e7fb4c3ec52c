/*
 * Lists test archives and makes damaged copies of their bytes. All randomness comes from the
 * caller's generator, so the same seed and order of calls give the same faults again.
 */
#include "Mutation.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

// The extension includes its dot, as in ".zip". Sorting matters because directory order is
// unspecified.
std::vector<std::string> TestArchives(const std::string& kind, const std::string& extension) {
    std::vector<std::string> paths;
    for (const auto& item : fs::directory_iterator(fs::path(AUTOUNPACK_TEST_DATA) / kind)) {
        if (item.path().extension() == extension) {
            paths.push_back(item.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string Mutated(const std::string& content, std::mt19937& random, std::size_t dataFrom,
                    bool bitPastData) {
    std::string copy = content;
    // Picks an index from "from" to the last byte, both included; content must not be empty.
    auto position = [&](std::size_t from) {
        return from + std::uniform_int_distribution<std::size_t>(0, copy.size() - from - 1)(random);
    };
    // Keeps the range from being empty: with 10 bytes and dataFrom 50, position yields 9.
    dataFrom = std::min<std::size_t>(copy.size() - 1, dataFrom);
    switch (random() % (bitPastData ? 5 : 4)) {
    case 0:
        copy[position(0)] ^= static_cast<char>(1 << (random() % 8));
        break;
    case 1:
        for (int i = 0; i < 3; ++i) {
            copy[position(dataFrom)] = static_cast<char>(random());
        }
        break;
    case 2: {
        const std::size_t at = position(dataFrom);
        for (std::size_t i = at; i < std::min(copy.size(), at + 1 + random() % 16); ++i) {
            copy[i] = static_cast<char>(random());
        }
        break;
    }
    case 3:
        // The new length is below the old one, so at least one byte goes.
        copy.resize(position(dataFrom));
        break;
    default:
        copy[position(dataFrom)] ^= static_cast<char>(1 << (random() % 8));
        break;
    }
    return copy;
}
