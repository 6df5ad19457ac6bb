// What sorvex-upmix keeps of the user's files: the input's tags and pictures in its output, the
// owner, mode, ACL and extended attributes of an output it replaces, and, when a signal ends it,
// nothing of its own behind.
#include "tests/support/scratch_folder.h"
#include "tests/support/test_signals.h"

#include <FLAC/metadata.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <sndfile.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sorvex::test
{
namespace
{

namespace fs = std::filesystem;

using Comments = std::vector<std::pair<std::string, std::string>>;

// How a child is set up before it becomes the tool.
struct ChildSetup {
    int input = -1;        // standard input; -1: /dev/null
    int ignoredSignal = 0; // not 0: the tool starts with this signal ignored, as under nohup
    uid_t user = 0;        // not 0: run as this user (and its group)
    std::string errorPath; // standard error goes here
};

// The exit status of a child that could not become the user it was to run as.
constexpr int kNoUserChange = 125;

pid_t StartTool(const std::vector<std::string>& args, const ChildSetup& setup)
{
    const pid_t child = fork();
    if (child != 0) { return child; }
    const int in = setup.input >= 0 ? setup.input : open("/dev/null", O_RDONLY);
    const int err = open(setup.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0) { _exit(127); }
    dup2(in, 0);
    dup2(err, 1);
    dup2(err, 2);
    // The test's own dispositions and mask must not reach the tool: a test run in the background
    // of a script has SIGQUIT ignored. No core files either.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP) {
            std::signal(signalNumber, SIG_DFL);
        }
    }
    if (setup.ignoredSignal != 0) { std::signal(setup.ignoredSignal, SIG_IGN); }
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (setup.user != 0 && (setgid(setup.user) != 0 || setuid(setup.user) != 0)) {
        _exit(kNoUserChange);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(SORVEX_UPMIX_PATH));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(SORVEX_UPMIX_PATH, argv.data());
    _exit(127);
}

// The wait status of a finished child.
int WaitFor(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// The samples of a sound file, or an empty list when it cannot be read.
std::vector<int32_t> ReadSamples(const std::string& path, SF_INFO& info)
{
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) { return {}; }
    std::vector<int32_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_int(file, samples.data(), info.frames);
    sf_close(file);
    samples.resize(static_cast<std::size_t>(got * info.channels));
    return samples;
}

// Markers and broadcast data as libsndfile writes and reads them.
struct WavExtras {
    std::vector<uint32_t> cuePositions; // each point's position and sample offset
    std::string description;            // bext
    uint64_t timeReference = 0;         // bext, in samples
    uint32_t loopStart = 0;             // smpl: one forward loop
    uint32_t loopEnd = 0;
};

// Each test works in its own folder, removed afterwards.
class FileKeeping : public ScratchFolderTest
{
protected:
    FileKeeping() : ScratchFolderTest("sorvex-keep-test") {}

