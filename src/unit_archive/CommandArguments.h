#pragma once

#include <string>
#include <vector>

// Helpers that turn paths into archiver command-line arguments.

// The text in double quotes, each double quote inside it doubled.
std::string QuoteArg(const std::string& text);

// The base folder of a pack: the deepest folder (ending in '/') that begins every entry,
// found by walking up from the first entry's folder. The walk stops at "/"; an entry with
// no '/' at all gives "", as does an empty list.
std::string CommonDir(const std::vector<std::string>& files);

// Removes the prefix from the front of every entry that begins with it, byte for byte.
void StripPrefix(std::vector<std::string>& files, const std::string& prefix);
