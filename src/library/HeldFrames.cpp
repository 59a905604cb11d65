// Frames kept outside Documents until they are saved.
#include "library/HeldFrames.h"

#include "library/detail/FileOperations.h"
#include "platform/io/DescriptorIO.h"
#include "platform/storage/NoteFields.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace orbiscribe {

namespace {

/// The first version ran the frame's bytes to the end of the file; the second counts them, so
/// that the notes of the frame's saves can follow.
constexpr std::string_view magicWithoutNotes = "orbiscribe held frame 1\n";
// In this version the magic line is followed by the folder, the collection, the number, the
// suggested name and the byte count, each ended by fieldEnd. Then come the bytes, then any save
// notes.
constexpr std::string_view magic = "orbiscribe held frame 2\n";
// Ends every name that uniqueName gives; isHeldName checks for it.
constexpr std::string_view suffix = ".held";
/// What starts each note of a save after the bytes. Its newline lets a note that follows one
/// cut short by a kill be found all the same.
constexpr std::string_view notePrefix = "\nsaving ";
/// No header is longer: a folder's path, a few names and numbers.
constexpr std::size_t maxHeaderSize = 64 * 1024;

std::error_code malformed()
{
    return make_error_code(HeldFrameError::damaged);
}

// Gives HeldFrameError its own category so that it travels as a std::error_code; a value outside
// the enum reads as unknown.
class HeldFrameErrorCategory final : public std::error_category
{
public:
    const char *name() const noexcept override { return "held frames"; }

