# Helpers that every subsystem uses to declare its targets.
include(GoogleTest)

# vexel_library(NAME SOURCES ... [DEPS ...]): the static library vexel_NAME, with src/ on its include path.
function(vexel_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(vexel_${name} STATIC ${ARG_SOURCES})
    target_include_directories(vexel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vexel_${name} PUBLIC ${ARG_DEPS})
endfunction()

# vexel_test(NAME SOURCES ... [DEPS ...]): a GoogleTest executable whose cases ctest runs one by one.
function(vexel_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    # The source tree for tests run outside ctest, whose environment only ctest sets.
    target_compile_definitions(${name} PRIVATE VEXEL_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "VEXEL_TEST_DATA=${PROJECT_BINARY_DIR}/tests/movies\\;VEXEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}\\;VEXEL_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
