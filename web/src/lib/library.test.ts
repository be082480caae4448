import { describe, expect, it } from "vitest";
import { favouriteItems, installedItems, updatableItems } from "./library";

const item = (fullName: string) => ({ fullName });
const items = [item("a/one"), item("b/two"), item("c/three"), item("d/four")];
const index = new Map(items.map((entry) => [entry.fullName, entry]));

describe("favourites", () => {
  it.each([
    ["keeps the saved order, newest first", ["c/three", "a/one"], ["c/three", "a/one"]],
    ["leaves out apps the catalogue dropped", ["gone/app", "b/two"], ["b/two"]],
    ["compares names exactly", ["A/one"], []],
    ["nothing saved", [], []],
  ])("%s", (_name, saved, expected) => {
    expect(favouriteItems(new Set(saved), index).map((entry) => entry.fullName)).toEqual(expected);
  });
});

describe("installed and updatable lists", () => {
  it("lists installed apps in catalogue order, also those with an empty version", () => {
    const installed = { "d/four": "1.0", "a/one": "", "gone/app": "3.0", constructor: "1" };
    expect(installedItems(items, installed).map((entry) => entry.fullName)).toEqual(["a/one", "d/four"]);
  });

  it("restricts the installed list to the updates", () => {
    const list = installedItems(items, { "a/one": "1.0", "b/two": "1.0" });
    expect(updatableItems(list, new Set(["b/two", "c/three"])).map((entry) => entry.fullName)).toEqual(["b/two"]);
  });
});
