include_guard(GLOBAL)

find_package(GTest REQUIRED)
include(GoogleTest)

# korvid_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x])
# One test binary per topic; every binary is run by CTest.
function(korvid_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
endfunction()
