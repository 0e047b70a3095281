# Runs vexel-render --trace on one movie and compares its output with the expectation.
# Variables: RENDER (the vexel-render executable), SOURCE (the .vxa, read for its "; frames:" and
# "; options:" lines), MOVIE, EXPECTED, ACTUAL (where the output is kept when it differs), and
# optionally EVENTS (an event file, passed as --events when it exists) and EXTRA_OPTIONS (further
# vexel-render options, separated by semicolons).
foreach(variable RENDER SOURCE MOVIE EXPECTED ACTUAL)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "compare_trace.cmake: ${variable} is not set")
    endif()
endforeach()
if(NOT EXISTS "${MOVIE}")
    message(FATAL_ERROR "${MOVIE} is missing: build the target test_movies")
endif()

file(STRINGS "${SOURCE}" frame_lines REGEX "^; frames: [0-9]+$")
set(frames 1)
if(frame_lines)
    list(GET frame_lines 0 frame_line)
    string(REGEX REPLACE "^; frames: " "" frames "${frame_line}")
endif()
file(STRINGS "${SOURCE}" option_lines REGEX "^; options: ")
set(options "")
if(option_lines)
    list(GET option_lines 0 option_line)
    string(REGEX REPLACE "^; options: " "" option_text "${option_line}")
    separate_arguments(options UNIX_COMMAND "${option_text}")
endif()

if(DEFINED EXTRA_OPTIONS)
    list(APPEND options ${EXTRA_OPTIONS})
endif()
if(DEFINED EVENTS AND EXISTS "${EVENTS}")
    list(APPEND options --events "${EVENTS}")
endif()

file(READ "${EXPECTED}" expected)
execute_process(
    COMMAND "${RENDER}" --trace --frames ${frames} ${options} "${MOVIE}"
    OUTPUT_VARIABLE actual
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "vexel-render failed (${status}) on ${MOVIE}:\n${errors}${actual}")
endif()
if(NOT actual STREQUAL expected)
    file(WRITE "${ACTUAL}" "${actual}")
    execute_process(COMMAND diff -u "${EXPECTED}" "${ACTUAL}" OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "the trace of ${MOVIE} differs from ${EXPECTED} "
                        "(output kept in ${ACTUAL}):\n${difference}")
endif()
