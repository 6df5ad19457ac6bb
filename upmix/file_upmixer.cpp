// File alignment: creation and negotiation of the media object, streaming through ProcessInput
// and ProcessOutput, the alignment of the output and the layout built from it.
#include "upmix/file_upmixer.h"

#include "media_object/media_object.h"
#include "upmix/engine_buffer.h"
#include "upmix/float_scale.h"
#include "upmix/layout_mixer.h"
#include "upmix/pcm_channels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sorvex/pcm_samples.h>
#include <sorvex/upmix.h>

namespace
{

// Float goes through the object as 32-bit samples at the decoder's float scale.
int32_t FloatToObject(float sample) noexcept
{
    return FloatToDecoder(ConditionFloat(sample));
}

float ObjectToFloat(int32_t sample) noexcept
{
    return static_cast<float>(DecoderToFloat(sample));
}

// Which entries of the object's six-entry speaker map (interface order) a mode with this many
// channels uses, in the order of its channels.
std::array<int, sorvex::kDecoderOutputs> MapEntriesOf(uint32_t channels) noexcept
{
    std::array<int, sorvex::kDecoderOutputs> entries = {-1, -1, -1, -1, -1, -1};
    const sorvex::ModeChannels* mode = sorvex::ChannelsOfCount(channels);
    if (mode == nullptr) { return entries; }
    std::size_t used = 0;
    for (std::size_t entry = 0; entry < sorvex::kPlaneOfMapEntry.size(); ++entry) {
        if (mode->UsesPlane(sorvex::kPlaneOfMapEntry[entry])) {
            entries[used++] = static_cast<int>(entry);
        }
    }
    return entries;
}

} // namespace

// The object's intakes per thread that one intake of a pipelined decode spans.
constexpr uint32_t kPipelinedIntakes = 4;

CFileUpmixer::CFileUpmixer(const UpmixSettings& wanted) noexcept : settings(wanted) {}

CFileUpmixer::~CFileUpmixer()
{
    crew.Join(); // an intake the crew still decodes uses the object
    // The object releases any buffer it still holds when it goes; the buffers outlive it.
    if (objectSettings != nullptr) { objectSettings->Release(); }
    if (object != nullptr) { object->Release(); }
}

CFileUpmixer* CFileUpmixer::Create(const UpmixSettings& settings, int* error) noexcept
{
    CFileUpmixer* upmixer = new (std::nothrow) CFileUpmixer(settings);
    if (upmixer == nullptr) {
        *error = SORVEX_ERROR_OUT_OF_MEMORY;
        return nullptr;
    }
    *error = upmixer->Open();
    if (*error != SORVEX_OK) {
        delete upmixer;
        return nullptr;
    }
    return upmixer;
}

int CFileUpmixer::Open() noexcept
{
    int error = CreateObject();
    if (error == SORVEX_OK) { error = Negotiate(); }
    if (error == SORVEX_OK) { error = SizeBuffers(); }
    if (error == SORVEX_OK) { StartStream(); }
    return error;
}

