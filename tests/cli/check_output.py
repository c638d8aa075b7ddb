#!/usr/bin/env python3
"""Reads what every command prints over tests/data as a script would.

JSON: each line is validated against docs/zorv.schema.json with the jsonschema
library and read with the rules a data frame applies: no whole number written
as a float, no NaN/Infinity tokens, the same keys in every row of a kind, and
one type per column (numbers, text or booleans, nulls aside; with --nonfinite
null no "inf" string in a numeric column).

CSV: each table is read with the csv module and typed column by column as
pandas.read_csv and R's read.csv type them (integers, floats with inf, booleans
TRUE/FALSE, text; an empty cell is missing); the columns must have the types
the documentation gives. Where R is installed, read.csv itself reads every
table and its column classes are checked the same way.

usage: check_output.py ZORV SCHEMA DATADIR          exit 0 pass, 1 fail, 77 skip
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("skipped: the jsonschema module (Debian: python3-jsonschema) is not installed")
    sys.exit(77)

ZORV, SCHEMA, DATA = sys.argv[1:4]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def run(args, want=(0,)):
    r = subprocess.run([ZORV] + args, capture_output=True, stdin=subprocess.DEVNULL)
    if r.returncode not in want:
        fail(f"{' '.join(args)}: status {r.returncode}, stderr {r.stderr[:300]!r}")
    return r


# A float token whose value is whole and below 2^53 should have been an integer.
def checkfloat(token, where):
    v = float(token)
    if v == int(v) and abs(v) < 2 ** 53:
        fail(f"{where}: the whole number {token} is written as a float")
    return v


def noconstant(token, where):
    fail(f"{where}: {token} is not JSON")
    return None


def kind(v):
    if v is None:
        return None
    if isinstance(v, bool):
        return "bool"
    if isinstance(v, (int, float)):
        return "number"
    if isinstance(v, str):
        return "text"
    return "object" if isinstance(v, dict) else "array"


def columns(obj, prefix, out, subtables):
    """Flattens an object as json_normalize would; lists of objects become rows of tables of their own."""
    for k, v in obj.items():
        key = prefix + k
        if isinstance(v, dict) and v:
            columns(v, key + ".", out, subtables)
        elif isinstance(v, list) and v and all(isinstance(x, dict) for x in v):
            subtables.setdefault(key, []).extend(v)
        else:
            out[key] = v


class Table:
    """Rows of one kind: the same keys (nested objects may be null), one type per column."""

    def __init__(self, name, nonfinitenull):
        self.name, self.null, self.keys, self.types = name, nonfinitenull, None, {}

    def add(self, row, where):
        keys = set(row)
        if self.keys is None:
            self.keys = keys
        elif keys != self.keys:
            fail(f"{where}: {self.name} row keys differ: {sorted(keys ^ self.keys)}")
        flat, subtables = {}, {}
        columns(row, "", flat, subtables)
        for k, v in flat.items():
            t = kind(v)
            if t == "text" and v in ("inf", "-inf"):
                if self.null:
                    fail(f"{where}: {self.name}.{k} is {v} with --nonfinite null")
                t = "number"
            if t is None or t == "array" or (t == "object" and not v):
                continue
            seen = self.types.setdefault(k, t)
            if seen != t:
                fail(f"{where}: {self.name}.{k} holds both {seen} and {t}")
        for k, rows in subtables.items():
            name = self.name + "." + k
            table = tables.setdefault((name, self.null), Table(name, self.null))
            for r in rows:
                table.add(r, where)


tables = {}
validator = jsonschema.Draft202012Validator(json.load(open(SCHEMA)))
objects = {}


def checkjson(args, want=(0,), nonfinitenull=False):
    r = run(args, want)
    where = " ".join(args)
    for n, line in enumerate(r.stdout.decode("utf-8").splitlines()):
        w = f"{where} line {n + 1}"
        j = json.loads(line, parse_float=lambda t: checkfloat(t, w), parse_constant=lambda t: noconstant(t, w))
        for e in validator.iter_errors(j):
            fail(f"{w}: {e.message[:200]} at {list(e.absolute_path)}")
        objects.setdefault(j.get("command"), []).append(j)
        row = {k: v for k, v in j.items() if k != "report"}
        tables.setdefault((j.get("command"), nonfinitenull), Table(j.get("command"), nonfinitenull)).add(row, w)
    return r


def csvtype(cells):
    """The type pandas and R give a column: int, float, bool or text (empty cells are missing)."""
    vals = [c for c in cells if c != ""]
    if not vals:
        return "empty"
    def isint(c):
        try:
            int(c)
            return True
        except ValueError:
            return False
    def isfloat(c):
        try:
            float(c)
            return True
        except ValueError:
            return False
    if all(isint(c) for c in vals):
        return "int"
    if all(isfloat(c) for c in vals):
        return "float"
    if all(c in ("TRUE", "FALSE") for c in vals):
        return "bool"
    return "text"


# Types a column may have: a float column may hold only whole numbers (int).
NUMBER = {"int", "float", "empty"}
INT = {"int", "empty"}
BOOL = {"bool", "empty"}
TEXT = {"text", "empty", "int", "float"}


def checkcsv(args, want_types, want=(0,)):
    r = run(args, want)
    where = " ".join(args)
    text = r.stdout.decode("utf-8")
    if "\r" in text:
        fail(f"{where}: CR in the CSV")
    rows = list(csv.reader(io.StringIO(text)))
    if not rows:
        fail(f"{where}: no CSV")
        return
    header, body = rows[0], rows[1:]
    if list(want_types) != header:
        fail(f"{where}: header {header}, expected {list(want_types)}")
        return
    for k, row in enumerate(body):
        if len(row) != len(header):
            fail(f"{where}: row {k + 2} has {len(row)} cells, the header {len(header)}")
            return
    for c, name in enumerate(header):
        t = csvtype([row[c] for row in body])
        if t not in want_types[name]:
            fail(f"{where}: column {name} reads as {t}, expected one of {sorted(want_types[name])}")
    rtables.append((where, text, want_types))


# R's read.csv, where R is installed: the classes it gives each column.
RCLASS = {"int": {"integer"}, "float": {"numeric"}, "bool": {"logical"}, "text": {"character"}, "empty": {"logical"}}
rtables = []


def checkr():
    import shutil
    if not shutil.which("Rscript"):
        print("R's read.csv check skipped: Rscript is not installed")
        return
    paths = []
    for k, (where, text, want) in enumerate(rtables):
        path = os.path.join(tmp, f"table{k}.csv")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        paths.append(path)
    script = ("for (f in commandArgs(TRUE)) { d <- read.csv(f, stringsAsFactors = FALSE); "
              "cat(paste(sapply(d, function(c) class(c)[1]), collapse = ','), '\\n') }")
    r = subprocess.run(["Rscript", "-e", script] + paths, capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"read.csv: {r.stderr[:300]}")
        return
    lines = r.stdout.splitlines()
    if len(lines) != len(rtables):
        fail(f"read.csv read {len(lines)} of {len(rtables)} tables")
        return
    for (where, text, want), line in zip(rtables, lines):
        classes = [c.strip() for c in line.split(",")]
        for name, cls in zip(want, classes):
            allowed = set().union(*(RCLASS[t] for t in want[name]))
            if cls not in allowed | {"logical"}:  # a column of missing values only is logical
                fail(f"{where}: read.csv reads column {name} as {cls}, expected one of {sorted(allowed)}")


files = sorted(os.path.join(DATA, f) for f in os.listdir(DATA) if f.endswith(".dat"))
tmp = tempfile.mkdtemp()
# A record whose gamma ML fit stops (a zero flow), and a record with huge identifiers.
stopped = os.path.join(tmp, "zero.dat")
with open(stopped, "w") as f:
    f.write("Zero flow\n2\n101 6 0 12 15 9 20 31\n102 6 5 7 9 11 14 30\n")
bigid = os.path.join(tmp, "bigid.dat")
with open(bigid, "w") as f:
    f.write("Big \xe9 identifiers\n2\n9000000000000001 6 10 12 15 9 20 31\n9007199254740991 6 5 7 9 11 14 30\n")

for path in files[:8] + [stopped, bigid]:
    checkjson(["load", path, "--json"])
    checkjson(["report", path, "--station", "1" if path in files else "all", "--dist", "all", "--method", "all",
               "--json"], want=(0, 3))
    checkjson(["compare-dists", path, "--station", "1", "--dists", "all", "--json"], want=(0, 3))
    checkjson(["compare-sites", path, "--station", "all", "--json"], want=(0, 3))
    checkjson(["fit-test", path, "--station", "all", "--json"], want=(0, 3))
for path in files:
    checkjson(["region", path, "--nsim", "20", "--json"], want=(0, 1, 3))
checkjson(["region", stopped, "--nsim", "20", "--json"], want=(0, 1, 3))
# Zero flows fitted as values: the gamma ML fit of the first station stops.
checkjson(["report", stopped, "--station", "all", "--dist", "all", "--method", "all", "--zeros", "include", "--json"],
          want=(3,))
firstid = open(files[0], encoding="latin-1").read().split("\n", 1)[1].split()[1]
checkjson(["report", files[0], "--ci", "bootstrap", "--B", "200", "--station", "id:" + firstid + ",1", "--json"])
checkjson(["report", files[0], "--method", "ml", "--dist", "gev,pe3", "--ci", "profile", "--json", "--with-report"])
for path in files[:8]:
    checkjson(["report", path, "--station", "all", "--dist", "all", "--method", "all", "--json", "--nonfinite", "null"],
              want=(0, 3), nonfinitenull=True)

# Bulletin 17C over every record of tests/data/records, with each option that changes the layout, and a
# record that cannot be fitted (two values).
records = os.path.join(DATA, "records")
recfiles = sorted(os.path.join(records, f) for f in os.listdir(records)
                  if f.endswith(".csv") and not f.endswith("_thresholds.csv") and f != "b17c_published.csv")
for path in recfiles:
    checkjson(["b17c", path, "--json"], want=(0, 3))
    checkjson(["b17c", path, "--json", "--nonfinite", "null"], want=(0, 3), nonfinitenull=True)
moose = os.path.join(records, "b17c_ex1_moose.csv")
checkjson(["b17c", moose, "--regional-skew", "0.44", "--skew-mse", "0.078", "--json", "--with-report"])
checkjson(["b17c", moose, "--skew", "regional", "--regional-skew", "0.44", "--low-outlier", "none", "--dist", "pe3",
           "--plotting-a", "0.4", "--json"])
tiny = os.path.join(tmp, "tiny.csv")
with open(tiny, "w") as f:
    f.write("station,year,flow,code,flow_low,flow_high\nT1,2001,120,,,\nT1,2002,130,,,\n")
checkjson(["b17c", tiny, "--json"], want=(3,))
b17cobjs = objects.get("b17c", [])
if not any(o["ok"] for o in b17cobjs) or not any(not o["ok"] and o["error"] for o in b17cobjs):
    fail("the b17c sweep has no finished and no stopped analysis to compare")

# A stopped analysis keeps the keys of one that ran.
report = objects.get("report", [])
if not any(o["error"] for o in report) or not any(o["error"] is None for o in report):
    fail("the report sweep has no stopped and no finished analysis to compare")
# Identifiers of 2^53 and more are exact integers; a Latin-1 byte reads as its letter.
big = [o for o in objects.get("load", []) if o["file"] == bigid]
if not big or [s["station"] for s in big[0]["stations"]] != [9000000000000001, 9007199254740991]:
    fail(f"identifiers: {big and big[0]['stations']}")
    print(big)
if not big or big[0]["region"] != "Big \u00e9 identifiers":
    fail(f"Latin-1 region name read as {big and big[0]['region']!r}")

# CSV tables.
Q = {"station": INT, "position": INT, "dist": {"text"}, "method": {"text"}, "T": NUMBER, "P": NUMBER,
     "regional": NUMBER, "at_site": NUMBER, "observed": NUMBER, "se": NUMBER, "se_imaginary": BOOL, "se_reason": TEXT,
     "ci_lower": NUMBER, "ci_upper": NUMBER, "valid": BOOL, "error": TEXT}
for path in files[:8] + [stopped]:
    checkcsv(["report", path, "--station", "all", "--dist", "all", "--method", "all", "--csv"], Q, want=(0, 3))
checkcsv(["report", files[0], "--ci", "bootstrap", "--B", "200", "--csv"], Q)
checkcsv(["report", stopped, "--station", "all", "--dist", "all", "--method", "all", "--zeros", "include", "--csv"], Q,
         want=(3,))
checkcsv(["load", files[0], "--csv"], {"station": INT, "position": INT, "n": INT})
checkcsv(["compare-dists", files[0], "--dists", "all", "--method", "ml", "--csv"],
         {"station": INT, "position": INT, "method": {"text"}, "dist": {"text"}, "k": INT, "loglik": NUMBER,
          "aic": NUMBER, "bic": NUMBER, "ad": NUMBER, "ppcc": NUMBER, "lmom_distance": NUMBER, "valid": BOOL,
          "best": BOOL, "reason": TEXT})
checkcsv(["compare-sites", files[0], "--station", "all", "--csv"],
         {"station": INT, "position": INT, "dist": {"text"}, "method": {"text"}, "F": NUMBER,
          "at_site_growth": NUMBER, "regional_growth": NUMBER})
checkcsv(["fit-test", files[0], "--station", "all", "--csv"],
         {"station": INT, "position": INT, "dist": {"text"}, "method": {"text"}, "chi2": NUMBER, "chi2_p": NUMBER,
          "ks": NUMBER, "ks_p": NUMBER, "valid": BOOL, "accepted": BOOL})
for path in files[:4]:
    checkcsv(["region", path, "--nsim", "20", "--csv"],
             {"station": INT, "position": INT, "n": INT, "mean": NUMBER, "l_cv": NUMBER, "t3": NUMBER, "t4": NUMBER,
              "t5": NUMBER, "discordancy": NUMBER, "discordant": BOOL, "used": BOOL, "reason": TEXT})
    checkcsv(["region", path, "--nsim", "20", "--csv", "--table", "growth"],
             {"dist": {"text"}, "T": NUMBER, "P": NUMBER, "growth": NUMBER, "rmse": NUMBER, "bias": NUMBER,
              "lower": NUMBER, "upper": NUMBER})
    checkcsv(["region", path, "--nsim", "20", "--csv", "--table", "quantiles"],
             {"station": INT, "position": INT, "dist": {"text"}, "T": NUMBER, "P": NUMBER, "regional": NUMBER,
              "rmse": NUMBER, "bias": NUMBER, "lower": NUMBER, "upper": NUMBER})
    checkcsv(["region", path, "--nsim", "20", "--csv", "--table", "z"],
             {"dist": {"text"}, "t4": NUMBER, "Z": NUMBER, "accepted": BOOL, "valid": BOOL, "reason": TEXT})

# Trend tests and non-stationary fits on the records with years.
REC = os.path.join(DATA, "records")
if os.path.isdir(REC):
    recs = [os.path.join(REC, f) for f in ("uk_thames_amax.csv", "portw_tmx1.csv", "fremantle.csv", "portpirie.csv")]
    for path in recs:
        checkjson(["trend", path, "--hr", "--B", "49", "--json"])
    checkjson(["trend", os.path.join(DATA, "uk_thames.dat"), "--json"])  # no years: notes, nulls
    for args in (["--location", "year"], ["--location", "year", "--scale", "year", "--ci", "delta"], []):
        for path in recs[1:]:
            checkjson(["nonstationary", path] + args + ["--json"], want=(0, 3))
    checkjson(["nonstationary", recs[1], "--location", "covariate", "--covariate", "AOindex", "--json"])
    # Zero flows: the point-mass object, and null when they are fitted as values.
    zeros = os.path.join(REC, "b17c_ex2_orestimba.csv")
    checkjson(["nonstationary", zeros, "--location", "year", "--ci", "delta", "--json"])
    checkjson(["nonstationary", zeros, "--zeros", "include", "--json"], want=(0, 3))
    checkcsv(["trend", recs[0], "--csv"],
             {"station": TEXT, "n": INT, "first_year": INT, "last_year": INT, "S": NUMBER, "var": NUMBER, "z": NUMBER,
              "p": NUMBER, "tau": NUMBER, "tau_a": NUMBER, "sen_slope_per_year": NUMBER, "sen_lower": NUMBER,
              "sen_upper": NUMBER, "pettitt_K": NUMBER, "pettitt_year": INT, "pettitt_p": NUMBER, "hr_factor": NUMBER,
              "hr_z": NUMBER, "hr_p": NUMBER, "significant": BOOL})
    checkcsv(["nonstationary", recs[1], "--location", "year", "--csv"],
             {"kind": {"text"}, "name": {"text"}, "year": INT, "T": NUMBER, "covariate": NUMBER, "value": NUMBER,
              "se": NUMBER, "lower": NUMBER, "upper": NUMBER, "profile_lower": NUMBER, "profile_upper": NUMBER})

checkr()
for path in recfiles[:4]:
    checkcsv(["b17c", path, "--csv"], {"station": TEXT, "aep": NUMBER, "return_period": NUMBER, "q": NUMBER,
                                       "lower": NUMBER, "upper": NUMBER, "var_log": NUMBER}, want=(0, 3))

print(f"{sum(len(v) for v in objects.values())} JSON objects of {len(objects)} commands;",
      f"{len(failures)} failures")
sys.exit(1 if failures else 0)
