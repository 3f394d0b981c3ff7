// The page: the table on the main thread, then in a module Web Worker.
import { runAll } from './run.mjs';

function inWorker() {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
    worker.onmessage = ({ data }) => (data.error ? reject(new Error(data.error)) : resolve(data.result));
    worker.onerror = (e) => reject(new Error(`worker: ${e.message}`));
  });
}

window.results = (async () => ({ main: await runAll(), worker: await inWorker() }))()
  .catch((e) => ({ error: String(e && e.stack || e) }));