int CFileUpmixer::CreateObject() noexcept
{
    HRESULT hr = CreateMediaObject(nullptr, IID_IMediaObject, reinterpret_cast<void**>(&object));
    if (FAILED(hr)) {
        return hr == E_OUTOFMEMORY ? SORVEX_ERROR_OUT_OF_MEMORY : SORVEX_ERROR_INTERNAL;
    }
    // More than one thread decodes the stream in a pipeline on threads taken here; where the
    // system gives fewer, the output is the same bytes on those.
    if (settings.threads > 1) {
        SetMediaObjectDecodingThreads(object, settings.threads, nullptr);
        // One more thread drives the object, so the caller builds one intake's layout while the
        // object decodes the next on the threads asked for.
        crew.Start();
    }
    hr = object->QueryInterface(IID_ISurroundDecoderSettings,
                                reinterpret_cast<void**>(&objectSettings));
    if (FAILED(hr)) { return SORVEX_ERROR_INTERNAL; }
    // The centre spread reaches the decoder when it is next configured, which SetMode does; the
    // mode decides how the input type is judged, so both come before the types.
    objectSettings->SetCenterSpread(settings.centerSpread);
    if (FAILED(objectSettings->SetMode(settings.mode))) { return SORVEX_ERROR_INTERNAL; }
    building = !settings.DecoderDelivers();
    if (!building && settings.speakersMoved) {
        // The object orders the channels of its speaker map by speaker bit itself.
        sorvex::SpeakerMap map = {}; // interface order
        const std::array<int, sorvex::kDecoderOutputs> entries =
            MapEntriesOf(settings.layout->channels);
        for (std::size_t c = 0; c < settings.layout->channels; ++c) {
            map[static_cast<std::size_t>(entries[c])] = settings.speakers[c];
        }
        if (FAILED(objectSettings->SetSpeakerMap(1, map.data()))) { return SORVEX_ERROR_INTERNAL; }
    }
    return SORVEX_OK;
}

int CFileUpmixer::Negotiate() noexcept
{
    objectBits = settings.bits != 0 ? settings.bits : 32;
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = 2;
    wave.nSamplesPerSec = settings.inputRate;
    wave.wBitsPerSample = static_cast<WORD>(objectBits);
    wave.nBlockAlign = static_cast<WORD>(2 * objectBits / 8);
    wave.nAvgBytesPerSec = settings.inputRate * wave.nBlockAlign;
    DMO_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = wave.nBlockAlign;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof wave;
    type.pbFormat = reinterpret_cast<BYTE*>(&wave);
    if (FAILED(object->SetInputType(0, &type, 0))) { return SORVEX_ERROR_INTERNAL; }
    return TakeOutputType();
}

int CFileUpmixer::TakeOutputType() noexcept
{
    // The object offers one output type per channel count; the mode takes exactly one of them.
    bool accepted = false;
    for (DWORD index = 0; !accepted; ++index) {
        DMO_MEDIA_TYPE offered{};
        if (object->GetOutputType(0, index, &offered) != S_OK) { break; }
        WAVEFORMATEX format{};
        std::memcpy(&format, offered.pbFormat,
                    std::min<std::size_t>(offered.cbFormat, sizeof format));
        if (object->SetOutputType(0, &offered, 0) == S_OK) {
            accepted = true;
            objectChannels = format.nChannels;
        }
        MoFreeMediaType(&offered);
    }
    if (!accepted) { return SORVEX_ERROR_INTERNAL; }
    converting = settings.inputRate != settings.outputRate;
    if (converting) {
        converterAlignment = sorvex::AlignToConverter(settings.inputRate, settings.outputRate);
    }
    const std::array<int, sorvex::kDecoderOutputs> entries = MapEntriesOf(objectChannels);
    objectEntries = entries;
    return SORVEX_OK;
}

