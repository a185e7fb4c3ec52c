#pragma once

// Shared by every archiver module test (the LZH and CAB ones too): calls a
// built module through its real entry, as the adapter does, and describes
// unpacked trees so they can be compared.

#include "ModuleCommand.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

// The built module file in the build's bin folder, e.g. ModulePath("cab32.dll").
std::string ModulePath(const std::string& fileName);

// Loads the module file with dlopen, calls the named entry with the command
// line and a zeroed buffer of bufferSize bytes (the size passed is
// bufferSize - 1, as the adapter does), unloads it and returns the report.
// Fails the test when the module or the entry cannot be found.
std::string CallModule(const std::string& modulePath, const std::string& entryName,
                       const std::string& commandLine, std::size_t bufferSize = 1024);

// The same, with the caller's buffer and size passed exactly as given.
int CallModuleRaw(const std::string& modulePath, const std::string& entryName,
                  const std::string& commandLine, char* buffer, std::uint32_t size);

// A module's file name and entry name.
std::string ModuleFile(ArchiverModule module);
std::string EntryName(ArchiverModule module);

// Calls the built module's entry with a command line.
std::string CallEntry(ArchiverModule module, const std::string& commandLine,
                      std::size_t bufferSize = 1024);

// Unpacks through the program's adapter for this module (the real module), the
// destination given with a trailing '/', as the program's scratch folder is;
// the module's report without the adapter's frame line.
std::string ExtractWith(ArchiverModule module, const std::string& archive,
                        const std::string& destination);

// An argument as the adapter quotes it: in double quotes, inner quotes doubled.
std::string Quote(const std::string& text);

// Whether the report says failure, as the adapter judges it ("error" in any case).
bool SaysError(const std::string& report);

// Every path below root (relative, '/'-separated) with what it is: "dir",
// "link -> target", "other", or the SHA-256 of a file's content in hex.
using Tree = std::map<std::string, std::string>;
Tree HashTree(const std::string& root);

// Replaces every link below root by a regular file holding its target text,
// with the link's own modification time: what our modules make of a link
// entry, to compare with tools that make links.
void LinksToTargetFiles(const std::string& root);

// The modification time of everything below root but folders, keyed as HashTree keys it.
std::map<std::string, std::time_t> FileTimes(const std::string& root);

// The SHA-256 of content in hex, as HashTree gives it for a file.
std::string Sha256(const std::string& content);

// A file of the test data, by format folder: FixturePath("lzh", "lhasa-multiple.lzh").
std::string FixturePath(const std::string& kind, const std::string& name);

// Runs bsdtar -xf archive into destination (created) in a UTF-8 locale, with
// extra options; its exit status.
int BsdtarExtract(const std::string& archive, const std::string& destination,
                  const std::string& options = "");
