// Chart.js line chart of an item's unit price over time, one line per store (priceSeries.ts).
// Dates with no purchase at a store leave a gap that the line spans.

import { useEffect, useRef } from "react";
import {
  CategoryScale,
  Chart,
  Legend,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Tooltip,
  type ChartConfiguration,
} from "chart.js";
import type { PriceSeries } from "./priceSeries";
import { formatYen } from "../lib/format";

Chart.register(CategoryScale, LinearScale, LineController, LineElement, PointElement, Tooltip, Legend);

const PALETTE = ["#2f6f5e", "#d08c2c", "#4a6fa5", "#b8574d", "#7a5ea8", "#5a8f3c", "#c0698f", "#6b7a8f"];

export function PriceChart({ data }: { data: PriceSeries }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!canvas.current) return;
    const config: ChartConfiguration<"line", (number | null)[], string> = {
      type: "line",
      data: {
        labels: data.dates,
        datasets: data.series.map(({ store, prices }, i) => ({
          label: store,
          data: prices,
          borderColor: PALETTE[i % PALETTE.length],
          backgroundColor: PALETTE[i % PALETTE.length],
          borderWidth: 2,
          pointRadius: 3,
          spanGaps: true,
          tension: 0,
        })),
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        animation: false,
        plugins: {
          legend: { display: true, position: "bottom" },
          tooltip: { callbacks: { label: (ctx) => `${ctx.dataset.label}: ${formatYen(Number(ctx.raw))}` } },
        },
        scales: {
          y: { ticks: { precision: 0, callback: (value: string | number) => formatYen(Number(value)) } },
        },
      },
    };
    const chart = new Chart(canvas.current, config);
    return () => chart.destroy();
  }, [data]);
  return (
    <div className="chart price-chart" data-testid="price-chart" data-series={data.series.length}>
      <canvas ref={canvas} role="img" aria-label={`単価の推移（${data.series.map((s) => s.store).join("、")}）`} />
    </div>
  );
}
