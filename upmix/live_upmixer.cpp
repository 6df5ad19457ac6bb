// Block gathering, sample conversion and control handling of a live upmixer.
#include "upmix/live_upmixer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

// About 10 ms in whole blocks: the steering's settling after the decoder's delay, and a fade.
uint32_t BlocksOfTenMilliseconds(uint32_t rateHz) noexcept
{
    // Adding 32, half a block of 64 frames, makes the integer division round to the nearest block.
    // At 48000 Hz, 480 + 32 = 512 gives 8 blocks; at 44100 Hz, 441 + 32 = 473 gives 7.
    const uint32_t blocks =
        (rateHz / 100 + 32) / static_cast<uint32_t>(CSurroundDecoder::kBlockFrames);
    // A rate under 3200 Hz would come out as 0 blocks, and a fade of 0 frames would divide by zero
    // when the constructor works out the fade curve.
    return std::max<uint32_t>(blocks, 1);
}

} // namespace

// Create checks the rate before it comes here, and the curve relies on that: fadeCurve has room
// for fades of up to 15 blocks, which is what 96000 Hz gives. Stream state is left to Reset, which
// Create calls afterwards.
CLiveUpmixer::CLiveUpmixer(const sorvex::SpeakerLayout& speakerLayout, uint32_t rateInHz,
                           uint32_t surroundDelayFrames, double lfeLinearGain,
                           const LiveControls& wanted) noexcept
    : layout(speakerLayout), rateKHz(static_cast<int32_t>(rateInHz / 1000)),
      rateHz(static_cast<double>(rateInHz)), lfeGain(lfeLinearGain),
      settleBlocks(BlocksOfTenMilliseconds(rateInHz)), fadeFrames(FadeFrames(rateInHz)),
      controls(wanted)
{
    // Both slots get the same mixer set-up, because either one may become the active slot after a
    // settings change.
    for (DecoderSlot& slot : slots) {
        slot.mixer.Setup(layout, surroundDelayFrames, kDecoderFullScale);
    }
    constexpr double kQuarterTurn = 1.5707963267948966;
    // The end point is included, so the table has fadeFrames + 1 entries and can be read from both
    // ends. The squares of entries p and fadeFrames - p add up to 1; halfway, at p = 256 of 512,
    // both are about 0.707.
    for (uint32_t p = 0; p <= fadeFrames; ++p) {
        fadeCurve[p] = static_cast<float>(
            std::sin(kQuarterTurn * static_cast<double>(p) / static_cast<double>(fadeFrames)));
    }
    for (std::size_t c = 0; c < kChannels; ++c) {
        const sorvex::DecoderOutput source = layout.channel[c].source;
        const bool used = c < layout.channels;
        bypassChannel[c] = !used                                         ? -1
                           : source == sorvex::DecoderOutput::FrontLeft  ? 0
                           : source == sorvex::DecoderOutput::FrontRight ? 1
                                                                         : -1;
    }
}

uint32_t CLiveUpmixer::SettleFrames(uint32_t rateHz) noexcept
{
    // At 48000 Hz this is (15 + 8) x 64 = 1472 frames. It has to agree with the block count that
    // CrossfadeSlots and AdvanceSwitch compare against.
    return static_cast<uint32_t>((kDelayBlocks + BlocksOfTenMilliseconds(rateHz)) * kBlockFrames);
}

uint32_t CLiveUpmixer::FadeFrames(uint32_t rateHz) noexcept
{
    return static_cast<uint32_t>(BlocksOfTenMilliseconds(rateHz) * kBlockFrames);
}

