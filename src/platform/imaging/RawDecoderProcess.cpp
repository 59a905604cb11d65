// Camera raw files through the decoder process: LibRaw never runs inside the program.
#include "platform/imaging/detail/RawDecoderProcess.h"

#include "platform/imaging/RawDecoders.h"

#include "platform/imaging/ImageExceptions.h"
#include "platform/imaging/detail/Decoders.h"
#include "platform/imaging/detail/ImageFile.h"
#include "platform/imaging/detail/JpegReader.h"
#include "platform/io/DescriptorIO.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

extern char **environ;

namespace orbiscribe::detail {

namespace {

#ifndef ORBISCRIBE_RAW_DECODER_IN_PROCESS
/// A file descriptor closed with this object.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : fd_(fd)
    {}
    Descriptor(Descriptor &&other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() { *this = Descriptor(); }

private:
    int fd_ = -1;
};

/// The input in an anonymous in-memory file the process reads as its standard input: nothing
/// is written to a pipe, so a process that dies early cannot stop the program with SIGPIPE.
Descriptor inputFile(std::optional<std::span<const std::uint8_t>> input)
{
    if (!input)
        return Descriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Descriptor file(::memfd_create("orbiscribe-raw-input", MFD_CLOEXEC));
    if (!file)
        return file;
    if (writeAll(file.get(), std::as_bytes(*input)))
        return {};
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        return {};
    return file;
}

/// The decoder processes started and not yet reaped, so that the program's end can end them;
/// once it has, none starts. Never destroyed: a worker may still start one while main's statics
/// go.
struct RunningDecoders
{
    std::mutex mutex;
    std::vector<pid_t> processes;
    bool ended = false;
};

RunningDecoders &runningDecoders()
{
    static RunningDecoders *const running = new RunningDecoders;
    return *running;
}

/// A started decoder process: ended (if still running) and reaped with this object.
class DecoderProcess
{
public:
    DecoderProcess(pid_t pid, Descriptor output)
        : pid_(pid)
        , output_(std::move(output))
    {
        RunningDecoders &running = runningDecoders();
        std::lock_guard lock(running.mutex);
        running.processes.push_back(pid_);
        // Started while the program ended: it goes at once.
        if (running.ended)
            ::kill(pid_, SIGKILL);
    }
    DecoderProcess(const DecoderProcess &) = delete;
    DecoderProcess &operator=(const DecoderProcess &) = delete;
    ~DecoderProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    /// Reads exactly `size` bytes of the reply by the deadline; false when the process closed
    /// its output early, failed or ran out of time.
    bool read(void *into, std::size_t size, std::chrono::steady_clock::time_point deadline)
    {
        auto *bytes = static_cast<char *>(into);
        while (size > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready{output_.get(), POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(
                                                     left.count(), 60'000)));
            if (polled < 0 && errno != EINTR)
                return false;
            if (polled <= 0)
                continue;
            const ssize_t count = ::read(output_.get(), bytes, size);
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (count <= 0)
                return false;
            bytes += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

    /// True when the process wrote nothing more and ended well, by the deadline.
    bool finishes(std::chrono::steady_clock::time_point deadline)
    {
        char extra = 0;
        if (read(&extra, 1, deadline))
            return false; // more than the reply said
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Its output is closed: the process has ended or is about to.
        const int status = wait();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int wait()
    {
        {
            // Out of the list before it is reaped, so that its number, free again, is never
            // signalled as a decoder's.
            RunningDecoders &running = runningDecoders();
            std::lock_guard lock(running.mutex);
            std::erase(running.processes, pid_);
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

    pid_t pid_;
    Descriptor output_;
};

/// Starts `program` with the input file as its standard input and a pipe as its standard
/// output; its error output goes nowhere. posix_spawn rather than fork: the program has
/// threads, and only exec is safe in a forked copy of it.
std::optional<DecoderProcess> start(const std::filesystem::path &program,
                                    const std::vector<std::string> &arguments,
                                    const Descriptor &input)
{
    {
        RunningDecoders &running = runningDecoders();
        std::lock_guard lock(running.mutex);
        if (running.ended)
            return std::nullopt;
    }
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    Descriptor readEnd(pipeEnds[0]);
    Descriptor writeEnd(pipeEnds[1]);
    // The process writes as it likes; only our end waits without blocking.
    ::fcntl(writeEnd.get(), F_SETFL, 0);

    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    ::posix_spawn_file_actions_adddup2(&actions, input.get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of the program's open files reaches the process.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // The process starts with default signal handling and no blocked signals, whatever the
    // calling thread has.
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argumentStrings;
    argumentStrings.push_back(program.filename().string());
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &argument : argumentStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    return std::optional<DecoderProcess>(std::in_place, pid, std::move(readEnd));
}

#else
/// A reply held whole in memory, from a decoder that ran in this process.
class HeldReply
{
public:
    HeldReply(std::span<const std::uint8_t> bytes, bool endedWell)
        : rest_(bytes)
        , endedWell_(endedWell)
    {}

    bool read(void *into, std::size_t size, std::chrono::steady_clock::time_point)
    {
        if (size > rest_.size())
            return false;
        std::copy_n(rest_.data(), size, static_cast<std::uint8_t *>(into));
        rest_ = rest_.subspan(size);
        return true;
    }

    bool finishes(std::chrono::steady_clock::time_point) const
    {
        return rest_.empty() && endedWell_;
    }

private:
    std::span<const std::uint8_t> rest_;
    bool endedWell_;
};
#endif

/// Reads and checks a decoder's reply from `source` (a DecoderProcess or a HeldReply).
template <typename Source>
std::expected<RawDecoderReply, ImageError>
readReply(Source &source, std::chrono::steady_clock::time_point deadline,
          std::span<const int> acceptedTypes, const RawDecoderShare &share)
{
    RawDecoderReplyHeader header;
    // A decoder that ends before its answer is whole stopped on the file (a crash, its time up).
    if (!source.read(&header, sizeof header, deadline))
        return std::unexpected(ImageError::decoderStopped);
    if (header.magic != RawDecoderReplyHeader::expectedMagic)
        return std::unexpected(ImageError::unreadable);
    if (header.status != 0) {
        const int error = header.status - 1;
        if (error < 0 || error > static_cast<int>(ImageError::tooLarge))
            return std::unexpected(ImageError::unreadable);
        return std::unexpected(static_cast<ImageError>(error));
    }
    if (header.rows <= 0 || header.cols <= 0)
        return std::unexpected(ImageError::unreadable);
    if (std::uint64_t(header.rows) * std::uint64_t(header.cols) > maxImagePixels)
        return std::unexpected(ImageError::tooLarge);

    RawDecoderReply reply;
    reply.size = cv::Size(header.cols, header.rows);
    reply.orientation = header.orientation >= 1 && header.orientation <= 8 ? header.orientation : 1;
    if (header.type != 0) {
        if (std::ranges::find(acceptedTypes, header.type) == acceptedTypes.end())
            return std::unexpected(ImageError::unreadable);
        reply.jpeg = header.type == RawDecoderReplyHeader::jpegBytes;
        if (reply.jpeg && header.rows != 1)
            return std::unexpected(ImageError::unreadable);
        // Counted before anything is allocated for it; the process waits meanwhile, and the
        // time spent waiting for room is not the process's.
        if (share) {
            const auto left = deadline - std::chrono::steady_clock::now();
            reply.share = std::make_shared<DecodeMemoryLease>(share(header));
            deadline = std::chrono::steady_clock::now() + left;
        }
        try {
            reply.pixels.create(header.rows, header.cols, reply.jpeg ? CV_8UC1 : header.type);
        } catch (const cv::Exception &) {
            return std::unexpected(ImageError::outOfMemory);
        } catch (const std::bad_alloc &) {
            return std::unexpected(ImageError::outOfMemory);
        }
        if (!source.read(reply.pixels.data, reply.pixels.total() * reply.pixels.elemSize(),
                         deadline))
            return std::unexpected(ImageError::decoderStopped);
    }
    if (!source.finishes(deadline))
        return std::unexpected(ImageError::unreadable);
    return reply;
}

} // namespace

std::expected<RawDecoderReply, ImageError>
runRawDecoder(const std::filesystem::path &program, const std::vector<std::string> &arguments,
              std::optional<std::span<const std::uint8_t>> input,
              std::span<const int> acceptedTypes, std::chrono::milliseconds timeLimit,
              const RawDecoderShare &share)
{
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
#ifdef ORBISCRIBE_RAW_DECODER_IN_PROCESS
    (void)program;
    int exitStatus = 0;
    const std::vector<std::uint8_t> answer = answerRawDecoderRequestInProcess(
        arguments, input.value_or(std::span<const std::uint8_t>()), exitStatus);
    HeldReply held(answer, exitStatus == 0);
    return readReply(held, deadline, acceptedTypes, share);
#else
    const Descriptor inputDescriptor = inputFile(input);
    if (!inputDescriptor)
        return std::unexpected(ImageError::unreadable);
    auto process = start(program, arguments, inputDescriptor);
    if (!process)
        return std::unexpected(ImageError::unreadable);
    return readReply(*process, deadline, acceptedTypes, share);
#endif
}

} // namespace orbiscribe::detail

namespace orbiscribe {

void endRawDecoders()
{
#ifndef ORBISCRIBE_RAW_DECODER_IN_PROCESS
    detail::RunningDecoders &running = detail::runningDecoders();
    std::lock_guard lock(running.mutex);
    running.ended = true;
    for (const pid_t process : running.processes)
        ::kill(process, SIGKILL);
#endif
}

} // namespace orbiscribe

namespace orbiscribe::detail {

const std::filesystem::path &rawDecoderProgram()
{
    static const std::filesystem::path program = [] {
        constexpr const char *name = "orbiscribe-raw-decoder";
        std::error_code error;
        const auto running = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            const auto folder = running.parent_path();
            for (const auto &candidate :
                 {folder / name, folder / ".." / "libexec" / "orbiscribe" / name})
                if (::access(candidate.c_str(), X_OK) == 0)
                    return candidate;
        }
        return std::filesystem::path(ORBISCRIBE_RAW_DECODER_IN_BUILD_TREE);
    }();
    return program;
}

namespace {

/// R,G,B,A made of a preview's pixels, per pixel.
constexpr std::uint64_t rgbaBytesPerPixel = 4;
/// A JPEG decoded to B,G,R beside the R,G,B,A made of it, per pixel.
constexpr std::uint64_t jpegDecodeBytesPerPixel = 3 + 4;

/// A preview's share of the decode memory budget: its pixels beside the R,G,B,A made of them;
/// for an embedded JPEG its bytes, until its own header tells what it decodes to.
std::uint64_t previewShare(const RawDecoderReplyHeader &header)
{
    const auto pixels = std::uint64_t(header.rows) * std::uint64_t(header.cols);
    if (header.type == RawDecoderReplyHeader::jpegBytes)
        return pixels;
    return pixels * (CV_ELEM_SIZE(header.type) + rgbaBytesPerPixel);
}

constexpr std::array<int, 1> sizeOnly = {0};
constexpr std::array<int, 1> developedTypes = {CV_16UC3};
constexpr std::array<int, 3> previewTypes = {CV_8UC3, CV_8UC1, RawDecoderReplyHeader::jpegBytes};

std::expected<RawDecoderReply, ImageError> askDecoder(const std::vector<std::string> &arguments,
                                                      std::span<const int> acceptedTypes,
                                                      const RawDecoderShare &share = {})
{
    return runRawDecoder(rawDecoderProgram(), arguments, std::nullopt, acceptedTypes,
                         rawDecoderTimeLimit, share);
}

/// A preview's reply as 8-bit R,G,B,A, upright; nothing when its JPEG does not decode.
std::expected<std::optional<cv::Mat>, ImageError> previewPicture(RawDecoderReply reply)
{
    if (reply.pixels.empty())
        return std::unexpected(ImageError::unreadable);
    return catchImageExceptions([&]() -> std::expected<std::optional<cv::Mat>, ImageError> {
        cv::Mat rgba;
        if (reply.jpeg) {
            const std::span<const std::uint8_t> bytes(reply.pixels.data, reply.pixels.total());
            // The embedded picture is held to the same pixel budget as any other.
            const auto header = readImageDataHeader(bytes);
            if (!header && header.error() == ImageError::tooLarge)
                return std::unexpected(header.error());
            if (!header && header.error() == ImageError::damaged)
                return std::optional<cv::Mat>();
            // Its share grows to what it decodes to, waiting for room afresh.
            if (reply.share && header) {
                reply.share.reset();
                reply.share = std::make_shared<DecodeMemoryLease>(
                    bytes.size() + std::uint64_t(header->width) * std::uint64_t(header->height) *
                                       jpegDecodeBytesPerPixel);
            }
            const auto bgr = decodeJpeg(bytes, JpegChannels::blueGreenRed);
            if (!bgr)
                return std::optional<cv::Mat>();
            cv::cvtColor(*bgr, rgba, cv::COLOR_BGR2RGBA);
        } else {
            cv::cvtColor(reply.pixels, rgba,
                         reply.pixels.channels() == 3 ? cv::COLOR_RGB2RGBA : cv::COLOR_GRAY2RGBA);
        }
        return std::optional(applyOrientation(std::move(rgba), reply.orientation));
    });
}

/// Asks for a preview; an embedded JPEG that does not decode is replaced by a development, as
/// a file without a preview gets.
std::expected<cv::Mat, ImageError>
preview(const std::function<std::expected<RawDecoderReply, ImageError>(int)> &ask,
        int minimumWidth)
{
    for (const int width : {minimumWidth, std::numeric_limits<int>::max()}) {
        auto reply = ask(width);
        if (!reply)
            return std::unexpected(reply.error());
        auto picture = previewPicture(std::move(*reply));
        if (!picture)
            return std::unexpected(picture.error());
        if (*picture)
            return std::move(**picture);
    }
    return std::unexpected(ImageError::unreadable);
}

} // namespace

std::expected<ImageFileHeader, ImageError> readRawFileHeader(const std::filesystem::path &path)
{
    auto reply = askDecoder({"size", "0", path.string()}, sizeOnly);
    if (!reply)
        return std::unexpected(reply.error());
    if (!reply->pixels.empty())
        return std::unexpected(ImageError::unreadable);
    return ImageFileHeader{ImageFileFormat::raw, reply->size.width, reply->size.height, 1};
}

std::expected<cv::Mat, ImageError> decodeRawFile(const std::filesystem::path &path)
{
    auto developed = askDecoder({"develop", "0", path.string()}, developedTypes);
    if (!developed)
        return std::unexpected(developed.error());
    if (developed->pixels.empty())
        return std::unexpected(ImageError::unreadable);
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        return toWorkingFormat(developed->pixels, /*fromBGR=*/false);
    });
}

std::expected<ImageSamples, ImageError> decodeRawSamples(const std::filesystem::path &path)
{
    auto developed = askDecoder({"develop", "0", path.string()}, developedTypes);
    if (!developed)
        return std::unexpected(developed.error());
    if (developed->pixels.empty())
        return std::unexpected(ImageError::unreadable);
    return ImageSamples{std::move(developed->pixels), 65535};
}

std::expected<cv::Mat, ImageError> decodeRawPreview(const std::filesystem::path &path,
                                                    int minimumWidth)
{
    return preview(
        [&](int width) {
            return askDecoder({"preview", std::to_string(width), path.string()}, previewTypes,
                              previewShare);
        },
        minimumWidth);
}

std::expected<cv::Mat, ImageError> decodeRawData(std::span<const std::uint8_t> data,
                                                 int minimumPreviewWidth)
{
    return preview(
        [&](int width) {
            return runRawDecoder(rawDecoderProgram(), {"data", std::to_string(width)}, data,
                                 previewTypes, rawDecoderTimeLimit, previewShare);
        },
        minimumPreviewWidth);
}

} // namespace orbiscribe::detail
