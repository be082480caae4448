import { useCallback, useEffect, useRef, useState } from "react";

export const TOAST_MS = 4200;

/** The one toast: a new text replaces the old one and gets its full time. */
export function useToast(): [string, (text: string) => void, () => void] {
  const [text, setText] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const notice = useCallback((next: string) => {
    clearTimeout(timer.current);
    setText(next);
    timer.current = setTimeout(() => setText(""), TOAST_MS);
  }, []);
  const clear = useCallback(() => {
    clearTimeout(timer.current);
    setText("");
  }, []);

  useEffect(() => () => clearTimeout(timer.current), []);
  return [text, notice, clear];
}
