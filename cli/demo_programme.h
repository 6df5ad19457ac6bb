// The built-in demonstration programme: a voice-like signal and noise bursts steered in turn to
// the left, centre, right and surround positions of a stereo matrix.
#pragma once

#include "cli/sound_source.h"

#include <functional>

namespace sorvex::cli
{

// 48 kHz 16-bit stereo, made on the fly and the same on every run. announce is called with a
// line of text as reading reaches each position (time in the programme, and where it sits).
std::unique_ptr<CSoundSource> MakeDemoProgramme(std::function<void(const std::string&)> announce);

} // namespace sorvex::cli
