# No engine file includes a folder above its own, by the layer order the engine README writes down;
# the tests' folder mirror keeps the same order, reaching the engine's entries (plan-skeleton, the chain
# driver, the routes) when a test runs it whole.
find_program(LUMIVOX_PYTHON3 python3)
if(LUMIVOX_PYTHON3)
  add_test(NAME EngineLayering
    COMMAND ${LUMIVOX_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check_engine_layering.py
            ${CMAKE_CURRENT_SOURCE_DIR}/src/engine/README.md ${CMAKE_CURRENT_SOURCE_DIR}/src/engine
            ${CMAKE_CURRENT_SOURCE_DIR}/tests skeleton chain_driver routes)
endif()
