import { describe, expect, it } from "vitest";
import type { Transfer } from "../types";
import { formatCreated, isActiveTransfer, mergeTransfer, rowActions, transferNote, transferPercent } from "./transfers";

const t = (id: number, status: Transfer["status"], done = 0, message = ""): Transfer => ({
  id, repo: "a/b", name: "f.exe", size: 100, done, status, message, created: 1, digest: "",
});

describe("mergeTransfer", () => {
  it.each([
    ["a finished record never changes", t(5, "complete", 100), t(5, "downloading", 50), "kept"],
    ["a cancelled record never changes", t(5, "cancelled"), t(5, "failed"), "kept"],
    ["a late queued answer after downloading", t(5, "downloading", 10), t(5, "queued"), "kept"],
    ["progress backwards under the same message", t(5, "downloading", 50), t(5, "downloading", 40), "kept"],
    ["an empty message replacing a message", t(5, "downloading", 10, "镜像"), t(5, "downloading", 20, ""), "kept"],
    ["progress forwards", t(5, "downloading", 40), t(5, "downloading", 50), "taken"],
    ["a new non-empty message even when done is smaller", t(5, "downloading", 50), t(5, "downloading", 0, "改用镜像下载"), "taken"],
    ["queued becomes downloading", t(5, "queued"), t(5, "downloading", 1), "taken"],
    ["queued replaced by queued", t(5, "queued"), t(5, "queued"), "taken"],
    ["downloading finishes", t(5, "downloading", 50), t(5, "complete", 100), "taken"],
  ])("%s", (_name, old, record, outcome) => {
    const history = [t(9, "complete"), old, t(2, "failed")];
    const merged = mergeTransfer(history, record);
    if (outcome === "kept") {
      expect(merged).toBe(history);
    } else {
      expect(merged.map((x) => x.id)).toEqual([9, 5, 2]);
      expect(merged[1]).toBe(record);
    }
  });

  it("inserts a new id at its place, newest first", () => {
    const merged = mergeTransfer([t(9, "complete"), t(2, "failed")], t(5, "queued"));
    expect(merged.map((x) => x.id)).toEqual([9, 5, 2]);
    expect(mergeTransfer([], t(1, "queued")).map((x) => x.id)).toEqual([1]);
  });

  it("knows which records are active", () => {
    expect(["queued", "downloading", "complete", "failed", "cancelled"].map((s) => isActiveTransfer({ status: s as Transfer["status"] })))
      .toEqual([true, true, false, false, false]);
  });
});

describe("download-centre row texts", () => {
  it.each([
    [0, 0, 0],
    [50, 0, 0],
    [1, 3, 33],
    [2, 3, 66],
    [100, 100, 100],
    [999_999, 1_000_000, 99],
  ])("%d of %d bytes is %d percent", (done, size, percent) => {
    expect(transferPercent({ done, size })).toBe(percent);
  });

  it("writes the creation time as plain date numbers and a two-digit clock", () => {
    expect(formatCreated(new Date(2026, 0, 5, 9, 3).getTime() / 1000)).toBe("2026/1/5 09:03");
    expect(formatCreated(new Date(2026, 11, 31, 0, 0).getTime() / 1000)).toBe("2026/12/31 00:00");
  });

  it.each([
    ["cancelled", "已取消", ""],
    ["failed", "下载失败", ""],
    ["failed", "无法连接下载源", "无法连接下载源"],
    ["complete", "已通过 SHA-256 校验", "已通过 SHA-256 校验"],
    ["downloading", "", ""],
    ["complete", "已取消", "已取消"],
  ] as const)("%s with message %s shows %s", (status, message, note) => {
    expect(transferNote({ status, message })).toBe(note);
  });
});

describe("rowActions", () => {
  const row = (status: Transfer["status"], repo = "a/b") => ({ ...t(7, status), repo });
  it.each([
    ["queued", row("queued"), true, undefined, ["cancel"]],
    ["downloading", row("downloading"), true, undefined, ["cancel"]],
    ["complete", row("complete"), true, undefined, ["reveal", "remove"]],
    ["failed, known app", row("failed"), true, undefined, ["retry", "remove"]],
    ["cancelled, unknown app", row("cancelled"), false, undefined, ["remove"]],
    ["failed update installer", row("failed", "@zarnix"), false, undefined, ["showUpdate", "remove"]],
    ["complete update installer", row("complete", "@zarnix"), false, undefined, ["reveal", "remove"]],
    ["the ready installer", row("complete", "@zarnix"), false, 7, ["install", "reveal", "remove"]],
    ["another ready id", row("complete", "@zarnix"), false, 8, ["reveal", "remove"]],
  ] as const)("%s", (_name, record, known, readyId, expected) => {
    expect(rowActions(record, known, readyId)).toEqual(expected);
  });
});
