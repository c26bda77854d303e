#!/usr/bin/python3
"""A camera above a machine's table, in a process of its own: it follows the
machine's real position, renders what a camera on the spindle sees from a
scene picture one latency earlier, and serves it on loopback as MJPEG over
HTTP, as a USB camera behind a streaming server does, or (--rtsp) over RTSP
as JPEG or H.264, as an IP camera does.

usage: outside-camera.py --scene PNG --scene-ppu K [options]

The position comes from LinuxCNC (its Python module, polled at about 1 kHz),
or stands still (--position X,Y). It prints "serving on http://127.0.0.1:PORT/stream"
(rtsp://... with --rtsp) once it serves. What real cameras add can be switched on one by one: JPEG
compression, sensor noise, latency jitter, a rolling shutter (rows read out
one after the other), motion blur over the exposure and barrel distortion.
"""
import argparse
import collections
import math
import random
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import cv2
import numpy as np

BOUNDARY = b"tracewiseframe"
HISTORY_SECONDS = 2.0


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--scene", required=True, help="picture of the table seen from above")
    p.add_argument("--scene-ppu", type=float, required=True, help="the scene picture's pixels per machine unit")
    p.add_argument("--origin", default=None,
                   help="picture x,y of machine (0,0); the picture's centre when not given")
    p.add_argument("--position", default="linuxcnc", help="'linuxcnc', or X,Y for a camera that stands still")
    p.add_argument("--port", type=int, default=0, help="0: any free port")
    p.add_argument("--rtsp", choices=["jpeg", "h264"], default=None,
                   help="serve over RTSP (GStreamer's RTSP server), the frames as JPEG or H.264")
    p.add_argument("--size", default="640x480")
    p.add_argument("--fps", type=float, default=30)
    p.add_argument("--ppu", type=float, default=8, help="camera pixels per machine unit")
    p.add_argument("--angle", type=float, default=3, help="degrees the camera is turned")
    p.add_argument("--latency-ms", type=float, default=60,
                   help="from the middle of the exposure to the frame being served")
    p.add_argument("--jitter-ms", type=float, default=0, help="latency varies by up to this much")
    p.add_argument("--noise", type=float, default=0, help="sensor noise, grey levels")
    p.add_argument("--jpeg-quality", type=int, default=90)
    p.add_argument("--rolling-shutter-ms", type=float, default=0, help="time the rows take to be read out")
    p.add_argument("--exposure-ms", type=float, default=0, help="motion blurs over this time")
    p.add_argument("--barrel", type=float, default=0,
                   help="barrel distortion: a corner is seen this share further in")
    p.add_argument("--stamp", action="store_true",
                   help="draw the moment each frame is encoded into its top rows (see draw_stamp)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--run-seconds", type=float, default=0, help="exit after this long (0: until killed)")
    return p.parse_args(argv)


class LinuxCNCPosition:
    """Samples LinuxCNC's actual machine position at about 1 kHz."""

    def __init__(self):
        import linuxcnc  # LinuxCNC's own module, from /usr/lib/python3/dist-packages
        self.stat = linuxcnc.stat()
        self.stat.poll()

    def read(self):
        self.stat.poll()
        p = self.stat.actual_position
        return p[0], p[1]


class FixedPosition:
    def __init__(self, text):
        x, y = (float(v) for v in text.split(","))
        self.at = (x, y)

    def read(self):
        return self.at


class PositionHistory:
    """Machine positions with the moments they were read, for looking up the
    past a frame shows. The sampler appends on its thread while the renderer
    reads: the lock guards the deque."""

    def __init__(self, source):
        self.source = source
        self.lock = threading.Lock()
        self.samples = collections.deque()
        self.sample()

    def sample(self):
        x, y = self.source.read()
        now = time.monotonic()
        with self.lock:
            self.samples.append((now, x, y))
            while now - self.samples[0][0] > HISTORY_SECONDS:
                self.samples.popleft()

    def run(self, stop):
        period = 0.001
        next_at = time.monotonic()
        while not stop.is_set():
            self.sample()
            next_at += period
            delay = next_at - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            else:
                next_at = time.monotonic()

    def at(self, times):
        """The positions at the given moments, interpolated between samples."""
        with self.lock:
            arr = np.array(self.samples)
        return np.interp(times, arr[:, 0], arr[:, 1]), np.interp(times, arr[:, 0], arr[:, 2])


