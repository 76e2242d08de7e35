// SPDX-License-Identifier: MIT
#include "korvid/serial/LineSettings.h"

#include <cerrno>

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace modCOMM::detail {

int setCustomSpeed(int fd, std::uint32_t baudRate) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return errno;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ospeed = baudRate;
    tio.c_ispeed = baudRate;
    if (::ioctl(fd, TCSETS2, &tio) != 0) return errno;
    return 0;
}

int getCustomSpeed(int fd, std::uint32_t& baudRate) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return errno;
    baudRate = tio.c_ospeed;
    return 0;
}

}  // namespace modCOMM::detail
