/* Sorvex's C interface: stereo in, a speaker layout out. Plain C (C99 and C++ alike); the same
 * engine runs sorvex-upmix and the LV2 and LADSPA plugins.
 *
 *     SorvexOptions options;
 *     sorvex_options_init(&options);                        // 5.1, float, file alignment
 *     int error = 0;
 *     SorvexUpmixer* upmixer = sorvex_create(48000, &options, &error);
 *     size_t room = sorvex_max_output_frames(upmixer, frames), made = 0;
 *     float* out = malloc(room * sorvex_output_channels(upmixer) * sizeof(float));
 *     error = sorvex_process(upmixer, stereo, frames, out, room, &made);  // made may be < frames
 *     error = sorvex_finish(upmixer, out, sorvex_max_output_frames(upmixer, 0), &made);
 *     sorvex_destroy(upmixer);
 *
 * Samples. Float samples are full scale at 1.0 and pass unclipped up to 8.0 (+18 dBFS); beyond
 * that they are held at 8.0, and NaN is silence. Integer PCM is packed as WAV holds it: 8-bit
 * unsigned (128 is zero), 16-, 24- and 32-bit signed little-endian, interleaved. Frames count
 * sample instants of all channels together; every count here is in frames.
 *
 * Alignment. SORVEX_ALIGN_FILE: output frame n is input frame n, and once sorvex_finish has run
 * the output is exactly as long as the input (at the output rate); a call may give fewer frames
 * than it took (the decoder holds 960 back), sorvex_finish gives the rest. SORVEX_ALIGN_LIVE:
 * every call gives exactly as many frames as it takes, sorvex_latency() frames late, at a rate the
 * decoder runs at; nothing in a live call allocates, locks or calls the system.
 *
 * Errors. Every function that can fail returns SORVEX_OK (0) or one of the negative codes below;
 * sorvex_strerror gives the sentence. A failed call changes nothing in the upmixer.
 *
 * Threads. An upmixer is used by one thread at a time; different upmixers are independent. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define SORVEX_OK 0
#define SORVEX_ERROR_NULL_POINTER (-1) /* a pointer that must be given was null */
#define SORVEX_ERROR_RATE (-2)         /* input rate 0 or outside 4000 to 768000 Hz */
#define SORVEX_ERROR_LIVE_RATE (-3)    /* live alignment at a rate the decoder does not run at */
#define SORVEX_ERROR_LAYOUT (-4)       /* no such layout */
#define SORVEX_ERROR_MODE (-5)         /* mode not SORVEX_MODE_FROM_LAYOUT or 0 to 7 */
#define SORVEX_ERROR_LFE_CUTOFF (-6)   /* LFE cut-off outside 40 to 250 Hz */
#define SORVEX_ERROR_LFE_LEVEL (-7)    /* LFE level outside -60 to +20 dB */
#define SORVEX_ERROR_SURROUND_DELAY                                                                \
    (-8) /* outside 0 to 30 ms, or given to a layout without surrounds */
#define SORVEX_ERROR_SPEAKER_MAP (-9)       /* unknown, repeated or missing speaker */
#define SORVEX_ERROR_ALIGNMENT (-10)        /* not SORVEX_ALIGN_FILE or SORVEX_ALIGN_LIVE */
#define SORVEX_ERROR_SAMPLE_FORMAT (-11)    /* not one of the SORVEX_SAMPLE_* formats */
#define SORVEX_ERROR_SURROUND_WIDTH (-12)   /* surround width outside 0 to 1 */
#define SORVEX_ERROR_THREADS (-13)          /* more threads than SORVEX_MAX_THREADS */
#define SORVEX_ERROR_OUTPUT_TOO_SMALL (-14) /* output capacity below sorvex_max_output_frames */
#define SORVEX_ERROR_FINISHED (-15)         /* the stream was finished; reset starts a new one */
#define SORVEX_ERROR_NOT_FLOAT (-16)        /* a planar call on an upmixer of integer PCM */
#define SORVEX_ERROR_NOT_LIVE (-17)         /* live controls on an upmixer of file alignment */
#define SORVEX_ERROR_OUT_OF_MEMORY (-18)    /* the memory could not be had */
#define SORVEX_ERROR_INTERNAL (-19)         /* the decoder refused what it was given */
#define SORVEX_ERROR_PRESET (-20)           /* no such preset */

/* The layouts, in the order of sorvex_layout_info. */
#define SORVEX_LAYOUT_5_1 0       /* FL FR FC LFE BL BR, 0x3F */
#define SORVEX_LAYOUT_7_1 1       /* FL FR FC LFE BL BR SL SR, 0x63F */
#define SORVEX_LAYOUT_6_1 2       /* FL FR FC LFE BC SL SR, 0x70F */
#define SORVEX_LAYOUT_HEXAGONAL 3 /* FL FR FC BL BR BC, 0x137 */
#define SORVEX_LAYOUT_5_0 4       /* FL FR FC BL BR, 0x37 */
#define SORVEX_LAYOUT_QUAD 5      /* FL FR BL BR, 0x33 */
#define SORVEX_LAYOUT_3_0 6       /* FL FR FC, 0x07 */
#define SORVEX_LAYOUT_COUNT 7

