# The committed chord-prior document must be what its script gives for the corpus (when the corpus
# is present beside the checkout).
find_program(LUMIVOX_PYTHON3 python3)
set(LUMIVOX_ROCK_CORPUS_DIR "" CACHE PATH "Expanded analyses of the rock corpus (rs200_harmony_exp)")
if(NOT LUMIVOX_ROCK_CORPUS_DIR)
  foreach(candidate ${CMAKE_SOURCE_DIR}/../shared/data/rock-corpus/rs200_harmony_exp
                    ${CMAKE_SOURCE_DIR}/../../shared/data/rock-corpus/rs200_harmony_exp)
    if(EXISTS ${candidate})
      set(LUMIVOX_ROCK_CORPUS_DIR ${candidate})
      break()
    endif()
  endforeach()
endif()
if(LUMIVOX_PYTHON3 AND LUMIVOX_ROCK_CORPUS_DIR)
  add_test(NAME chord_prior.document_matches_corpus
    COMMAND ${LUMIVOX_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/data/chord_prior/build_rock_corpus_prior.py --check
            ${LUMIVOX_ROCK_CORPUS_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/data/chord_prior/rock_corpus_prior.generated.json)
endif()
