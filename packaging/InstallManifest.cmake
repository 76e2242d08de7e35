# SPDX-License-Identifier: MIT
# Run at install time (cmake --install, CPack): writes <PROGRAM>.manifest into the component folder,
# naming each component library beside it, so that the installed or unpacked copy activates them
# without registration wherever the prefix is.
#
# Set by the caller: PROGRAM, LIBRARY_NAMES (file names) and COMPONENT_DIR (absolute, or relative
# to CMAKE_INSTALL_PREFIX, which is the prefix of this installation).

if(NOT IS_ABSOLUTE "${COMPONENT_DIR}")
    set(COMPONENT_DIR "${CMAKE_INSTALL_PREFIX}/${COMPONENT_DIR}")
endif()

set(content "# Component libraries this program activates without registration.\n")
foreach(name IN LISTS LIBRARY_NAMES)
    string(APPEND content "library = \"${name}\"\n")
endforeach()

set(manifest "${COMPONENT_DIR}/${PROGRAM}.manifest")
message(STATUS "Installing: $ENV{DESTDIR}${manifest}")
file(WRITE "$ENV{DESTDIR}${manifest}" "${content}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${manifest}")