CLiveUpmixer* CLiveUpmixer::Create(const sorvex::SpeakerLayout& layout, uint32_t rateHz,
                                   uint32_t surroundDelayFrames, double lfeGain,
                                   double surroundWidth, const LiveControls& controls) noexcept
{
    if (!sorvex::IsDecodingRate(rateHz) || surroundDelayFrames > kMaxSurroundDelayFrames) {
        return nullptr;
    }
    CLiveUpmixer* upmixer =
        new (std::nothrow) CLiveUpmixer(layout, rateHz, surroundDelayFrames, lfeGain, controls);
    if (upmixer == nullptr) { return nullptr; }
    // A constructor cannot return a failure, so each slot's decoder is asked here whether it has
    // its state before the engine is handed out.
    for (const DecoderSlot& slot : upmixer->slots) {
        if (!slot.decoder.HasState()) {
            delete upmixer;
            return nullptr;
        }
    }
    if (surroundWidth > 0.0) { upmixer->widePairs = UpmixSettings::PairsOf(layout); }
    for (std::size_t p = 0; p < upmixer->widePairs.count; ++p) {
        if (!upmixer->widths[p].Setup(rateHz, surroundWidth)) {
            delete upmixer;
            return nullptr;
        }
    }
    // This gives the active decoder its first configuration. The standby one is configured when a
    // settings change first needs it.
    upmixer->Reset();
    return upmixer;
}

CLiveUpmixer::DecoderSettings CLiveUpmixer::SettingsOf(const LiveControls& wanted) const noexcept
{
    // Any nonzero centre spread becomes 1, so going from 1 to 2, for example, compares as equal in
    // TakeUpControls and starts no crossfade.
    return {layout.steeredMode + (wanted.directFronts ? sorvex::kDirectFrontsOffset : 0),
            wanted.centerSpread != 0 ? 1 : 0};
}

// This restarts the slot's decoder, so once a block has been decoded since the last reset,
// TakeUpControls uses it on the standby slot alone. The settings are recorded because later wishes
// are compared with them.
void CLiveUpmixer::Configure(DecoderSlot& slot, const DecoderSettings& settings) noexcept
{
    slot.decoder.SetCenterSpread(settings.centerSpread);
    // The rate and the layout's modes were checked at Create, so this cannot be refused.
    slot.decoder.Configure(rateKHz, settings.mode);
    slot.settings = settings;
}

void CLiveUpmixer::Reset() noexcept
{
    Configure(Active(), SettingsOf(controls));
    settingsSwitch.Clear();
    // The position jumps straight to its end, so a stream that starts bypassed has no fade at its
    // beginning.
    bypassPosition = controls.bypass ? fadeFrames : 0;
    decodedSinceReset = false;
    blockPosition = 0;
    inputBlock.fill(0);
    for (std::array<float, kBlockFrames>& channel : outputBlock) {
        channel.fill(0.0f);
    }
    delayedInput.Clear();
    for (DecoderSlot& slot : slots) {
        slot.mixer.Reset();
    }
    lfeCutoffHz = 0.0; // set up afresh at the first block
    lfeFilter.Reset();
    for (std::array<double, kBlockFrames>& block : lfeHistory) {
        block.fill(0.0);
    }
    lfeSlot = 0;
    for (CSurroundWidth& width : widths) {
        width.Reset();
    }
}

// The call is cut at block boundaries. With 40 frames already gathered, a call of 100 frames runs
// as chunks of 24, 64 and 12, decoding after the first and the second. Output is taken from the
// block decoded before the current one was gathered, which adds one block to the decoder's delay.
void CLiveUpmixer::Process(const float* const* inputs, float* const* outputs,
                           std::size_t frameCount) noexcept
{
    std::size_t hostFrame = 0;
    while (hostFrame < frameCount) {
        const std::size_t chunk =
            std::min<std::size_t>(frameCount - hostFrame, kBlockFrames - blockPosition);
        // Input first: an output buffer may be the input buffer.
        GatherInput(inputs, hostFrame, chunk);
        DeliverOutput(outputs, hostFrame, chunk);
        hostFrame += chunk;
        blockPosition += static_cast<uint32_t>(chunk);
        if (blockPosition == kBlockFrames) {
            DecodeGatheredBlock();
            blockPosition = 0;
        }
    }
}

