// Reads the whole state of a media object, field by field, so a test can show that a call which
// must change nothing (a refused call, a check, a query) changed none of it, and name what did.
#pragma once

#include "decoder/decoder_state.h"
#include "media_object/hx_sorvex.h"
#include "platform/platform.h"
#include "resampler/rate_converter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct RateConverterProbe {
    static uint32_t HeldFrames(const CRateConverter& c) { return c.heldFrames; }
    static double Position(const CRateConverter& c) { return c.position; }
};

struct MediaObjectProbe {
    // Each field as its bytes, under its name; owned areas by address and by contents.
    struct State {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> fields;

        bool operator==(const State& other) const { return fields == other.fields; }

        // The names of the fields that differ, or "" when none do.
        std::string Differences(const State& other) const
        {
            std::string names;
            for (std::size_t i = 0; i < fields.size() && i < other.fields.size(); ++i) {
                if (fields[i] != other.fields[i]) { names += fields[i].first + " "; }
            }
            if (fields.size() != other.fields.size()) { names += "(field count) "; }
            return names;
        }
    };

    static State Read(IMediaObject* dmo)
    {
        const CHxSorvex& o = *static_cast<CHxSorvex*>(dmo);
        State s;
        auto add = [&s](const char* name, const void* at, std::size_t size) {
            const auto* bytes = static_cast<const uint8_t*>(at);
            s.fields.emplace_back(name, std::vector<uint8_t>(bytes, bytes + size));
        };
        auto value = [&add](const char* name, const auto& field) {
            add(name, &field, sizeof(field));
        };
        auto stored = [&add](const char* name, const DMO_MEDIA_TYPE* type) {
            if (type == nullptr) {
                add(name, nullptr, 0);
                return;
            }
            std::vector<uint8_t> bytes(sizeof(*type) + type->cbFormat);
            std::memcpy(bytes.data(), type, sizeof(*type));
            if (type->pbFormat != nullptr) {
                std::memcpy(bytes.data() + sizeof(*type), type->pbFormat, type->cbFormat);
            }
            add(name, bytes.data(), bytes.size());
        };

        stored("inputType", o.InputType());
        stored("outputType", o.OutputType());
        const uint8_t frameFlags[3] = {o.TypesSet(), o.Flushed(), o.ResourcesAllocated()};
        value("frameFlags", frameFlags);
        value("streamChannels", o.stream.streamChannels);
        value("streamRate", o.stream.streamRate);
        value("sampleBits", o.stream.sampleBits);
        value("mode", o.settings.mode);
        value("speakerMap", o.settings.speakerMap);
        value("speakerMapEnabled", o.settings.speakerMapEnabled);
        value("heldInput", o.held.heldInput);
        value("inputData", o.held.inputData);
        value("inputLength", o.held.inputLength);
        const uint8_t* blockData = o.areas.blockData.get();
        value("blockData", blockData);
        if (blockData != nullptr) {
            add("blockData contents", blockData, o.areas.blockDataCapacity);
        }
        for (const std::unique_ptr<uint8_t[]>& plane : o.areas.planeBuffers) {
            const uint8_t* at = plane.get();
            value("planeBuffer", at);
            if (at != nullptr) { add("planeBuffer contents", at, o.areas.blockDataCapacity / 2); }
        }
        value("remainder", o.carried.remainder);
        value("remainderBytes", o.carried.remainderBytes);
        value("blockDataBytes", o.delivery.blockDataBytes);
        value("blockDataCapacity", o.areas.blockDataCapacity);
        value("blockBytes", o.stream.blockBytes);
        add("decoder", &o.decoder.State(), sizeof(o.decoder.State()));
        value("frameCount", o.delivery.frameCount);
        value("framesDelivered", o.delivery.framesDelivered);
        value("blocksDecoded", o.delivery.blocksDecoded);
        value("outputChannelCount", o.stream.outputChannelCount);
        value("decodeReady", o.stream.decodeReady);
        value("timeStamp", o.timing.timeStamp);
        value("timeStampValid", o.timing.timeStampValid);
        add("converter", &o.feed.converter, sizeof(o.feed.converter));
        const int32_t* sampleWork = o.areas.sampleWork.get();
        const int32_t* planeWork = o.areas.planeWork.get();
        value("sampleWork", sampleWork);
        value("planeWork", planeWork);
        value("workBlocks", o.areas.workBlocks);
        value("converterRate", o.feed.converterRate);
        value("converterBits", o.feed.converterBits);
        value("converterFramesIn", o.feed.converterFramesIn);
        value("converterFramesOut", o.feed.converterFramesOut);
        value("converterCarry", o.feed.converterCarry);
        value("converterCarryBytes", o.feed.converterCarryBytes);
        value("decoderFed", o.decoderFed);
        value("draining", o.draining);
        return s;
    }
};
