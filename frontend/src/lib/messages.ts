// Turns API results into what the user reads: a Japanese explanation per error code, the field an
// error or warning concerns (so the editor can show it next to that field), and one-line outcomes
// of registration, update, store maintenance, import, restore and export saving.

import type { TransportFailure } from "../api/client";
import type {
  ErrorObject,
  RegisterResult,
  RestoreSuccess,
  SaveExportResult,
  StoreDeleteResult,
  StoreMergeResult,
  StoreUpdateResult,
  UpdateResult,
} from "../api/types";
import { validationProblems, warningMessage, withDetail } from "./plainMessages";

/** A short Japanese explanation of each error code the API can answer. */
export const ERROR_CODE_TEXT: Record<string, string> = {
  not_found: "対象が見つかりません。すでに削除された可能性があります。",
  // Notices of a registration: remarks beside a stored receipt, never refusals.
  possible_duplicate: "同じレシートを二重に登録した可能性があります。内容を見比べてください。",
  store_name_variant: "登録済みの店名と表記が少し違います。同じ店なら表記をそろえてください。",
  category_variant: "登録済みの分類と表記が少し違います。同じ分類なら表記をそろえてください。",
  // A note beside a saved budget, never a refusal.
  unknown_budget_category: "この分類は決められた分類の一覧になく、まだどのレシートにも使われていません。",
  empty_patch: "変更内容がありません。",
  unknown_field: "受け付けられない項目が含まれています。",
  invalid_patch: "入力の形式が正しくありません。",
  invalid_items_patch: "品目の変更内容の形式が正しくありません。",
  index_out_of_range: "品目の位置が範囲外です。画面を再読み込みしてからやり直してください。",
  duplicate_remove_index: "同じ品目を二重に削除しようとしています。",
  invalid_tax_rate: "税率は 8% または 10% のみ指定できます。",
  duplicate_tax_rate: "同じ税率の行が重複しています。",
  tax_required_for_gaizei: "外税のレシートには税額表（税率ごとの税額）が必要です。",
  tax_style_change_requires_tax: "内税から外税に変更するときは、税額表も一緒に入力してください。",
  validation_error: "入力内容に誤りがあります。",
  too_many_items: "一度に扱える件数を超えています。",
  invalid_group_by: "集計の分類の指定が正しくありません。",
  amount_out_of_range: "金額が大きすぎて計算できません（64 ビット整数の範囲を超えています）。",
  invalid_budget: "予算の入力に誤りがあります。金額は 0 円以上の整数、開始月は年と月で指定し、同じ分類は同じ月に 1 つまでにしてください。",
  invalid_month: "月の指定が正しくありません（例: 2026-04）。",
  store_conflict: "同じ店舗名・住所・登録番号の店舗がすでにあります。",
  store_in_use: "この店舗にはレシートが紐付いているため削除できません。先に別の店舗へ統合してください。",
  merge_self: "統合元と統合先に同じ店舗は指定できません。",
  invalid_payload: "ファイルの内容が書き出しデータの形式ではありません。",
  unsupported_version: "対応していない書き出しデータのバージョンです。",
  no_file_uploaded: "ファイルが選択されていないか、空のファイルです。",
  db_too_large: "ファイルが大きすぎます（上限 200 MB）。",
  invalid_sqlite_file: "データベースのファイルではありません。norimo からダウンロードした .db ファイルを選んでください。",
  invalid_norimo_schema: "norimo のデータベースではありません（必要な表がありません）。",
  incompatible_schema_version: "新しいバージョンのアプリで作られたデータベースのため復元できません。",
  corrupted_database: "データベースファイルが壊れているか、読み書きできません。",
  db_not_found: "データベースファイルが見つかりません。",
  precondition_failed: "ほかの画面やアシスタントがこのレシートを先に変更しました。最新の内容を読み込んでからやり直してください。",
  duplicate_receipt: "この内容で保存すると、登録済みの別のレシートと同じになるため保存しませんでした。",
  invalid_request: "送った内容の形式が正しくありません。画面を再読み込みしてからやり直してください。",
  internal_error: "サーバーで思わぬエラーが起きました。もう一度試してください。",
  forbidden_host: "このアドレスからは使えません。norimo が表示したアドレスで開いてください。",
  forbidden_origin: "ほかのサイトからの操作は受け付けません。",
  no_photo: "このレシートには写真がありません。",
  not_an_image: "画像ファイルではありません。JPEG・PNG・WebP・HEIC の写真を選んでください。",
  too_large: "ファイルが大きすぎます。",
  unreadable: "ファイルを読み取れませんでした。",
  unsupported_media_type: "この種類のファイルは受け付けられません。",
  media_type_mismatch: "ファイルの中身が、種類として示された形式と合いません。",
  malformed_body: "送ったデータを最後まで受け取れませんでした。もう一度試してください。",
  invalid_backup_archive: "バックアップファイルとして読めません。壊れているか、途中までしかダウンロードされていない可能性があります。",
  unsafe_backup_member: "norimo のバックアップにはないファイルが含まれているため、安全のため復元しませんでした。",
  backup_member_mismatch: "バックアップの中身が作成時の記録と一致しません。ファイルが壊れている可能性があります。",
  invalid_backup_photo: "バックアップ内の写真が正しい画像ではありません。ファイルが壊れている可能性があります。",
  unsupported_backup_version: "新しいバージョンの norimo で作られたバックアップのため復元できません。",
  upload_too_large: "ファイルが大きすぎます（上限 8 GB）。",
  database_busy: "レシート帳が別の処理で使用中でした。何も変更されていません。数秒待ってからもう一度お試しください。",
  too_many_pixels: "写真の画素数が多すぎるため表示できません（1 億画素まで）。",
  imaging_unavailable: "写真を表示する部品が見つからないため、写真を変換できませんでした。",
  render_failed: "写真の変換に失敗しました。元の写真はダウンロードできます。",
  in_trash: "このレシートはゴミ箱にあります。先にゴミ箱から元に戻してください。",
  version_not_found: "指定された版が見つかりません。変更履歴を開き直してください。",
};

