// A real client we did not write: the system's DirectShow DMO Wrapper filter plays stereo WAV
// files (File Source (Async.) and WAVE Parser) through HxSorvex.dll into a Sample Grabber and a
// Null Renderer, with no reference clock, and the samples delivered are exactly what a direct
// IMediaObject run over the same samples delivers, the last frames included. The files are 16- and
// 24-bit, plain and WAVE_FORMAT_EXTENSIBLE, at decoded and converted rates: each width asks the
// graph's allocators for its own buffer alignment.
#include "platform/platform.h"
#include "tests/support/wine_programs.h"
#include "tools/support/media_object_golden.h"

// clang-format off
#include <dshow.h>
#include <dmodshow.h>
#include <qedit.h>
// clang-format on

#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <sorvex/sorvex.h>
#include <string>
#include <vector>

namespace
{

using namespace sorvex::golden;
using sorvex::test::DosPath;
using sorvex::test::Regsvr32;

// The system's WAVE Parser (quartz), Sample Grabber and Null Renderer (qedit) filters; mingw-w64's
// headers leave their class identifiers out.
constexpr CLSID kWaveParser = {
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
constexpr CLSID kSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr CLSID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

void PutLittleEndian(std::vector<uint8_t>* bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// A canonical RIFF WAVE file of stereo integer PCM, its format chunk a plain WAVEFORMATEX or a
// WAVEFORMATEXTENSIBLE with the front pair's mask.
std::vector<uint8_t> WaveFile(const std::vector<uint8_t>& samples, uint32_t rateHz, uint32_t bits,
                              bool extensible)
{
    std::vector<uint8_t> file;
    auto put4cc = [&](const char* tag) { file.insert(file.end(), tag, tag + 4); };
    const auto dataBytes = static_cast<uint32_t>(samples.size());
    const uint32_t formatBytes = extensible ? 40 : 16;
    const uint32_t frameBytes = 2 * bits / 8;
    put4cc("RIFF");
    PutLittleEndian(&file, 20 + formatBytes + dataBytes, 4);
    put4cc("WAVE");
    put4cc("fmt ");
    PutLittleEndian(&file, formatBytes, 4);
    PutLittleEndian(&file, extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM, 2);
    PutLittleEndian(&file, 2, 2);
    PutLittleEndian(&file, rateHz, 4);
    PutLittleEndian(&file, rateHz * frameBytes, 4);
    PutLittleEndian(&file, frameBytes, 2);
    PutLittleEndian(&file, bits, 2);
    if (extensible) {
        PutLittleEndian(&file, 22, 2);   // cbSize
        PutLittleEndian(&file, bits, 2); // wValidBitsPerSample
        PutLittleEndian(&file, SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT, 4);
        // A GUID's fields are little-endian in the file as in memory here.
        const auto* subFormat = reinterpret_cast<const uint8_t*>(&KSDATAFORMAT_SUBTYPE_PCM);
        file.insert(file.end(), subFormat, subFormat + sizeof(GUID));
    }
    put4cc("data");
    PutLittleEndian(&file, dataBytes, 4);
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

// Keeps every sample the grabber passes, in order; called on the graph's streaming thread.
class CSampleKeeper : public ISampleGrabberCB
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) { return E_POINTER; }
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISampleGrabberCB)) {
            *object = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack, longer than the graph.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data))) { return S_OK; }
        const long length = sample->GetActualDataLength();
        std::lock_guard<std::mutex> guard(lock);
        bytes.insert(bytes.end(), data, data + length);
        ++sampleCount;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

    std::vector<uint8_t> Bytes()
    {
        std::lock_guard<std::mutex> guard(lock);
        return bytes;
    }

    std::mutex lock;
    std::vector<uint8_t> bytes;
    int sampleCount = 0;
};

// Releases a COM pointer when the test leaves its scope, whichever way.
template <class I> class CReleaser
{
public:
    ~CReleaser()
    {
        if (pointer != nullptr) { pointer->Release(); }
    }
    I** operator&() { return &pointer; }
    I* operator->() const { return pointer; }
    I* get() const { return pointer; }
    void** out() { return reinterpret_cast<void**>(&pointer); }

private:
    I* pointer = nullptr;
};

// The filter's first pin of a direction.
HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** found)
{
    *found = nullptr;
    CReleaser<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) { return hr; }
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION pinDirection{};
        pin->QueryDirection(&pinDirection);
        if (pinDirection == direction) {
            *found = pin;
            return S_OK;
        }
        pin->Release();
    }
    return E_FAIL;
}

