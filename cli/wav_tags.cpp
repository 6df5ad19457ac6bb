// The tags of a WAV: LIST/INFO and the chunks that carry markers and broadcast data, read from
// the input and written into the output with their positions at the output's rate.
#include "cli/file_bytes.h"
#include "cli/tag_formats.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace sorvex::cli
{
namespace
{

// INFO items and the Vorbis comment names of the same meaning (in the sense ffmpeg, sox and
// most taggers give them).
struct InfoName {
    const char* id;
    const char* name;
};

const InfoName kInfoNames[] = {
    {"INAM", "TITLE"},       {"IART", "ARTIST"},       {"IPRD", "ALBUM"},      {"ICRD", "DATE"},
    {"IGNR", "GENRE"},       {"ICMT", "COMMENT"},      {"ICOP", "COPYRIGHT"},  {"ISFT", "ENCODER"},
    {"ITRK", "TRACKNUMBER"}, {"IENG", "ENGINEER"},     {"ITCH", "TECHNICIAN"}, {"IKEY", "KEYWORDS"},
    {"ILNG", "LANGUAGE"},    {"ISBJ", "SUBJECT"},      {"ISRC", "SOURCE"},     {"IMUS", "COMPOSER"},
    {"IMED", "MEDIUM"},      {"ICMS", "COMMISSIONED"},
};

// The WAV chunks carried from a WAV input to a WAV output. The output's own (fmt, data, fact,
// ds64, JUNK, PEAK) are written by libsndfile.
const std::array<const char*, 10> kCarriedChunks = {"bext", "cue ", "smpl", "inst", "iXML",
                                                    "axml", "cart", "_PMX", "id3 ", "ID3 "};

// Chunks larger than this are not carried (no tag is that large; a damaged length might be).
constexpr uint64_t kMostChunkBytes = uint64_t{64} << 20;

const char* VorbisNameOfInfo(const std::string& id)
{
    for (const InfoName& row : kInfoNames) {
        if (id == row.id) { return row.name; }
    }
    return nullptr;
}

// The items of a LIST/INFO body (after its type): each a 4-byte id and NUL-ended text.
void AddInfoItems(const std::vector<uint8_t>& body, FileTags& tags)
{
    std::size_t at = 4;
    while (at + 8 <= body.size()) {
        const std::string id(reinterpret_cast<const char*>(&body[at]), 4);
        const std::size_t size = Le32(&body[at + 4]);
        if (size > body.size() - at - 8) { break; }
        std::string text(reinterpret_cast<const char*>(&body[at + 8]), size);
        text = text.substr(0, text.find('\0'));
        if (!text.empty()) {
            const char* const name = VorbisNameOfInfo(id);
            tags.comments.emplace_back(name != nullptr ? name : id, AsUtf8(text));
        }
        at += 8 + size + (size & 1);
    }
}

bool IsCarriedChunk(const char* id)
{
    return std::any_of(kCarriedChunks.begin(), kCarriedChunks.end(),
                       [id](const char* carried) { return std::memcmp(id, carried, 4) == 0; });
}

} // namespace

std::string ReadWavTags(int descriptor, bool rf64, FileTags& tags)
{
    struct stat status {
    };
    if (fstat(descriptor, &status) != 0) { return SystemFailure("cannot read its tags"); }
    const auto fileBytes = static_cast<uint64_t>(status.st_size);
    uint64_t dataBytes = 0; // RF64: the data chunk's length, from ds64
    uint64_t at = 12;
    while (at + 8 <= fileBytes) {
        uint8_t head[8];
        if (!ReadAt(descriptor, head, sizeof head, static_cast<off_t>(at))) { break; }
        uint64_t size = Le32(head + 4);
        const char* const id = reinterpret_cast<const char*>(head);
        if (rf64 && std::memcmp(id, "data", 4) == 0 && size == 0xFFFFFFFF) { size = dataBytes; }
        const bool wanted = std::memcmp(id, "LIST", 4) == 0 || IsCarriedChunk(id) ||
                            (rf64 && std::memcmp(id, "ds64", 4) == 0);
        if (wanted && size <= kMostChunkBytes && at + 8 + size <= fileBytes) {
            RiffChunk chunk;
            std::memcpy(chunk.id.data(), id, 4);
            chunk.body.resize(static_cast<std::size_t>(size));
            if (!ReadAt(descriptor, chunk.body.data(), chunk.body.size(),
                        static_cast<off_t>(at + 8))) {
                if (errno != 0) { return SystemFailure("cannot read its tags"); }
                break;
            }
            const bool isList = std::memcmp(id, "LIST", 4) == 0 && size >= 4;
            if (std::memcmp(id, "ds64", 4) == 0) {
                dataBytes = size >= 16 ? Le64(&chunk.body[8]) : 0;
            } else if (isList && std::memcmp(chunk.body.data(), "INFO", 4) == 0) {
                AddInfoItems(chunk.body, tags);
            } else if (isList && std::memcmp(chunk.body.data(), "adtl", 4) == 0) {
                tags.chunks.push_back(std::move(chunk));
            } else if (!isList && std::memcmp(id, "LIST", 4) != 0) {
                tags.chunks.push_back(std::move(chunk));
            }
        }
        at += 8 + size + (size & 1);
    }
    return "";
}

namespace
{

uint64_t ScaledPosition(uint64_t position, uint32_t fromRate, uint32_t toRate)
{
    const long double scaled = static_cast<long double>(position) * toRate / fromRate;
    return static_cast<uint64_t>(std::llroundl(scaled));
}

void ScaleLe32(uint8_t* at, uint32_t fromRate, uint32_t toRate)
{
    const uint64_t scaled = ScaledPosition(Le32(at), fromRate, toRate);
    SetLe32(at, static_cast<uint32_t>(std::min<uint64_t>(scaled, 0xFFFFFFFF)));
}

// Every field of a carried chunk that counts samples, at the output's rate: a cue point's
// position and offset, a labelled text's length, a loop's ends and the sample period, the
// broadcast time reference.
RiffChunk AtRate(const RiffChunk& chunk, uint32_t fromRate, uint32_t toRate)
{
    RiffChunk scaled = chunk;
    if (fromRate == toRate || fromRate == 0) { return scaled; }
    std::vector<uint8_t>& body = scaled.body;
    const auto is = [&chunk](const char* id) { return std::memcmp(chunk.id.data(), id, 4) == 0; };
    if (is("cue ") && body.size() >= 4) {
        const std::size_t points = std::min<std::size_t>(Le32(body.data()), (body.size() - 4) / 24);
        for (std::size_t i = 0; i < points; ++i) {
            uint8_t* const point = &body[4 + 24 * i];
            ScaleLe32(point + 4, fromRate, toRate);  // position
            ScaleLe32(point + 20, fromRate, toRate); // sample offset
        }
    } else if (is("LIST")) { // adtl: only ltxt counts samples
        std::size_t at = 4;
        while (at + 8 <= body.size()) {
            const std::size_t size = Le32(&body[at + 4]);
            if (size > body.size() - at - 8) { break; }
            if (std::memcmp(&body[at], "ltxt", 4) == 0 && size >= 8) {
                ScaleLe32(&body[at + 8 + 4], fromRate, toRate);
            }
            at += 8 + size + (size & 1);
        }
    } else if (is("smpl") && body.size() >= 36) {
        SetLe32(&body[8], static_cast<uint32_t>(std::lround(1e9 / toRate)));
        const std::size_t loops = std::min<std::size_t>(Le32(&body[28]), (body.size() - 36) / 24);
        for (std::size_t i = 0; i < loops; ++i) {
            uint8_t* const loop = &body[36 + 24 * i];
            ScaleLe32(loop + 8, fromRate, toRate); // start
            // The end is the loop's last sample: the instant after it is what scales.
            const uint64_t after = ScaledPosition(uint64_t{Le32(loop + 12)} + 1, fromRate, toRate);
            SetLe32(loop + 12, static_cast<uint32_t>(std::min<uint64_t>(
                                   std::max<uint64_t>(after, 1) - 1, 0xFFFFFFFF)));
        }
    } else if (is("bext") && body.size() >= 346) {
        SetLe64(&body[338], ScaledPosition(Le64(&body[338]), fromRate, toRate));
    }
    return scaled;
}

void AppendChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body)
{
    uint8_t head[8];
    std::memcpy(head, id, 4);
    SetLe32(head + 4, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), body.begin(), body.end());
    if ((body.size() & 1) != 0) { out.push_back(0); }
}

