import { afterEach, describe, expect, it, vi } from "vitest";
import { failureText, invokeDesktop, OUTSIDE_SHELL, subscribeTransfers, type DesktopBridge } from "./bridge";

function install(bridge: DesktopBridge | undefined) {
  vi.stubGlobal("window", bridge ? { __ZARNIX__: bridge } : {});
}

afterEach(() => vi.unstubAllGlobals());

describe("command bridge", () => {
  it("fails every call outside the desktop shell with its own text", async () => {
    install(undefined);
    const reason = await invokeDesktop("startup").catch((error: unknown) => error);
    expect(failureText(reason)).toBe(`Error: ${OUTSIDE_SHELL}`);
    await expect(subscribeTransfers(() => {})).rejects.toThrow(OUTSIDE_SHELL);
  });

  it("forwards the command and its arguments, an empty object when there are none", async () => {
    const invoke = vi.fn(async () => ["a/b"]);
    install({ invoke, listen: vi.fn() });
    await invokeDesktop("startup");
    await expect(invokeDesktop("favorite", { repo: "a/b", saved: true })).resolves.toEqual(["a/b"]);
    expect(invoke.mock.calls).toEqual([
      ["startup", {}],
      ["favorite", { repo: "a/b", saved: true }],
    ]);
  });

  it("passes the core's failure text on unchanged", async () => {
    install({ invoke: async () => Promise.reject("目录中没有该项目"), listen: vi.fn() });
    const reason = await invokeDesktop("favorite", { repo: "x/y", saved: true }).catch((error: unknown) => error);
    expect(failureText(reason)).toBe("目录中没有该项目");
  });

  it("delivers transfer events and hands back the unsubscribe function", async () => {
    const stop = vi.fn();
    let deliver: (payload: unknown) => void = () => {};
    install({
      invoke: vi.fn(),
      listen: async (event, callback) => {
        expect(event).toBe("transfer");
        deliver = callback;
        return stop;
      },
    });
    const seen: number[] = [];
    const unlisten = await subscribeTransfers((transfer) => seen.push(transfer.id));
    deliver({ id: 7 });
    unlisten();
    expect(seen).toEqual([7]);
    expect(stop).toHaveBeenCalledOnce();
  });

  it("refuses misspelt commands and argument keys when compiling", () => {
    install({ invoke: async () => null, listen: vi.fn() });
    // These lines exist for the type checker: each must be an error there.
    // @ts-expect-error unknown command
    void invokeDesktop("Startup");
    // @ts-expect-error misspelt argument key
    void invokeDesktop("favorite", { repo: "a/b", savd: true });
    // @ts-expect-error missing argument object
    void invokeDesktop("release");
    // @ts-expect-error wrong argument kind
    void invokeDesktop("refresh_charts", { manual: "yes" });
  });
});

describe("boundary", () => {
  it("leaves the shell's global to this module alone", async () => {
    const { readdirSync, readFileSync } = await import("node:fs");
    const { join } = await import("node:path");
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) walk(path);
        else if (/\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && entry.name !== "bridge.ts") {
          if (readFileSync(path, "utf8").includes("__ZARNIX__")) offenders.push(path);
        }
      }
    };
    walk(__dirname);
    expect(offenders).toEqual([]);
  });
});
