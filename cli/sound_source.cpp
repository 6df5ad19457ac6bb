// libsndfile input of sorvex-upmix.
#include "cli/sound_source.h"

#include "cli/chained_sources.h"
#include "cli/channel_positions.h"
#include "cli/pcm_packing.h"
#include "cli/pipe_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvex::cli
{
namespace
{

struct SampleFormatRow {
    int subformat;
    uint16_t bits; // 0: no width we can keep
    bool isFloat;
    const char* name;
};

// Integer PCM keeps its width; companded and compressed formats carry 16-bit samples; widths the
// object does not take (12, 20, variable) need --bits.
const SampleFormatRow kSampleFormats[] = {
    {SF_FORMAT_PCM_S8, 8, false, "8-bit PCM"},
    {SF_FORMAT_PCM_U8, 8, false, "8-bit PCM"},
    {SF_FORMAT_PCM_16, 16, false, "16-bit PCM"},
    {SF_FORMAT_PCM_24, 24, false, "24-bit PCM"},
    {SF_FORMAT_PCM_32, 32, false, "32-bit PCM"},
    {SF_FORMAT_FLOAT, 32, true, "32-bit float"},
    {SF_FORMAT_DOUBLE, 32, true, "64-bit float"},
    {SF_FORMAT_ULAW, 16, false, "u-law"},
    {SF_FORMAT_ALAW, 16, false, "A-law"},
    {SF_FORMAT_IMA_ADPCM, 16, false, "IMA ADPCM"},
    {SF_FORMAT_MS_ADPCM, 16, false, "MS ADPCM"},
    {SF_FORMAT_GSM610, 16, false, "GSM 6.10"},
    {SF_FORMAT_VOX_ADPCM, 16, false, "VOX ADPCM"},
    {SF_FORMAT_G721_32, 16, false, "G.721"},
    {SF_FORMAT_G723_24, 16, false, "G.723"},
    {SF_FORMAT_G723_40, 16, false, "G.723"},
    {SF_FORMAT_DWVW_12, 0, false, "DWVW 12-bit"},
    {SF_FORMAT_DWVW_16, 16, false, "DWVW 16-bit"},
    {SF_FORMAT_DWVW_24, 24, false, "DWVW 24-bit"},
    {SF_FORMAT_DWVW_N, 0, false, "DWVW variable-width"},
    {SF_FORMAT_DPCM_8, 8, false, "8-bit DPCM"},
    {SF_FORMAT_DPCM_16, 16, false, "16-bit DPCM"},
    {SF_FORMAT_VORBIS, 16, false, "Vorbis"},
    {SF_FORMAT_OPUS, 16, false, "Opus"},
    {SF_FORMAT_ALAC_16, 16, false, "16-bit ALAC"},
    {SF_FORMAT_ALAC_20, 0, false, "20-bit ALAC"},
    {SF_FORMAT_ALAC_24, 24, false, "24-bit ALAC"},
    {SF_FORMAT_ALAC_32, 32, false, "32-bit ALAC"},
    {SF_FORMAT_MPEG_LAYER_III, 16, false, "MPEG layer III"},
};

// More than libsndfile's log of one handle holds.
constexpr std::size_t kLogBytes = 4096;

// libsndfile's own texts for a header it cannot use ("Channel count is zero.") name its
// internals; only "not recognised" is worth passing on as it is.
std::string OpenFailure(bool seekable)
{
    const int error = sf_error(nullptr);
    // libsndfile has no public code for it, only its text.
    if (std::strstr(sf_strerror(nullptr), "malloc") != nullptr) { return "out of memory"; }
    if (error == SF_ERR_UNRECOGNISED_FORMAT) {
        return std::string("unknown or damaged sound file format (") + sf_strerror(nullptr) + ")";
    }
    if (error == SF_ERR_SYSTEM) { return sf_strerror(nullptr); }
    if (!seekable) {
        // libsndfile's FLAC decoder needs to seek, which a pipe cannot.
        return std::string("cannot be read as it arrives (") + sf_strerror(nullptr) +
               "); FLAC and some other formats need a seekable file";
    }
    return "damaged sound file: its header does not describe a stream that can be read";
}

// The speaker mask of the positions a file declares, or 0 when it declares none, or positions a
// mask cannot carry (a mono or ambisonic channel, one twice, an order other than the bits').
uint32_t DeclaredChannelMask(SNDFILE* file, uint16_t channels)
{
    if (channels == 0) { return 0; }
    std::vector<int> map(channels);
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) != SF_TRUE) {
        return 0;
    }
    uint32_t mask = 0;
    uint32_t previous = 0;
    for (const int position : map) {
        const uint32_t bit = SpeakerOfPosition(position);
        if (bit <= previous) { return 0; }
        mask |= bit;
        previous = bit;
    }
    return mask;
}

