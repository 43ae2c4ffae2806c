import type { Diff } from "../api/types";
import { diffRows } from "./diff";

/** The changes of an update as a before/after table. */
export function DiffList({ diff, title = "変更内容" }: { diff: Diff; title?: string }) {
  const rows = diffRows(diff);
  if (rows.length === 0) return null;
  return (
    <section className="diff" aria-label={title}>
      <h3>{title}</h3>
      <table>
        <thead>
          <tr>
            <th scope="col">項目</th>
            <th scope="col">変更前</th>
            <th scope="col" aria-hidden="true"></th>
            <th scope="col">変更後</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.key} data-diff-key={row.key}>
              <th scope="row">{row.label}</th>
              <td className="before">{row.before}</td>
              <td className="arrow" aria-hidden="true">
                →
              </td>
              <td className="after">{row.after}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
