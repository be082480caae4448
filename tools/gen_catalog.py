#!/usr/bin/env python3
"""Build the two built-in catalogue documents from the source lists.

    python3 tools/gen_catalog.py            # write data/*.json, enforce the counts
    python3 tools/gen_catalog.py --partial  # same, counts not enforced
    python3 tools/gen_catalog.py --check    # compare with the files on disk, write nothing

Sources (see data/README.md for the record format):
    data/catalog/apps.txt     one line per app of builtin_catalog.json
    data/catalog/overlay.txt  one line per curated entry of manifest_catalog.json
    data/catalog/screenshots.txt  screenshot addresses of some entries of either

Values nobody can check offline (sizes, digests, forks, pushedAt) are derived
from hashes of the record, so every run gives the same bytes.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC_APPS = os.path.join(ROOT, "data", "catalog", "apps.txt")
SRC_OVERLAY = os.path.join(ROOT, "data", "catalog", "overlay.txt")
SRC_SHOTS = os.path.join(ROOT, "data", "catalog", "screenshots.txt")
OUT_BUILTIN = os.path.join(ROOT, "data", "builtin_catalog.json")
OUT_OVERLAY = os.path.join(ROOT, "data", "manifest_catalog.json")

BUILTIN_GENERATED_AT = "2026-12-17T10:08:36.998Z"
OVERLAY_GENERATED_AT = "2026-12-18T09:30:19.414Z"

WEB = "https://github.com"
RAW = "https://raw.githubusercontent.com"
PLATFORMS = {"w": "windows", "m": "macos", "l": "linux", "a": "android"}
OVERLAY_CATEGORIES = {
    "productivity", "developer", "system", "graphics", "media", "network",
    "reading", "games", "privacy", "communication", "ai",
}

# Expected shape of the documents; --partial skips these.
EXPECT = {
    "builtin": 587, "builtin_valid": 249, "builtin_invalid": 338,
    "overlay": 150, "extras": 120, "main": 30, "sha256": 149, "sha512": 1,
    "in_force": 399, "screenshots": 94,
}
FIRST_BUILTIN = ["clash-verge-rev/clash-verge-rev", "Genymobile/scrcpy", "microsoft/PowerToys"]
FIRST_OVERLAY = {
    "fullName": "ActivityWatch/activitywatch",
    "title": "ActivityWatch",
    "summary": "在本地统计应用和窗口使用时间",
    "categories": ["productivity"],
    "manifest": "Extras/activitywatch.json",
}

# WinGet identifiers the program knows; mirrored into `installs`.
WINGET = {
    "microsoft/PowerToys": "Microsoft.PowerToys",
    "microsoft/terminal": "Microsoft.WindowsTerminal",
    "PowerShell/PowerShell": "Microsoft.PowerShell",
    "Genymobile/scrcpy": "Genymobile.scrcpy",
    "pbatard/rufus": "Rufus.Rufus",
    "Flow-Launcher/Flow.Launcher": "Flow-Launcher.Flow-Launcher",
    "Devolutions/UniGetUI": "Devolutions.UniGetUI",
    "WinMerge/winmerge": "WinMerge.WinMerge",
    "FreeCAD/FreeCAD": "FreeCAD.FreeCAD",
    "AutoHotkey/AutoHotkey": "AutoHotkey.AutoHotkey",
    "ramensoftware/windhawk": "RamenSoftware.Windhawk",
    "xanderfrangos/twinkle-tray": "xanderfrangos.twinkletray",
    "dail8859/NotepadNext": "dail8859.NotepadNext",
    "PrismLauncher/PrismLauncher": "PrismLauncher.PrismLauncher",
    "electerm/electerm": "electerm.electerm",
    "amir1376/ab-download-manager": "amir1376.ABDownloadManager",
    "eythaann/Seelen-UI": "Seelen.SeelenUI",
    "brave/brave-browser": "Brave.Brave",
    "alacritty/alacritty": "Alacritty.Alacritty",
}


class SourceError(Exception):
    pass


# ---------------------------------------------------------------- reading

def h(*parts):
    return hashlib.sha256("\x1f".join(parts).encode()).digest()


def read_records(path, min_fields):
    records = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = [x.strip() for x in line.split(" | ")]
            if len(fields) < min_fields:
                raise SourceError(f"{path}:{lineno}: {len(fields)} fields, need {min_fields}")
            records.append((f"{os.path.basename(path)}:{lineno}", fields))
    return records


def opt(text):
    return None if text == "-" else text


def version_number(tag):
    if tag is None:
        return ""
    return tag[1:] if re.match(r"^[vV]\d", tag) else tag


# A screenshot is a file of the app's own repository, pinned to a commit so the
# picture never changes under the address. Repositories write extensions in
# either case (images/1.PNG).
SHOT = re.compile(r"https://raw\.githubusercontent\.com/([A-Za-z0-9._-]+/[A-Za-z0-9._-]+)/[0-9a-f]{40}/[^\s?#]+"
                  r"\.(?i:png|jpe?g|gif|webp)")


def read_screenshots(path, repos):
    """fullName -> [address]; every line names an app of the lists once."""
    shots = {}
    for where, fields in read_records(path, 2):
        repo, url = fields[:2]
        m = SHOT.fullmatch(url)
        if len(fields) != 2 or not m or m.group(1) != repo:
            raise SourceError(f"{where}: not a pinned raw address in {repo}'s own repository: {url}")
        if repo not in repos:
            raise SourceError(f"{where}: {repo} is not in the lists")
        if repo in shots:
            raise SourceError(f"{where}: {repo} given twice")
        shots[repo] = [url]
    return shots


def derived_size(repo, name, mb):
    # Deterministic byte count within +-4% of the stated megabytes.
    base = int(float(mb) * 1024 * 1024)
    jitter = int.from_bytes(h("size", repo, name)[:4], "big") / 2**32
    return max(1, int(base * (0.96 + 0.08 * jitter)))


def derived_digest(url, algo):
    data = ("zarnix-catalogue-placeholder:" + url).encode()
    return f"{algo}:" + (hashlib.sha512(data) if algo == "sha512" else hashlib.sha256(data)).hexdigest()


def derived_pushed_at(repo, pushed):
    seed = int.from_bytes(h("pushed", repo)[:8], "big")
    if pushed:
        day = datetime.datetime.strptime(pushed, "%Y-%m-%d")
    else:
        start = datetime.datetime(2026, 7, 1)
        day = start + datetime.timedelta(days=seed % 168)  # up to 2026-12-15
    t = day + datetime.timedelta(seconds=(seed >> 16) % 86400)
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def derived_forks(repo, stars):
    ratio = 0.03 + 0.11 * (int.from_bytes(h("forks", repo)[:4], "big") / 2**32)
    return int(stars * ratio)


# GitHub percent-encodes these characters in release download addresses.
TAG_ESCAPES = {"@": "%40", "+": "%2B"}
FILE_ESCAPES = {"+": "%2B", " ": "%20", "(": "%28", ")": "%29"}


def escape(text, table):
    return "".join(table.get(c, c) for c in text)


def parse_downloads(where, repo, tag, spec, default_mb):
    downloads = {}
    if spec == "-":
        return downloads
    v = version_number(tag)
    for token in spec.split():
        m = re.fullmatch(r"([wmla]):([^@]+)(?:@([0-9.]+))?", token)
        if not m:
            raise SourceError(f"{where}: bad download token {token!r}")
        plat = PLATFORMS[m.group(1)]
        if plat in downloads:
            raise SourceError(f"{where}: two {plat} downloads")
        if tag is None:
            raise SourceError(f"{where}: a download needs a version tag")
        name = m.group(2).replace("{v}", v).replace("{tag}", tag)
        mb = m.group(3) or default_mb
        url = f"{WEB}/{repo}/releases/download/{escape(tag, TAG_ESCAPES)}/{escape(name, FILE_ESCAPES)}"
        downloads[plat] = {"file": True, "name": name, "size": derived_size(repo, name, mb), "url": url}
    return downloads


def split_extras(fields, fixed):
    extras = {}
    for x in fields[fixed:]:
        k, sep, val = x.partition("=")
        if not sep:
            raise SourceError(f"extra field without '=': {x!r}")
        extras[k] = val
    return extras


def make_entry(where, fields):
    repo, stars, lic, lang, tag, topics, dl, mb, home, desc = fields[:10]
    extras = split_extras(fields, 10)
    owner, _, name = repo.partition("/")
    tag = opt(tag)
    stars = int(stars)
    entry = {
        "avatar": f"{WEB}/{owner}.png",
        "description": desc,
        "downloads": parse_downloads(where, repo, tag, dl, mb),
        "forks": derived_forks(repo, stars),
        "fullName": repo,
        "homepage": opt(home),
        "icon": None,
        "installs": [],
        "language": opt(lang),
        "license": lic,
        "name": name,
        "owner": owner,
        "pushedAt": derived_pushed_at(repo, extras.pop("pushed", None)),
        "screenshots": None,
        "stars": stars,
        "topics": [] if topics == "-" else topics.split(","),
        "url": f"{WEB}/{repo}",
        "version": tag,
    }
    if repo in WINGET:
        entry["installs"].append({"cmd": f"winget install --id {WINGET[repo]} -e", "manager": "winget"})
    if "brew" in extras:
        entry["installs"].append({"cmd": f"brew install {extras.pop('brew')}", "manager": "brew"})
    if extras:
        raise SourceError(f"{where}: unknown extra fields {sorted(extras)}")
    return entry


def make_overlay_entry(where, fields):
    entry = make_entry(where, fields[:10])
    manifest_path, category, title, summary = fields[10:14]
    extras = split_extras(fields, 14)
    algo = extras.pop("digest", "sha256")
    if extras:
        raise SourceError(f"{where}: unknown extra fields {sorted(extras)}")
    win = entry["downloads"].get("windows")
    if win is None:
        raise SourceError(f"{where}: an overlay entry needs a Windows download")
    win["digest"] = derived_digest(win["url"], algo)
    bucket, _, file = manifest_path.partition("/")
    entry["installs"].append({"cmd": f"scoop install {bucket.lower()}/{file[:-5]}", "manager": "scoop"})
    entry.update({"categories": [category], "manifest": manifest_path, "summary": summary, "title": title})
    return entry


# ------------------------------------------------------------- validation
# A mirror of the program's rules, so the documents are checked the same way.

REPO_PART = re.compile(r"[A-Za-z0-9._-]{1,120}")


def is_valid_repo(text):
    owner, sep, name = text.partition("/")
    if not sep:
        return False
    return all(REPO_PART.fullmatch(p) and not p.startswith(".") for p in (owner, name))


def is_integer(v):
    return isinstance(v, int) and not isinstance(v, bool) and 0 <= v < 2**64


def opt_string(e, k):
    return k not in e or e[k] is None or isinstance(e[k], str)


def has_release_prefix(full_name, url):
    return url.startswith(f"{WEB}/{full_name}/releases/download/")


def validate_catalog_entry(e, platform, kept):
    if not isinstance(e, dict):
        return False
    full = e.get("fullName")
    if not isinstance(full, str) or "/" not in full or not is_valid_repo(full):
        return False
    owner, _, name = full.partition("/")
    if e.get("owner") != owner or e.get("name") != name:
        return False
    if not is_integer(e.get("stars")):
        return False
    if not all(isinstance(e.get(k), str) for k in ("license", "description", "pushedAt")):
        return False
    if not all(opt_string(e, k) for k in ("language", "icon", "version")):
        return False
    shots = e.get("screenshots")
    if shots is not None and not (isinstance(shots, list) and all(isinstance(s, str) for s in shots)):
        return False
    topics = e.get("topics")
    if not (isinstance(topics, list) and all(isinstance(t, str) for t in topics)):
        return False
    downloads = e.get("downloads")
    d = downloads.get(platform) if isinstance(downloads, dict) else None
    if not isinstance(d, dict) or d.get("file") is not True or not is_integer(d.get("size")):
        return False
    if not isinstance(d.get("name"), str) or not isinstance(d.get("url"), str):
        return False
    if not has_release_prefix(full, d["url"]):
        return False
    key = full.lower()
    if key in kept:
        return False
    kept.add(key)
    return True


def strict_load(text):
    def pairs(items):
        obj = {}
        for k, v in items:
            if k in obj:
                raise ValueError(f"key {k!r} given twice")
            obj[k] = v
        return obj
    return json.loads(text, object_pairs_hook=pairs)


def valid_generated_at(g):
    if not isinstance(g, str) or len(g.encode()) != 24 or g[10] != "T" or g[23] != "Z":
        return False
    try:
        datetime.datetime.strptime(g, "%Y-%m-%dT%H:%M:%S.%fZ")
    except ValueError:
        return False
    return True


def parse_catalog(text):
    doc = strict_load(text)
    if not isinstance(doc, dict) or not isinstance(doc.get("generatedAt"), str) \
            or not isinstance(doc.get("apps"), list):
        raise ValueError("not a catalogue")
    kept = set()
    apps = [e for e in doc["apps"] if validate_catalog_entry(e, "windows", kept)]
    if not apps or not valid_generated_at(doc["generatedAt"]):
        raise ValueError("no valid entry or a bad generatedAt")
    return doc, apps


DIGEST = re.compile(r"sha256:[0-9a-fA-F]{64}|sha512:[0-9a-fA-F]{128}")
MANIFEST_PATH = re.compile(r"(Extras|Main)/[a-z0-9][a-z0-9._-]*\.json")

# Release-file rules of the download side: a curated Windows file must be one
# that the program would offer on x64 and ARM64 machines.
REJECT_ALL = ["linux", "android", "freebsd", "symbols", "-debug", "pdb.", "pdbs.", "checksums",
              "-source", "-src.", "uninstall", "preinstallkit", ".blockmap", ".nupkg", ".sig.",
              "dbgsym"]
REJECT_WORDS = {"pdb", "pdbs"}  # whole runs of letters and digits
REJECT_OTHER = ["darwin", "macos", "mac-", "-mac.", "osx"]
ARM = ["arm64", "arm-64", "arm_64", "aarch64", "armv7", ".arm.", "-arm-"]
ARM_WORDS = {"arm", "armv7", "armhf", "arm32"}


def offered_on_windows(d, repo, confirmed):
    name = d["name"]
    low = name.lower()
    if not (1 <= d["size"] <= 16 * 2**30) or len(name.encode()) > 165 or name.startswith("."):
        return False
    if not re.fullmatch(r"[A-Za-z0-9 ()+\-._]+", name):
        return False
    stem = low.split(".")[0]
    if stem in ("con", "prn", "aux", "nul") or re.fullmatch(r"(com|lpt)[0-9]", stem):
        return False
    prefix = f"{WEB}/{repo}/releases/download/"
    if not d["url"].lower().startswith(prefix.lower()):
        return False
    tag, sep, file = d["url"][len(prefix):].partition("/")
    if not sep or tag in ("", ".", "..") or any(c in tag for c in "?#\\") or "%2e" in tag.lower():
        return False
    for a, b in (("%2B", "+"), ("%2b", "+"), ("%20", " "), ("%28", "("), ("%29", ")")):
        file = file.replace(a, b)
    if file != name or any(w in low for w in REJECT_ALL + REJECT_OTHER + ARM):
        return False  # an ARM build is not offered on x64 machines
    if set(re.findall(r"[a-z0-9]+", low)) & (REJECT_WORDS | ARM_WORDS):
        return False
    ext = low.rsplit(".", 1)[-1]
    if ext == "zip":
        return confirmed or "win" in low or "portable" in low
    return ext in ("msixbundle", "appxbundle", "msix", "appx", "msi", "exe")


# ------------------------------------------------------------------ checks

def check(builtin_text, overlay_text, partial):
    problems = []

    def need(cond, text):
        if not cond:
            problems.append(text)

    doc, valid = parse_catalog(builtin_text)
    need(doc["generatedAt"] == BUILTIN_GENERATED_AT, "builtin generatedAt")
    need("\n" not in builtin_text.rstrip("\n"), "builtin catalogue is not one line")
    apps = doc["apps"]
    names = [a["fullName"] for a in apps]
    need(names[:3] == FIRST_BUILTIN[:len(names[:3])], f"first builtin entries are {names[:3]}")
    for a in apps:
        w = a["downloads"].get("windows")
        if w is not None:
            need(validate_catalog_entry(a, "windows", set()), f"{a['fullName']}: Windows download not usable")
            need(offered_on_windows(w, a["fullName"], False), f"{a['fullName']}: {w['name']} would not be offered")

    odoc, ovalid = parse_catalog(overlay_text)
    need(odoc["generatedAt"] == OVERLAY_GENERATED_AT, "overlay generatedAt")
    need("\n" not in overlay_text.replace("\r\n", ""), "overlay has bare line feeds")
    overlay = odoc["apps"]
    need(len(ovalid) == len(overlay), "an overlay entry fails validation")
    first = overlay[0] if overlay else {}
    for k, v in FIRST_OVERLAY.items():
        need(first.get(k) == v, f"first overlay entry: {k} is {first.get(k)!r}")
    algos = {"sha256": 0, "sha512": 0}
    buckets = {"Extras": 0, "Main": 0}
    for o in overlay:
        n = o["fullName"]
        need(isinstance(o.get("title"), str) and o["title"], f"{n}: title")
        s = o.get("summary")
        need(isinstance(s, str) and "\n" not in s and re.search(r"[\u4e00-\u9fff]", s or ""), f"{n}: summary")
        cats = o.get("categories")
        need(isinstance(cats, list) and len(cats) == 1 and cats[0] in OVERLAY_CATEGORIES, f"{n}: category")
        man = o.get("manifest", "")
        need(bool(MANIFEST_PATH.fullmatch(man)), f"{n}: manifest {man!r}")
        buckets[man.split("/")[0]] = buckets.get(man.split("/")[0], 0) + 1
        w = o["downloads"]["windows"]
        need(bool(DIGEST.fullmatch(w.get("digest", ""))), f"{n}: digest")
        algos[w.get("digest", ":").split(":")[0]] = algos.get(w.get("digest", ":").split(":")[0], 0) + 1
        need(offered_on_windows(w, n, True), f"{n}: {w['name']} would not be offered")
    manifests = [o.get("manifest", "").lower() for o in overlay]
    need(len(set(manifests)) == len(manifests), "a manifest path repeats")

    seen = {}
    for n in names + [o["fullName"] for o in overlay]:
        seen[n.lower()] = seen.get(n.lower(), 0) + 1
    repeats = sorted(k for k, c in seen.items() if c > 1)
    need(not repeats, f"repositories repeat: {repeats}")

    valid_keys = {a["fullName"].lower() for a in valid}
    in_force = len(valid) + sum(1 for o in overlay if o["fullName"].lower() not in valid_keys)
    counts = {
        "builtin": len(apps), "builtin_valid": len(valid), "builtin_invalid": len(apps) - len(valid),
        "overlay": len(overlay), "extras": buckets["Extras"], "main": buckets["Main"],
        "sha256": algos["sha256"], "sha512": algos["sha512"], "in_force": in_force,
        "screenshots": sum(1 for e in apps + overlay if e.get("screenshots")),
    }
    if not partial:
        for k, v in EXPECT.items():
            need(counts[k] == v, f"{k}: {counts[k]} (want {v})")
    return counts, problems


# ------------------------------------------------------------------ output

def keys_sorted(v):
    # Entries are written with their keys in ascending byte order, like the program writes them.
    if isinstance(v, dict):
        return {k: keys_sorted(v[k]) for k in sorted(v, key=lambda k: k.encode())}
    if isinstance(v, list):
        return [keys_sorted(x) for x in v]
    return v


def build():
    apps = [make_entry(w, f) for w, f in read_records(SRC_APPS, 10)]
    overlay = [make_overlay_entry(w, f) for w, f in read_records(SRC_OVERLAY, 14)]
    shots = read_screenshots(SRC_SHOTS, {e["fullName"] for e in apps + overlay})
    for e in apps + overlay:
        e["screenshots"] = shots.get(e["fullName"])
    apps = [keys_sorted(e) for e in apps]
    overlay = [keys_sorted(e) for e in overlay]
    # The overlay is listed by manifest: the Extras bucket first, then Main, each by file name.
    overlay.sort(key=lambda o: (o["manifest"].split("/")[0] != "Extras", o["manifest"].lower()))
    builtin_text = json.dumps({"generatedAt": BUILTIN_GENERATED_AT, "apps": apps},
                              ensure_ascii=False, separators=(",", ":")) + "\n"
    overlay_text = json.dumps({"generatedAt": OVERLAY_GENERATED_AT, "apps": overlay},
                               ensure_ascii=False, indent=2).replace("\n", "\r\n") + "\r\n"
    return builtin_text, overlay_text


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--partial", action="store_true", help="do not enforce the final counts")
    ap.add_argument("--check", action="store_true", help="fail when the files on disk differ")
    args = ap.parse_args()
    try:
        builtin_text, overlay_text = build()
    except SourceError as e:
        sys.exit(f"gen_catalog: {e}")
    counts, problems = check(builtin_text, overlay_text, args.partial)
    print("gen_catalog: " + ", ".join(f"{k} {v}" for k, v in counts.items()))
    if problems:
        for p in problems:
            print("gen_catalog: " + p, file=sys.stderr)
        sys.exit(f"gen_catalog: {len(problems)} problem(s), nothing written")
    outputs = ((OUT_BUILTIN, builtin_text), (OUT_OVERLAY, overlay_text))
    if args.check:
        stale = [p for p, t in outputs if not os.path.exists(p) or open(p, "rb").read() != t.encode()]
        if stale:
            sys.exit("gen_catalog: out of date: " + ", ".join(os.path.relpath(p, ROOT) for p in stale))
        return
    for path, text in outputs:
        with open(path, "wb") as f:
            f.write(text.encode())
        print(f"gen_catalog: wrote {os.path.relpath(path, ROOT)} ({len(text.encode())} bytes)")


if __name__ == "__main__":
    main()
