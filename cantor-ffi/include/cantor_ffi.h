/* cantor-ffi: the harmony engine and the preview synthesiser behind plain C functions.
 *
 * Every string the library returns is NUL-terminated UTF-8 owned by the library: give it back
 * exactly once with cantor_ffi_free_string. No function reports a failure other than through its
 * result: no exception or abnormal end crosses this interface. Every function may be called from
 * any thread; calls on one synth handle must not overlap. */
#ifndef CANTOR_FFI_H
#define CANTOR_FFI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version text, a new string on every call. */
char* cantor_ffi_version(void);

/* Runs one generation. `request` is the JSON text of one plan-pipeline request object (may be
 * null). The answer is always one compact JSON object: {"output":...,"route":...,"draws":...}
 * on success, {"error":"..."} otherwise. Never null. */
char* cantor_ffi_generate(const char* request);

/* Gives back a string returned by any function of this library. Null is ignored. */
void cantor_ffi_free_string(char* text);

/* A SoundFont synthesiser. Every function accepts a null handle and then does nothing. */
typedef struct CantorSynth CantorSynth;

/* Builds a synthesiser at `sample_rate` with the SoundFont at `soundfont_path` (UTF-8). On
 * failure gives null and, when `error_out` is not null, stores the reason there as a library
 * string. */
CantorSynth* cantor_synth_create(uint32_t sample_rate, const char* soundfont_path, char** error_out);
void cantor_synth_destroy(CantorSynth* synth);

/* Channels 0..15; channel -1 to all_notes_off means every channel. Refused calls are silent. */
void cantor_synth_note_on(CantorSynth* synth, int32_t channel, int32_t key, int32_t velocity);
void cantor_synth_note_off(CantorSynth* synth, int32_t channel, int32_t key);
void cantor_synth_control_change(CantorSynth* synth, int32_t channel, int32_t controller, int32_t value);
void cantor_synth_program_change(CantorSynth* synth, int32_t channel, int32_t program);
void cantor_synth_all_notes_off(CantorSynth* synth, int32_t channel);

/* Writes (does not add) `frames` frames into two separate channel buffers. */
void cantor_synth_render(CantorSynth* synth, uint32_t frames, float* left, float* right);

#ifdef __cplusplus
}
#endif

#endif /* CANTOR_FFI_H */
