// Chart.js drawing for the summary screen; only the pieces used here are registered, which keeps
// the bundle small.

import { useEffect, useRef } from "react";
import {
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Tooltip,
  type ChartConfiguration,
  type Scale,
} from "chart.js";
import { formatYen } from "../lib/format";

Chart.register(BarController, BarElement, CategoryScale, LinearScale, LineController, LineElement, PointElement, Tooltip);

// Labels longer than this are cut at their end: Chart.js would otherwise cut a long store name at
// its start to fit the axis, which hides the part that tells stores apart least often.
const LABEL_CHARS = 14;

export function shortLabel(label: string, chars = LABEL_CHARS): string {
  const characters = Array.from(label);
  return characters.length > chars ? `${characters.slice(0, chars - 1).join("")}…` : label;
}

const PALETTE = ["#2f6f5e", "#d08c2c", "#4a6fa5", "#b8574d", "#7a5ea8", "#5a8f3c", "#c0698f", "#6b7a8f"];

interface Props {
  labels: string[];
  values: number[];
  kind: "bar" | "line";
  horizontal?: boolean;
  label: string;
}

export function YenChart({ labels, values, kind, horizontal, label }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!canvas.current) return;
    const config: ChartConfiguration<"bar" | "line", number[], string> = {
      type: kind,
      data: {
        labels,
        datasets: [
          {
            label,
            data: values,
            backgroundColor: kind === "bar" ? labels.map((_, i) => PALETTE[i % PALETTE.length]) : "#2f6f5e33",
            borderColor: "#2f6f5e",
            borderWidth: kind === "line" ? 2 : 0,
            tension: 0.2,
            maxBarThickness: 48,
          },
        ],
      },
      options: {
        indexAxis: horizontal ? "y" : "x",
        responsive: true,
        maintainAspectRatio: false,
        animation: false,
        plugins: {
          tooltip: { callbacks: { label: (ctx) => formatYen(Number(ctx.raw)) } },
        },
        scales: {
          [horizontal ? "x" : "y"]: {
            beginAtZero: true,
            // Whole yen only; with nothing spent the axis would otherwise run 0..1 in fractions,
            // all printed as ¥0 or ¥1.
            suggestedMax: values.some((v) => v > 0) ? undefined : 1000,
            ticks: { precision: 0, callback: (value: string | number) => formatYen(Number(value)) },
          },
          [horizontal ? "y" : "x"]: {
            ticks: {
              // At most about a third of the chart's width for a label (12 px per character), so
              // that it is never cut at its start on a narrow window.
              callback(this: Scale, _value: string | number, index: number) {
                const fits = Math.max(4, Math.floor((this.chart.width * 0.36) / 12));
                return shortLabel(labels[index] ?? "", Math.min(LABEL_CHARS, fits));
              },
            },
          },
        },
      },
    };
    const chart = new Chart(canvas.current, config);
    return () => chart.destroy();
  }, [labels, values, kind, horizontal, label]);
  return <canvas ref={canvas} role="img" aria-label={label} />;
}
