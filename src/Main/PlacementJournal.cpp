/*
 * Turns a placement's journal into signed text and back, and tells which file names belong to a
 * journal. The text is a run of NUL-ended fields: header, private folder and its id, archive and
 * its stamp, a counted list of files, an optional counted list of parts, the trailer, and a
 * signature over all of that. A commit mark with its own signature may follow. SerializeJournal
 * and ParseJournal must agree on this order field by field and be given the same key. ParseJournal
 * judges form and signature; JournalNameProblem checks the names separately.
 */
#include "Main/PlacementJournal.h"

#include "Main/FileNameText.h"
#include "Main/PlacementKey.h"

#include <algorithm>
#include <charconv>

namespace {

// Fields end with a NUL byte, the one byte no file name holds. Form 4 writes
// file ids of 128 bits (in hexadecimal); form 3, which held inode numbers in
// decimal, is still read, so that what a run of the earlier program left is
// taken back or finished.
constexpr const char* Header = "autounpack placement 4";
constexpr const char* InodeHeader = "autounpack placement 3";
constexpr const char* Trailer = "end";
constexpr const char* MacTag = "mac";
constexpr const char* CommitTag = "commit";
// A set's further parts follow its files, within what is signed.
constexpr const char* PartsTag = "parts";
// Starts with the dot that IsTemporaryName expects right after the token; its letters keep the
// names of parts apart from the bare numbers of TemporaryName.
constexpr const char* PartAsideSuffix = ".part";
// The fewest bytes a file's record takes: six fields of one byte and a NUL.
constexpr std::size_t MinFileRecordBytes = 12;

void Put(std::string& text, const std::string& field) {
    text += field;
    text += '\0';
}

void PutStamp(std::string& text, const platform::FileStamp& stamp) {
    Put(text, std::to_string(stamp.volume));
    Put(text, platform::FileIdText(stamp.id));
    Put(text, std::to_string(stamp.size));
    Put(text, std::to_string(stamp.modified.seconds));
    Put(text, std::to_string(stamp.modified.nanoseconds));
}

std::string Mac(const std::string& key, const std::string& text) {
    return SignWithKey(key, text);
}

// Reads fields one by one; running out of text is told apart from a field
// that cannot be what it should.
class Fields {
public:
    // Keeps a reference, so the text must outlive the reader.
    Fields(const std::string& text, bool inodes) : text_(text), inodes_(inodes) {}
    std::optional<std::string> Next() {
        const auto end = text_.find('\0', at_);
        // A last field without its NUL is treated as absent, so a number cut from 1234 to 12 is
        // never taken for 12. at_ stays put, and ranOut_ is not cleared again.
        if (end == std::string::npos) {
            ranOut_ = true;
            return std::nullopt;
        }
        std::string field = text_.substr(at_, end - at_);
        at_ = end + 1;
        return field;
    }
    bool Expect(const char* wanted) {
        const auto field = Next();
        return field && *field == wanted;
    }
    template <typename Number> bool NextNumber(Number& value) {
        const auto field = Next();
        if (!field || field->empty()) {
            return false;
        }
        // The number must fill the whole field: 12x is refused, and so is a value too large for
        // its type.
        const auto [end, error] =
            std::from_chars(field->data(), field->data() + field->size(), value);
        return error == std::errc() && end == field->data() + field->size();
    }
    // Form 3 fills only the low half, from a decimal number; form 4 leaves id untouched when the
    // text does not parse.
    bool NextId(platform::FileId& id) {
        if (inodes_) {
            id.high = 0;
            return NextNumber(id.low);
        }
        const auto field = Next();
        const auto parsed = field ? platform::ParseFileIdText(*field) : std::nullopt;
        if (parsed) {
            id = *parsed;
        }
        return parsed.has_value();
    }
    bool NextStamp(platform::FileStamp& stamp) {
        return NextNumber(stamp.volume) && NextId(stamp.id) && NextNumber(stamp.size) &&
               NextNumber(stamp.modified.seconds) && NextNumber(stamp.modified.nanoseconds) &&
               stamp.modified.nanoseconds >= 0 && stamp.modified.nanoseconds < 1000000000;
    }
    std::size_t At() const { return at_; }
    std::size_t Left() const { return text_.size() - at_; }
    bool RanOut() const { return ranOut_; }

private:
    const std::string& text_;
    const bool inodes_;
    std::size_t at_ = 0;
    bool ranOut_ = false;
};

// Refusing JournalPrefix keeps a journal from naming another journal, or a temporary copy of one,
// as a file to act on.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !name.starts_with(JournalPrefix);
}

