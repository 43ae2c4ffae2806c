// The period part of a filter bar (レシート一覧, 品目): 開始日 and 終了日, the message for dates
// given in reverse order, and the period buttons that fill both dates at once.

import { REVERSED_RANGE_MESSAGE } from "./listQuery";
import { FILTER_PRESETS, PERIOD_LABELS, type PeriodPreset } from "./periods";

export type FilterPreset = Exclude<PeriodPreset, "custom">;

export interface PeriodFieldsProps {
  dateFrom: string;
  dateTo: string;
  onDateFrom: (value: string) => void;
  onDateTo: (value: string) => void;
  onPreset: (preset: FilterPreset) => void;
  /** The dates are marked as wrong (aria-invalid, described by the message). */
  invalid: boolean;
  /** "shown": the message is on screen; "alert": on screen and announced (after a refused submit). */
  message: "hidden" | "shown" | "alert";
  /**
   * The button whose dates the shown results have, marked as pressed; leave it out where the
   * buttons only fill the dates.
   */
  activePreset?: FilterPreset | null;
}

export function PeriodFields({
  dateFrom,
  dateTo,
  onDateFrom,
  onDateTo,
  onPreset,
  invalid,
  message,
  activePreset,
}: PeriodFieldsProps) {
  const describedBy = invalid && message !== "hidden" ? "range-error" : undefined;
  const marksPressed = activePreset !== undefined;
  return (
    <>
      <label className="field">
        <span className="label">開始日</span>
        <input type="date" value={dateFrom} aria-invalid={invalid} aria-describedby={describedBy}
          onChange={(e) => onDateFrom(e.target.value)} />
      </label>
      <label className="field">
        <span className="label">終了日</span>
        <input type="date" value={dateTo} aria-invalid={invalid} aria-describedby={describedBy}
          onChange={(e) => onDateTo(e.target.value)} />
        {message !== "hidden" && (
          <span className="field-error" id="range-error" role={message === "alert" ? "alert" : undefined}>
            {REVERSED_RANGE_MESSAGE}
          </span>
        )}
      </label>
      <div className="field presets" role="group" aria-label="期間">
        <span className="label">期間</span>
        <span className="button-row">
          {FILTER_PRESETS.map((preset) => {
            const pressed = marksPressed && activePreset === preset;
            return (
              <button key={preset} type="button" aria-pressed={marksPressed ? pressed : undefined}
                className={`secondary small${pressed ? " active" : ""}`} onClick={() => onPreset(preset)}>
                {PERIOD_LABELS[preset]}
              </button>
            );
          })}
        </span>
      </div>
    </>
  );
}
