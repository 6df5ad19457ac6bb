// The readers of each format's tags, and what they share; private to the tag files.
#pragma once

#include "cli/file_tags.h"

#include <string>

namespace sorvex::cli
{

// The Vorbis comments and pictures of the FLAC file at path.
std::string ReadFlacTags(const std::string& path, FileTags& tags);

// Walks a RIFF or RF64 WAV's chunks: INFO becomes comments, the marker and broadcast chunks are
// kept as they stand.
std::string ReadWavTags(int descriptor, bool rf64, FileTags& tags);

// Text as it stands when it is UTF-8, else read as Latin-1 (what most INFO writers meant).
std::string AsUtf8(const std::string& text);

} // namespace sorvex::cli
