# Run at install time (cmake --install, CPack): writes <PROGRAM>.manifest beside the installed
# program, naming each component library by its path relative to the program, so that the
# installed or unpacked copy activates them without registration wherever the prefix is.
#
# Set by the caller: PROGRAM, LIBRARY_NAMES (file names), BIN_DIR and COMPONENT_DIR (absolute,
# or relative to CMAKE_INSTALL_PREFIX, which is the prefix of this installation).

foreach(folder IN ITEMS BIN_DIR COMPONENT_DIR)
    if(NOT IS_ABSOLUTE "${${folder}}")
        set(${folder} "${CMAKE_INSTALL_PREFIX}/${${folder}}")
    endif()
endforeach()
cmake_path(RELATIVE_PATH COMPONENT_DIR BASE_DIRECTORY "${BIN_DIR}" OUTPUT_VARIABLE relative)
string(REGEX REPLACE "/$" "" relative "${relative}")

set(content "# Component libraries this program activates without registration.\n")
foreach(name IN LISTS LIBRARY_NAMES)
    string(APPEND content "library = \"${relative}/${name}\"\n")
endforeach()

set(manifest "${BIN_DIR}/${PROGRAM}.manifest")
message(STATUS "Installing: $ENV{DESTDIR}${manifest}")
file(WRITE "$ENV{DESTDIR}${manifest}" "${content}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${manifest}")
