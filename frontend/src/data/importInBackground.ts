// Starts an import job in a Web Worker, or on the page when the browser cannot start the worker
// (the job then still sends part by part, only its parsing holds up the page).

import { importJson, notifyMutation } from "../api/client";
import { runImportJob, type JobMessage, type JobRequest } from "./importJob";
import { IMPORT_PROGRESS_PART_SIZE } from "./importParts";

export interface ImportHandle {
  /** Stops after the part being sent. */
  cancel: () => void;
}

export function startImport(file: File, allowWarnings: boolean, onMessage: (message: JobMessage) => void): ImportHandle {
  // Stored data changes with every part: views that keep rows forget them.
  const deliver = (message: JobMessage) => {
    if (message.type === "part" || message.type === "end") notifyMutation();
    onMessage(message);
  };
  let cancelled = false;
  const onPage = () => {
    void runImportJob(file, allowWarnings, importJson, deliver, () => cancelled, IMPORT_PROGRESS_PART_SIZE);
  };

  let worker: Worker | null = null;
  try {
    worker = new Worker(new URL("./importWorker.ts", import.meta.url), { type: "module" });
  } catch {
    worker = null;
  }
  if (!worker) {
    onPage();
    return { cancel: () => (cancelled = true) };
  }
  const running = worker;
  let heard = false;
  running.onmessage = (event: MessageEvent<JobMessage>) => {
    heard = true;
    if (event.data.type === "end" || event.data.type === "refused") running.terminate();
    deliver(event.data);
  };
  running.onerror = () => {
    // A worker that could not load runs the job here; one that failed later has told its end.
    running.terminate();
    if (!heard) onPage();
  };
  const start: JobRequest = { type: "start", file, allowWarnings, partSize: IMPORT_PROGRESS_PART_SIZE };
  running.postMessage(start);
  return {
    cancel: () => {
      cancelled = true;
      const stop: JobRequest = { type: "cancel" };
      running.postMessage(stop);
    },
  };
}
