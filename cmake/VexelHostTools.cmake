# The tools that run during the build are never instrumented: a configuration that instruments
# the code (VEXEL_SANITIZE, VEXEL_FUZZ) builds them in an uninstrumented host build of this same
# source tree in ${PROJECT_BINARY_DIR}/host-tools, which this build brings up to date at every
# build, so a changed tool is rebuilt. A plain configuration runs the tools it builds itself.
#
# For each tool, custom commands run ${VARIABLE} and depend on ${VARIABLE_DEPENDS}:
#   VEXEL_ASM          vexel-asm, which assembles the test movies and the class library's movie
#   VEXEL_FUZZ_SEEDS   vexel-fuzz-seeds, which turns the test movies into fuzz seeds (fuzz only)
include_guard(GLOBAL)

# Each tool: its variable, its target, and its folder in the build tree.
set(vexel_host_tools "VEXEL_ASM:vexel-asm:apps/vexel-asm")
if(VEXEL_FUZZ)
    list(APPEND vexel_host_tools "VEXEL_FUZZ_SEEDS:vexel-fuzz-seeds:fuzz")
endif()

if(VEXEL_SANITIZE OR VEXEL_FUZZ)
    include(ExternalProject)
    set(vexel_host_dir ${PROJECT_BINARY_DIR}/host-tools)
    set(vexel_host_build_args "")
    set(vexel_host_byproducts "")
    foreach(tool IN LISTS vexel_host_tools)
        string(REPLACE ":" ";" fields "${tool}")
        list(GET fields 0 variable)
        list(GET fields 1 target)
        list(GET fields 2 folder)
        list(APPEND vexel_host_build_args --target ${target})
        list(APPEND vexel_host_byproducts ${vexel_host_dir}/${folder}/${target})
        set(${variable} ${vexel_host_dir}/${folder}/${target})
        set(${variable}_DEPENDS vexel_host_tools ${vexel_host_dir}/${folder}/${target})
    endforeach()
    set(vexel_host_cache_args
        -DCMAKE_BUILD_TYPE:STRING=RelWithDebInfo
        -DCMAKE_C_COMPILER:FILEPATH=${CMAKE_C_COMPILER}
        -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER}
        -DVEXEL_SANITIZE:BOOL=OFF
        -DVEXEL_FUZZ:BOOL=OFF
        -DVEXEL_BENCH:BOOL=OFF)
    foreach(launcher CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER)
        if(DEFINED ${launcher})
            list(APPEND vexel_host_cache_args -D${launcher}:STRING=${${launcher}})
        endif()
    endforeach()
    ExternalProject_Add(vexel_host_tools
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${vexel_host_dir}
        CMAKE_GENERATOR ${CMAKE_GENERATOR}
        CMAKE_CACHE_ARGS ${vexel_host_cache_args}
        BUILD_COMMAND ${CMAKE_COMMAND} --build ${vexel_host_dir} ${vexel_host_build_args}
        BUILD_ALWAYS TRUE
        BUILD_BYPRODUCTS ${vexel_host_byproducts}
        INSTALL_COMMAND "")
else()
    foreach(tool IN LISTS vexel_host_tools)
        string(REPLACE ":" ";" fields "${tool}")
        list(GET fields 0 variable)
        list(GET fields 1 target)
        set(${variable} ${target})
        set(${variable}_DEPENDS ${target})
    endforeach()
endif()
