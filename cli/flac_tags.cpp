// The tags of a FLAC stream, Vorbis comments and pictures, read through libFLAC and written into
// the output's metadata in place.
#include "cli/file_bytes.h"
#include "cli/tag_formats.h"

#include <FLAC/metadata.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sorvex::cli
{
namespace
{

// The FLAC channel mask describes the input's channels, not the output's.
constexpr char kMaskName[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";

// A FLAC metadata block holds at most 2^24 - 1 bytes.
constexpr uint32_t kMostFlacBlockBytes = (1u << 24) - 1;

// Padding left after the carried tags, so a tagger can add to them in place, as flac does.
constexpr uint32_t kSparePaddingBytes = 4096;

struct ChainDeleter {
    void operator()(FLAC__Metadata_Chain* chain) const { FLAC__metadata_chain_delete(chain); }
};
struct IteratorDeleter {
    void operator()(FLAC__Metadata_Iterator* iterator) const
    {
        FLAC__metadata_iterator_delete(iterator);
    }
};
using Chain = std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter>;
using Iterator = std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter>;

void AddComment(const FLAC__StreamMetadata_VorbisComment_Entry& entry, FileTags& tags)
{
    const std::string text(reinterpret_cast<const char*>(entry.entry), entry.length);
    const std::string::size_type equals = text.find('=');
    if (equals == std::string::npos || equals == 0) { return; }
    const std::string name = text.substr(0, equals);
    if (strcasecmp(name.c_str(), kMaskName) == 0) { return; }
    tags.comments.emplace_back(name, text.substr(equals + 1));
}

void AddPicture(const FLAC__StreamMetadata_Picture& picture, FileTags& tags)
{
    TagPicture taken;
    taken.type = static_cast<uint32_t>(picture.type);
    taken.mimeType = picture.mime_type != nullptr ? picture.mime_type : "";
    taken.description =
        picture.description != nullptr ? reinterpret_cast<const char*>(picture.description) : "";
    taken.width = picture.width;
    taken.height = picture.height;
    taken.depth = picture.depth;
    taken.colors = picture.colors;
    taken.data.assign(picture.data, picture.data + picture.data_length);
    tags.pictures.push_back(std::move(taken));
}

} // namespace

std::string ReadFlacTags(const std::string& path, FileTags& tags)
{
    const Chain chain(FLAC__metadata_chain_new());
    const Iterator iterator(FLAC__metadata_iterator_new());
    if (chain == nullptr || iterator == nullptr) { return "out of memory reading its tags"; }
    if (!FLAC__metadata_chain_read(chain.get(), path.c_str())) {
        return std::string("cannot read its FLAC metadata: ") +
               FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain.get())];
    }
    FLAC__metadata_iterator_init(iterator.get(), chain.get());
    do {
        const FLAC__StreamMetadata* const block = FLAC__metadata_iterator_get_block(iterator.get());
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            const FLAC__StreamMetadata_VorbisComment& comments = block->data.vorbis_comment;
            for (uint32_t i = 0; i < comments.num_comments; ++i) {
                AddComment(comments.comments[i], tags);
            }
        } else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
            AddPicture(block->data.picture, tags);
        }
    } while (FLAC__metadata_iterator_next(iterator.get()));
    return "";
}