class Renderer:
    """What the camera sees: picture pixel (u, v) shows the scene at
    at + r * R(angle) * (undistorted offset from the centre), with at the
    machine position in the scene picture and r the scene's pixels per
    camera pixel. Picture x is +X and rows run towards -Y, as the table's."""

    def __init__(self, args, scene):
        self.width, self.height = (int(v) for v in args.size.lower().split("x"))
        self.k = args.scene_ppu
        if args.origin:
            self.origin = tuple(float(v) for v in args.origin.split(","))
        else:
            self.origin = ((scene.shape[1] - 1) / 2.0, (scene.shape[0] - 1) / 2.0)
        self.r = self.k / args.ppu
        a = math.radians(args.angle)
        self.c, self.s = math.cos(a), math.sin(a)
        self.background = tuple(int(v) for v in scene[0, 0])
        # A camera pixel gathers the light of its whole footprint on the scene.
        sigma = math.sqrt(self.r * self.r / 12.0)
        self.scene = cv2.GaussianBlur(scene, (0, 0), sigma) if sigma >= 0.25 else scene
        self.readout = args.rolling_shutter_ms / 1000.0
        self.exposure = args.exposure_ms / 1000.0
        self.subexposures = 1 if self.exposure <= 0 else 5
        cx, cy = self.width // 2, self.height // 2
        u, v = np.meshgrid(np.arange(self.width, dtype=np.float64) - cx,
                           np.arange(self.height, dtype=np.float64) - cy)
        if args.barrel > 0:
            # A pixel at radius rho sees what an ideal lens shows at
            # rho (1 + k rho^2 / corner^2): the picture is pulled in towards
            # its centre, a corner by the share given.
            corner2 = cx * cx + cy * cy
            grow = 1 + args.barrel * (u * u + v * v) / corner2
            u, v = u * grow, v * grow
        # The scene offsets of every pixel before the position is added.
        self.dx = (self.r * (self.c * u - self.s * v)).astype(np.float32)
        self.dy = (self.r * (self.s * u + self.c * v)).astype(np.float32)
        # Each row's moment against the frame's middle row.
        self.row_offsets = (np.arange(self.height) / max(self.height - 1, 1) - 0.5) * self.readout
        self.rng = np.random.default_rng(args.seed)
        self.noise = None
        if args.noise > 0:
            margin = 32
            self.noise = self.rng.normal(0, args.noise, (self.height + margin, self.width + margin, 3)).astype(
                np.float32)

    def render(self, history, shown_at):
        """The frame whose middle row was exposed around shown_at."""
        acc = None
        for j in range(self.subexposures):
            offset = 0.0 if self.subexposures == 1 else (j / (self.subexposures - 1) - 0.5) * self.exposure
            xs, ys = history.at(shown_at + offset + self.row_offsets)
            at_x = (self.origin[0] + xs * self.k).astype(np.float32)[:, None]
            at_y = (self.origin[1] - ys * self.k).astype(np.float32)[:, None]
            view = cv2.remap(self.scene, self.dx + at_x, self.dy + at_y, cv2.INTER_LINEAR,
                             borderMode=cv2.BORDER_CONSTANT, borderValue=self.background)
            view = view.astype(np.float32)
            acc = view if acc is None else acc + view
        frame = acc / self.subexposures
        if self.noise is not None:
            ox, oy = self.rng.integers(0, 32, 2)
            frame += self.noise[oy:oy + self.height, ox:ox + self.width]
        return np.clip(frame + 0.5, 0, 255).astype(np.uint8)


class Stream:
    """The newest encoded frame, for every client: a client that falls
    behind gets the newest, never a queue. The condition guards the frame
    and its number."""

    def __init__(self):
        self.cond = threading.Condition()
        self.jpeg = None
        self.number = 0

    def publish(self, jpeg):
        with self.cond:
            self.jpeg = jpeg
            self.number += 1
            self.cond.notify_all()

    def next_after(self, number, timeout=2.0):
        with self.cond:
            self.cond.wait_for(lambda: self.number != number, timeout)
            return self.number, self.jpeg


