include_guard(GLOBAL)

find_package(GTest REQUIRED)
include(GoogleTest)

# korvid_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [MAIN gtest|none])
# One test binary per topic; every binary is run by CTest. MAIN none: the sources bring their own
# main (the GUI tests do).
function(korvid_add_test name)
    cmake_parse_arguments(ARG "" "MAIN" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest)
    if(NOT ARG_MAIN STREQUAL "none")
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
endfunction()

# korvid_com_server(TARGET): makes TARGET a component server library. Without unique symbols
# (which the loader never unloads) the library can be unloaded once its objects are gone.
function(korvid_com_server target)
    target_link_libraries(${target} PRIVATE korvid_com)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
endfunction()

# korvid_manifest(PROGRAM LIBRARIES lib... [PATHS path...]): writes <program>.manifest beside the
# program, naming each component library by its path relative to the program (and each extra
# path as given), so that the program activates them without registration. The file is written
# once every folder has been read, so the libraries may be defined in any folder.
function(korvid_manifest program)
    cmake_parse_arguments(ARG "" "" "LIBRARIES;PATHS" ${ARGN})
    # A deferred call reads its arguments when it runs: hand it the values, not the variables.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
        CALL _korvid_write_manifest [[${program}]] [[${ARG_LIBRARIES}]] [[${ARG_PATHS}]])")
    if(ARG_LIBRARIES)
        add_dependencies(${program} ${ARG_LIBRARIES})
    endif()
endfunction()

function(_korvid_write_manifest program libraries paths)
    get_target_property(programDir ${program} BINARY_DIR)
    set(content "# Component libraries this program activates without registration.\n")
    foreach(library IN LISTS libraries)
        get_target_property(libraryDir ${library} BINARY_DIR)
        cmake_path(RELATIVE_PATH libraryDir BASE_DIRECTORY "${programDir}" OUTPUT_VARIABLE relative)
        if(relative STREQUAL "")
            set(relative ".")
        endif()
        string(APPEND content "library = \"${relative}/$<TARGET_FILE_NAME:${library}>\"\n")
    endforeach()
    foreach(path IN LISTS paths)
        string(APPEND content "library = \"${path}\"\n")
    endforeach()
    file(GENERATE OUTPUT "$<TARGET_FILE:${program}>.manifest" CONTENT "${content}")
endfunction()
