#!/usr/bin/env python3
"""Writes a large catalogue in the format the program synchronises, for benches.

The entries come from the built-in catalogue's Windows entries: the first
round as they are, every later round K under the name NAME-K (fullName,
name, its own page, release and screenshot addresses follow), with fewer
stars, so the apps stay realistic and every fullName stays unique, also
against the curated overlay. The same arguments always give the same bytes.
Every entry passes the program's entry validation (the generator's copy of it
checks the result before anything is written).

    python3 bench/make_catalog.py                    # 4,000 apps on standard output
    python3 bench/make_catalog.py --count 40000 --out /tmp/catalog.json

Imported, `make_catalog(count)` gives the text.
"""

import argparse
import copy
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

import gen_catalog  # noqa: E402  (the program's entry rules and the output form)

DEFAULT_COUNT = 4000
# Later than both built-in documents, so a synchronisation accepts it.
GENERATED_AT = "2026-12-20T08:00:00.000Z"


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def _renamed(value, old, new):
    # Every address of the repository moves with it; other text stays.
    if isinstance(value, dict):
        return {k: _renamed(v, old, new) for k, v in value.items()}
    if isinstance(value, list):
        return [_renamed(v, old, new) for v in value]
    if isinstance(value, str):
        if value == f"{gen_catalog.WEB}/{old}":
            return f"{gen_catalog.WEB}/{new}"
        return value.replace(f"/{old}/", f"/{new}/")
    return value


def _copy(entry, round_no):
    owner, name = entry["owner"], entry["name"]
    new_name = f"{name}-{round_no}"
    e = _renamed(copy.deepcopy(entry), f"{owner}/{name}", f"{owner}/{new_name}")
    e["name"] = new_name
    e["fullName"] = f"{owner}/{new_name}"
    e["stars"] = entry["stars"] // (round_no + 1)
    e["forks"] = entry.get("forks", 0) // (round_no + 1)
    return e


def make_catalog(count=DEFAULT_COUNT, generated_at=GENERATED_AT):
    if count < 1:
        raise ValueError("count must be at least 1")
    _, base = gen_catalog.parse_catalog(_read(gen_catalog.OUT_BUILTIN))
    _, overlay = gen_catalog.parse_catalog(_read(gen_catalog.OUT_OVERLAY))
    taken = {e["fullName"].lower() for e in overlay}
    apps = []
    round_no = 0
    while len(apps) < count:
        for entry in base:
            e = entry if round_no == 0 else _copy(entry, round_no)
            key = e["fullName"].lower()
            if key in taken or not gen_catalog.is_valid_repo(e["fullName"]):
                continue
            taken.add(key)
            apps.append(gen_catalog.keys_sorted(e))
            if len(apps) == count:
                break
        round_no += 1
    text = json.dumps({"generatedAt": generated_at, "apps": apps},
                                  ensure_ascii=False, separators=(",", ":")) + "\n"
    _, kept = gen_catalog.parse_catalog(text)
    if len(kept) != count:
        raise AssertionError(f"{count - len(kept)} generated entries fail validation")
    return text


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--count", type=int, default=DEFAULT_COUNT, help="number of apps (default 4000)")
    ap.add_argument("--out", help="file to write (default: standard output)")
    args = ap.parse_args()
    text = make_catalog(args.count)
    if args.out:
        with open(args.out, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
