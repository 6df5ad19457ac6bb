// Type negotiation of the media object: offered types, checks per mode, rate normalisation and
// the size and latency answers.
#include "platform/failure_injection.h"
#include "tests/media_object_test_support.h"

namespace sorvex::test
{
namespace
{

// Owns one media type record for the length of a scope. The destructor frees whatever the media
// object put into it, so a test that stops early at an ASSERT does not leak the format block.
// Copying is deleted because two owners would free the same block twice.
struct OfferedType {
    DMO_MEDIA_TYPE type;
    // The record has to be zero before it is used: MoFreeMediaType also runs when the call under
    // test failed or wrote nothing, and would otherwise free a stray pointer.
    OfferedType() { std::memset(&type, 0, sizeof(type)); }
    ~OfferedType() { MoFreeMediaType(&type); }
    OfferedType(const OfferedType&) = delete;
    OfferedType& operator=(const OfferedType&) = delete;
};

TEST(MediaObjectTypes, OffersFourStereoInputWidths)
{
    CHostedObject dmo;
    const WORD expectedBits[] = {32, 24, 16, 8};
    for (DWORD i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // A null record asks only whether the index exists, and the answer is the same as with a
        // record.
        EXPECT_EQ(dmo->GetInputType(0, i, nullptr), S_OK);
        OfferedType offered;
        ASSERT_EQ(dmo->GetInputType(0, i, &offered.type), S_OK);
        EXPECT_EQ(offered.type.majortype, MEDIATYPE_Audio);
        EXPECT_EQ(offered.type.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(offered.type.formattype, FORMAT_WaveFormatEx);
        // This is an ASSERT because the memcmp below reads 18 bytes and must not run past a
        // shorter block.
        ASSERT_EQ(offered.type.cbFormat, 18u);
        // The zeroed record includes the format tag, the channel count and the rate. The entry is
        // a template that names a width, not a complete format that could be set as it stands.
        WAVEFORMATEX expected{};
        expected.wBitsPerSample = expectedBits[i];
        EXPECT_EQ(std::memcmp(offered.type.pbFormat, &expected, 18), 0)
            << "every field but the width is 0";
    }
    // Four entries have the indices 0 to 3, so 4 is the first one past the end. It must end the
    // enumeration with and without a record to fill.
    OfferedType beyond;
    EXPECT_EQ(dmo->GetInputType(0, 4, &beyond.type), DMO_E_NO_MORE_ITEMS);
    EXPECT_EQ(dmo->GetInputType(0, 4, nullptr), DMO_E_NO_MORE_ITEMS);
}

// The index is judged before the missing input is. Index 0 exists but cannot be described yet,
// while index 6 is past the six output entries whatever has been set.
TEST(MediaObjectTypes, OffersNoOutputBeforeAnInput)
{
    CHostedObject dmo;
    OfferedType offered;
    EXPECT_EQ(dmo->GetOutputType(0, 0, &offered.type), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(dmo->GetOutputType(0, 6, &offered.type), DMO_E_NO_MORE_ITEMS);
}

TEST(MediaObjectTypes, OffersExtensibleOutputsAtTheDecodingRate)
{
    CHostedObject dmo;
    CTypeRecord input = PcmType(16, 48000);
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);

    struct Expected {
        WORD channels;
        DWORD mask;
    };
    // Each mask has as many bits set as the entry has channels: 0x137 is bits 0, 1, 2, 4, 5 and 8,
    // six in all. The list drops the back centre (0x100), then the front centre (0x04), and the
    // three-channel entry keeps only the front speakers. None of them has the low-frequency bit
    // 0x08.
    const Expected entries[] = {{6, 0x137}, {5, 0x37}, {4, 0x33}, {3, 0x07}};
    for (DWORD i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        OfferedType offered;
        ASSERT_EQ(dmo->GetOutputType(0, i, &offered.type), S_OK);
        EXPECT_EQ(offered.type.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(offered.type.formattype, FORMAT_WaveFormatEx);
        ASSERT_EQ(offered.type.cbFormat, 40u);
        const WAVEFORMATEXTENSIBLE format = ReadExtensible(offered.type);
        EXPECT_EQ(format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(format.Format.nChannels, entries[i].channels);
        EXPECT_EQ(format.Format.nSamplesPerSec, 48000u);
        // A 16-bit sample takes two bytes, so the six-channel entry has frames of 12 bytes and
        // 48000 x 12 = 576000 bytes per second.
        EXPECT_EQ(format.Format.nBlockAlign, entries[i].channels * 2);
        EXPECT_EQ(format.Format.nAvgBytesPerSec, 48000u * entries[i].channels * 2);
        EXPECT_EQ(format.Format.wBitsPerSample, 16);
        // The extension is counted without the 18 bytes of the plain header: 40 - 18 = 22.
        EXPECT_EQ(format.Format.cbSize, 22);
        EXPECT_EQ(format.Samples.wValidBitsPerSample, 16);
        EXPECT_EQ(format.dwChannelMask, entries[i].mask);
        EXPECT_EQ(format.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
        // Mode 0 takes six channels only.
        const HRESULT expected = i == 0 ? S_OK : DMO_E_INVALIDTYPE;
        // The test-only flag asks for a verdict without storing the type, so each entry is judged
        // on the same state.
        EXPECT_EQ(dmo->SetOutputType(0, &offered.type, DMO_SET_TYPEF_TEST_ONLY), expected);
    }
    const GUID expectedSubtypes[] = {MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT};
    // The last two entries are told apart by subtype alone. They name no format type, yet still
    // report a 40-byte block.
    for (DWORD i = 4; i < 6; ++i) {
        SCOPED_TRACE(i);
        OfferedType offered;
        ASSERT_EQ(dmo->GetOutputType(0, i, &offered.type), S_OK);
        EXPECT_EQ(offered.type.subtype, expectedSubtypes[i - 4]);
        EXPECT_EQ(offered.type.formattype, FORMAT_None);
        EXPECT_EQ(offered.type.cbFormat, 40u);
    }
}

// In every decoding mode exactly the entry with the mode's channel count is accepted.
TEST(MediaObjectTypes, AcceptsOnlyTheChannelCountOfTheMode)
{
    for (int32_t mode = 0; mode < 8; ++mode) {
        SCOPED_TRACE(mode);
        // Each mode gets its own object, so nothing negotiated in the previous mode can influence
        // the answers.
        CHostedObject dmo;
        ASSERT_EQ(dmo.Settings()->SetMode(mode), S_OK);
        CTypeRecord input = PcmType(24, 44100);
        ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
        for (DWORD i = 0; i < 4; ++i) {
            OfferedType offered;
            ASSERT_EQ(dmo->GetOutputType(0, i, &offered.type), S_OK);
            // The channel count is read from the offered block, not assumed from the index. In
            // mode 2, which has four channels, only entry 2 matches and the other three must be
            // refused.
            const bool matches =
                ReadExtensible(offered.type).Format.nChannels == ChannelsOfMode(mode);
            EXPECT_EQ(dmo->SetOutputType(0, &offered.type, DMO_SET_TYPEF_TEST_ONLY),
                      matches ? S_OK : DMO_E_INVALIDTYPE)
                << "entry " << i;
        }
    }
}

// An input at 22050 Hz is not decoded at its own rate but converted to 44100 Hz. The output side
// knows only the converted rate, both in what it offers and in what it accepts, while the width of
// 24 bits is taken over from the input.
TEST(MediaObjectTypes, ConvertedRateOffersAndAcceptsTheDecodingRate)
{
    CHostedObject dmo;
    ASSERT_EQ(dmo.Settings()->SetMode(2), S_OK);
    CTypeRecord input = PcmType(24, 22050);
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    OfferedType offered;
    // Index 2 is the four-channel entry, the one that mode 2 accepts.
    ASSERT_EQ(dmo->GetOutputType(0, 2, &offered.type), S_OK);
    const WAVEFORMATEXTENSIBLE format = ReadExtensible(offered.type);
    EXPECT_EQ(format.Format.nChannels, 4);
    EXPECT_EQ(format.Format.wBitsPerSample, 24);
    EXPECT_EQ(format.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.dwChannelMask, 0x33u);
    EXPECT_EQ(dmo->SetOutputType(0, &offered.type, 0), S_OK);
    // This differs from the accepted type in the rate alone, so the refusal can only come from the
    // rate.
    CTypeRecord atInputRate = ExtensibleType(4, 24, 22050, 0x33);
    EXPECT_EQ(dmo->SetOutputType(0, atInputRate.Get(), DMO_SET_TYPEF_TEST_ONLY), DMO_E_INVALIDTYPE);
}

// NormalizeRate seen directly and as the rate of the offered output.
TEST(MediaObjectTypes, NormalizesRatesToTheDecodingRates)
{
    // The supported flag tells whether the input rate is itself a decoding rate; the last field is
    // the rate that decoding then runs at.
    struct Case {
        DWORD rate;
        bool supported;
        uint32_t decoding;
    };
    // A supported rate maps to itself. Others go up to the next supported one, so 44101 gives
    // 48000 and 70000 gives 88200. The two ends are special: 8000 and 22050 go to 44100 and not to
    // the nearer 32000, and whatever lies above 96000 comes down to 96000.
    const Case cases[] = {
        {8000, false, 44100}, {22050, false, 44100},  {32000, true, 32000}, {40000, false, 44100},
        {44100, true, 44100}, {44101, false, 48000},  {48000, true, 48000}, {50000, false, 64000},
        {64000, true, 64000}, {70000, false, 88200},  {88200, true, 88200}, {90000, false, 96000},
        {96000, true, 96000}, {192000, false, 96000}, {4000, false, 44100}, {768000, false, 96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const NormalizedRate rate = NormalizeRate(c.rate);
        EXPECT_EQ(rate.supported, c.supported);
        EXPECT_EQ(rate.decodingRate, c.decoding);

        // The same rate now goes through a whole negotiation, which shows that the media object
        // uses the normalised rate and not the one in the input block.
        CHostedObject dmo;
        CTypeRecord input = PcmType(16, c.rate);
        ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
        OfferedType offered;
        ASSERT_EQ(dmo->GetOutputType(0, 0, &offered.type), S_OK);
        EXPECT_EQ(ReadExtensible(offered.type).Format.nSamplesPerSec, c.decoding);
    }
}

// A refused input type in a decoding mode is only refused: the decodable type stored before
// stays in force, and the outputs offered are still the decoding ones.
TEST(MediaObjectTypes, RefusedInputTypesLeaveTheStreamDecodable)
{
    // The tag and the channel count are acceptable here. Only the SubFormat says that the samples
    // are float, so this fails unless the check reads that far.
    auto floatExtensible = [] {
        CTypeRecord type = ExtensibleType(2, 32, 44100, 0x3, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        return type;
    };
    // The tag promises an extensible record, but the block is a plain header of 18 bytes.
    // SubFormat would start at byte 24, outside the block, so the size must be checked before it
    // is read.
    auto shortExtensible = [] {
        CTypeRecord type = PcmType(16, 44100, 2, WAVE_FORMAT_EXTENSIBLE);
        return type;
    };
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each call builds
        // a new record, so the cases share no state.
        CTypeRecord (*make)();
    };
    // The float cases use 32 bits, a width that is accepted for integer PCM, so it is not the
    // width that gets them refused. The rates 3999 and 768001 lie one step outside the accepted
    // range.
    const Case cases[] = {
        {"mono", [] { return PcmType(16, 44100, 1); }},
        {"six channels", [] { return PcmType(16, 44100, 6); }},
        {"12-bit samples", [] { return PcmType(12, 44100); }},
        {"float tag", [] { return PcmType(32, 44100, 2, WAVE_FORMAT_IEEE_FLOAT); }},
        {"float subtype",
         [] { return PcmType(32, 44100, 2, WAVE_FORMAT_PCM, MEDIASUBTYPE_IEEE_FLOAT); }},
        {"extensible float", +floatExtensible},
        {"extensible without its SubFormat", +shortExtensible},
        {"rate 0", [] { return PcmType(16, 0); }},
        {"rate below 4000 Hz", [] { return PcmType(16, 3999); }},
        {"rate above 768000 Hz", [] { return PcmType(16, 768001); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHostedObject dmo;
        CTypeRecord decodable = PcmType(16, 44100);
        ASSERT_EQ(dmo->SetInputType(0, decodable.Get(), 0), S_OK);
        CTypeRecord refused = c.make();
        // Both ways of asking must agree. Only the second, with flags 0, could replace the stored
        // type, and the checks below would then see it.
        EXPECT_EQ(dmo->SetInputType(0, refused.Get(), DMO_SET_TYPEF_TEST_ONLY), DMO_E_INVALIDTYPE);
        EXPECT_EQ(dmo->SetInputType(0, refused.Get(), 0), DMO_E_INVALIDTYPE);
        OfferedType offered;
        ASSERT_EQ(dmo->GetOutputType(0, 0, &offered.type), S_OK);
        // A pass-through stream would offer the 18-byte input block back, so the size of 40 shows
        // that the stream still decodes.
        ASSERT_EQ(offered.type.cbFormat, 40u) << "the decoding output is still offered";
        const WAVEFORMATEXTENSIBLE format = ReadExtensible(offered.type);
        EXPECT_EQ(format.Format.nChannels, 6u);
        EXPECT_EQ(format.Format.nSamplesPerSec, 44100u);
        EXPECT_EQ(format.Format.wBitsPerSample, 16u);
    }
}

TEST(MediaObjectTypes, AcceptsTheEdgesOfTheDecodingRateRange)
{
    // Both limits belong to the range. Neither is a decoding rate, so these inputs are accepted
    // for conversion.
    for (const DWORD rate : {4000u, 768000u}) {
        SCOPED_TRACE(rate);
        CHostedObject dmo;
        CTypeRecord input = PcmType(16, rate);
        EXPECT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    }
    // The extensible tag is no reason for refusal in itself: with an integer SubFormat and two
    // channels the record is as good as a plain one.
    CHostedObject extensible;
    CTypeRecord integer = ExtensibleType(2, 24, 44100, 0x3);
    EXPECT_EQ(extensible->SetInputType(0, integer.Get(), 0), S_OK);
}

TEST(MediaObjectTypes, RefusesTypesOutsideTheEnvelope)
{
    struct Case {
        const char* what;
        // Alters one property of an otherwise acceptable record in place, so that the same fault
        // can be put into an input and an output type.
        void (*spoil)(CTypeRecord& type);
    };
    // The wrong GUIDs are simply known ones from another field; it is enough that they do not
    // match.
    const Case cases[] = {
        {"video", [](CTypeRecord& t) { t.Record().majortype = FORMAT_None; }},
        {"other subtype", [](CTypeRecord& t) { t.Record().subtype = MEDIATYPE_Audio; }},
        {"other format type", [](CTypeRecord& t) { t.Record().formattype = MEDIATYPE_Audio; }},
        {"17-byte block", [](CTypeRecord& t) { t.Record().cbFormat = 17; }},
        {"no block", [](CTypeRecord& t) { t.Format().clear(); }},
    };
    // The envelope is checked in pass-through as well, although that mode is far more lenient
    // about the format inside it.
    for (const int32_t mode : {0, -1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mode == 0 ? " (decoding)" : " (pass-through)"));
            CHostedObject dmo;
            ASSERT_EQ(dmo.Settings()->SetMode(mode), S_OK);
            CTypeRecord input = PcmType(16, 44100);
            c.spoil(input);
            // The case without a block still claims a size. The refusal must therefore come from
            // the absent block, not from a size of 0.
            if (input.Format().empty()) { input.Record().cbFormat = 18; }
            EXPECT_EQ(dmo->SetInputType(0, input.Get(), 0), DMO_E_INVALIDTYPE);
            CTypeRecord output = ExtensibleType(6, 16, 44100, 0x137);
            c.spoil(output);
            if (output.Format().empty()) { output.Record().cbFormat = 40; }
            // The input was refused just above, so none is in force. A broken output type is still
            // answered with DMO_E_INVALIDTYPE and not with DMO_E_TYPE_NOT_SET.
            EXPECT_EQ(dmo->SetOutputType(0, output.Get(), 0), DMO_E_INVALIDTYPE);
        }
    }
}

TEST(MediaObjectTypes, DecodingOutputCheckReadsTheExtensibleRecord)
{
    CHostedObject dmo;
    CTypeRecord input = PcmType(16, 44100);
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    struct Case {
        const char* what;
        CTypeRecord (*make)();
        HRESULT expected;
    };
    // Tag, SubFormat, width, channels and rate have to agree with the negotiated stream, but the
    // speaker mask does not: 0x3F names six other positions than 0x137 does and passes.
    const Case cases[] = {
        {"the offered record", [] { return ExtensibleType(6, 16, 44100, 0x137); }, S_OK},
        {"another mask", [] { return ExtensibleType(6, 16, 44100, 0x3F); }, S_OK},
        {"float SubFormat",
         [] { return ExtensibleType(6, 16, 44100, 0x137, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT); },
         DMO_E_INVALIDTYPE},
        {"extensible tag in 18 bytes", [] { return PcmType(16, 44100, 6, WAVE_FORMAT_EXTENSIBLE); },
         DMO_E_INVALIDTYPE},
        {"plain PCM tag", [] { return PcmType(16, 44100, 6); }, DMO_E_INVALIDTYPE},
        {"other width", [] { return ExtensibleType(6, 24, 44100, 0x137); }, DMO_E_INVALIDTYPE},
        {"other rate", [] { return ExtensibleType(6, 16, 48000, 0x137); }, DMO_E_INVALIDTYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTypeRecord output = c.make();
        // Nothing is stored, so one object can serve all cases and an accepted type cannot affect
        // the next one.
        EXPECT_EQ(dmo->SetOutputType(0, output.Get(), DMO_SET_TYPEF_TEST_ONLY), c.expected);
    }
}

TEST(MediaObjectTypes, PassThroughTakesAnyPcmAndOffersItBack)
{
    struct Case {
        const char* what;
        CTypeRecord (*make)();
    };
    const Case cases[] = {
        {"mono 12-bit PCM", [] { return PcmType(12, 11025, 1); }},
        {"float", [] { return PcmType(32, 48000, 2, WAVE_FORMAT_IEEE_FLOAT); }},
        {"extensible 5.1", [] { return ExtensibleType(6, 24, 96000, 0x3F); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHostedObject dmo;
        ASSERT_EQ(dmo.Settings()->SetMode(-1), S_OK);
        CTypeRecord input = c.make();
        ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
        // All six indices give the same answer here, a byte-for-byte copy of the input block. The
        // index chooses between channel counts only when decoding.
        for (DWORD i = 0; i < 6; ++i) {
            OfferedType offered;
            ASSERT_EQ(dmo->GetOutputType(0, i, &offered.type), S_OK);
            ASSERT_EQ(offered.type.cbFormat, input.Get()->cbFormat);
            EXPECT_EQ(
                std::memcmp(offered.type.pbFormat, input.Get()->pbFormat, offered.type.cbFormat),
                0);
        }
        EXPECT_EQ(dmo->SetOutputType(0, input.Get(), 0), S_OK);
        // This is ordinary PCM, yet it equals none of the inputs in the table. Pass-through
        // converts nothing, so its output has to be the input type.
        CTypeRecord other = PcmType(16, 44100);
        EXPECT_EQ(dmo->SetOutputType(0, other.Get(), 0), DMO_E_INVALIDTYPE);
    }
    // Pass-through is not a blanket yes: the cases above cover the PCM, float and extensible tags,
    // and a record with tag 2 is refused on input.
    CHostedObject unknownTag;
    ASSERT_EQ(unknownTag.Settings()->SetMode(-1), S_OK);
    CTypeRecord adpcm = PcmType(4, 44100, 2, 2);
    EXPECT_EQ(unknownTag->SetInputType(0, adpcm.Get(), 0), DMO_E_INVALIDTYPE);
}

TEST(MediaObjectTypes, EnabledSpeakerMapGivesEveryEntryItsMask)
{
    CHostedObject dmo;
    ASSERT_EQ(dmo.Settings()->SetMode(1), S_OK);
    // Mode 1 has five channels, so five entries are filled and the sixth stays 0. Together the
    // bits give 0x1 + 0x2 + 0x4 + 0x10 + 0x20 = 0x37.
    uint32_t map[6] = {0x1, 0x2, 0x4, 0x10, 0x20, 0};
    ASSERT_EQ(dmo.Settings()->SetSpeakerMap(1, map), S_OK);
    CTypeRecord input = PcmType(16, 44100);
    ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
    // The map overrides the mask of each entry, even where the channel count differs. Entry 1 has
    // 0x37 by default too, so it is entries 0, 2 and 3 that prove the map is used.
    for (DWORD i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        OfferedType offered;
        ASSERT_EQ(dmo->GetOutputType(0, i, &offered.type), S_OK);
        EXPECT_EQ(ReadExtensible(offered.type).dwChannelMask, 0x37u);
    }
    // After a switch to six channels the five-entry map no longer fits: default masks.
    ASSERT_EQ(dmo.Settings()->SetMode(0), S_OK);
    // The input type survives the change of mode: the outputs can be listed again without setting
    // it anew.
    OfferedType offered;
    ASSERT_EQ(dmo->GetOutputType(0, 0, &offered.type), S_OK);
    EXPECT_EQ(ReadExtensible(offered.type).dwChannelMask, 0x137u);
}

TEST(MediaObjectTypes, SizesCoverAHundredMillisecondsInWholeBlocks)
{
    // Worked out by hand: blocks of 16 x bits bytes; 100 ms of input is rate / 640 blocks and of
    // six-channel output rate x 0.0046875 blocks, truncated. The alignment is the largest power
    // of two dividing the block, as DirectShow's allocators take nothing else: 384 gives 128.
    struct Case {
        // A block of 16 x bits bytes holds 128 samples. That is 64 stereo frames, so a tenth of a
        // second is rate / 10 / 64 = rate / 640 blocks. With six channels it is rate / 10 x 6 /
        // 128 = rate x 0.0046875 blocks. For 24 bits from 22050 to 44100 Hz this gives 34 blocks
        // of 384 bytes in, 13056, and 206 blocks out, 79104.
        WORD bits;
        DWORD inputRate;
        DWORD outputRate;
        DWORD inputSize;
        DWORD outputSize;
        DWORD alignment;
    };
    const Case cases[] = {
        // 17640 bytes per 100 ms at 44100 Hz is 68 blocks of 256 bytes.
        {16, 44100, 44100, 17408, 52736, 256},
        {16, 48000, 48000, 19200, 57600, 256},
        {8, 44100, 44100, 8704, 26368, 128},
        {8, 48000, 48000, 9600, 28800, 128},
        {24, 44100, 44100, 26112, 79104, 128},
        {24, 48000, 48000, 28800, 86400, 128},
        {24, 96000, 96000, 57600, 172800, 128},
        {32, 44100, 44100, 34816, 105472, 512},
        {32, 48000, 48000, 38400, 115200, 512},
        // Converted: the input's own rate sizes the input, the decoding rate the output.
        {24, 22050, 44100, 13056, 79104, 128},
        {16, 22050, 44100, 8704, 52736, 256},
        {8, 11025, 44100, 2176, 26368, 128},
        {32, 192000, 96000, 153600, 230400, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.inputRate << " Hz");
        CHostedObject dmo;
        CTypeRecord input = PcmType(c.bits, c.inputRate);
        // The input goes first because the output type is checked against it, and both sizes are
        // asked for only once both types are set.
        ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
        CTypeRecord output = ExtensibleType(6, c.bits, c.outputRate, 0x137);
        ASSERT_EQ(dmo->SetOutputType(0, output.Get(), 0), S_OK);
        DWORD size = 0;
        // It starts at a value other than 0, so the 0 expected below must have been written by the
        // call.
        DWORD lookahead = 9;
        DWORD alignment = 0;
        ASSERT_EQ(dmo->GetInputSizeInfo(0, &size, &lookahead, &alignment), S_OK);
        EXPECT_EQ(size, c.inputSize);
        EXPECT_EQ(lookahead, 0u);
        EXPECT_EQ(alignment, c.alignment);
        EXPECT_EQ(size % (16u * c.bits), 0u) << "whole input blocks";
        ASSERT_EQ(dmo->GetOutputSizeInfo(0, &size, &alignment), S_OK);
        EXPECT_EQ(size, c.outputSize);
        EXPECT_EQ(alignment, c.alignment);
        EXPECT_EQ(size % alignment, 0u);
    }

    // Pass-through asks for one frame, unaligned, at every width and channel count.
    struct CopyCase {
        // A frame is bits / 8 x channels bytes, so 24 bits in six channels make 18. The alignment
        // of 1 leaves the caller free to use any buffer.
        WORD bits;
        WORD channels;
        DWORD frameBytes;
    };
    for (const CopyCase& c : {CopyCase{16, 2, 4}, CopyCase{8, 2, 2}, CopyCase{24, 2, 6},
                              CopyCase{32, 2, 8}, CopyCase{24, 6, 18}}) {
        SCOPED_TRACE(::testing::Message() << "copy, " << c.bits << " bits, " << c.channels);
        CHostedObject copy;
        copy.NegotiatePassThrough(c.bits, 44100, c.channels);
        DWORD size = 0;
        DWORD lookahead = 9;
        DWORD alignment = 0;
        ASSERT_EQ(copy->GetInputSizeInfo(0, &size, &lookahead, &alignment), S_OK);
        EXPECT_EQ(size, c.frameBytes);
        EXPECT_EQ(lookahead, 0u);
        EXPECT_EQ(alignment, 1u);
        ASSERT_EQ(copy->GetOutputSizeInfo(0, &size, &alignment), S_OK);
        EXPECT_EQ(size, c.frameBytes);
        EXPECT_EQ(alignment, 1u);
    }
}

// A format block that cannot be had is the enumeration's answer, in every branch.
TEST(MediaObjectTypes, PassesOnFailedFormatAllocations)
{
    // Asking for no failures doubles as a probe: the call returns false where allocations cannot
    // be made to fail, and the test is then skipped.
    if (!FailTaskMemAllocations(0)) {
        GTEST_SKIP() << "the system allocator cannot be made to fail";
    }
    struct Case {
        const char* what;
        int32_t mode;
        // Tells whether an input type is negotiated first. The output entries depend on one,
        // whereas the input entry can be asked for on a new object.
        bool input;
        HRESULT (*ask)(IMediaObject* dmo, DMO_MEDIA_TYPE* type);
    };
    const Case cases[] = {
        {"input entry", 0, false,
         [](IMediaObject* o, DMO_MEDIA_TYPE* t) { return o->GetInputType(0, 0, t); }},
        {"decoding output entry", 0, true,
         [](IMediaObject* o, DMO_MEDIA_TYPE* t) { return o->GetOutputType(0, 0, t); }},
        {"pass-through copy of the input", -1, true,
         [](IMediaObject* o, DMO_MEDIA_TYPE* t) { return o->GetOutputType(0, 0, t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHostedObject dmo;
        ASSERT_EQ(dmo.Settings()->SetMode(c.mode), S_OK);
        if (c.input) {
            CTypeRecord input = PcmType(16, 44100);
            ASSERT_EQ(dmo->SetInputType(0, input.Get(), 0), S_OK);
        }
        OfferedType offered;
        // The failure is armed only after the setup, whose own allocations have to succeed.
        ASSERT_TRUE(FailTaskMemAllocations(1));
        // This is an EXPECT so that a wrong answer still reaches the next line, which switches the
        // failure off before the following case.
        EXPECT_EQ(c.ask(dmo.Dmo(), &offered.type), E_OUTOFMEMORY);
        FailTaskMemAllocations(0);
    }
}

// None of these answers needs a negotiated type. The latency is in units of 100 ns, so 30 means 3
// microseconds.
TEST(MediaObjectTypes, ReportsAFixedLatencyAndRefusesToChangeIt)
{
    CHostedObject dmo;
    REFERENCE_TIME latency = 0;
    EXPECT_EQ(dmo->GetInputMaxLatency(0, &latency), S_OK);
    EXPECT_EQ(latency, 30);
    EXPECT_EQ(dmo->SetInputMaxLatency(0, 100), E_NOTIMPL);
    DWORD flags = 0;
    EXPECT_EQ(dmo->GetInputStreamInfo(0, &flags), S_OK);
    EXPECT_EQ(flags, 5u);
    EXPECT_EQ(dmo->GetOutputStreamInfo(0, &flags), S_OK);
    EXPECT_EQ(flags, 5u);
}

} // namespace
} // namespace sorvex::test
