# Runs the template generator into the build tree and compares its output
# with the committed table byte for byte.
#
# With RECORD (the generator's inputs as template_inputs.py recorded them
# when it last made the table), the generator runs only when an input
# differs from the record or the committed table is not the output
# recorded: otherwise the table is what the generator makes, without
# making it again.
if(RECORD)
  execute_process(COMMAND ${PYTHON} ${INPUTS} check ${ROOT} ${RECORD} ${COMMITTED}
                  RESULT_VARIABLE changed OUTPUT_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(changed EQUAL 0)
    message(STATUS "${why}")
    return()
  endif()
  message(STATUS "regenerating: ${why}")
endif()
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${OUTPUT} RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
  message(FATAL_ERROR "the generator failed (${generated})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what ${SCRIPT} generates")
endif()
if(RECORD)
  message(STATUS "${COMMITTED} is what the generator makes from the inputs as they are now; "
                 "`cmake --build <tree> --target ${RECORD_TARGET}` records them, "
                 "so that the test makes the table again only when they change")
endif()
