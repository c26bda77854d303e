"""Runs the program showing the live picture and prints what each thread costs.

usage: live_frame_cost.py PROGRAM SECONDS
"""
import os
import subprocess
import sys
import time

program, seconds = sys.argv[1], float(sys.argv[2])
FPS = 30
TICK = os.sysconf("SC_CLK_TCK")
# What each thread of the program does.
ROLES = {
    "main": "window: painting, conversion for display, timers, log",
    "tw-video": "video thread: frame preparation, image job, view, hand-over",
    "tw-delay-line": "1 ms delay-line sampler",
    "tw-watchdog": "motion watchdog",
    "tw-sim-machine": "simulated machine's step",
    "tw-cam-render": "virtual camera's rendering and noise",
    "tw-cam-history": "virtual camera's 1 ms position history",
}
# The simulation's own threads, which a real camera and machine do not cost.
SIMULATION = ("tw-cam-render", "tw-cam-history", "tw-sim-machine")


def threads(pid):
    """CPU seconds used so far by each thread, by name."""
    used = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        ticks = int(fields[11]) + int(fields[12])  # utime + stime
        key = "main" if tid == str(pid) else name if name.startswith("tw-") else "other"
        used[key] = used.get(key, 0.0) + ticks / TICK
        if key == "other":
            used["other: " + name] = used.get("other: " + name, 0.0) + ticks / TICK
    return used


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


proc = subprocess.Popen([program, "--simulate"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    time.sleep(8)  # the window is up and the picture runs
    before, start = threads(proc.pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = threads(proc.pid), time.monotonic() - start
    rss = resident_mib(proc.pid)
finally:
    proc.terminate()
    proc.wait(timeout=30)

share = {k: (after.get(k, 0.0) - before.get(k, 0.0)) / elapsed * 100 for k in after}
total = sum(v for k, v in share.items() if not k.startswith("other: "))
print(f"Live picture, 640 x 480 at {FPS} fps, over {elapsed:.0f} s, in % of one core:")
for key in list(ROLES) + ["other"]:
    if key in share:
        print(f"  {share[key]:5.1f} %  {key:15s} {ROLES.get(key, 'toolkit and library threads')}")
for key in sorted(k for k in share if k.startswith("other: ") and share[k] >= 0.1):
    print(f"          {share[key]:5.1f} %  {key[7:]}")
print(f"  {total:5.1f} %  in all")
own = total - sum(share.get(k, 0.0) for k in SIMULATION)
print(f"  {own:5.1f} %  what the program does for a real camera, without the simulation's threads (goal: under 10 %)")
print(f"Resident memory: {rss:.0f} MB (goal: under 150 MB)")