// The INFO id of a comment name: the one of the same meaning, or the name itself when it is an
// INFO id (one a WAV input gave); nullptr when INFO has none.
std::string InfoIdOf(const std::string& name)
{
    for (const InfoName& row : kInfoNames) {
        if (strcasecmp(name.c_str(), row.name) == 0) { return row.id; }
    }
    const bool isId =
        name.size() == 4 && name[0] == 'I' && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
    return isId ? name : "";
}

// LIST/INFO of the comments INFO can hold; a name given twice (two artists) is one item with
// the values joined by "; ", as INFO holds each id once.
std::vector<uint8_t> InfoList(const FileTags& tags)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& [name, value] : tags.comments) {
        const std::string id = InfoIdOf(name);
        if (id.empty()) { continue; }
        const auto same = std::find_if(items.begin(), items.end(),
                                       [&id](const auto& item) { return item.first == id; });
        if (same == items.end()) {
            items.emplace_back(id, value);
        } else {
            same->second += "; " + value;
        }
    }
    std::vector<uint8_t> body;
    if (items.empty()) { return body; }
    body = {'I', 'N', 'F', 'O'};
    for (const auto& [id, value] : items) {
        std::vector<uint8_t> text(value.begin(), value.end());
        text.push_back(0);
        AppendChunk(body, id.c_str(), text);
    }
    return body;
}

} // namespace

