"""Series of runs for benchjob: the same job N times (--runs N), or N jobs of each of two sides
that differ only in their environment (--ab), interleaved in balanced blocks (base new new base,
...) so that drift on the machine falls on both sides alike.

Every run is a complete benchjob job in a folder of its own, DIR/run-NN or DIR/base/run-NN and
DIR/new/run-NN, with its own job.json and results; its console goes to run-NN/benchjob.log.
A run writes its own report page and plot only with --run-pages (benchreport writes one
afterwards). When the ranks run on this host on private displays, the series starts one Xvfb per
window rank and keeps it for every run, starting again one that has ended; the ranks read the
facts of their display (glxinfo) and of shardfall's workload once per display and series
(series_displays).
DIR/job.json records the series: the sides' environments and the order the runs were made in.
At the end --runs prints each run's aggregate rate, their median and spread; --ab prints the
comparison of the two sides (benchreport compare) and keeps it as DIR/comparison.json. Either
writes the series' page, DIR/report.html: the runs' table and charts linking each run's own
page where it has one, or the comparison's page.

--runs auto adds runs while the run-to-run spread is large: it starts with AUTO_FIRST_RUNS
(--ab: AUTO_FIRST_PAIRS pairs) and adds one more run (pair) while the coefficient of variation
of a side's aggregate rates is above --target-cv, up to --max-runs a side. It looks at the
spread only, never at a comparison of the sides, so it cannot run until something looks
significant.
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import traceback

from . import job_store
from . import json_names
from . import processes
from . import rank
from . import rank_lines
from . import report_files
from . import series_displays
from . import series_resume

# Options of the series that are not passed on to each run's job, with their value count.
SERIES_OPTIONS = {"--runs": 1, "--ab": 0, "--base-env": 1, "--new-env": 1, "--outdir": 1,
                  "--target-cv": 1, "--max-runs": 1, "--run-pages": 0, "--resume": 0,
                  "--fail-on": 1, "--threshold": 1, "--db": 1, "--label": 1}
# The conditions of benchreport compare --fail-on, and its exit status when one is met.
FAIL_CONDITIONS = ("slower", "faster", "change", "picture")
FAIL_STATUS = 3
# benchjob's status for a job refused before anything ran.
REFUSED_STATUS = 2
# --runs auto: the runs (pairs with --ab) made before the spread is looked at; a verdict
# needs 4 runs a side.
AUTO_FIRST_RUNS = 3
AUTO_FIRST_PAIRS = 4


def runs_value(text):
    if text == "auto":
        return text
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"a number or auto, not {text}") from None


def add_options(parser):
    parser.add_argument("--runs", type=runs_value, metavar="N|auto",
                        help="run the job N times, one after another (with --ab: N a side); "
                             "auto: add runs while their spread is above --target-cv")
    parser.add_argument("--target-cv", type=float, default=3.5, metavar="PERCENT",
                        help="--runs auto: the run-to-run spread (coefficient of variation of "
                             "the aggregate rates) to reach (default 3.5)")
    parser.add_argument("--max-runs", type=int, default=10, metavar="N",
                        help="--runs auto: at most N runs a side (default 10)")
    parser.add_argument("--ab", action="store_true",
                        help="run N jobs of a base and of a new side, interleaved, then compare")
    parser.add_argument("--base-env", action="append", default=[], metavar="K=V",
                        help="environment of the base side's jobs (with --ab; repeatable)")
    parser.add_argument("--new-env", action="append", default=[], metavar="K=V",
                        help="environment of the new side's jobs (with --ab; repeatable)")
    parser.add_argument("--fail-on", action="append", default=[], choices=FAIL_CONDITIONS,
                        help="with --ab: exit with status 3 when the comparison's job verdict "
                             "(slower, faster, change) or its picture check (picture) meets "
                             "this (benchreport compare --fail-on; repeatable)")
    parser.add_argument("--threshold", type=float, metavar="PCT",
                        help="with --fail-on: fail on a change only when its whole interval "
                             "lies beyond PCT percent")
    parser.add_argument("--run-pages", action="store_true",
                        help="each run of a series writes its own report page and plot as it "
                             "ends (by default none; benchreport writes one afterwards)")
    parser.add_argument("--resume", action="store_true",
                        help="continue the series interrupted in --outdir: keep its complete "
                             "runs, make the interrupted one again (series_resume.py)")


def check_options(parser, args):
    if args.runs != "auto" and args.runs is not None and args.runs < 1:
        parser.error("--runs must be at least 1")
    first = AUTO_FIRST_PAIRS if args.ab else AUTO_FIRST_RUNS
    if args.runs == "auto" and args.max_runs < first:
        parser.error(f"--max-runs must be at least {first} (the runs made before the spread is "
                     "looked at)")
    if args.runs == "auto" and not args.target_cv > 0:
        parser.error("--target-cv must be above 0")
    if args.ab and args.runs is None:
        parser.error("--ab needs --runs N (jobs a side)")
    if (args.base_env or args.new_env) and not args.ab:
        parser.error("--base-env and --new-env need --ab")
    if args.fail_on and not args.ab:
        parser.error("--fail-on needs --ab (a comparison to act on)")
    if args.threshold is not None and not args.fail_on:
        parser.error("--threshold needs --fail-on")
    if args.threshold is not None and not args.threshold >= 0:
        parser.error("--threshold is a change in percent, 0 or more")
    for setting in args.base_env + args.new_env:
        if "=" not in setting or setting.startswith("="):
            parser.error(f"an environment setting is NAME=VALUE, not {setting}")
    if args.resume and (args.runs is None or not args.outdir):
        parser.error("--resume needs --runs and the series' --outdir")
    if args.runs is not None and args.dry_run:
        parser.error("--dry-run prints one job's command; leave out --runs")


def is_series(args):
    return args.runs is not None


def job_arguments(argv):
    """benchjob's arguments less the series' own, for each run's job."""
    if "--" in argv:
        split = argv.index("--")
        argv, extra = argv[:split], argv[split:]
    else:
        extra = []
    out, skip = [], 0
    for arg in argv:
        if skip:
            skip -= 1
            continue
        name = arg.split("=", 1)[0]
        if name in SERIES_OPTIONS:
            skip = SERIES_OPTIONS[name] if "=" not in arg else 0
            continue
        out.append(arg)
    return out + extra