void CLiveUpmixer::GatherInput(const float* const* inputs, std::size_t hostFrame,
                               std::size_t frameCount) noexcept
{
    for (std::size_t channel = 0; channel < 2; ++channel) {
        // The decoder's block is interleaved, while the copy held for bypass has one plane per
        // channel. At block position 10, the right channel's first sample goes to index 2 x 10 + 1
        // = 21.
        int32_t* block = inputBlock.data() + 2 * blockPosition + channel;
        float* held = delayedInput.blocks[delayedInput.newest][channel].data() + blockPosition;
        const float* source = inputs[channel];
        // Silence has to be written out, since both buffers still contain samples of earlier
        // blocks at these positions.
        if (source == nullptr) {
            for (std::size_t i = 0; i < frameCount; ++i) {
                block[2 * i] = 0;
                held[i] = 0.0f;
            }
            continue;
        }
        for (std::size_t i = 0; i < frameCount; ++i) {
            // The decoder and the bypass path take the same conditioned sample, so a bypass fade
            // moves between two versions of one input.
            const float sample = ConditionFloat(source[hostFrame + i]);
            held[i] = sample;
            block[2 * i] = FloatToDecoder(sample);
        }
    }
}

void CLiveUpmixer::DeliverOutput(float* const* outputs, std::size_t hostFrame,
                                 std::size_t frameCount) const noexcept
{
    for (std::size_t c = 0; c < layout.channels; ++c) {
        float* destination = outputs[c];
        if (destination == nullptr) { continue; }
        std::copy_n(outputBlock[c].data() + blockPosition, frameCount, destination + hostFrame);
    }
}

void CLiveUpmixer::DecodeGatheredBlock() noexcept
{
    // One copy of the controls serves the whole block, so every step below works from the same
    // wishes.
    const LiveControls target = controls;
    TakeUpControls(target);
    decodedSinceReset = true;

    std::array<DecoderSlot*, 2> running = {&Active(),
                                           settingsSwitch.running ? &Standby() : nullptr};
    for (DecoderSlot* slot : running) {
        if (slot == nullptr) { continue; }
        auto& planes = slot->planes;
        slot->decoder.DecodeBlock(inputBlock.data(),
                                  planes[CSurroundDecoder::kPlaneFrontLeft].data(),
                                  planes[CSurroundDecoder::kPlaneFrontRight].data(),
                                  planes[CSurroundDecoder::kPlaneLeftSurround].data(),
                                  planes[CSurroundDecoder::kPlaneRightSurround].data(),
                                  planes[CSurroundDecoder::kPlaneCenter].data(),
                                  planes[CSurroundDecoder::kPlaneBackSurround].data());
    }
    // The block just decoded is counted before CrossfadeSlots and AdvanceSwitch look at the count,
    // so both reach the same decision about it.
    if (settingsSwitch.running) { ++settingsSwitch.blocksDecoded; }
    MixLayouts(target.lfeCutoffHz);
    CrossfadeSlots();
    FadeBypass(target.bypass);
    // Widening follows both fades, so one set of width stages serves whichever decoder is heard
    // and its state runs on through a switch.
    WidenSurrounds();
    // This may swap the slots, so it has to follow every step that reads Active or Standby for
    // this block. The ring likewise moves on only after FadeBypass has located the oldest block
    // from newest.
    AdvanceSwitch();
    delayedInput.newest = (delayedInput.newest + 1) % static_cast<uint32_t>(kDelayBlocks + 1);
}

void CLiveUpmixer::TakeUpControls(const LiveControls& target) noexcept
{
    const DecoderSettings wanted = SettingsOf(target);
    // Before the first block after a reset nothing has been decoded, so restarting loses
    // nothing: a caller that sets its controls after resetting gets them as if set before.
    if (!decodedSinceReset) {
        if (wanted != Active().settings) { Configure(Active(), wanted); }
        bypassPosition = target.bypass ? fadeFrames : 0;
        return;
    }
    // A change made during a switch needs no queue: the wishes are compared again at each block,
    // so the latest ones are taken up at the first block after the switch ends.
    if (settingsSwitch.running || wanted == Active().settings) { return; }
    Configure(Standby(), wanted);
    settingsSwitch.Clear();
    settingsSwitch.running = true;
}

