// The Web Worker that runs an import job (importJob.ts) away from the page. The API's cookie
// goes with its requests as with the page's own, since the worker has the page's origin.

import { importJson } from "../api/client";
import { runImportJob, type JobMessage, type JobRequest } from "./importJob";

const scope = self as unknown as {
  postMessage: (message: JobMessage) => void;
  onmessage: ((event: MessageEvent<JobRequest>) => void) | null;
};

let cancelled = false;

scope.onmessage = (event) => {
  const request = event.data;
  if (request.type === "cancel") {
    cancelled = true;
    return;
  }
  const post = (m: JobMessage) => scope.postMessage(m);
  void runImportJob(request.file, request.allowWarnings, importJson, post, () => cancelled, request.partSize).catch(
    (e: unknown) =>
      scope.postMessage({
        type: "end",
        end: { kind: "failed", part: { start: 0, end: 0 }, total: 0, reason: { kind: "transport", failure: { kind: "network", detail: String(e) } } },
      }),
  );
};
