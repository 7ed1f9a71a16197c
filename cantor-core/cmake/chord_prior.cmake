# Compiles the chord-prior document into the engine's prior tables at configure time (a change of the
# document re-runs the configuration), so no process parses it. Each number is written as CMake's
# JSON reader prints it, 17 significant digits, which the compiler reads back to the same double;
# chord_prior_test compares every entry with the document.
set(lumivox_prior_json ${CMAKE_CURRENT_SOURCE_DIR}/data/chord_prior/rock_corpus_prior.generated.json)
set(lumivox_prior_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/rock_corpus_prior_table.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lumivox_prior_json})
file(READ ${lumivox_prior_json} lumivox_prior_document)

# The state "7:maj" -> its slot, root * 4 + quality, in PriorQuality's order.
function(lumivox_prior_slot state out)
  if(NOT state MATCHES "^([0-9]|1[01]):(maj|min|dim|aug)$")
    message(FATAL_ERROR "chord prior: state \"${state}\" is not root 0..11 and maj, min, dim or aug")
  endif()
  list(FIND lumivox_prior_qualities ${CMAKE_MATCH_2} quality)
  math(EXPR slot "${CMAKE_MATCH_1} * 4 + ${quality}")
  set(${out} ${slot} PARENT_SCOPE)
endfunction()

# One object of the document ("state": probability) -> 48 numbers, "0.0" where it has no state.
function(lumivox_prior_row object out)
  set(row "")
  foreach(i RANGE 47)
    list(APPEND row 0.0)
  endforeach()
  string(JSON count LENGTH "${object}")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON state MEMBER "${object}" ${i})
    string(JSON type TYPE "${object}" ${state})
    string(JSON value GET "${object}" ${state})
    if(NOT type STREQUAL "NUMBER" OR NOT value GREATER 0)
      message(FATAL_ERROR "chord prior: \"${state}\" is not a probability above 0")
    endif()
    lumivox_prior_slot(${state} slot)
    list(REMOVE_AT row ${slot})
    list(INSERT row ${slot} ${value})
  endforeach()
  list(JOIN row ", " row)
  set(${out} "${row}" PARENT_SCOPE)
endfunction()

set(lumivox_prior_qualities maj min dim aug)
string(JSON lumivox_prior_uni_object GET "${lumivox_prior_document}" uni)
lumivox_prior_row("${lumivox_prior_uni_object}" lumivox_prior_uni)
set(lumivox_prior_bi_rows "")
foreach(slot RANGE 47)
  list(APPEND lumivox_prior_bi_rows "{}")
endforeach()
string(JSON lumivox_prior_bi_count LENGTH "${lumivox_prior_document}" bi)
math(EXPR lumivox_prior_bi_last "${lumivox_prior_bi_count} - 1")
foreach(i RANGE ${lumivox_prior_bi_last})
  string(JSON state MEMBER "${lumivox_prior_document}" bi ${i})
  string(JSON object GET "${lumivox_prior_document}" bi ${state})
  lumivox_prior_row("${object}" row)
  lumivox_prior_slot(${state} slot)
  list(REMOVE_AT lumivox_prior_bi_rows ${slot})
  list(INSERT lumivox_prior_bi_rows ${slot} "{${row}}")
endforeach()
list(JOIN lumivox_prior_bi_rows ",\n    " lumivox_prior_bi)

file(GENERATE OUTPUT ${lumivox_prior_cpp} CONTENT "// Generated from data/chord_prior/rock_corpus_prior.generated.json by cmake/chord_prior.cmake; do not edit.
#include \"engine/theory/chord_prior.hpp\"

namespace cantor::engine {

const double kPriorUnigram[kPriorStateCount] = {${lumivox_prior_uni}};

const double kPriorBigram[kPriorStateCount][kPriorStateCount] = {
    ${lumivox_prior_bi}};

}  // namespace cantor::engine
")
target_sources(cantor-core PRIVATE ${lumivox_prior_cpp})