void CLiveUpmixer::TakeLfe(double cutoffHz, std::array<double, kBlockFrames>& aligned) noexcept
{
    // A new cut-off keeps the filter's state: the LFE comes from the input and does not fade.
    if (cutoffHz != lfeCutoffHz) {
        lfeFilter.Setup(cutoffHz, rateHz, lfeGain);
        lfeCutoffHz = cutoffHz;
    }
    // The LFE of the block just gathered goes in; the one of 15 blocks ago comes out. It takes
    // the input at the scale the decoder does.
    std::array<double, kBlockFrames>& slot = lfeHistory[lfeSlot];
    // The same slot holds the oldest block and receives the newest, so it must be copied out
    // before the loop overwrites it. That is why 15 blocks suffice here, while the bypass ring,
    // written before it is read, needs 16.
    aligned = slot;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        slot[i] = lfeFilter.Process(DecoderToFloat(inputBlock[2 * i]),
                                    DecoderToFloat(inputBlock[2 * i + 1]));
    }
    lfeSlot = (lfeSlot + 1) % static_cast<uint32_t>(kDelayBlocks);
}

void CLiveUpmixer::MixLayouts(double cutoffHz) noexcept
{
    std::array<double, kBlockFrames> lfe = {};
    // The filter and the history advance with each call, so this runs once per block, outside the
    // loop, and both slots mix the same LFE.
    if (layout.HasLfe()) { TakeLfe(cutoffHz, lfe); }
    // The decoder's planes in interface order, the order of the layout table's sources.
    constexpr std::array<std::size_t, sorvex::kDecoderOutputs> kInterfacePlanes = {
        CSurroundDecoder::kPlaneFrontLeft,     CSurroundDecoder::kPlaneFrontRight,
        CSurroundDecoder::kPlaneCenter,        CSurroundDecoder::kPlaneLeftSurround,
        CSurroundDecoder::kPlaneRightSurround, CSurroundDecoder::kPlaneBackSurround};
    const bool switching = settingsSwitch.running;
    // The standby slot is mixed from the first block of a switch, well before it is heard, so the
    // surround delay in its mixer is fed during the settling too.
    for (DecoderSlot* slot : {&Active(), switching ? &Standby() : nullptr}) {
        if (slot == nullptr) { continue; }
        std::array<const int32_t*, sorvex::kDecoderOutputs> decoded = {};
        for (std::size_t d = 0; d < decoded.size(); ++d) {
            decoded[d] = slot->planes[kInterfacePlanes[d]].data();
        }
        std::array<float*, kChannels> channels = {};
        for (std::size_t c = 0; c < layout.channels; ++c) {
            channels[c] = slot->channels[c].data();
        }
        slot->mixer.Mix(decoded.data(), lfe.data(), channels.data(), kBlockFrames);
    }
}

void CLiveUpmixer::CrossfadeSlots() noexcept
{
    // At 48000 Hz the threshold is 15 + 8 = 23, so the 24th block of the standby decoder is the
    // first to be faded.
    const bool fading =
        settingsSwitch.running && settingsSwitch.blocksDecoded > kDelayBlocks + settleBlocks;
    for (std::size_t c = 0; c < layout.channels; ++c) {
        const std::array<float, kBlockFrames>& active = Active().channels[c];
        // The LFE comes from the input, not the decoders, so it does not fade between them.
        if (!fading || layout.channel[c].source == sorvex::DecoderOutput::None) {
            outputBlock[c] = active;
            continue;
        }
        // Equal power: the active decoder's gain falls along the curve read backwards.
        const std::array<float, kBlockFrames>& standby = Standby().channels[c];
        // The fade is a whole number of blocks, so position stays below fadeFrames and both
        // indexes stay inside the curve. The first frame has gains 1 and 0; the standby decoder
        // reaches full gain in the next block, as the active one.
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const uint32_t position = settingsSwitch.fadedFrames + static_cast<uint32_t>(i);
            outputBlock[c][i] =
                fadeCurve[fadeFrames - position] * active[i] + fadeCurve[position] * standby[i];
        }
    }
}

