#!/usr/bin/env python3
"""Full-disk campaign: zarnix-testhost with its downloads folder on a 2 MiB
tmpfs and its data folder (library.db) on a 1 MiB tmpfs.

- Downloads: a file larger than the folder's room fails with the write
  failure's message, leaves nothing under a visible or temporary name and
  gives the space back; a file that fits then downloads and verifies.
- library.db: with the room left cut to a few pages, favourites are saved
  until the store refuses; the refusal carries a message, a download then
  queued either fails with a message or completes whole; once the space is
  freed the store writes again, and after a restart `integrity_check` is "ok"
  and every row acknowledged before (and every row from before the fill) is
  there unchanged.

Mounting needs root; where it is not allowed the campaign says so and fails,
as it does when any check fails.
"""

import errno
import json
import os
import pathlib
import subprocess
import sys
import time

import common

DOWNLOADS_ROOM = "2m"
DATA_ROOM = "1m"
WRITE_FAILED = "无法写入文件，请检查剩余空间"
NOT_IN_CATALOG = "目录中没有该项目"


def mount(target, size):
    target.mkdir(parents=True, exist_ok=True)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", str(target)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return done.returncode == 0, done.stderr.strip()


def free_bytes(folder):
    st = os.statvfs(folder)
    return st.f_bavail * st.f_frsize


def fill(folder, leave):
    """A filler file that leaves about `leave` bytes free."""
    path = folder / "filler"
    with open(path, "wb", buffering=0) as f:
        block = b"\0" * 4096
        try:
            while True:
                f.write(block)
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise
    size = path.stat().st_size
    os.truncate(path, max(0, size - leave))
    return path


def wait_final(db, transfer_id, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        row = next((r for r in common.transfers(db) if r["id"] == transfer_id), None)
        if row and row["status"] not in ("queued", "downloading"):
            return row
        time.sleep(0.1)
    return None


def snapshot(db):
    import sqlite3
    connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=10)
    try:
        return {table: sorted(connection.execute(f"SELECT * FROM {table}").fetchall(), key=repr)
                for table in ("saved", "transfers", "cache")}
    finally:
        connection.close()


