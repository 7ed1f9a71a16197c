/*
 * Both the context-wide pass and the note pass return without touching a voice.
 */
#include "engine/output_adapter_in_key_guarantee.hpp"

namespace cantor::engine {

void output_adapter_in_key_guarantee(std::vector<Voice>&, const InKeyGuaranteeContext&) {}

void in_key_guarantee_note_pass(std::vector<Voice>&, const InKeyNotePassContext&) {}

}  // namespace cantor::engine
