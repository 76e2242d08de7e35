# SPDX-License-Identifier: MIT
# Run at install time (cmake --install, CPack): installs the system's settings file SOURCE as
# etc/korvid/common.ini beside the prefix's usr folder, the way Debian places /etc for /usr
# (/usr: /etc/korvid; /opt/x/usr: /opt/x/etc/korvid), and under the prefix for any other prefix
# (/usr/local: /usr/local/etc/korvid).

if(CMAKE_INSTALL_PREFIX MATCHES "^(.*)/usr/?$")
    set(folder "${CMAKE_MATCH_1}/etc/korvid")
else()
    set(folder "${CMAKE_INSTALL_PREFIX}/etc/korvid")
endif()
# file(INSTALL) puts DESTDIR in front by itself, and lists the file in the install manifest.
file(INSTALL "${SOURCE}" DESTINATION "${folder}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