int CFileUpmixer::SizeBuffers() noexcept
{
    DWORD inputBytes = 0, lookahead = 0, alignment = 0;
    if (FAILED(object->GetInputSizeInfo(0, &inputBytes, &lookahead, &alignment))) {
        return SORVEX_ERROR_INTERNAL;
    }
    const uint32_t inputFrameBytes = 2 * objectBits / 8;
    // A pipelined decode pays for filling and draining its stages once an intake, so it takes
    // four of the object's intakes per thread at a time.
    chunkFrames = std::max<uint32_t>(inputBytes / inputFrameBytes, 64) * settings.threads *
                  (settings.threads > 1 ? kPipelinedIntakes : 1);
    DWORD outputBytes = 0;
    if (FAILED(object->GetOutputSizeInfo(0, &outputBytes, &alignment))) {
        return SORVEX_ERROR_INTERNAL;
    }
    // Room for all one intake gives (converted rates give more frames than went in), so that
    // one ProcessOutput call usually takes it.
    const uint64_t inRate = settings.inputRate, outRate = settings.outputRate;
    const uint64_t outputFrameBytes = objectChannels * objectBits / 8u;
    const uint64_t intakeFrames =
        (uint64_t{chunkFrames} + converterAlignment.leadFrames) * outRate / inRate + 1024;
    const std::size_t outputCapacity =
        static_cast<std::size_t>(std::max<uint64_t>(outputBytes, intakeFrames * outputFrameBytes));
    overlapping = crew.Started();
    for (std::size_t i = 0; i < (overlapping ? 2 : 1); ++i) {
        inputs[i].reset(CEngineBuffer::Create(
            std::size_t{std::max(chunkFrames, converterAlignment.leadFrames)} * inputFrameBytes));
        outputs[i].reset(CEngineBuffer::Create(outputCapacity));
        if (inputs[i] == nullptr || outputs[i] == nullptr) { return SORVEX_ERROR_OUT_OF_MEMORY; }
    }
    inputBuffer = inputs[0].get();
    outputBuffer = outputs[0].get();
    // What the decoder and the converter can hold back, generously: the decoder's delay and a
    // few blocks, the converter's lead and skip, at the output rate.
    constexpr uint64_t kHeldInputFrames = 4096;
    heldFrames = static_cast<std::size_t>(
        sorvex::kDecoderDelayFrames + 4096 + converterAlignment.skipFrames +
        (kHeldInputFrames + converterAlignment.leadFrames) * outRate / inRate + 1);
    if (!building) { return SORVEX_OK; }
    return SizeLayoutPlanes(outputCapacity / static_cast<std::size_t>(outputFrameBytes) + 1);
}

int CFileUpmixer::SizeLayoutPlanes(std::size_t frames) noexcept
{
    planeFrames = frames;
    const std::size_t layoutChannels = settings.layout->channels;
    givenStereo.reset(new (std::nothrow) int32_t[2 * std::size_t{chunkFrames}]);
    objectPlanes.reset(new (std::nothrow) int32_t[objectChannels * planeFrames]);
    if (settings.bits != 0) {
        layoutPcm.reset(new (std::nothrow) int32_t[layoutChannels * planeFrames]);
    } else {
        layoutFloat.reset(new (std::nothrow) float[layoutChannels * planeFrames]);
    }
    const bool planesMade = givenStereo != nullptr && objectPlanes != nullptr &&
                            (layoutPcm != nullptr || layoutFloat != nullptr);
    const double fullScale = settings.bits != 0 ? sorvex::kPcmFullScale : kDecoderFullScale;
    directPcm =
        settings.bits != 0 && settings.surroundDelayFrames == 0 && settings.surroundWidth == 0.0;
    objectChannelOf.fill(-1);
    for (std::size_t c = 0; c < objectChannels; ++c) {
        objectChannelOf[static_cast<std::size_t>(objectEntries[c])] = static_cast<int>(c);
    }
    if (directPcm) {
        scaled.reset(new (std::nothrow) double[planeFrames]);
        if (scaled == nullptr) { return SORVEX_ERROR_OUT_OF_MEMORY; }
    }
    if (!planesMade ||
        // Overlapping, the LFE of an intake is taken in before the output of the one before.
        !layoutStage.Setup(settings, fullScale, chunkFrames * (overlapping ? 2 : 1),
                           static_cast<uint32_t>(planeFrames))) {
        return SORVEX_ERROR_OUT_OF_MEMORY;
    }
    return SORVEX_OK;
}

void CFileUpmixer::StartStream() noexcept
{
    progress = StreamProgress();
    progress.framesToSkip = sorvex::kDecoderDelayFrames + converterAlignment.skipFrames;
    clipped.fill(0);
    if (building) { layoutStage.Reset(); }
}

