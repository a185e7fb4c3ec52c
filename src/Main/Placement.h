#pragma once

#include "Main/FileNameText.h"

#include <functional>
#include <string>
#include <vector>

// Where each unpacked file goes: beside its archive, under a flattened name
// that carries its path inside the archive.

// The longest a file name may be on Linux file systems, in bytes.
constexpr std::size_t MaxFileNameBytes = 255;

// For every found file (each beginning with scratchFolder, which ends in '/'),
// the full path it is moved to: the archive's path with its extension replaced
// by "_", then the path relative to the scratch folder with every '/' replaced
// by "_"; shortened to fit a file name; where that is taken, a hexadecimal
// counter before its extension. A name is taken when a non-folder of that name
// lies beside the archive or an earlier file was given it, compared without
// case. All names are chosen before any file moves.
std::vector<std::string> ChooseNewNames(const std::string& archivePath,
                                        const std::string& scratchFolder,
                                        const std::vector<std::string>& found);

using MoveFunction = std::function<bool(const std::string& from, const std::string& to)>;

// Moves found[i] to newNames[i], in order. All or nothing: when one move fails,
// every file placed so far is removed again and errorLine says which file
// could not be placed and why.
bool PlaceFiles(const std::vector<std::string>& found, const std::vector<std::string>& newNames,
                std::string& errorLine, const MoveFunction& move = {});
