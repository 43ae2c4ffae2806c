// Plain-Japanese sentences for what the server reports in its own terms: validation problems
// (a location such as "items.0.price", an English message and a type code such as
// "int_parsing") and the consistency warnings ("payment.amount(900)とtotal(1000)が一致しません").
// Each sentence names the field as the form labels it; the server's own text stays available as
// a detail line, so that nothing it said is lost.

import { PAYMENT_METHODS } from "../api/types";

/** A message the user reads, and the system's own text behind it (shown smaller, below). */
export interface PlainMessage {
  text: string;
  detail: string;
}

/** One text holding a message and its detail line, as the message components show it. */
export function withDetail(text: string, detail?: string | null): string {
  return detail && detail !== text ? `${text}\n${detail}` : text;
}

/** The inverse of withDetail: the first line, and the rest as the detail. */
export function splitDetail(message: string): PlainMessage {
  const at = message.indexOf("\n");
  return at < 0 ? { text: message, detail: "" } : { text: message.slice(0, at), detail: message.slice(at + 1) };
}

const FIELD_LABELS: Record<string, string> = {
  "": "レシート",
  store: "店舗",
  "store.name": "店舗名",
  "store.address": "住所",
  "store.phone": "電話番号",
  "store.registrationNumber": "登録番号",
  transaction: "日時",
  "transaction.date": "日付",
  "transaction.dayOfWeek": "曜日",
  "transaction.time": "時刻",
  items: "品目",
  total: "合計",
  payment: "支払",
  "payment.method": "支払方法",
  "payment.amount": "支払金額",
  taxStyle: "税の表示（内税・外税）",
  tax: "税額表",
  note: "メモ",
  source: "元画像の情報",
  "source.image": "元画像",
  "source.bbox": "画像内の位置",
  "source.detectionId": "検出ID",
  createdAt: "登録日時",
};

/** The Japanese names of an item's members. */
export const ITEM_MEMBERS: Record<string, string> = {
  name: "品名",
  price: "単価",
  quantity: "数量",
  reducedTax: "軽減税率",
  category: "分類",
};

const TAX_MEMBERS: Record<string, string> = { rate: "税率", amount: "税額", taxableAmount: "対象額" };

const SNAKE_TO_CAMEL: Record<string, string> = {
  registration_number: "registrationNumber",
  day_of_week: "dayOfWeek",
  reduced_tax: "reducedTax",
  tax_style: "taxStyle",
  taxable_amount: "taxableAmount",
  detection_id: "detectionId",
  created_at: "createdAt",
};

/** A dotted location with snake_case member names written as the form's camelCase keys. */
export function normalizeField(field: string): string {
  return field
    .split(".")
    .map((part) => SNAKE_TO_CAMEL[part] ?? part)
    .join(".");
}

/** The field as the form labels it: "items.0.price" -> "品目1の単価", "tax.1.rate" -> "税2の税率". */
export function fieldLabel(field: string): string {
  const key = normalizeField(field);
  if (key in FIELD_LABELS) return FIELD_LABELS[key];
  const listed = /^(items|tax)\.(\d+)(?:\.(\w+))?$/.exec(key);
  if (listed) {
    const [, list, index, member] = listed;
    const row = `${list === "items" ? "品目" : "税"}${Number(index) + 1}`;
    if (!member) return row;
    const members = list === "items" ? ITEM_MEMBERS : TAX_MEMBERS;
    return members[member] ? `${row}の${members[member]}` : `${row}の「${member}」`;
  }
  return `「${key}」`;
}

/** The choices of a field with fixed values, for the sentence that asks to pick one. */
function choicesOf(key: string): string | null {
  if (key === "payment.method") return PAYMENT_METHODS.join("・");
  if (key === "transaction.dayOfWeek") return "月〜日";
  if (key === "taxStyle") return "内税・外税";
  if (/^tax\.\d+\.rate$/.test(key)) return "8%・10%";
  return null;
}

/**
 * The sentence of each validation problem type the server reports ("[int_parsing]" at the end of
 * a line), for the field labelled `label` (key: the field's camelCase location).
 */
export const VALIDATION_TYPE_SENTENCE: Record<string, (label: string, key: string, message: string) => string> = {
  missing: (label) => `${label}を入力してください。`,
  string_type: (label) => `${label}は文字で入力してください。`,
  int_parsing: (label) => `${label}は整数（円などの数字）で入力してください。`,
  int_type: (label) => `${label}は整数（円などの数字）で入力してください。`,
  int_from_float: (label) => `${label}に小数は使えません。整数で入力してください。`,
  int_out_of_range: (label) => `${label}の数が大きすぎます。`,
  bool_type: (label) => `${label}は「はい」か「いいえ」で指定してください。`,
  literal_error: (label, key) => {
    const choices = choicesOf(key);
    return choices ? `${label}は ${choices} から選んでください。` : `${label}は決められた値から選んでください。`;
  },
  date_type: (label) => `${label}は 2024-05-01 のような日付で入力してください。`,
  date_parsing: (label, _key, message) =>
    /real calendar date/.test(message)
      ? `${label}はカレンダーにない日付です。正しい日付を入力してください。`
      : `${label}は 2024-05-01 のような日付で入力してください。`,
  string_pattern_mismatch: (label, key) =>
    key === "transaction.time" ? `${label}は 00:00〜23:59 の形で入力してください。` : `${label}の形が正しくありません。`,
  list_type: (label) => `${label}は一覧の形で指定してください。`,
  model_type: (label) => `${label}の形が正しくありません。`,
  extra_forbidden: (label) => `${label}は受け付けられない項目です。`,
  duplicate_member: (label) => `${label}が二重に指定されています。`,
};

