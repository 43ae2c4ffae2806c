// 店舗マスタ: every store with its receipt count; edit in place, delete unused stores, merge a
// store into another one. A merge keeps the merged name as an alias of the surviving store (later
// receipts under that name are filed there); aliases are listed under the store's name and can be
// removed. Leaving, reloading or cancelling with a changed row asks first.

import { useState } from "react";
import { deleteStore, deleteStoreAlias, listStores, mergeStore, updateStore } from "../api/client";
import type { StoreAlias, StoreEntry } from "../api/types";
import { ConfirmDialog } from "../lib/ConfirmDialog";
import { MessageText } from "../lib/MessageText";
import { Empty, ErrorMessage, Loading, Notice } from "../lib/Status";
import { useAsync } from "../lib/useAsync";
import { useLeaveGuard } from "../lib/useLeaveGuard";
import {
  storeDeleteOutcome,
  storeMergeOutcome,
  storeUpdateOutcome,
  transportText,
  type Outcome,
} from "../lib/messages";
import { Link } from "../router";
import { sameShopOffers, storesInJapaneseOrder, storeWithName } from "./storeNames";
import { STORE_FIELDS as FIELDS, storePatchFrom, type StoreForm as EditForm } from "./storePatch";

function describe(store: StoreEntry): string {
  return [store.name, store.address].filter(Boolean).join(" / ");
}

