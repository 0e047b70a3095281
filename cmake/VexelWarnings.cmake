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
