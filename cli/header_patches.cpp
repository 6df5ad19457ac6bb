// The channel mask and the length check of a finished WAV or FLAC file, read and written in
// place.
#include "cli/header_patches.h"

#include "cli/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace sorvex::cli
{
namespace
{

// "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x" and 8 hex digits is 44 bytes, as is "comment=" and the
// 36 bytes of the placeholder.
constexpr char kCommentKey[] = "comment=";
constexpr std::size_t kMaskCommentBytes = 44;

static_assert(sizeof kCommentKey - 1 + sizeof kFlacMaskPlaceholder - 1 == kMaskCommentBytes,
              "the placeholder comment is as long as the mask comment");

} // namespace

std::string PatchWavChannelMask(int descriptor, uint32_t channelMask)
{
    if (channelMask == 0) { return ""; }
    uint8_t header[12];
    if (pread(descriptor, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0) ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        return "write failed: the WAV header could not be read back";
    }
    off_t at = 12;
    // The fmt chunk comes before the data, in the first few hundred bytes.
    for (int chunk = 0; chunk < 16; ++chunk) {
        uint8_t head[10];
        if (pread(descriptor, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) {
            break;
        }
        const uint32_t size = Le32(head + 4);
        const uint16_t tag = static_cast<uint16_t>(head[8] | head[9] << 8);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (tag != 0xFFFE || size < 40) { break; }
            uint8_t mask[4];
            SetLe32(mask, channelMask);
            if (pwrite(descriptor, mask, sizeof mask, at + 8 + 20) != 4) {
                return SystemFailure("write failed");
            }
            return "";
        }
        at += 8 + static_cast<off_t>(size) + (size & 1);
    }
    return "write failed: no WAVE_FORMAT_EXTENSIBLE record to carry the channel mask";
}

std::string CheckFlacLength(int descriptor, uint64_t framesWritten, int closeErrno)
{
    // The encoder writes its last frames at close and then the stream's length into STREAMINFO;
    // libsndfile's close reports neither failing, so a full disk there would pass for success.
    // The length is only written once every frame is, so it proves the stream complete: 36 bits
    // from bit 108 of the STREAMINFO block, after "fLaC" and the block's 4-byte header.
    uint8_t head[26];
    uint64_t length = 0;
    if (pread(descriptor, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        std::memcmp(head, "fLaC", 4) == 0) {
        length = uint64_t{head[21] & 0x0Fu} << 32 | uint64_t{head[22]} << 24 |
                 uint64_t{head[23]} << 16 | uint64_t{head[24]} << 8 | head[25];
    }
    // The field keeps the count's low 36 bits (eight days at 96 kHz).
    if (length == (framesWritten & ((uint64_t{1} << 36) - 1))) { return ""; }
    return std::string("write failed: ") +
           (closeErrno != 0 ? std::string(std::strerror(closeErrno))
                            : "the FLAC encoder could not write the end of the stream");
}

std::string PatchFlacChannelMask(int descriptor, uint32_t channelMask)
{
    if (channelMask == 0) { return ""; }
    // The comment sits in the metadata blocks ahead of the first audio frame.
    std::vector<char> head(8192);
    const ssize_t got = pread(descriptor, head.data(), head.size(), 0);
    const std::string text(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::string::size_type at = text.find(std::string(kCommentKey) + kFlacMaskPlaceholder);
    if (at == std::string::npos) { return "write failed: the FLAC comment could not be found"; }
    char comment[48];
    std::snprintf(comment, sizeof comment, "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x%08X",
                  static_cast<unsigned>(channelMask));
    if (pwrite(descriptor, comment, kMaskCommentBytes, static_cast<off_t>(at)) !=
        static_cast<ssize_t>(kMaskCommentBytes)) {
        return SystemFailure("write failed");
    }
    return "";
}

} // namespace sorvex::cli
