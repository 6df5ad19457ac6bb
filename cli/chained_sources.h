// Readers of their own for the two formats libsndfile reads only in part: an MP3 made of several
// (files joined with cat) and a chained Ogg Vorbis stream, where libsndfile stops at the end of
// the first part and says nothing of the rest.
#pragma once

#include "cli/sound_source.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sorvex::cli
{

// True when the first four bytes of a file are those of an MP3: an ID3v2 tag or a layer III frame
// header.
bool StartsAsMpeg(const uint8_t* head);

// The whole MP3 on descriptor (a seekable file, read from its start; the source closes it),
// through libmpg123, whose own messages are kept quiet. Null with reason set on failure.
std::unique_ptr<CSoundSource> OpenMpegSource(int descriptor, std::string& reason);

// The whole Ogg Vorbis stream on descriptor, every part of a chain, through libvorbisfile; the
// parts from the first that changes the rate or the channel count on are not read, and the
// source's EndNote says so. Null with reason set on failure.
std::unique_ptr<CSoundSource> OpenVorbisSource(int descriptor, std::string& reason);

} // namespace sorvex::cli
