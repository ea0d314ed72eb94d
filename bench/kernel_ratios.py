#!/usr/bin/env python3
"""Runs kernels_bench and prints each kernel beside the plain reads of the same bytes.

Usage: kernel_ratios.py path/to/kernels_bench [extra benchmark flags]

`read` sums the 64-bit words of the same strings (plain scalar loop), `scan` runs memchr over
them (the C library's vectorised scan); a ratio is kernel time / read time. Sparkle composition
is also shown as a multiple of its random offsets and of the generator's words for the same vector.
"""
import json
import subprocess
import sys

PATHS = {0: "reference", 1: "swar", 2: "avx2", 3: "avx512"}


def main():
    binary, *flags = sys.argv[1:]
    out = subprocess.run([binary, "--benchmark_format=json", *flags], check=True,
                         capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        times[name] = b["real_time"] if b["time_unit"] == "ns" else b["real_time"] * 1000
    rows = []
    for name, ns in times.items():
        kind, *args = name.split("/")
        args = [int(a) for a in args]
        if kind in ("Read", "Scan"):
            continue
        model = args[0]
        if kind == "Overlap":
            label, strings = f"overlap ({PATHS[args[1]]})", 2
        elif kind == "Power":
            label, strings = f"power ({PATHS[args[1]]})", 1
        elif kind in ("SparkleCompose", "RandomOffsets", "Draw"):
            label = {"SparkleCompose": "sparkle compose", "RandomOffsets": "random offsets",
                     "Draw": "generator words"}[kind]
            strings = 1
        elif kind == "Bind":
            label, strings = f"bind {args[1]} ({PATHS[args[2]]})", args[1]
        else:
            label, strings = kind.lower(), 1
        read, scan = times[f"Read/{model}/{strings}"], times[f"Scan/{model}/{strings}"]
        rows.append((model, label, ns, read, ns / read, scan, ns / scan))
    for model in range(1, 6):
        compose = times.get(f"SparkleCompose/{model}")
        offsets, draw = times.get(f"RandomOffsets/{model}"), times.get(f"Draw/{model}")
        if compose and offsets and draw:
            print(f"model {model}: Sparkle composition {compose:.0f} ns = {compose / offsets:.2f} × its "
                  f"random offsets ({offsets:.0f} ns) = {compose / draw:.2f} × the generator's words "
                  f"({draw:.0f} ns)")
    print()
    print("| model | kernel | ns | read ns | × read | scan ns | × scan |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for model, label, ns, read, r1, scan, r2 in sorted(rows, key=lambda r: (r[0], r[1])):
        print(f"| {model} | {label} | {ns:.0f} | {read:.0f} | {r1:.2f} | {scan:.0f} | {r2:.2f} |")


if __name__ == "__main__":
    main()