    // Runs the tool to its end; its standard error is in err.
    int Run(const std::vector<std::string>& args, ChildSetup setup = {})
    {
        setup.errorPath = Path(".stderr");
        const int status = WaitFor(StartTool(args, setup));
        err = ReadText(setup.errorPath);
        fs::remove(setup.errorPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A stereo 16-bit file of seeded noise in the given major format, with the strings (libsndfile
    // kinds) and WAV extras given.
    void WriteNoise(const std::string& path, int format, int rate, uint32_t frames,
                    const std::vector<std::pair<int, std::string>>& strings = {},
                    const WavExtras* extras = nullptr)
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = format | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
        for (const auto& [kind, text] : strings) {
            EXPECT_EQ(sf_set_string(file, kind, text.c_str()), 0);
        }
        if (extras != nullptr) {
            SF_CUES cues{};
            cues.cue_count = static_cast<uint32_t>(extras->cuePositions.size());
            for (std::size_t i = 0; i < extras->cuePositions.size(); ++i) {
                SF_CUE_POINT& point = cues.cue_points[i];
                point.indx = static_cast<int32_t>(i + 1);
                point.position = extras->cuePositions[i];
                point.sample_offset = extras->cuePositions[i];
                std::memcpy(&point.fcc_chunk, "data", 4);
            }
            EXPECT_EQ(sf_command(file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
            SF_BROADCAST_INFO bext{};
            std::snprintf(bext.description, sizeof bext.description, "%s",
                          extras->description.c_str());
            bext.time_reference_low = static_cast<uint32_t>(extras->timeReference);
            bext.time_reference_high = static_cast<uint32_t>(extras->timeReference >> 32);
            EXPECT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
            SF_INSTRUMENT instrument{};
            instrument.basenote = 60;
            instrument.loop_count = 1;
            instrument.loops[0] = {SF_LOOP_FORWARD, extras->loopStart, extras->loopEnd, 0};
            EXPECT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument),
                      SF_TRUE);
        }
        const std::vector<int32_t> samples = LeftJustifiedStereoNoise(frames, 5);
        EXPECT_EQ(sf_writef_int(file, samples.data(), frames), sf_count_t{frames});
        sf_close(file);
    }

    std::string err;
};

// ---- Tags ----

struct FlacTags {
    Comments comments;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures; // MIME type, data
    bool hasPadding = false;
};

// Adds comments and a picture to a FLAC file through libFLAC, as a tagger does.
void TagFlac(const std::string& path, const Comments& comments, const std::string& mimeType,
             const std::vector<uint8_t>& picture)
{
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    ASSERT_TRUE(FLAC__metadata_chain_read(chain, path.c_str()));
    FLAC__Metadata_Iterator* iterator = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(iterator, chain);
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (const auto& [name, value] : comments) {
        FLAC__StreamMetadata_VorbisComment_Entry entry{};
        ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
            &entry, name.c_str(), value.c_str()));
        ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(block, entry, false));
    }
    ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(iterator, block));
    if (!picture.empty()) {
        FLAC__StreamMetadata* art = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
        art->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
        std::string mime = mimeType;
        std::vector<uint8_t> data = picture;
        ASSERT_TRUE(FLAC__metadata_object_picture_set_mime_type(art, mime.data(), true));
        ASSERT_TRUE(FLAC__metadata_object_picture_set_data(
            art, data.data(), static_cast<FLAC__uint32>(data.size()), true));
        ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(iterator, art));
    }
    FLAC__metadata_iterator_delete(iterator);
    ASSERT_TRUE(FLAC__metadata_chain_write(chain, true, false));
    FLAC__metadata_chain_delete(chain);
}

FlacTags ReadFlacTags(const std::string& path)
{
    FlacTags tags;
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    EXPECT_TRUE(FLAC__metadata_chain_read(chain, path.c_str())) << path;
    FLAC__Metadata_Iterator* iterator = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(iterator, chain);
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(iterator);
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            for (uint32_t i = 0; i < block->data.vorbis_comment.num_comments; ++i) {
                const auto& entry = block->data.vorbis_comment.comments[i];
                const std::string text(reinterpret_cast<const char*>(entry.entry), entry.length);
                const std::size_t equals = text.find('=');
                tags.comments.emplace_back(text.substr(0, equals), text.substr(equals + 1));
            }
        } else if (block->type == FLAC__METADATA_TYPE_PICTURE) {
            const auto& picture = block->data.picture;
            tags.pictures.emplace_back(
                picture.mime_type,
                std::vector<uint8_t>(picture.data, picture.data + picture.data_length));
        } else if (block->type == FLAC__METADATA_TYPE_PADDING) {
            tags.hasPadding = true;
        }
    } while (FLAC__metadata_iterator_next(iterator));
    FLAC__metadata_iterator_delete(iterator);
    FLAC__metadata_chain_delete(chain);
    return tags;
}

// A WAV's strings, markers and broadcast data, as libsndfile reads them.
struct WavTags {
    std::vector<std::string> strings; // by kind, SF_STR_TITLE to SF_STR_GENRE
    std::vector<uint32_t> cuePositions;
    std::vector<uint32_t> cueOffsets;
    bool hasBext = false;
    std::string description;
    uint64_t timeReference = 0;
    std::vector<std::pair<uint32_t, uint32_t>> loops; // start, end
};

