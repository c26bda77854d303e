#!/usr/bin/env python3
"""Talks to LinuxCNC's linuxcncrsh server on 127.0.0.1 for the test harness.
usage: linuxcnc-control.py DEFAULTS_INI ping|prepare|shutdown|offsets ...
  ping      succeeds when the server answers the greeting
  prepare   out of E-stop, machine on, all joints homed
  shutdown  asks LinuxCNC to shut down
  offsets G54X G54Y G92X G92Y
            sets a G54 work offset and then a G92 offset of those sizes
            (the G92 one measured from the G54 position); "offsets clear"
            removes both
The port and passwords come from the program's defaults file."""
import configparser
import socket
import sys
import time


def settings(path):
    ini = configparser.ConfigParser()
    ini.read(path)
    s = ini["LinuxCNC"]
    return int(s["Port"]), s["ConnectPassword"], s["EnablePassword"]


class Session:
    def __init__(self, port, connect_pw, enable_pw):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buf = b""
        self.send(f"hello {connect_pw} tracewise-test 1.0")
        if not self.wait(lambda l: l.startswith("HELLO")).startswith("HELLO ACK"):
            raise SystemExit("connect password refused")
        self.send(f"set enable {enable_pw}")
        self.send("set verbose on")
        self.wait(lambda l: l.startswith("SET VERBOSE"))
        self.send("set echo off")
        self.wait(lambda l: l.startswith("SET ECHO"))

    def send(self, line):
        self.sock.sendall((line + "\r\n").encode())

    def line(self):
        while True:
            text = self.buf.replace(b"\r", b"\n")
            if b"\n" in text.lstrip(b"\n"):
                text = text.lstrip(b"\n")
                head, _, rest = text.partition(b"\n")
                self.buf = rest
                return head.decode(errors="replace").strip()
            data = self.sock.recv(4096)
            if not data:
                raise EOFError
            self.buf += data

    def wait(self, test):
        while True:
            l = self.line()
            if l and test(l):
                return l

    def set(self, command):
        self.send("set " + command)
        word = command.split()[0].upper()
        return self.wait(lambda l: l.startswith("SET " + word)).endswith("ACK")

    def wait_idle(self):
        time.sleep(0.05)
        end = time.time() + 10
        while time.time() < end:
            if self.get("program_status").split()[-1] == "IDLE":
                return
            time.sleep(0.02)
        raise SystemExit("LinuxCNC stayed busy")

    def get(self, what):
        self.send("get " + what)
        word = what.split()[0].upper()
        return self.wait(lambda l: l.startswith(word))


def main():
    port, connect_pw, enable_pw = settings(sys.argv[1])
    what = sys.argv[2]
    if what == "ping":
        Session(port, connect_pw, enable_pw)
        return
    s = Session(port, connect_pw, enable_pw)
    if what == "shutdown":
        s.send("shutdown")
        time.sleep(0.2)
        return
    if what == "prepare":
        ok = s.set("estop off") and s.set("machine on") and s.set("home -1")
        end = time.time() + 20
        while ok and time.time() < end:
            if s.get("joint_homed").split()[1:4] == ["YES"] * 3:
                s.set("mode manual")
                s.set("teleop_enable on")
                print("linuxcnc-sim: on and homed")
                return
            time.sleep(0.2)
        raise SystemExit("LinuxCNC could not be switched on and homed")
    if what == "offsets":
        s.set("mode mdi")

        def mdi(line):
            if not s.set("mdi " + line):
                raise SystemExit("LinuxCNC refused: " + line)
            s.wait_idle()

        mdi("G92.1")
        if sys.argv[3:4] == ["clear"]:
            mdi("G10 L2 P1 X0 Y0 Z0")
        else:
            g54x, g54y, g92x, g92y = (float(v) for v in sys.argv[3:7])
            mdi(f"G10 L2 P1 X{g54x} Y{g54y} Z0")
            mdi("G54")
            # G92 makes the current point read as the one given: that is an
            # offset of the wanted size from where G54 puts it.
            x, y = (float(v) for v in s.get("rel_act_pos").split()[1:3])
            mdi(f"G92 X{x - g92x} Y{y - g92y}")
        s.set("mode manual")
        print("linuxcnc-sim: offsets " + " ".join(sys.argv[3:]))
        return
    raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
