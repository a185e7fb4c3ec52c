#include "Main/PlacementJournal.h"

#include <charconv>

namespace {

// Fields end with a NUL byte, the one byte no file name holds.
constexpr const char* Header = "autounpack placement 1";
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

} // namespace

std::string SerializeJournal(const PlacementJournal& journal) {
    std::string text;
    Put(text, Header);
    Put(text, journal.archive);
    Put(text, std::to_string(journal.files.size()));
    for (const JournalFile& file : journal.files) {
        Put(text, file.name);
        Put(text, std::to_string(file.modifiedSeconds));
        Put(text, std::to_string(file.modifiedNanoseconds));
    }
    Put(text, Trailer);
    return text;
}

std::optional<PlacementJournal> ParseJournal(const std::string& text) {
    Fields fields(text);
    PlacementJournal journal;
    std::size_t count = 0;
    if (fields.Next() != Header) {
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
