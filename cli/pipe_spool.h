// A pipe read to its end into a temporary file, so that every format reads from it as from a file.
#pragma once

#include <string>

namespace sorvex::cli
{

// Copies a pipe to its end into an unlinked temporary file and returns that file, positioned at
// its start: libsndfile reads several formats (CAF, RF64, FLAC) only from a file it can seek in,
// and through a pipe loses their frames. An endless pipe of what libsndfile knows as no sound
// file is cut off before it fills the disk. -1 with reason set on a read or write failure.
int SpoolPipe(int pipe, std::string& reason);

} // namespace sorvex::cli
