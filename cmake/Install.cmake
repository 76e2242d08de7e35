# SPDX-License-Identifier: MIT
# Installing Korvid: the programs, the component runtime and the component libraries, headers and
# a CMake package for projects that build on them, manual pages, the desktop entry and icon, and
# the Debian packages (CPack). Included by the root CMakeLists.txt after every folder, so it can
# name targets from all of them.
#
# Layout under the prefix (lib/ stands for CMAKE_INSTALL_LIBDIR, lib/<multiarch> on Debian):
#   bin/              korvid, kvdrive, bootsim, regsvr, prng
#   lib/              libkorvid_eventpump.so.0, libkorvid_com.so.0, libkorvid_window.so.0
#                     (linked by programs)
#   lib/korvid/       liblumetra.so.0, librandom.so.0, the progress bar: component servers,
#                     loaded by path from a manifest or the registry and never linked, so they
#                     stay out of the loader's search path; and the programs' manifests
#   include/korvid/   headers of the runtime, the window layer and base
#   lib/cmake/Korvid/ find_package(Korvid)
#   ../etc/korvid/    common.ini, the system's settings (/etc/korvid for the prefix /usr)
#
# Each part belongs to one install component, and each component is one Debian package:
#   korvid     the programs, their manifests, manual pages, desktop entry, icon, settings
#   korvid_eventpump, korvid_com, korvid_window, lumetra, random, progressbar
#              one package per shared library, named after its SONAME (libkorvid-com0, ...)
#   dev        headers, static libraries and the CMake package (korvid-dev)

