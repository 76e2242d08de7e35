# SPDX-License-Identifier: MIT
# The Debian packages, one per install component (see cmake/Install.cmake), built by `cpack` in the
# build folder (see scripts/package): <package>_<version>_<arch>.deb. Dependencies on other
# packages come from dpkg-shlibdeps (the Qt 6, C++ and C libraries the programs and libraries
# link); between Korvid's own packages they are exact versions, because the libraries' binary
# interface is ours and changes with every version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvid)
set(CPACK_PACKAGE_VENDOR "The Korvid developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVID_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KORVID_PACKAGE_COMPONENTS})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The build tree's own libraries, for dpkg-shlibdeps to read; what they need is the exact version
# of their package (below), so no version is taken from them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/base" "${CMAKE_BINARY_DIR}/platform/com" "${CMAKE_BINARY_DIR}/platform/window")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

foreach(component IN LISTS KORVID_PACKAGE_COMPONENTS)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${KORVID_PACKAGE_NAME_${component}})
    set(CPACK_COMPONENT_${upper}_DEPENDS ${KORVID_PACKAGE_DEPENDS_${component}})
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
endforeach()
foreach(component IN LISTS KORVID_PACKAGE_LDCONFIG)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_SOURCE_DIR}/triggers")
endforeach()

set(CPACK_DEBIAN_KORVID_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_KORVID_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_SOURCE_DIR}/conffiles")
# Fonts are loaded by name at run time, so shlibdeps cannot see them.
set(CPACK_DEBIAN_KORVID_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_KORVID_DESCRIPTION
"firmware download for AVR microcontrollers over a serial bootloader
Korvid downloads firmware (Intel HEX flash and EEPROM images) into AVR
microcontrollers (ATMega8, ATMega16, ATMega162, ATMega323) that run a serial
bootloader. It logs in with a password, moves the line to a working baud rate,
writes or verifies the images with a CRC check of every byte sent, and resets
the target. It runs in a small window or unattended from the command line.

The package also holds bootsim, a simulated bootloader on a pseudo-terminal for
trying Korvid without a board; kvdrive, the programming engine on the command
line; regsvr and prng for the component libraries; and /etc/korvid/common.ini,
the settings shared by every user of the machine.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The window component of the CMake package builds on Qt 6 Widgets.
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "qt6-base-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"Korvid's component runtime and libraries: development files
Headers, static libraries and the CMake package (find_package(Korvid)) for
programs that use Korvid's component runtime, its window layer, the Lumetra
control library or the random library. The package's CMake function
korvid_program_manifest writes the manifest through which such a program finds
the component libraries without registration.")

set(CPACK_DEBIAN_KORVID_EVENTPUMP_DESCRIPTION
"Korvid's event pump
The one place through which Korvid's programs, its component runtime and its
component libraries let the host process pending window events during a wait.")
set(CPACK_DEBIAN_KORVID_COM_DESCRIPTION
"Korvid's component runtime
The runtime through which Korvid's programs create objects of the component
libraries: activation through a program's manifest or the per-user registry,
late-bound calls, events, property bags and the shared error record.")
set(CPACK_DEBIAN_KORVID_WINDOW_DESCRIPTION
"Korvid's window layer over Qt 6
The forms, controls, fonts, pictures and message boxes that Korvid's window and
its control libraries are built from, drawn with Qt 6 Widgets.")
set(CPACK_DEBIAN_LUMETRA_DESCRIPTION
"Lumetra skinned controls for Korvid's window layer
Buttons, check boxes, text boxes and other controls drawn from bitmaps, as a
component library that Korvid's programs load through the component runtime.")
set(CPACK_DEBIAN_RANDOM_DESCRIPTION
"random number component library for Korvid
The Tavisk.PRNG class: a seeded pseudo-random generator with number base
conversion and an MD5 digest, as a component library that Korvid's programs
load through the component runtime.")
set(CPACK_DEBIAN_PROGRESSBAR_DESCRIPTION
"progress bar component library for Korvid
The progress bar control that Korvid's window shows a job's progress in, as a
component library loaded through the component runtime.")

include(CPack)
