#!/usr/bin/env python3
"""Writes the seeds of the fits fuzz target into fuzz/corpus/fits/.

The input form is the one fuzz/fuzz_fits.cpp reads: byte 0 the distribution
and method, byte 1 the flags, byte 2 the stations, then per station a length
byte, a constant-record byte and the values (kind byte 240 and a raw double,
kind byte 250 and up an edge value). Seeds: the records of tests/data/hostile
(raw doubles) under every distribution and method, their failing cases under
the whole analysis, and small made-up records (constant, tied, edge values,
mixed signs, tiny flows, zero flows, a plain record).

  python3 fuzz/corpus/fits.py        rewrites fuzz/corpus/fits/
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
OUT = HERE / "fits"

# Catalogue order; the 13 first have ML, MOM and PWM fits, the Wakeby PWM only.
CODES = ["gev", "pe3", "ln3", "glg", "ev1", "par", "wei", "nrm", "exp", "log", "ln2", "gam", "lp3"]
ML, MOM, PWM = 1, 2, 3
PAIRS = [(c, m) for c in CODES for m in (ML, MOM, PWM)] + [("wk4", PWM), ("wk5", PWM)]

# Flags of byte 1.
A, B, BIAS, WHOLE, NOROBUST, ZEROS = 1, 2, 4, 32, 64, 128
PERIODS = {"default": 0, "short": 8, "unsorted": 16, "far": 24}
EDGE = {0.0: 250, -1.0: 251, 1e-300: 252, 1e300: 253, 5e-324: 254, 1.7e308: 255}


def pick(code, meth):
    return PAIRS.index((code, meth))


def raw(v):
    return bytes([240]) + struct.pack("<d", v)


def palette(sign, mant, exp10):
    """sign * (1 + mant/4) * 10^exp10, mant 0..15, exp10 -4..11."""
    return bytes([exp10 + 4, mant | (0x80 if sign < 0 else 0)])


def station(values, constant=False):
    assert 1 <= len(values) <= 64
    body = b"".join(raw(v) if isinstance(v, float) else v for v in values[:1 if constant else None])
    return bytes([len(values) - 1, 0 if constant else 1]) + body


def case(code, meth, stations, flags=0, at=1):
    assert 1 <= len(stations) <= 3
    where = (len(stations) - 1) + 3 * (at - 1)
    return bytes([pick(code, meth), flags, where]) + b"".join(stations)


def records(path):
    """The stations of a station file: region line, count, then id, n, values."""
    words = path.read_text().splitlines()[2:]
    tok = " ".join(words).split()
    out = []
    while tok:
        n = int(tok[1])
        out.append([float(v) for v in tok[2:2 + n]])
        tok = tok[2 + n:]
    return out


def main():
    OUT.mkdir(exist_ok=True)
    for f in OUT.iterdir():
        f.unlink()
    seeds = {}

    # The hostile records under every distribution and method (the at-site fit).
    hostile = {p.stem: records(p) for p in sorted((ROOT / "tests/data/hostile").glob("*.dat"))}
    for name, recs in hostile.items():
        for code, meth in PAIRS:
            seeds[f"{name}-{code}{meth}"] = case(code, meth, [station(r) for r in recs], PERIODS["short"])
    # Their failing cases, and the two of the sweep, under the whole analysis.
    mixed = [-5.0, 3.0, 10.0, -2.0, 8.0, 20.0, 1.0, 4.0]
    tiny = [1e-300, 2e-300, 3e-300, 5e-300, 1.5e-300, 4e-300]
    whole = [("gam_outlier", "gam", MOM), ("pe3_pwm_ties", "pe3", PWM), ("par_pwm_n5", "par", PWM),
             ("par_pwm_n5", "pe3", PWM), ("lp3_mom_n3", "lp3", MOM), ("huge_values", "gev", PWM)]
    for name, code, meth in whole:
        seeds[f"{name}-{code}{meth}-whole"] = case(code, meth, [station(r) for r in hostile[name]], WHOLE)
    for code, meth in PAIRS:
        seeds[f"mixed-{code}{meth}"] = case(code, meth, [station(mixed)])
        seeds[f"tiny-{code}{meth}"] = case(code, meth, [station(tiny)], PERIODS["far"])

    # Small made-up records under every distribution and method.
    plain = [palette(1, (7 * k) % 16, 2) for k in range(20)]
    ties = [palette(1, 4, 1)] * 9 + [palette(1, 8, 1)] * 11
    edges = [bytes([e]) for e in (250, 251, 252, 253, 254, 255)] + [palette(1, 3, 0)]
    zeros = [bytes([250])] * 4 + [palette(1, k, 1) for k in (2, 9, 5, 13, 1)]
    for code, meth in PAIRS:
        k = f"{code}{meth}"
        seeds[f"constant-{k}"] = case(code, meth, [station([palette(1, 6, 2)] * 30, constant=True)])
        seeds[f"ties-{k}"] = case(code, meth, [station(ties), station(ties[5:15])], A | B, at=2)
        seeds[f"edges-{k}"] = case(code, meth, [station(edges)], BIAS | PERIODS["unsorted"])
        seeds[f"zeros-{k}"] = case(code, meth, [station(zeros)], WHOLE | PERIODS["short"])
        seeds[f"plain-{k}"] = case(code, meth, [station(plain), station(plain[::2])], WHOLE | NOROBUST)
    for name, data in seeds.items():
        (OUT / name).write_bytes(data)
    print(f"{len(seeds)} seeds in {OUT.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