WavTags ReadWavTags(const std::string& path)
{
    WavTags tags;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) { return tags; }
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
        const char* text = sf_get_string(file, kind);
        tags.strings.emplace_back(text != nullptr ? text : "");
    }
    SF_CUES cues{};
    if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE) {
        for (uint32_t i = 0; i < cues.cue_count; ++i) {
            tags.cuePositions.push_back(cues.cue_points[i].position);
            tags.cueOffsets.push_back(cues.cue_points[i].sample_offset);
        }
    }
    SF_BROADCAST_INFO bext{};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE) {
        tags.hasBext = true;
        tags.description = bext.description;
        tags.timeReference =
            uint64_t{bext.time_reference_high} << 32 | uint64_t{bext.time_reference_low};
    }
    SF_INSTRUMENT instrument{};
    if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
        for (int i = 0; i < instrument.loop_count && i < 16; ++i) {
            tags.loops.emplace_back(instrument.loops[i].start, instrument.loops[i].end);
        }
    }
    sf_close(file);
    return tags;
}

std::string StringOf(const WavTags& tags, int kind)
{
    return tags.strings[static_cast<std::size_t>(kind - SF_STR_FIRST)];
}

std::vector<uint8_t> SeededBytes(std::size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

// FLAC to FLAC keeps every comment, in order, repeated names and all, and the picture byte for
// byte, and replaces the input's channel mask with the output's; the audio that had to move to
// make room for them is the audio of an untagged run.
TEST_F(FileKeeping, FlacToFlacKeepsEveryCommentAndPicture)
{
    const Comments comments = {{"TITLE", "x"},
                               {"ARTIST", "y"},
                               {"ARTIST", "z"},
                               {"TRACKNUMBER", "3"},
                               {"Mixed_Case", "\xc3\xbc ber"},
                               {"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x3"}};
    // Noise does not compress: three seconds of it make an output far larger than the block the
    // audio moves in.
    WriteNoise(Path("plain.flac"), SF_FORMAT_FLAC, 48000, 3 * 48000);
    fs::copy_file(Path("plain.flac"), Path("tagged.flac"));
    const std::vector<uint8_t> picture = SeededBytes(70000, 11);
    TagFlac(Path("tagged.flac"), comments, "image/png", picture);

    ASSERT_EQ(Run({"-q", Path("plain.flac"), Path("plain-out.flac")}), 0) << err;
    ASSERT_EQ(Run({"-q", Path("tagged.flac"), Path("tagged-out.flac")}), 0) << err;
    const FlacTags out = ReadFlacTags(Path("tagged-out.flac"));
    const Comments expected = {{"WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x0000003F"},
                               {"TITLE", "x"},
                               {"ARTIST", "y"},
                               {"ARTIST", "z"},
                               {"TRACKNUMBER", "3"},
                               {"Mixed_Case", "\xc3\xbc ber"}};
    EXPECT_EQ(out.comments, expected);
    ASSERT_EQ(out.pictures.size(), 1u);
    EXPECT_EQ(out.pictures[0].first, "image/png");
    EXPECT_TRUE(out.pictures[0].second == picture) << "the picture's bytes changed";
    EXPECT_TRUE(out.hasPadding) << "no room left for a tagger to add in place";

    SF_INFO plainInfo{};
    SF_INFO taggedInfo{};
    const std::vector<int32_t> plain = ReadSamples(Path("plain-out.flac"), plainInfo);
    const std::vector<int32_t> tagged = ReadSamples(Path("tagged-out.flac"), taggedInfo);
    EXPECT_EQ(taggedInfo.frames, 3 * 48000);
    EXPECT_TRUE(plain == tagged) << "the audio changed when it moved for the tags";
}

// Across formats each tag goes where the output holds it: INFO items and Vorbis comments of the
// same meaning stand for each other; what the output cannot hold is left out.
TEST_F(FileKeeping, TagsCrossBetweenInfoAndVorbisComments)
{
    WriteNoise(Path("in.wav"), SF_FORMAT_WAV, 44100, 4410,
               {{SF_STR_TITLE, "Song"},
                {SF_STR_ARTIST, "Band"},
                {SF_STR_ALBUM, "Record"},
                {SF_STR_TRACKNUMBER, "7"},
                {SF_STR_GENRE, "Folk"}});
    ASSERT_EQ(Run({"-q", Path("in.wav"), Path("from-wav.flac")}), 0) << err;
    const Comments fromWav = ReadFlacTags(Path("from-wav.flac")).comments;
    for (const auto& tag : Comments{{"TITLE", "Song"},
                                    {"ARTIST", "Band"},
                                    {"ALBUM", "Record"},
                                    {"TRACKNUMBER", "7"},
                                    {"GENRE", "Folk"}}) {
        SCOPED_TRACE(tag.first);
        EXPECT_EQ(std::count(fromWav.begin(), fromWav.end(), tag), 1);
    }

    WriteNoise(Path("in.flac"), SF_FORMAT_FLAC, 44100, 4410);
    TagFlac(Path("in.flac"),
            {{"TITLE", "Song"},
             {"ARTIST", "One"},
             {"ARTIST", "Two"},
             {"DATE", "1999"},
             {"REPLAYGAIN_TRACK_GAIN", "-3 dB"}},
            "image/jpeg", SeededBytes(500, 3));
    ASSERT_EQ(Run({"-q", Path("in.flac"), Path("from-flac.wav")}), 0) << err;
    const WavTags fromFlac = ReadWavTags(Path("from-flac.wav"));
    EXPECT_EQ(StringOf(fromFlac, SF_STR_TITLE), "Song");
    EXPECT_EQ(StringOf(fromFlac, SF_STR_ARTIST), "One; Two"); // INFO holds one artist item
    EXPECT_EQ(StringOf(fromFlac, SF_STR_DATE), "1999");
    SF_INFO info{};
    EXPECT_EQ(ReadSamples(Path("from-flac.wav"), info).size(), 4410u * 6)
        << "the chunks after the data cut the audio";
}

// Standard input redirected from a file is that file: its tags are read from it too.
TEST_F(FileKeeping, StandardInputFromAFileKeepsItsTags)
{
    WriteNoise(Path("in.flac"), SF_FORMAT_FLAC, 44100, 4410);
    TagFlac(Path("in.flac"), {{"TITLE", "Piped"}}, "image/png", SeededBytes(300, 4));
    ChildSetup setup;
    setup.input = open(Path("in.flac").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(setup.input, 0);
    const int status = Run({"-q", "-", Path("out.flac")}, setup);
    close(setup.input);
    ASSERT_EQ(status, 0) << err;
    const FlacTags out = ReadFlacTags(Path("out.flac"));
    EXPECT_EQ(std::count(out.comments.begin(), out.comments.end(),
                         std::pair<std::string, std::string>("TITLE", "Piped")),
              1);
    EXPECT_EQ(out.pictures.size(), 1u);
}

// WAV to WAV keeps the markers, loops and broadcast data, and where the rate changes (22050 Hz is
// decoded at 44100) every position in samples doubles, so each still marks the same instant.
TEST_F(FileKeeping, MarkersKeepTheirInstantWhenTheRateChanges)
{
    struct RateCase {
        int rate;
        uint32_t scale;
    };
    for (const RateCase c : {RateCase{44100, 1}, RateCase{22050, 2}}) {
        SCOPED_TRACE(c.rate);
        WavExtras extras;
        extras.cuePositions = {0, 1000, 3999};
        extras.description = "take 3";
        extras.timeReference = uint64_t{5} << 32 | 12345; // past 2^32: both halves count
        extras.loopStart = 100;
        extras.loopEnd = 2100;
        WriteNoise(Path("in.wav"), SF_FORMAT_WAV, c.rate, 4000, {{SF_STR_TITLE, "Marked"}},
                   &extras);
        ASSERT_EQ(Run({"-q", Path("in.wav"), Path("out.wav")}), 0) << err;
        const WavTags out = ReadWavTags(Path("out.wav"));
        EXPECT_EQ(StringOf(out, SF_STR_TITLE), "Marked");
        const std::vector<uint32_t> expected = {0, 1000 * c.scale, 3999 * c.scale};
        EXPECT_EQ(out.cuePositions, expected);
        EXPECT_EQ(out.cueOffsets, expected);
        EXPECT_TRUE(out.hasBext);
        EXPECT_EQ(out.description, "take 3");
        EXPECT_EQ(out.timeReference, extras.timeReference * c.scale);
        EXPECT_EQ(out.loops,
                  (std::vector<std::pair<uint32_t, uint32_t>>{{100 * c.scale, 2100 * c.scale}}));
        SF_INFO info{};
        EXPECT_EQ(ReadSamples(Path("out.wav"), info).size(), std::size_t{4000} * c.scale * 6);
    }
}

// ---- Attributes of a replaced output ----

// A POSIX access ACL as the kernel stores it in system.posix_acl_access: the owner, one named
// user, the group, the mask and the others.
std::vector<uint8_t> AccessAcl(uint32_t namedUser)
{
    struct Entry {
        uint16_t tag;
        uint16_t permissions;
        uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 6, 0xFFFFFFFF}, // owner rw
        {0x02, 6, namedUser},  // named user rw
        {0x04, 4, 0xFFFFFFFF}, // group r
        {0x10, 6, 0xFFFFFFFF}, // mask rw
        {0x20, 4, 0xFFFFFFFF}, // other r
    };
    std::vector<uint8_t> acl = {2, 0, 0, 0}; // version 2, little-endian
    for (const Entry& e : entries) {
        const uint8_t bytes[8] = {
            static_cast<uint8_t>(e.tag),         static_cast<uint8_t>(e.tag >> 8),
            static_cast<uint8_t>(e.permissions), static_cast<uint8_t>(e.permissions >> 8),
            static_cast<uint8_t>(e.id),          static_cast<uint8_t>(e.id >> 8),
            static_cast<uint8_t>(e.id >> 16),    static_cast<uint8_t>(e.id >> 24)};
        acl.insert(acl.end(), bytes, bytes + 8);
    }
    return acl;
}

std::vector<uint8_t> Attribute(const std::string& path, const char* name)
{
    std::vector<uint8_t> value(4096);
    const ssize_t got = getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return value;
}

// The replacement keeps the owner, group, mode, ACL and extended attribute of the file it
// replaces, and is the new upmix.
TEST_F(FileKeeping, ReplacedOutputKeepsOwnerModeAclAndAttributes)
{
    WriteNoise(Path("in.wav"), SF_FORMAT_WAV, 48000, 4800);
    const std::string out = Path("out.wav");
    std::ofstream(out) << "old content";
    const std::vector<uint8_t> note = {'k', 'e', 'p', 't'};
    if (setxattr(out.c_str(), "user.note", note.data(), note.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    }
    const bool root = geteuid() == 0;
    const struct passwd* nobody = getpwnam("nobody");
    if (root && nobody != nullptr) {
        ASSERT_EQ(chown(out.c_str(), nobody->pw_uid, nobody->pw_uid + 1), 0);
    }
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const std::vector<uint8_t> acl = AccessAcl(1);
    const bool hasAcl = setxattr(out.c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                                 0) == 0; // file systems mounted without ACLs refuse it
    struct stat before {
    };
    ASSERT_EQ(stat(out.c_str(), &before), 0);

    ASSERT_EQ(Run({"-q", Path("in.wav"), out}), 0) << err;
    struct stat after {
    };
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "not a new file";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(Attribute(out, "user.note"), note);
    if (hasAcl) { EXPECT_EQ(Attribute(out, "system.posix_acl_access"), acl); }
    SF_INFO info{};
    EXPECT_EQ(ReadSamples(out, info).size(), 4800u * 6);
}

// An output of two names is split: the name given gets the upmix, the other keeps the old
// content, as the manual page says.
TEST_F(FileKeeping, HardLinkedOutputIsSplit)
{
    WriteNoise(Path("in.wav"), SF_FORMAT_WAV, 48000, 4800);
    std::ofstream(Path("out.wav")) << "old content";
    fs::create_hard_link(Path("out.wav"), Path("other.wav"));
    ASSERT_EQ(Run({"-q", Path("in.wav"), Path("out.wav")}), 0) << err;
    EXPECT_EQ(ReadText(Path("other.wav")), "old content");
    SF_INFO info{};
    EXPECT_EQ(ReadSamples(Path("out.wav"), info).size(), 4800u * 6);
}

// A user who may write the file but cannot give the replacement its owner gets one line, and the
// file is left as it was.
TEST_F(FileKeeping, OutputWhoseOwnerCannotBeKeptIsLeftAsItWas)
{
    const struct passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) { GTEST_SKIP() << "needs root and user nobody"; }
    WriteNoise(Path("in.wav"), SF_FORMAT_WAV, 48000, 4800);
    const std::string out = Path("out.wav");
    std::ofstream(out) << "old content";
    ASSERT_EQ(chmod(out.c_str(), 0666), 0); // root's, writable by all
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path("in.wav").c_str(), 0644), 0);
    ChildSetup setup;
    setup.user = nobody->pw_uid;
    const int status = Run({"-q", Path("in.wav"), out}, setup);
    if (status == kNoUserChange) { GTEST_SKIP() << "this system does not let root become nobody"; }
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("cannot keep its owner"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(ReadText(out) == "old content") << "the file was changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 2)
        << "a temporary file was left";
}

