// Keeps the page usable when a screen cannot be shown. A screen loaded on first use (集計, 品目)
// cannot be fetched while the server is stopped, and a screen that fails to draw would otherwise
// take the whole window with it: the boundary shows a Japanese message with 「再読み込み」 in the
// screen's place, the menu stays, and another screen can be chosen.
//
// A screen that could not be loaded comes back by itself: the boundary asks the server every few
// seconds, and once a server that did not answer answers again, reloads the page. A server that
// answered at the first ask (the screen's file is missing from a newer version, say) leaves the
// reload to the user, so that a page can never reload itself over and over.

import { Component, lazy, type ComponentType, type ReactNode } from "react";
import { MessageDetail } from "./MessageText";

/** A screen's code could not be fetched. */
export class ScreenLoadError extends Error {
  constructor(cause: unknown) {
    super(String(cause instanceof Error ? cause.message : cause));
    this.name = "ScreenLoadError";
  }
}

// Loaders of screens whose last load failed, each able to start over.
const failedLoads = new Set<() => void>();

/**
 * Lets every screen whose load failed be fetched again the next time it is drawn: a boundary
 * calls it as it starts, so that a failed screen is tried again when the user comes to it anew,
 * never in React's own retry of the failed render (which would wait for it forever).
 */
export function retryFailedScreenLoads(): void {
  for (const retry of [...failedLoads]) retry();
  failedLoads.clear();
}

/**
 * A screen loaded on first use. A failed load is not kept for good, as React keeps a lazy
 * component's failure: see retryFailedScreenLoads.
 */
export function screenLoadedOnUse(load: () => Promise<{ default: ComponentType }>): ComponentType {
  let current = make();
  function make() {
    return lazy(() =>
      load().catch((cause: unknown) => {
        failedLoads.add(() => {
          current = make();
        });
        throw new ScreenLoadError(cause);
      }),
    );
  }
  return function LoadedOnUse() {
    const Screen = current;
    return <Screen />;
  };
}

/** Whether the server answers at all (any HTTP answer counts). */
async function serverAnswers(): Promise<boolean> {
  try {
    await fetch(`/?alive=${Date.now()}`, { cache: "no-store", credentials: "same-origin" });
    return true;
  } catch {
    return false;
  }
}

export const SERVER_POLL_MS = 3000;

interface Props {
  children: ReactNode;
}

interface State {
  error: Error | null;
}

export class ScreenBoundary extends Component<Props, State> {
  state: State = { error: null };
  private timer: number | null = null;
  private serverWasDown = false;

  constructor(props: Props) {
    super(props);
    retryFailedScreenLoads();
  }

  static getDerivedStateFromError(error: Error): State {
    return { error };
  }

  componentDidCatch(error: Error) {
    if (error instanceof ScreenLoadError) this.watchServer();
  }

  componentWillUnmount() {
    this.stopWatching();
  }

  private watchServer() {
    this.stopWatching();
    this.serverWasDown = false;
    const ask = async () => {
      const up = await serverAnswers();
      if (this.timer === null) return;
      if (!up) {
        this.serverWasDown = true;
      } else if (this.serverWasDown) {
        this.stopWatching();
        window.location.reload();
        return;
      }
      this.timer = window.setTimeout(() => void ask(), SERVER_POLL_MS);
    };
    this.timer = window.setTimeout(() => void ask(), 0);
  }

  private stopWatching() {
    if (this.timer !== null) window.clearTimeout(this.timer);
    this.timer = null;
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    const loading = error instanceof ScreenLoadError;
    return (
      <div className="screen" data-testid="screen-failed">
        <h1>画面を表示できませんでした</h1>
        <div className="notice tone-error" role="alert">
          <span>
            <span className="message-main">
              {loading
                ? "norimo のサーバーから画面を読み込めませんでした。norimo が終了したか、接続が切れている可能性があります。norimo がまた応答すると、自動で表示し直します。"
                : "この画面の表示中に問題が起きました。再読み込みするか、メニューからほかの画面を開いてください。"}
            </span>
            <MessageDetail detail={`${error.name}: ${error.message}`} />
          </span>
          <button type="button" className="secondary small" onClick={() => window.location.reload()}>
            再読み込み
          </button>
        </div>
      </div>
    );
  }
}