const JAPANESE = /[ぁ-んァ-ン一-龯]/;

/**
 * The explanation of an error code, with the server's own message as its detail line (see
 * withDetail). A validation failure is explained problem by problem.
 */
export function errorText(error: ErrorObject): string {
  if (error.code === "validation_error") {
    const problems = validationProblems(error.message);
    // A line the server wrote without a problem type keeps no English sentence of its own.
    const texts = [...new Set(problems.map((p) => (JAPANESE.test(p.text) ? p.text : ERROR_CODE_TEXT.validation_error)))];
    if (texts.length > 0) return withDetail(texts.join(" "), error.message);
  }
  const explanation = ERROR_CODE_TEXT[error.code] ?? "エラーが発生しました。";
  return withDetail(explanation, error.message);
}

export function transportText(failure: TransportFailure): string {
  switch (failure.kind) {
    case "network":
      return "サーバーに接続できません。norimo が起動しているか確認してください。";
    case "http":
      if (failure.status === 503) return ERROR_CODE_TEXT.database_busy;
      if (failure.status === 413) return ERROR_CODE_TEXT.upload_too_large;
      if (failure.status >= 500) return `サーバーでエラーが発生しました（HTTP ${failure.status}）。`;
      if (failure.status === 404) return "見つかりません（HTTP 404）。";
      return `リクエストが受け付けられませんでした（HTTP ${failure.status}）。`;
    case "bad_json":
      return "サーバーの応答を読み取れませんでした。";
  }
}

/** Field keys with their problem texts, for an error object of the update or registration flow. */
export function fieldErrorsFor(error: ErrorObject): Record<string, string> {
  const fields: Record<string, string> = {};
  switch (error.code) {
    case "validation_error": {
      // Each field gets its sentences, the server's lines kept as the detail.
      const texts: Record<string, string[]> = {};
      const details: Record<string, string[]> = {};
      for (const problem of validationProblems(error.message)) {
        const key = problem.field || "_";
        (texts[key] ??= []).push(problem.text);
        (details[key] ??= []).push(problem.detail);
      }
      for (const key of Object.keys(texts)) fields[key] = withDetail(texts[key].join(" "), details[key].join("\n"));
      return fields;
    }
    case "invalid_tax_rate":
    case "duplicate_tax_rate":
    case "tax_required_for_gaizei":
      fields.tax = errorText(error);
      return fields;
    case "tax_style_change_requires_tax":
      fields.taxStyle = errorText(error);
      fields.tax = ERROR_CODE_TEXT.tax_style_change_requires_tax;
      return fields;
    case "invalid_patch": {
      const nested = /^patch\.(\w+) /.exec(error.message);
      fields[nested ? nested[1] : error.message.startsWith("tax") ? "tax" : "_"] = errorText(error);
      return fields;
    }
    case "invalid_items_patch":
    case "index_out_of_range":
    case "duplicate_remove_index":
      fields.items = errorText(error);
      return fields;
    default:
      fields._ = errorText(error);
      return fields;
  }
}

/** Splits the registration result's "code: message" error text. */
export function splitErrorText(text: string): ErrorObject {
  const match = /^([a-z_]+): ([\s\S]*)$/.exec(text);
  return match ? { code: match[1], message: match[2] } : { code: "", message: text };
}

