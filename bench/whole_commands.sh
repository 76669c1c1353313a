#!/usr/bin/env bash
# Whole commands on a 12 MP photograph, against ImageMagick's own decode +
# encode of the same file (`convert in.jpg out.jpg`), measured in the same run:
#   - `velumbra-cli apply --effect 400|401|402 in.jpg -o out.jpg` with JPEG read
#     and written straight through libjpeg-turbo, and the same with
#     VELUMBRA_JPEG_VIA_QT=1 (through Qt's plugin, as before);
#   - `velumbra-cli crop` of the whole picture: reading and writing alone;
#   - 401 from PNG to PNG, beside ImageMagick's PNG decode + encode.
# With `effects` as the third argument it runs instead every effect of
# `velumbra-cli list` at its defaults (--seed 3), JPEG in and out.
# The commands run in rounds, each once per round in turn, so that a load
# that comes and goes on a shared machine touches them all alike. Prints the
# medians of wall time and of CPU time (user + system, the figure a busy
# machine disturbs least), each as a ratio to the ImageMagick JPEG reference,
# and each command's peak memory (largest resident size over the rounds), also
# as a multiple of the picture's size in memory (4 bytes a pixel).
#
# Usage: bench/whole_commands.sh [build-dir] [rounds] [effects]
# The photograph: $VELUMBRA_BENCH_PHOTO, else Debian's mate-backgrounds
# elephants when installed, else the built-in sample photograph; scaled to 12 MP.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-7}
set_of_commands=${3:-photolab}
cli=$build/velumbra-cli
for tool in convert identify python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

photo=${VELUMBRA_BENCH_PHOTO:-/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg}
if [ -f "$photo" ]; then
  convert "$photo" -resize '4000x3000!' -quality 92 "$work/in.jpg"
else
  photo=$here/resources/DefaultImage.jpg
  convert "$photo" -resize '2828x4243!' -quality 92 "$work/in.jpg"
fi
convert "$work/in.jpg" "$work/in.png"
size=$(identify -format '%w,%h' "$work/in.jpg")
echo "photograph: $photo at ${size/,/ × } ($(stat -c %s "$work/in.jpg") bytes as JPEG), $rounds rounds"

cd "$work"
CLI=$cli SIZE=$size ROUNDS=$rounds SET=$set_of_commands python3 - <<'EOF'
import os, re, statistics, subprocess, time

cli, rounds = os.environ["CLI"], int(os.environ["ROUNDS"])
w, h = os.environ["SIZE"].split(",")
qt = {"VELUMBRA_JPEG_VIA_QT": "1"}
commands = [("ImageMagick JPEG decode + encode", ["convert", "in.jpg", "im.jpg"], {})]
if os.environ["SET"] == "effects":
    listing = subprocess.run([cli, "list"], capture_output=True, text=True, check=True).stdout
    for number, name in re.findall(r"^(\d+)\s+(.+)$", listing, re.M):
        commands.append((f"{number} {name}", [cli, "apply", "--effect", number, "--seed", "3", "in.jpg", "-o", f"out{number}.jpg"], {}))
else:
    commands += [(f"crop (read + write only), {way}", [cli, "crop", "--rect", f"0,0,{w},{h}", "in.jpg", "-o", "crop.jpg"], env)
                 for way, env in (("direct", {}), ("Qt plugin", qt))]
    for e in ("400", "401", "402"):
        commands += [(f"{e} JPEG, {way}", [cli, "apply", "--effect", e, "in.jpg", "-o", f"out{e}.jpg"], env)
                     for way, env in (("direct", {}), ("Qt plugin", qt))]
    commands += [("ImageMagick PNG decode + encode", ["convert", "in.png", "im.png"], {}),
                 ("401 PNG", [cli, "apply", "--effect", "401", "in.png", "-o", "out401.png"], {})]
picture_bytes = 4 * int(w) * int(h)

def run(argv, extra):
    env = dict(os.environ, **extra)
    start = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"failed: {' '.join(argv)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024

if os.environ["SET"] != "effects":  # the effects take long enough to warm up on their own
    for name, argv, env in commands:  # warm the caches once
        run(argv, env)
times = {name: [] for name, _, _ in commands}
for _ in range(rounds):
    for name, argv, env in commands:
        times[name].append(run(argv, env))

def medians(name):
    return (statistics.median(t[0] for t in times[name]), statistics.median(t[1] for t in times[name]))

ref_wall, ref_cpu = medians(commands[0][0])
print("| command | wall (median) | ratio | CPU (median) | ratio | peak memory | × picture |")
print("|---|---|---|---|---|---|---|")
for name, _, _ in commands:
    wall, cpu = medians(name)
    peak = max(t[2] for t in times[name])
    print(f"| {name} | {wall * 1000:.0f} ms | {wall / ref_wall:.2f} × | {cpu * 1000:.0f} ms | {cpu / ref_cpu:.2f} × "
          f"| {peak / 2**20:.0f} MiB | {peak / picture_bytes:.1f} |")
EOF
