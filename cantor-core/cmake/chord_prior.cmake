# Embeds the chord-prior document into the engine as a byte array, generated at configure time
# (a change of the document re-runs the configuration).
set(lumivox_prior_json ${CMAKE_CURRENT_SOURCE_DIR}/data/chord_prior/rock_corpus_prior.generated.json)
set(lumivox_prior_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/rock_corpus_prior_document.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lumivox_prior_json})
file(READ ${lumivox_prior_json} lumivox_prior_hex HEX)
file(SIZE ${lumivox_prior_json} lumivox_prior_size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," lumivox_prior_bytes "${lumivox_prior_hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n    " lumivox_prior_bytes "${lumivox_prior_bytes}")
set(lumivox_prior_source "// Generated from data/chord_prior/rock_corpus_prior.generated.json; do not edit.
#include <cstddef>

namespace cantor::engine {

extern const unsigned char kRockCorpusPriorDocument[];
extern const std::size_t kRockCorpusPriorDocumentSize;

const unsigned char kRockCorpusPriorDocument[] = {
    ${lumivox_prior_bytes}0x00};
const std::size_t kRockCorpusPriorDocumentSize = ${lumivox_prior_size};

}  // namespace cantor::engine
")
file(GENERATE OUTPUT ${lumivox_prior_cpp} CONTENT "${lumivox_prior_source}")
target_sources(cantor-core PRIVATE ${lumivox_prior_cpp})