std::string WriteWavTags(int descriptor, const FileTags& tags, uint32_t outputRate)
{
    std::vector<uint8_t> chunks;
    const std::vector<uint8_t> info = InfoList(tags);
    if (!info.empty()) { AppendChunk(chunks, "LIST", info); }
    for (const RiffChunk& chunk : tags.chunks) {
        const RiffChunk scaled = AtRate(chunk, tags.rate, outputRate);
        const std::string id(scaled.id.begin(), scaled.id.end());
        AppendChunk(chunks, id.c_str(), scaled.body);
    }
    if (chunks.empty()) { return ""; }
    struct stat status {
    };
    uint8_t head[28];
    if (fstat(descriptor, &status) != 0 || !ReadAt(descriptor, head, sizeof head, 0)) {
        return "write failed: the WAV header could not be read back";
    }
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    // A last chunk of odd length (8-bit samples) takes its pad byte first.
    if ((status.st_size & 1) != 0) { chunks.insert(chunks.begin(), 0); }
    const uint64_t riffBytes = static_cast<uint64_t>(status.st_size) + chunks.size() - 8;
    if (!rf64 && riffBytes > 0xFFFFFFFF) {
        return "write failed: its tags would take the WAV past 4 GiB";
    }
    if (!WriteAt(descriptor, chunks.data(), chunks.size(), status.st_size)) {
        return SystemFailure("write failed");
    }
    if (rf64) {
        if (std::memcmp(head + 12, "ds64", 4) != 0) {
            return "write failed: the RF64 header has no ds64 chunk";
        }
        SetLe64(head + 20, riffBytes);
        if (!WriteAt(descriptor, head + 20, 8, 20)) { return SystemFailure("write failed"); }
    } else {
        SetLe32(head + 4, static_cast<uint32_t>(riffBytes));
        if (!WriteAt(descriptor, head + 4, 4, 4)) { return SystemFailure("write failed"); }
    }
    return "";
}

} // namespace sorvex::cli