class RtspStream:
    """The frames served over RTSP by GStreamer's RTSP server, to every client
    from one shared pipeline: an app source the frames are pushed into, as
    they come, then RTP. A client that connects late gets the frames from
    then on; frames pushed while no client watches are dropped. The lock
    guards the source, which the server's thread sets when a client comes."""

    def __init__(self, args, width, height):
        import gi
        gi.require_version("Gst", "1.0")
        gi.require_version("GstRtspServer", "1.0")
        from gi.repository import GLib, Gst, GstRtspServer
        Gst.init(None)
        self.Gst = Gst
        self.lock = threading.Lock()
        self.source = None
        self.period = Gst.util_uint64_scale_int(1, Gst.SECOND, max(1, int(round(args.fps))))
        rate = max(1, int(round(args.fps)))
        if args.rtsp == "jpeg":
            caps = f"image/jpeg,width={width},height={height},framerate={rate}/1"
            tail = "jpegparse ! rtpjpegpay name=pay0 pt=26"
        else:
            # As an IP camera's encoder is set for live view: no B-frames, no
            # look-ahead, a key frame every second.
            caps = f"video/x-raw,format=BGR,width={width},height={height},framerate={rate}/1"
            tail = (f"videoconvert ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max={rate} "
                    "! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 config-interval=1")
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(f"( appsrc name=frames is-live=true do-timestamp=true format=time "
                           f"max-buffers=2 leaky-type=downstream caps={caps} ! {tail} )")
        factory.set_shared(True)
        factory.set_latency(0)
        factory.connect("media-configure", self._configure)
        self.server = GstRtspServer.RTSPServer()
        self.server.set_address("127.0.0.1")
        self.server.set_service(str(args.port))
        self.server.get_mount_points().add_factory("/stream", factory)
        self.context = GLib.MainContext()
        self.loop = GLib.MainLoop(self.context)
        self.server.attach(self.context)
        self.url = f"rtsp://127.0.0.1:{self.server.get_bound_port()}/stream"
        threading.Thread(target=self.loop.run, daemon=True).start()

    def _configure(self, factory, media):
        source = media.get_element().get_by_name("frames")
        media.connect("unprepared", self._unprepared)
        with self.lock:
            self.source = source

    def _unprepared(self, media):
        with self.lock:
            self.source = None

    def publish(self, data):
        with self.lock:
            source = self.source
        if source is None:
            return
        buffer = self.Gst.Buffer.new_wrapped(data)
        buffer.duration = self.period
        source.emit("push-buffer", buffer)

    def close(self):
        self.loop.quit()


STAMP_BITS = 48
STAMP_BLOCK = 12


def draw_stamp(frame, micros):
    """The monotonic clock's microseconds as 48 blocks of 12 x 12 pixels in
    the top rows, most significant first, white for a one: coarse enough to
    come through JPEG, so that a reader on the same clock can tell how old
    each frame is when it has it."""
    for bit in range(STAMP_BITS):
        on = (micros >> (STAMP_BITS - 1 - bit)) & 1
        x = bit * STAMP_BLOCK
        frame[0:STAMP_BLOCK, x:x + STAMP_BLOCK] = 255 if on else 0


def make_handler(stream):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=" + BOUNDARY.decode())
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            number = 0
            try:
                while True:
                    number, jpeg = stream.next_after(number)
                    if jpeg is None:
                        continue
                    self.wfile.write(b"--" + BOUNDARY + b"\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                     str(len(jpeg)).encode() + b"\r\n\r\n" + jpeg + b"\r\n")
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass

    return Handler


def main(argv):
    args = parse_args(argv)
    scene = cv2.imread(args.scene, cv2.IMREAD_COLOR)
    if scene is None:
        print(f"outside-camera: cannot read the scene picture {args.scene}", file=sys.stderr)
        return 2
    source = LinuxCNCPosition() if args.position == "linuxcnc" else FixedPosition(args.position)
    history = PositionHistory(source)
    renderer = Renderer(args, scene)
    # The newest row and the end of its exposure must lie in the past.
    need = renderer.readout / 2 + renderer.exposure / 2 + 0.002
    latency = max(args.latency_ms / 1000.0, need)
    stop = threading.Event()
    threading.Thread(target=history.run, args=(stop,), daemon=True).start()
    time.sleep(latency + 0.05)

    if args.rtsp:
        stream = RtspStream(args, renderer.width, renderer.height)
        print(f"serving on {stream.url}", flush=True)
    else:
        stream = Stream()
        server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(stream))
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        print(f"serving on http://127.0.0.1:{server.server_address[1]}/stream", flush=True)

    # Stopped as a service is stopped: say how many frames went out.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    jitter = random.Random(args.seed)
    published = 0
    period = 1.0 / args.fps
    started = time.monotonic()
    next_at = started
    try:
        while args.run_seconds <= 0 or time.monotonic() - started < args.run_seconds:
            next_at += period
            now = time.monotonic()
            if next_at < now - period:
                next_at = now
            # The frame leaves once rendered and encoded, one latency after
            # its middle row was exposed, give or take the jitter.
            leave_at = next_at + jitter.uniform(0, args.jitter_ms / 1000.0)
            time.sleep(max(0.0, leave_at - time.monotonic()))
            frame = renderer.render(history, leave_at - latency)
            if args.stamp:
                draw_stamp(frame, int(time.monotonic() * 1e6))
            if args.rtsp == "h264":
                # The encoder in the pipeline takes the raw picture.
                stream.publish(frame.tobytes())
                published += 1
                continue
            ok, jpeg = cv2.imencode(".jpg", frame, [cv2.IMWRITE_JPEG_QUALITY, args.jpeg_quality])
            if ok:
                stream.publish(jpeg.tobytes())
                published += 1
    except KeyboardInterrupt:
        pass
    print(f"published {published} frames in {time.monotonic() - started:.1f} s", flush=True)
    stop.set()
    if args.rtsp:
        stream.close()
    else:
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