// Connects `from`'s output to `to`'s input directly, with nothing inserted between them.
HRESULT Connect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to)
{
    CReleaser<IPin> output;
    CReleaser<IPin> input;
    HRESULT hr = FindPin(from, PINDIR_OUTPUT, &output);
    if (SUCCEEDED(hr)) { hr = FindPin(to, PINDIR_INPUT, &input); }
    if (SUCCEEDED(hr)) { hr = graph->ConnectDirect(output.get(), input.get(), nullptr); }
    return hr;
}

// One file the graph plays: its width and rate, whether its format is extensible, and the rate
// the decoder runs at for it.
struct GraphCase {
    uint32_t bits;
    uint32_t rateHz;
    bool extensible;
    uint32_t decodingRate;
    const char* name;
};

// Names the case in ctest's listing instead of dumping its bytes.
void PrintTo(const GraphCase& graphCase, std::ostream* out)
{
    *out << graphCase.name;
}

// This program is built twice: against the library of its tree, which it registers itself, and
// against the installed release, which the installer registered.
constexpr bool kRegistersLibrary = SORVEX_REGISTERS_LIBRARY != 0;

class WindowsDmoWrapper : public ::testing::TestWithParam<GraphCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // The wrapper creates the object through the registry, as for any DMO.
        if (kRegistersLibrary) { ASSERT_EQ(Regsvr32(DosPath(SORVEX_LIBRARY), false), 0); }
    }
    void TearDown() override
    {
        if (kRegistersLibrary) { Regsvr32(DosPath(SORVEX_LIBRARY), true); }
        CoUninitialize();
    }
};

} // namespace

