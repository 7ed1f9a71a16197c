# The committed chord-prior document must be what its script gives for the corpus the repository holds.
find_program(LUMIVOX_PYTHON3 python3)
if(LUMIVOX_PYTHON3)
  add_test(NAME chord_prior.document_matches_corpus
    COMMAND ${LUMIVOX_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/data/chord_prior/build_rock_corpus_prior.py --check
            ${CMAKE_CURRENT_SOURCE_DIR}/data/chord_prior/rs200_harmony_exp
            ${CMAKE_CURRENT_SOURCE_DIR}/data/chord_prior/rock_corpus_prior.generated.json)
endif()
