#!/usr/bin/env python3
"""Capture cost in one run, each figure beside its goal and its peer.

  bench/capture_cost.py [build folder]      (default: build/)

1. The encoder against tjbench (libjpeg-turbo) on the same pictures, on 1,
   2 and 4 cores (taskset), at 1920x1080 and 3840x2160.
2. Grab + encode + write against scrot on Xvfb screens of 1080p, 4K and 8K
   (started here), with the bare shared-memory grab and the bare encode.
3. The hidden program idle for PICTORUM_IDLE_SECONDS (60) on a 1080p test
   desktop with 50 windows: its CPU and wake-ups, with and without another
   program owning the clipboard, and the X server's CPU with and without it.

The machine may be shared: peers and ours run back to back, best of
PICTORUM_BENCH_ROUNDS (2) rounds, and the ratios are what to read.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
BENCH = os.path.join(BUILD, "bench")
IDLE_SECONDS = float(os.environ.get("PICTORUM_IDLE_SECONDS", "60"))
ROUNDS = int(os.environ.get("PICTORUM_BENCH_ROUNDS", "2"))
# Cores for 1, 2 and 4 threads; other engineers' work may sit on core 0.
CPU_SETS = os.environ.get("PICTORUM_BENCH_CPU_SETS", "8 8-9 8-11").split()
CLK_TCK = os.sysconf("SC_CLK_TCK")
started = []  # processes of ours, ended by PID


def log(text):
    print(text, flush=True)


def spawn(args, **kw):
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    started.append(p)
    return p


def end(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def free_display():
    n = 150
    while os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
        n += 1
    return f":{n}"


def start_xvfb(size):
    display = free_display()
    xvfb = spawn(["Xvfb", display, "-screen", "0", f"{size}x24", "-nolisten", "tcp", "-noreset"])
    env = dict(os.environ, DISPLAY=display)
    for _ in range(200):
        if subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            break
        time.sleep(0.05)
    return xvfb, env


def google_bench(program, args, env=None, cpus=None):
    cmd = ([ "taskset", "-c", cpus] if cpus else []) + [program] + args + ["--benchmark_format=json"]
    out = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return {b["name"].split("/min_time")[0].split("/iterations")[0].split("/real_time")[0]: b
            for b in json.loads(out)["benchmarks"]}


def ms(b):
    factor = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * factor


def tjbench_mps(ppm, cpu):
    out = subprocess.run(["taskset", "-c", cpu, "tjbench", ppm, "90", "-subsamp", "420", "-bgrx",
                          "-accuratedct", "-componly", "-nowrite", "-benchtime", "2", "-warmup",
                          "0.5", "-quiet"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    for line in out.splitlines():
        if line.startswith("BGRX"):
            return float(line.split()[6])
    raise RuntimeError("no tjbench figure:\n" + out)


def encoder_section():
    log("\n## 1. Parallel encoder against tjbench (quality 90, 4:2:0, accurate DCT)")
    sizes = {"1080p": (1920, 1080, "desktop-1920x1080.ppm"), "4k": (3840, 2160, "desktop-3840x2160.ppm")}
    subprocess.run([os.path.join(BENCH, "bench_jpeg"), "--benchmark_filter=none"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)  # writes the pictures
    best = {}
    for _ in range(ROUNDS):
        for name, (w, h, ppm) in sizes.items():
            tj = tjbench_mps(os.path.join(BENCH, ppm), CPU_SETS[0].split("-")[0])
            best[(name, "tj")] = max(best.get((name, "tj"), 0), tj)
            for cpus in CPU_SETS:
                b = google_bench(os.path.join(BENCH, "bench_jpeg"),
                                 [f"--benchmark_filter=BM_EncodeDesktop/{name}", "--benchmark_min_time=1"],
                                 cpus=cpus)
                mps = w * h / ms(b[f"BM_EncodeDesktop/{name}"]) / 1e3
                best[(name, cpus)] = max(best.get((name, cpus), 0), mps)
    log("| picture | cores | ours MP/s | tjbench 1 core MP/s | ratio | goal |")
    log("|---|---|---|---|---|---|")
    goals = {0: "-", 1: ">= 1.8", 2: ">= 3"}
    for name in sizes:
        tj = best[(name, "tj")]
        for i, cpus in enumerate(CPU_SETS):
            n = len(range(int(cpus.split("-")[0]), int(cpus.split("-")[-1]) + 1))
            ours = best[(name, cpus)]
            log(f"| {name} | {n} ({cpus}) | {ours:.0f} | {tj:.0f} | {ours / tj:.2f} | {goals.get(i, '-')} |")


def scrot_ms(env, runs=10):
    folder = tempfile.mkdtemp(prefix="pictorum-scrot-")
    try:
        times = []
        for i in range(runs):
            t = time.perf_counter()
            subprocess.run(["scrot", "-q", "90", "-o", os.path.join(folder, "s.jpg")], env=env,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append((time.perf_counter() - t) * 1e3)
        return min(times)
    finally:
        shutil.rmtree(folder)


def capture_section():
    log("\n## 2. Grab + encode + write against scrot (all cores; scrot: whole process, best of 10)")
    log("| screen | bare shm grab ms | bare encode ms | grab+encode+write ms | ratio to bare sum "
        "(goal <= 1.15 at 4K) | scrot ms | scrot / ours | 400x300 range grab ms |")
    log("|---|---|---|---|---|---|---|---|")
    for size in ["1920x1080", "3840x2160", "7680x4320"]:
        xvfb, env = start_xvfb(size)
        try:
            best = {}
            for r in range(ROUNDS):
                peer = scrot_ms(env)
                best["scrot"] = min(best.get("scrot", 1e9), peer)
                args = ["--benchmark_filter=BM_(BareShmGrab|BareEncode|GrabEncodeWrite|RangeGrab)"]
                b = google_bench(os.path.join(BENCH, "bench_capture"),
                                 (["--paint-root"] if r == 0 else []) + args, env=env)
                for k in ["BM_BareShmGrab", "BM_BareEncode", "BM_GrabEncodeWrite", "BM_RangeGrab"]:
                    best[k] = min(best.get(k, 1e9), ms(b[k]))
            bare = best["BM_BareShmGrab"] + best["BM_BareEncode"]
            full = best["BM_GrabEncodeWrite"]
            log(f"| {size} | {best['BM_BareShmGrab']:.2f} | {best['BM_BareEncode']:.2f} | {full:.2f} | "
                f"{full / bare:.2f} | {best['scrot']:.1f} | {best['scrot'] / full:.1f} | "
                f"{best['BM_RangeGrab']:.2f} |")
        finally:
            end(xvfb)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, all threads


def switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def measure(seconds, program=None, xserver=None):
    t0 = time.monotonic()
    p0 = (cpu_ticks(program), switches(program)) if program else None
    x0 = cpu_ticks(xserver)
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    result = {"x_cpu": (cpu_ticks(xserver) - x0) / CLK_TCK / elapsed * 100}
    if program:
        result["cpu"] = (cpu_ticks(program) - p0[0]) / CLK_TCK / elapsed * 100
        result["wakeups"] = (switches(program) - p0[1]) / elapsed
    return result


def idle_section():
    log(f"\n## 3. Hidden in the tray, idle {IDLE_SECONDS:.0f} s, 50 windows on a 1080p desktop")
    lines = subprocess.run([os.path.join(ROOT, "scripts", "test-desktop"), "start"],
                           env=dict(os.environ, PICTORUM_TEST_DISPLAY="170"),
                           stdout=subprocess.PIPE, text=True, check=True).stdout
    env = dict(os.environ)
    for line in lines.splitlines():
        key, value = line.replace("export ", "").split("=", 1)
        env[key] = value.strip("'")
    desktop_pids = [int(p) for p in env["PICTORUM_DESKTOP_PIDS"].split()]
    b = google_bench(os.path.join(BENCH, "bench_capture"), ["--benchmark_filter=BM_CoveredWindowGrab"], env=env)
    log("Grab of a covered 80x24 xterm: "
        f"{ms(b['BM_CoveredWindowGrab/redirected_for_the_grab']):.1f} ms redirected for the grab (now), "
        f"{ms(b['BM_CoveredWindowGrab/kept_redirected']):.1f} ms kept redirected (before, or under a "
        "compositing manager)")
    xserver = desktop_pids[-1]
    windows, program, owner = [], None, None
    folder = tempfile.mkdtemp(prefix="pictorum-idle-")
    try:
        for i in range(50):
            windows.append(spawn(["xterm", "-geometry", f"40x10+{(i % 10) * 150}+{(i // 10) * 150}",
                                  "-e", "sleep", "3600"], env=env))
        time.sleep(5)
        without = measure(IDLE_SECONDS, xserver=xserver)
        copy = os.path.join(folder, "pictorum")
        shutil.copy(os.path.join(BUILD, "pictorum"), copy)
        program = spawn([copy, "-h"], env=dict(env, QT_QPA_PLATFORM="xcb"))
        time.sleep(8)  # start-up and the first ticks
        quiet = measure(IDLE_SECONDS, program.pid, xserver)
        owner = spawn(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=env, stdin=subprocess.PIPE)
        owner.stdin.write(b"held by another program")
        owner.stdin.close()
        time.sleep(2)
        owned = measure(IDLE_SECONDS, program.pid, xserver)
        log("| case | program CPU % of a core (goal <= 0.05) | wake-ups/s (goal <= 6) | X server CPU % |")
        log("|---|---|---|---|")
        log(f"| 50 windows, program not running | - | - | {without['x_cpu']:.3f} |")
        log(f"| program hidden | {quiet['cpu']:.3f} | {quiet['wakeups']:.1f} | {quiet['x_cpu']:.3f} |")
        log(f"| program hidden, clipboard owned by xclip | {owned['cpu']:.3f} | {owned['wakeups']:.1f} | "
            f"{owned['x_cpu']:.3f} |")
        log("Peer: no other tray screenshot daemon is packaged in Debian; scrot, maim and "
            "import run once per shot and have no idle state.")
    finally:
        for p in [owner, program] + windows:
            if p:
                end(p)
        subprocess.run([os.path.join(ROOT, "scripts", "test-desktop"), "stop"], env=env)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    for tool in ["tjbench", "scrot", "Xvfb", "xterm", "xclip", "taskset"]:
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: run scripts/setup")
    log(f"# Capture cost ({time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} CPUs, "
        f"load {os.getloadavg()[0]:.1f})")
    sections = sys.argv[2:] or ["encoder", "capture", "idle"]
    try:
        if "encoder" in sections:
            encoder_section()
        if "capture" in sections:
            capture_section()
        if "idle" in sections:
            idle_section()
    finally:
        for p in started:
            end(p)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
