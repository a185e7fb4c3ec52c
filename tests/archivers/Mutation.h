#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

// The test archives of one kind, tests/data/<kind>/*<extension>, sorted.
std::vector<std::string> TestArchives(const std::string& kind, const std::string& extension);

// A copy of content with one fault chosen by random: a bit flipped anywhere,
// or past the first dataFrom bytes (the headers a reference reader shares
// with ours) three bytes overwritten, a run overwritten or the end cut off;
// with bitPastData also one bit flipped there.
std::string Mutated(const std::string& content, std::mt19937& random, std::size_t dataFrom,
                    bool bitPastData);
