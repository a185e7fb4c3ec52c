#pragma once

#include <string>
#include <string_view>

// Text taken from an archive (entry names, the part names of a cabinet set,
// the decoders' messages, which may quote either) made fit for a report or a
// file name: control characters (C0, DEL and C1) and bytes that are not
// UTF-8 become '_', so that no archive can break a log line or steer the
// terminal that shows it. The one place this rule lives.
std::string WithoutControlCharacters(std::string_view text);
