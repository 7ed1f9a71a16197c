/* Compiled as C11 with every warning an error: the interface's header is plain C. */
#include <stdio.h>
#include <string.h>

#include "cantor_ffi.h"

/* Checks from plain C the version text, the answer to a null request and a failing create, counts
   the mismatches and returns 1 if there were any. */
int main(void) {
    int failures = 0;
    char* version = cantor_ffi_version();
    char* answer = cantor_ffi_generate(NULL);
    char* error = NULL;
    CantorSynth* synth = cantor_synth_create(0u, NULL, &error);
    if (strcmp(version, "0.1.0") != 0) failures++;
    if (strcmp(answer, "{\"error\":\"null request\"}") != 0) failures++;
    if (synth != NULL || error == NULL || strcmp(error, "null soundfont path") != 0) failures++;
    /* The create above gives no handle, so these two calls also check that a null one is accepted. */
    cantor_synth_render(synth, 0u, NULL, NULL);
    cantor_synth_destroy(synth);
    cantor_ffi_free_string(version);
    cantor_ffi_free_string(answer);
    cantor_ffi_free_string(error);
    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
