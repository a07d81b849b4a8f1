#!/usr/bin/env python3
"""Times classquery side by side with the awk one-liners a user would otherwise run.

For each catalogue size it generates a catalogue, then, alternating in rounds, runs as whole
processes: classquery loading and quitting, a session of ten lookups, a session listing one
department, awk looking up one number and awk listing one department. The sessions of lookups
and of the listing run again into a pipe that the bench drains, so that a menu cycle and the
listing are also timed within one run, from one line's arrival to another's. It prints first
what a single question costs (a whole run against a whole awk run), then the medians, the
ratios we track with their spread over the rounds and their targets (set for 1,000,000 lines),
the program's own peak memory, and how each session grows against its time on 1,000,000 lines
(a target for startup and the menu cycle); each target's verdict stands beside the figure it
judges. With --baseline, another classquery build (an older commit, say) runs the same sessions
in the same rounds, after a check that both write the same bytes, and the ratios of the two are
printed.

Usage: bench/run_bench.py [--sizes 10000,1000000,2000000,4000000] [--rounds N] [--binary PATH]
                          [--baseline PATH]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_catalogue  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# mawk, the fastest awk a user is likely to have, where it is installed.
AWK = shutil.which("mawk") or "awk"
NUMBERS = [str(n) for n in (101, 150, 199, 250, 299, 333, 350, 401, 450, 499)]
AWK_LOOKUP = '$1 == "CSCI " n {print "CSCI-" $2 "-" n "-" $3}'
AWK_LISTING = 'substr($1, 1, 5) == "CSCI " {print "CSCI-" $2 "-" substr($1, 6) "-" $3}'
SESSIONS = {
    "startup": "q\n",
    "ten lookups": "".join("n CSCI %s\n" % n for n in NUMBERS) + "q\n",
    "listing": "t CSCI\nq\n",
}
GROWTH_BASE = 1000000
GROWTH_TARGET = 1.5
# The sessions whose growth has a target.
GROWTH_TARGETED = ("startup", "menu cycle")


def ratio(ours, theirs):
    """ours / theirs, or None when either is a span too short to see (0: both of its ends arrived
    in one read of the pipe), which tells nothing of the round."""
    return ours / theirs if ours > 0 and theirs > 0 else None


def cycle(t, prefix=""):
    """One menu cycle with a lookup, timed within the ten-lookup session: over ten."""
    return t[prefix + "lookups itself"] / 10


# ratio name -> (target on TARGET_LINES lines, the ratio from one round's times)
TARGET_LINES = 1000000
# The first is what a single question costs: a whole run, against a whole awk run. The others
# compare what happens inside a running session with a whole awk run.
RATIOS = [
    ("startup / awk scan", 1.50, lambda t: ratio(t["startup"], t["awk scan"])),
    ("in-session lookup / awk scan", 0.30, lambda t: ratio(cycle(t), t["awk scan"])),
    ("in-session listing / awk listing", 0.60,
     lambda t: ratio(t["listing itself"], t["awk listing"])),
]
# The program's peak memory on TARGET_LINES lines, against the catalogue file's size.
MEMORY_TARGET = 4.50
NAME_WIDTH = 34
# The bench's copy of the program's dialogue, by which it finds its way in the output.
PROMPT = b"Enter type (CSCI, EGEN, or BIOB): "
MENU = b"Choices:\n"
MENU_END = b"q - quit\n"


def find(output, name, start=0):
    """Where the dialogue text of the constant name (PROMPT, MENU or MENU_END) stands in output
    from start. Output without it ends the bench, naming the line of this file that holds the
    copy, which must change with the program's dialogue."""
    text = globals()[name]
    at = output.find(text, start)
    if at >= 0:
        return at
    with open(os.path.abspath(__file__)) as source:
        line = next(number for number, code in enumerate(source, 1)
                    if code.startswith(name + " = "))
    sys.exit("bench: classquery's output has no %s %s from byte %d on; it has %s there. If the "
             "dialogue changed, change this copy of it too: %s line %d"
             % (name, quoted(text), start, quoted(output[start:start + 120]),
                os.path.relpath(os.path.abspath(__file__), ROOT), line))


