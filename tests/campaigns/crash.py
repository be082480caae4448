#!/usr/bin/env python3
"""Crash campaign: zarnix-testhost downloads a release file from a local HTTPS
server and is killed with SIGKILL at random moments (during the transfer,
while it verifies and publishes the file, during start-up); after each kill it
is started again on the same folders and must show:

- `PRAGMA integrity_check` answers "ok";
- the interrupted transfer's row failed with "上次下载已中断，请重试", or the
  transfer completed with its file published and verified; no row is left
  queued or downloading;
- every file under a visible name in the downloads folder is complete and
  has the published SHA-256;
- no temporary file is left in the downloads folder.

Exits non-zero when any check fails.

    tests/campaigns/crash.py [--kills N] [--size MIB] [--seed S]
"""

import argparse
import random
import sys
import time

import common


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kills", type=int, default=5, help="how many times to kill the host")
    parser.add_argument("--size", type=int, default=50, help="the file's size in MiB")
    parser.add_argument("--seconds", type=float, default=2.0, help="how long the transfer takes")
    parser.add_argument("--seed", type=int, default=None)
    options = parser.parse_args()
    if not common.TESTHOST.exists():
        print(f"crash campaign: {common.TESTHOST} is not built", file=sys.stderr)
        return 1
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)

    root = common.scratch("zarnix-crash-")
    data, downloads = root / "data", root / "downloads"
    size = options.size * 1024 * 1024
    fake = common.FakeGithub(root, size, size / options.seconds)
    settings = fake.settings(root)
    db = data / "library.db"

    failures = []
    kills = {"transfer": 0, "publishing": 0, "start-up": 0}
    outcomes = {"interrupted": 0, "completed": 0}
    after_publishing = {"interrupted": 0, "completed": 0}
    startup_seconds = []
    in_flight = None  # the id of the transfer running at the last kill
    in_flight_kind = None

    def fail(round_number, text):
        failures.append(f"round {round_number}: {text}")
        print(f"crash campaign: round {round_number}: {text}", file=sys.stderr)

    def start():
        begun = time.monotonic()
        host = common.Host(root, settings, data, downloads)
        if not host.wait_ready():
            host.kill()
            return None, host.stderr()
        startup_seconds.append(time.monotonic() - begun)
        return host, ""

    def check(round_number):
        nonlocal in_flight
        if (answer := common.integrity(db)) != "ok":
            fail(round_number, f"integrity_check: {answer}")
        rows = common.transfers(db)
        for row in rows:
            if row["status"] in ("queued", "downloading"):
                fail(round_number, f"row {row['id']} still {row['status']} after the restart")
        mine = next((r for r in rows if r["id"] == in_flight), None) if in_flight is not None else None
        if in_flight is not None and mine is None:
            fail(round_number, f"row {in_flight} is gone")
        elif mine is not None:
            outcome = None
            if mine["status"] == "failed" and mine["message"] == common.INTERRUPTED:
                outcome = "interrupted"
            elif mine["status"] == "complete":
                outcome = "completed"
                if mine["done"] != size or not mine["path"]:
                    fail(round_number, f"completed row {mine['id']} has done={mine['done']} path={mine['path']}")
            else:
                fail(round_number, f"row {mine['id']}: {mine['status']} {mine['message']!r}")
            if outcome:
                outcomes[outcome] += 1
                if in_flight_kind == "publishing":
                    after_publishing[outcome] += 1
        for entry in sorted(downloads.iterdir()) if downloads.exists() else []:
            if entry.name.startswith("."):
                fail(round_number, f"temporary file left: {entry.name}")
                continue
            if entry.stat().st_size != size or common.sha256_file(entry) != fake.sha256:
                fail(round_number, f"{entry.name} is visible but not the complete, verified file")
            # Published files go, so that the campaign needs one file's room.
            entry.unlink()
        in_flight = None

    try:
        round_number = 0
        while sum(kills.values()) < options.kills:
            round_number += 1
            kind = ("transfer", "publishing", "start-up")[(round_number - 1) % 3]
            if kind == "start-up":
                # Killed at a random moment of its start, with the last
                # round's interrupted row still to repair.
                typical = sorted(startup_seconds)[len(startup_seconds) // 2] if startup_seconds else 0.3
                host = common.Host(root, settings, data, downloads)
                time.sleep(rng.uniform(0, typical * 1.2))
                host.kill()
                kills["start-up"] += 1
            host, why = start()
            if host is None:
                fail(round_number, f"the host did not start again: {why.strip()}")
                break
            check(round_number)

            ok, answer = host.call("release", {"repo": common.REPO})
            if not ok or not any(a.get("name") == common.FILE for a in answer.get("assets", [])):
                fail(round_number, f"release: {answer}")
                host.kill()
                break
            fake.sent.clear()
            ok, answer = host.call("download", {"repo": common.REPO, "name": common.FILE, "source": "github"})
            if not ok:
                fail(round_number, f"download: {answer}")
                host.kill()
                break
            in_flight, in_flight_kind = answer["id"], kind
            if kind == "publishing":
                # After the last byte: the file is being synced, verified and
                # published, which takes some tens of milliseconds.
                fake.sent.wait(options.seconds * 10 + 30)
                time.sleep(rng.uniform(0, 0.1))
                kills["publishing"] += 1
            else:
                time.sleep(rng.uniform(0.05, options.seconds * 0.95))
                kills["transfer"] += 1
            host.kill()

        host, why = start()
        if host is None:
            fail(round_number + 1, f"the host did not start again: {why.strip()}")
        else:
            check(round_number + 1)
            host.kill()
    finally:
        fake.close()
        common.remove(root)

    total = sum(kills.values())
    print(f"crash campaign (seed {seed}): {total} kills ({kills['transfer']} during the transfer, "
          f"{kills['publishing']} at publishing, {kills['start-up']} during start-up); rows after the restart: "
          f"{outcomes['interrupted']} interrupted, {outcomes['completed']} completed "
          f"(after the publishing kills: {after_publishing['interrupted']} interrupted, "
          f"{after_publishing['completed']} completed); "
          f"{len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