# Debian's loader looks in lib/<multiarch> for every prefix, so an installation under /usr/local
# keeps the same layout as the package. A plain "lib" is what GNUInstallDirs caches for prefixes
# other than /usr, so it is taken for the default, not for a choice.
if(CMAKE_LIBRARY_ARCHITECTURE AND (NOT DEFINED CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)" FORCE)
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KORVID_COMPONENT_DIR "${CMAKE_INSTALL_LIBDIR}/korvid")
set(KORVID_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Korvid")

set(korvidComponents lumetra random progressbar)
set(korvidRuntime korvid_eventpump korvid_com korvid_window)

# Versioned names; the build tree's manifests follow through $<TARGET_FILE_NAME>.
foreach(library IN LISTS korvidRuntime korvidComponents)
    set_target_properties(${library} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()

# Relative run paths keep an installed tree relocatable: an unpacked package or a copy under any
# prefix finds its own runtime first, without LD_LIBRARY_PATH or ldconfig.
function(_korvid_install_rpath target fromDir)
    cmake_path(RELATIVE_PATH CMAKE_INSTALL_LIBDIR BASE_DIRECTORY "${fromDir}" OUTPUT_VARIABLE relative)
    if(relative STREQUAL "" OR relative STREQUAL ".")
        set(rpath "$ORIGIN")
    else()
        string(REGEX REPLACE "/$" "" relative "${relative}")
        set(rpath "$ORIGIN/${relative}")
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

set(korvidPrograms korvid bootsim kvdrive regsvr prng)
foreach(program IN LISTS korvidPrograms)
    _korvid_install_rpath(${program} "${CMAKE_INSTALL_BINDIR}")
endforeach()
foreach(library IN LISTS korvidRuntime)
    _korvid_install_rpath(${library} "${CMAKE_INSTALL_LIBDIR}")
endforeach()
foreach(library IN LISTS korvidComponents)
    _korvid_install_rpath(${library} "${KORVID_COMPONENT_DIR}")
endforeach()

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME korvid)
install(TARGETS ${korvidPrograms} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT korvid)
# Where Debian's bash-completion loads a command's completion from, on first use.
install(FILES ${PROJECT_SOURCE_DIR}/tools/completions/korvid ${PROJECT_SOURCE_DIR}/tools/completions/kvdrive
              ${PROJECT_SOURCE_DIR}/tools/completions/bootsim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT korvid)

# The runtime's include folder is the source root in the build tree (#include "platform/com/...")
# and include/korvid once installed.
foreach(library IN ITEMS korvid_eventpump korvid_base korvid_form_description korvid_com korvid_window)
    get_target_property(folders ${library} INTERFACE_INCLUDE_DIRECTORIES)
    set(wrapped "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/korvid>")
    foreach(folder IN LISTS folders)
        list(APPEND wrapped "$<BUILD_INTERFACE:${folder}>")
    endforeach()
    set_property(TARGET ${library} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${wrapped}")
endforeach()
set_target_properties(korvid_base PROPERTIES EXPORT_NAME base)
set_target_properties(korvid_eventpump PROPERTIES EXPORT_NAME eventpump)
set_target_properties(korvid_com PROPERTIES EXPORT_NAME runtime)
set_target_properties(korvid_window PROPERTIES EXPORT_NAME window)
set_target_properties(korvid_form_description PROPERTIES EXPORT_NAME form_description)

# korvid_base and the form description are static and part of the link interface of the runtime
# and the window layer, so they ship as archives.
# Downstream projects link through the CMake package, which names the versioned files, so there
# are no unversioned link names.
install(TARGETS korvid_base korvid_form_description EXPORT KorvidTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS korvid_eventpump EXPORT KorvidTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT korvid_eventpump NAMELINK_SKIP)
install(TARGETS korvid_com EXPORT KorvidTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT korvid_com NAMELINK_SKIP)
install(TARGETS korvid_window EXPORT KorvidTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT korvid_window NAMELINK_SKIP)
# The servers are exported for their paths (a downstream program's manifest names them).
foreach(library IN LISTS korvidComponents)
    install(TARGETS ${library} EXPORT KorvidTargets
        LIBRARY DESTINATION ${KORVID_COMPONENT_DIR} COMPONENT ${library} NAMELINK_SKIP)
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/base/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvid/base COMPONENT dev
    FILES_MATCHING PATTERN "*.h" PATTERN "tests" EXCLUDE PATTERN "testsupport" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/com/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvid/platform/com
    COMPONENT dev FILES_MATCHING PATTERN "*.h" PATTERN "Internal.h" EXCLUDE PATTERN "tests" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/window/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvid/platform/window
    COMPONENT dev FILES_MATCHING PATTERN "*.h" PATTERN "internal" EXCLUDE PATTERN "tests" EXCLUDE)

install(EXPORT KorvidTargets NAMESPACE Korvid:: DESTINATION ${KORVID_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/KorvidConfig.cmake.in
    ${PROJECT_BINARY_DIR}/packaging/KorvidConfig.cmake
    INSTALL_DESTINATION ${KORVID_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/KorvidConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/KorvidConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/KorvidConfigVersion.cmake
        DESTINATION ${KORVID_CMAKE_DIR} COMPONENT dev)

# _korvid_install_manifest(PROGRAM LIBRARIES target...): <program>.manifest in the component
# folder, beside the libraries it names (packaging/InstallManifest.cmake). The runtime looks
# there when the program's own folder has none.
function(_korvid_install_manifest program)
    cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
    set(names "")
    foreach(library IN LISTS ARG_LIBRARIES)
        list(APPEND names "$<TARGET_SONAME_FILE_NAME:${library}>")
    endforeach()
    install(CODE "
        set(PROGRAM [[${program}]])
        set(LIBRARY_NAMES [[${names}]])
        set(COMPONENT_DIR [[${KORVID_COMPONENT_DIR}]])
        include([[${PROJECT_SOURCE_DIR}/packaging/InstallManifest.cmake]])"
        COMPONENT korvid)
endfunction()

_korvid_install_manifest(prng LIBRARIES random)
_korvid_install_manifest(korvid LIBRARIES ${korvidComponents})

# One Debian package per component: the library packages are named after their SONAME as Debian
# names them (libkorvid_com.so.0: libkorvid-com0), and depend on the exact version of the
# packages whose libraries they link.
set(KORVID_PACKAGE_COMPONENTS korvid dev ${korvidRuntime} ${korvidComponents})
set(KORVID_PACKAGE_NAME_korvid korvid)
set(KORVID_PACKAGE_NAME_dev korvid-dev)
foreach(library IN LISTS korvidRuntime korvidComponents)
    get_target_property(soversion ${library} SOVERSION)
    get_target_property(outputName ${library} OUTPUT_NAME)
    if(NOT outputName)
        set(outputName ${library})
    endif()
    string(TOLOWER "lib${outputName}" name)
    string(REPLACE "_" "-" name "${name}")
    if(name MATCHES "[0-9]$")
        string(APPEND name "-")
    endif()
    set(KORVID_PACKAGE_NAME_${library} "${name}${soversion}")
endforeach()
set(KORVID_PACKAGE_DEPENDS_korvid_eventpump "")
set(KORVID_PACKAGE_DEPENDS_korvid_com korvid_eventpump)
set(KORVID_PACKAGE_DEPENDS_korvid_window korvid_eventpump korvid_com)
set(KORVID_PACKAGE_DEPENDS_random korvid_eventpump korvid_com)
set(KORVID_PACKAGE_DEPENDS_lumetra korvid_eventpump korvid_com korvid_window)
set(KORVID_PACKAGE_DEPENDS_progressbar korvid_eventpump korvid_com korvid_window)
# The program loads the servers through its manifest, which dpkg-shlibdeps cannot see.
set(KORVID_PACKAGE_DEPENDS_korvid ${korvidRuntime} ${korvidComponents})
set(KORVID_PACKAGE_DEPENDS_dev ${korvidRuntime} ${korvidComponents})
set(KORVID_PACKAGE_LDCONFIG ${korvidRuntime})

add_subdirectory(${PROJECT_SOURCE_DIR}/docs/man ${PROJECT_BINARY_DIR}/docs/man)
add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)