TEST_P(WindowsDmoWrapper, PlaysAWaveFileThroughTheDecoderIntoASampleGrabber)
{
    // The golden streams' input at the file's width and rate, in the default mode, which is what
    // the wrapper gets, since it sets no mode.
    const GraphCase& graphCase = GetParam();
    const StreamCase c = {graphCase.bits, graphCase.rateHz, 0};
    const std::vector<uint8_t> samples = StreamInput(c);
    const std::wstring workDir = DosPath(SORVEX_TEST_WORK_DIR);
    CreateDirectoryW(workDir.c_str(), nullptr);
    std::wstring wavePath = workDir + L"\\";
    for (const char* n = graphCase.name; *n != '\0'; ++n) {
        wavePath += static_cast<wchar_t>(*n);
    }
    wavePath += L".wav";
    {
        const std::vector<uint8_t> file = WaveFile(samples, c.rateHz, c.bits, graphCase.extensible);
        FILE* out = _wfopen(wavePath.c_str(), L"wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
        ASSERT_EQ(std::fclose(out), 0);
    }

    // What a host driving the object directly gets from the same samples.
    std::vector<uint8_t> direct;
    {
        IMediaObject* dmo = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_HxSorvex, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                   reinterpret_cast<void**>(&dmo)),
                  S_OK);
        std::string where;
        ASSERT_EQ(RunStream(dmo, c, samples, &direct, &where), S_OK) << where;
        dmo->Release();
    }

    CReleaser<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.out()),
              S_OK);
    CReleaser<IBaseFilter> source;
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               source.out()),
              S_OK)
        << "File Source (Async.)";
    {
        CReleaser<IFileSourceFilter> file;
        ASSERT_EQ(source->QueryInterface(IID_IFileSourceFilter, file.out()), S_OK);
        ASSERT_EQ(file->Load(wavePath.c_str(), nullptr), S_OK);
    }
    CReleaser<IBaseFilter> parser;
    ASSERT_EQ(
        CoCreateInstance(kWaveParser, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, parser.out()),
        S_OK)
        << "WAVE Parser";
    CReleaser<IBaseFilter> wrapper;
    ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, wrapper.out()),
              S_OK)
        << "DMO Wrapper Filter";
    {
        CReleaser<IDMOWrapperFilter> init;
        ASSERT_EQ(wrapper->QueryInterface(IID_IDMOWrapperFilter, init.out()), S_OK);
        ASSERT_EQ(init->Init(CLSID_HxSorvex, DMOCATEGORY_AUDIO_EFFECT), S_OK);
    }
    CReleaser<IBaseFilter> grabberFilter;
    ASSERT_EQ(CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               grabberFilter.out()),
              S_OK)
        << "Sample Grabber";
    CSampleKeeper keeper;
    {
        CReleaser<ISampleGrabber> grabber;
        ASSERT_EQ(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.out()), S_OK);
        ASSERT_EQ(grabber->SetBufferSamples(FALSE), S_OK);
        ASSERT_EQ(grabber->SetCallback(&keeper, 0), S_OK); // 0: SampleCB
    }
    CReleaser<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.out()),
              S_OK)
        << "Null Renderer";

    ASSERT_EQ(graph->AddFilter(source.get(), L"source"), S_OK);
    ASSERT_EQ(graph->AddFilter(parser.get(), L"parser"), S_OK);
    ASSERT_EQ(graph->AddFilter(wrapper.get(), L"sorvex"), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.get(), L"grabber"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.get(), L"renderer"), S_OK);
    ASSERT_EQ(Connect(graph.get(), source.get(), parser.get()), S_OK);
    ASSERT_EQ(Connect(graph.get(), parser.get(), wrapper.get()), S_OK);
    ASSERT_EQ(Connect(graph.get(), wrapper.get(), grabberFilter.get()), S_OK);
    ASSERT_EQ(Connect(graph.get(), grabberFilter.get(), renderer.get()), S_OK);

    // The negotiated output: the decoder's six channels at the decoding rate and the input's width.
    {
        CReleaser<ISampleGrabber> grabber;
        ASSERT_EQ(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.out()), S_OK);
        AM_MEDIA_TYPE type{};
        ASSERT_EQ(grabber->GetConnectedMediaType(&type), S_OK);
        EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Audio));
        ASSERT_GE(type.cbFormat, sizeof(WAVEFORMATEX));
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        EXPECT_EQ(format->nChannels, 6);
        EXPECT_EQ(format->nSamplesPerSec, graphCase.decodingRate);
        EXPECT_EQ(format->wBitsPerSample, c.bits);
        CoTaskMemFree(type.pbFormat);
        if (type.pUnk != nullptr) { type.pUnk->Release(); }
    }

    // As fast as the filters go: no clock to wait for.
    {
        CReleaser<IMediaFilter> filter;
        ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, filter.out()), S_OK);
        ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
    }
    CReleaser<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.out()), S_OK);
    CReleaser<IMediaEvent> events;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.out()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long code = 0;
    // A generous bound, only so that a broken graph fails instead of hanging the suite.
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_TRUE(SUCCEEDED(control->Stop()));

    const std::vector<uint8_t> delivered = keeper.Bytes();
    EXPECT_GT(keeper.sampleCount, 1) << "the stream should cross several buffers";
    const std::size_t frameBytes = 6 * c.bits / 8;
    ASSERT_EQ(delivered.size(), direct.size())
        << "frames delivered " << delivered.size() / frameBytes << ", directly "
        << direct.size() / frameBytes;
    std::size_t firstDifference = 0;
    while (firstDifference < delivered.size() &&
           delivered[firstDifference] == direct[firstDifference]) {
        ++firstDifference;
    }
    EXPECT_EQ(firstDifference, delivered.size()) << "first differing byte";

    ASSERT_EQ(graph->RemoveFilter(renderer.get()), S_OK);
    ASSERT_EQ(graph->RemoveFilter(grabberFilter.get()), S_OK);
    ASSERT_EQ(graph->RemoveFilter(wrapper.get()), S_OK);
    ASSERT_EQ(graph->RemoveFilter(parser.get()), S_OK);
    ASSERT_EQ(graph->RemoveFilter(source.get()), S_OK);
}

// The kinds of file a WAVE Parser hands on, at a decoded and a converted rate; a 24-bit block is
// 384 bytes, which is not a power of two.
INSTANTIATE_TEST_SUITE_P(
    Files, WindowsDmoWrapper,
    ::testing::Values(GraphCase{16, 44100, false, 44100, "Pcm16At44100"},
                      GraphCase{24, 44100, false, 44100, "Pcm24At44100"},
                      GraphCase{24, 96000, true, 96000, "Extensible24At96000"},
                      GraphCase{24, 22050, false, 44100, "Pcm24At22050"},
                      GraphCase{24, 22050, true, 44100, "Extensible24At22050"}),
    [](const ::testing::TestParamInfo<GraphCase>& test) { return std::string(test.param.name); });