def main():
    if not common.TESTHOST.exists():
        print(f"full-disk campaign: {common.TESTHOST} is not built", file=sys.stderr)
        return 1
    root = common.scratch("zarnix-full-")
    downloads, data = root / "downloads", root / "data"
    mounted = []
    failures = []
    notes = []
    acknowledged = []

    def check(condition, text):
        if not condition:
            failures.append(text)
            print(f"full-disk campaign: {text}", file=sys.stderr)
        return condition

    try:
        if os.geteuid() != 0:
            print("full-disk campaign failed: mounting a tmpfs needs root", file=sys.stderr)
            return 1
        for target, size in ((downloads, DOWNLOADS_ROOM), (data, DATA_ROOM)):
            ok, why = mount(target, size)
            if not ok:
                print(f"full-disk campaign failed: mounting a tmpfs is not allowed here ({why})",
                      file=sys.stderr)
                return 1
            mounted.append(target)

        catalog = json.loads((common.ROOT / "data" / "builtin_catalog.json").read_text())
        repos = [a["fullName"] for a in catalog["apps"] if a["fullName"] != common.REPO]
        fake = common.FakeGithub(root, 3 * 1024 * 1024, 40 * 1024 * 1024)
        settings = fake.settings(root)
        db = data / "library.db"
        room = free_bytes(downloads)

        def start():
            host = common.Host(root, settings, data, downloads)
            if not host.wait_ready():
                host.kill()
                check(False, f"the host did not start: {host.stderr().strip()}")
                return None
            return host

        def download(host):
            ok, answer = host.call("release", {"repo": common.REPO})
            if not check(ok, f"release: {answer}"):
                return None, None
            ok, answer = host.call("download", {"repo": common.REPO, "name": common.FILE, "source": "github"})
            if not ok:
                return None, answer
            return wait_final(db, answer["id"]), None

        def visible_files():
            return sorted(p.name for p in downloads.iterdir() if not p.name.startswith("."))

        def temporary_files():
            return sorted(p.name for p in downloads.iterdir() if p.name.startswith("."))

        # Downloads: 3 MiB into 2 MiB.
        host = start()
        if host is None:
            return 1
        row, refused = download(host)
        if check(row is not None, f"the oversized download did not end: {refused}"):
            check(row["status"] == "failed" and row["message"] == WRITE_FAILED,
                  f"oversized download: {row['status']} {row['message']!r}")
            notes.append(f"downloads full: {row['message']}")
        check(not visible_files(), f"visible files after the failure: {visible_files()}")
        check(not temporary_files(), f"temporary files after the failure: {temporary_files()}")
        check(free_bytes(downloads) >= room - 64 * 1024,
              f"space not given back: {free_bytes(downloads)} of {room} bytes free")
        host.kill()

        # A file that fits: a new host, since the release answer is cached.
        fake.resize(1024 * 1024)
        host = start()
        if host is None:
            return 1
        row, refused = download(host)
        if check(row is not None and row["status"] == "complete",
                 f"the download that fits: {row and (row['status'], row['message'])} {refused}"):
            files = visible_files()
            check(files == [common.FILE] and common.sha256_file(downloads / files[0]) == fake.sha256,
                  f"published files: {files}")
            (downloads / common.FILE).unlink()

        # library.db: a few pages of room, then favourites until the store refuses.
        before = snapshot(db)

        for leave in (0, 4096, 16384):
            filler = fill(data, leave)
            refusal = None
            while repos:
                repo = repos.pop()
                ok, answer = host.call("favorite", {"repo": repo, "saved": True})
                if not ok and answer != NOT_IN_CATALOG:
                    refusal = answer
                    break
                if ok:
                    acknowledged.append(repo)
            if check(refusal is not None, f"{leave} bytes left: the store never refused a favourite"):
                check(isinstance(refusal, str) and refusal != "", f"refusal without a message: {refusal!r}")
                notes.append(f"library.db full ({leave} bytes left): {refusal}")
            # A download now: refused with a message, or whole.
            row, refused = download(host)
            if row is None:
                check(isinstance(refused, str) and refused != "", f"download refused without a message: {refused!r}")
                notes.append(f"download with library.db full: {refused}")
            else:
                notes.append(f"download with library.db full: {row['status']} {row['message']}")
                for name in visible_files():
                    check(common.sha256_file(downloads / name) == fake.sha256, f"{name} is not the verified file")
                    (downloads / name).unlink()
            check(not temporary_files(), f"temporary files: {temporary_files()}")
            filler.unlink()
            # Space freed: the store writes again at once.
            ok, answer = False, None
            while repos and not ok:
                repo = repos.pop()
                ok, answer = host.call("favorite", {"repo": repo, "saved": True})
                if ok:
                    acknowledged.append(repo)
                elif answer != NOT_IN_CATALOG:
                    break
            check(ok, f"{leave} bytes left: no favourite saved after the space came back: {answer}")

        host.kill()
        host = start()
        if host is None:
            return 1
        check(common.integrity(db) == "ok", f"integrity_check: {common.integrity(db)}")
        after = snapshot(db)
        saved = {row[0] for row in after["saved"]}
        missing = [r for r in acknowledged if r not in saved]
        check(not missing, f"acknowledged favourites missing after the restart: {missing[:5]}")
        for table in ("saved", "transfers", "cache"):
            for row in before[table]:
                check(row in after[table], f"{table} row lost or changed: {row!r:.80}")
        for row in common.transfers(db):
            check(row["status"] not in ("queued", "downloading"), f"row {row['id']} still {row['status']}")
        ok, answer = host.call("favorite", {"repo": acknowledged[0], "saved": False})
        check(ok, f"the store does not write after the restart: {answer}")
        host.kill()
        fake.close()
    finally:
        for target in reversed(mounted):
            subprocess.run(["umount", str(target)], stderr=subprocess.DEVNULL)
        common.remove(root)

    for note in notes:
        print(f"full-disk campaign: {note}")
    print(f"full-disk campaign: {len(acknowledged)} favourites acknowledged around the fills; "
          f"{len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