def ab_order(runs):
    """Sides in run order: balanced blocks base new new base, repeated."""
    order = []
    for pair in range(runs):
        order += ["base", "new"] if pair % 2 == 0 else ["new", "base"]
    return order


def environment(settings):
    return dict(setting.split("=", 1) for setting in settings)


def iso_now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def run_environment(env):
    """A run's environment: the side's settings; the series, not the run, stores the run."""
    out = dict(os.environ, **env)
    out.pop("BENCH_DB", None)
    return out


class Series:
    def __init__(self, run, report):
        self.run = run  # benchjob's run(argv) -> exit status
        self.report = report
        self.child = None  # the running job's process id
        self.signals = []

    def on_signal(self, signum, _frame):
        # Passed on to the running job, which ends in order (a second signal insists); no
        # further run starts.
        self.signals.append(signum)
        if self.child is not None:
            try:
                os.kill(self.child, signum)
            except ProcessLookupError:
                pass

    def run_job(self, arguments, directory, env):
        """One benchjob job into directory, its console into benchjob.log there; its status.
        The job runs in a fork of this process, which has the tools loaded already: a run
        costs no interpreter's start."""
        os.makedirs(directory, exist_ok=True)
        argv = (arguments[:split_at(arguments)] + ["--outdir", directory] +
                arguments[split_at(arguments):])
        with open(os.path.join(directory, "benchjob.log"), "wb") as log:
            sys.stdout.flush()
            sys.stderr.flush()
            arm = processes.die_with_parent(signal.SIGTERM)  # made here: it names this process
            child = os.fork()
            if child == 0:
                self._run_in_child(argv, log.fileno(), env, arm)
            self.child = child
            _, status = os.waitpid(child, 0)
        self.child = None
        status = os.waitstatus_to_exitcode(status)
        return status if status >= 0 else 128 - status

    def _run_in_child(self, argv, log_fd, env, arm):
        """The forked job: a session of its own, ended with this process, its console into the
        log and the side's environment. Never returns; nothing of the series runs here."""
        status = 1
        try:
            os.setsid()
            arm()
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(sig, signal.SIG_DFL)
            os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
            os.dup2(log_fd, 1)
            os.dup2(log_fd, 2)
            environment = run_environment(env)
            os.environ.clear()
            os.environ.update(environment)
            status = self.run(argv)
        except SystemExit as end:
            if isinstance(end.code, int) or end.code is None:
                status = end.code or 0
            else:
                print(end.code, file=sys.stderr)
        except KeyboardInterrupt:
            status = 128 + signal.SIGINT
        except BaseException:  # the job's own fault: said in its log, never the series' to run
            traceback.print_exc()
        finally:
            for stream in (sys.stdout, sys.stderr):
                try:
                    stream.flush()
                except (OSError, ValueError):
                    pass
            os._exit(status)

    def aggregate(self, directory):
        """(aggregate rate, unit) of a run from its job report; (None, None) without one."""
        if self.report is None:
            return None, None
        result = subprocess.run([self.report, "--json", directory], capture_output=True,
                                text=True, stdin=subprocess.DEVNULL)
        try:
            job = json.loads(result.stdout)["job"]
            return job.get("aggregate_rate_per_s"), job.get("rate_unit")
        except (ValueError, KeyError, TypeError):
            return None, None


