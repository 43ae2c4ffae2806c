// Loads data for a screen and keeps its loading/error/value state; `reload` fetches again.

import { useCallback, useEffect, useRef, useState } from "react";
import type { ApiAnswer } from "../api/client";
import { transportText } from "./messages";

export interface AsyncState<T> {
  loading: boolean;
  error: string | null;
  value: T | null;
  reload: () => void;
}

export function useAsync<T>(load: () => Promise<ApiAnswer<T>>, deps: unknown[]): AsyncState<T> {
  const [state, setState] = useState<{ loading: boolean; error: string | null; value: T | null }>({
    loading: true,
    error: null,
    value: null,
  });
  const generation = useRef(0);
  const run = useCallback(() => {
    const mine = ++generation.current;
    setState((s) => ({ ...s, loading: true, error: null }));
    load().then((answer) => {
      if (mine !== generation.current) return;
      if (answer.ok) setState({ loading: false, error: null, value: answer.value });
      else setState({ loading: false, error: transportText(answer.failure), value: null });
    });
  }, deps);
  useEffect(run, [run]);
  return { ...state, reload: run };
}
