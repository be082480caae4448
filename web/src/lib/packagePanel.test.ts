import { describe, expect, it } from "vitest";
import type { AssetView, ReleaseInfo } from "../types";
import { chosenAsset, downloadLabel, fileHint, panelState, shownScreens, splitDigest, wingetButton } from "./packagePanel";

const SHA = `sha256:${"a".repeat(64)}`;
const asset = (name: string, extra: Partial<AssetView> = {}): AssetView => ({ name, size: 10, digest: null, mirror: null, ...extra });
const info = (extra: Partial<ReleaseInfo> = {}): ReleaseInfo => ({
  tag: "v1", notes: "", published: "", assets: [asset("a.exe")], held: false, fallback: false, status: "clean", ...extra,
});

describe("panelState", () => {
  it.each([
    ["an error wins over an answer", info(), "boom", "failure"],
    ["no answer yet", null, "", "loading"],
    ["a held release", info({ held: true, assets: [] }), "", "held"],
    ["an empty release is still ready", info({ assets: [] }), "", "ready"],
  ] as const)("%s", (_name, release, error, state) => {
    expect(panelState(release, error)).toBe(state);
  });

  it("finds the chosen file by name only", () => {
    const release = info({ assets: [asset("a.exe"), asset("b.zip")] });
    expect(chosenAsset(release, "b.zip")?.name).toBe("b.zip");
    expect(chosenAsset(release, "")).toBeUndefined();
    expect(chosenAsset(null, "a.exe")).toBeUndefined();
  });
});

describe("downloadLabel", () => {
  const plain = asset("a.exe");
  const mirrored = asset("a.exe", { digest: SHA, mirror: "https://m/x" });
  it.each([
    [plain, "github", null, "下载文件"],
    [plain, "mirror", null, null],
    [plain, "github", "github", "正在加入队列…"],
    [mirrored, "github", null, "GitHub 直连"],
    [mirrored, "mirror", null, "镜像下载"],
    [mirrored, "github", "mirror", "GitHub 直连"],
    [mirrored, "mirror", "mirror", "正在加入队列…"],
  ] as const)("%# %s from %s while queuing %s", (file, source, queuing, label) => {
    expect(downloadLabel(file, source, queuing)).toBe(label);
  });
});

describe("wingetButton", () => {
  const base = { repo: "o/app", packageId: "Org.App", installed: false, updatable: false, installing: "", queuing: null };
  it.each([
    ["no identifier", { packageId: undefined }, null],
    ["not installed", {}, { label: "WinGet 安装", disabled: false }],
    ["installed and current", { installed: true }, null],
    ["installed and updatable", { installed: true, updatable: true }, { label: "WinGet 更新", disabled: false }],
    ["another app installing", { installing: "x/other" }, { label: "WinGet 安装", disabled: true }],
    ["another app installing, upgrade", { installed: true, updatable: true, installing: "x/other" }, { label: "WinGet 更新", disabled: true }],
    ["this app installing", { installing: "o/app" }, { label: "正在处理…", disabled: true }],
    ["a download being queued", { queuing: "github" as const }, { label: "WinGet 安装", disabled: true }],
  ])("%s", (_name, over, expected) => {
    expect(wingetButton({ ...base, ...over })).toEqual(expected);
  });
});

describe("fileHint", () => {
  it.each([
    [SHA, "clean", "在 Zarnix 内下载会自动校验文件。"],
    [null, "clean", "GitHub 未提供校验值，请核对来源。"],
    [SHA, "unlisted", "在 Zarnix 内下载会自动校验文件。Palmcat 未收录，请核对来源。"],
    [null, "unknown", "GitHub 未提供校验值，请核对来源。暂时无法获取收录方的安全状态。"],
    [SHA, "unscanned", "在 Zarnix 内下载会自动校验文件。Palmcat 尚未扫描此项目。"],
    [SHA, "toString", "在 Zarnix 内下载会自动校验文件。"],
    [SHA, "", "在 Zarnix 内下载会自动校验文件。"],
  ])("%s / %s", (digest, status, text) => {
    expect(fileHint(asset("a.exe", { digest }), status)).toBe(text);
  });
});

describe("splitDigest", () => {
  it.each([
    ["sha256:abc", "SHA-256", "abc"],
    ["sha512:def", "SHA-512", "def"],
    ["SHA512:def", "SHA-256", "def"],
    ["md5:0f", "SHA-256", "0f"],
  ])("%s", (digest, algorithm, hex) => {
    expect(splitDigest(digest)).toEqual({ algorithm, hex });
  });
});

describe("shownScreens", () => {
  const allowed = (url: string) => url.startsWith("https://ok/");
  it("keeps allowed texts that have not failed, in order", () => {
    const urls = ["https://ok/1", 7, null, "http://bad/2", "https://ok/3", "https://ok/4"];
    expect(shownScreens(urls, new Set(["https://ok/3"]), allowed)).toEqual(["https://ok/1", "https://ok/4"]);
    expect(shownScreens(["http://bad/1"], new Set(), allowed)).toEqual([]);
  });
});
