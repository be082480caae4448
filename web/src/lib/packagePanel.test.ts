import { describe, expect, it } from "vitest";
import type { AssetView, ReleaseInfo } from "../types";
import { chosenAsset, downloadLabel, fileHint, middleCut, panelState, sharedStart, shownScreens, splitDigest, wingetButton } from "./packagePanel";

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

describe("middleCut", () => {
  const upTo = (count: number) => (text: string) => Array.from(text).length <= count;
  it.each([
    ["a name that fits stays whole", "App-x64.exe", 20, "App-x64.exe"],
    ["a long name keeps its end", "clash-verge-rev-2.2.3-x64-setup.exe", 20, "clash-…x64-setup.exe"],
    ["another file of the release ends differently", "clash-verge-rev-2.2.3-x64-fixed-webview2-setup.exe", 20, "clash-…ew2-setup.exe"],
    ["an extension stays even when little fits", "clash-verge-rev-2.2.3-x64.msi", 8, "cl…4.msi"],
    ["characters outside the basic plane are not split", "应用😀😀😀😀😀😀-arm64.zip", 12, "应用😀…rm64.zip"],
    ["nothing fits", "App-x64.exe", 0, "…e"],
  ])("%s", (_name, name, room, shown) => {
    expect(middleCut(name, upTo(room))).toBe(shown);
  });

  it.each([
    ["a roomy list", 24],
    ["a narrow list", 17],
    ["a very narrow list", 15],
  ])("keeps the files of one release apart in %s", (_name, room) => {
    const names = [
      "clash-verge-rev-2.2.3-x64-setup.exe",
      "clash-verge-rev-2.2.3-x64.msi",
      "clash-verge-rev-2.2.3-x64-portable.zip",
      "clash-verge-rev-2.2.3-x64-fixed-webview2-setup.exe",
    ];
    const shared = sharedStart(names);
    const shown = names.map((name) => middleCut(name, upTo(room), shared));
    expect(new Set(shown).size).toBe(names.length);
    expect(shown.every((text) => Array.from(text).length <= room)).toBe(true);
  });

  it.each([
    [26, "clash-verge-rev…-setup.exe"],
    [11, "…-setup.exe"],
    [8, "…-s….exe"],
  ])("gives up only as much of the shared beginning as it must, then cuts the rest (room %i)", (room, shown) => {
    const names = ["clash-verge-rev-2.2.3-x64-setup.exe", "clash-verge-rev-2.2.3-x64.msi"];
    expect(middleCut(names[0]!, upTo(room), sharedStart(names))).toBe(shown);
  });

  it.each([
    [["app-x64.exe", "app-x86.exe"], 5],
    [["same.zip", "same.zip.sig"], 8],
    [["only.exe"], 0],
    [["😀a", "😀b"], 1],
  ])("the shared beginning of %j is %i characters", (names, length) => {
    expect(sharedStart(names)).toBe(length);
  });
});