namespace
{

// libFLAC's input and output on a descriptor, at an offset of its own.
struct DescriptorStream {
    int descriptor = -1;
    int64_t at = 0;
    bool atEnd = false;
};

size_t StreamRead(void* into, size_t size, size_t count, FLAC__IOHandle handle)
{
    auto& stream = *static_cast<DescriptorStream*>(handle);
    if (size == 0 || count == 0) { return 0; }
    ssize_t got = 0;
    do {
        got = pread(stream.descriptor, into, size * count, stream.at);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        stream.atEnd = got == 0;
        return 0;
    }
    stream.at += got;
    return static_cast<size_t>(got) / size;
}

size_t StreamWrite(const void* from, size_t size, size_t count, FLAC__IOHandle handle)
{
    auto& stream = *static_cast<DescriptorStream*>(handle);
    if (!WriteAt(stream.descriptor, from, size * count, static_cast<off_t>(stream.at))) {
        return 0;
    }
    stream.at += static_cast<int64_t>(size * count);
    return count;
}

int StreamSeek(FLAC__IOHandle handle, FLAC__int64 offset, int whence)
{
    auto& stream = *static_cast<DescriptorStream*>(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = stream.at;
    } else if (whence == SEEK_END) {
        struct stat status {
        };
        if (fstat(stream.descriptor, &status) != 0) { return -1; }
        base = status.st_size;
    }
    if (base + offset < 0) { return -1; }
    stream.at = base + offset;
    stream.atEnd = false;
    return 0;
}

FLAC__int64 StreamTell(FLAC__IOHandle handle)
{
    return static_cast<DescriptorStream*>(handle)->at;
}

int StreamEof(FLAC__IOHandle handle)
{
    return static_cast<DescriptorStream*>(handle)->atEnd ? 1 : 0;
}

constexpr FLAC__IOCallbacks kStreamCallbacks = {StreamRead, StreamWrite, StreamSeek,
                                                StreamTell, StreamEof,   nullptr};

// The bytes the tags add to the stream's metadata: the entries of a comment block (a whole block
// when the stream has none) and a block per picture.
uint64_t FlacTagBytes(const FileTags& tags, bool hasCommentBlock)
{
    uint64_t bytes = hasCommentBlock ? 0 : 4 + 4 + std::strlen(FLAC__VENDOR_STRING) + 4;
    for (const auto& [name, value] : tags.comments) {
        bytes += 4 + name.size() + 1 + value.size();
    }
    for (const TagPicture& picture : tags.pictures) {
        bytes +=
            4 + 32 + picture.mimeType.size() + picture.description.size() + picture.data.size();
    }
    return bytes;
}

// Where the audio starts, and whether a comment block is among the metadata blocks before it.
bool FindAudio(int descriptor, off_t& audioStart, off_t& lastHeader, bool& hasComments)
{
    off_t at = 4;
    hasComments = false;
    for (;;) {
        uint8_t head[4];
        if (!ReadAt(descriptor, head, sizeof head, at)) { return false; }
        hasComments = hasComments || (head[0] & 0x7F) == FLAC__METADATA_TYPE_VORBIS_COMMENT;
        const off_t length = off_t{head[1]} << 16 | off_t{head[2]} << 8 | head[3];
        if ((head[0] & 0x80) != 0) {
            lastHeader = at;
            audioStart = at + 4 + length;
            return true;
        }
        at += 4 + length;
    }
}

// Moves the audio up by room bytes and fills the gap with padding blocks, so the stream stays
// valid and libFLAC can write the larger metadata in place.
std::string MakeRoom(int descriptor, uint64_t room)
{
    off_t audioStart = 0;
    off_t lastHeader = 0;
    bool hasComments = false;
    struct stat status {
    };
    if (!FindAudio(descriptor, audioStart, lastHeader, hasComments) ||
        fstat(descriptor, &status) != 0) {
        return "write failed: the FLAC metadata could not be read back";
    }
    const auto shift = static_cast<off_t>(room);
    std::vector<uint8_t> block(1 << 20);
    for (off_t end = status.st_size; end > audioStart;) {
        const auto bytes = static_cast<std::size_t>(std::min<off_t>(end - audioStart, 1 << 20));
        end -= static_cast<off_t>(bytes);
        if (!ReadAt(descriptor, block.data(), bytes, end) ||
            !WriteAt(descriptor, block.data(), bytes, end + shift)) {
            return SystemFailure("write failed");
        }
    }
    uint8_t head[4];
    if (!ReadAt(descriptor, head, 1, lastHeader)) { return SystemFailure("write failed"); }
    head[0] = static_cast<uint8_t>(head[0] & 0x7F);
    if (!WriteAt(descriptor, head, 1, lastHeader)) { return SystemFailure("write failed"); }
    std::fill(block.begin(), block.end(), uint8_t{0});
    for (int64_t at = audioStart, left = shift; left > 0;) {
        // A block of the most bytes would leave less than a header behind: take less.
        int64_t body = std::min<int64_t>(left - 4, kMostFlacBlockBytes);
        if (left - 4 - body > 0 && left - 4 - body < 4) { body -= 4; }
        left -= 4 + body;
        head[0] = static_cast<uint8_t>((left == 0 ? 0x80 : 0) | FLAC__METADATA_TYPE_PADDING);
        head[1] = static_cast<uint8_t>(body >> 16);
        head[2] = static_cast<uint8_t>(body >> 8);
        head[3] = static_cast<uint8_t>(body);
        if (!WriteAt(descriptor, head, 4, at)) { return SystemFailure("write failed"); }
        at += 4;
        for (const int64_t end = at + body; at < end;) {
            const auto bytes = static_cast<std::size_t>(
                std::min<int64_t>(end - at, static_cast<int64_t>(block.size())));
            if (!WriteAt(descriptor, block.data(), bytes, at)) {
                return SystemFailure("write failed");
            }
            at += static_cast<int64_t>(bytes);
        }
    }
    return "";
}

struct BlockDeleter {
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
using Block = std::unique_ptr<FLAC__StreamMetadata, BlockDeleter>;

Block PictureBlock(const TagPicture& picture)
{
    Block block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
    if (block == nullptr) { return block; }
    block->data.picture.type = static_cast<FLAC__StreamMetadata_Picture_Type>(picture.type);
    std::string mimeType = picture.mimeType;
    std::string description = picture.description;
    std::vector<uint8_t> data = picture.data;
    const bool set =
        FLAC__metadata_object_picture_set_mime_type(block.get(), mimeType.data(), true) &&
        FLAC__metadata_object_picture_set_description(
            block.get(), reinterpret_cast<FLAC__byte*>(description.data()), true) &&
        FLAC__metadata_object_picture_set_data(block.get(), data.data(),
                                               static_cast<FLAC__uint32>(data.size()), true);
    if (!set) { return nullptr; }
    block->data.picture.width = picture.width;
    block->data.picture.height = picture.height;
    block->data.picture.depth = picture.depth;
    block->data.picture.colors = picture.colors;
    return block;
}

// The stream's metadata with the tags in: the placeholder padding out, the comments added to its
// comment block (made after STREAMINFO when there is none), the pictures after it, and padding
// at the end to keep the metadata's length, so libFLAC writes it in place.
std::string AddToChain(FLAC__Metadata_Chain* chain, const FileTags& tags)
{
    const Iterator iterator(FLAC__metadata_iterator_new());
    if (iterator == nullptr) { return "out of memory"; }
    FLAC__metadata_iterator_init(iterator.get(), chain);
    while (FLAC__metadata_iterator_next(iterator.get())) {
        if (FLAC__metadata_iterator_get_block_type(iterator.get()) == FLAC__METADATA_TYPE_PADDING) {
            FLAC__metadata_iterator_delete_block(iterator.get(), false);
        }
    }
    FLAC__metadata_iterator_init(iterator.get(), chain);
    bool found = false;
    while (!found && FLAC__metadata_iterator_next(iterator.get())) {
        found = FLAC__metadata_iterator_get_block_type(iterator.get()) ==
                FLAC__METADATA_TYPE_VORBIS_COMMENT;
    }
    if (!found) {
        FLAC__metadata_iterator_init(iterator.get(), chain);
        Block comments(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
        if (comments == nullptr ||
            !FLAC__metadata_iterator_insert_block_after(iterator.get(), comments.get())) {
            return "out of memory";
        }
        comments.release(); // the chain owns it now
    }
    FLAC__StreamMetadata* const commentBlock = FLAC__metadata_iterator_get_block(iterator.get());
    for (const auto& [name, value] : tags.comments) {
        FLAC__StreamMetadata_VorbisComment_Entry entry{};
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(),
                                                                            value.c_str()) ||
            !FLAC__metadata_object_vorbiscomment_append_comment(commentBlock, entry, false)) {
            return "out of memory";
        }
    }
    for (const TagPicture& picture : tags.pictures) {
        Block block = PictureBlock(picture);
        if (block == nullptr ||
            !FLAC__metadata_iterator_insert_block_after(iterator.get(), block.get())) {
            return "out of memory";
        }
        block.release();
    }
    return "";
}

} // namespace

