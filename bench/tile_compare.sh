#!/bin/bash
# Exports two large synthetic pictures over the same zoom levels with
# tessaryx-tile and with GDAL's gdal2tiles, one after the other, and prints wall
# time, CPU time, how busy the cores were and peak memory of each, with the
# ratios. Both cut the same EPSG:3395 grid: gdal2tiles gets the grid as a tile
# matrix set (tms_WorldMercatorWGS84Quad.json) in a private copy of GDAL's data
# folder.
#
#   (a) map:   a map-like PNG (flat colours, lines), PNG tiles;
#   (b) photo: a noisy photo-like JPEG, JPEG tiles from tessaryx-tile. gdal2tiles
#       of GDAL 3.6 writes PNG or WEBP tiles only, so it writes PNG there.
#
#   bench/tile_compare.sh [path/to/tessaryx-tile]
#
# Below the table, tessaryx-tile's own account of its fastest run (it prints it
# with TESSARYX_STAGE_TIMES set): processor seconds by stage (reading the
# picture, the warp, the lower levels, encoding, writing), and the tile phase's
# wall time, processor time and how busy the cores were meanwhile.
#
# Environment: WIDTH, HEIGHT (picture size, default 8000 x 6000), LEVELS
# (default 7), PROCESSES (gdal2tiles workers, default 2), RESAMPLING
# (gdal2tiles -r, default near), GRID (3395, the default, or 3857: tessaryx-tile
# --grid, gdal2tiles --profile=WorldMercatorWGS84Quad or mercator), RUNS (runs of
# each, default 1; the table shows the fastest), KEEP=1 keeps the work folder, TMPDIR where it goes. Needs
# gdal-bin, python3-gdal, python3-numpy and /usr/bin/time. The pictures are
# generated on every run and never stored in the repository.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
TILE=${1:-${TESSARYX_TILE:-$ROOT/build/cli/tessaryx-tile}}
WIDTH=${WIDTH:-8000}
HEIGHT=${HEIGHT:-6000}
LEVELS=${LEVELS:-7}
PROCESSES=${PROCESSES:-2}
RESAMPLING=${RESAMPLING:-near}
RUNS=${RUNS:-1}
GRID=${GRID:-3395}
case $GRID in
    3395) PROFILE=WorldMercatorWGS84Quad ;;
    3857) PROFILE=mercator ;;
    *) echo "tile_compare: GRID is 3395 or 3857" >&2; exit 2 ;;
esac
CORES=$(nproc)
PY=/usr/bin/python3   # the system python, which has GDAL's bindings

for tool in "$TILE" /usr/bin/time /usr/bin/gdal2tiles.py /usr/bin/gdal_translate; do
    if [ ! -x "$tool" ]; then
        echo "tile_compare: $tool is missing (build tessaryx-tile, install gdal-bin, python3-gdal, time)" >&2
        exit 2
    fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tile_compare.XXXXXX")
if [ "${KEEP:-0}" != 1 ]; then
    trap 'rm -rf "$WORK"' EXIT
fi
echo "work folder: $WORK"

# gdal2tiles reads extra tile matrix sets from GDAL's data folder only.
cp -r /usr/share/gdal "$WORK/gdal-data"
cp "$HERE/tms_WorldMercatorWGS84Quad.json" "$WORK/gdal-data/"

# Pictures and the control points of their four corners (a plain degree grid
# over 4 x 3 degrees near 55 N, on the Krassowsky ellipsoid like the program's points).
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" <<'EOF'
import sys
import numpy as np
from osgeo import gdal

work, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def save(name, driver, bands, options=()):
    mem = gdal.GetDriverByName("MEM").Create("", w, h, 3, gdal.GDT_Byte)
    for i, band in enumerate(bands):
        mem.GetRasterBand(i + 1).WriteArray(band)
        mem.GetRasterBand(i + 1).SetColorInterpretation(gdal.GCI_RedBand + i)
    gdal.GetDriverByName(driver).CreateCopy(f"{work}/{name}", mem, options=list(options))

