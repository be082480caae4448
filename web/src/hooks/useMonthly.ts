import { useCallback, useMemo, useState } from "react";
import { failureText } from "../bridge";
import { commands } from "../commands";
import type { DisplayItem } from "../lib/catalog";
import { enrichMonthly, type MonthlyIssue } from "../lib/search";
import type { Monthly } from "../types";

export interface MonthlyStore {
  issues: MonthlyIssue[];
  /** Fetched icons by lower-case repository, Base64 WebP. */
  icons: Record<string, string>;
  busy: boolean;
  warning: string;
  visit: (number: number, repo?: string) => void;
}

/** The held monthly issues, enriched with the current display items. */
export function useMonthly(initial: Monthly, items: readonly DisplayItem[], notice: (text: string) => void): MonthlyStore {
  const [raw] = useState(initial);
  const [icons] = useState<Record<string, string>>({});
  const issues = useMemo(() => enrichMonthly(raw.issues, items), [raw, items]);

  const visit = useCallback(
    (number: number, repo?: string) => {
      commands.openMonthly(number, repo ?? null).catch((reason: unknown) => notice(failureText(reason)));
    },
    [notice],
  );

  return { issues, icons, busy: false, warning: "", visit };
}
