#!/usr/bin/env python3
"""The results store at scale (a benchmark: it reports, it never fails): JOBS stored jobs
(default 10,000) of 8 ranks and 20 frames each, in ten series of comparable work (one host name
a series), stored into an SQLite file by one benchreport store; then the time of benchreport
history for one series (JOBS / 10 runs) and the size of its page.

    bench/store_history_bench.py BUILD_DIR [JOBS]"""

import datetime
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchtools import program_facts as facts  # noqa: E402

POINTS = 4096


def write_job(folder, job_id, host, rng, minute):
    os.makedirs(folder)
    for rank in range(1, 9):
        lines = facts.results_file_start("lanternis") + [
            facts.initialization_line(rank, host, 2.5), "", ""]
        total = 0.0
        for _ in range(20):
            t = float(facts.printed(0.01 * rng.lognormvariate(0, 0.03)))
            total += t
            lines += facts.frame_block("lanternis", rank, host, {"triangles": POINTS, "time": t,
                                                                 "angles": 1 / t, "rate": POINTS / t})
            lines.append("")
        lines += facts.summary_lines("lanternis", rank, total, 20 / total, 20 * POINTS / total)
        name = facts.results_file_name("lanternis", rank, host, datetime.datetime(2026, 12, 1))
        with open(os.path.join(folder, name), "w") as f:
            f.write("\n".join(lines) + "\n")
    stamp = (datetime.datetime(2026, 1, 1) + datetime.timedelta(minutes=minute)).strftime(
        "%Y-%m-%dT%H:%M:%SZ")
    with open(os.path.join(folder, "job.json"), "w") as f:
        json.dump({"schema_version": 1, "job_id": job_id, "program": "lanternis", "ranks": 9,
                   "start": stamp, "end": stamp, "exit_status": 0, "end_mode": "frames",
                   "end_value": 20}, f)


def main():
    build, jobs = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    report = os.path.join(build, "report", "benchreport")
    work = tempfile.mkdtemp(prefix="store-bench-")
    try:
        rng = random.Random(23)
        began = time.monotonic()
        folders = []
        for i in range(jobs):
            folder = os.path.join(work, "jobs", f"job-{i:05d}")
            write_job(folder, f"job-{i:05d}", f"host{i % 10}", rng, i)
            folders.append(folder)
        print(f"written: {jobs} job folders in {time.monotonic() - began:.1f} s", flush=True)
        db = os.path.join(work, "results.db")
        began = time.monotonic()
        for start in range(0, jobs, 1000):
            subprocess.run([report, "store", "--db", db] + folders[start:start + 1000], check=True,
                           stdout=subprocess.DEVNULL)
        print(f"stored: {jobs} jobs in {time.monotonic() - began:.1f} s; "
              f"store file {os.path.getsize(db) / 1e6:.1f} MB", flush=True)
        page = os.path.join(work, "history.html")
        began = time.monotonic()
        subprocess.run([report, "history", "--db", db, "--where", "hosts=host3", "--html", page],
                       check=True, stdout=subprocess.DEVNULL)
        print(f"history of one series ({jobs // 10} runs) among {jobs} jobs: "
              f"{time.monotonic() - began:.2f} s; page {os.path.getsize(page) / 1e3:.0f} kB")
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
