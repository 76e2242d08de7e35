#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A second, independent implementation of the generator step, written from the recipe alone, that
prints the numbers a PRNG makes on the tests' ScriptedClock (see ScriptedClock.h). The golden
table in prng_test.cpp comes from here: run `python3 reference_step.py` and paste its output."""

import hashlib
import math

PI = 3.14159265358979
BASE30 = "2456789ABCDEFGHJKMNPQRSTUVWXYZ"


def number_text(x):
    return "0" if x == 0 else "%.15G" % x


def digits_only(text):
    rest = "".join(c for c in text if c not in ".,E-+")
    try:
        float(rest)
        return rest
    except ValueError:
        return "0"


def to_base30(decimal_text):
    number = float(decimal_text)
    out = "-" if number < 0 else ""
    number = abs(number)
    if number == 0:
        n = 1
    else:
        n = math.floor(math.log(number) / math.log(30)) + 1
        if number >= 1:
            while 30.0 ** n <= number:
                n += 1
            while n > 1 and 30.0 ** (n - 1) > number:
                n -= 1
    exponent = 0
    if n > 0:
        for exponent in range(n - 1, -1, -1):
            power = 30.0 ** exponent
            count = 0
            while number >= power and count < 30:
                number -= power
                count += 1
            out += BASE30[count]
        exponent = 0
    else:
        out += "0"
    if number > 1e-27:
        out += "."
        while number > 1e-27:
            exponent -= 1
            power = 30.0 ** exponent
            count = 0
            while number >= power and count < 30:
                number -= power
                count += 1
            out += BASE30[count]
    return out


def hex_to_float(text):
    value = 0.0
    for c in text:
        value = value * 16 + "0123456789ABCDEF".index(c)
    return value


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest().upper()


class Clock:
    def __init__(self):
        self.tick = 987654321
        self.seconds = 45296.25

    def tick_count(self):
        self.tick += 3
        return self.tick

    def seconds_since_midnight(self):
        self.seconds += 0.017
        return self.seconds

    def day_count(self):
        return 45678 + self.seconds / 86400


class Generator:
    def __init__(self, clock):
        self.clock = clock
        self.seed_product = 0.0
        self.chain = ""
        self.extra = ""

    def step(self):
        t1 = float(self.clock.tick_count())
        L = math.log(self.clock.seconds_since_midnight())
        S = math.sqrt(self.clock.day_count())
        A = float(number_text(S * (t1 * PI)))
        A2 = number_text(A - L * PI)
        D1 = digits_only(A2[4:])
        R = math.sqrt(self.clock.seconds_since_midnight())
        t2 = float(self.clock.tick_count())
        C = math.log(t2 * PI)
        D2 = digits_only(number_text(C * R * (self.seed_product - 1))[4:])
        self.seed_product = float(D1) * float(D2)
        X1, X2, X3 = to_base30(D1), to_base30(D2 + D1), to_base30(D2)
        mixing = self.extra + self.chain + X3 + X2 + X1
        self.extra = ""
        self.chain = md5(mixing)
        D3 = md5(D1[::-1] + D2[2:][::-1])
        U = digits_only(digits_only(number_text(hex_to_float(self.chain)))[3:11])
        W = digits_only(number_text(hex_to_float(D3)))
        value = float((U + W)[:15]) / 1e15
        return 0.0 if value > 1 or value < 0 else value


if __name__ == "__main__":
    generator = Generator(Clock())
    generator.step()  # the one on creation
    for _ in range(8):
        print("    %r," % generator.step())
