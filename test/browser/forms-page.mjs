// The page of the Promise forms: the table of forms.mjs on the main thread,
// with the Web Workers counted, and init()'s refusals of a bad worker
// option. ?worker=false or ?worker=URL and ?maximumPages=N are passed on to
// init().
import { init } from '../../wasm/browser.mjs';
import { countWorkers, runForms } from './forms.mjs';

const counts = countWorkers();
const query = new URLSearchParams(location.search);
const options = {};
if (query.has('maximumPages')) options.maximumPages = Number(query.get('maximumPages'));
if (query.has('worker')) options.worker = query.get('worker') === 'false' ? false : query.get('worker');

const refusal = (worker) => init({ worker }).then(() => 'resolved', (e) => `${e.constructor.name}: ${e.message}`);

window.results = (async () => {
  const forms = await init(options);
  const table = await runForms(forms, forms.QXHelper, counts);
  const refused = await Promise.all([null, 5, {}, 'http://[', true].map(refusal));
  return { ...table, refused };
})().catch((e) => ({ error: String(e && e.stack || e) }));