bool IsToken(const std::string& text) {
    return text.size() == JournalTokenLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// The header with its NUL: a text cut inside it is as much a beginning as one
// cut later, and a text that has neither is no journal at all.
std::string HeaderField(const char* header) {
    return std::string(header, std::char_traits<char>::length(header) + 1);
}

} // namespace

std::string SerializeJournal(const PlacementJournal& journal, const std::string& key) {
    std::string text;
    text.reserve(64 + journal.files.size() * 96);
    Put(text, Header);
    Put(text, journal.asideFolder);
    Put(text, platform::FileIdText(journal.asideId));
    Put(text, journal.archive);
    PutStamp(text, journal.archiveStamp);
    Put(text, std::to_string(journal.files.size()));
    for (const JournalFile& file : journal.files) {
        Put(text, file.name);
        PutStamp(text, file.stamp);
    }
    // Left out entirely when there are no parts, so the trailer then directly follows the files
    // and ParseJournal must accept either tag here.
    if (!journal.parts.empty()) {
        Put(text, PartsTag);
        Put(text, std::to_string(journal.parts.size()));
        for (const JournalPart& part : journal.parts) {
            Put(text, part.name);
            Put(text, part.consumed ? "1" : "0");
            PutStamp(text, part.stamp);
        }
    }
    Put(text, Trailer);
    // Signed up to and including the trailer's NUL, before the signature's own tag is added;
    // ParseJournal cuts at the same point.
    const std::string mac = Mac(key, text);
    Put(text, MacTag);
    Put(text, mac);
    return text;
}

std::string SerializeCommit(const std::string& journalText, bool deleteArchive,
                            const std::string& key) {
    const std::string flag = deleteArchive ? "1" : "0";
    std::string text;
    Put(text, CommitTag);
    Put(text, flag);
    // Signing the journal together with the tag and flag ties the mark to this one journal and
    // this one choice about the archive.
    Put(text, Mac(key, journalText + text));
    return text;
}

ParsedJournal ParseJournal(const std::string& text, const std::string& key) {
    ParsedJournal parsed;
    const std::string header = HeaderField(Header);
    const std::string inodeHeader = HeaderField(InodeHeader);
    const bool inodes = text.starts_with(inodeHeader);
    if (!inodes && !text.starts_with(header)) {
        // An empty text, or one like "autounpack pl", is the beginning of a header and counts as
        // cut short; a full header with another form number is malformed.
        parsed.form = header.starts_with(text) || inodeHeader.starts_with(text)
                          ? ParsedJournal::Form::CutShort
                          : ParsedJournal::Form::Malformed;
        return parsed;
    }
    Fields fields(text, inodes);
    PlacementJournal& journal = parsed.journal;
    std::size_t count = 0;
    auto aside = fields.Expect(inodes ? InodeHeader : Header) ? fields.Next() : std::nullopt;
    auto archive = aside && fields.NextId(journal.asideId) ? fields.Next() : std::nullopt;
    bool whole = archive && fields.NextStamp(journal.archiveStamp) && fields.NextNumber(count);
    if (whole) {
        journal.asideFolder = std::move(*aside);
        journal.archive = std::move(*archive);
        // The count is only a claim: memory follows the text actually there.
        journal.files.reserve(std::min(count, fields.Left() / MinFileRecordBytes));
        for (std::size_t i = 0; whole && i < count; ++i) {
            JournalFile file;
            auto name = fields.Next();
            whole = name && fields.NextStamp(file.stamp);
            if (whole) {
                file.name = std::move(*name);
                journal.files.push_back(std::move(file));
            }
        }
    }
    auto tag = whole ? fields.Next() : std::nullopt;
    if (tag == PartsTag) {
        whole = fields.NextNumber(count);
        // A claimed count of 1000000 with 120 bytes left reserves room for 10. A part's record has
        // one field more than a file's, so this bound errs on the generous side.
        journal.parts.reserve(std::min(count, fields.Left() / MinFileRecordBytes));
        for (std::size_t i = 0; whole && i < count; ++i) {
            JournalPart part;
            auto name = fields.Next();
            int consumed = -1;
            whole = name && fields.NextNumber(consumed) && (consumed == 0 || consumed == 1) &&
                    fields.NextStamp(part.stamp);
            if (whole) {
                part.name = std::move(*name);
                part.consumed = consumed == 1;
                journal.parts.push_back(std::move(part));
            }
        }
        tag = whole ? fields.Next() : std::nullopt;
    }
    const std::size_t signedEnd = tag == Trailer ? fields.At() : 0;
    const auto mac = signedEnd != 0 && fields.Expect(MacTag) ? fields.Next() : std::nullopt;
    // A text ending inside the third file's name ran out of fields and is cut short; a stamp with
    // letters for its size is malformed, since the field was there but wrong.
    if (!mac) {
        // Cut short only while every field so far was sound.
        parsed.form =
            fields.RanOut() ? ParsedJournal::Form::CutShort : ParsedJournal::Form::Malformed;
        return parsed;
    }
    // Compared only after every field was read, so an unfinished journal is reported as cut short
    // and not as forged.
    if (*mac != Mac(key, text.substr(0, signedEnd))) {
        parsed.form = ParsedJournal::Form::Forged;
        return parsed;
    }
    parsed.form = ParsedJournal::Form::Whole;
    // Ends after the signature's NUL, because the mark signs the journal with its signature
    // included.
    const std::string body = text.substr(0, fields.At());
    const std::string rest = text.substr(fields.At());
    if (rest.empty()) {
        return parsed;
    }
    // Both possible marks are rebuilt and compared whole. They are alike up to the flag, so a rest
    // holding just the commit tag already matches the first as a beginning, and the journal stays
    // Whole but uncommitted.
    for (const bool deleteArchive : {true, false}) {
        const std::string commit = SerializeCommit(body, deleteArchive, key);
        if (rest == commit) {
            parsed.committed = true;
            parsed.deleteArchive = deleteArchive;
            return parsed;
        }
        // The mark cut short by a crash is no mark.
        if (commit.starts_with(rest)) {
            return parsed;
        }
    }
    // Bytes that match neither mark nor the start of one, including extra bytes after a complete
    // mark, end up here.
    parsed.form = ParsedJournal::Form::Forged;
    return parsed;
}

