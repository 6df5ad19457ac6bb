// The output file of sorvex-upmix: libsndfile writing under a temporary name, renamed or copied
// out once complete.
#include "cli/output_file.h"

#include "cli/channel_positions.h"
#include "cli/file_attributes.h"
#include "cli/header_patches.h"
#include "cli/output_formats.h"
#include "cli/pcm_packing.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

namespace sorvex::cli
{
namespace
{

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// libsndfile words a system error as "System error : REASON."; the reason alone is ours.
std::string CreateFailure(int error)
{
    if (sf_error(nullptr) == SF_ERR_SYSTEM && error != 0) {
        return "cannot write: " + SystemReason(error);
    }
    return std::string("cannot write: ") + sf_strerror(nullptr);
}

// A write that libsndfile took less of than it was given: the system's reason, or libsndfile's.
std::string WriteFailure(SNDFILE* file)
{
    return std::string("write failed: ") + (errno != 0 ? SystemReason(errno) : sf_strerror(file));
}

} // namespace

COutputFile::~COutputFile()
{
    Abandon();
}

void COutputFile::Abandon()
{
    if (file != nullptr) { sf_close(file); }
    file = nullptr;
    if (descriptor >= 0) { close(descriptor); }
    descriptor = -1;
    if (stream > STDOUT_FILENO) { close(stream); }
    stream = -1;
    if (!temporary.path.empty()) { unlink(temporary.path.c_str()); }
    ForgetTemporaryFile(temporary);
    temporary = TemporaryFile{};
}

std::string COutputFile::CreateTemporary(const OutputPlan& plan)
{
    if (plan.kind == OutputKind::Stream) {
        std::string reason;
        descriptor = CreateUnlinkedTemporary(reason);
        return reason;
    }
    // In the target's folder, so the final rename stays on one file system; short, so that any
    // name the folder takes leaves room for it.
    const std::string::size_type slash = plan.path.find_last_of('/');
    const std::string pattern =
        (slash == std::string::npos ? "" : plan.path.substr(0, slash + 1)) + "." + kTemporaryName;
    if (!CreateTemporaryFile(pattern, temporary)) {
        const int error = errno;
        return error == ENOENT ? "cannot create a file beside it: its folder does not exist"
                               : "cannot create a file beside it: " + SystemReason(error);
    }
    descriptor = temporary.descriptor;
    return TakeOverAttributes(plan.path, descriptor);
}

std::string COutputFile::Create(const OutputPlan& plan, const NegotiatedOutput& format,
                                bool writeFloat)
{
    path = plan.path;
    channels = format.format.channels;
    channelMask = format.channelMask;
    rate = format.format.rate;
    output = OutputFormatOf(plan.path == "-" ? "" : plan.path);
    if (output == nullptr) { return OutputNameRefusal(plan.path); }
    const std::string refusal = OutputFormatRefusal(*output, format);
    if (!refusal.empty()) { return refusal; }
    // Float goes where samples are stored as they are; FLAC and the coded formats take integers.
    asFloat = writeFloat && !IsFlac() && (output->format & SF_FORMAT_SUBMASK) == 0;
    order.clear();
    if (output->mask == MaskKeeping::VorbisOrder && channels > 2) {
        // The file's channels come in the order of their bits; the format's order is its own.
        for (uint16_t c = 0; c < channels; ++c) {
            const uint32_t bit = VorbisOrderSpeaker(channels, c);
            order.push_back(
                static_cast<uint16_t>(std::bitset<32>(channelMask & (bit - 1)).count()));
        }
    }
    if (plan.kind == OutputKind::Stream) {
        stream = plan.path == "-" ? STDOUT_FILENO : open(plan.path.c_str(), O_WRONLY | O_CLOEXEC);
        if (stream < 0) { return "cannot open it for writing: " + SystemReason(errno); }
    }
    const std::string failure = CreateTemporary(plan);
    if (!failure.empty()) { return failure; }
    return StartSoundFile(format.format);
}

std::string COutputFile::StartSoundFile(const PcmFormat& format)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.rate);
    info.channels = channels;
    info.format = SoundFileFormat(format.bits, *output, asFloat);
    errno = 0;
    file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) { return CreateFailure(errno); }
    // A plain RIFF header whenever the data stays under 4 GiB, RF64 past it.
    if (IsWav()) { sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE); }
    if (IsFlac() && channelMask != 0) { sf_set_string(file, SF_STR_COMMENT, kFlacMaskPlaceholder); }
    return output->mask == MaskKeeping::ChannelMap ? KeepChannelMap() : "";
}

