import { runAll } from './run.mjs';

runAll().then((result) => postMessage({ result }), (e) => postMessage({ error: String(e && e.stack || e) }));
