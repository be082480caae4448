// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { AppIcon, letterTile, type IconItem } from "./AppIcon";

const RAW = "https://raw.githubusercontent.com/x/y/main/logo.png";

function draw(item: IconItem, webp?: string) {
  const view = render(<AppIcon item={item} webp={webp} />);
  const source = () => view.container.querySelector("img")?.getAttribute("src") ?? null;
  const letter = () => view.container.querySelector(".letter")?.textContent ?? null;
  return { view, source, letter };
}

afterEach(cleanup);

describe("AppIcon", () => {
  it.each([
    ["the embedded file, whatever the case of the name", { fullName: "freecad/FREECAD", icon: RAW }, "AAAA", "/icons/FreeCAD__FreeCAD.webp"],
    ["the given WebP before the item's address", { fullName: "x/y", icon: RAW }, "AAAA", "data:image/webp;base64,AAAA"],
    ["an allowed address", { fullName: "x/y", icon: RAW }, undefined, RAW],
    ["nothing for plain http", { fullName: "x/y", icon: RAW.replace("https:", "http:") }, undefined, null],
    ["nothing for another host", { fullName: "x/y", icon: "https://example.org/logo.png" }, undefined, null],
    ["nothing for the GitHub web host outside attachments", { fullName: "x/y", icon: "https://github.com/x.png" }, undefined, null],
  ])("draws %s", (_name, item, webp, expected) => {
    const { source, letter } = draw({ title: "yak", ...item }, webp);
    expect(source()).toBe(expected);
    expect(letter()).toBe(expected === null ? "Y" : null);
  });

  it("falls back to the letter when the image fails, and tries a changed source again", () => {
    const { view, source, letter } = draw({ fullName: "x/y", title: "yak", icon: RAW });
    const image = view.container.querySelector("img")!;
    expect(image.hasAttribute("loading")).toBe(false);
    expect(image.getAttribute("alt")).toBe("");
    fireEvent.error(image);
    expect(source()).toBeNull();
    expect(letter()).toBe("Y");
    view.rerender(<AppIcon item={{ fullName: "x/y", title: "yak", icon: RAW }} webp="BBBB" />);
    expect(source()).toBe("data:image/webp;base64,BBBB");
  });

  it.each([
    ["zarnix", "Z", "#8156b2"], // "z" is 122, 122 % 6 = 2: the colour follows the character as written
    ["Zarnix", "Z", "#3e66cf"], // 90 % 6 = 0
    ["7-Zip", "7", "#167c78"], // 55 % 6 = 1
    ["思源笔记", "思", "#af416b"], // 0x601d % 6 = 5
  ])("the tile of %s is %s on %s", (title, letter, colour) => {
    expect(letterTile(title)).toEqual({ letter, colour });
  });
});
