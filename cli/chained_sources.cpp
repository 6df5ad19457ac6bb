// MP3 through libmpg123 and Ogg Vorbis through libvorbisfile, each read to the end of its last
// part.
#include "cli/chained_sources.h"

#include "cli/pcm_packing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mpg123.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace sorvex::cli
{
namespace
{

// Compressed formats are decoded at 16 bits, as libsndfile gives them.
constexpr uint16_t kDecodedBits = 16;

class CMpegSource final : public CSoundSource
{
public:
    CMpegSource(mpg123_handle* opened, int openedDescriptor, const InputDescription& description)
        : handle(opened), descriptor(openedDescriptor), info(description)
    {
    }
    ~CMpegSource() override
    {
        mpg123_close(handle);
        mpg123_delete(handle);
        close(descriptor);
    }
    CMpegSource(const CMpegSource&) = delete;
    CMpegSource& operator=(const CMpegSource&) = delete;

    const InputDescription& Describe() const override { return info; }

    std::string Read(int32_t* samples, uint32_t frames, uint32_t& got) override
    {
        got = 0;
        const std::size_t wanted = std::size_t{frames} * info.channels;
        while (got < frames && !ended) {
            std::size_t bytes = 0;
            const std::size_t room = (wanted - std::size_t{got} * info.channels) * sizeof(float);
            floats.resize(room / sizeof(float));
            const int result = mpg123_read(handle, floats.data(), room, &bytes);
            const std::size_t values = bytes / sizeof(float);
            for (std::size_t i = 0; i < values; ++i) {
                samples[std::size_t{got} * info.channels + i] = FloatToSample(floats[i]);
            }
            got += static_cast<uint32_t>(values / info.channels);
            if (result == MPG123_DONE) {
                ended = true;
            } else if (result == MPG123_NEW_FORMAT) {
                if (!SameFormat()) {
                    return Failure("a later part changes the rate or the channel count");
                }
            } else if (result != MPG123_OK) {
                return Failure(mpg123_strerror(handle));
            }
        }
        framesRead += got;
        return "";
    }

private:
    bool SameFormat()
    {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        return mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK &&
               rate == static_cast<long>(info.rate) && channels == info.channels;
    }

    std::string Failure(const std::string& what) const
    {
        return "read failed at frame " + std::to_string(framesRead) + ": " + what;
    }

    mpg123_handle* handle;
    int descriptor;
    InputDescription info;
    std::vector<float> floats;
    uint64_t framesRead = 0;
    bool ended = false;
};

// libmpg123 before 1.27 needs this once per process, before any handle.
void InitialiseMpg123()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// libvorbisfile reads through these on a descriptor it does not close.
size_t ReadDescriptor(void* data, size_t size, size_t count, void* source)
{
    const int descriptor = *static_cast<int*>(source);
    for (;;) {
        const ssize_t got = read(descriptor, data, size * count);
        if (got >= 0) { return static_cast<size_t>(got) / std::max<size_t>(size, 1); }
        if (errno != EINTR) { return 0; }
    }
}

int SeekDescriptor(void* source, ogg_int64_t offset, int whence)
{
    return lseek(*static_cast<int*>(source), static_cast<off_t>(offset), whence) < 0 ? -1 : 0;
}

long TellDescriptor(void* source)
{
    return static_cast<long>(lseek(*static_cast<int*>(source), 0, SEEK_CUR));
}

class CVorbisSource final : public CSoundSource
{
public:
    CVorbisSource() = default;
    ~CVorbisSource() override
    {
        if (opened) { ov_clear(&file); }
        if (descriptor >= 0) { close(descriptor); }
    }
    CVorbisSource(const CVorbisSource&) = delete;
    CVorbisSource& operator=(const CVorbisSource&) = delete;

    std::string Open(int openedDescriptor)
    {
        descriptor = openedDescriptor;
        const ov_callbacks calls = {ReadDescriptor, SeekDescriptor, nullptr, TellDescriptor};
        if (ov_open_callbacks(&descriptor, &file, nullptr, 0, calls) != 0) {
            return "damaged Ogg Vorbis stream: its headers cannot be read";
        }
        opened = true;
        const vorbis_info* first = ov_info(&file, 0);
        info.rate = static_cast<uint32_t>(first->rate);
        info.channels = static_cast<uint16_t>(first->channels);
        info.bits = kDecodedBits;
        info.sampleFormat = "Vorbis";
        // The parts read are those up to the first that changes the format.
        const long parts = ov_streams(&file);
        int64_t frames = 0;
        for (readableParts = 0; readableParts < parts; ++readableParts) {
            const vorbis_info* part = ov_info(&file, static_cast<int>(readableParts));
            if (part->rate != first->rate || part->channels != first->channels) {
                changedTo = std::to_string(part->channels) + " channels at " +
                            std::to_string(part->rate) + " Hz";
                break;
            }
            frames += ov_pcm_total(&file, static_cast<int>(readableParts));
        }
        info.frames = frames;
        return "";
    }

    const InputDescription& Describe() const override { return info; }

    std::string Read(int32_t* samples, uint32_t frames, uint32_t& got) override
    {
        got = 0;
        while (got < frames && !ended) {
            float** planes = nullptr;
            int part = 0;
            const long count = ov_read_float(&file, &planes, static_cast<int>(frames - got), &part);
            if (count == 0 || part >= readableParts) {
                ended = true;
                break;
            }
            if (count < 0) {
                return "read failed at frame " + std::to_string(framesRead + got) + ": " +
                       (count == OV_HOLE ? "a gap in the Ogg stream (a lost page, or files joined "
                                           "that share a serial number)"
                                         : "damaged Vorbis data");
            }
            for (long n = 0; n < count; ++n) {
                for (uint16_t c = 0; c < info.channels; ++c) {
                    samples[(std::size_t{got} + static_cast<std::size_t>(n)) * info.channels + c] =
                        FloatToSample(planes[c][n]);
                }
            }
            got += static_cast<uint32_t>(count);
        }
        framesRead += got;
        return "";
    }

    std::string EndNote() const override
    {
        if (changedTo.empty()) { return ""; }
        const std::string parts =
            readableParts == 1 ? "part" : std::to_string(readableParts) + " parts";
        return "warning: only the first " + parts + " of the chained stream could be read; the " +
               "next has " + changedTo + ", and it and the rest were not read";
    }

private:
    int descriptor = -1;
    OggVorbis_File file{};
    bool opened = false;
    InputDescription info;
    long readableParts = 0;
    std::string changedTo;
    uint64_t framesRead = 0;
    bool ended = false;
};

} // namespace

bool StartsAsMpeg(const uint8_t* head)
{
    return std::memcmp(head, "ID3", 3) == 0 ||
           (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && ((head[1] >> 1) & 3) == 1);
}

std::unique_ptr<CSoundSource> OpenMpegSource(int descriptor, std::string& reason)
{
    InitialiseMpg123();
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) {
        close(descriptor);
        reason = std::string("cannot decode MP3: ") + mpg123_plain_strerror(error);
        return nullptr;
    }
    // Its own messages would reach the terminal in its words, past --quiet; its failures come
    // back as results instead. Every rate and channel count as float, so none is converted.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (lseek(descriptor, 0, SEEK_SET) != 0 || mpg123_open_fd(handle, descriptor) != MPG123_OK ||
        mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) {
        reason = std::string("damaged MP3: ") + mpg123_strerror(handle);
        mpg123_delete(handle);
        close(descriptor);
        return nullptr;
    }
    InputDescription description;
    description.rate = static_cast<uint32_t>(rate);
    description.channels = static_cast<uint16_t>(channels);
    description.bits = kDecodedBits;
    description.sampleFormat = "MPEG layer III";
    // The first part's length, which a joined file outlasts; for the progress bar only.
    const off_t length = mpg123_length(handle);
    description.frames = length > 0 ? static_cast<int64_t>(length) : -1;
    return std::make_unique<CMpegSource>(handle, descriptor, description);
}

std::unique_ptr<CSoundSource> OpenVorbisSource(int descriptor, std::string& reason)
{
    if (lseek(descriptor, 0, SEEK_SET) != 0) {
        reason = "cannot read from its start: " + std::string(std::strerror(errno));
        close(descriptor);
        return nullptr;
    }
    auto source = std::make_unique<CVorbisSource>();
    reason = source->Open(descriptor);
    if (!reason.empty()) { return nullptr; }
    return source;
}

} // namespace sorvex::cli
