import { describe, expect, it } from "vitest";
import { buildIconPaths } from "./icons";

describe("iconPaths", () => {
  const paths = buildIconPaths(["Owner__Both", "microsoft__PowerToys"], {
    "Owner/Both": "https://raw.githubusercontent.com/Owner/Both/main/logo.png",
    "Person/one": "https://avatars.githubusercontent.com/Person",
    "Person/two": "https://avatars.githubusercontent.com/Person",
    "Team/tool": "https://raw.githubusercontent.com/Team/tool/main/icon.svg",
  });

  it.each([
    ["owner/both", "/icons/Owner__Both.webp"],
    ["microsoft/powertoys", "/icons/microsoft__PowerToys.webp"],
    ["person/one", "/monthly-icons/Person.webp"],
    ["person/two", "/monthly-icons/Person.webp"],
    ["team/tool", "/monthly-icons/Team__tool.webp"],
  ])("%s uses %s", (repo, path) => expect(paths.get(repo)).toBe(path));

  it("has nothing for other repositories", () => expect(paths.get("no/icon")).toBeUndefined());
});