/** The field a consistency warning concerns, for showing it beside that field. */
export function warningField(warning: string): string {
  if (warning.startsWith("items合計")) return "total";
  if (warning.startsWith("tax_ignored_for_naizei")) return "tax";
  if (warning.startsWith("payment.amount")) return "payment.amount";
  if (warning.startsWith("tax[rate=")) return "tax";
  if (warning.startsWith("transaction.date")) return "transaction.dayOfWeek";
  return "_";
}

/** A warning as the user reads it: a plain sentence naming the fields as the form does. */
export function warningText(warning: string): string {
  return warningMessage(warning).text;
}

export type Tone = "ok" | "warn" | "error" | "info";

export interface Outcome {
  tone: Tone;
  text: string;
}

export function registerOutcome(result: RegisterResult): Outcome {
  switch (result.status) {
    case "ok":
      return {
        tone: "ok",
        text:
          result.warnings.length > 0
            ? `警告を無視して登録しました（${result.id}）。`
            : `登録しました（${result.id}）。`,
      };
    case "warning":
      return { tone: "warn", text: "確認が必要な点があるため、まだ登録していません。内容を見直すか、警告を無視して保存してください。" };
    case "duplicate":
      return {
        tone: "warn",
        text: result.itemsDiffer
          ? `同じ店・日時・合計のレシートがすでに登録されています（${result.existingId}）が、品目が違います。同じレシートでなく別の買い物（自動販売機で2本買ったときなど）なら「別の買い物として登録」を押してください。`
          : `同じ内容のレシートがすでに登録されています（${result.existingId}）。同じレシートをもう一度入力したのなら、登録は要りません。` +
            "同じ物を別々に買ったとき（自動販売機で同じ飲み物を2回買った、同じコピーを2回とったなど）は「別の買い物として登録」を押してください。",
      };
    case "error": {
      const error = splitErrorText(result.error ?? "");
      return { tone: "error", text: `登録できませんでした。${error.code ? errorText(error) : error.message}` };
    }
  }
}

export const IMPORT_STATUS_TEXT: Record<string, string> = {
  ok: "登録",
  warning: "警告（未登録）",
  duplicate: "重複（登録済み）",
  error: "エラー",
};

export function updateOutcome(result: UpdateResult): Outcome {
  if (result.error) return { tone: "error", text: `保存できませんでした。${errorText(result.error)}` };
  const changed = result.diff && Object.keys(result.diff).length > 0;
  if (result.updated) {
    return {
      tone: "ok",
      text: result.warnings && result.warnings.length > 0 ? "警告を無視して保存しました。" : "保存しました。",
    };
  }
  if (!changed) return { tone: "info", text: "変更はありません。保存されている内容と同じです。" };
  return { tone: "warn", text: "確認が必要な点があるため、まだ保存していません。内容を見直すか、警告を無視して保存してください。" };
}

export function storeUpdateOutcome(result: StoreUpdateResult): Outcome {
  return result.updated
    ? { tone: "ok", text: "店舗情報を保存しました。" }
    : { tone: "error", text: result.error ? errorText(result.error) : "保存できませんでした。" };
}

export function storeDeleteOutcome(result: StoreDeleteResult): Outcome {
  return result.deleted
    ? { tone: "ok", text: "店舗を削除しました。" }
    : { tone: "error", text: result.error ? errorText(result.error) : "削除できませんでした。" };
}

export function storeMergeOutcome(result: StoreMergeResult): Outcome {
  return result.merged
    ? { tone: "ok", text: `統合しました。レシート ${result.movedReceipts ?? 0} 件を移動しました。` }
    : { tone: "error", text: result.error ? errorText(result.error) : "統合できませんでした。" };
}

export function restoreOutcome(result: RestoreSuccess): Outcome {
  const backup = result.backupPath ? `以前のデータは ${result.backupPath} に保存しました。` : "以前のデータベースはありませんでした。";
  const photos = result.photoCount === undefined ? "" : `写真 ${result.photoCount} 枚。`;
  const oldPhotos = result.imagesBackupPath ? `以前の写真は ${result.imagesBackupPath} に保存しました。` : "";
  return {
    tone: "ok",
    text: withDetail(
      `復元しました。レシート ${result.receiptCount} 件。${photos}${backup}${oldPhotos}`,
      `データ形式の版 ${result.schemaVersion}`,
    ),
  };
}

export function saveExportOutcome(result: SaveExportResult): Outcome {
  if (result.ok) return { tone: "ok", text: `保存しました: ${result.path ?? ""}` };
  if (result.cancelled) return { tone: "info", text: "保存をキャンセルしました。" };
  return { tone: "error", text: `保存できませんでした: ${result.error ?? "不明なエラー"}` };
}
