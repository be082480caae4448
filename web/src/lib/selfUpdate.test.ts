import { describe, expect, it } from "vitest";
import type { Manifest, Transfer, UpdateCheck } from "../types";
import { downloadLabel, findUpdateTransfer, readyTransfer, updateNote, updateStatusText } from "./selfUpdate";

const SHA = "ab".repeat(32);
const FILE = "Zarnix-0.3.0-windows-x64-Setup.exe";
const release = (over: Partial<Manifest> = {}): Manifest => ({
  version: "0.3.0",
  target: "windows-x64",
  file: FILE,
  size: 5_000_000,
  sha256: SHA,
  publishedAt: "2026-12-28T09:00:00Z",
  notes: "",
  ...over,
});
const record = (over: Partial<Transfer> = {}): Transfer => ({
  id: 1,
  repo: "@zarnix",
  name: FILE,
  size: 5_000_000,
  done: 5_000_000,
  status: "complete",
  message: "",
  created: 1,
  digest: SHA,
  ...over,
});
const check = (over: Partial<UpdateCheck> = {}, manifest: Partial<Manifest> = {}): UpdateCheck => ({
  source: "github",
  available: true,
  release: release(manifest),
  ...over,
});

describe("the update's transfer", () => {
  it.each([
    ["a finished installer under its plain name", record(), true],
    ["a finished one numbered 2", record({ name: "Zarnix-0.3.0-windows-x64-Setup (2).exe" }), true],
    ["a finished one numbered 999", record({ name: "Zarnix-0.3.0-windows-x64-Setup (999).exe" }), true],
    ["number 1000", record({ name: "Zarnix-0.3.0-windows-x64-Setup (1000).exe" }), false],
    ["a number with a leading zero", record({ name: "Zarnix-0.3.0-windows-x64-Setup (02).exe" }), false],
    ["number 0", record({ name: "Zarnix-0.3.0-windows-x64-Setup (0).exe" }), false],
    ["no blank before the number", record({ name: "Zarnix-0.3.0-windows-x64-Setup(2).exe" }), false],
    ["another version's file", record({ name: "Zarnix-0.2.9-windows-x64-Setup.exe" }), false],
    ["a different digest", record({ digest: "cd".repeat(32) }), false],
    ["an upper-case digest", record({ digest: SHA.toUpperCase() }), false],
    ["a different size", record({ size: 4_999_999, done: 4_999_999 }), false],
    ["done short of the size", record({ done: 4_000_000 }), false],
    ["another repository", record({ repo: "owner/zarnix" }), false],
    ["a failed one under the plain name", record({ status: "failed", done: 100, digest: "" }), true],
    ["a failed one under a numbered name", record({ status: "failed", name: "Zarnix-0.3.0-windows-x64-Setup (2).exe" }), false],
    ["a running one under the plain name", record({ status: "downloading", done: 10, digest: "" }), true],
    ["a queued one with another size", record({ status: "queued", size: 1 }), false],
  ])("%s: %s", (_name, candidate, matches) => {
    expect(findUpdateTransfer([candidate], release())).toBe(matches ? candidate : undefined);
  });

  it("takes the newest matching record of the history", () => {
    const newest = record({ id: 3, status: "failed", message: "校验失败" });
    const history = [record({ id: 4, repo: "a/app" }), newest, record({ id: 2 })];
    expect(findUpdateTransfer(history, release())).toBe(newest);
  });

  it.each([
    ["Zarnix-0.3.0-macos-arm64.dmg", true],
    ["Zarnix-0.3.0-macos-x64.dmg", true],
    ["Zarnix-0.3.0-windows-x64.zip", false],
    ["Zarnix-0.3.0-windows-x64-setup.exe", false],
  ])("a release file %s can match: %s", (file, matches) => {
    expect(findUpdateTransfer([record({ name: file })], release({ file })) !== undefined).toBe(matches);
  });

  it("without an offer there is none", () => {
    expect(findUpdateTransfer([record()], undefined)).toBeUndefined();
  });

  it("is ready only when complete and the offer is newer", () => {
    expect(readyTransfer(check(), record())).toEqual(record());
    expect(readyTransfer(check({ available: false }), record())).toBeUndefined();
    expect(readyTransfer(check(), record({ status: "failed" }))).toBeUndefined();
    expect(readyTransfer(null, record())).toBeUndefined();
  });
});

describe("update panel texts", () => {
  it.each([
    ["checking", check(), "check", "", "正在检查更新…"],
    ["an offer", check(), null, "", "可更新至 0.3.0 · Windows x64 安装版 · 4.8 MB · GitHub"],
    ["an offer from the mirror", check({ source: "modelscope" }, { size: 1536 }), null, "", "可更新至 0.3.0 · Windows x64 安装版 · 1.5 KB · 魔搭社区"],
    ["the same version", check({ available: false }, { version: "0.2.5" }), null, "", "已是最新版本 · GitHub"],
    ["an older published version", check({ available: false, source: "modelscope" }, { version: "0.2.4" }), null, "", "当前版本高于公开版本 · 魔搭社区"],
    ["no check yet", null, null, "", "优先从 GitHub 检查，连接失败时使用魔搭"],
    ["only a failure", null, null, "GitHub 暂不可用，无法读取魔搭更新仓库", "GitHub 暂不可用，无法读取魔搭更新仓库"],
    ["a failure after a result", check({ available: false }, { version: "0.2.5" }), null, "检查更新超时，请稍后重试", "已是最新版本 · GitHub"],
  ] as const)("status with %s", (_name, result, operation, error, text) => {
    expect(updateStatusText(result, operation, error)).toBe(text);
  });

  it.each([
    ["ready", record(), record(), "已通过 SHA-256 校验。安装后会重新打开 Zarnix，收藏和下载记录都会保留。"],
    ["a failed download", undefined, record({ status: "failed", message: "校验失败，文件已删除" }), "校验失败，文件已删除"],
    ["a cancelled download", undefined, record({ status: "cancelled", message: "已取消" }), "下载后会校验 SHA-256。便携版用户如需保留免安装方式，请下载新版 ZIP。"],
    ["nothing yet", undefined, undefined, "下载后会校验 SHA-256。便携版用户如需保留免安装方式，请下载新版 ZIP。"],
  ])("note when %s", (_name, ready, transfer, text) => {
    expect(updateNote(ready, transfer)).toBe(text);
  });

  it.each([
    ["download", undefined, "正在核对版本…"],
    ["check", record(), "重新下载"],
    [null, record({ status: "failed" }), "重新下载"],
    [null, undefined, "下载安装包"],
  ] as const)("download button during %s", (operation, transfer, label) => {
    expect(downloadLabel(operation, transfer)).toBe(label);
  });
});
