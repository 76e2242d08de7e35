# The Debian package: korvid_<version>_<arch>.deb, built by `cpack` in the build folder (see
# scripts/package). Dependencies come from dpkg-shlibdeps: the Qt 6, C++ and C libraries the
# programs and libraries link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvid)
set(CPACK_PACKAGE_VENDOR "Korvid developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KORVID_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware download for AVR microcontrollers over a serial bootloader")
set(CPACK_PACKAGE_DESCRIPTION
"Korvid downloads firmware (Intel HEX flash and EEPROM images) into AVR
microcontrollers (ATMega8, ATMega16, ATMega162, ATMega323) that run a serial
bootloader. It logs in with a password, moves the line to a working baud rate,
writes or verifies the images with a CRC check of every byte sent, and resets
the target. It runs in a small window or unattended from the command line.

The package also holds bootsim, a simulated bootloader on a pseudo-terminal for
trying Korvid without a board; kvdrive, the programming engine on the command
line; the Lumetra control library, the random library and the component runtime
they use, with headers and a CMake package for programs that build on them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Fonts are loaded by name at run time, so shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-dejavu-extra")
# The package's own libraries, for dpkg-shlibdeps; their shlibs file and the ldconfig trigger are
# generated.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/platform/com" "${CMAKE_BINARY_DIR}/platform/window")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is refreshed through dpkg's trigger (CPack also adds a direct ldconfig call
# to postinst and postrm, which is redundant but harmless).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_SOURCE_DIR}/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