// Where libsndfile's log keeps the length a header gives, in bytes of data (less the chunk's own
// header) or in frames.
struct ClaimedLengthLine {
    int container;
    const char* prefix;
    bool inBytes;
    long long headerBytes;
};
const ClaimedLengthLine kClaimedLengthLines[] = {
    {SF_FORMAT_WAV, "\ndata : ", true, 0},
    {SF_FORMAT_W64, "\ndata : ", true, 24},
    {SF_FORMAT_RF64, "'ds64' chunk of ", false, 0},
    {SF_FORMAT_AIFF, "Frame count read from 'COMM' chunk (", false, 0},
};
// The size field of a stream written where its length was not known.
constexpr long long kUnknownLength = 0xFFFFFFFF;

class CFileSource final : public CSoundSource
{
public:
    CFileSource(SNDFILE* opened, const InputDescription& description)
        : file(opened), info(description)
    {
    }
    ~CFileSource() override { sf_close(file); }

    const InputDescription& Describe() const override { return info; }

    std::string Read(int32_t* samples, uint32_t frames, uint32_t& got) override
    {
        sf_count_t count = 0;
        if (info.isFloat) {
            floats.resize(std::size_t{frames} * info.channels);
            count = sf_readf_float(file, floats.data(), frames);
            const std::size_t values =
                static_cast<std::size_t>(std::max<sf_count_t>(count, 0)) * info.channels;
            for (std::size_t i = 0; i < values; ++i) {
                samples[i] = FloatToSample(floats[i]);
            }
        } else {
            count = sf_readf_int(file, samples, frames);
        }
        return Counted(count, got);
    }

    std::string ReadFloat(float* samples, uint32_t frames, uint32_t& got) override
    {
        return Counted(sf_readf_float(file, samples, frames), got);
    }

    std::string ReadDouble(double* samples, uint32_t frames, uint32_t& got) override
    {
        return Counted(sf_readf_double(file, samples, frames), got);
    }

    std::string EndNote() const override
    {
        if (readsFirstPartOnly) {
            return "warning: a chained Ogg stream, of which libsndfile reads only the first part; "
                   "the rest was not read";
        }
        const int64_t claimed = std::max(info.frames, claimedFrames);
        if (claimed < 0 || framesRead >= static_cast<uint64_t>(claimed)) { return ""; }
        return "warning: the file ends early: " + std::to_string(framesRead) + " of the " +
               std::to_string(claimed) + " frames its header gives were read";
    }

    // libsndfile reads only the first part of the chain the file is.
    void ReadsFirstPartOnly() { readsFirstPartOnly = true; }

    // The frames the header of a cut-off file gives: libsndfile shortens the length to what the
    // file holds and only says so in its log. frameBytes is 0 for samples of no fixed size.
    void ReadClaimedLength(int container, uint32_t frameBytes)
    {
        std::vector<char> log(kLogBytes + 1, '\0');
        sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(kLogBytes));
        const std::string text = log.data();
        for (const ClaimedLengthLine& line : kClaimedLengthLines) {
            if (line.container != container || (line.inBytes && frameBytes == 0)) { continue; }
            const std::string::size_type at = text.find(line.prefix);
            if (at == std::string::npos) { continue; }
            const long long value = std::atoll(text.c_str() + at + std::strlen(line.prefix));
            // A writer that could not seek back leaves a placeholder, not a length.
            if (value <= line.headerBytes || value == kUnknownLength) { continue; }
            claimedFrames = line.inBytes ? (value - line.headerBytes) / frameBytes : value;
        }
    }