    std::string message(int value) const override
    {
        switch (static_cast<HeldFrameError>(value)) {
        case HeldFrameError::damaged:
            return "the held frame's file is damaged";
        }
        return "unknown held frame error";
    }
};

/// In a held frame's file each field ends its line.
constexpr std::string_view fieldEnd = "\n";

// Encodes the field with noteField so that it ends at fieldEnd; takeField reads it back with the
// same end.
void appendField(std::vector<std::byte> &out, const std::string &field)
{
    for (const char c : noteField(field, fieldEnd))
        out.push_back(static_cast<std::byte>(c));
}

std::optional<std::string> takeField(std::string_view &in)
{
    return takeNoteField(in, fieldEnd);
}

// Parses the whole field as a decimal number. A missing field, an empty one, a sign, trailing text
// such as "12x" or an overflow all give none.
template <typename Number>
std::optional<Number> number(const std::optional<std::string> &field)
{
    if (!field)
        return std::nullopt;
    Number value{};
    const char *end = field->data() + field->size();
    const auto [stop, error] = std::from_chars(field->data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

struct Header
{
    HeldFrameTarget target;
    /// Counted bytes (none: to the end of the file, in the first version).
    std::optional<std::uint64_t> byteCount;
};

/// Reads the header at the start of `in`, leaving `in` at the frame's bytes.
std::expected<Header, std::error_code> takeHeader(std::string_view &in)
{
    // The magic picks the version: only the counted version carries a byte count field after the
    // suggested name.
    const bool counted = in.starts_with(magic);
    if (!counted && !in.starts_with(magicWithoutNotes))
        return std::unexpected(malformed());
    in.remove_prefix(counted ? magic.size() : magicWithoutNotes.size());
    const auto folder = takeField(in);
    const auto collection = takeField(in);
    const auto frameNumber = number<std::uint64_t>(takeField(in));
    const auto suggested = takeField(in);
    Header header;
    // In the counted version the count is required; a file without it is damaged rather than read
    // as the first version.
    if (counted) {
        header.byteCount = number<std::uint64_t>(takeField(in));
        if (!header.byteCount)
            return std::unexpected(malformed());
    }
    // A field that could not be read, for instance in a header cut short by readTarget's first
    // 4096-byte read, also ends here as damaged.
    if (!folder || !collection || !frameNumber || !suggested)
        return std::unexpected(malformed());
    header.target = HeldFrameTarget{*folder, *collection, *frameNumber, *suggested};
    return header;
}

/// The names the notes after the bytes give, oldest first; a note cut short is passed by.
std::vector<std::string> notesIn(std::string_view tail)
{
    std::vector<std::string> names;
    // Each match of the note prefix starts a candidate. A candidate whose field is unfinished or
    // not a plain name is passed by, and the search goes on just past its prefix, so a whole note
    // after one cut by a kill is still found.
    for (auto at = tail.find(notePrefix); at != std::string_view::npos;
         at = tail.find(notePrefix)) {
        tail.remove_prefix(at + notePrefix.size());
        auto rest = tail;
        if (auto name = takeField(rest); name && isPlainName(*name)) {
            names.push_back(std::move(*name));
            tail = rest;
        }
    }
    return names;
}

std::expected<std::string, std::error_code> contents(const std::filesystem::path &file,
                                                     std::size_t limit)
{
    // With a limit of npos the whole file is read; otherwise at most `limit` bytes, fewer at the
    // end of the file. A file that cannot be opened reports no_such_file_or_directory, whatever
    // the cause.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    std::string text;
    if (limit == std::string::npos) {
        text.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        text.resize(limit);
        in.read(text.data(), static_cast<std::streamsize>(limit));
        text.resize(static_cast<std::size_t>(in.gcount()));
        // A short read sets eofbit and failbit; both are cleared so that only badbit, checked
        // below, counts as a failure.
        in.clear(in.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    }
    if (in.bad())
        return std::unexpected(std::make_error_code(std::errc::io_error));
    return text;
}

// Joins a per-thread random number to a process-wide counter, as in "8412-3.held". The counter
// keeps names from one process apart, and the random part keeps apart names from different runs.
// isHeldName accepts exactly this form.
std::string uniqueName()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random{std::random_device{}()};
    return std::to_string(random()) + "-" + std::to_string(counter++) + std::string(suffix);
}

} // namespace

const std::error_category &heldFrameErrorCategory()
{
    static const HeldFrameErrorCategory category;
    return category;
}

std::error_code make_error_code(HeldFrameError error)
{
    return {static_cast<int>(error), heldFrameErrorCategory()};
}

HeldFrames::HeldFrames(std::filesystem::path folder)
    : folder_(std::move(folder))
{}

std::expected<std::filesystem::path, std::error_code>
HeldFrames::keep(const HeldFrameTarget &target, std::span<const std::byte> bytes) const
{
    std::error_code error;
    // The folder is made owner-only at every keep, not just when it is created.
    std::filesystem::create_directories(folder_, error);
    if (error)
        return std::unexpected(error);
    // The frames are the user's own pictures: nobody else reads them.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    // The file is written beneath an opened descriptor of the folder rather than by its path.
    auto folder = detail::openFolderBeneath(folder_, {}, /*create=*/false);
    if (!folder)
        return std::unexpected(folder.error());

    std::vector<std::byte> file;
    // The 256 bytes leave room for the header fields of a usual target; longer fields only make
    // the vector grow.
    file.reserve(magic.size() + 256 + bytes.size());
    for (const char c : magic)
        file.push_back(static_cast<std::byte>(c));
    appendField(file, target.folder.string());
    appendField(file, target.collectionName);
    appendField(file, std::to_string(target.number));
    appendField(file, target.suggestedFileName);
    // The count lets readFrame tell the bytes apart from the notes that noteSaving appends later.
    appendField(file, std::to_string(bytes.size()));
    file.insert(file.end(), bytes.begin(), bytes.end());

    const auto name = uniqueName();
    // Written under a fresh name, with Replace::no passed, so another held file is not written
    // over.
    if (auto failed = detail::writeAtomically(*folder, name, file, detail::Replace::no))
        return std::unexpected(failed);
    return folder_ / name;
}

std::expected<HeldFrame, std::error_code> HeldFrames::readFrame(const std::filesystem::path &file)
{
    const auto whole = contents(file, std::string::npos);
    if (!whole)
        return std::unexpected(whole.error());
    std::string_view rest(*whole);
    auto header = takeHeader(rest);
    if (!header)
        return std::unexpected(header.error());
    // A file of the first version has no count, so everything after its header is the frame and it
    // has no notes. A counted file shorter than its count is damaged. Bytes past the count are the
    // notes: a count of 1000 with 1020 bytes after the header leaves 20 bytes of notes.
    const std::size_t count = header->byteCount.value_or(rest.size());
    if (count > rest.size())
        return std::unexpected(malformed());
    HeldFrame frame;
    frame.target = std::move(header->target);
    const auto *begin = reinterpret_cast<const std::byte *>(rest.data());
    frame.bytes.assign(begin, begin + count);
    frame.namesTried = notesIn(rest.substr(count));
    return frame;
}

std::expected<std::pair<HeldFrameTarget, std::vector<std::byte>>, std::error_code>
HeldFrames::read(const std::filesystem::path &file)
{
    // As readFrame, with the names already tried dropped.
    auto frame = readFrame(file);
    if (!frame)
        return std::unexpected(frame.error());
    return std::pair{std::move(frame->target), std::move(frame->bytes)};
}

std::expected<HeldFrameTarget, std::error_code>
HeldFrames::readTarget(const std::filesystem::path &file)
{
    // A few kilobytes hold any header but one with a very long folder path.
    for (const std::size_t size : {std::size_t{4096}, maxHeaderSize}) {
        // Tried first with 4096 bytes, then with maxHeaderSize.
        const auto start = contents(file, size);
        if (!start)
            return std::unexpected(start.error());
        std::string_view rest(*start);
        auto header = takeHeader(rest);
        if (header)
            return std::move(header->target);
        // A read shorter than asked saw the whole file, so a failed parse is final. A full-length
        // read may have cut the header, so the next, larger size is tried. A header that fails
        // even at maxHeaderSize counts as damaged.
        if (start->size() < size)
            return std::unexpected(header.error());
    }
    return std::unexpected(malformed());
}

std::error_code HeldFrames::noteSaving(const std::filesystem::path &file, const std::string &name)
{
    // Only a plain name is noted, since notesIn passes by any other.
    if (!isPlainName(name))
        return std::make_error_code(std::errc::invalid_argument);
    // O_APPEND puts the note after the bytes and any earlier notes; O_NOFOLLOW refuses a link at
    // the file's path.
    detail::FileDescriptor held(
        ::open(file.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (held.get() < 0)
        return {errno, std::generic_category()};
    std::string start(magic.size(), '\0');
    // Only a counted file takes notes. A first-version file runs its bytes to the end of the file,
    // so a note would become part of the frame; such a file gets operation_not_supported instead.
    if (::pread(held.get(), start.data(), start.size(), 0) != static_cast<ssize_t>(start.size()))
        return malformed();
    if (start != magic)
        return start == magicWithoutNotes ? std::make_error_code(std::errc::operation_not_supported)
                                          : malformed();
    std::string note(notePrefix);
    note += noteField(name, fieldEnd);
    if (auto error = writeAll(held.get(), note))
        return error;
    // On the disk before the save it announces renames anything into Documents.
    if (::fdatasync(held.get()) != 0)
        return {errno, std::generic_category()};
    // The close's own result is returned, so a failed close is not taken for a note that was
    // written.
    return held.close();
}

// Removal errors are dropped; the caller hears nothing either way.
void HeldFrames::release(const std::filesystem::path &file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Whole when at least the counted bytes follow the header: a 40-byte header that counts 1000 needs
// a file of 1040 bytes or more. A first-version file, which counts nothing, never passes, and
// neither does a header longer than maxHeaderSize.
bool HeldFrames::isWhole(const std::filesystem::path &file)
{
    const auto start = contents(file, maxHeaderSize);
    if (!start)
        return false;
    std::string_view rest(*start);
    const auto header = takeHeader(rest);
    if (!header || !header->byteCount)
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // The header's length is what takeHeader consumed from the start of the file.
    const auto headerSize = start->size() - rest.size();
    return !error && size >= headerSize && size - headerSize >= *header->byteCount;
}

// True when the file's first bytes match the current magic as far as they go. An empty file, or
// one cut inside the magic such as one that holds only "orbis", passes too; a file that cannot be
// read does not.
bool HeldFrames::beginsAsKept(const std::filesystem::path &file)
{
    const auto start = contents(file, magic.size());
    return start && magic.starts_with(*start);
}

bool HeldFrames::opensAsHeld(const std::filesystem::path &file)
{
    // One read of this length is enough to compare the file with either magic.
    static_assert(magic.size() == magicWithoutNotes.size());
    const auto start = contents(file, magic.size());
    // Unread, it is not judged: the start names it with why it cannot be read.
    return !start || *start == magic || *start == magicWithoutNotes;
}

bool HeldFrames::isHeldName(std::string_view name)
{
    // "<digits>-<digits>.held", as uniqueName() gives it.
    if (!name.ends_with(suffix))
        return false;
    name.remove_suffix(suffix.size());
    // The name is split at the first dash, and both sides must be non-empty digits: "1-2.held"
    // passes, while "-2.held" and "1-2-3.held" fail.
    const auto dash = name.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(name.substr(0, dash)) &&
           digits(name.substr(dash + 1));
}

std::optional<std::uint64_t> frameNumberIn(std::string_view fileName,
                                           std::string_view collectionName)
{
    // With a collection name, the file name must start with that name and an underscore:
    // "Moon_0042.jpg" in "Moon" gives 42. Without one, the digits start the name.
    if (!collectionName.empty()) {
        if (!fileName.starts_with(collectionName) ||
            fileName.substr(collectionName.size(), 1) != "_")
            return std::nullopt;
        fileName.remove_prefix(collectionName.size() + 1);
    }
    // The digits run up to the first dot. An empty run, any other character in it or an overflow
    // gives none.
    const auto digits = fileName.substr(0, fileName.find('.'));
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return number;
}

// An empty function clears the listener. A set listener is held through a shared pointer so that
// diskTakesFiles can call it outside the lock.
void HeldFrames::onDiskTakesFiles(std::function<void()> listener)
{
    std::lock_guard lock(listenerMutex_);
    listener_ = listener ? std::make_shared<const std::function<void()>>(std::move(listener))
                         : nullptr;
}

// The pointer is copied under the lock and called outside it. A listener may then set a new one
// without deadlock, and the old one lives until its call ends.
void HeldFrames::diskTakesFiles() const
{
    std::shared_ptr<const std::function<void()>> listener;
    {
        std::lock_guard lock(listenerMutex_);
        listener = listener_;
    }
    if (listener)
        (*listener)();
}

} // namespace orbiscribe