# Map-like: flat coloured patches drawn at 1/16 of the size and blown up, a
# graticule and a few lines.
rng = np.random.default_rng(1)
sw, sh = (w + 15) // 16, (h + 15) // 16
palette = np.array([[242, 236, 214], [176, 209, 150], [150, 196, 226], [230, 200, 170], [200, 200, 200]], np.uint8)
small = np.zeros((sh, sw), np.uint8)
yy, xx = np.mgrid[0:sh, 0:sw]
for _ in range(60):
    cx, cy = rng.uniform(0, sw), rng.uniform(0, sh)
    rx, ry = rng.uniform(5, sw / 6), rng.uniform(5, sh / 6)
    small[((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2 <= 1] = rng.integers(1, len(palette))
img = palette[np.repeat(np.repeat(small, 16, axis=0), 16, axis=1)[:h, :w]]
img[:, ::500] = 40
img[::500, :] = 40
for k in range(0, h, 997):
    img[k:k + 4, :] = [196, 90, 50]
save("map.png", "PNG", [img[:, :, b] for b in range(3)])
del img

# Photo-like: noise over a smooth gradient, which compresses badly.
grad = (np.linspace(0, 120, w)[None, :] + np.linspace(0, 100, h)[:, None]).astype(np.uint8)
save("photo.jpg", "JPEG", [(grad + rng.integers(0, 135, (h, w), dtype=np.uint8)) for _ in range(3)], ["QUALITY=90"])

with open(f"{work}/points.csv", "w", newline="") as f:
    for x, y, lon, lat in [(0, 0, 36, 57), (w - 1, 0, 40, 57), (0, h - 1, 36, 54), (w - 1, h - 1, 40, 54)]:
        f.write(f"{x},{y},{lon},{lat}\r\n")
EOF

GCPS=()
while IFS=, read -r x y lon lat; do
    GCPS+=(-gcp "$x" "$y" "$lon" "${lat%$'\r'}")
done < "$WORK/points.csv"

# measure NAME OUTFILE COMMAND...: runs the command under /usr/bin/time -v.
measure() {
    local name=$1 stats=$2
    shift 2
    echo "  $name ..."
    if ! /usr/bin/time -v -o "$stats" "$@" > "$stats.log" 2>&1; then
        echo "tile_compare: $name failed:" >&2
        tail -20 "$stats.log" >&2
        exit 1
    fi
}

# field STATS "Label": the value after "Label: " in a /usr/bin/time -v report.
field() { sed -n "s/^[[:space:]]*$2: //p" "$1"; }
seconds() {  # [h:]mm:ss.ss -> seconds
    echo "$1" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }'
}

RESULTS="$WORK/results.txt"
: > "$RESULTS"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for pic in map photo; do
    case $pic in
        map) file=map.png format=png ;;
        photo) file=photo.jpg format=jpeg ;;
    esac
    echo "$pic (${WIDTH} x ${HEIGHT}, $file, $format tiles):"
    gdal_translate -q -of VRT -a_srs '+proj=longlat +ellps=krass +no_defs' "${GCPS[@]}" \
        "$WORK/$file" "$WORK/$pic-gcp.vrt"
    for run in $(seq 1 "$RUNS"); do
        out_t="$WORK/$pic-tessaryx"
        out_g="$WORK/$pic-gdal2tiles"
        rm -rf "$out_t" "$out_g"
        measure tessaryx-tile "$WORK/$pic-t.time" \
            env TESSARYX_STAGE_TIMES=1 "$TILE" -q -p "$WORK/points.csv" -n "$LEVELS" -f "$format" -m '%z/%x/%y' --grid "$GRID" \
            "$WORK/$file" "$out_t"
        maxz=$(ls "$out_t" | sort -n | tail -1)
        minz=$((maxz - LEVELS + 1))
        measure gdal2tiles "$WORK/$pic-g.time" \
            env GDAL_DATA="$WORK/gdal-data" /usr/bin/gdal2tiles.py -q --processes="$PROCESSES" -r "$RESAMPLING" \
            --xyz --profile="$PROFILE" -z "$minz-$maxz" -w none "$WORK/$pic-gcp.vrt" "$out_g"

        for tool in t g; do
            stats="$WORK/$pic-$tool.time"
            outdir=$out_t
            [ $tool = g ] && outdir=$out_g
            wall=$(seconds "$(field "$stats" 'Elapsed (wall clock) time (h:mm:ss or m:ss)')")
            cpu=$(awk -v u="$(field "$stats" 'User time (seconds)')" -v s="$(field "$stats" 'System time (seconds)')" \
                'BEGIN { printf "%.2f", u + s }')
            rss=$(field "$stats" 'Maximum resident set size (kbytes)')
            tiles=$(find "$outdir" -type f \( -name '*.png' -o -name '*.jpg' \) | wc -l)
            bytes=$(find "$outdir" -type f \( -name '*.png' -o -name '*.jpg' \) -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
            echo "$pic $tool $wall $cpu $rss $tiles $minz $maxz $run $bytes" >> "$RESULTS"
        done
        # tessaryx-tile's own account: processor seconds by stage, and the tile phase.
        stages=$(sed -n 's/^stage-times //p' "$WORK/$pic-t.time.log")
        echo "$pic stages $run $stages" >> "$RESULTS"
        common=$(comm -12 <(cd "$out_t" && find . -type f | sed 's/\.[a-z]*$//' | sort) \
                          <(cd "$out_g" && find . -type f -name '*.png' | sed 's/\.[a-z]*$//' | sort) | wc -l)
        echo "$pic common $common" >> "$RESULTS"
    done
    rm -rf "$out_t" "$out_g"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Pictures ${WIDTH} x ${HEIGHT}, ${LEVELS} levels, EPSG:${GRID} grid; gdal2tiles with --processes=${PROCESSES} -r ${RESAMPLING} --profile=${PROFILE}, PNG tiles."
echo "busy: CPU time / (wall time x ${CORES} cores). Peak memory is the largest single process"
echo "(for gdal2tiles its biggest worker or the parent). With RUNS > 1 the fastest run of each is shown."
awk -v cores="$CORES" '
    $2 == "common" { common[$1] = $3; next }
    $2 == "stages" {
        # Kept for the fastest tessaryx-tile run, matched by run number below.
        stageLine[$1, $3] = $0; next
    }
    {
        key = $1 SUBSEP $2
        if (!(key in wall) || $3 < wall[key]) {
            wall[key] = $3; cpu[key] = $4; rss[key] = $5; tiles[key] = $6; bytes[key] = $10; best[key] = $9
        }
        zooms[$1] = $7 "-" $8; pics[$1] = 1
    }
    END {
        printf "%-6s %-14s %8s %8s %6s %10s %7s %7s %9s\n", "", "", "wall s", "CPU s", "busy", "peak MiB", "tiles", "zooms", "tile MB"
        n = split("map photo", order, " ")
        for (i = 1; i <= n; i++) {
            p = order[i]
            if (!(p in pics)) continue
            for (j = 1; j <= 2; j++) {
                t = j == 1 ? "t" : "g"
                printf "%-6s %-14s %8.2f %8.2f %5.0f%% %10.1f %7d %7s %9.2f\n", p, (j == 1 ? "tessaryx-tile" : "gdal2tiles"),
                    wall[p, t], cpu[p, t], 100 * cpu[p, t] / (wall[p, t] * cores), rss[p, t] / 1024, tiles[p, t], zooms[p],
                    bytes[p, t] / 1e6
            }
            printf "%-6s %-14s %8.2f %8.2f %6s %10.2f %15s %9.2f   tiles with the same z/x/y name in both: %d\n", p,
                "ratio tx/g2t", wall[p, "t"] / wall[p, "g"], cpu[p, "t"] / cpu[p, "g"], "", rss[p, "t"] / rss[p, "g"], "",
                (bytes[p, "g"] > 0 ? bytes[p, "t"] / bytes[p, "g"] : 0), common[p]
        }
        printf "\ntessaryx-tile by stage, processor seconds over all threads (its fastest run):\n"
        printf "%-6s %7s %7s %8s %7s %7s   %s\n", "", "read", "warp", "pyramid", "encode", "write", "tile phase: wall s, CPU s, busy of 2 cores"
        for (i = 1; i <= n; i++) {
            p = order[i]
            if (!((p, best[p, "t"]) in stageLine)) continue
            split(stageLine[p, best[p, "t"]], f, " ")
            # f: pic stages run read R warp W pyramid P encode E write X tile-phase-wall TW tile-phase-cpu TC busy B
            printf "%-6s %7.2f %7.2f %8.2f %7.2f %7.2f   %.2f, %.2f, %s\n", p, f[5], f[7], f[9], f[11], f[13], f[15], f[17], f[19]
        }
    }' "$RESULTS"
