// The settings interface and the routing of decoder planes to output channels by speaker map.
#include "tests/media_object_test_support.h"

#include <cstdio>
#include <string>

namespace sorvex::test
{
namespace
{

using Map = SpeakerMap; // <sorvex/decoding.h>

std::string Hex(const Map& map)
{
    std::string text;
    char entry[16];
    for (const uint32_t v : map) {
        std::snprintf(entry, sizeof(entry), "%#x ", v);
        text += entry;
    }
    return text;
}

TEST(MediaObjectSettings, FreshObjectReportsItsDefaults)
{
    CHostedObject dmo;
    int32_t mode = -2;
    EXPECT_EQ(dmo.Settings()->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 0);
    uint8_t enabled = 9;
    Map map{};
    EXPECT_EQ(dmo.Settings()->GetSpeakerMap(&enabled, map.data()), S_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(map, (Map{0x1, 0x2, 0x20, 0x4, 0x10, 0x100})) << Hex(map);
    int32_t spread = -1;
    EXPECT_EQ(dmo.Settings()->GetCenterSpread(&spread), S_OK);
    EXPECT_EQ(spread, 0);
    EXPECT_EQ(dmo.Settings()->GetSpeakerMap(nullptr, nullptr), S_OK);
    EXPECT_EQ(dmo.Settings()->GetMode(nullptr), E_POINTER);
    EXPECT_EQ(dmo.Settings()->GetCenterSpread(nullptr), E_POINTER);
}

TEST(MediaObjectSettings, SetModeTakesMinusOneToSeven)
{
    struct Case {
        int32_t mode;
        HRESULT expected;
        int32_t after;
    };
    const Case cases[] = {
        {8, E_INVALIDARG, 0}, {-2, E_INVALIDARG, 0}, {-1, S_OK, -1}, {7, S_OK, 7}, {3, S_OK, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CHostedObject dmo;
        EXPECT_EQ(dmo.Settings()->SetMode(c.mode), c.expected);
        int32_t mode = -9;
        ASSERT_EQ(dmo.Settings()->GetMode(&mode), S_OK);
        EXPECT_EQ(mode, c.after);
    }
}

// Centre spread reaches the decoder only at its next restart: the same stream decodes as before
// until a Discontinuity, and differently after it.
TEST(MediaObjectSettings, CenterSpreadTakesEffectAtTheNextRestart)
{
    const std::vector<int32_t> values = StereoNoise(64 * 40, 8, 9000);
    auto decode = [&](int32_t spread, bool restart) {
        CHostedObject dmo;
        dmo.Negotiate(0, 16, 44100);
        EXPECT_EQ(dmo.Settings()->SetCenterSpread(spread), S_OK);
        int32_t readBack = 0;
        EXPECT_EQ(dmo.Settings()->GetCenterSpread(&readBack), S_OK);
        EXPECT_EQ(readBack, spread);
        if (restart) { EXPECT_EQ(dmo->Discontinuity(0), S_OK); }
        EXPECT_EQ(dmo.Feed(ToPcm(values, 16)), S_OK);
        return dmo.PullAll(1 << 20);
    };
    const std::vector<uint8_t> plain = decode(0, true);
    EXPECT_EQ(decode(5, false), plain) << "no effect before a restart";
    EXPECT_NE(decode(5, true), plain) << "the spread front row after it";
}

TEST(MediaObjectSettings, SetSpeakerMapStoresValidMapsInPlaneOrder)
{
    struct Case {
        const char* what;
        int32_t mode;
        Map map; // interface order: FL, FR, C, LS, RS, BS
        HRESULT expected;
        Map callerAfter; // plane order: FL, FR, LS, RS, C, BS
    };
    const Case cases[] = {
        {"six channels",
         0,
         {0x1, 0x2, 0x4, 0x10, 0x20, 0x100},
         S_OK,
         {0x1, 0x2, 0x10, 0x20, 0x4, 0x100}},
        {"three channels test FL, FR and C only",
         3,
         {0x1, 0x2, 0x4, 0, 0, 0},
         S_OK,
         {0x1, 0x2, 0, 0, 0x4, 0}},
        {"four channels leave the centre untested",
         2,
         {0x1, 0x2, 0, 0x10, 0x20, 0},
         S_OK,
         {0x1, 0x2, 0x10, 0x20, 0, 0}},
        {"five channels clear the back surround",
         1,
         {0x1, 0x2, 0x4, 0x10, 0x20, 0x8},
         S_OK,
         {0x1, 0x2, 0x10, 0x20, 0x4, 0}},
        {"two bits in one entry",
         0,
         {0x3, 0x2, 0x4, 0x10, 0x20, 0x100},
         E_FAIL,
         {0x3, 0x2, 0x10, 0x20, 0x4, 0x100}},
        {"one speaker twice",
         0,
         {0x1, 0x1, 0x4, 0x10, 0x20, 0x100},
         E_FAIL,
         {0x1, 0x1, 0x10, 0x20, 0x4, 0x100}},
        {"a reserved bit",
         0,
         {0x1, 0x2, 0x4, 0x10, 0x20, 0x40000},
         E_FAIL,
         {0x1, 0x2, 0x10, 0x20, 0x4, 0x40000}},
        {"an empty entry the mode uses",
         0,
         {0x1, 0x2, 0x4, 0x10, 0x20, 0},
         E_FAIL,
         {0x1, 0x2, 0x10, 0x20, 0x4, 0}},
        {"pass-through",
         -1,
         {0x1, 0x2, 0x4, 0x10, 0x20, 0x100},
         E_FAIL,
         {0x1, 0x2, 0x10, 0x20, 0x4, 0x100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHostedObject dmo;
        ASSERT_EQ(dmo.Settings()->SetMode(c.mode), S_OK);
        Map caller = c.map;
        EXPECT_EQ(dmo.Settings()->SetSpeakerMap(1, caller.data()), c.expected);
        EXPECT_EQ(caller, c.callerAfter) << Hex(caller);
        uint8_t enabled = 9;
        Map stored{};
        ASSERT_EQ(dmo.Settings()->GetSpeakerMap(&enabled, stored.data()), S_OK);
        if (c.expected == S_OK) {
            EXPECT_EQ(enabled, 1);
            Map expected = c.map;
            // Read back in interface order, with the unused entries cleared.
            expected[2] = c.callerAfter[4];
            expected[3] = c.callerAfter[2];
            expected[4] = c.callerAfter[3];
            expected[5] = c.callerAfter[5];
            EXPECT_EQ(stored, expected) << Hex(stored);
        } else {
            EXPECT_EQ(enabled, 0);
            EXPECT_EQ(stored, (Map{0x1, 0x2, 0x20, 0x4, 0x10, 0x100})) << Hex(stored);
        }
    }
}

TEST(MediaObjectSettings, DisablingKeepsTheStoredMap)
{
    CHostedObject dmo;
    Map map = {0x1, 0x2, 0x4, 0x200, 0x400, 0x100};
    ASSERT_EQ(dmo.Settings()->SetSpeakerMap(1, map.data()), S_OK);
    EXPECT_EQ(dmo.Settings()->SetSpeakerMap(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(dmo.Settings()->SetSpeakerMap(0, nullptr), S_OK);
    uint8_t enabled = 9;
    Map stored{};
    ASSERT_EQ(dmo.Settings()->GetSpeakerMap(&enabled, stored.data()), S_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(stored, (Map{0x1, 0x2, 0x4, 0x200, 0x400, 0x100})) << Hex(stored);
}

TEST(MediaObjectSettings, ValidateSpeakerMapAnswersOneOrZero)
{
    CHostedObject dmo;
    Map map = {0x1, 0x2, 0x4, 0x10, 0x20, 0x8};
    EXPECT_EQ(dmo.Settings()->ValidateSpeakerMap(1, map.data()), 1);
    EXPECT_EQ(map, (Map{0x1, 0x2, 0x10, 0x20, 0x4, 0})) << Hex(map);
    Map again = {0x1, 0x2, 0x4, 0x10, 0x20, 0x8};
    EXPECT_EQ(dmo.Settings()->ValidateSpeakerMap(9, again.data()), 0);
    Map repeated = {0x1, 0x2, 0x4, 0x10, 0x4, 0x100};
    EXPECT_EQ(dmo.Settings()->ValidateSpeakerMap(0, repeated.data()), 0);
    EXPECT_EQ(dmo.Settings()->ValidateSpeakerMap(0, nullptr), E_INVALIDARG);
    uint8_t enabled = 9;
    ASSERT_EQ(dmo.Settings()->GetSpeakerMap(&enabled, nullptr), S_OK);
    EXPECT_EQ(enabled, 0) << "nothing stored";
}

// Output position k carries the plane whose speaker is the k-th smallest bit of the map, in
// every width; the default order applies without a valid map.
TEST(MediaObjectRouting, OrdersChannelsByAscendingSpeakerBits)
{
    struct Case {
        const char* what;
        int32_t mode;
        bool enable;
        Map map; // interface order
        std::vector<uint32_t> planes;
    };
    const Case cases[] = {
        {"default six", 0, false, {}, {0, 1, 4, 2, 3, 5}},
        {"default five", 1, false, {}, {0, 1, 4, 2, 3}},
        {"default four", 6, false, {}, {0, 1, 2, 3}},
        {"default three", 7, false, {}, {0, 1, 4}},
        {"surrounds on the sides",
         0,
         true,
         {0x1, 0x2, 0x4, 0x200, 0x400, 0x100},
         {0, 1, 4, 5, 2, 3}},
        {"back surround on the low-frequency speaker",
         0,
         true,
         {0x1, 0x2, 0x4, 0x10, 0x20, 0x8},
         {0, 1, 4, 5, 2, 3}},
        {"speakers outside the common eight",
         0,
         true,
         {0x800, 0x1000, 0x40, 0x80, 0x20000, 0x1},
         {5, 4, 2, 0, 1, 3}},
        {"three channels reversed", 3, true, {0x4, 0x2, 0x1, 0, 0, 0}, {4, 1, 0}},
        {"four channels, fronts behind", 2, true, {0x10, 0x20, 0, 0x1, 0x2, 0}, {2, 3, 0, 1}},
    };
    const std::vector<int32_t> values = StereoNoise(64 * 30, 17, 11000);
    for (const WORD bits : {WORD{16}, WORD{32}}) {
        std::vector<int32_t> scaled = values;
        for (int32_t& v : scaled) {
            v = bits == 32 ? v * 65536 : v;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << bits << "-bit");
            CHostedObject dmo;
            dmo.Negotiate(c.mode, bits, 44100);
            if (c.enable) {
                Map map = c.map;
                ASSERT_EQ(dmo.Settings()->SetSpeakerMap(1, map.data()), S_OK);
            }
            ASSERT_EQ(dmo.Feed(ToPcm(scaled, bits)), S_OK);
            const ReferencePlanes planes = ReferenceDecode(scaled, 44, c.mode);
            ExpectSameSamples(FromPcm(dmo.PullAll(1 << 20), bits),
                              Interleave(planes, c.planes, bits));
        }
    }
}

// Every use re-checks the stored map against the current mode; a map set during a delivery
// changes the next intake only.
TEST(MediaObjectRouting, MapAppliesFromTheNextIntake)
{
    const std::vector<int32_t> values = StereoNoise(64 * 4, 19, 11000);
    CHostedObject dmo;
    dmo.Negotiate(3, 16, 44100);
    ASSERT_EQ(dmo.Feed(ToPcm(values, 16)), S_OK);
    const auto first = dmo.Pull(64 * 6); // 64 of the 256 frames
    ASSERT_NE(first.status & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE, 0u);
    Map map = {0x4, 0x2, 0x1, 0, 0, 0};
    ASSERT_EQ(dmo.Settings()->SetSpeakerMap(1, map.data()), S_OK);
    std::vector<uint8_t> out = first.bytes;
    const std::vector<uint8_t> rest = dmo.PullAll(1 << 20);
    out.insert(out.end(), rest.begin(), rest.end());
    const ReferencePlanes planes = ReferenceDecode(values, 44, 3);
    ExpectSameSamples(FromPcm(out, 16), Interleave(planes, {0, 1, 4}, 16));
}

} // namespace
} // namespace sorvex::test
