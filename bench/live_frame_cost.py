"""Runs the program showing the live picture and prints what each thread costs.

usage: live_frame_cost.py PROGRAM SECONDS [--size WxH] [--outside-camera SCRIPT]

With --outside-camera the picture comes from the camera of
tools/outside-camera, a process of its own serving MJPEG on loopback, read as
the program reads any network stream: its rendering costs the program
nothing. Without it the program's own virtual camera renders the picture and
its threads are left out of the program's figure.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

FPS = 30
TICK = os.sysconf("SC_CLK_TCK")
# What each thread of the program does.
ROLES = {
    "main": "window: painting, conversion for display, timers, log",
    "tw-video": "video thread: frame preparation, image job, view, hand-over",
    "tw-cam-stream": "stream reader: receiving and decoding the camera's JPEG frames",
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


def start_outside_camera(script, size, folder, with_mark):
    """The outside camera over a plain drawn table, standing still, at the
    corner of a part; with_mark, over the calibration mark (a dark disc 4
    units across) alone instead, as a user jogs it to calibrate."""
    scene = os.path.join(folder, "scene.png")
    subprocess.run(["/usr/bin/python3", "-c",
                    "import numpy as np, cv2, sys\n"
                    "img = np.full((1200, 1600, 3), 215, np.uint8)\n"
                    "if sys.argv[2] == '1':\n"
                    "    cv2.circle(img, (500, 800), 20, (45, 45, 45), -1)\n"
                    "else:\n"
                    "    cv2.rectangle(img, (500, 400), (1100, 800), (45, 45, 45), -1)\n"
                    "cv2.imwrite(sys.argv[1], img)\n", scene, "1" if with_mark else "0"], check=True)
    camera = subprocess.Popen(["/usr/bin/python3", script, "--scene", scene, "--scene-ppu", "10",
                               "--position=-30,-20", "--size", size, "--fps", str(FPS), "--noise", "2"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = camera.stdout.readline()
    match = re.search(r"serving on (\S+)", line)
    if not match:
        camera.kill()
        sys.exit(f"the outside camera did not start: {line}")
    return camera, match.group(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("seconds", type=float)
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--outside-camera", default=None)
    parser.add_argument("--mode", choices=("edge", "calibration"), default="edge",
                        help="edge: calibrated, so the program starts in edge following, as while tracing")
    args = parser.parse_args()
    if args.mode == "edge":
        settings = os.path.join(os.environ["HOME"], ".tracewise")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "tracewise.ini"), "w") as f:
            f.write("[Calibration]\nAngle=0.05\nScale=8\nDelay=60\n")

    folder = tempfile.mkdtemp(prefix="tracewise-cost-")
    camera = None
    if args.outside_camera:
        camera, url = start_outside_camera(args.outside_camera, args.size, folder, args.mode == "calibration")
        command = [args.program, "--camera", url]
        source = "the outside camera's MJPEG stream"
    else:
        command = [args.program, "--simulate", "--cam-size", args.size]
        source = "the virtual camera"
    log = os.path.join(folder, "program.log")
    proc = subprocess.Popen(command, stdout=open(log, "w"), stderr=subprocess.STDOUT)
    try:
        time.sleep(8)  # the window is up and the picture runs
        before, start = threads(proc.pid), time.monotonic()
        time.sleep(args.seconds)
        after, elapsed = threads(proc.pid), time.monotonic() - start
        rss = resident_mib(proc.pid)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        rate = None
        if camera:
            camera.terminate()
            said, _ = camera.communicate(timeout=10)
            counted = re.search(r"published (\d+) frames in ([\d.]+) s", said)
            if counted:
                rate = int(counted.group(1)) / float(counted.group(2))

    share = {k: (after.get(k, 0.0) - before.get(k, 0.0)) / elapsed * 100 for k in after}
    total = sum(v for k, v in share.items() if not k.startswith("other: "))
    print(f"Live picture, {args.size.replace('x', ' x ')} at {FPS} fps from {source}, in "
          f"{'edge following' if args.mode == 'edge' else 'calibration'}, over {elapsed:.0f} s, in % of one core:")
    for key in list(ROLES) + ["other"]:
        if key in share:
            print(f"  {share[key]:5.1f} %  {key:15s} {ROLES.get(key, 'toolkit and library threads')}")
    for key in sorted(k for k in share if k.startswith("other: ") and share[k] >= 0.1):
        print(f"          {share[key]:5.1f} %  {key[7:]}")
    print(f"  {total:5.1f} %  in all")
    own = total - sum(share.get(k, 0.0) for k in SIMULATION)
    print(f"  {own:5.1f} %  what the program does for a real camera, without the simulation's threads")
    fps = rate or FPS
    print(f"  {own * 10 / fps:5.2f} ms  of one core per frame, at the {fps:.1f} frames a second "
          f"{'the camera sent' if rate else 'asked for'}")
    print(f"Resident memory: {rss:.0f} MB (goal: under 150 MB)")


if __name__ == "__main__":
    main()
