import { describe, expect, it } from "vitest";
import { formatSize, formatStars } from "./format";
import { isAllowedImageUrl } from "./images";
import { isNewerVersion } from "./version";

describe("isNewerVersion", () => {
  it.each([
    ["1.2", "1.10", true],
    ["v1.2.0", "1.2", false],
    ["V1.2.0", "1.2.1", true],
    ["1.3", "1.2.9", false],
    ["1", "2", false],
    ["2.0-beta", "3.0", false],
    ["1.0", "2.0-beta", false],
    ["1.1.1.1.1", "1.1.1.1.2", true],
    ["1.1.1.1.1.1", "1.1.1.1.1.2", false],
    ["", "1.0", false],
    ["1.0", "", false],
    ["1.0", "1.0", false],
    ["1.0", "v1.0.0", false],
    ["9007199254740993.0", "9007199254740993.1", true],
  ])("installed %j, catalogue %j: %s", (installed, catalog, newer) => {
    expect(isNewerVersion(installed, catalog)).toBe(newer);
  });
});

describe("formatStars", () => {
  it.each([
    [0, "0"], [999, "999"], [1000, "1k"], [1234, "1.2k"], [1250, "1.3k"], [15000, "15k"], [15049, "15k"], [123456, "123.5k"],
  ])("%i gives %s", (stars, text) => expect(formatStars(stars)).toBe(text));
});

describe("formatSize", () => {
  it.each([
    [0, "0 B"], [1023, "1023 B"], [1024, "1 KB"], [1536, "1.5 KB"], [1024 ** 2, "1 MB"],
    [1024 ** 3, "1 GB"], [1024 ** 3 - 1, "1024 MB"], [1024 ** 4, "1024 GB"], [5 * 1024 ** 4, "5120 GB"],
  ])("%i gives %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe("isAllowedImageUrl", () => {
  it.each([
    ["https://raw.githubusercontent.com/a/b/main/icon.png", true],
    ["https://user-images.githubusercontent.com/1/2.png", true],
    ["https://private-user-images.githubusercontent.com/1/2.png", true],
    ["https://github.com/user-attachments/assets/x", true],
    ["https://github.com/a/b/raw/main/icon.png", false],
    ["https://github.com/user-attachmentsX/a", false],
    ["http://raw.githubusercontent.com/a.png", false],
    ["https://raw.githubusercontent.com.evil.example/a.png", false],
    ["https://example.com/icon.png", false],
    ["data:image/png;base64,AAAA", false],
  ])("%s: %s", (address, allowed) => expect(isAllowedImageUrl(address)).toBe(allowed));
});
