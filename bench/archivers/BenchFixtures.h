#pragma once

#include <string>

// The benchmark's archives, made once in the work folder by real tools and
// kept there for later runs. Each returns the archive's path, or "" when the
// tool that makes it failed.

// 200 files of 1 MiB of text-like data (about 200 MB), deflated by zip.
// The folder a benchmark works in: its first argument, else autounpack-bench
// in the temporary folder; made when missing.
std::string BenchWorkFolder(int argc, char** argv);

std::string MakeBigZip(const std::string& work);
// 200 files of 1 MiB, every seventh text-like and the others random bytes
// (about 192 MB of zip), by zip.
std::string MakeMixedZip(const std::string& work);
// 20,000 files of 0.5 to 4 KiB in 100 folders, by zip.
std::string MakeManyFilesZip(const std::string& work);
// 50 files of 1 MiB (about 50 MB of data), lh5 by jlha.
std::string MakeLh5Archive(const std::string& work);
// 200 files of 256 KiB (50 MB), lh5 by jlha.
std::string MakeLh5ManyArchive(const std::string& work);
// One file of 50 MiB, lh5 by jlha.
std::string MakeLh5SingleArchive(const std::string& work);
// The 200 files of 256 KiB in 16 MSZIP folders, by mszip_cabinet.py.
std::string MakeMszipFoldersCabinet(const std::string& work);
// The same 50 MB as data.lzh, MSZIP in one folder by gcab.
std::string MakeMszipCabinet(const std::string& work);