private:
    // The frames a read gave, or the reason it failed.
    std::string Counted(sf_count_t count, uint32_t& got)
    {
        got = static_cast<uint32_t>(std::max<sf_count_t>(count, 0));
        // A decoder may return part of a read with the error set and clear it on the next
        // call, so every read is checked, not only the one that returns nothing.
        if (sf_error(file) != SF_ERR_NO_ERROR) {
            got = 0;
            return "read failed at frame " +
                   std::to_string(framesRead +
                                  static_cast<uint64_t>(std::max<sf_count_t>(count, 0))) +
                   ": " + sf_strerror(file);
        }
        framesRead += got;
        return "";
    }

    SNDFILE* file;
    InputDescription info;
    std::vector<float> floats;
    uint64_t framesRead = 0;
    int64_t claimedFrames = -1;
    bool readsFirstPartOnly = false;
};

// True when the Ogg file is a chain: a stream that begins after another has (a page that begins
// a stream after one that does not). Only the pages' headers are read.
bool IsChainedOgg(int descriptor)
{
    constexpr std::size_t kPageHeaderBytes = 27;
    constexpr uint8_t kBeginsStream = 0x02;
    off_t at = 0;
    bool inStream = false;
    for (;;) {
        uint8_t header[kPageHeaderBytes + 255];
        const ssize_t got = pread(descriptor, header, sizeof header, at);
        if (got < static_cast<ssize_t>(kPageHeaderBytes) || std::memcmp(header, "OggS", 4) != 0) {
            return false;
        }
        const bool begins = (header[5] & kBeginsStream) != 0;
        if (begins && inStream) { return true; }
        inStream = inStream || !begins;
        const std::size_t segments = header[26];
        if (got < static_cast<ssize_t>(kPageHeaderBytes + segments)) { return false; }
        off_t payload = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            payload += header[kPageHeaderBytes + i];
        }
        at += static_cast<off_t>(kPageHeaderBytes + segments) + payload;
    }
}

// libsndfile stops at the end of the first part of a joined MP3 or a chained Ogg Vorbis stream,
// and its libmpg123 prints its own warnings; readers of their own go on to the end, quietly.
// Known by their first bytes: an ID3v2 tag or a layer III frame header, and an Ogg page whose
// first packet is Vorbis's identification header. Null with reason empty for any other file,
// and for one the readers refuse, which libsndfile then reads as it can.
std::unique_ptr<CSoundSource> OpenChainedSource(int descriptor, std::string& reason)
{
    uint8_t head[64] = {};
    const ssize_t got = pread(descriptor, head, sizeof head, 0);
    if (got < 4) { return nullptr; }
    const bool mpeg = StartsAsMpeg(head);
    const std::string text(reinterpret_cast<const char*>(head), static_cast<std::size_t>(got));
    const bool vorbis = text.compare(0, 4, "OggS") == 0 &&
                        text.find(std::string("\x01vorbis", 7)) != std::string::npos;
    if (!mpeg && !vorbis) { return nullptr; }
    const int own = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    std::string refusal;
    std::unique_ptr<CSoundSource> source =
        vorbis ? OpenVorbisSource(own, refusal) : OpenMpegSource(own, refusal);
    // The two descriptors share their position, which libsndfile then reads from the start.
    if (source == nullptr) { lseek(descriptor, 0, SEEK_SET); }
    return source;
}

// The descriptor to read path from: the file's, standard input's for "-", or for a pipe, FIFO or
// process substitution a spool of everything it held, so that every format reads from it as from
// its file and its header's length can be held against what arrived. spooled tells the last.
// -1 with reason set on failure.
int OpenInput(const std::string& path, bool& spooled, std::string& reason)
{
    int descriptor = 0;
    if (path != "-") {
        descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            reason = std::strerror(errno);
            return -1;
        }
    }
    struct stat status {
    };
    const bool known = fstat(descriptor, &status) == 0;
    if (known && S_ISDIR(status.st_mode)) {
        close(descriptor);
        reason = "is a folder, not a sound file";
        return -1;
    }
    spooled = known && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    if (!spooled) { return descriptor; }
    const int spool = SpoolPipe(descriptor, reason);
    if (path != "-") { close(descriptor); }
    return spool;
}

