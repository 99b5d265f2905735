#!/usr/bin/python3
"""Writes the seed pictures of the picture fuzzer.

    /usr/bin/python3 tests/fuzz/make_picture_seeds.py OUTDIR

One tiny picture for each layout the reader treats apart: every format the
program opens, RGB, RGBA, grey, grey with alpha, palettes (with and without
transparency), 1-bit, 16-bit and floating-point samples, strips and tiles,
and the TIFF compressions. The fuzzer mutates them from there. Needs
python3-gdal (and numpy, which it brings); the result is the same on every run.
"""
import os
import sys

import numpy as np
from osgeo import gdal

W, H = 16, 10


def pattern(bands, dtype=np.uint8, top=255):
    y, x = np.mgrid[0:H, 0:W]
    planes = [((x * 17 + y * 5 + b * 60) % (top + 1)).astype(dtype) for b in range(bands)]
    return planes


def write(outdir, name, driver, planes, options=(), dtype=gdal.GDT_Byte, palette=None,
          alpha_last=False, nbits=None):
    mem = gdal.GetDriverByName("MEM").Create("", W, H, len(planes), dtype)
    for i, plane in enumerate(planes, start=1):
        mem.GetRasterBand(i).WriteArray(plane)
    if palette is not None:
        table = gdal.ColorTable()
        for i, entry in enumerate(palette):
            table.SetColorEntry(i, entry)
        mem.GetRasterBand(1).SetRasterColorTable(table)
    if alpha_last:
        mem.GetRasterBand(len(planes)).SetColorInterpretation(gdal.GCI_AlphaBand)
    options = list(options)
    if nbits:
        options.append("NBITS=%d" % nbits)
    gdal.GetDriverByName(driver).CreateCopy(os.path.join(outdir, name), mem, options=options)
    aux = os.path.join(outdir, name + ".aux.xml")
    if os.path.exists(aux):
        os.remove(aux)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    gdal.UseExceptions()
    gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")
    rgb, rgba, grey = pattern(3), pattern(4), pattern(1)
    palette = [(i * 40 % 256, i * 90 % 256, i * 150 % 256, 255 if i % 3 else 0) for i in range(7)]
    indices = [plane % 7 for plane in pattern(1)]

    write(outdir, "rgb.png", "PNG", rgb)
    write(outdir, "rgba.png", "PNG", rgba, alpha_last=True)
    write(outdir, "grey_alpha.png", "PNG", pattern(2), alpha_last=True)
    write(outdir, "palette.png", "PNG", indices, palette=palette)
    write(outdir, "grey16.png", "PNG", pattern(1, np.uint16, 65535), dtype=gdal.GDT_UInt16)
    write(outdir, "bits1.png", "PNG", [plane % 2 for plane in grey], nbits=1)
    write(outdir, "rgb.jpg", "JPEG", rgb, options=["QUALITY=50"])
    write(outdir, "grey.jpg", "JPEG", grey, options=["QUALITY=50", "PROGRESSIVE=YES"])
    write(outdir, "palette.gif", "GIF", indices, palette=palette)
    write(outdir, "interlaced.gif", "GIF", indices, palette=palette[:4], options=["INTERLACING=YES"])
    write(outdir, "rgb.bmp", "BMP", rgb)
    write(outdir, "palette.bmp", "BMP", indices, palette=[e[:3] + (255,) for e in palette])
    write(outdir, "strips.tif", "GTiff", rgb, options=["PHOTOMETRIC=RGB", "BLOCKYSIZE=3"])
    write(outdir, "tiles_lzw_rgba.tif", "GTiff", rgba, alpha_last=True,
          options=["PHOTOMETRIC=RGB", "ALPHA=YES", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=LZW", "PREDICTOR=2"])
    write(outdir, "deflate_grey16.tif", "GTiff", pattern(1, np.uint16, 65535), dtype=gdal.GDT_UInt16,
          options=["COMPRESS=DEFLATE"])
    write(outdir, "jpeg_ycbcr.tif", "GTiff", rgb, options=["COMPRESS=JPEG", "PHOTOMETRIC=YCBCR"])
    write(outdir, "palette_packbits.tif", "GTiff", indices, palette=palette, options=["COMPRESS=PACKBITS"])
    write(outdir, "bits1.tif", "GTiff", [plane % 2 for plane in grey], nbits=1, options=["COMPRESS=CCITTFAX4"])
    write(outdir, "float32_band_planes.tif", "GTiff", [p.astype(np.float32) / 7 for p in rgb],
          dtype=gdal.GDT_Float32, options=["INTERLEAVE=BAND", "COMPRESS=LZW", "PREDICTOR=3"])
    write(outdir, "five_bands.tif", "GTiff", pattern(5), options=["PHOTOMETRIC=MINISBLACK"])


if __name__ == "__main__":
    main()
