# vexel_assemble_movies(TARGET OUTPUT_DIR SOURCES...)
#
# Assembles each .vxa source into OUTPUT_DIR/<path>.qvj at build time with the uninstrumented
# vexel-asm of this tree (cmake/VexelHostTools.cmake), and adds the custom target TARGET (part of
# ALL) that builds them. <path> is the source's path relative to the calling directory without
# its extension (sources outside that directory use their file name). A movie is assembled again
# when its source, a file it includes or reads (recorded in a depfile), or vexel-asm changes.
include_guard(GLOBAL)

function(vexel_assemble_movies target output_dir)
    set(outputs "")
    foreach(source IN LISTS ARGN)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
            OUTPUT_VARIABLE source_path)
        cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${source_path}" NORMALIZE inside)
        if(inside)
            cmake_path(RELATIVE_PATH source_path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                OUTPUT_VARIABLE relative)
        else()
            cmake_path(GET source_path FILENAME relative)
        endif()
        cmake_path(REMOVE_EXTENSION relative LAST_ONLY)
        set(output "${output_dir}/${relative}.qvj")
        if(output IN_LIST outputs)
            message(FATAL_ERROR "vexel_assemble_movies(${target}): two sources make ${output}")
        endif()
        cmake_path(GET output PARENT_PATH output_parent)
        add_custom_command(
            OUTPUT "${output}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${output_parent}"
            COMMAND ${VEXEL_ASM} "${source_path}" -o "${output}" --depfile "${output}.d"
            DEPENDS ${VEXEL_ASM_DEPENDS} "${source_path}"
            DEPFILE "${output}.d"
            COMMENT "Assembling ${relative}.qvj"
            VERBATIM)
        list(APPEND outputs "${output}")
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