// What libsndfile tells of a file it opened.
InputDescription DescribeInput(SNDFILE* file, const SF_INFO& info)
{
    InputDescription description;
    description.rate = static_cast<uint32_t>(info.samplerate);
    description.channels = static_cast<uint16_t>(info.channels);
    // A pipe's header may give a length it cannot prove; only a seekable file's is trusted, and
    // FLAC without a sample count reads as the largest count.
    description.frames = info.seekable && info.frames != SF_COUNT_MAX ? info.frames : -1;
    description.channelMask = DeclaredChannelMask(file, description.channels);
    description.sampleFormat = "an unknown sample format";
    const int subformat = info.format & SF_FORMAT_SUBMASK;
    for (const SampleFormatRow& row : kSampleFormats) {
        if (row.subformat == subformat) {
            description.bits = row.bits;
            description.isFloat = row.isFloat;
            description.isDouble = subformat == SF_FORMAT_DOUBLE;
            description.sampleFormat = row.name;
            break;
        }
    }
    return description;
}

// The file on descriptor through libsndfile, which closes the descriptor it owns when the open
// fails. Null with reason set on failure.
std::unique_ptr<CSoundSource> OpenFileSource(int descriptor, bool ownsDescriptor, bool seekable,
                                             std::string& reason)
{
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(descriptor, SFM_READ, &info, ownsDescriptor ? SF_TRUE : SF_FALSE);
    if (file == nullptr) {
        reason = OpenFailure(seekable);
        return nullptr;
    }
    const InputDescription description = DescribeInput(file, info);
    auto source = std::make_unique<CFileSource>(file, description);
    if (seekable && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG &&
        IsChainedOgg(descriptor)) {
        source->ReadsFirstPartOnly();
    }
    // Only uncompressed samples have a fixed size to turn the header's bytes into frames.
    const int subformat = info.format & SF_FORMAT_SUBMASK;
    const bool fixedSize = subformat == SF_FORMAT_PCM_S8 || subformat == SF_FORMAT_PCM_U8 ||
                           subformat == SF_FORMAT_PCM_16 || subformat == SF_FORMAT_PCM_24 ||
                           subformat == SF_FORMAT_PCM_32 || subformat == SF_FORMAT_FLOAT ||
                           subformat == SF_FORMAT_DOUBLE;
    if (info.seekable) {
        const uint32_t sampleBytes = subformat == SF_FORMAT_DOUBLE ? 8u : description.bits / 8u;
        source->ReadClaimedLength(info.format & SF_FORMAT_TYPEMASK,
                                  fixedSize ? sampleBytes * description.channels : 0);
    }
    return source;
}

} // namespace

std::string CSoundSource::ReadDouble(double* samples, uint32_t frames, uint32_t& got)
{
    std::vector<float> values(std::size_t{frames} * Describe().channels);
    const std::string reason = ReadFloat(values.data(), frames, got);
    std::copy_n(values.data(), std::size_t{got} * Describe().channels, samples);
    return reason;
}

std::string CSoundSource::ReadFloat(float* samples, uint32_t frames, uint32_t& got)
{
    std::vector<int32_t> values(std::size_t{frames} * Describe().channels);
    const std::string reason = Read(values.data(), frames, got);
    for (std::size_t i = 0; i < std::size_t{got} * Describe().channels; ++i) {
        samples[i] = SampleToFloat(values[i]);
    }
    return reason;
}

std::unique_ptr<CSoundSource> OpenSoundFile(const std::string& path, std::string& reason)
{
    bool spooled = false;
    const int descriptor = OpenInput(path, spooled, reason);
    if (descriptor < 0) { return nullptr; }
    const bool seekable = lseek(descriptor, 0, SEEK_CUR) >= 0;
    // Standard input stays open for the process; a file's descriptor (or the spool) goes with the
    // source.
    const bool ownsDescriptor = path != "-" || spooled;
    if (seekable) {
        std::unique_ptr<CSoundSource> chained = OpenChainedSource(descriptor, reason);
        if (chained != nullptr || !reason.empty()) {
            if (ownsDescriptor) { close(descriptor); }
            return chained;
        }
    }
    return OpenFileSource(descriptor, ownsDescriptor, seekable, reason);
}

} // namespace sorvex::cli
