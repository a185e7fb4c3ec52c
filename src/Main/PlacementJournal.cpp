#include "Main/PlacementJournal.h"

#include <charconv>

namespace {

// Fields end with a NUL byte, the one byte no file name holds.
constexpr const char* Header = "autounpack placement 1";
// A set's journal lists its parts after the files.
constexpr const char* SetHeader = "autounpack placement 2";
constexpr const char* Trailer = "end";

void Put(std::string& text, const std::string& field) {
    text += field;
    text += '\0';
}

class Fields {
public:
    explicit Fields(const std::string& text) : text_(text) {}
    std::optional<std::string> Next() {
        const auto end = text_.find('\0', at_);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string field = text_.substr(at_, end - at_);
        at_ = end + 1;
        return field;
    }
    template <typename Number> bool NextNumber(Number& value) {
        const auto field = Next();
        if (!field || field->empty()) {
            return false;
        }
        const auto [end, error] =
            std::from_chars(field->data(), field->data() + field->size(), value);
        return error == std::errc() && end == field->data() + field->size();
    }
    bool AtEnd() const { return at_ == text_.size(); }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};

bool ParseParts(Fields& fields, std::size_t textSize, std::vector<JournalPart>& parts) {
    std::size_t count = 0;
    if (!fields.NextNumber(count) || count == 0 || count > textSize) {
        return false;
    }
    parts.resize(count);
    for (JournalPart& part : parts) {
        auto name = fields.Next();
        int consumed = 0;
        if (!name || !fields.NextNumber(consumed) || (consumed != 0 && consumed != 1) ||
            !fields.NextNumber(part.size) || !fields.NextNumber(part.modifiedSeconds) ||
            !fields.NextNumber(part.modifiedNanoseconds)) {
            return false;
        }
        part.name = std::move(*name);
        part.consumed = consumed == 1;
    }
    return true;
}

} // namespace

std::string SerializeJournal(const PlacementJournal& journal) {
    std::string text;
    Put(text, journal.setParts.empty() ? Header : SetHeader);
    Put(text, journal.archive);
    Put(text, std::to_string(journal.files.size()));
    for (const JournalFile& file : journal.files) {
        Put(text, file.name);
        Put(text, std::to_string(file.modifiedSeconds));
        Put(text, std::to_string(file.modifiedNanoseconds));
    }
    if (!journal.setParts.empty()) {
        Put(text, std::to_string(journal.setParts.size()));
        for (const JournalPart& part : journal.setParts) {
            Put(text, part.name);
            Put(text, part.consumed ? "1" : "0");
            Put(text, std::to_string(part.size));
            Put(text, std::to_string(part.modifiedSeconds));
            Put(text, std::to_string(part.modifiedNanoseconds));
        }
    }
    Put(text, Trailer);
    return text;
}

std::optional<PlacementJournal> ParseJournal(const std::string& text) {
    Fields fields(text);
    PlacementJournal journal;
    std::size_t count = 0;
    const auto header = fields.Next();
    if (header != Header && header != SetHeader) {
        return std::nullopt;
    }
    auto archive = fields.Next();
    if (!archive || !fields.NextNumber(count) || count > text.size()) {
        return std::nullopt;
    }
    journal.archive = std::move(*archive);
    journal.files.resize(count);
    for (JournalFile& file : journal.files) {
        auto name = fields.Next();
        if (!name || !fields.NextNumber(file.modifiedSeconds) ||
            !fields.NextNumber(file.modifiedNanoseconds)) {
            return std::nullopt;
        }
        file.name = std::move(*name);
    }
    if (header == SetHeader && !ParseParts(fields, text.size(), journal.setParts)) {
        return std::nullopt;
    }
    if (fields.Next() != Trailer || !fields.AtEnd()) {
        return std::nullopt;
    }
    return journal;
}

std::string TemporaryName(const std::string& journalName, std::size_t index) {
    return journalName + "." + std::to_string(index);
}

bool IsJournalName(const std::string& name) {
    return name.starts_with(JournalPrefix) &&
           name.find('.', std::char_traits<char>::length(JournalPrefix)) == std::string::npos;
}

bool IsTemporaryName(const std::string& name, std::string& journalName) {
    if (!name.starts_with(JournalPrefix)) {
        return false;
    }
    const auto dot = name.find('.', std::char_traits<char>::length(JournalPrefix));
    if (dot == std::string::npos) {
        return false;
    }
    journalName = name.substr(0, dot);
    return true;
}
