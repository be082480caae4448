import type { UpdateCheck } from "../types";

export type UpdateOperation = "check" | "download" | "install" | null;

export interface SelfUpdateStore {
  check: UpdateCheck | null;
  operation: UpdateOperation;
  error: string;
}

/** The program's own update state; nothing is offered until the update check is wired in. */
export function useSelfUpdate(): SelfUpdateStore {
  return { check: null, operation: null, error: "" };
}
