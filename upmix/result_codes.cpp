// The sentence of each result code of the C interface.
#include <sorvex/upmix.h>

extern "C" {

const char* sorvex_strerror(int error)
{
    switch (error) {
    case SORVEX_OK:
        return "no error";
    case SORVEX_ERROR_NULL_POINTER:
        return "a pointer that must be given was null";
    case SORVEX_ERROR_RATE:
        return "the input rate is 0 or outside 4000 to 768000 Hz";
    case SORVEX_ERROR_LIVE_RATE:
        return "live alignment runs only at 32000, 44100, 48000, 64000, 88200 or 96000 Hz";
    case SORVEX_ERROR_LAYOUT:
        return "no such layout";
    case SORVEX_ERROR_MODE:
        return "the mode is neither SORVEX_MODE_FROM_LAYOUT nor a decoding mode 0 to 7";
    case SORVEX_ERROR_LFE_CUTOFF:
        return "the LFE cut-off is outside 40 to 250 Hz";
    case SORVEX_ERROR_LFE_LEVEL:
        return "the LFE level is outside -60 to +20 dB";
    case SORVEX_ERROR_SURROUND_DELAY:
        return "the surround delay is outside 0 to 30 ms, or the layout has no surrounds";
    case SORVEX_ERROR_SPEAKER_MAP:
        return "the speaker map names an unknown or repeated speaker, or misses one";
    case SORVEX_ERROR_ALIGNMENT:
        return "the alignment is neither SORVEX_ALIGN_FILE nor SORVEX_ALIGN_LIVE";
    case SORVEX_ERROR_SAMPLE_FORMAT:
        return "the sample format is none of float, 8-, 16-, 24- or 32-bit PCM";
    case SORVEX_ERROR_SURROUND_WIDTH:
        return "the surround width is outside 0 to 1";
    case SORVEX_ERROR_THREADS:
        return "more threads than SORVEX_MAX_THREADS";
    case SORVEX_ERROR_OUTPUT_TOO_SMALL:
        return "the output holds fewer frames than sorvex_max_output_frames gives";
    case SORVEX_ERROR_FINISHED:
        return "the stream was finished; sorvex_reset starts a new one";
    case SORVEX_ERROR_NOT_FLOAT:
        return "planar samples need an upmixer of float samples";
    case SORVEX_ERROR_NOT_LIVE:
        return "live controls need an upmixer of live alignment";
    case SORVEX_ERROR_OUT_OF_MEMORY:
        return "out of memory";
    case SORVEX_ERROR_INTERNAL:
        return "the decoder refused what it was given";
    case SORVEX_ERROR_PRESET:
        return "no such preset";
    default:
        return "unknown error code";
    }
}

} // extern "C"