def last_line(path):
    """The last line of a run's log, which tells why it was refused."""
    try:
        with open(path, "r", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return "(no log)"
    return lines[-1] if lines else "(an empty log)"


def split_at(arguments):
    """Where the launcher's own arguments (after --) begin."""
    return arguments.index("--") if "--" in arguments else len(arguments)


def spread_percent(rates):
    """Coefficient of variation of the rates in percent (sample standard deviation over the
    mean); None for fewer than two rates."""
    measured = [rate for rate in rates if rate is not None]
    if len(measured) < 2 or not statistics.mean(measured) > 0:
        return None
    return statistics.stdev(measured) / statistics.mean(measured) * 100


def summary_lines(names, rates, unit):
    """Each run's aggregate rate, then their median and coefficient of variation."""
    width = max(len(name) for name in names + ["median"])
    lines = [f"  {'run'.ljust(width)}  aggregate {unit}"]
    for name, rate in zip(names, rates):
        lines.append(f"  {name.ljust(width)}  {'-' if rate is None else f'{rate:.6g}'}")
    measured = [rate for rate in rates if rate is not None]
    if measured:
        line = f"  {'median'.ljust(width)}  {statistics.median(measured):.6g}"
        cv = spread_percent(measured)
        if cv is not None:
            line += f"  (run-to-run spread: cv {cv:.1f} %)"
        lines.append(line)
    return lines


def auto_stop(args, side_rates, made):
    """--runs auto, between runs (pairs): the line that ends the series, or None to go on."""
    first = AUTO_FIRST_PAIRS if args.ab else AUTO_FIRST_RUNS
    if made < first:
        return None
    spreads = [spread_percent(rates) for rates in side_rates.values()]
    text = ", ".join("-" if cv is None else f"{cv:.1f} %" for cv in spreads)
    if all(cv is not None and cv <= args.target_cv for cv in spreads):
        return f"run-to-run spread {text}, at most {args.target_cv:g} %: no more runs"
    if made >= args.max_runs:
        return f"run-to-run spread {text}, above {args.target_cv:g} % after {made} runs " \
               f"a side (--max-runs)"
    return None


def write_comparison_json(report, sides_dirs, path):
    """benchreport compare --json into path, whole or not at all; the interrupting signal or
    None."""
    temporary = path + ".tmp"
    try:
        with open(temporary, "w") as f:
            status, interrupted = processes.run_interruptible(
                [report, "compare", "--json"] + sides_dirs, stdout=f, stderr=subprocess.DEVNULL)
        if interrupted is None and status in (0, 1, 3):
            os.replace(temporary, path)
    except OSError as error:
        sys.stderr.write(f"benchjob: cannot write {path} ({error.strerror})\n")
        interrupted = None
    if os.path.exists(temporary):
        os.remove(temporary)
    return interrupted


def run_series(args, argv, directory, launcher, report, run, resumed=None):
    """Runs the series into directory, continuing the interrupted one whose record is resumed;
    returns the exit status: 0 when every run ended in order, else the first run's status
    that did not; 2 when a run was refused (no further run is made); 3 when the comparison met
    --fail-on; 128 + the signal when interrupted. run(argv) runs one job, in a fork."""
    arguments = job_arguments(argv)
    if not args.run_pages:
        arguments = ["--no-page"] + arguments
    series = Series(run, report)
    # One private display per window rank for the whole series, when the ranks run here on
    # private displays; its facts are read once.
    facts_dir = tempfile.mkdtemp(prefix="benchjob-series-facts.")
    pool = None
    if args.private_displays:
        pool = series_displays.DisplayPool(range(1, args.np), rank.PRIVATE_SCREEN, facts_dir)

    def say(message):
        print(f"benchjob: {message}", file=sys.stderr, flush=True)

    auto = args.runs == "auto"
    per_side = args.max_runs if auto else args.runs
    if args.ab:
        sides = {"base": environment(args.base_env), "new": environment(args.new_env)}
        order = ab_order(per_side)
    else:
        sides = {None: {}}
        order = [None] * per_side
    record = {"schema_version": 1, "job_id": job_store.new_job_id(),
              "series": "ab" if args.ab else "runs",
              "program": args.program, "command": [launcher] + argv,
              "runs_per_side" if args.ab else "runs": args.runs, "start": iso_now(),
              "order": []}
    if auto:
        record["auto"] = {"target_cv_percent": args.target_cv, "max_runs": args.max_runs}
    if args.ab:
        record["base_env"] = sides["base"]
        record["new_env"] = sides["new"]
    kept = []
    if resumed is not None:
        kept = series_resume.kept_runs(resumed)
        record.update({key: resumed[key] for key in ("start", "interrupted", "resumed")
                       if key in resumed})
        record["order"] = list(kept)
        record.setdefault("interrupted", [])
        record["resumed"] = record.get("resumed", []) + [iso_now()]
    previous = {sig: signal.signal(sig, series.on_signal)
                for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)}
    status = 0
    refused = False
    rates = {}
    side_rates = {side: [] for side in sides}
    counts = {side: 0 for side in sides}
    unit = None
    names = []
    try:
        for position, side in enumerate(order, 1):
            if series.signals:
                break
            step = len(sides)  # a run, or a pair of runs with --ab
            if auto and (position - 1) % step == 0:
                stop = auto_stop(args, side_rates, min(counts.values()))
                if stop:
                    print(stop, flush=True)
                    break
            counts[side] += 1
            name = f"run-{counts[side]:02d}" if side is None else \
                os.path.join(side, f"run-{counts[side]:02d}")
            names.append(name)
            run_dir = os.path.join(directory, name)
            if position <= len(kept):  # resumed: a run made before the interruption
                rate, rate_unit = series.aggregate(run_dir)
                rates[name] = rate
                side_rates[side].append(rate)
                unit = unit or rate_unit
                status = status or kept[position - 1].get("exit_status") or 0
                continue
            if resumed is not None:
                # The run the interruption cut short, set aside and made again.
                aside = series_resume.set_aside(directory, name)
                if aside is not None:
                    cut = next((entry for entry in resumed.get("order", [])
                                if entry.get("run") == name), {"run": name})
                    record["interrupted"].append(dict(cut, set_aside_as=aside))
            entry = {"position": position, "side": side, "run": name, "start": iso_now()}
            total = "up to " + str(len(order)) if auto else str(len(order))
            print(f"run {position} of {total}: {name} ...", end=" ", flush=True)
            run_env = dict(sides[side], **{series_displays.FACTS_VARIABLE: facts_dir})
            if pool is not None:
                run_env = dict(run_env, **pool.environment(rank_lines.short_host_name(), say))
            run_status = series.run_job(arguments, run_dir, run_env)
            entry.update({"end": iso_now(), "exit_status": run_status})
            record["order"].append(entry)
            if args.db and not series.signals:
                labels = args.label + ([f"side={side}"] if side is not None else [])
                job_store.store_job(report, args.db, labels, run_dir)
            json_names.write_whole(os.path.join(directory, "job.json"), record)
            if run_status == REFUSED_STATUS and not series.signals:
                # Refused before anything ran (--require-accelerated, the environment): every
                # further run would be refused alike.
                print(f"refused: {last_line(os.path.join(run_dir, 'benchjob.log'))}",
                      flush=True)
                refused = True
                break
            rate, rate_unit = series.aggregate(run_dir)
            rates[name] = rate
            side_rates[side].append(rate)
            unit = unit or rate_unit
            text = f"aggregate {rate:.6g} {rate_unit}" if rate is not None else "no rate"
            if run_status != 0 and series.signals:
                entry["interrupted"] = True
                json_names.write_whole(os.path.join(directory, "job.json"), record)
                text += "; interrupted"
            elif run_status != 0:
                text += f"; the job did not end in order (status {run_status}), see " \
                        f"{os.path.join(run_dir, 'benchjob.log')}"
                status = status or run_status
            print(text, flush=True)
        else:
            if auto:
                print(auto_stop(args, side_rates, min(counts.values())), flush=True)
    finally:
        for sig, handler in previous.items():
            signal.signal(sig, handler)
        if pool is not None:
            pool.stop()
        shutil.rmtree(facts_dir, ignore_errors=True)
    record["end"] = iso_now()
    if series.signals:
        record["interrupted_by"] = series.signals[0]
    else:
        record.pop("interrupted_by", None)
    json_names.write_whole(os.path.join(directory, "job.json"), record)
    if refused:
        return REFUSED_STATUS
    if series.signals:
        print(f"benchjob: interrupted; the runs so far are in {directory}", flush=True)
        return 128 + series.signals[0]

    page = os.path.join(directory, "report.html")
    report_files.remove_stale(page)
    interrupted = None
    if not args.ab:
        print(f"\nRuns: {len(names)} of {args.program}")
        print("\n".join(summary_lines(names, [rates.get(n) for n in names], unit or "rate")),
              flush=True)
        if report is not None:
            # The series' page; its table is the summary above.
            _, interrupted = processes.run_interruptible([report, "--html", page, directory],
                                                         stdout=subprocess.DEVNULL)
    elif report is not None:
        sys.stdout.write("\n")
        sys.stdout.flush()
        sides_dirs = [os.path.join(directory, "base"), os.path.join(directory, "new")]
        gate = [option for condition in args.fail_on for option in ("--fail-on", condition)]
        if args.threshold is not None:
            gate += ["--threshold", f"{args.threshold:g}"]
        compared, interrupted = processes.run_interruptible(
            [report, "compare", *gate, "--html", page] + sides_dirs)
        if interrupted is None:
            if compared == FAIL_STATUS and gate:
                # The gate's answer comes first, as in benchreport compare.
                status = FAIL_STATUS
            elif compared != 0:
                print(f"benchjob: benchreport compare failed (status {compared})", flush=True)
                status = status or 1
            interrupted = write_comparison_json(report, sides_dirs,
                                                os.path.join(directory, "comparison.json"))
    else:
        print(f"benchjob: benchreport not found; no comparison made for {directory}")
    if interrupted is not None:
        print(f"benchjob: interrupted during the report; the runs are in {directory}",
              flush=True)
        return 128 + interrupted
    report_files.announce_page(page)
    print(f"Results: {directory}", flush=True)
    return status
