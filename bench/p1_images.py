# SPDX-License-Identifier: MIT
# The P1 job's password and images, shared by the benchmark scripts beside this file.

PASSWORD = "3A 91 5C 07 D2 "


def pattern(size, seed):
    return bytes((i * 131 + (i >> 7) * seed + seed) & 0xFF for i in range(size))


def write_hex(path, data):
    with open(path, "w", newline="") as out:
        for a in range(0, len(data), 16):
            chunk = data[a:a + 16]
            total = len(chunk) + (a >> 8) + (a & 0xFF) + sum(chunk)
            out.write(":%02X%04X00%s%02X\r\n" % (len(chunk), a, chunk.hex().upper(), (0x100 - (total & 0xFF)) & 0xFF))
        out.write(":00000001FF\r\n")