int CFileUpmixer::Reset() noexcept
{
    // What the crew decodes goes with the stream.
    crew.Join();
    pass = ObjectPass{};
    joined = ObjectPass{};
    // Flush empties the object's stream and configures the decoder afresh, as after negotiation.
    if (FAILED(object->Flush())) { return SORVEX_ERROR_INTERNAL; }
    StartStream();
    return SORVEX_OK;
}

std::size_t CFileUpmixer::MaxOutputFrames(std::size_t inputFrames) const noexcept
{
    const uint64_t inRate = settings.inputRate, outRate = settings.outputRate;
    // Overlapping, a call also delivers the output of the intake before its first.
    const uint64_t lagging = overlapping ? uint64_t{chunkFrames} : 0;
    return static_cast<std::size_t>(((uint64_t{inputFrames} + lagging) * outRate + inRate - 1) /
                                    inRate) +
           heldFrames;
}

uint64_t CFileUpmixer::Clipped(uint32_t channel) const noexcept
{
    return clipped[settings.outputOrder[channel]];
}

void CFileUpmixer::PackInput(const void* interleaved, const float* const* planes, std::size_t from,
                             uint32_t frames) noexcept
{
    uint8_t* const to = inputBuffer->Data();
    if (settings.bits != 0) {
        const std::size_t frameBytes = 2 * std::size_t{settings.bits} / 8;
        std::memcpy(to, static_cast<const uint8_t*>(interleaved) + from * frameBytes,
                    frames * frameBytes);
        return;
    }
    if (interleaved != nullptr) {
        const float* const samples = static_cast<const float*>(interleaved) + 2 * from;
        for (std::size_t i = 0; i < 2 * std::size_t{frames}; ++i) {
            sorvex::WritePcmSample(to + 4 * i, FloatToObject(samples[i]), 32);
        }
        return;
    }
    for (std::size_t channel = 0; channel < 2; ++channel) {
        const float* const plane = planes[channel];
        for (std::size_t i = 0; i < frames; ++i) {
            const int32_t value = plane != nullptr ? FloatToObject(plane[from + i]) : 0;
            sorvex::WritePcmSample(to + 4 * (2 * i + channel), value, 32);
        }
    }
}

int CFileUpmixer::Process(const void* interleaved, const float* const* planes, std::size_t frames,
                          OutputTarget& target) noexcept
{
    if (progress.finished) { return SORVEX_ERROR_FINISHED; }
    for (std::size_t done = 0; done < frames;) {
        const auto take = static_cast<uint32_t>(std::min<std::size_t>(frames - done, chunkFrames));
        PackInput(interleaved, planes, done, take);
        // The layout's LFE follows the input as the object is given it, ahead of its output.
        if (building) { FollowInput(take); }
        if (converting && progress.framesIn == 0) {
            // Silence ahead of the input lines its first frame up with the first output frame.
            const int error = FeedLead(target);
            if (error != SORVEX_OK) { return error; }
            PackInput(interleaved, planes, done, take);
        }
        progress.framesIn += take;
        done += take;
        if (!overlapping) {
            const int error = Feed(take, target);
            if (error != SORVEX_OK) { return error; }
            continue;
        }
        // The intake before is decoded by now (and delivered, if the object held more of it);
        // this one decodes on the crew while the caller delivers that one.
        int error = JoinPass(target);
        if (error != SORVEX_OK) { return error; }
        StartPass(take);
        error = DeliverJoined(target);
        if (error != SORVEX_OK) { return error; }
    }
    return SORVEX_OK;
}

void CFileUpmixer::FollowInput(uint32_t frames) noexcept
{
    UnpackChannel(inputBuffer->Data(), objectBits / 8, 2 * std::size_t{frames}, objectBits,
                  givenStereo.get());
    layoutStage.AddInput(givenStereo.get(), frames);
}

int CFileUpmixer::FeedLead(OutputTarget& target) noexcept
{
    const std::size_t leadBytes = std::size_t{converterAlignment.leadFrames} * 2 * objectBits / 8;
    std::memset(inputBuffer->Data(), sorvex::PcmSilenceByte(objectBits), leadBytes);
    return Feed(converterAlignment.leadFrames, target);
}