// ---- Signals ----

// A batch of two outputs held while both are being written: two inputs of 30 s each, the tool
// stopped (SIGSTOP) as soon as both temporary outputs exist, so that a signal sent then finds
// them, and continued (SIGCONT) once the test has sent it.
class StoppedBatch
{
public:
    StoppedBatch(const std::string& dir, int ignoredSignal) : folder(dir + "/out")
    {
        fs::create_directory(folder);
        watch = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch, folder.c_str(), IN_CREATE);
        for (const char* name : {"/a.wav", "/b.wav"}) {
            const std::string path = dir + name;
            WriteLongInput(path);
            inputs.push_back(path);
        }
        ChildSetup setup;
        setup.ignoredSignal = ignoredSignal;
        setup.errorPath = dir + "/.stderr";
        tool = StartTool({"-q", "-j", "2", "-o", folder, inputs[0], inputs[1]}, setup);
    }
    ~StoppedBatch()
    {
        if (watch >= 0) { close(watch); }
    }

    // Waits until both temporary outputs exist and stops the tool there; false (and the tool's
    // end) when the tool ended first.
    bool WaitForBothOutputs()
    {
        const int toolEnd = static_cast<int>(syscall(SYS_pidfd_open, tool, 0));
        while (Temporaries() < 2) {
            pollfd events[2] = {{watch, POLLIN, 0}, {toolEnd, POLLIN, 0}};
            poll(events, toolEnd >= 0 ? 2 : 1, -1);
            if ((events[1].revents & POLLIN) != 0) { break; }
            char buffer[4096];
            ssize_t ignored = read(watch, buffer, sizeof buffer);
            static_cast<void>(ignored);
        }
        if (toolEnd >= 0) { close(toolEnd); }
        kill(tool, SIGSTOP);
        return Temporaries() == 2;
    }

    // Lets the stopped tool go on, to the signal it was sent or to its end.
    void Continue() { kill(tool, SIGCONT); }

    std::vector<std::string> Left() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    pid_t tool = -1;

