// The page frame: navigation, the macOS title bar band, and the current screen.

import { Suspense, useEffect, useRef, useState } from "react";
import { Empty, Loading, Notice } from "./lib/Status";
import { ScreenBoundary, screenLoadedOnUse } from "./lib/ScreenBoundary";
import { takeFlash } from "./lib/flash";
import { useScrollHints } from "./lib/useScrollHints";
import type { Outcome } from "./lib/messages";
import { Link, useRoute, type Route } from "./router";
import { Budgets } from "./budgets/Budgets";
import { DataManagement } from "./data/DataManagement";
import { NewReceipt } from "./receipts/NewReceipt";
import { ReceiptDetail } from "./receipts/ReceiptDetail";
import { ReceiptList } from "./receipts/ReceiptList";
import { ReviewList } from "./receipts/ReviewList";
import { useReviewCount } from "./receipts/useReviewCount";
import { Stores } from "./stores/Stores";
import { Trash } from "./receipts/Trash";
import { UndoToast } from "./lib/UndoToast";
import { useTrashCount } from "./receipts/useTrashCount";

// Chart.js is only needed on the summary screen, so it loads with that screen.
const Summary = screenLoadedOnUse(() => import("./summary/Summary"));
const Items = screenLoadedOnUse(() => import("./items/Items"));

const NAV: { to: string; label: string; match: Route["name"][] }[] = [
  { to: "/", label: "レシート一覧", match: ["list", "receipt"] },
  { to: "/receipts/new", label: "新規登録", match: ["new"] },
  { to: "/review", label: "要確認", match: ["review"] },
  { to: "/items", label: "品目", match: ["items"] },
  { to: "/summary", label: "集計", match: ["summary"] },
  { to: "/budgets", label: "予算", match: ["budgets"] },
  { to: "/stores", label: "店舗マスタ", match: ["stores"] },
  { to: "/data", label: "データ管理", match: ["data"] },
  { to: "/trash", label: "ゴミ箱", match: ["trash"] },
];

const TITLES: Record<Route["name"], string> = {
  list: "レシート一覧",
  receipt: "レシート詳細",
  new: "新規登録",
  summary: "集計",
  items: "品目",
  stores: "店舗マスタ",
  data: "データ管理",
  review: "要確認",
  trash: "ゴミ箱",
  budgets: "予算",
  notFound: "ページが見つかりません",
};

function Screen({ route }: { route: Route }) {
  switch (route.name) {
    case "list":
      return <ReceiptList />;
    case "receipt":
      return <ReceiptDetail key={route.id} id={route.id} />;
    case "new":
      return <NewReceipt />;
    case "summary":
      return (
        <Suspense fallback={<Loading />}>
          <Summary />
        </Suspense>
      );
    case "items":
      return (
        <Suspense fallback={<Loading />}>
          <Items />
        </Suspense>
      );
    case "stores":
      return <Stores />;
    case "data":
      return <DataManagement />;
    case "review":
      return <ReviewList />;
    case "trash":
      return <Trash />;
    case "budgets":
      return <Budgets />;
    case "notFound":
      return (
        <div className="screen">
          <h1>ページが見つかりません</h1>
          <Empty>
            <Link to="/">レシート一覧へ戻る</Link>
          </Empty>
        </div>
      );
  }
}

export function App({ unifiedTitlebar }: { unifiedTitlebar: boolean }) {
  const route = useRoute();
  const [flash, setFlash] = useState<Outcome | null>(null);
  const navRef = useRef<HTMLElement>(null);
  const menuRef = useRef<HTMLUListElement>(null);
  const reviewCount = useReviewCount(route);
  const trashCount = useTrashCount(route);
  useScrollHints(menuRef, navRef, route);
  useEffect(() => {
    setFlash(takeFlash());
    document.title = `${TITLES[route.name]} - norimo`;
    // Move keyboard focus to the new screen unless the screen already placed it itself.
    const main = document.getElementById("main");
    if (main && !main.contains(document.activeElement)) main.focus({ preventScroll: true });
  }, [route]);

  return (
    <div className={`app${unifiedTitlebar ? " unified-titlebar" : ""}`}>
      {unifiedTitlebar && <div className="titlebar-band" aria-hidden="true" />}
      <a className="skip-link" href="#main">本文へ移動</a>
      <nav className="nav" aria-label="メニュー" ref={navRef}>
        <div className="brand">
          norimo <span>レシート帳</span>
        </div>
        <ul ref={menuRef}>
          {NAV.map((item) => {
            const active = item.match.includes(route.name);
            return (
              <li key={item.to}>
                <Link to={item.to} aria-current={active ? "page" : undefined} className={active ? "active" : ""}>
                  {item.label}
                  {item.to === "/review" && reviewCount !== null && reviewCount > 0 && (
                    <span className="nav-count" data-testid="review-nav-count" aria-label={`${reviewCount} 件`}>
                      {reviewCount}
                    </span>
                  )}
                  {item.to === "/trash" && trashCount !== null && trashCount > 0 && (
                    <span className="nav-count muted" data-testid="trash-nav-count" aria-label={`${trashCount} 件`}>
                      {trashCount}
                    </span>
                  )}
                </Link>
              </li>
            );
          })}
        </ul>
      </nav>
      <main id="main" tabIndex={-1}>
        {flash && <Notice outcome={flash} />}
        {/* A new boundary per screen: a screen that could not be shown leaves the others usable. */}
        <ScreenBoundary key={route.name === "receipt" ? `receipt:${route.id}` : route.name}>
          <Screen route={route} />
        </ScreenBoundary>
      </main>
      <UndoToast />
    </div>
  );
}