/* SorvexOptions.mode: the layout (and direct_fronts) choose the decoder's mode. */
#define SORVEX_MODE_FROM_LAYOUT (-2)

#define SORVEX_ALIGN_FILE 0
#define SORVEX_ALIGN_LIVE 1

#define SORVEX_SAMPLE_FLOAT32 0 /* host-order float */
#define SORVEX_SAMPLE_PCM8 8
#define SORVEX_SAMPLE_PCM16 16
#define SORVEX_SAMPLE_PCM24 24
#define SORVEX_SAMPLE_PCM32 32

#define SORVEX_MAX_CHANNELS 8
#define SORVEX_MAX_THREADS 64

/* What an upmixer makes. sorvex_options_init fills the defaults; change what you need. */
typedef struct SorvexOptions {
    int32_t layout;           /* SORVEX_LAYOUT_*; default 5.1 */
    int32_t mode;             /* SORVEX_MODE_FROM_LAYOUT (default), or a raw decoder mode 0 to 7
                                 whose own layout (hexagonal, 5.0, quad, 3.0) replaces layout and
                                 direct_fronts */
    int32_t direct_fronts;    /* nonzero: the input itself on the front pair, not steered */
    int32_t center_spread;    /* the decoder's centre spread; nonzero keeps more of a front-steered
                                 signal in the front pair and sends less to the centre */
    double lfe_cutoff_hz;     /* the LFE's low-pass cut-off, 40 to 250 Hz; default 120 */
    double lfe_level_db;      /* the LFE's level, -60 to +20 dB; default 0 */
    int32_t lfe_off;          /* nonzero: a silent LFE */
    double surround_delay_ms; /* 0 to 30 ms (whole frames at the output rate); default 0 */
    double surround_width;    /* 0 (default, the decoder's surrounds as they are) to 1 */
    uint32_t speaker_map[SORVEX_MAX_CHANNELS]; /* all 0 (default): the layout's own speakers;
                                 otherwise the speaker bit of each layout channel, in the layout's
                                 order; the output then orders its channels by speaker bit */
    int32_t alignment;     /* SORVEX_ALIGN_FILE (default) or SORVEX_ALIGN_LIVE */
    int32_t sample_format; /* SORVEX_SAMPLE_*; default SORVEX_SAMPLE_FLOAT32 */
    uint32_t threads;      /* file alignment: threads one stream may use, 0 or 1 (default) for
                              the calling thread alone, at most SORVEX_MAX_THREADS (the
                              decoder's stages use up to 8; live alignment always runs on the
                              calling thread); the output is the same at every count, but with
                              more than one the last input of a call is decoded while the next
                              call runs and comes out with it (sorvex_max_output_frames counts
                              it) */
} SorvexOptions;

/* The controls a live upmixer takes while it runs, at the next 64-frame block. */
typedef struct SorvexLiveControls {
    int32_t direct_fronts; /* a change crossfades to a second decoder once it has settled */
    int32_t center_spread; /* as direct_fronts */
    int32_t bypass;        /* nonzero crossfades to the input on the front pair, equally late */
    double lfe_cutoff_hz;  /* 40 to 250 Hz; takes effect without a fade */
} SorvexLiveControls;

/* One layout of the table. */
typedef struct SorvexLayoutInfo {
    const char* name;  /* "5.1", "7.1", "6.1", "hexagonal", "5.0", "quad", "3.0" */
    uint32_t channels; /* 3 to 8 */
    uint32_t channel_mask;
    uint32_t speakers[SORVEX_MAX_CHANNELS]; /* the speaker bit of each channel, in file order */
    int32_t steered_mode; /* the decoder mode with steered fronts; direct fronts add 4 */
    int32_t has_lfe;
    int32_t has_surrounds;
} SorvexLayoutInfo;

typedef struct SorvexUpmixer SorvexUpmixer;

/* The library's version, as sorvex-upmix --version prints it ("0.1"). */
const char* sorvex_version(void);

/* The sentence of a result code ("unknown error code" for one not listed). Never null. */
const char* sorvex_strerror(int error);

/* Fills options with the defaults. Does nothing for null. */
void sorvex_options_init(SorvexOptions* options);

/* Sets the options a preset names, leaving the rest as they are: "film" (film and television:
 * dialogue to the centre), "music" (plain stereo music: the stage kept wide) and "music-surround"
 * (music mixed with surround intent). SORVEX_ERROR_NULL_POINTER, SORVEX_ERROR_PRESET. */
int sorvex_options_preset(SorvexOptions* options, const char* name);

/* The name of preset index (0, 1, ...), or null past the last: for listing them. */
const char* sorvex_preset_name(uint32_t index);