export function Stores() {
  const stores = useAsync(listStores, []);
  const [editing, setEditing] = useState<number | null>(null);
  const [form, setForm] = useState<EditForm>({ name: "", address: "", phone: "", registrationNumber: "" });
  const [formError, setFormError] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [busy, setBusy] = useState(false);
  const [mergeSource, setMergeSource] = useState<StoreEntry | null>(null);
  const [mergeTarget, setMergeTarget] = useState<string>("");
  const [confirmMerge, setConfirmMerge] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState<StoreEntry | null>(null);
  // A rename to the name another store has: the two are most likely one shop, so merging is
  // offered; `renameAllowed` when the user may still keep both under the one name.
  const [mergeOffer, setMergeOffer] = useState<{ source: StoreEntry; target: StoreEntry; renameAllowed: boolean } | null>(
    null,
  );

  const [confirmCancel, setConfirmCancel] = useState(false);
  const [confirmAlias, setConfirmAlias] = useState<{ store: StoreEntry; alias: StoreAlias } | null>(null);

  // Shown in 五十音 order; the API's order (by id) stays as it is.
  const list = stores.value ? storesInJapaneseOrder(stores.value) : null;
  const target = list?.find((s) => String(s.id) === mergeTarget) ?? null;
  // One shop written twice (by hand without an address, by the assistant with it): offered to be
  // merged, through the same confirmation as a merge chosen by hand.
  const offers = list ? sameShopOffers(list) : [];
  const edited = list?.find((s) => s.id === editing) ?? null;
  const changed = edited !== null && Object.keys(storePatchFrom(edited, form)).length > 0;
  const leaveGuard = useLeaveGuard(changed, "編集中の店舗情報");

  // Cancelling a row with changes asks first, as leaving does.
  const cancelEdit = () => {
    if (changed) setConfirmCancel(true);
    else setEditing(null);
  };

  const removeAlias = async (alias: StoreAlias) => {
    setConfirmAlias(null);
    setBusy(true);
    const answer = await deleteStoreAlias(alias.id);
    setBusy(false);
    if (!answer.ok) setOutcome({ tone: "error", text: transportText(answer.failure) });
    else if (answer.value.deleted) setOutcome({ tone: "ok", text: `別名「${alias.name}」を外しました。` });
    else setOutcome(storeDeleteOutcome(answer.value));
    stores.reload();
  };

  const startEdit = (store: StoreEntry) => {
    setEditing(store.id);
    setFormError(null);
    setForm({
      name: store.name,
      address: store.address ?? "",
      phone: store.phone ?? "",
      registrationNumber: store.registrationNumber ?? "",
    });
  };

  // A new problem replaces whatever outcome was shown before, so that an old "保存しました" does
  // not stand beside it.
  const showFormError = (text: string) => {
    setOutcome(null);
    setFormError(text);
  };

  const saveEdit = async (store: StoreEntry, renameConfirmed = false) => {
    if (form.name.trim() === "") {
      showFormError("店舗名を入力してください。店舗名は空にできません。");
      return;
    }
    const patch = storePatchFrom(store, form);
    if (Object.keys(patch).length === 0) {
      setEditing(null);
      setOutcome({ tone: "info", text: "変更はありません。" });
      return;
    }
    const namesake = patch.name && list ? storeWithName(list, store.id, patch.name) : null;
    if (namesake && !renameConfirmed) {
      setMergeOffer({ source: store, target: namesake, renameAllowed: true });
      return;
    }
    setBusy(true);
    const answer = await updateStore(store.id, patch);
    setBusy(false);
    if (!answer.ok) {
      showFormError(transportText(answer.failure));
      return;
    }
    const result = storeUpdateOutcome(answer.value);
    if (answer.value.updated) {
      setEditing(null);
      setFormError(null);
      setOutcome(result);
      stores.reload();
      return;
    }
    showFormError(result.text);
    // The store master refuses a second store with the same name, address and number: the
    // same shop, to be merged rather than renamed.
    const twin = list ? storeWithName(list, store.id, form.name) : null;
    if (answer.value.error?.code === "store_conflict" && twin) {
      setMergeOffer({ source: store, target: twin, renameAllowed: false });
    }
  };

  const doDelete = async (store: StoreEntry) => {
    setConfirmDelete(null);
    setBusy(true);
    const answer = await deleteStore(store.id);
    setBusy(false);
    setOutcome(answer.ok ? storeDeleteOutcome(answer.value) : { tone: "error", text: transportText(answer.failure) });
    stores.reload();
  };

  const mergeInto = async (source: StoreEntry, into: StoreEntry) => {
    setBusy(true);
    const answer = await mergeStore(source.id, into.id);
    setBusy(false);
    setOutcome(answer.ok ? storeMergeOutcome(answer.value) : { tone: "error", text: transportText(answer.failure) });
    const merged = answer.ok && answer.value.merged;
    if (merged) {
      setMergeSource(null);
      setMergeTarget("");
      if (editing === source.id) setEditing(null);
      setFormError(null);
    }
    stores.reload();
    return merged;
  };

  const doMerge = async () => {
    if (!mergeSource || !target) return;
    setConfirmMerge(false);
    await mergeInto(mergeSource, target);
  };

  const acceptMergeOffer = async () => {
    if (!mergeOffer) return;
    const { source, target: into } = mergeOffer;
    setMergeOffer(null);
    await mergeInto(source, into);
  };

  return (
    <div className="screen">
      <header className="screen-header">
        <h1>店舗マスタ</h1>
      </header>
      <p className="hint">
        店舗はレシートの登録時に自動で作られます。同じ店が別々に登録されたときは「統合」で一つにまとめられます。
      </p>
      {outcome && <Notice outcome={outcome} />}
      {stores.error && <ErrorMessage text={stores.error} onRetry={stores.reload} />}
      {stores.loading && !list && <Loading />}
      {list && list.length === 0 && (
        <Empty>
          店舗はまだありません。<Link to="/receipts/new">レシートを登録</Link>すると作られます。
        </Empty>
      )}

      {offers.length > 0 && !mergeSource && (
        <section className="panel same-shop-offers" aria-label="同じ名前の店舗" data-testid="same-shop-offers">
          <h2>同じ名前の店舗があります</h2>
          <p className="hint">
            同じ名前で、住所・電話番号・登録番号が食い違わない店舗が別々に登録されています（手入力で住所を省いたときなど）。統合すると、レシートは詳しい方の店舗にまとまり、もう一方の名前は別名として残ります。
          </p>
          <ul>
            {offers.map(({ source, target: into }) => (
              <li key={source.id}>
                「{describe(source)}」（レシート {source.receiptCount} 件）→「{describe(into)}」（レシート {into.receiptCount} 件）{" "}
                <button type="button" className="secondary small" disabled={busy}
                  onClick={() => {
                    setMergeSource(source);
                    setMergeTarget(String(into.id));
                    setConfirmMerge(true);
                  }}>
                  統合…
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {mergeSource && list && (
        <section className="panel merge-panel" aria-label="店舗の統合">
          <h2>「{mergeSource.name}」を統合</h2>
          <p>
            この店舗のレシート {mergeSource.receiptCount} 件を統合先の店舗へ移し、この店舗を削除します。統合先の店舗情報はそのまま残ります。
          </p>
          <label className="field">
            <span className="label">統合先</span>
            <select value={mergeTarget} onChange={(e) => setMergeTarget(e.target.value)} autoFocus>
              <option value="">選択してください</option>
              {list
                .filter((s) => s.id !== mergeSource.id)
                .map((s) => (
                  <option key={s.id} value={s.id}>
                    {describe(s)}（{s.receiptCount} 件, ID {s.id}）
                  </option>
                ))}
            </select>
          </label>
          <div className="actions">
            <button type="button" className="secondary" onClick={() => setMergeSource(null)}>
              キャンセル
            </button>
            <button type="button" className="primary" disabled={!target || busy} onClick={() => setConfirmMerge(true)}>
              統合…
            </button>
          </div>
        </section>
      )}

      {list && list.length > 0 && (
        <div className="table-scroll">
          <table className="stores">
            <thead>
              <tr>
                <th scope="col">ID</th>
                {FIELDS.map((f) => (
                  <th key={f.key} scope="col">{f.label}</th>
                ))}
                <th scope="col" className="num">レシート数</th>
                <th scope="col"><span className="sr-only">操作</span></th>
              </tr>
            </thead>
            <tbody>
              {list.map((store) =>
                editing === store.id ? (
                  <tr key={store.id} className="editing" data-store-id={store.id}>
                    <td className="muted store-id" data-label="ID">{store.id}</td>
                    {FIELDS.map((f) => (
                      <td key={f.key} data-label={f.label}>
                        <input aria-label={f.label} value={form[f.key]} autoFocus={f.key === "name"}
                          aria-invalid={f.key === "name" && formError !== null && form.name.trim() === ""}
                          onChange={(e) => setForm({ ...form, [f.key]: e.target.value })}
                          onKeyDown={(e) => {
                            if (e.key === "Enter") void saveEdit(store);
                            if (e.key === "Escape") cancelEdit();
                          }} />
                      </td>
                    ))}
                    <td className="num" data-label="レシート数">{store.receiptCount}</td>
                    <td className="row-actions">
                      <button type="button" className="primary small" disabled={busy} onClick={() => void saveEdit(store)}>
                        保存
                      </button>
                      <button type="button" className="secondary small" onClick={cancelEdit}>
                        キャンセル
                      </button>
                      {formError && (
                        <span className="field-error" role="alert">
                          <MessageText text={formError} />
                        </span>
                      )}
                    </td>
                  </tr>
                ) : (
                  <tr key={store.id} data-store-id={store.id}>
                    <td className="muted store-id" data-label="ID">{store.id}</td>
                    <td className="store-name" data-label="店舗名">
                      {store.name}
                      {(store.aliases ?? []).length > 0 && (
                        <ul className="store-aliases" aria-label="別名">
                          {(store.aliases ?? []).map((alias) => (
                            <li key={alias.id}>
                              <span className="muted">別名: {alias.name}</span>{" "}
                              <button type="button" className="secondary small" disabled={busy}
                                aria-label={`別名「${alias.name}」を外す`}
                                onClick={() => setConfirmAlias({ store, alias })}>
                                外す
                              </button>
                            </li>
                          ))}
                        </ul>
                      )}
                    </td>
                    <td data-label="住所">{store.address ?? ""}</td>
                    <td className="phone" data-label="電話番号">{store.phone ?? ""}</td>
                    <td className="registration" data-label="登録番号">{store.registrationNumber ?? ""}</td>
                    <td className="num" data-label="レシート数">{store.receiptCount}</td>
                    <td className="row-actions">
                      <button type="button" className="secondary small" onClick={() => startEdit(store)}>
                        編集
                      </button>
                      <button type="button" className="secondary small" disabled={list.length < 2}
                        onClick={() => {
                          setMergeSource(store);
                          setMergeTarget("");
                        }}>
                        統合…
                      </button>
                      <button type="button" className="danger small" disabled={store.receiptCount > 0 || busy}
                        title={store.receiptCount > 0 ? "レシートが紐付いている店舗は削除できません" : "この店舗を削除"}
                        onClick={() => setConfirmDelete(store)}>
                        削除
                      </button>
                    </td>
                  </tr>
                ),
              )}
            </tbody>
          </table>
        </div>
      )}

      <ConfirmDialog
        open={confirmMerge}
        title="店舗を統合しますか？"
        confirmLabel="統合する"
        onConfirm={() => void doMerge()}
        onCancel={() => setConfirmMerge(false)}
      >
        {mergeSource && target && (
          <p>
            「{describe(mergeSource)}」のレシート <strong>{mergeSource.receiptCount} 件</strong>を「{describe(target)}」へ移動し、
            「{mergeSource.name}」を削除します。元に戻せません。「{mergeSource.name}」は統合先の別名として残り、これからこの名前で登録するレシートも統合先の店舗になります。
          </p>
        )}
      </ConfirmDialog>
      <ConfirmDialog
        open={mergeOffer !== null}
        title="同じ名前の店舗があります"
        confirmLabel="統合する"
        onConfirm={() => void acceptMergeOffer()}
        onCancel={() => setMergeOffer(null)}
      >
        {mergeOffer && (
          <>
            <p>
              「{describe(mergeOffer.target)}」（ID {mergeOffer.target.id}、レシート {mergeOffer.target.receiptCount} 件）がすでにあります。
              名前を変える代わりに、「{mergeOffer.source.name}」のレシート <strong>{mergeOffer.source.receiptCount} 件</strong>をそちらへ移し、
              「{mergeOffer.source.name}」を削除して一つにまとめますか？元に戻せません。
            </p>
            {mergeOffer.renameAllowed && (
              <p>
                <button type="button" className="secondary small"
                  onClick={() => {
                    const source = mergeOffer.source;
                    setMergeOffer(null);
                    void saveEdit(source, true);
                  }}>
                  統合せずに名前だけ変える
                </button>
              </p>
            )}
          </>
        )}
      </ConfirmDialog>
      <ConfirmDialog
        open={confirmCancel}
        title="変更を取り消しますか？"
        confirmLabel="取り消す"
        danger
        onConfirm={() => {
          setConfirmCancel(false);
          setEditing(null);
          setFormError(null);
        }}
        onCancel={() => setConfirmCancel(false)}
      >
        <p>編集中の店舗情報はまだ保存されていません。取り消すと入力した内容は失われます。</p>
      </ConfirmDialog>
      <ConfirmDialog
        open={confirmAlias !== null}
        title="別名を外しますか？"
        confirmLabel="外す"
        onConfirm={() => confirmAlias && void removeAlias(confirmAlias.alias)}
        onCancel={() => setConfirmAlias(null)}
      >
        {confirmAlias && (
          <p>
            「{confirmAlias.alias.name}」を「{confirmAlias.store.name}」の別名から外します。これから「{confirmAlias.alias.name}」で登録するレシートは、別の店舗として登録されます。登録済みのレシートはそのままです。
          </p>
        )}
      </ConfirmDialog>
      {leaveGuard}
      <ConfirmDialog
        open={confirmDelete !== null}
        title="店舗を削除しますか？"
        confirmLabel="削除する"
        danger
        onConfirm={() => confirmDelete && void doDelete(confirmDelete)}
        onCancel={() => setConfirmDelete(null)}
      >
        <p>「{confirmDelete ? describe(confirmDelete) : ""}」を店舗マスタから削除します。</p>
      </ConfirmDialog>
    </div>
  );
}
