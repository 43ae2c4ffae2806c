// The page's screens, or, once the API has refused the page for want of the access token, a
// page that tells the user how to get in: the host prints its address with the token at start.

import { useSyncExternalStore, type ReactNode } from "react";
import { isAccessDenied, onAccessDenied } from "../api/access";

export function AccessGate({ children }: { children: ReactNode }) {
  const denied = useSyncExternalStore(onAccessDenied, isAccessDenied);
  if (!denied) return <>{children}</>;
  return (
    <main className="screen access-denied" id="main">
      <h1>norimo を開くにはアクセス用のアドレスが必要です</h1>
      <div className="notice tone-info" role="alert">
        <span>
          この家計簿は、同じコンピューターのほかのユーザーから見えないように保護されています。
          ふだんは、アプリの一覧（メニュー）から「norimo レシート帳」を開いてください。専用の画面が開き、アドレスは要りません。
          ブラウザーで使うときは、<code>norimo-web</code> を起動したときに表示された、
          <code>?token=</code> で終わるアドレス（<code>http://127.0.0.1:ポート番号/?token=…</code>
          ）をこのブラウザーで開いてください。
        </span>
      </div>
      <p>
        トークンはデータベースと同じフォルダーの <code>web-token</code>{" "}
        ファイルにも保存されています（既定では <code>~/.norimo/web-token</code>）。
      </p>
    </main>
  );
}