/** The sentence for one validation problem of a field. */
export function validationSentence(field: string, type: string, message = ""): string {
  const key = normalizeField(field);
  const label = fieldLabel(key);
  const sentence = VALIDATION_TYPE_SENTENCE[type];
  return sentence ? sentence(label, key, message) : `${label}の内容を確認してください。`;
}

export interface FieldProblem extends PlainMessage {
  /** Dotted location with camelCase names; "" for the receipt as a whole. */
  field: string;
}

/**
 * The problems of a rendered validation failure ("- items.0.price: msg [type]" per line), each
 * as a sentence; a line without a type keeps its own text.
 */
export function validationProblems(message: string): FieldProblem[] {
  const problems: FieldProblem[] = [];
  for (const raw of message.split("\n")) {
    const line = raw.startsWith("- ") ? raw.slice(2) : raw;
    if (line.trim() === "") continue;
    const located = /^([A-Za-z_][\w]*(?:\.[\w]+)*): (.*)$/.exec(line);
    const field = located ? normalizeField(located[1]) : "";
    const said = located ? located[2] : line;
    const typed = /^(.*) \[([a-z_]+)\]$/.exec(said);
    problems.push({
      field,
      text: typed ? validationSentence(field, typed[2], typed[1]) : said,
      detail: line,
    });
  }
  return problems;
}

const yen = (digits: string): string => {
  const value = Number(digits);
  if (!Number.isSafeInteger(value)) return `${digits}円`;
  const text = new Intl.NumberFormat("ja-JP").format(Math.abs(value));
  return value < 0 ? `-¥${text}` : `¥${text}`;
};

const N = "(-?\\d+)";

// Each warning form of the consistency check, and its sentence.
const WARNING_FORMS: { form: RegExp; sentence: (m: RegExpExecArray) => string }[] = [
  {
    form: new RegExp(`^items合計\\(${N}\\) \\+ tax合計\\(${N}\\) = ${N} と total\\(${N}\\)が${N}円ズレています$`),
    sentence: (m) => `品目合計 ${yen(m[1])} と税額 ${yen(m[2])} を足した ${yen(m[3])} が、合計 ${yen(m[4])} と ${yen(m[5])} 違います。`,
  },
  {
    form: /^items合計 \+ tax合計が大きすぎて total\(-?\d+\)と照合できません$/,
    sentence: () => "品目合計と税額を足した金額が大きすぎて、合計と照らし合わせられません。",
  },
  {
    form: new RegExp(`^items合計\\(${N}\\)とtotal\\(${N}\\)が${N}円ズレています$`),
    sentence: (m) => `品目合計 ${yen(m[1])} が合計 ${yen(m[2])} と ${yen(m[3])} 違います。`,
  },
  {
    form: /^items合計が大きすぎて total\(-?\d+\)と照合できません$/,
    sentence: () => "品目合計が大きすぎて、合計と照らし合わせられません。",
  },
  {
    form: /^tax_ignored_for_naizei: /,
    sentence: () => "内税のレシートに税額表が入力されていますが、集計には使われません。",
  },
  {
    form: new RegExp(`^payment\\.amount\\(${N}\\)とtotal\\(${N}\\)が一致しません$`),
    sentence: (m) => `支払金額 ${yen(m[1])} が合計 ${yen(m[2])} と一致しません。`,
  },
  {
    form: new RegExp(
      `^tax\\[rate=(\\d+)\\]\\.taxableAmount\\(${N}\\)と items\\[reducedTax=(true|false)\\]合計\\(${N}\\)が${N}円ズレています$`,
    ),
    sentence: (m) =>
      `税率 ${m[1]}% の対象額 ${yen(m[2])} が、${m[3] === "true" ? "軽減税率の" : "軽減税率でない"}品目の合計 ${yen(m[4])} と ${yen(m[5])} 違います。`,
  },
  {
    form: /^tax\[rate=(\d+)\]\.taxableAmount\(-?\d+\)と items\[reducedTax=(?:true|false)\]合計が大きすぎて照合できません$/,
    sentence: (m) => `税率 ${m[1]}% の対象額または品目の合計が大きすぎて、照らし合わせられません。`,
  },
  {
    form: /^transaction\.date\((\d{4}-\d{2}-\d{2})\)は(.)曜日ですが dayOfWeek=(.+) と矛盾します$/,
    sentence: (m) => `日付 ${m[1]} は${m[2]}曜日ですが、曜日に「${m[3]}」が選ばれています。`,
  },
  {
    form: /^更新後の状態は既存レシート (\S+) と重複します$/,
    sentence: (m) => `この内容で保存すると、登録済みのレシート ${m[1]} と同じになります。`,
  },
];

/** A consistency warning as a sentence, with the warning itself as the detail. */
export function warningMessage(warning: string): PlainMessage {
  for (const { form, sentence } of WARNING_FORMS) {
    const match = form.exec(warning);
    if (match) return { text: sentence(match), detail: warning };
  }
  return { text: warning, detail: "" };
}
