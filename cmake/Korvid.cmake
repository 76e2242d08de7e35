# SPDX-License-Identifier: MIT
include_guard(GLOBAL)

find_package(GTest REQUIRED)
include(GoogleTest)

# Precompiled headers. Qt's headers take about 4 s of compiler time in every source that uses the
# window layer and GoogleTest's about 3 s in every test source: most of a build. Each set is
# compiled once, by a small object library, and every target that needs it reuses that one (the
# flags are the same everywhere). Which set a target gets follows from what it links, once every
# folder has been read (_korvid_precompile_all).
option(KORVID_PRECOMPILED_HEADERS "Compile Qt's and GoogleTest's headers once for all targets" ON)

set(_korvid_pch_std <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <optional>
    <string> <string_view> <vector>)
# The Qt classes most sources use; the whole of QtWidgets makes a file so large that reading it
# costs more than it saves.
set(_korvid_pch_qt <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QLineEdit> <QtGui/QPainter>
    <QtGui/QImage> <QtGui/QMouseEvent> <QtGui/QFont> <QtGui/QColor> <QtCore/QTimer> <QtCore/QString>
    <QtCore/QPointer>)
set(_korvid_pch_gtest <gtest/gtest.h>)

# Targets measured no faster with the headers: the controls' sources that reach little of Qt lose
# as much to reading the precompiled file as the others gain.
set(KORVID_PRECOMPILE_SKIP lumetra)

# korvid_precompile(TARGET KIND): TARGET reuses the precompiled headers of KIND, made of the parts
# qt (Qt's classes), window (read as the window layer reads them), gtest and exe (for programs
# rather than libraries), for example qt_window or qt_window_gtest_exe. Called for every target by _korvid_precompile_all; call it by hand only for a
# target that the rule there misjudges.
function(korvid_precompile target kind)
    if(NOT KORVID_PRECOMPILED_HEADERS)
        return()
    endif()
    set(carrier korvid_pch_${kind})
    if(NOT TARGET ${carrier})
        set(source ${PROJECT_BINARY_DIR}/pch/${kind}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// Carries the precompiled headers (${kind}).\n")
        add_library(${carrier} OBJECT ${source})
        set(headers ${_korvid_pch_std})
        if(kind MATCHES "qt")
            find_package(Qt6 REQUIRED COMPONENTS Widgets)
            target_link_libraries(${carrier} PRIVATE Qt6::Widgets)
            list(APPEND headers ${_korvid_pch_qt})
        endif()
        if(kind MATCHES "window")
            # The window layer hides Qt's signals/slots keywords; the headers must be read the same way.
            target_compile_definitions(${carrier} PRIVATE QT_NO_KEYWORDS)
        endif()
        if(kind MATCHES "gtest")
            target_link_libraries(${carrier} PRIVATE GTest::gtest GTest::gmock)
            list(APPEND headers ${_korvid_pch_gtest})
            korvid_test_code(${carrier})
        endif()
        if(kind MATCHES "_exe$")
            # Programs are compiled as position-independent executables, libraries as shared
            # code; the compiler takes a precompiled file only for the kind it was made for.
            set_target_properties(${carrier} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
            target_compile_options(${carrier} PRIVATE -fPIE)
        endif()
        target_precompile_headers(${carrier} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${carrier})
    # The headers are C++: C sources of the target go without them.
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    list(FILTER sources INCLUDE REGEX "\\.c$")
    list(TRANSFORM sources PREPEND "${folder}/" REGEX "^[^/]")
    if(sources)
        set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# Whether TARGET links LIBRARY, directly or through the libraries it links.
function(_korvid_links target library result)
    set(seen "")
    set(queue ${target})
    set(found FALSE)
    while(queue AND NOT found)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(aliased ${current} ALIASED_TARGET)
        if(aliased)
            list(APPEND queue ${aliased})
            continue()
        endif()
        set(links "")
        get_target_property(type ${current} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            # $<LINK_ONLY:x> and other wrappers name the library inside.
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(link STREQUAL library)
                set(found TRUE)
            endif()
            list(APPEND queue ${link})
        endforeach()
    endwhile()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

function(_korvid_targets_in directory result)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(folders DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(folder IN LISTS folders)
        _korvid_targets_in(${folder} more)
        list(APPEND targets ${more})
    endforeach()
    set(${result} ${targets} PARENT_SCOPE)
endfunction()

# Every C++ target that uses Qt gets Qt's headers, every test GoogleTest's.
function(_korvid_precompile_all)
    if(NOT KORVID_PRECOMPILED_HEADERS)
        return()
    endif()
    _korvid_targets_in(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           OR target MATCHES "^korvid_pch_")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
        get_target_property(ownHeaders ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(NOT sources OR ownHeaders OR reused)
            continue()
        endif()
        if(target IN_LIST KORVID_PRECOMPILE_SKIP)
            continue()
        endif()
        _korvid_links(${target} korvid_window window)
        _korvid_links(${target} Qt6::Gui gui)
        _korvid_links(${target} GTest::gtest gtest)
        # Each kind is one more carrier that every build compiles first, so only the three kinds
        # that serve many sources are made: the window layer's libraries, and the tests with and
        # without it. The few other targets go without.
        if(type STREQUAL "EXECUTABLE" AND gtest)
            if(window)
                korvid_precompile(${target} qt_window_gtest_exe)
            elseif(NOT gui)
                korvid_precompile(${target} gtest_exe)
            endif()
        elseif(NOT type STREQUAL "EXECUTABLE" AND window AND NOT gtest)
            korvid_precompile(${target} qt_window)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _korvid_precompile_all)

# korvid_test_code(TARGET): TARGET is test code or a tool run at build time. In an optimized build
# it is compiled for a quick build rather than for speed, with line tables only: most of a build
# is the code generation of the tests' expanded macros, and the code under test keeps its own
# flags. Not for a target that shares the precompiled headers of product code.
function(korvid_test_code target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og -g1>)
endfunction()

# korvid_benchmark(TARGET): TARGET is a benchmark. Benchmarks measure the optimized build; a
# sanitized build leaves them out of its default target (ninja TARGET still builds one).
function(korvid_benchmark target)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
endfunction()

# korvid_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS x] [MAIN gtest|none] [COST s]
#                 [ENVIRONMENT NAME=value...])
# One test binary per topic; every binary is run by CTest. MAIN none: the sources bring their own
# main (the GUI tests do). COST: about how many seconds each of its tests takes, so that a parallel
# run without earlier timings (a fresh build) starts the long ones first instead of last.
# ENVIRONMENT: variables its tests run with.
function(korvid_add_test name)
    cmake_parse_arguments(ARG "" "MAIN;COST" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_COST)
        set(ARG_COST 0)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    korvid_test_code(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest)
    if(NOT ARG_MAIN STREQUAL "none")
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    # The discovered tests' properties travel as one flat list, where an empty value vanishes and
    # shifts the pairs after it: the environment goes first, and only when there is one.
    set(environment "")
    if(ARG_ENVIRONMENT)
        set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${environment} LABELS "${ARG_LABELS}" TIMEOUT 300 COST ${ARG_COST})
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
