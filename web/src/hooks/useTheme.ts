import { useEffect, useState } from "react";

export type Theme = "system" | "light" | "dark";

export const THEME_KEY = "zarnix.theme";

export function readStoredTheme(): Theme {
  let value: string | null = null;
  try {
    value = localStorage.getItem(THEME_KEY);
  } catch {
    // storage can be unavailable; the system theme is the default anyway
  }
  return value === "light" || value === "dark" ? value : "system";
}

/** Applies the theme to the document root and stores the choice. */
export function useTheme(): [Theme, (theme: Theme) => void] {
  const [theme, setTheme] = useState<Theme>(readStoredTheme);

  useEffect(() => {
    try {
      localStorage.setItem(THEME_KEY, theme);
    } catch {
      // not stored: the choice still holds until the window closes
    }
    const root = document.documentElement;
    if (theme !== "system") {
      root.dataset.theme = theme;
      return;
    }
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const apply = () => {
      root.dataset.theme = query.matches ? "dark" : "light";
    };
    apply();
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, [theme]);

  return [theme, setTheme];
}