def quoted(data):
    return repr(bytes(data))[1:]


def check_dialogue(binary, catalogue, stdin_path):
    """The program's listing session must show the bench's copy of the dialogue: the menu, from
    its first line to its last, then the prompt."""
    output = run_piped([binary, catalogue], stdin_path)[1]
    menu_end = find(output, "MENU_END", find(output, "MENU"))
    find(output, "PROMPT", menu_end + len(MENU_END))


def build(directory):
    subprocess.run(["cmake", "-S", ROOT, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCLASSQUERY_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", directory, "-j", str(os.cpu_count() or 1)], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(directory, "classquery")


def run(command, stdin_path):
    """Runs command to its end; returns seconds."""
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL)
        status = process.wait()
        seconds = time.perf_counter() - start
    if status != 0:
        how = "was killed by signal %d" % -status if status < 0 else "ended with status %d" % status
        sys.exit("%s %s" % (" ".join(command), how))
    return seconds


def own_peak(command, session):
    """The program's own peak resident bytes in a session that ends without q.

    ru_maxrss would count what this interpreter had resident when it forked the child. The
    program's VmHWM counts only its own pages; it is read once the last menu has been written
    and the program waits for a word, with the last cycle's copy of the catalogue still held,
    which is the peak. Closing its input then ends it."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    process.stdin.write(session)
    process.stdin.flush()
    menus = session.count(b"\n") + 1
    output = bytearray()
    while output.count(MENU_END) < menus:
        chunk = os.read(process.stdout.fileno(), 1 << 20)
        if not chunk:
            sys.exit("%s ended before its last menu" % " ".join(command))
        output += chunk
    with open("/proc/%d/status" % process.pid) as status:
        peak = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:"))
    process.stdin.close()
    process.stdout.read()
    process.wait()
    return peak


def run_piped(command, stdin_path):
    """Runs command to its end with standard output to a pipe that is drained as it fills.

    Returns (seconds, the output, [(bytes received so far, when), ...] for every read)."""
    arrivals = []
    output = bytearray()
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE)
        fd = process.stdout.fileno()
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            output += chunk
            arrivals.append((len(output), time.perf_counter()))
        process.stdout.close()
        status = process.wait()
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s ended with status %d" % (" ".join(command), status))
    return seconds, bytes(output), arrivals


def arrival(arrivals, offset):
    """When the byte at offset had been received."""
    return next(when for received, when in arrivals if received > offset)


def listing_itself(command, stdin_path):
    """Seconds from the listing's prompt to its last course line, as they reach the pipe.

    The span of one run, which cannot be negative, unlike the difference of two runs."""
    _, output, arrivals = run_piped(command, stdin_path)
    first = find(output, "PROMPT") + len(PROMPT)
    end = find(output, "MENU", first)
    if end == first:
        return 0.0
    return arrival(arrivals, end - 1) - arrival(arrivals, first - 1)


def lookups_itself(command, stdin_path):
    """Seconds from the end of the first menu to the start of the eleventh, as they reach the
    pipe: the ten menu cycles of the ten-lookup session, each with its copies of the catalogue."""
    _, output, arrivals = run_piped(command, stdin_path)
    first = find(output, "MENU_END") + len(MENU_END)
    eleventh = first
    for _ in range(len(NUMBERS)):
        eleventh = find(output, "MENU", eleventh + 1)
    return arrival(arrivals, eleventh) - arrival(arrivals, first - 1)


def awk_listing(catalogue):
    return [AWK, "-F,", AWK_LISTING, catalogue]


def awk_version():
    """The first line that the awk prints of its version (mawk takes -W version, others
    --version)."""
    for flag in (["-W", "version"], ["--version"]):
        result = subprocess.run([AWK] + flag, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, check=False)
        if result.returncode == 0 and result.stdout.strip():
            return result.stdout.splitlines()[0]
    return "version unknown"


def same_listing(binary, catalogue, stdin_path):
    """classquery's listing and the awk listing must print the same course lines."""
    shown = run_piped([binary, catalogue], stdin_path)[1].split(b"\n")
    ours = [line.split(PROMPT, 1)[-1] for line in shown if b"CSCI-" in line]
    theirs = run_piped(awk_listing(catalogue), os.devnull)[1].split(b"\n")[:-1]
    return ours == theirs


# Lists and looks up in every department, and asks for one that is none.
EVERY_DEPARTMENT = b"t CSCI t EGEN t BIOB n CSCI 101 n EGEN 150 n BIOB 199 t csci n x 1 q\n"


def same_output(binaries, catalogue, work):
    """Every build must write the same bytes in a session over every department."""
    path = os.path.join(work, "every-department.in")
    with open(path, "wb") as out:
        out.write(EVERY_DEPARTMENT)
    outputs = {run_piped([binary, catalogue], path)[1] for binary in binaries.values()}
    return len(outputs) == 1


def measure(binaries, lines, rounds, work):
    """Returns ({name: [seconds of each round]}, {binary label: peak bytes}, file size)."""
    catalogue = os.path.join(work, "catalogue-%d.csv" % lines)
    progress("%d lines: generating the catalogue and checking the output" % lines)
    generate_catalogue.write(catalogue, lines)
    inputs = {}
    for name, text in SESSIONS.items():
        inputs[name] = os.path.join(work, name.replace(" ", "-") + ".in")
        with open(inputs[name], "w") as out:
            out.write(text)
    for binary in binaries.values():
        check_dialogue(binary, catalogue, inputs["listing"])
    if not same_listing(binaries[""], catalogue, inputs["listing"]):
        sys.exit("classquery and awk list different courses")
    if not same_output(binaries, catalogue, work):
        sys.exit("this build and the baseline write different output")

    commands = {}
    for label, binary in binaries.items():
        for name in SESSIONS:
            commands[label + name] = ([binary, catalogue], inputs[name])
    commands["awk scan"] = ([AWK, "-F,", "-v", "n=" + NUMBERS[0], AWK_LOOKUP, catalogue],
                            os.devnull)
    # Into a pipe that the bench drains: the program's listing timed from its prompt to its last
    # line, and its menu cycles from one menu to another, within one run each.
    piped = {"awk listing": lambda: run_piped(awk_listing(catalogue), os.devnull)[0]}
    for label, binary in binaries.items():
        piped[label + "listing itself"] = (
            lambda b=binary: listing_itself([b, catalogue], inputs["listing"]))
        piped[label + "lookups itself"] = (
            lambda b=binary: lookups_itself([b, catalogue], inputs["ten lookups"]))

    times = {name: [] for name in list(commands) + list(piped)}
    # The ten lookups without q.
    peaks = {label: own_peak([binary, catalogue], SESSIONS["ten lookups"][:-2].encode())
             for label, binary in binaries.items()}
    for index in range(rounds):
        progress("%d lines: round %d of %d" % (lines, index + 1, rounds))
        # Every other round runs in the reverse order, so that no build always runs first, or
        # always after the same other run: the first run of a round was measured 12 % slower.
        order = 1 if index % 2 == 0 else -1
        for name, (command, stdin) in list(commands.items())[::order]:
            times[name].append(run(command, stdin))
        for name, measure_once in list(piped.items())[::order]:
            times[name].append(measure_once())
    size = os.path.getsize(catalogue)
    os.remove(catalogue)
    return times, peaks, size


def rounds_of(times):
    """The times of each round, as {name: seconds}."""
    count = len(next(iter(times.values())))
    return [{name: values[i] for name, values in times.items()} for i in range(count)]


def session(times, name, prefix=""):
    """Each round's seconds of a session (or of one menu cycle) of the build named by prefix."""
    if name == "menu cycle":
        return [cycle(t, prefix) for t in rounds_of(times)]
    return times[prefix + name]


def spread(ratios):
    """The median [lowest-highest] of the rounds' ratios; rounds whose ratio is None are left
    out, and counted."""
    seen = [r for r in ratios if r is not None]
    if not seen:
        return "nothing to time"
    left_out = len(ratios) - len(seen)
    return ("%.3f [%.3f-%.3f]" % (statistics.median(seen), min(seen), max(seen)) +
            (" %d out" % left_out if left_out else ""))


def verdict(ratios, target):
    """Whether the median of the rounds' ratios meets `target` (is at most it)."""
    seen = [r for r in ratios if r is not None]
    if not seen:
        return ""
    return "met" if statistics.median(seen) <= target else "NOT MET"


def judged(figure, ratios, target, applies):
    """A cell: the figure, and the verdict on its ratios against `target` when the target applies
    to it (else "")."""
    return figure, verdict(ratios, target) if applies else ""


def print_table(target_heading, sizes, rows):
    """Prints rows of (name, target, [a cell for each size]) under a heading of the sizes: in each
    column the figures aligned at the right, each verdict beside its figure."""
    columns = []
    for i, lines in enumerate(sizes):
        verdicts = max(len(cells[i][1]) for _, _, cells in rows)
        figures = max([len("%d" % lines)] + [len(cells[i][0]) for _, _, cells in rows])
        columns.append((figures + 4, verdicts + 2 if verdicts else 0))
    print("%-*s%19s" % (NAME_WIDTH, "", target_heading) +
          "".join("%*d%*s" % (figures, lines, verdicts, "")
                  for (figures, verdicts), lines in zip(columns, sizes)).rstrip())
    for name, target, cells in rows:
        print("%-*s%19s" % (NAME_WIDTH, name, target) +
              "".join("%*s%-*s" % (figures, figure, verdicts, "  " + verdict if verdict else "")
                      for (figures, verdicts), (figure, verdict) in zip(columns, cells)).rstrip())


def paired(ours, theirs):
    """The spread of the rounds' ratios of this build's times over the baseline's."""
    return spread([ratio(a, b) for a, b in zip(ours, theirs)])


LEGEND = """\
columns:
  startup         classquery loads the catalogue and quits (q)
  ten lookups     a session of ten lookups (n CSCI <number>) and q
  listing         a session that lists CSCI (t CSCI) and q
  lookups itself  the ten-lookup session into a pipe, timed within the run itself: from the end
                  of the first menu to the start of the eleventh, as they reach the pipe, so
                  without loading or exit: ten menu cycles, each with its copies of the catalogue
  listing itself  the listing session into a pipe, timed within the run from the prompt to the
                  listing's last line
  awk scan        awk looking up one number: the one-liner a user would run instead
  awk listing     awk listing CSCI, into a pipe drained the same way
  peak MiB        the program's own peak resident memory (VmHWM) in the ten-lookup session
  Output goes to /dev/null but for the piped runs. A time taken within a run (the two "itself"
  columns) is 0 when both of its ends arrive in one read of the pipe, as they can on a small
  catalogue: a span too short to see. A ratio leaves such rounds out and says how many
  ("2 out").
  Ratios: each round's ratio of two of its times, then the median [lowest-highest] over the
  rounds. Below 1.000 is faster. startup / awk scan is what a single question costs, a whole
  run against a whole awk run. The in-session ratios compare one step inside a session that
  has loaded already with a whole awk run: the in-session lookup is one menu cycle (lookups
  itself / 10), the in-session listing is listing itself."""


def progress(text):
    """A line on standard error, so that a long run shows where it is."""
    print("bench: " + text, file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", default="10000,1000000,2000000,4000000",
                        help="catalogue sizes in lines, comma-separated")
    parser.add_argument("--rounds", type=int, default=0,
                        help="default: 21 up to 100,000 lines, 7 up to 1,000,000, 5 above")
    parser.add_argument("--binary", help="a built classquery (default: build one)")
    parser.add_argument("--baseline", help="another classquery to run in the same rounds")
    args = parser.parse_args()
    binaries = {"": args.binary or build(os.path.join(ROOT, "build-bench"))}
    if args.baseline:
        binaries["baseline "] = args.baseline
    sizes = [int(size) for size in args.sizes.split(",")]

    results = {}
    with tempfile.TemporaryDirectory() as work:
        for lines in sizes:
            rounds = args.rounds or (21 if lines <= 100000 else 7 if lines <= 1000000 else 5)
            results[lines] = measure(binaries, lines, rounds, work)

    name, target, of_round = RATIOS[0]
    print("A single question: classquery started on the catalogue, answering and quitting,")
    print("against one awk run that answers it (%s; target %.2f at %d lines):"
          % (name, target, TARGET_LINES))
    for lines, (times, _, _) in results.items():
        ratios = [of_round(t) for t in rounds_of(times)]
        print("  %d lines: %s%s" % (lines, spread(ratios), "  target " + verdict(ratios, target)
                                    if lines == TARGET_LINES else ""))
    print()
    print("cores: %d; awk: %s (%s); medians of alternating runs, seconds"
          % (os.cpu_count(), AWK, awk_version()))
    names = ["startup", "ten lookups", "lookups itself", "listing", "listing itself", "awk scan",
             "awk listing"]
    print("%-10s%7s" % ("lines", "rounds") + "".join("%15s" % name for name in names) +
          "%10s" % "peak MiB")
    for lines, (times, peaks, _) in results.items():
        print("%-10d%7d" % (lines, len(times["startup"])) +
              "".join("%15.4f" % statistics.median(times[name]) for name in names) +
              "%10.1f" % (peaks[""] / 2**20))
    print(LEGEND)

    print()
    print("ratio: median [min-max] of the rounds' ratios; a target's verdict stands beside the"
          " figure it judges")
    # The targets are set for TARGET_LINES lines, and judged only when that size was run.
    targeted = TARGET_LINES in results
    rows = []
    for name, target, of_round in RATIOS:
        cells = []
        for lines, (times, _, _) in results.items():
            ratios = [of_round(t) for t in rounds_of(times)]
            cells.append(judged(spread(ratios), ratios, target, lines == TARGET_LINES))
        rows.append((name, "%.2f" % target if targeted else "", cells))
    rows.append(("peak memory / file size", "%.2f" % MEMORY_TARGET if targeted else "",
                 [judged("%.3f" % (peaks[""] / size), [peaks[""] / size], MEMORY_TARGET,
                         lines == TARGET_LINES)
                  for lines, (_, peaks, size) in results.items()]))
    print_table("target at %d" % TARGET_LINES if targeted else "", list(results), rows)
    if targeted:
        print("docs/performance.md says why a target that is NOT MET is not.")
    untargeted = [lines for lines in results if lines != TARGET_LINES]
    if untargeted:
        print("The targets are set for %d lines. At %s lines none applies: a ratio there\n"
              "compares builds at that size, not with a target." % (
                  TARGET_LINES, ", ".join("%d" % lines for lines in untargeted)))

    if GROWTH_BASE in results and any(lines > GROWTH_BASE for lines in results):
        larger = [lines for lines in results if lines > GROWTH_BASE]
        base = results[GROWTH_BASE][0]
        print()
        print("growth: time / (lines / %d x time on %d lines), median [lowest-highest]; the target,"
              "\nat most %.2f, is for startup and menu cycle and judges the median"
              % (GROWTH_BASE, GROWTH_BASE, GROWTH_TARGET))
        rows = []
        for name in ("startup", "menu cycle", "ten lookups", "listing"):
            has_target = name in GROWTH_TARGETED
            cells = []
            for lines in larger:
                k = lines / GROWTH_BASE
                big, small = session(results[lines][0], name), session(base, name)
                growth = statistics.median(big) / (k * statistics.median(small))
                cells.append(judged("%.3f [%.3f-%.3f]" % (
                    growth, min(big) / (k * max(small)), max(big) / (k * min(small))),
                    [growth], GROWTH_TARGET, has_target))
            rows.append((name, "%.2f" % GROWTH_TARGET if has_target else "", cells))
        print_table("target", larger, rows)

    if args.baseline:
        width = 28
        print()
        print("this build / baseline, median [min-max] of the rounds' ratios")
        print("%-31s" % "" + "".join("%*d" % (width, lines) for lines in results))
        for name in ("startup", "menu cycle", "ten lookups", "listing", "listing itself"):
            cells = [paired(session(times, name), session(times, name, "baseline "))
                     for times, _, _ in results.values()]
            print("%-31s" % name + "".join("%*s" % (width, c) for c in cells))
        print("%-31s" % "peak memory" + "".join(
            "%*.3f" % (width, peaks[""] / peaks["baseline "]) for _, peaks, _ in results.values()))


if __name__ == "__main__":
    main()
