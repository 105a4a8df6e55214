#!/usr/bin/env python3
"""Capture cost in one run, each figure beside its goal and its peer.

  bench/capture_cost.py [build folder]      (default: build/)

1. The encoder against tjbench (libjpeg-turbo) on the same pictures, on 1,
   2 and 4 cores (taskset), at 1920x1080 and 3840x2160.
2. Grab + encode + write against scrot on Xvfb screens of 1080p, 4K and 8K
   (started here), with the bare shared-memory grab and the bare encode.
3. The hidden program idle for PICTORUM_IDLE_SECONDS (60) on a 1080p test
   desktop with 50 windows, two hotkeys assigned and the clipboard owned by
   another program: its CPU and wake-ups (every thread, perf stat) beside
   flameshot's daemon in the same window.
4. Started from its own folder holding 10,000 snapshots against an empty
   one: CPU per capture and start-up RSS.

  bench/capture_cost.py BUILD [encoder|capture|idle|folder ...]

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
                                 [f"--benchmark_filter=BM_(EncodeDesktop|AgainstTurboJpeg)/{name}",
                                  "--benchmark_min_time=1"], cpus=cpus)
                mps = w * h / ms(b[f"BM_EncodeDesktop/{name}"]) / 1e3
                best[(name, cpus)] = max(best.get((name, cpus), 0), mps)
                # TurboJPEG on one thread and ours in turn in each iteration.
                inturn = b[f"BM_AgainstTurboJpeg/{name}"]["ratio"]
                best[(name, cpus, "inturn")] = max(best.get((name, cpus, "inturn"), 0), inturn)
    log("| picture | cores | ours MP/s | tjbench 1 core MP/s | ratio | ratio in turn with TurboJPEG | goal |")
    log("|---|---|---|---|---|---|---|")
    goals = {0: "-", 1: ">= 1.8", 2: ">= 2.8"}
    for name in sizes:
        tj = best[(name, "tj")]
        for i, cpus in enumerate(CPU_SETS):
            n = len(range(int(cpus.split("-")[0]), int(cpus.split("-")[-1]) + 1))
            ours = best[(name, cpus)]
            log(f"| {name} | {n} ({cpus}) | {ours:.0f} | {tj:.0f} | {ours / tj:.2f} | "
                f"{best[(name, cpus, 'inturn')]:.2f} | {goals.get(i, '-')} |")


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


def perf_counts(pids, seconds):
    """Task clock (ms) and context switches of every thread of each process
    (those started meanwhile too) over seconds, by perf stat."""
    if not shutil.which("perf"):
        return None
    out = {}
    runs = {pid: subprocess.Popen(["perf", "stat", "-x", ",", "-e", "task-clock,context-switches",
                                   "-p", str(pid), "--", "sleep", str(seconds)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            for pid in pids}
    for pid, run in runs.items():
        _, err = run.communicate()
        values = {}
        for line in err.splitlines():
            parts = line.split(",")
            if len(parts) > 2 and parts[2] in ("task-clock", "context-switches"):
                try:
                    values[parts[2]] = float(parts[0])
                except ValueError:
                    pass
        out[pid] = values
    return out


def start_desktop(display, size="1920x1080x24"):
    lines = subprocess.run([os.path.join(ROOT, "scripts", "test-desktop"), "start"],
                           env=dict(os.environ, PICTORUM_TEST_DISPLAY=str(display),
                                    PICTORUM_TEST_SCREEN=size),
                           stdout=subprocess.PIPE, text=True, check=True).stdout
    env = dict(os.environ)
    for line in lines.splitlines():
        key, value = line.replace("export ", "").split("=", 1)
        env[key] = value.strip("'")
    return env


def stop_desktop(env):
    subprocess.run([os.path.join(ROOT, "scripts", "test-desktop"), "stop"], env=env)


def program_copy(folder, ini_lines):
    """The program copied into folder (portable: its settings beside it)."""
    copy = os.path.join(folder, "pictorum")
    shutil.copy(os.path.join(BUILD, "pictorum"), copy)
    with open(copy + ".ini", "w") as f:
        f.write("\n".join(ini_lines) + "\n")
    return copy


def program_env(env, folder):
    e = dict(env, QT_QPA_PLATFORM="xcb", XDG_DATA_HOME=os.path.join(folder, "data"),
             XDG_CONFIG_HOME=os.path.join(folder, "config"))
    for name in ["PICTORUM_SITE_URL", "PICTORUM_IMAGESHACK_URL", "PICTORUM_KARTINEX_URL", "PICTORUM_UPDATE_URL"]:
        e[name] = ""
    return e


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def idle_section():
    log(f"\n## 3. Hidden in the tray, idle {IDLE_SECONDS:.0f} s: two hotkeys assigned, the clipboard "
        "owned by another program, 50 windows on a 1080p desktop; beside flameshot's daemon")
    if not shutil.which("flameshot"):
        log("flameshot is missing (apt-get install flameshot, for this benchmark only): skipped")
        return
    env = start_desktop(170)
    windows, ours, peer, owner = [], None, None, None
    folder = tempfile.mkdtemp(prefix="pictorum-idle-")
    try:
        for i in range(50):
            windows.append(spawn(["xterm", "-geometry", f"40x10+{(i % 10) * 150}+{(i // 10) * 150}",
                                  "-e", "sleep", "3600"], env=env))
        owner = spawn(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=env, stdin=subprocess.PIPE)
        owner.stdin.write(b"held by another program")
        owner.stdin.close()
        copy = program_copy(folder, ["[Main]", "ClearClipboardOnLoad=0", "[Updates]", "Auto=0",
                                     "[HotKeys]", f"Desktop={0xC044}", f"Range={0xC052}"])
        ours = spawn([copy, "-h"], env=program_env(env, folder))
        home = os.path.join(folder, "flameshot-home")
        os.makedirs(home)
        peer = spawn(["flameshot"], env=dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                             QT_QPA_PLATFORM="xcb"))
        time.sleep(10)  # start-up, the first tick, the daemon's own start
        t0 = time.monotonic()
        before = {p.pid: (cpu_ticks(p.pid), switches(p.pid)) for p in (ours, peer)}
        counts = perf_counts([ours.pid, peer.pid], IDLE_SECONDS)
        if counts is None:
            time.sleep(IDLE_SECONDS)
        elapsed = time.monotonic() - t0
        log("| program | CPU % of a core (goal <= 0.01) | wake-ups/s, every thread (goal <= 0.5) | "
            "threads alive | /proc: CPU % (ticks), switches/s of live threads |")
        log("|---|---|---|---|---|")
        for name, p in (("pictorum", ours), ("flameshot daemon", peer)):
            ticks, sw = before[p.pid]
            proc_cpu = (cpu_ticks(p.pid) - ticks) / CLK_TCK / elapsed * 100
            proc_sw = (switches(p.pid) - sw) / elapsed
            threads = len(os.listdir(f"/proc/{p.pid}/task"))
            if counts and counts.get(p.pid):
                c = counts[p.pid]
                cpu = c.get("task-clock", 0) / 1e3 / IDLE_SECONDS * 100
                wake = c.get("context-switches", 0) / IDLE_SECONDS
                log(f"| {name} | {cpu:.4f} | {wake:.2f} | {threads} | {proc_cpu:.3f}, {proc_sw:.2f} |")
            else:
                log(f"| {name} | - | - | {threads} | {proc_cpu:.3f}, {proc_sw:.2f} |")
        log("(perf stat -e task-clock,context-switches -p PID over the window: every thread of the "
            "process; the /proc columns count clock ticks and only the threads alive at the end)")
    finally:
        for p in [owner, ours, peer] + windows:
            if p:
                end(p)
        stop_desktop(env)
        shutil.rmtree(folder, ignore_errors=True)


def full_folder_section():
    presses = int(os.environ.get("PICTORUM_FULL_FOLDER_PRESSES", "10"))
    files = int(os.environ.get("PICTORUM_FULL_FOLDER_FILES", "10000"))
    log(f"\n## 4. Started from its own folder, which is the snapshot folder: {files} files there "
        f"against none ({presses} desktop captures each, 1080p, in turn)")
    env = start_desktop(171)
    try:
        result = {}
        for _ in range(ROUNDS):
            for case in ("empty", "full"):
                folder = tempfile.mkdtemp(prefix=f"pictorum-{case}-")
                try:
                    if case == "full":
                        for i in range(files):
                            with open(os.path.join(folder, f"{i}.jpg"), "wb") as f:
                                f.write(b"\xff\xd8\xff\xd9")
                    copy = program_copy(folder, ["[Main]", "ClearClipboardOnLoad=0", "[Updates]", "Auto=0",
                                                 "[Methods]", "ClipBoard=0", "[HotKeys]", f"Desktop={0xC044}"])
                    p = spawn([copy, "-h"], cwd=folder, env=program_env(env, folder))
                    time.sleep(8)  # start-up and the first tick
                    rss = rss_kb(p.pid)
                    ticks0 = cpu_ticks(p.pid)
                    made = 0
                    for _ in range(presses):
                        n = len(os.listdir(folder))
                        subprocess.run(["xdotool", "key", "ctrl+alt+d"], env=env)
                        for _ in range(200):
                            if len(os.listdir(folder)) > n:
                                made += 1
                                break
                            time.sleep(0.01)
                        time.sleep(0.5)
                    time.sleep(1)  # what the captures left running ends
                    cpu_ms = (cpu_ticks(p.pid) - ticks0) / CLK_TCK * 1e3 / max(made, 1)
                    end(p)
                    best = result.get(case)
                    if not best or cpu_ms < best[0]:
                        result[case] = (cpu_ms, rss, made)
                finally:
                    shutil.rmtree(folder, ignore_errors=True)
        e, f = result["empty"], result["full"]
        log("| folder | CPU per capture ms | start-up RSS MB | captures made |")
        log("|---|---|---|---|")
        log(f"| empty | {e[0]:.1f} | {e[1] / 1024:.1f} | {e[2]} |")
        log(f"| {files} files | {f[0]:.1f} | {f[1] / 1024:.1f} | {f[2]} |")
        log(f"Ratio full / empty: CPU {f[0] / max(e[0], 0.01):.2f} (goal <= 1.2), "
            f"RSS {(f[1] - e[1]) / 1024:+.1f} MB (goal within 5)")
    finally:
        stop_desktop(env)


def main():
    for tool in ["tjbench", "scrot", "Xvfb", "xterm", "xclip", "taskset", "xdotool"]:
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: run scripts/setup")
    log(f"# Capture cost ({time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} CPUs, "
        f"load {os.getloadavg()[0]:.1f})")
    sections = sys.argv[2:] or ["encoder", "capture", "idle", "folder"]
    try:
        if "encoder" in sections:
            encoder_section()
        if "capture" in sections:
            capture_section()
        if "idle" in sections:
            idle_section()
        if "folder" in sections:
            full_folder_section()
    finally:
        for p in started:
            end(p)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