int CFileUpmixer::Feed(uint32_t frames, OutputTarget& target) noexcept
{
    if (frames == 0) { return SORVEX_OK; }
    inputBuffer->SetLength(frames * 2 * objectBits / 8);
    if (FAILED(object->ProcessInput(0, inputBuffer, 0, 0, 0))) { return SORVEX_ERROR_INTERNAL; }
    return PullAll(target);
}

int CFileUpmixer::Finish(OutputTarget& target) noexcept
{
    if (progress.finished) { return SORVEX_ERROR_FINISHED; }
    // The input's duration at the output rate, rounded up to a whole frame.
    const uint64_t inRate = settings.inputRate, outRate = settings.outputRate;
    progress.framesWanted = (progress.framesIn * outRate + inRate - 1) / inRate;
    int passed = JoinPass(target);
    if (passed == SORVEX_OK) { passed = DeliverJoined(target); }
    if (passed != SORVEX_OK) { return passed; }
    if (building) { layoutStage.EndInput(); }
    if (FAILED(object->Discontinuity(0))) { return SORVEX_ERROR_INTERNAL; }
    const int error = PullAll(target);
    if (error != SORVEX_OK) { return error; }
    progress.finished = true;
    return progress.framesOut < progress.framesWanted ? SORVEX_ERROR_INTERNAL : SORVEX_OK;
}

int CFileUpmixer::PullAll(OutputTarget& target) noexcept
{
    // Until the object marks nothing incomplete: then it has let go of the input buffer too.
    for (;;) {
        outputBuffer->SetLength(0);
        DMO_OUTPUT_DATA_BUFFER record{};
        record.pBuffer = outputBuffer;
        DWORD status = 0;
        const HRESULT hr = object->ProcessOutput(0, 1, &record, &status);
        if (FAILED(hr)) { return SORVEX_ERROR_INTERNAL; }
        if (hr == S_FALSE) { break; }
        Deliver(outputBuffer->Data(), outputBuffer->Used(), target);
        if ((record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) == 0) { break; }
    }
    return inputBuffer->BorrowedReferences() == 0 ? SORVEX_OK : SORVEX_ERROR_INTERNAL;
}

// The object is one stream: an intake starts once the one before is decoded (EndPass), and
// decodes on the crew while the caller builds that one's layout.
void CFileUpmixer::StartPass(uint32_t frames) noexcept
{
    pass = ObjectPass{};
    pass.running = true;
    pass.input = inputBuffer;
    pass.output = outputBuffer;
    pass.frames = frames;
    crew.Launch([](void* context) noexcept { static_cast<CFileUpmixer*>(context)->RunPass(); },
                this);
    SwapBuffers();
}