void CLiveUpmixer::FadeBypass(bool bypassTarget) noexcept
{
    // With the fade at rest on the upmix there is nothing to blend. At rest on bypass the work
    // goes on, since the output must still be replaced by the held input.
    if (bypassPosition == 0 && !bypassTarget) { return; }
    // Gains of each frame, equal power, as the position steps toward its end.
    std::array<float, kBlockFrames> wetGain, dryGain;
    const uint32_t bypassEnd = bypassTarget ? fadeFrames : 0;
    // The gains are worked out once for all channels, so the position moves one step per frame and
    // not one per channel. A target reversed during a fade turns back from where it stands: from
    // position 200 it takes 200 frames to return to 0.
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        wetGain[i] = fadeCurve[fadeFrames - bypassPosition];
        dryGain[i] = fadeCurve[bypassPosition];
        if (bypassPosition < bypassEnd) {
            ++bypassPosition;
        } else if (bypassPosition > bypassEnd) {
            --bypassPosition;
        }
    }
    // The slot after newest in the ring of 16 is 15 blocks old, matching the decoder's delay:
    // newest 3 gives 4, and newest 15 wraps to 0.
    const uint32_t oldest = (delayedInput.newest + 1) % static_cast<uint32_t>(kDelayBlocks + 1);
    const std::array<std::array<float, kBlockFrames>, 2>& held = delayedInput.blocks[oldest];
    for (std::size_t c = 0; c < layout.channels; ++c) {
        const int32_t channel = bypassChannel[c];
        std::array<float, kBlockFrames>& out = outputBlock[c];
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const float input = channel >= 0 ? held[static_cast<std::size_t>(channel)][i] : 0.0f;
            out[i] = wetGain[i] * out[i] + dryGain[i] * input;
        }
    }
}

void CLiveUpmixer::AdvanceSwitch() noexcept
{
    // This condition must stay the opposite of the one in CrossfadeSlots, so that fadedFrames
    // grows by exactly the blocks that were faded.
    if (!settingsSwitch.running || settingsSwitch.blocksDecoded <= kDelayBlocks + settleBlocks) {
        return;
    }
    settingsSwitch.fadedFrames += static_cast<uint32_t>(kBlockFrames);
    if (settingsSwitch.fadedFrames < fadeFrames) { return; }
    // The slot that was faded in becomes the active one, and the other stands idle until the next
    // change configures it. At 48000 Hz this comes after 23 + 8 = 31 blocks.
    activeSlot = 1 - activeSlot;
    settingsSwitch.Clear();
}

void CLiveUpmixer::WidenSurrounds() noexcept
{
    for (std::size_t p = 0; p < widePairs.count; ++p) {
        std::array<float, kBlockFrames>& left = outputBlock[widePairs.channels[p][0]];
        std::array<float, kBlockFrames>& right = outputBlock[widePairs.channels[p][1]];
        // The width stage works in place on doubles, so the float channels go through temporary
        // copies and are rounded back afterwards.
        std::array<double, kBlockFrames> wideLeft, wideRight;
        std::copy(left.begin(), left.end(), wideLeft.begin());
        std::copy(right.begin(), right.end(), wideRight.begin());
        widths[p].Process(wideLeft.data(), wideRight.data(), kBlockFrames);
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            left[i] = static_cast<float>(wideLeft[i]);
            right[i] = static_cast<float>(wideRight[i]);
        }
    }
}
