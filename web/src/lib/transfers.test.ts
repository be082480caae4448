import { describe, expect, it } from "vitest";
import type { Transfer } from "../types";
import { isActiveTransfer, mergeTransfer } from "./transfers";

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
