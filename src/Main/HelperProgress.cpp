/*
 * Keeps one shared record for the whole process, through which written and declared sizes reach
 * this program. ShareUnpackProgress must come first; without a record, clearing does nothing and
 * reading returns nothing.
 */
#include "Main/HelperProgress.h"

#include "UnpackProgress.h"
#include "platform/SharedRecord.h"

#include <memory>

namespace {

namespace up = unpack_progress;

std::unique_ptr<platform::SharedRecord>& Record() {
    static std::unique_ptr<platform::SharedRecord> record;
    return record;
}

} // namespace

void ShareUnpackProgress() {
    // A second call keeps the record whose path the environment already names.
    if (Record()) {
        return;
    }
    Record() = platform::SharedRecord::Make("autounpack-progress", up::kRecordSize);
    if (Record()) {
        platform::SetEnvironmentVariable(up::kRecordVariable, Record()->Path());
    }
}

void ClearUnpackProgress() {
    if (Record()) {
        Record()->Store(up::kDeclaredWord, 0);
        Record()->Store(up::kWrittenWord, 0);
    }
}

std::optional<UnpackFigures> ReadUnpackProgress() {
    if (!Record()) {
        return std::nullopt;
    }
    return UnpackFigures{Record()->Load(up::kWrittenWord), Record()->Load(up::kDeclaredWord)};
}