// On the crew: nothing here touches what the caller works on meanwhile.
void CFileUpmixer::RunPass() noexcept
{
    pass.input->SetLength(pass.frames * 2 * objectBits / 8);
    if (FAILED(object->ProcessInput(0, pass.input, 0, 0, 0))) {
        pass.error = SORVEX_ERROR_INTERNAL;
        return;
    }
    pass.output->SetLength(0);
    DMO_OUTPUT_DATA_BUFFER record{};
    record.pBuffer = pass.output;
    DWORD status = 0;
    const HRESULT hr = object->ProcessOutput(0, 1, &record, &status);
    if (FAILED(hr)) {
        pass.error = SORVEX_ERROR_INTERNAL;
        return;
    }
    pass.produced = hr != S_FALSE;
    pass.incomplete = pass.produced && (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0;
}

int CFileUpmixer::JoinPass(OutputTarget& target) noexcept
{
    if (!pass.running) { return SORVEX_OK; }
    crew.Join();
    pass.running = false;
    if (pass.error != SORVEX_OK) { return pass.error; }
    joined = pass;
    if (!pass.incomplete) {
        return pass.input->BorrowedReferences() == 0 ? SORVEX_OK : SORVEX_ERROR_INTERNAL;
    }
    // Rare: more came than the buffer holds. The object takes no more input until the rest is
    // out, so it is delivered now, after what came.
    int error = DeliverJoined(target);
    CEngineBuffer* const nextInput = inputBuffer;
    CEngineBuffer* const nextOutput = outputBuffer;
    inputBuffer = pass.input;
    outputBuffer = pass.output;
    if (error == SORVEX_OK) { error = PullAll(target); }
    inputBuffer = nextInput;
    outputBuffer = nextOutput;
    return error;
}

int CFileUpmixer::DeliverJoined(OutputTarget& target) noexcept
{
    if (joined.produced) { Deliver(joined.output->Data(), joined.output->Used(), target); }
    joined = ObjectPass{};
    return SORVEX_OK;
}

void CFileUpmixer::SwapBuffers() noexcept
{
    current ^= 1u;
    inputBuffer = inputs[current].get();
    outputBuffer = outputs[current].get();
}

void CFileUpmixer::Deliver(const uint8_t* data, uint32_t bytes, OutputTarget& target) noexcept
{
    const uint32_t frameBytes = objectChannels * objectBits / 8u;
    uint64_t frames = bytes / frameBytes;
    const uint64_t skipped = std::min(frames, progress.framesToSkip);
    progress.framesToSkip -= skipped;
    frames -= skipped;
    // The drain ends on whole blocks of silence and the converter's lead; the input's
    // duration ends the output. The capacity was checked against the most that can come.
    frames = std::min(frames, progress.framesWanted - progress.framesOut);
    frames = std::min<uint64_t>(frames, target.capacity - target.written);
    if (frames == 0) { return; }
    progress.framesOut += frames;
    if (building) {
        EmitLayout(data + skipped * frameBytes, static_cast<std::size_t>(frames), target);
    } else {
        Emit(data + skipped * frameBytes, static_cast<std::size_t>(frames), target);
    }
    target.written += static_cast<std::size_t>(frames);
}

void CFileUpmixer::Emit(const uint8_t* data, std::size_t frames, OutputTarget& target) noexcept
{
    const std::size_t channels = objectChannels;
    if (settings.bits != 0) {
        const std::size_t frameBytes = channels * settings.bits / 8;
        std::memcpy(static_cast<uint8_t*>(target.interleaved) + target.written * frameBytes, data,
                    frames * frameBytes);
        return;
    }
    if (target.interleaved != nullptr) {
        float* to = static_cast<float*>(target.interleaved) + target.written * channels;
        for (std::size_t i = 0; i < frames * channels; ++i) {
            to[i] = ObjectToFloat(sorvex::ReadPcmSample(data + 4 * i, 32));
        }
        return;
    }
    for (std::size_t c = 0; c < channels; ++c) {
        float* const plane = target.planes[c];
        if (plane == nullptr) { continue; }
        for (std::size_t i = 0; i < frames; ++i) {
            plane[target.written + i] =
                ObjectToFloat(sorvex::ReadPcmSample(data + 4 * (i * channels + c), 32));
        }
    }
}

void CFileUpmixer::EmitDirectPcm(const uint8_t* data, std::size_t frames,
                                 OutputTarget& target) noexcept
{
    const sorvex::SpeakerLayout& layout = *settings.layout;
    const std::size_t channels = layout.channels;
    const uint32_t bits = settings.bits;
    const std::size_t bytes = bits / 8;
    const std::size_t inStride = objectChannels * bytes, outStride = channels * bytes;
    uint8_t* const to = static_cast<uint8_t*>(target.interleaved) + target.written * outStride;
    const double* const lfe = layoutStage.NextLfe(frames);
    int32_t* const rounded = layoutPcm.get();
    for (std::size_t c = 0; c < channels; ++c) {
        const std::size_t l = settings.outputOrder[c];
        const sorvex::LayoutChannel& channel = layout.channel[l];
        if (channel.source != sorvex::DecoderOutput::None && !channel.halfPower) {
            const auto k =
                static_cast<std::size_t>(objectChannelOf[static_cast<std::size_t>(channel.source)]);
            CopyChannel(data + k * bytes, inStride, frames, bits, to + c * bytes, outStride);
            continue;
        }
        const double* values = lfe;
        if (channel.source != sorvex::DecoderOutput::None) {
            // A back surround two speakers share, at half power: (sample / 2^31) x gain, in the
            // mixer's order of operations.
            const auto k =
                static_cast<std::size_t>(objectChannelOf[static_cast<std::size_t>(channel.source)]);
            UnpackChannel(data + k * bytes, inStride, frames, bits, rounded);
            for (std::size_t i = 0; i < frames; ++i) {
                scaled[i] = rounded[i] * (1.0 / sorvex::kPcmFullScale) * kHalfPowerGain;
            }
            values = scaled.get();
        }
        clipped[l] += CLayoutMixer::RoundToPcm(values, frames, bits, rounded);
        PackChannel(rounded, frames, bits, to + c * bytes, outStride);
    }
}

void CFileUpmixer::EmitLayout(const uint8_t* data, std::size_t frames,
                              OutputTarget& target) noexcept
{
    if (directPcm) {
        EmitDirectPcm(data, frames, target);
        return;
    }
    // The mixer works on planes: the object's channels apart, in interface order.
    DecodedPlanes decoded = {};
    const std::size_t sampleBytes = objectBits / 8;
    for (std::size_t c = 0; c < objectChannels; ++c) {
        int32_t* const plane = objectPlanes.get() + c * planeFrames;
        UnpackChannel(data + c * sampleBytes, objectChannels * sampleBytes, frames, objectBits,
                      plane);
        decoded[static_cast<std::size_t>(objectEntries[c])] = plane;
    }
    if (settings.bits != 0) {
        EmitLayoutPcm(decoded, frames, target);
    } else {
        EmitLayoutFloat(decoded, frames, target);
    }
}

void CFileUpmixer::EmitLayoutPcm(const DecodedPlanes& decoded, std::size_t frames,
                                 OutputTarget& target) noexcept
{
    const std::size_t channels = settings.layout->channels;
    std::array<int32_t*, sorvex::kMaxLayoutChannels> mixed = {};
    for (std::size_t c = 0; c < channels; ++c) {
        mixed[c] = layoutPcm.get() + c * planeFrames;
    }
    layoutStage.Render(decoded.data(), frames, settings.bits, mixed.data(), clipped.data());
    const std::size_t bytes = settings.bits / 8;
    uint8_t* const to =
        static_cast<uint8_t*>(target.interleaved) + target.written * channels * bytes;
    for (std::size_t c = 0; c < channels; ++c) {
        PackChannel(mixed[settings.outputOrder[c]], frames, settings.bits, to + c * bytes,
                    channels * bytes);
    }
}

void CFileUpmixer::EmitLayoutFloat(const DecodedPlanes& decoded, std::size_t frames,
                                   OutputTarget& target) noexcept
{
    const std::size_t channels = settings.layout->channels;
    std::array<float*, sorvex::kMaxLayoutChannels> mixed = {};
    for (std::size_t c = 0; c < channels; ++c) {
        mixed[c] = layoutFloat.get() + c * planeFrames;
    }
    layoutStage.Render(decoded.data(), frames, mixed.data());
    for (std::size_t c = 0; c < channels; ++c) {
        const float* const from = mixed[settings.outputOrder[c]];
        if (target.interleaved != nullptr) {
            float* to = static_cast<float*>(target.interleaved) + target.written * channels + c;
            for (std::size_t f = 0; f < frames; ++f, to += channels) {
                *to = from[f];
            }
        } else if (target.planes[c] != nullptr) {
            std::copy_n(from, frames, target.planes[c] + target.written);
        }
    }
}
