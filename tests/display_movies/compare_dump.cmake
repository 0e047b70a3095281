# Runs vexel-render on one movie and compares its display-list dump with the expectation.
# Variables: RENDER (the vexel-render executable), MOVIE, EXPECTED, ACTUAL (where the output is
# kept for inspection when it differs).
foreach(variable RENDER MOVIE EXPECTED ACTUAL)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "compare_dump.cmake: ${variable} is not set")
    endif()
endforeach()
if(NOT EXISTS "${MOVIE}")
    message(FATAL_ERROR "${MOVIE} is missing: build the target test_movies")
endif()

file(READ "${EXPECTED}" expected)
# The number of frames to run is the last "frame K" line of the expectation.
string(REGEX MATCHALL "(^|\n)frame [0-9]+" frame_lines "${expected}")
list(LENGTH frame_lines frame_line_count)
if(frame_line_count EQUAL 0)
    message(FATAL_ERROR "${EXPECTED} has no 'frame K' line")
endif()
list(GET frame_lines -1 last_frame_line)
string(REGEX REPLACE ".*frame ([0-9]+)" "\\1" frames "${last_frame_line}")

execute_process(
    COMMAND "${RENDER}" --frames ${frames} --dump-display-list "${MOVIE}"
    OUTPUT_VARIABLE actual
    ERROR_VARIABLE errors
    RESULT_VARIABLE status
    TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "vexel-render failed (${status}) on ${MOVIE}:\n${errors}${actual}")
endif()
if(NOT actual STREQUAL expected)
    file(WRITE "${ACTUAL}" "${actual}")
    execute_process(COMMAND diff -u "${EXPECTED}" "${ACTUAL}" OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "the display list of ${MOVIE} differs from ${EXPECTED} "
                        "(output kept in ${ACTUAL}):\n${difference}")
endif()
