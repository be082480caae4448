import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { failureText } from "../bridge";
import { commands } from "../commands";
import type { DisplayItem } from "../lib/catalog";
import { iconPaths } from "../lib/icons";
import { batches, isMonthlyDue, missingMonthlyIcons, MONTHLY_CHECK_MS, MONTHLY_REFRESH_FAILED } from "../lib/monthly";
import { enrichMonthly, type MonthlyIssue } from "../lib/search";
import type { Monthly } from "../types";
import { useDueCheck } from "./useVisibility";

export interface MonthlyStore {
  issues: MonthlyIssue[];
  /** Fetched icons by lower-case repository, Base64 WebP. */
  icons: Record<string, string>;
  busy: boolean;
  warning: string;
  refresh: (manual?: boolean) => void;
  visit: (number: number, repo?: string) => void;
}

/** The held monthly issues, kept fresh once a day, with the icons the build lacks. */
export function useMonthly(initial: Monthly, items: readonly DisplayItem[], notice: (text: string) => void): MonthlyStore {
  const [raw, setRaw] = useState(initial);
  const [icons, setIcons] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [warning, setWarning] = useState("");
  const running = useRef(false);
  const iconsNow = useRef(icons);
  iconsNow.current = icons;
  const issues = useMemo(() => enrichMonthly(raw.issues, items), [raw, items]);

  const refresh = useCallback(
    (manual = false) => {
      if (running.current) return;
      running.current = true;
      setBusy(true);
      commands
        .refreshMonthly()
        .then(
          (answer) => {
            setRaw(answer);
            setWarning("");
            if (manual) notice(`月刊已同步至第 ${answer.issues[0]?.number ?? ""} 期`);
          },
          (reason: unknown) => {
            setWarning(MONTHLY_REFRESH_FAILED);
            if (manual) notice(`月刊同步失败，已保留本地内容。${failureText(reason)}`);
          },
        )
        .finally(() => {
          running.current = false;
          setBusy(false);
        });
    },
    [notice],
  );

  // Rebuilt when `checked` changes, which restarts the due check.
  const checked = raw.checked;
  const check = useCallback(() => {
    if (document.visibilityState === "visible" && isMonthlyDue({ checked }, Date.now())) refresh(false);
  }, [checked, refresh]);
  useDueCheck(check, MONTHLY_CHECK_MS);

  // One icon run per set of held issues; a newer run or unmounting abandons it.
  useEffect(() => {
    let abandoned = false;
    const missing = missingMonthlyIcons(raw.issues, iconPaths, iconsNow.current);
    void (async () => {
      for (const batch of batches(missing)) {
        const answer = await commands.monthlyIcons(batch).catch(() => ({}) as Record<string, string>);
        if (abandoned) return;
        const entries = Object.entries(answer);
        if (entries.length === 0) continue;
        setIcons((held) => {
          const next = { ...held };
          for (const [repo, webp] of entries) next[repo.toLowerCase()] = webp;
          return next;
        });
      }
    })();
    return () => {
      abandoned = true;
    };
  }, [raw.issues]);

  const visit = useCallback(
    (number: number, repo?: string) => {
      commands.openMonthly(number, repo ?? null).catch((reason: unknown) => notice(failureText(reason)));
    },
    [notice],
  );

  return { issues, icons, busy, warning, refresh, visit };
}