private:
    // 30 s of 48 kHz stereo noise: a few hundred milliseconds of work, far more than the tool
    // needs between making its outputs and being stopped.
    static void WriteLongInput(const std::string& path)
    {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << path;
        const std::vector<int32_t> noise = LeftJustifiedStereoNoise(48000, 9);
        for (int second = 0; second < 30; ++second) {
            sf_writef_int(file, noise.data(), 48000);
        }
        sf_close(file);
    }

    std::size_t Temporaries() const
    {
        std::size_t count = 0;
        for (const std::string& name : Left()) {
            count += name.rfind(".sorvex-upmix-", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    std::string folder;
    int watch = -1;
    std::vector<std::string> inputs;
};

// Every signal whose default action ends the process, not just SIGINT, SIGTERM and SIGHUP,
// removes the outputs being written, and the process ends with that signal's status.
TEST_F(FileKeeping, EndingSignalsLeaveNothingAndEndWithTheirStatus)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds a signal until the thread that took it reaches a point "
                    "of its own, and loses it when that thread ends first, so the tool may run "
                    "to its end";
#endif
    for (const int signalNumber :
         {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGTERM, SIGRTMIN + 1}) {
        SCOPED_TRACE(strsignal(signalNumber));
        StoppedBatch batch(dir, 0);
        ASSERT_TRUE(batch.WaitForBothOutputs()) << ReadText(Path(".stderr"));
        kill(batch.tool, signalNumber);
        batch.Continue();
        const int status = WaitFor(batch.tool);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signalNumber);
        EXPECT_EQ(batch.Left(), std::vector<std::string>{});
        fs::remove_all(Path("out"));
        fs::remove(Path("a.wav"));
        fs::remove(Path("b.wav"));
    }
}

// A signal the tool was started with ignored (nohup's SIGHUP) stays ignored: the batch goes on
// and writes both files.
TEST_F(FileKeeping, InheritedIgnoredSignalStaysIgnored)
{
    StoppedBatch batch(dir, SIGHUP);
    ASSERT_TRUE(batch.WaitForBothOutputs()) << ReadText(Path(".stderr"));
    kill(batch.tool, SIGHUP);
    batch.Continue();
    const int status = WaitFor(batch.tool);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(batch.Left(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

} // namespace
} // namespace sorvex::test
