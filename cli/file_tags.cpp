// Tags of sorvex-upmix's inputs: which reader a file's format takes, and the strings libsndfile
// reads of the other formats.
#include "cli/file_tags.h"

#include "cli/chained_sources.h"
#include "cli/file_bytes.h"
#include "cli/tag_formats.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvex::cli
{
namespace
{

// libsndfile's strings of the formats read through it, under their Vorbis comment names.
const std::pair<int, const char*> kSoundFileStrings[] = {
    {SF_STR_TITLE, "TITLE"},         {SF_STR_ARTIST, "ARTIST"},
    {SF_STR_ALBUM, "ALBUM"},         {SF_STR_DATE, "DATE"},
    {SF_STR_GENRE, "GENRE"},         {SF_STR_COMMENT, "COMMENT"},
    {SF_STR_COPYRIGHT, "COPYRIGHT"}, {SF_STR_SOFTWARE, "ENCODER"},
    {SF_STR_LICENSE, "LICENSE"},     {SF_STR_TRACKNUMBER, "TRACKNUMBER"},
};

// An MP3, known by an ID3v2 tag or a layer III frame header: libsndfile's libmpg123 prints its
// own warnings on opening one, which a quiet run must not show, so its ID3 strings are not read.
bool IsMpegFile(const std::string& path)
{
    uint8_t head[4] = {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(head), sizeof head)) { return false; }
    return StartsAsMpeg(head);
}

void ReadSoundFileStrings(const std::string& path, FileTags& tags)
{
    if (IsMpegFile(path)) { return; }
    SF_INFO info{};
    SNDFILE* const file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) { return; }
    for (const auto& [kind, name] : kSoundFileStrings) {
        const char* const text = sf_get_string(file, kind);
        if (text != nullptr && *text != '\0') { tags.comments.emplace_back(name, AsUtf8(text)); }
    }
    sf_close(file);
}

} // namespace

// Text as it stands when it is UTF-8, else read as Latin-1 (what most INFO writers meant).
std::string AsUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!valid) { break; }
        i += length;
    }
    if (i == text.size()) { return text; }
    std::string converted;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            converted += c;
        } else {
            converted += static_cast<char>(0xC0 | byte >> 6);
            converted += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return converted;
}

std::string ReadFileTags(const std::string& path, uint32_t rate, FileTags& tags)
{
    tags = FileTags{};
    tags.rate = rate;
    // Standard input redirected from a file is that file again. Opening a FIFO would wait for a
    // writer that has gone: only a regular file is opened, and never so that it waits.
    const std::string name = path == "-" ? "/dev/stdin" : path;
    struct stat status {
    };
    if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) { return ""; }
    const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) { return SystemFailure("cannot read its tags"); }
    uint8_t head[12] = {};
    std::string failure;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        ReadAt(descriptor, head, sizeof head, 0)) {
        const bool wave = std::memcmp(head + 8, "WAVE", 4) == 0;
        if (std::memcmp(head, "fLaC", 4) == 0) {
            failure = ReadFlacTags(name, tags);
        } else if (wave &&
                   (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0)) {
            failure = ReadWavTags(descriptor, std::memcmp(head, "RF64", 4) == 0, tags);
        } else {
            ReadSoundFileStrings(name, tags);
        }
    }
    close(descriptor);
    return failure;
}

} // namespace sorvex::cli