/* Fills info for layout (SORVEX_LAYOUT_*). SORVEX_ERROR_NULL_POINTER, SORVEX_ERROR_LAYOUT. */
int sorvex_layout_info(int32_t layout, SorvexLayoutInfo* info);

/* The layout of a name ("5.1", "7.1", ...), or -1 for none. */
int32_t sorvex_layout_find(const char* name);

/* The name of one speaker bit as ffmpeg names it ("FL", "LFE", "SL", ...), or null. */
const char* sorvex_speaker_name(uint32_t speaker);

/* The speaker bit of a name (any case), or 0 for none. */
uint32_t sorvex_speaker_bit(const char* name);

/* Makes an upmixer for stereo at input_rate Hz (4000 to 768000; live alignment: 32000, 44100,
 * 48000, 64000, 88200 or 96000). Other rates are converted to the next decoding rate above
 * (below 44100 Hz: 44100; above 96000: 96000). options may be null for the defaults. Returns null
 * on failure, with the code in *error when error is not null (SORVEX_OK on success). All the
 * memory an upmixer uses is taken here. */
SorvexUpmixer* sorvex_create(uint32_t input_rate, const SorvexOptions* options, int* error);

/* Frees an upmixer; null is accepted. */
void sorvex_destroy(SorvexUpmixer* upmixer);

/* What the upmixer makes: its rate in Hz, its channel count, its channel mask, the speaker bit
 * and name of each output channel (0 and null past the count), and its latency: frames between
 * an input frame and its output (live alignment; 0 for file alignment). 0 or null for null. */
uint32_t sorvex_output_rate(const SorvexUpmixer* upmixer);
uint32_t sorvex_output_channels(const SorvexUpmixer* upmixer);
uint32_t sorvex_channel_mask(const SorvexUpmixer* upmixer);
uint32_t sorvex_channel_speaker(const SorvexUpmixer* upmixer, uint32_t channel);
const char* sorvex_channel_name(const SorvexUpmixer* upmixer, uint32_t channel);
uint32_t sorvex_latency(const SorvexUpmixer* upmixer);

/* The output capacity, in frames, that a call taking input_frames needs; input_frames 0 gives
 * what sorvex_finish needs. 0 for null. */
size_t sorvex_max_output_frames(const SorvexUpmixer* upmixer, size_t input_frames);

/* Samples of one output channel limited to full scale so far (integer PCM output only: an LFE
 * raised by lfe_level_db, say). 0 for null or a channel past the count. */
uint64_t sorvex_clipped_samples(const SorvexUpmixer* upmixer, uint32_t channel);

/* Upmixes input_frames interleaved stereo frames in the upmixer's sample format into output
 * (interleaved, sorvex_output_channels per frame), which holds output_capacity frames; the
 * frames written go to *output_frames. input may be null only when input_frames is 0.
 * SORVEX_ERROR_NULL_POINTER, SORVEX_ERROR_OUTPUT_TOO_SMALL (capacity below
 * sorvex_max_output_frames), SORVEX_ERROR_FINISHED, SORVEX_ERROR_INTERNAL. */
int sorvex_process(SorvexUpmixer* upmixer, const void* input, size_t input_frames, void* output,
                   size_t output_capacity, size_t* output_frames);

/* The same on planes of float (SORVEX_SAMPLE_FLOAT32 only, else SORVEX_ERROR_NOT_FLOAT): input
 * holds 2 plane pointers, output sorvex_output_channels. A null input plane is silence, a null
 * output plane is not written, and output planes may be the input planes (in place) unless the
 * rate is converted up, where the output outruns the input. */
int sorvex_process_planar(SorvexUpmixer* upmixer, const float* const* input, size_t input_frames,
                          float* const* output, size_t output_capacity, size_t* output_frames);

/* Ends the stream: the rest of the output into output (capacity: sorvex_max_output_frames(u, 0)).
 * File alignment: the output then lasts exactly as long as the input. Live: the last
 * sorvex_latency() frames, as if silence followed. Afterwards process and finish give
 * SORVEX_ERROR_FINISHED until sorvex_reset. */
int sorvex_finish(SorvexUpmixer* upmixer, void* output, size_t output_capacity,
                  size_t* output_frames);
int sorvex_finish_planar(SorvexUpmixer* upmixer, float* const* output, size_t output_capacity,
                         size_t* output_frames);

/* Starts a new stream with the same settings, as if just created (the clip counts too). */
int sorvex_reset(SorvexUpmixer* upmixer);

/* Live alignment only (SORVEX_ERROR_NOT_LIVE otherwise): the controls the next blocks take up.
 * SORVEX_ERROR_LFE_CUTOFF for a cut-off out of range; nothing changes then. Allocates, locks and
 * calls nothing, so an audio callback may call it. */
int sorvex_set_live_controls(SorvexUpmixer* upmixer, const SorvexLiveControls* controls);

#ifdef __cplusplus
}
#endif
