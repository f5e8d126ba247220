#!/usr/bin/env python3
"""Turns the runs in time.csv and rss.csv into medians, ratios and goals.

Prints the table and writes summary.csv and results.json beside the inputs.
A missed goal is reported, not treated as a failure.
"""
import argparse
import csv
import json
import os
import statistics
import sys

PEERS = ["tftp-hpa", "atftp", "curl"]
RSS_LIMIT_KB = 4 * 1024


def load(path, fields):
    runs = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            entry = runs.setdefault(row["case"], {k: [] for k in fields + ["round"]})
            for k in fields:
                entry[k].append(float(row[k]))
            entry["round"].append(int(row["round"]))
    return runs


def per_round(runs, name, metric):
    r = runs[name]
    if metric == "cpu_s":
        values = [u + s for u, s in zip(r["user_s"], r["sys_s"])]
    else:
        values = r[metric]
    return dict(zip(r["round"], values))


def size_text(n):
    if n % (1024 * 1024) == 0:
        return "%d MiB" % (n // (1024 * 1024))
    if n % 1024 == 0:
        return "%d KiB" % (n // 1024)
    return "%d B" % n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--rounds", type=int, required=True)
    ap.add_argument("--small", type=int, required=True)
    ap.add_argument("--large", type=int, required=True)
    ap.add_argument("--plugins", default="")
    ap.add_argument("--variants", default="")
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    plugins = args.plugins.split()

    time_runs = load(os.path.join(args.out, "time.csv"), ["wall_s", "user_s", "sys_s"])
    rss_runs = load(os.path.join(args.out, "rss.csv"), ["hwm_kb"])
    med = {}
    for name, r in time_runs.items():
        cpu = [u + s for u, s in zip(r["user_s"], r["sys_s"])]
        med[name] = {
            "runs": len(r["wall_s"]),
            "wall_s": statistics.median(r["wall_s"]),
            "cpu_s": statistics.median(cpu),
            "user_s": statistics.median(r["user_s"]),
            "sys_s": statistics.median(r["sys_s"]),
        }
    for name, r in rss_runs.items():
        med.setdefault(name, {})["peak_rss_kb"] = max(r["hwm_kb"])

    comparisons = []
    lines = []

    def compare(subject, reference, metric, goal=None, label=None):
        if subject not in med or reference not in med:
            return None
        s, r = med[subject][metric], med[reference][metric]
        # Cases that ran in the same round saw the same machine: the median of
        # their per-round ratios is steadier than the ratio of two medians.
        a, b = per_round(time_runs, subject, metric), per_round(time_runs, reference, metric)
        paired = [a[k] / b[k] for k in a if k in b and b[k] > 0]
        ratio = statistics.median(paired) if paired else float("inf")
        entry = {
            "label": label or subject,
            "subject": subject,
            "reference": reference,
            "metric": metric,
            "subject_median": s,
            "reference_median": r,
            "ratio": ratio,
            "ratio_of_medians": s / r if r > 0 else None,
            "goal_max_ratio": goal,
            "met": None if goal is None else ratio <= goal,
        }
        comparisons.append(entry)
        return entry

    def verdict(e):
        if e is None or e["met"] is None:
            return ""
        return "<= %.2fx %s" % (e["goal_max_ratio"], "met" if e["met"] else "MISSED")

    out = lines.append
    mode = "quick mode, figures indicative only" if args.quick else "full mode"
    out("Benchmark (%s): medians of %d runs, run side by side in rounds" % (mode, args.rounds))
    out("ratios: median over rounds of (case / reference in the same round)")
    out("")

    # TFTP
    out("belrask against peer clients and the lock-step floor; tftpd-hpa on loopback, "
        "512-byte blocks, output to /dev/null")
    out("%-8s %-10s %10s %10s %10s %10s" % ("file", "client", "wall s", "cpu s",
                                            "wall/floor", "cpu/floor"))
    for key, size in (("small", args.small), ("large", args.large)):
        floor = "tftp.%s.floor" % key
        for client in ["belrask"] + PEERS + ["floor", "floor-spin"]:
            name = "tftp.%s.%s" % (key, client)
            if name not in med:
                continue
            goal = 1.25 if (client == "belrask" and key == "large") else None

            w = compare(name, floor, "wall_s", goal)
            c = compare(name, floor, "cpu_s")
            out("%-8s %-10s %10.4f %10.4f %9.2fx %9.2fx  %s" % (
                size_text(size), client, med[name]["wall_s"], med[name]["cpu_s"],
                w["ratio"], c["ratio"], verdict(w)))
        bel = "tftp.%s.belrask" % key
        peers = ["tftp.%s.%s" % (key, p) for p in PEERS if "tftp.%s.%s" % (key, p) in med]
        if bel in med and peers:
            fastest = min(peers, key=lambda n: med[n]["wall_s"])
            goal = 0.95 if key == "large" else None
            e = compare(bel, fastest, "wall_s", goal,
                        label="belrask vs fastest peer, %s" % size_text(size))
            out("%-8s belrask against the fastest peer (%s): %.2fx  %s" % (
                size_text(size), fastest.split(".")[-1], e["ratio"], verdict(e)))
            compare(bel, fastest, "cpu_s", label="belrask vs fastest peer, cpu, %s" % size_text(size))
    if any(k.endswith(".floor-spin") for k in med):
        out("floor-spin: the floor client polling without blocking for up to 50 us before each "
            "blocking recv")
    out("")

    out("Plugins against the floor they cannot avoid")
    out("%-30s %9s %9s %7s %-16s %11s %7s" % ("case", "wall s", "floor s", "ratio", "goal",
                                            "floor+exec", "ratio"))
    for name, text, floortext in (
        ("quorlane", "quorlane -w 10% -c 5%", "5 x sh -c 'sysctl | cut'"),
        ("vintrel.1", "vintrel-scripted, 1 disk", "1 x smartctl stand-in"),
        ("vintrel.8", "vintrel-scripted, 8 disks", "8 x smartctl stand-in"),
    ):
        e = compare(name, name + ".floor", "wall_s", 1.10)
        if e is None:
            continue
        x = compare(name, name + ".floor-exec", "wall_s")
        out("%-30s %9.4f %9.4f %6.2fx %-16s %11.4f %6.2fx   (floor: %s)" % (
            text, e["subject_median"], e["reference_median"], e["ratio"], verdict(e),
            x["reference_median"] if x else float("nan"), x["ratio"] if x else float("nan"),
            floortext))
        compare(name, name + ".floor", "cpu_s")
        compare(name + ".floor-exec", name + ".floor", "wall_s")
    out("floor+exec: the floor plus one start of the static one-line program, the least "
        "that a process of its own adds")
    out("")

    out("Start-up: -V against a static C program that prints one line")
    out("%-34s %10s %10s %8s" % ("program", "wall s", "hello s", "ratio"))
    for p in plugins:
        e = compare("startup." + p, "startup.hello", "wall_s")
        if e:
            out("%-34s %10.5f %10.5f %7.2fx" % (p + " -V", e["subject_median"],
                                                 e["reference_median"], e["ratio"]))
    out("")

    out("Peak resident memory of the process itself (VmHWM at exit, max of runs)")
    goals_rss = []
    rss_rows = [("tftp.large.belrask", "belrask fetching %s" % size_text(args.large), True),
                ("quorlane", "quorlane", True),
                ("vintrel.1", "vintrel-scripted, 1 disk", True),
                ("vintrel.8", "vintrel-scripted, 8 disks", True)]
    rss_rows += [("startup." + p, p + " -V", True) for p in plugins]
    rss_rows += [("startup.hello", "static one-line C program", False),
                 ("tftp.large.floor", "lock-step floor client", False)]
    rss_rows += [("tftp.large." + p, p, False) for p in PEERS]
    for name, text, is_plugin in rss_rows:
        if name not in med or "peak_rss_kb" not in med[name]:
            continue
        kb = med[name]["peak_rss_kb"]
        v = ""
        if is_plugin:
            met = kb <= RSS_LIMIT_KB
            goals_rss.append({"label": "peak RSS " + text, "case": name, "peak_rss_kb": kb,
                              "goal_max_kb": RSS_LIMIT_KB, "met": met})
            v = "<= 4 MiB %s" % ("met" if met else "MISSED")
        out("%-34s %8.2f MiB  %s" % (text, kb / 1024.0, v))
    out("")

    variants = args.variants.split()
    if variants:
        out("The same plugins linked differently (figures only; the goals apply to the plain build)")
        out("%-18s %-30s %10s %10s %8s" % ("linking", "case", "median", "reference", "ratio"))
        large = "tftp.large."
        for v in variants:
            p = v + "."
            peers = [large + x for x in PEERS if large + x in med]
            fastest = min(peers, key=lambda n: med[n]["wall_s"]) if peers else None
            rows = [(p + large + "belrask", large + "floor", 1.25, "belrask %s / floor" % size_text(args.large)),
                    (p + large + "belrask", fastest, 0.95, "belrask %s / %s" % (size_text(args.large), (fastest or "").split(".")[-1])),
                    (p + "quorlane", "quorlane.floor", 1.10, "quorlane / floor"),
                    (p + "vintrel.1", "vintrel.1.floor", 1.10, "vintrel 1 disk / floor"),
                    (p + "vintrel.8", "vintrel.8.floor", 1.10, "vintrel 8 disks / floor"),
                    (p + "quorlane", "quorlane.floor-exec", None, "quorlane / floor+exec"),
                    (p + "vintrel.1", "vintrel.1.floor-exec", None, "vintrel 1 disk / floor+exec"),
                    (p + "vintrel.8", "vintrel.8.floor-exec", None, "vintrel 8 disks / floor+exec")]
            rows += [(p + "startup." + q, "startup.hello", None, q + " -V / static hello") for q in plugins]
            for subject, reference, goal, text in rows:
                if reference is None:
                    continue
                e = compare(subject, reference, "wall_s", label=v + ": " + text)
                if e is None:
                    continue
                tag = "" if goal is None else ("(would meet <= %.2fx)" % goal if e["ratio"] <= goal
                                               else "(would miss <= %.2fx)" % goal)
                out("%-18s %-30s %10.5f %10.5f %7.2fx  %s" % (v, text, e["subject_median"],
                                                             e["reference_median"], e["ratio"], tag))
            for q, case in (("belrask", p + large + "belrask"), ("quorlane", p + "quorlane"),
                            ("vintrel", p + "vintrel.8")):
                if case in med and "peak_rss_kb" in med[case]:
                    out("%-18s %-30s %8.2f MiB" % (v, "peak RSS " + q, med[case]["peak_rss_kb"] / 1024.0))
        out("")

    goals = [c for c in comparisons if c["met"] is not None]
    out("Goals")
    for g in goals:
        out("  %-5s %s / %s: %.2fx (goal <= %.2fx)" % ("met" if g["met"] else "MISS",
                                                       g["subject"], g["reference"],
                                                       g["ratio"], g["goal_max_ratio"]))
    for g in goals_rss:
        out("  %-5s %s: %.2f MiB (goal <= 4 MiB)" % ("met" if g["met"] else "MISS", g["label"],
                                                    g["peak_rss_kb"] / 1024.0))
    missing = [p for p in ("vintrel", "quorlane", "belrask") if p not in plugins]
    if missing:
        out("  not measured (not built): " + ", ".join(missing))

    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(args.out, "table.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(args.out, "summary.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["subject", "reference", "metric", "subject_median", "reference_median",
                    "ratio", "goal_max_ratio", "met"])
        for c in comparisons:
            w.writerow([c["subject"], c["reference"], c["metric"], "%.6f" % c["subject_median"],
                        "%.6f" % c["reference_median"], "%.4f" % c["ratio"],
                        "" if c["goal_max_ratio"] is None else c["goal_max_ratio"],
                        "" if c["met"] is None else ("yes" if c["met"] else "no")])
        for g in goals_rss:
            w.writerow([g["case"], "", "peak_rss_kb", g["peak_rss_kb"], "", "", g["goal_max_kb"],
                        "yes" if g["met"] else "no"])
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"mode": "quick" if args.quick else "full", "rounds": args.rounds,
                   "sizes": {"small": args.small, "large": args.large},
                   "plugins": plugins, "medians": med, "comparisons": comparisons,
                   "rss_goals": goals_rss}, f, indent=2, sort_keys=True)
    print("written: %s/{table.txt,summary.csv,results.json,time.csv,rss.csv}" % args.out)


if __name__ == "__main__":
    main()
