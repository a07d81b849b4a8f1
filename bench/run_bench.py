#!/usr/bin/env python3
"""Times classquery side by side with the awk one-liners a user would otherwise run.

For each catalogue size it builds a catalogue, then, alternating in rounds, runs as whole
processes: classquery loading and quitting, a session of ten lookups, a session listing one
department, awk looking up one number and awk listing one department. It prints the medians
and the ratios we track, with their targets.

Usage: bench/run_bench.py [--sizes 10000,1000000] [--rounds N] [--binary PATH]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_catalogue  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NUMBERS = [str(n) for n in (101, 150, 199, 250, 299, 333, 350, 401, 450, 499)]
AWK_LOOKUP = '$1 == "CSCI " n {print "CSCI-" $2 "-" n "-" $3}'
AWK_LISTING = 'substr($1, 1, 5) == "CSCI " {print "CSCI-" $2 "-" substr($1, 6) "-" $3}'

# ratio name -> (target, how it is worked out from the medians)
RATIOS = [
    ("startup / awk scan", 1.25, lambda m, size: m["startup"] / m["awk scan"]),
    ("lookup / awk scan", 0.30,
     lambda m, size: (m["ten lookups"] - m["startup"]) / 10 / m["awk scan"]),
    ("listing / awk listing", 0.60,
     lambda m, size: (m["listing"] - m["startup"]) / m["awk listing"]),
    ("peak memory / file size", 4.5, lambda m, size: m["peak"] / size),
]


def build(directory):
    subprocess.run(["cmake", "-S", ROOT, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCLASSQUERY_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", directory, "-j"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(directory, "classquery")


def run(command, stdin_path, stdout=subprocess.DEVNULL):
    """Runs command to its end; returns (seconds, peak resident bytes)."""
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=stdin, stdout=stdout)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s ended with status %d" % (" ".join(command), status))
    return seconds, usage.ru_maxrss * 1024


def same_listing(binary, catalogue, work):
    """classquery's listing and the awk listing must print the same course lines."""
    stdin = os.path.join(work, "listing.in")
    shown = subprocess.run([binary, catalogue], stdin=open(stdin, "rb"), capture_output=True,
                           check=True).stdout.split(b"\n")
    ours = [line.split(b"): ", 1)[-1] for line in shown if b"CSCI-" in line]
    theirs = subprocess.run(["awk", "-F,", AWK_LISTING, catalogue], capture_output=True,
                            check=True).stdout.split(b"\n")[:-1]
    return ours == theirs


def measure(binary, lines, rounds, work):
    catalogue = os.path.join(work, "catalogue-%d.csv" % lines)
    generate_catalogue.write(catalogue, lines)
    inputs = {
        "startup": "q\n",
        "ten lookups": "".join("n CSCI %s\n" % n for n in NUMBERS) + "q\n",
        "listing": "t CSCI\nq\n",
    }
    for name, text in inputs.items():
        with open(os.path.join(work, name.replace(" ", "-") + ".in"), "w") as out:
            out.write(text)
    if not same_listing(binary, catalogue, work):
        sys.exit("classquery and awk list different courses")

    empty = os.devnull
    commands = {name: ([binary, catalogue], os.path.join(work, name.replace(" ", "-") + ".in"))
                for name in inputs}
    commands["awk scan"] = (["awk", "-F,", "-v", "n=" + NUMBERS[0], AWK_LOOKUP, catalogue], empty)
    commands["awk listing"] = (["awk", "-F,", AWK_LISTING, catalogue], empty)

    times = {name: [] for name in commands}
    peak = 0
    for _ in range(rounds):
        for name, (command, stdin) in commands.items():
            seconds, rss = run(command, stdin)
            times[name].append(seconds)
            if name in inputs:
                peak = max(peak, rss)
    medians = {name: statistics.median(values) for name, values in times.items()}
    medians["peak"] = peak
    return medians, os.path.getsize(catalogue)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="10000,1000000")
    parser.add_argument("--rounds", type=int, default=0, help="default: 21 small, 7 large")
    parser.add_argument("--binary", help="a built classquery (default: build one)")
    args = parser.parse_args()
    binary = args.binary or build(os.path.join(ROOT, "build-bench"))
    sizes = [int(size) for size in args.sizes.split(",")]

    results = {}
    with tempfile.TemporaryDirectory() as work:
        for lines in sizes:
            rounds = args.rounds or (21 if lines <= 100000 else 7)
            results[lines] = measure(binary, lines, rounds, work)

    print("cores: %d; medians of alternating runs, seconds" % os.cpu_count())
    names = ["startup", "ten lookups", "listing", "awk scan", "awk listing"]
    print("%-12s" % "lines" + "".join("%14s" % name for name in names) + "%14s" % "peak MiB")
    for lines, (medians, _) in results.items():
        print("%-12d" % lines + "".join("%14.4f" % medians[name] for name in names) +
              "%14.1f" % (medians["peak"] / 2**20))
    print()
    print("%-26s%8s" % ("ratio", "target") + "".join("%12d" % lines for lines in results))
    for name, target, ratio in RATIOS:
        values = [ratio(medians, size) for medians, size in results.values()]
        print("%-26s%8.2f" % (name, target) + "".join("%12.3f" % v for v in values))
    if len(sizes) == 2 and sizes[1] == 100 * sizes[0]:
        small, large = results[sizes[0]][0], results[sizes[1]][0]
        print()
        print("growth: time on %d lines / (100 x time on %d lines), target at most 1.50"
              % (sizes[1], sizes[0]))
        for name in ("startup", "ten lookups", "listing"):
            print("  %-24s%8.3f" % (name, large[name] / (100 * small[name])))


if __name__ == "__main__":
    main()
