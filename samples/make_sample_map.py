#!/usr/bin/python3
"""Draws the sample "scanned map" and its point files.

The picture is a plain latitude/longitude map (equal degrees per pixel across
and down, as many old sheets are) of a made-up stretch of land: paper
background, forests, lakes, a river, roads, and a graticule every quarter
degree with its labels. The point files tie five graticule crossings to their
longitude and latitude, so that the sample exports without any clicking.

    /usr/bin/python3 samples/make_sample_map.py [OUTDIR]

Needs python3-gdal (and numpy, which it brings). Writes sample-map.png,
sample-map.csv and sample-map.txt into OUTDIR (default: this script's folder).
The result is the same on every run.
"""
import os
import sys

import numpy as np
from osgeo import gdal

WIDTH, HEIGHT = 1200, 800
LON0, LON1 = 37.0, 38.5   # left and right edges
LAT0, LAT1 = 56.0625, 55.4375   # top and bottom edges
STEP = 0.25               # graticule step, degrees

PAPER = (242, 236, 214)
FOREST = (176, 209, 150)
WATER = (150, 196, 226)
RIVER = (70, 130, 200)
ROAD = (196, 90, 50)
GRID = (40, 40, 40)
INK = (20, 20, 20)


def lon_to_x(lon):
    return (lon - LON0) / (LON1 - LON0) * WIDTH


def lat_to_y(lat):
    return (LAT0 - lat) / (LAT0 - LAT1) * HEIGHT


# 5 x 7 glyphs for the graticule labels.
GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    "°": ["01100", "10010", "10010", "01100", "00000", "00000", "00000"],
}


def draw_text(img, x, y, text, color, scale=2):
    for ch in text:
        rows = GLYPHS[ch]
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                if bit == "1":
                    img[y + r * scale:y + (r + 1) * scale, x + c * scale:x + (c + 1) * scale] = color
        x += 6 * scale


def fill_ellipse(img, cx, cy, rx, ry, color, wobble=0.0, seed=0):
    yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH]
    angle = np.arctan2(yy - cy, xx - cx)
    rng = np.random.default_rng(seed)
    phases = rng.uniform(0, 2 * np.pi, 3)
    r = 1 + wobble * (np.sin(3 * angle + phases[0]) + 0.5 * np.sin(5 * angle + phases[1])
                      + 0.3 * np.sin(7 * angle + phases[2]))
    inside = ((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2 <= r ** 2
    img[inside] = color


def draw_polyline(img, points, color, width):
    half = width / 2.0
    yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy or 1.0
        t = np.clip(((xx - x0) * dx + (yy - y0) * dy) / length2, 0, 1)
        dist2 = (xx - (x0 + t * dx)) ** 2 + (yy - (y0 + t * dy)) ** 2
        img[dist2 <= half * half] = color


def make_picture():
    img = np.empty((HEIGHT, WIDTH, 3), dtype=np.uint8)
    img[:] = PAPER
    # forests and lakes
    for i, (cx, cy, rx, ry) in enumerate([(230, 180, 150, 90), (880, 560, 200, 120),
                                          (520, 640, 110, 70), (1010, 150, 120, 100)]):
        fill_ellipse(img, cx, cy, rx, ry, FOREST, wobble=0.15, seed=i)
    fill_ellipse(img, 640, 300, 90, 55, WATER, wobble=0.1, seed=10)
    fill_ellipse(img, 330, 520, 50, 35, WATER, wobble=0.1, seed=11)
    # a river winding from the north-west to the south-east
    xs = np.linspace(0, WIDTH, 40)
    river = [(x, 120 + x * 0.45 + 45 * np.sin(x / 90.0)) for x in xs]
    draw_polyline(img, river, RIVER, 5)
    # roads
    draw_polyline(img, [(0, 700), (300, 600), (600, 420), (900, 380), (1200, 250)], ROAD, 4)
    draw_polyline(img, [(450, 0), (480, 300), (560, 500), (600, 800)], ROAD, 3)
    # graticule with labels
    lon = LON0 + STEP
    while lon < LON1 - 1e-9:
        x = int(round(lon_to_x(lon)))
        img[:, x:x + 1] = GRID
        draw_text(img, x + 4, 6, "%.2f°" % lon, INK)
        lon += STEP
    lat = 55.5
    while lat < LAT0 - 1e-9:
        y = int(round(lat_to_y(lat)))
        img[y:y + 1, :] = GRID
        draw_text(img, 6, y + 4, "%.2f°" % lat, INK)
        lat += STEP
    # a frame line around the sheet, as printed maps have
    img[0:2, :] = GRID
    img[-2:, :] = GRID
    img[:, 0:2] = GRID
    img[:, -2:] = GRID
    return img


def control_points():
    crossings = [(37.25, 56.0), (38.25, 56.0), (37.25, 55.5), (38.25, 55.5), (37.75, 55.75)]
    return [(int(round(lon_to_x(lon))), int(round(lat_to_y(lat))), lon, lat) for lon, lat in crossings]


def write_png(img, path):
    mem = gdal.GetDriverByName("MEM").Create("", WIDTH, HEIGHT, 3, gdal.GDT_Byte)
    for band in range(3):
        mem.GetRasterBand(band + 1).WriteArray(img[:, :, band])
    gdal.GetDriverByName("PNG").CreateCopy(path, mem, options=["ZLEVEL=9"])
    aux = path + ".aux.xml"
    if os.path.exists(aux):
        os.remove(aux)


def number(v):
    return ("%.15g" % v)


def write_points(points, csv_path, txt_path):
    with open(csv_path, "w", newline="") as f:
        for x, y, lon, lat in points:
            f.write("%d,%d,%s,%s\r\n" % (x, y, number(lon), number(lat)))
    with open(txt_path, "w", newline="") as f:
        for i, (x, y, lon, lat) in enumerate(points):
            f.write("[GCP%d]\r\nPixel=%d\r\nLine=%d\r\nX=%s\r\nY=%s\r\n" % (i, x, y, number(lon), number(lat)))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    write_png(make_picture(), os.path.join(out, "sample-map.png"))
    write_points(control_points(), os.path.join(out, "sample-map.csv"), os.path.join(out, "sample-map.txt"))


if __name__ == "__main__":
    main()
