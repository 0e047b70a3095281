# Compiler settings shared by every target.
# Floating point stays IEEE: no fast-math, no contraction of a*b+c into fused operations,
# so results are the same on every build and with any number of render workers.
add_compile_options(
    -Wall -Wextra -Werror -Wno-missing-field-initializers
    -ffp-contract=off -fno-fast-math
)
if(VEXEL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(VEXEL_SANITIZE=1)
endif()
# The fuzz configuration instruments every library for libFuzzer's coverage and the sanitizers,
# so each fuzz target sees coverage of all the code it reaches; the fuzz targets alone link
# libFuzzer itself (fuzz/CMakeLists.txt). Every other program links the sanitizer runtimes, which
# also answer the coverage callbacks. Tools that run during the build come from an uninstrumented
# host build instead (cmake/VexelHostTools.cmake).
if(VEXEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VEXEL_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
    add_compile_definitions(VEXEL_SANITIZE=1)
endif()