std::string JournalNameProblem(const PlacementJournal& journal) {
    // None recorded: recovery sets aside in a folder of its own.
    if (!journal.asideFolder.empty() && !IsPlainName(journal.asideFolder)) {
        return "its private folder is not named by a plain name";
    }
    if (!IsPlainName(journal.archive)) {
        return "its archive is not named by a plain name";
    }
    for (const JournalPart& part : journal.parts) {
        if (!IsPlainName(part.name) || part.name == journal.archive) {
            return "a part of its cabinet set is not named by a plain name";
        }
    }
    // For photos.zip the prefix is photos_, so photos_a.txt passes and notes.txt is refused.
    const std::string prefix = ChangeFileExt(journal.archive, "_");
    for (const JournalFile& file : journal.files) {
        if (!IsPlainName(file.name) || !file.name.starts_with(prefix)) {
            return "it names a file its archive could not have placed";
        }
    }
    return {};
}

std::string TemporaryName(const std::string& journalName, std::size_t index) {
    return journalName + "." + std::to_string(index);
}

std::string PartAsideName(const std::string& journalName, std::size_t index) {
    return journalName + PartAsideSuffix + std::to_string(index);
}

bool IsJournalName(const std::string& name) {
    return name.starts_with(JournalPrefix) &&
           IsToken(name.substr(std::char_traits<char>::length(JournalPrefix)));
}

bool IsTemporaryName(const std::string& name, std::string& journalName) {
    // Prefix and token take 22 + 8 = 30 bytes, so the dot must be at index 30 and something must
    // follow it.
    const std::size_t length = std::char_traits<char>::length(JournalPrefix) + JournalTokenLength;
    // Most names in a folder are not: they are told apart before any copy.
    if (name.size() <= length + 1 || name[length] != '.' || !name.starts_with(JournalPrefix) ||
        !IsJournalName(name.substr(0, length))) {
        return false;
    }
    std::string suffix = name.substr(length + 1);
    const std::string partSuffix = std::string(PartAsideSuffix).substr(1);
    // The suffix part3 is reduced to 3 and then tested like a copy's number; a bare part stays as
    // it is and fails the digit test.
    if (suffix.starts_with(partSuffix) && suffix.size() > partSuffix.size()) {
        suffix = suffix.substr(partSuffix.size());
    }
    if (name.substr(length) != ArchiveAsideSuffix &&
        (suffix.empty() || suffix.find_first_not_of("0123456789") != std::string::npos)) {
        return false;
    }
    // Written only on success, so the caller's string is untouched when the answer is false.
    journalName = name.substr(0, length);
    return true;
}