std::string COutputFile::KeepChannelMap()
{
    if (channelMask == 0) { return ""; }
    std::vector<int> map;
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((channelMask & bit) == 0) { continue; }
        const int position = PositionOfSpeaker(bit);
        if (position != SF_CHANNEL_MAP_INVALID) { map.push_back(position); }
    }
    if (map.size() == channels &&
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        return "";
    }
    return std::string(output->name) + " cannot hold the channel positions " +
           MaskText(channelMask) + " (name a .wav output)";
}

bool COutputFile::IsWav() const
{
    return output != nullptr && (output->format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64;
}

bool COutputFile::IsFlac() const
{
    return output != nullptr && (output->format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
}

std::string COutputFile::Write(const int32_t* given, std::size_t frames)
{
    const int32_t* samples = given;
    if (!order.empty()) {
        reordered.resize(frames * channels);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            for (std::size_t c = 0; c < channels; ++c) {
                reordered[frame * channels + c] = given[frame * channels + order[c]];
            }
        }
        samples = reordered.data();
    }
    if (!asFloat) {
        errno = 0;
        return Counted(sf_writef_int(file, samples, static_cast<sf_count_t>(frames)), frames);
    }
    floats.resize(frames * channels);
    for (std::size_t i = 0; i < floats.size(); ++i) {
        floats[i] = SampleToFloat(samples[i]);
    }
    return WriteFloat(floats.data(), frames);
}

std::string COutputFile::WriteFloat(const float* samples, std::size_t frames)
{
    errno = 0;
    return Counted(sf_writef_float(file, samples, static_cast<sf_count_t>(frames)), frames);
}

std::string COutputFile::WriteDouble(const double* samples, std::size_t frames)
{
    errno = 0;
    return Counted(sf_writef_double(file, samples, static_cast<sf_count_t>(frames)), frames);
}

std::string COutputFile::Counted(int64_t written, std::size_t frames)
{
    framesWritten += static_cast<uint64_t>(std::max<sf_count_t>(written, 0));
    if (written == static_cast<sf_count_t>(frames)) { return ""; }
    return WriteFailure(file);
}

std::string COutputFile::WritePcm(const uint8_t* pcm, std::size_t bytes)
{
    errno = 0;
    const auto wanted = static_cast<sf_count_t>(bytes);
    if (sf_write_raw(file, pcm, wanted) == wanted) { return ""; }
    return WriteFailure(file);
}

std::string COutputFile::Commit(const FileTags& tags)
{
    errno = 0;
    // libsndfile writes FLAC's metadata with the first frames; an empty stream needs it too.
    if (IsFlac() && framesWritten == 0) { sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0); }
    const int closed = sf_close(file);
    const int closeErrno = errno;
    file = nullptr;
    if (closed != 0) {
        return std::string("write failed: ") +
               (closeErrno != 0 ? SystemReason(closeErrno) : sf_error_number(closed));
    }
    const std::string checked =
        IsFlac() ? CheckFlacLength(descriptor, framesWritten, closeErrno) : "";
    if (!checked.empty()) { return checked; }
    const std::string patched = IsFlac()  ? PatchFlacChannelMask(descriptor, channelMask)
                                : IsWav() ? PatchWavChannelMask(descriptor, channelMask)
                                          : "";
    if (!patched.empty()) { return patched; }
    // The other formats carry what libsndfile writes of them, which is none of the input's tags.
    const std::string tagged = IsFlac()  ? WriteFlacTags(descriptor, tags)
                               : IsWav() ? WriteWavTags(descriptor, tags, rate)
                                         : "";
    if (!tagged.empty()) { return tagged; }
    if (stream >= 0) {
        const std::string failure = CopyToStream();
        if (!failure.empty()) { return failure; }
    }
    const int descriptorToClose = descriptor;
    descriptor = -1;
    if (close(descriptorToClose) != 0) { return "write failed: " + SystemReason(errno); }
    if (stream >= 0 && stream != STDOUT_FILENO) {
        const int streamToClose = stream;
        stream = -1;
        if (close(streamToClose) != 0) { return "write failed: " + SystemReason(errno); }
    }
    if (!temporary.path.empty()) {
        if (rename(temporary.path.c_str(), path.c_str()) != 0) {
            return "cannot give the file its name: " + SystemReason(errno);
        }
        ForgetTemporaryFile(temporary);
        temporary.path.clear();
    }
    return "";
}

std::string COutputFile::CopyToStream()
{
    std::vector<uint8_t> block(1 << 16);
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(descriptor, block.data(), block.size(), at);
        if (got < 0) {
            if (errno == EINTR) { continue; }
            return "read back failed: " + SystemReason(errno);
        }
        if (got == 0) { return ""; }
        at += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                write(stream, block.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) { continue; }
                return "write failed: " + SystemReason(errno);
            }
            done += put;
        }
    }
}

} // namespace sorvex::cli