std::string WriteFlacTags(int descriptor, const FileTags& tags)
{
    // What FLAC can hold: comments with a legal name and UTF-8 value (a damaged input's others
    // are left out), and pictures that fit a block (a FLAC input's all do).
    FileTags carried;
    for (const auto& [name, value] : tags.comments) {
        if (FLAC__format_vorbiscomment_entry_name_is_legal(name.c_str()) &&
            FLAC__format_vorbiscomment_entry_value_is_legal(
                reinterpret_cast<const FLAC__byte*>(value.data()),
                static_cast<uint32_t>(value.size()))) {
            carried.comments.emplace_back(name, value);
        }
    }
    for (const TagPicture& picture : tags.pictures) {
        if (32 + picture.mimeType.size() + picture.description.size() + picture.data.size() <=
            kMostFlacBlockBytes) {
            carried.pictures.push_back(picture);
        }
    }
    if (carried.comments.empty() && carried.pictures.empty()) { return ""; }
    off_t audioStart = 0;
    off_t lastHeader = 0;
    bool hasComments = false;
    if (!FindAudio(descriptor, audioStart, lastHeader, hasComments)) {
        return "write failed: the FLAC metadata could not be read back";
    }
    const uint64_t tagBytes = FlacTagBytes(carried, hasComments);
    std::string failure = MakeRoom(descriptor, tagBytes + 4 + kSparePaddingBytes);
    if (!failure.empty()) { return failure; }

    const Chain chain(FLAC__metadata_chain_new());
    if (chain == nullptr) { return "out of memory"; }
    DescriptorStream stream{descriptor, 0, false};
    if (!FLAC__metadata_chain_read_with_callbacks(chain.get(), &stream, kStreamCallbacks)) {
        return "write failed: the FLAC metadata could not be read back";
    }
    failure = AddToChain(chain.get(), carried);
    if (!failure.empty()) { return failure; }
    // The room was made for exactly this much more metadata: padding fills what is left over.
    Block padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
    if (padding == nullptr) { return "out of memory"; }
    padding->length = kSparePaddingBytes;
    const Iterator iterator(FLAC__metadata_iterator_new());
    if (iterator == nullptr) { return "out of memory"; }
    FLAC__metadata_iterator_init(iterator.get(), chain.get());
    while (FLAC__metadata_iterator_next(iterator.get())) {}
    if (!FLAC__metadata_iterator_insert_block_after(iterator.get(), padding.get())) {
        return "out of memory";
    }
    padding.release();
    if (FLAC__metadata_chain_check_if_tempfile_needed(chain.get(), true)) {
        return "write failed: the tags did not fit the room made for them";
    }
    stream = DescriptorStream{descriptor, 0, false};
    if (!FLAC__metadata_chain_write_with_callbacks(chain.get(), true, &stream, kStreamCallbacks)) {
        return std::string("write failed: ") +
               FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(chain.get())];
    }
    return "";
}

} // namespace sorvex::cli
